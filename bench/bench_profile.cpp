// SPDX-License-Identifier: MIT
// Settings reads and changes at 100, 10,000 and 100,000 settings: the cached Profile against
// QSettings over an INI file holding the same keys, named getters against the generic lookup,
// remembered misses against hits, reads on two threads against one, reads alternating between two
// stores against reads of one, a write followed by a read against QSettings doing the same, and
// lookups of keys the table does not hold against the same queries run alone; and the memory
// held after the store's own patterns of use, against the number of settings they went through.
#include "ratioreporter.h"

#include <profile.h>

#include <QDir>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr int sizes[] = { 100, 10000, 100000 };
// The lookups of keys without a row that an application makes at start-up, one round of them.
constexpr int missingKeysPerRound = 1000;

// The application's keys are flat names (the named settings') and slash-separated paths.
QStringList keys(int count)
{
    QStringList result;
#define CORE_BENCH_FLAT_KEY(key, Type) result << QStringLiteral(#key);
    CORE_PROFILE_NAMED_SETTINGS(CORE_BENCH_FLAT_KEY)
#undef CORE_BENCH_FLAT_KEY
    for (int i = result.size(); i < count; ++i)
        result << QStringLiteral("patient/setting%1").arg(i);
    return result;
}

// One settings file with the given number of keys, and the same keys in an INI file, in a
// temporary directory; two Profiles over the settings file and a QSettings over the INI file.
class Environment
{
public:
    explicit Environment(int size) : m_size(size)
    {
        QDir::setCurrent(m_dir.path());
        const QString seed = QStringLiteral("seed%1").arg(size);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), seed);
            db.setDatabaseName(path());
            db.open();
            QSqlQuery query(db);
            query.exec(QStringLiteral("create table profile (name text primary key, value)"));
            db.transaction();
            query.prepare(QStringLiteral("insert into profile values (?, ?)"));
            for (const QString &key : keys(size)) {
                query.addBindValue(key);
                query.addBindValue(QStringLiteral("value of %1").arg(key));
                query.exec();
            }
            db.commit();
        }
        QSqlDatabase::removeDatabase(seed);
        // The other two files, with a table each, so that the Profiles open them without a box.
        for (const QString &file : { QStringLiteral("data.db"), QStringLiteral("qc.db") }) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), seed);
            db.setDatabaseName(m_dir.filePath(file));
            db.open();
            QSqlQuery(db).exec(QStringLiteral("create table t (x)"));
        }
        QSqlDatabase::removeDatabase(seed);

        QSettings ini(iniPath(), QSettings::IniFormat);
        for (const QString &key : keys(size))
            ini.setValue(key, QStringLiteral("value of %1").arg(key));
        ini.sync();

        profile.reset(new Profile(path()));
        second.reset(new Profile(path()));
        settings.reset(new QSettings(iniPath(), QSettings::IniFormat));
    }

    QString path() const { return m_dir.filePath(QStringLiteral("profile.db")); }
    QString iniPath() const { return m_dir.filePath(QStringLiteral("profile.ini")); }
    // A key that the table holds, in the middle of the others.
    QString pathKey() const { return QStringLiteral("patient/setting%1").arg(m_size / 2 + 7); }
    QString otherPathKey() const
    {
        return QStringLiteral("patient/setting%1").arg(m_size / 2 + 11);
    }

    std::unique_ptr<Profile> profile;
    std::unique_ptr<Profile> second;
    std::unique_ptr<QSettings> settings;

private:
    QTemporaryDir m_dir;
    int m_size;
};

Environment &environment(const benchmark::State &state)
{
    static std::map<int, std::unique_ptr<Environment>> environments;
    std::unique_ptr<Environment> &env = environments[int(state.range(0))];
    if (!env)
        env.reset(new Environment(int(state.range(0))));
    return *env;
}

// Each Profile made registers the connections again, and Qt says so every time.
const QtMessageHandler previousHandler = qInstallMessageHandler(
    [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (!message.contains(QLatin1String("duplicate connection name")))
            previousHandler(type, context, message);
    });

const char *const flatKey = "hospital";

void profileValueHit(benchmark::State &state, bool flat)
{
    Environment &env = environment(state);
    const QString key = flat ? QString::fromLatin1(flatKey) : env.pathKey();
    for (auto _ : state)
        benchmark::DoNotOptimize(env.profile->value(key));
    state.SetItemsProcessed(state.iterations());
}

void qsettingsValue(benchmark::State &state, bool flat)
{
    Environment &env = environment(state);
    const QString key = flat ? QString::fromLatin1(flatKey) : env.pathKey();
    for (auto _ : state)
        benchmark::DoNotOptimize(env.settings->value(key));
}

