// Settings reads: the cached Profile against QSettings over an INI file holding the same keys,
// named getters against the generic lookup, remembered misses against hits, reads on two
// threads against one, and the first read after another thread's write against a hit.
#include "ratioreporter.h"

#include <profile.h>

#include <QDir>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The application's keys are flat names (the named settings') and slash-separated paths.
constexpr int keyCount = 200;

// One settings file with keyCount keys, and the same keys in an INI file, in a temporary directory.
class Environment
{
public:
    Environment()
    {
        QDir::setCurrent(m_dir.path());
        {
            QSqlDatabase db
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
            db.setDatabaseName(QStringLiteral("profile.db"));
            db.open();
            QSqlQuery query(db);
            query.exec(QStringLiteral("create table profile (name text primary key, value)"));
            db.transaction();
            query.prepare(QStringLiteral("insert into profile values (?, ?)"));
            for (const QString &key : keys()) {
                query.addBindValue(key);
                query.addBindValue(QStringLiteral("value of %1").arg(key));
                query.exec();
            }
            db.commit();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("seed"));

        QSettings ini(iniPath(), QSettings::IniFormat);
        for (const QString &key : keys())
            ini.setValue(key, QStringLiteral("value of %1").arg(key));
        ini.sync();

        profile.reset(new Profile(QStringLiteral("profile.db")));
        settings.reset(new QSettings(iniPath(), QSettings::IniFormat));
    }

    static QStringList keys()
    {
        QStringList result;
#define CORE_BENCH_FLAT_KEY(key, Type) result << QStringLiteral(#key);
        CORE_PROFILE_NAMED_SETTINGS(CORE_BENCH_FLAT_KEY)
#undef CORE_BENCH_FLAT_KEY
        for (int i = result.size(); i < keyCount; ++i)
            result << QStringLiteral("patient/setting%1").arg(i);
        return result;
    }

    QString iniPath() const
    {
        return m_dir.filePath(QStringLiteral("profile.ini"));
    }

    std::unique_ptr<Profile> profile;
    std::unique_ptr<QSettings> settings;

private:
    QTemporaryDir m_dir;
};

Environment &environment()
{
    static Environment env;
    return env;
}

const char *const flatKey = "hospital";
const char *const pathKey = "patient/setting112";
const char *const otherPathKey = "patient/setting187";

void profileValueHit(benchmark::State &state, const char *key)
{
    Profile &profile = *environment().profile;
    const QString name = QString::fromLatin1(key);
    for (auto _ : state)
        benchmark::DoNotOptimize(profile.value(name));
}

void qsettingsValue(benchmark::State &state, const char *key)
{
    QSettings &settings = *environment().settings;
    const QString name = QString::fromLatin1(key);
    for (auto _ : state)
        benchmark::DoNotOptimize(settings.value(name));
}

void namedGetter(benchmark::State &state)
{
    Profile &profile = *environment().profile;
    const QString defaultValue = QStringLiteral("default");
    profile.hospital(defaultValue);
    for (auto _ : state)
        benchmark::DoNotOptimize(profile.hospital(defaultValue));
}

void profileValueRememberedAbsent(benchmark::State &state)
{
    Profile &profile = *environment().profile;
    const QString key = QStringLiteral("patient/absent");
    const QVariant defaultValue(7);
    profile.value(key, defaultValue);
    for (auto _ : state)
        benchmark::DoNotOptimize(profile.value(key, defaultValue));
}

// Each thread reads one key over and over: a key of its own, or the one all threads read.
void profileValueHitThreads(benchmark::State &state, bool sameKey)
{
    Profile &profile = *environment().profile;
    const QString key
        = QString::fromLatin1(sameKey || state.thread_index() == 0 ? pathKey : otherPathKey);
    for (auto _ : state)
        benchmark::DoNotOptimize(profile.value(key));
    state.SetItemsProcessed(state.iterations());
}

// Another thread changes a setting; this one then reads a key (not the one written). The time of
// that first read is what a reader pays for the change; the reads after it are ordinary hits.
void firstReadAfterWrite(benchmark::State &state)
{
    Profile &profile = *environment().profile;
    const QString key = QString::fromLatin1(pathKey);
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
        benchmark::DoNotOptimize(profile.value(key));
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
    }
    requested = -1;
    writer.join();
}

} // namespace

BENCHMARK_CAPTURE(profileValueHit, flat, flatKey)->Name("Profile::value hit");
BENCHMARK_CAPTURE(qsettingsValue, flat, flatKey)->Name("QSettings::value INI");
BENCHMARK_CAPTURE(profileValueHit, path, pathKey)->Name("Profile::value hit, path key");
BENCHMARK_CAPTURE(qsettingsValue, path, pathKey)->Name("QSettings::value INI, path key");
BENCHMARK(namedGetter)->Name("Profile::hospital after first call");
BENCHMARK(profileValueRememberedAbsent)->Name("Profile::value remembered absent");
BENCHMARK_CAPTURE(profileValueHitThreads, distinct, false)
    ->Name("Profile::value hit, distinct keys")
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(profileValueHitThreads, same, true)
    ->Name("Profile::value hit, same key")
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime();
BENCHMARK(firstReadAfterWrite)
    ->Name("Profile::value first read after a write on another thread")
    ->UseManualTime();

BENCH_COMPARE(cachedAgainstQSettings, "Profile::value hit", "QSettings::value INI",
              Comparison::Speed, 5.0, "x faster than QSettings::value");
BENCH_COMPARE(cachedAgainstQSettingsPath, "Profile::value hit, path key",
              "QSettings::value INI, path key", Comparison::Speed, 5.0,
              "x faster than QSettings::value");
BENCH_COMPARE(getterAgainstValue, "Profile::hospital after first call", "Profile::value hit",
              Comparison::Speed, 3.0, "x faster than a cached Profile::value");
BENCH_COMPARE(absentAgainstHit, "Profile::value remembered absent", "Profile::value hit",
              Comparison::Speed, 1.0, "x the speed of a hit");
BENCH_COMPARE(twoThreadsDistinctKeys, "Profile::value hit, distinct keys/real_time/threads:2",
              "Profile::value hit, distinct keys/real_time/threads:1", Comparison::Throughput, 1.7,
              "x the throughput of one thread");
BENCH_COMPARE(twoThreadsSameKey, "Profile::value hit, same key/real_time/threads:2",
              "Profile::value hit, same key/real_time/threads:1", Comparison::Throughput, 1.7,
              "x the throughput of one thread");
BENCH_COMPARE(firstReadAgainstHit,
              "Profile::value first read after a write on another thread/manual_time",
              "Profile::value hit, path key", Comparison::Speed, 0,
              "x the speed of a hit (the clock's own cost included)");
