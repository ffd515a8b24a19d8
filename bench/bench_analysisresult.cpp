// SPDX-License-Identifier: MIT
// Results: copying, moving and detaching against std::shared_ptr, the display text against the
// bare number formatting it wraps.
#include "ratioreporter.h"

#include <analysisresult.h>
#include <profile.h>

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>
#include <thread>

namespace {

// The settings store's three files, empty, in a directory of their own for the whole run.
void prepareWorkingDirectory()
{
    // Both statics live for the whole process. The lambda runs only on the first call, so the
    // directory is made and entered once, however many benchmarks call this.
    static QTemporaryDir dir;
    static const bool prepared = [] {
        QDir::setCurrent(dir.path());
        for (const char *file : { "profile.db", "data.db", "qc.db" }) {
            // The inner block destroys the QSqlDatabase handle before removeDatabase runs, so the
            // connection is not in use when it is removed, and the same name can be added again
            // for the next file.
            const QString name = QStringLiteral("seed");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(QString::fromLatin1(file));
                db.open();
                QSqlQuery(db).exec(
                    QStringLiteral("create table profile (name text primary key, value)"));
            }
            QSqlDatabase::removeDatabase(name);
        }
        // This runs only after all three files exist with their table in the current directory set
        // above.
        Profile::instance();
        return true;
    }();
    Q_UNUSED(prepared)
}

// The pointee of the std::shared_ptr peers: numbers, a QString and a ClotCurve, so a make_shared
// copy copies data of the same kinds.
struct Payload
{
    int id = 0;
    double value = 12.3;
    double od = 0.0;
    int flags = 0;
    int error = 0;
    QString errorText;
    ClotCurve curve;
    int ch = 0;
};

void copyResult(benchmark::State &state)
{
    // Each iteration copies and then destroys at the end of the loop body. DoNotOptimize on the
    // address keeps the copy from being elided.
    const AnalysisResult result(12.3);
    for (auto _ : state) {
        AnalysisResult copy(result);
        benchmark::DoNotOptimize(&copy);
    }
}

// libstdc++ counts shared_ptr references without atomics while a process has never started a
// thread. The workstation application runs threads, so the peer is measured as it runs there.
void leaveSingleThreadedMode()
{
    // The thread is joined before the flag is set, and the static makes this happen once per
    // process.
    static const bool left = [] {
        std::thread([] {}).join();
        return true;
    }();
    Q_UNUSED(left)
}

void copySharedPtr(benchmark::State &state)
{
    leaveSingleThreadedMode();
    // Made once outside the loop, so an iteration costs only a reference count up and down.
    const auto payload = std::make_shared<Payload>();
    for (auto _ : state) {
        std::shared_ptr<Payload> copy(payload);
        benchmark::DoNotOptimize(&copy);
    }
}

// A result handed on and back, as containers and return values move it.
void moveResult(benchmark::State &state)
{
    AnalysisResult result(12.3);
    for (auto _ : state) {
        // The result is moved out and back so that it is valid again for the next iteration rather
        // than moved-from.
        AnalysisResult taken(std::move(result));
        result = std::move(taken);
        benchmark::DoNotOptimize(&result);
    }
}

void moveSharedPtr(benchmark::State &state)
{
    leaveSingleThreadedMode();
    auto payload = std::make_shared<Payload>();
    for (auto _ : state) {
        std::shared_ptr<Payload> taken(std::move(payload));
        payload = std::move(taken);
        benchmark::DoNotOptimize(&payload);
    }
}

// A copy changed: the record is copied, its text and curve shared.
void detachResult(benchmark::State &state)
{
    AnalysisResult result(12.3);
    // A non-empty text is set before the loop so there is one to share. setValue on each copy then
    // forces its detach.
    result.setErrorText(QStringLiteral("溶血"));
    for (auto _ : state) {
        AnalysisResult copy(result);
        copy.setValue(4.5);
        benchmark::DoNotOptimize(&copy);
    }
}

void copyPayload(benchmark::State &state)
{
    leaveSingleThreadedMode();
    const auto payload = std::make_shared<Payload>();
    payload->errorText = QStringLiteral("溶血");
    for (auto _ : state) {
        // Copies every field, the QString and the ClotCurve included, into a new allocation per
        // iteration.
        auto copy = std::make_shared<Payload>(*payload);
        copy->value = 4.5;
        benchmark::DoNotOptimize(&copy);
    }
}

void toStringWithMarks(benchmark::State &state)
{
    // Only this benchmark sets up the settings files, once, before its first iteration.
    prepareWorkingDirectory();
    AnalysisResult result(12.345);
    // The value, 'f' and 2 digits match numberOnly, so the ratio isolates what toString adds on
    // top of the number.
    result.setFlag(cg::BelowReportLimit, true);
    result.setFlag(cg::AboveMarkLimit, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(result.toString(AnalysisResult::Full, 'f', 2));
}

void numberOnly(benchmark::State &state)
{
    const double value = 12.345;
    for (auto _ : state)
        benchmark::DoNotOptimize(QString::number(value, 'f', 2));
}

} // namespace

// These names are the keys BENCH_COMPARE looks up: renaming one means changing the comparison too.
BENCHMARK(copyResult)->Name("AnalysisResult copy and destroy");
BENCHMARK(copySharedPtr)->Name("std::shared_ptr copy and destroy");
BENCHMARK(moveResult)->Name("AnalysisResult move there and back");
BENCHMARK(moveSharedPtr)->Name("std::shared_ptr move there and back");
BENCHMARK(detachResult)->Name("AnalysisResult copy and setValue (detach)");
BENCHMARK(copyPayload)->Name("std::make_shared copy of the same fields");
BENCHMARK(toStringWithMarks)->Name("AnalysisResult::toString(Full, 'f', 2), two marks");
BENCHMARK(numberOnly)->Name("QString::number(v, 'f', 2)");

// The goal is the least acceptable speed of the first benchmark over the second. Here 1.0 means at
// least as fast as the peer.
BENCH_COMPARE(copyAgainstSharedPtr, "AnalysisResult copy and destroy",
              "std::shared_ptr copy and destroy", Comparison::Speed, 1.0,
              "x the speed of a std::shared_ptr copy");
// 0.8 = 1 / 1.25, so the move may take up to 1.25 times as long.
BENCH_COMPARE(moveAgainstSharedPtr, "AnalysisResult move there and back",
              "std::shared_ptr move there and back", Comparison::Speed, 0.8,
              "x the speed of a std::shared_ptr move (0.80 is within 1.25x)");
BENCH_COMPARE(detachAgainstPayloadCopy, "AnalysisResult copy and setValue (detach)",
              "std::make_shared copy of the same fields", Comparison::Speed, 0.5,
              "x the speed of a std::make_shared copy (0.50 is within 2x)");
// 1.0 / 3.0 lets toString take up to three times as long as QString::number.
BENCH_COMPARE(toStringAgainstNumber, "AnalysisResult::toString(Full, 'f', 2), two marks",
              "QString::number(v, 'f', 2)", Comparison::Speed, 1.0 / 3.0,
              "x the speed of QString::number alone (0.33 is within 3x)");