void namedGetter(benchmark::State &state)
{
    Profile &profile = *environment(state).profile;
    const QString defaultValue = QStringLiteral("default");
    profile.hospital(defaultValue);
    for (auto _ : state)
        benchmark::DoNotOptimize(profile.hospital(defaultValue));
}

void profileValueRememberedAbsent(benchmark::State &state)
{
    Profile &profile = *environment(state).profile;
    const QString key = QStringLiteral("patient/absent");
    const QVariant defaultValue(7);
    profile.value(key, defaultValue);
    for (auto _ : state)
        benchmark::DoNotOptimize(profile.value(key, defaultValue));
}

// Each thread reads one key over and over: a key of its own, or the one all threads read.
void profileValueHitThreads(benchmark::State &state, bool sameKey)
{
    Environment &env = environment(state);
    const QString key = sameKey || state.thread_index() == 0 ? env.pathKey() : env.otherPathKey();
    for (auto _ : state)
        benchmark::DoNotOptimize(env.profile->value(key));
    state.SetItemsProcessed(state.iterations());
}

// One thread reads the same key from two stores in turn.
void alternatingStores(benchmark::State &state)
{
    Environment &env = environment(state);
    const QString key = env.pathKey();
    for (auto _ : state) {
        benchmark::DoNotOptimize(env.profile->value(key));
        benchmark::DoNotOptimize(env.second->value(key));
    }
    state.SetItemsProcessed(2 * state.iterations());
}

// A write of a setting for this process, then the first read of it.
void writeThenRead(benchmark::State &state)
{
    Environment &env = environment(state);
    const QString key = env.pathKey();
    int i = 0;
    for (auto _ : state) {
        env.profile->setValue(key, ++i, false);
        benchmark::DoNotOptimize(env.profile->value(key));
    }
}

void qsettingsWriteThenRead(benchmark::State &state)
{
    Environment &env = environment(state);
    const QString key = env.pathKey();
    int i = 0;
    for (auto _ : state) {
        env.settings->setValue(key, ++i);
        benchmark::DoNotOptimize(env.settings->value(key));
    }
}

QString missingKey(int round, int i)
{
    return QStringLiteral("missing/%1/%2").arg(round).arg(i);
}

// A round of lookups of keys that the table does not hold, each looked up for the first time:
// each costs its query, and each is recorded.
void missingKeys(benchmark::State &state)
{
    // A Profile of its own, so that the connection "profile" is the one to this file.
    Profile profile(environment(state).path());
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < missingKeysPerRound; ++i)
            benchmark::DoNotOptimize(profile.value(missingKey(round, i)));
    }
}

// The same round of queries, without the store.
void missingKeyQueries(benchmark::State &state)
{
    const QString connection = QStringLiteral("queries%1").arg(state.range(0));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(environment(state).path());
        db.open();
        int round = 0;
        for (auto _ : state) {
            ++round;
            for (int i = 0; i < missingKeysPerRound; ++i) {
                QSqlQuery query(db);
                query.prepare(QStringLiteral("select value from profile where name = ?"));
                query.addBindValue(missingKey(round, i));
                query.exec();
                benchmark::DoNotOptimize(query.next());
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
}

// Another thread changes a setting; this one then reads it. The time of that read is what a
// reader pays for another thread's change.
void firstReadAfterWriteOnAnotherThread(benchmark::State &state)
{
    Profile &profile = *environment(state).profile;
    const QString written = QStringLiteral("patient/written");
    std::atomic<int> requested{ 0 };
    std::atomic<int> done{ 0 };
    std::thread writer([&] {
        for (int round = 1;; ++round) {
            int request;
            while ((request = requested.load()) < round && request >= 0)
                std::this_thread::yield();
            if (request < 0)
                return;
            profile.setValue(written, round, false);
            done = round;
        }
    });
    int round = 0;
    for (auto _ : state) {
        requested = ++round;
        while (done.load() < round)
            std::this_thread::yield();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(profile.value(written));
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
    }
    requested = -1;
    writer.join();
}

#ifdef __GLIBC__
// Bytes held by the heap; differences of it are what a step keeps.
qint64 heapInUse()
{
    return qint64(mallinfo2().uordblks);
}

// What the store keeps for its settings, and what a thread keeps that has read one key once.
// Counters, not times: one iteration.
void memory(benchmark::State &state)
{
    Environment &env = environment(state);
    const QString key = env.pathKey();
    for (auto _ : state) {
        const qint64 before = heapInUse();
        auto profile = std::make_unique<Profile>(env.path());
        state.counters["store_bytes"] = double(heapInUse() - before);
        qint64 thread = 0;
        std::thread([&] {
            const qint64 beforeRead = heapInUse();
            benchmark::DoNotOptimize(profile->value(key));
            thread = heapInUse() - beforeRead;
        }).join();
        state.counters["thread_bytes"] = double(thread);
    }
}

// A settings file of its own on a memory file system, so that thousands of removals cost no
// syncs, and the two other files beside it.
class SmallStore
{
public:
    SmallStore()
        : m_dir(QStringLiteral("/dev/shm/bench_profile-XXXXXX")), m_previous(QDir::currentPath())
    {
        // data.db and qc.db are opened in the current directory.
        QDir::setCurrent(m_dir.path());
        for (const QString &file :
             { QStringLiteral("profile.db"), QStringLiteral("data.db"), QStringLiteral("qc.db") }) {
            const QString name = QStringLiteral("small");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(m_dir.filePath(file));
                db.open();
                QSqlQuery(db).exec(QStringLiteral("create table profile (name text primary key, "
                                                  "value)"));
            }
            QSqlDatabase::removeDatabase(name);
        }
    }
    ~SmallStore() { QDir::setCurrent(m_previous); }
    QString path() const { return m_dir.filePath(QStringLiteral("profile.db")); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// Runs tasks on a thread that lives as long as the object, as the GUI thread or a worker does.
class LivingThread
{
public:
    LivingThread()
        : m_thread([this] {
            for (int seen = 0;;) {
                while (m_handed.load() == seen && !m_end.load())
                    std::this_thread::yield();
                if (m_end.load())
                    return;
                m_task();
                m_done = ++seen;
            }
        })
    { }
    ~LivingThread()
    {
        m_end = true;
        m_thread.join();
    }
    void run(std::function<void()> task)
    {
        m_task = std::move(task);
        const int next = m_handed.load() + 1;
        m_handed = next;
        while (m_done.load() < next)
            std::this_thread::yield();
    }

private:
    std::function<void()> m_task;
    std::atomic<int> m_handed{ 0 };
    std::atomic<int> m_done{ 0 };
    std::atomic<bool> m_end{ false };
    std::thread m_thread;
};

const QString longValue(1000, QLatin1Char('v'));

// The memory held once a pattern has gone through count settings and the thread that read them
// has read once more: what is still stored and read is one setting, whatever the count. Counters,
// not times: one iteration.
template<typename Pattern>
void memoryAfter(benchmark::State &state, Pattern pattern)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        SmallStore store;
        Profile lasting(store.path());
        lasting.setValue(QStringLiteral("next"), 1, false);
        LivingThread reader;
        reader.run([&] { benchmark::DoNotOptimize(lasting.value(QStringLiteral("next"))); });
        const qint64 before = heapInUse();
        pattern(store, lasting, reader, count);
        reader.run([&] { benchmark::DoNotOptimize(lasting.value(QStringLiteral("next"))); });
        const qint64 held = heapInUse() - before;
        state.counters["held_bytes"] = double(held);
        state.counters["held_per_setting"] = double(held) / count;
    }
}

QString patternKey(int i)
{
    return QStringLiteral("pattern/%1").arg(i);
}

// count / 100 Profiles made, their 10 values of 1,000 characters read by the living thread, and
// destroyed, one after the other (a Profile opens three files: a hundred a second).
void profilesMadeAndDestroyed(SmallStore &store, Profile &, LivingThread &reader, int count)
{
    for (int p = 0; p < count / 100; ++p) {
        Profile profile(store.path());
        for (int i = 0; i < 10; ++i)
            profile.setValue(patternKey(i), longValue, false);
        reader.run([&] {
            for (int i = 0; i < 10; ++i)
                benchmark::DoNotOptimize(profile.value(patternKey(i)));
        });
    }
}

// count values of 1,000 characters read by the living thread, then removed.
void valuesReadThenRemoved(SmallStore &, Profile &profile, LivingThread &reader, int count)
{
    for (int i = 0; i < count; ++i)
        profile.setValue(patternKey(i), longValue, false);
    reader.run([&] {
        for (int i = 0; i < count; ++i)
            benchmark::DoNotOptimize(profile.value(patternKey(i)));
    });
    for (int i = 0; i < count; ++i)
        profile.remove(patternKey(i));
}

// count distinct keys, each set, read by the living thread and removed.
void keysSetReadAndRemoved(SmallStore &, Profile &profile, LivingThread &reader, int count)
{
    reader.run([&] {
        for (int i = 0; i < count; ++i) {
            profile.setValue(patternKey(i), i, false);
            benchmark::DoNotOptimize(profile.value(patternKey(i)));
            profile.remove(patternKey(i));
        }
    });
}
#endif

void acrossSizes(benchmark::internal::Benchmark *benchmark)
{
    for (int size : sizes)
        benchmark->Arg(size);
}

// Comparisons at every size; names are the benchmark's name followed by "/" and the size, and
// what Google Benchmark adds after that.
int compareAtEverySize(const char *subject, const char *peer, Comparison::Kind kind, double goal,
                       const char *summary, const char *subjectSuffix = "",
                       const char *peerSuffix = "")
{
    for (int size : sizes) {
        const std::string at = "/" + std::to_string(size);
        registerComparison(
            { subject + at + subjectSuffix, peer + at + peerSuffix, kind, goal, summary });
    }
    return 0;
}

} // namespace

BENCHMARK_CAPTURE(profileValueHit, flat, true)->Name("Profile::value hit")->Apply(acrossSizes);
BENCHMARK_CAPTURE(qsettingsValue, flat, true)->Name("QSettings::value INI")->Apply(acrossSizes);
BENCHMARK_CAPTURE(profileValueHit, path, false)
    ->Name("Profile::value hit, path key")
    ->Apply(acrossSizes);
BENCHMARK_CAPTURE(qsettingsValue, path, false)
    ->Name("QSettings::value INI, path key")
    ->Apply(acrossSizes);
BENCHMARK(namedGetter)->Name("Profile::hospital after first call")->Apply(acrossSizes);
BENCHMARK(profileValueRememberedAbsent)
    ->Name("Profile::value remembered absent")
    ->Apply(acrossSizes);
BENCHMARK_CAPTURE(profileValueHitThreads, distinct, false)
    ->Name("Profile::value hit, distinct keys")
    ->Apply(acrossSizes)
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(profileValueHitThreads, same, true)
    ->Name("Profile::value hit, same key")
    ->Apply(acrossSizes)
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime();
BENCHMARK(alternatingStores)->Name("Profile::value of two stores in turn")->Apply(acrossSizes);
BENCHMARK(writeThenRead)->Name("Profile::setValue + value")->Apply(acrossSizes);
BENCHMARK(qsettingsWriteThenRead)->Name("QSettings::setValue + value")->Apply(acrossSizes);
BENCHMARK(missingKeys)
    ->Name("Profile::value of 1000 keys without a row")
    ->Apply(acrossSizes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(missingKeyQueries)
    ->Name("1000 queries of keys without a row")
    ->Apply(acrossSizes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(firstReadAfterWriteOnAnotherThread)
    ->Name("Profile::value of a key another thread has just written")
    ->Apply(acrossSizes)
    ->UseManualTime();
#ifdef __GLIBC__
BENCHMARK(memory)->Name("memory")->Apply(acrossSizes)->Iterations(1);
BENCHMARK_CAPTURE(memoryAfter, profiles, profilesMadeAndDestroyed)
    ->Name("memory after Profiles made, read and destroyed")
    ->Apply(acrossSizes)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(memoryAfter, removed, valuesReadThenRemoved)
    ->Name("memory after values read, then removed")
    ->Apply(acrossSizes)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(memoryAfter, keys, keysSetReadAndRemoved)
    ->Name("memory after keys set, read and removed")
    ->Apply(acrossSizes)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
#endif

static const int comparisons[] = {
    compareAtEverySize("Profile::value hit", "QSettings::value INI", Comparison::Speed, 5.0,
                       "x faster than QSettings::value"),
    compareAtEverySize("Profile::value hit, path key", "QSettings::value INI, path key",
                       Comparison::Speed, 5.0, "x faster than QSettings::value"),
    compareAtEverySize("Profile::hospital after first call", "Profile::value hit",
                       Comparison::Speed, 3.0, "x faster than a cached Profile::value"),
    compareAtEverySize("Profile::value remembered absent", "Profile::value hit", Comparison::Speed,
                       1.0, "x the speed of a hit"),
    compareAtEverySize("Profile::value hit, distinct keys", "Profile::value hit, distinct keys",
                       Comparison::Throughput, 1.7, "x the throughput of one thread",
                       "/real_time/threads:2", "/real_time/threads:1"),
    compareAtEverySize("Profile::value hit, same key", "Profile::value hit, same key",
                       Comparison::Throughput, 1.7, "x the throughput of one thread",
                       "/real_time/threads:2", "/real_time/threads:1"),
    compareAtEverySize("Profile::value of two stores in turn", "Profile::value hit, path key",
                       Comparison::Throughput, 0.5, "x the reads per second of one store"),
    compareAtEverySize("Profile::setValue + value", "QSettings::setValue + value",
                       Comparison::Speed, 0.1, "x the speed of QSettings"),
    compareAtEverySize("Profile::value of 1000 keys without a row",
                       "1000 queries of keys without a row", Comparison::Speed, 0.5,
                       "x the speed of the queries alone"),
    compareAtEverySize("Profile::value of a key another thread has just written",
                       "Profile::value hit, path key", Comparison::Speed, 0,
                       "x the speed of a hit (the clock's own cost included)", "/manual_time"),
    registerComparison({ "Profile::setValue + value/100000", "Profile::setValue + value/100",
                         Comparison::Speed, 0.5, "x the speed at 100 settings" }),
};
