// SPDX-License-Identifier: MIT
#include <profile.h>

#include "workspace.h"

#include <QCoreApplication>
#include <QTest>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int threadCount = 4;
constexpr int rounds = 400;
constexpr int sharedKeys = 32;
constexpr int lateKeys = 64;

QString sharedKey(int i)
{
    return QStringLiteral("shared/%1").arg(i);
}

QString lateKey(int i)
{
    return QStringLiteral("late/%1").arg(i);
}

QString ownKey(int thread, int i)
{
    return QStringLiteral("thread%1/%2").arg(thread).arg(i);
}

// The settings row "hospital" = "stored".
bool storeHospital()
{
    return Workspace::execute(
        QStringLiteral("profile.db"),
        { Workspace::settingInsert(QStringLiteral("hospital"), QStringLiteral("'stored'")) });
}

void waitUntil(const std::atomic<int> &counter, int value)
{
    while (counter.load() < value)
        std::this_thread::yield();
}

// A value that counts its living copies, to see which of the store's variants still hold it: a
// variant keeps a type this small and movable in itself, so every copy of the variant is a copy
// of the value.
struct Counted
{
    Counted() { ++live; }
    Counted(const Counted &) { ++live; }
    ~Counted() { --live; }
    Counted &operator=(const Counted &) = default;
    static std::atomic<int> live;
};
std::atomic<int> Counted::live{ 0 };

// Reads a setting in its destructor. Made before its thread's first read, it is destroyed after
// the library's own thread-local state for that thread. What it reads from and into lives outside
// the object: mingw-w64 frees a thread's thread-local variables before it runs their destructors,
// so the object's own members would be read from freed memory there.
struct ReadsWhenItsThreadEnds
{
    ~ReadsWhenItsThreadEnds()
    {
        if (profile)
            *seen = profile->value(QStringLiteral("hospital"), QStringLiteral("default"));
    }
    inline static Profile *profile = nullptr;
    inline static QVariant *seen = nullptr;
};

} // namespace

Q_DECLARE_TYPEINFO(Counted, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(Counted)

// Several threads read, miss, write and remove settings at once. Run it under ThreadSanitizer
// too: what it checks besides the values is that no two of them touch the cache unguarded.
class tst_ProfileConcurrency : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readersAndWritersAtOnce();
    void missDoesNotUndoConcurrentWrite_data();
    void missDoesNotUndoConcurrentWrite();
    void changeIsSeenByTheNextReadOnEveryThread_data();
    void changeIsSeenByTheNextReadOnEveryThread();
    void readsNeverFallBehindAWrite();
    void readsWhileTheTableGrows();
    void threadKeepsCopiesOfWhatItReadAndReleasesThemWhenItEnds();
    void readInAThreadLocalDestructor();
    void cacheFollowsTheOrderOfCommits_data();
    void cacheFollowsTheOrderOfCommits();
    void copiesOfWhatIsGoneAreGivenBack_data();
    void copiesOfWhatIsGoneAreGivenBack();

private:
    std::unique_ptr<Workspace> m_workspace;
};

void tst_ProfileConcurrency::init()
{
    m_workspace.reset(new Workspace);
    QVERIFY(m_workspace->isValid());
    QVERIFY(m_workspace->createDatabaseFiles());
}

void tst_ProfileConcurrency::cleanup()
{
    m_workspace.reset();
}

void tst_ProfileConcurrency::readersAndWritersAtOnce()
{
    QStringList rows;
    for (int i = 0; i < sharedKeys; ++i)
        rows << QStringLiteral("insert into profile values ('%1', %2)").arg(sharedKey(i)).arg(i);
    QVERIFY(Workspace::execute(QStringLiteral("profile.db"), rows));

    Profile profile(QStringLiteral("profile.db"));

    // Rows written after the start are not in the cache: every thread misses them at about the
    // same time and must find them in the table, on its own connection.
    rows.clear();
    for (int i = 0; i < lateKeys; ++i)
        rows << QStringLiteral("insert into profile values ('%1', %2)").arg(lateKey(i)).arg(i);
    QVERIFY(Workspace::execute(QStringLiteral("profile.db"), rows));

    std::atomic<int> failures{ 0 };
    std::atomic<bool> go{ false };
    auto check = [&](bool ok) {
        if (!ok)
            ++failures;
    };

    // Plain threads: Qt 5's own thread bookkeeping is invisible to ThreadSanitizer and would
    // drown the report in noise that is not the store's.
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < rounds; ++i) {
                check(profile.value(sharedKey(i % sharedKeys), -1).toInt() == i % sharedKeys);
                check(profile.value(lateKey(i % lateKeys), -1).toInt() == i % lateKeys);
                check(profile.value(QStringLiteral("absent/%1").arg(i % 8), -1).toInt() == -1);

                const QString own = ownKey(t, i % 4);
                profile.setValue(own, i, i % 16 == 0);
                check(profile.value(own, -1).toInt() == i);
                if (i % 32 == 31)
                    profile.remove(ownKey(t, 3));
                if (i % 64 == 0)
                    check(profile.keys().size() >= sharedKeys);
            }
            // Leave one saved row per thread to look for afterwards.
            profile.setValue(ownKey(t, 0), QStringLiteral("done %1").arg(t), true);
        });
    }
    go = true;
    for (std::thread &thread : threads)
        thread.join();

    QCOMPARE(failures.load(), 0);
    for (int t = 0; t < threadCount; ++t) {
        QCOMPARE(Workspace::storedSetting(ownKey(t, 0)),
                 QVariant(QStringLiteral("done %1").arg(t)));
        QCOMPARE(profile.value(ownKey(t, 0)), QVariant(QStringLiteral("done %1").arg(t)));
    }
    for (int i = 0; i < lateKeys; ++i)
        QCOMPARE(profile.value(lateKey(i)), QVariant(qlonglong(i)));
}

void tst_ProfileConcurrency::missDoesNotUndoConcurrentWrite_data()
{
    QTest::addColumn<bool>("remove");

    QTest::newRow("setValue") << false;
    QTest::newRow("remove") << true;
}

void tst_ProfileConcurrency::missDoesNotUndoConcurrentWrite()
{
    QFETCH(bool, remove);
    Profile profile(QStringLiteral("profile.db"));
    constexpr int raceRounds = 200;
    const auto key = [](int round) {
        return QStringLiteral("race/%1").arg(round);
    };
    if (remove) {
        // Rows written after the start: the store knows nothing of them until it looks.
        QStringList rows;
        for (int round = 0; round < raceRounds; ++round)
            rows << Workspace::settingInsert(key(round), QString::number(round));
        QVERIFY(Workspace::execute(QStringLiteral("profile.db"), rows));
    }

    // In each round one thread misses a key, which means a trip to the table, while the other
    // sets or removes that key. Whatever the order, what the write left is what the key must
    // hold afterwards: a miss that read the table before the write must not record what it read
    // over it, neither a stale "absent" over a value set nor a row that is being deleted.
    std::atomic<int> arrived{ 0 };
    auto waitForBoth = [&](int round) {
        ++arrived;
        while (arrived.load() < 2 * (round + 1))
            std::this_thread::yield();
    };

    std::thread reader([&] {
        for (int round = 0; round < raceRounds; ++round) {
            waitForBoth(round);
            profile.value(key(round));
        }
    });
    std::thread writer([&] {
        for (int round = 0; round < raceRounds; ++round) {
            waitForBoth(round);
            if (remove)
                profile.remove(key(round));
            else
                profile.setValue(key(round), round, round % 2 == 0);
        }
    });
    reader.join();
    writer.join();

    int undone = 0;
    for (int round = 0; round < raceRounds; ++round) {
        if (profile.value(key(round), -1).toInt() != (remove ? -1 : round))
            ++undone;
    }
    QCOMPARE(undone, 0);
}

void tst_ProfileConcurrency::changeIsSeenByTheNextReadOnEveryThread_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("value for this process") << QStringLiteral("unsaved") << QVariant(3);
    QTest::newRow("value saved") << QStringLiteral("saved") << QVariant(3);
    QTest::newRow("invalid value saved")
        << QStringLiteral("invalid") << QVariant(QStringLiteral("default"));
    QTest::newRow("remove") << QStringLiteral("remove") << QVariant(QStringLiteral("default"));
    QTest::newRow("setter of the named setting")
        << QStringLiteral("setter") << QVariant(QStringLiteral("set"));
}

void tst_ProfileConcurrency::changeIsSeenByTheNextReadOnEveryThread()
{
    QFETCH(QString, change);
    QFETCH(QVariant, expected);
    QVERIFY(storeHospital());
    Profile profile(QStringLiteral("profile.db"));
    const QString key = QStringLiteral("hospital");
    const QString defaultValue = QStringLiteral("default");

    // Every reader has read the key, and so holds what it read, before the change is made.
    constexpr int readers = 3;
    std::atomic<int> ready{ 0 };
    std::atomic<int> changed{ 0 };
    QVector<QVariant> before(readers);
    QVector<QVariant> after(readers);
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            before[r] = profile.value(key, defaultValue);
            ++ready;
            waitUntil(changed, 1);
            after[r] = profile.value(key, defaultValue);
        });
    }
    waitUntil(ready, readers);
    if (change == QLatin1String("unsaved"))
        profile.setValue(key, 3, false);
    else if (change == QLatin1String("saved"))
        profile.setValue(key, 3, true);
    else if (change == QLatin1String("invalid"))
        profile.setValue(key, QVariant(), true);
    else if (change == QLatin1String("remove"))
        profile.remove(key);
    else
        profile.set_hospital(QStringLiteral("set"), false);
    changed = 1;
    for (std::thread &thread : threads)
        thread.join();

    for (int r = 0; r < readers; ++r) {
        QCOMPARE(before.at(r), QVariant(QStringLiteral("stored")));
        QCOMPARE(after.at(r), expected);
    }
    QCOMPARE(profile.value(key, defaultValue), expected);
}

void tst_ProfileConcurrency::readsNeverFallBehindAWrite()
{
    Profile profile(QStringLiteral("profile.db"));
    const QString key = QStringLiteral("counter");
    profile.setValue(key, 0, false);

    // The writer announces each value once setValue() has returned; a read that starts after the
    // announcement must give that value or a later one, whole, never an earlier one.
    constexpr int writes = 2000;
    constexpr int readers = 2;
    std::atomic<int> announced{ 0 };
    std::atomic<int> failures{ 0 };
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&] {
            for (;;) {
                const int least = announced.load();
                const QVariant value = profile.value(key, -1);
                const int seen = value.toInt();
                if (value.userType() != QMetaType::Int || seen < least || seen > writes)
                    ++failures;
                if (least == writes)
                    break;
                std::this_thread::yield();
            }
        });
    }
    std::thread writer([&] {
        for (int i = 1; i <= writes; ++i) {
            // Other keys change too, in the same table.
            profile.setValue(QStringLiteral("other/%1").arg(i % 16), i, false);
            profile.setValue(key, i, false);
            announced = i;
        }
    });
    writer.join();
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(failures.load(), 0);
}

// A writer adds key after key, and the table that the readers search without a lock grows under
// them again and again: every key announced is found with its value, and no key before it is lost.
void tst_ProfileConcurrency::readsWhileTheTableGrows()
{
    Profile profile(QStringLiteral("profile.db"));
    constexpr int added = 5000;
    constexpr int readers = 2;
    const auto key = [](int i) {
        return QStringLiteral("grown/%1").arg(i);
    };
    std::atomic<int> announced{ 0 };
    std::atomic<int> failures{ 0 };
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            for (;;) {
                const int known = announced.load();
                // The newest key and one further back, different on each reader.
                for (const int i : { known - 1, (known - 1) * (r + 3) / 7 }) {
                    if (known > 0 && profile.value(key(i), -1) != QVariant(i))
                        ++failures;
                }
                if (known == added)
                    break;
            }
        });
    }
    for (int i = 0; i < added; ++i) {
        profile.setValue(key(i), i, false);
        announced = i + 1;
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(failures.load(), 0);
    QCOMPARE(profile.keys().size(), added);
}

void tst_ProfileConcurrency::threadKeepsCopiesOfWhatItReadAndReleasesThemWhenItEnds()
{
    {
        Profile profile(QStringLiteral("profile.db"));
        constexpr int countedKeys = 50;
        const auto counted = [](int i) {
            return QStringLiteral("counted/%1").arg(i);
        };
        for (int i = 0; i < countedKeys; ++i)
            profile.setValue(counted(i), QVariant::fromValue(Counted()), false);
        QCOMPARE(Counted::live.load(), countedKeys); // the cache's

        std::atomic<int> step{ 0 };
        std::thread reader([&] {
            profile.value(counted(7));
            step = 1;
            // Stops reading, and waits to end.
            waitUntil(step, 2);
        });
        waitUntil(step, 1);
        // The cache's and the reader's own copy of the one value it read, nothing of the others.
        QCOMPARE(Counted::live.load(), countedKeys + 1);

        // The settings change again and again and this thread reads them each time: nobody makes
        // a copy of what has not changed.
        for (int i = 0; i < 10; ++i) {
            profile.setValue(QStringLiteral("other"), i, false);
            QCOMPARE(profile.value(QStringLiteral("other")), QVariant(i));
        }
        QCOMPARE(Counted::live.load(), countedKeys + 1);

        // The reader that stopped keeps its copy of the value that has changed since.
        profile.setValue(counted(7), 0, false);
        QCOMPARE(Counted::live.load(), countedKeys);

        // The reader ends, and its copy goes with it.
        step = 2;
        reader.join();
        QCOMPARE(Counted::live.load(), countedKeys - 1);
    }
    QCOMPARE(Counted::live.load(), 0);
}

void tst_ProfileConcurrency::readInAThreadLocalDestructor()
{
    QVERIFY(storeHospital());
    Profile profile(QStringLiteral("profile.db"));
    profile.setValue(QStringLiteral("hospital"), QStringLiteral("changed"), false);

    QVariant seenWhileRunning;
    QVariant seenWhileEnding;
    ReadsWhenItsThreadEnds::profile = &profile;
    ReadsWhenItsThreadEnds::seen = &seenWhileEnding;
    std::thread([&] {
        thread_local ReadsWhenItsThreadEnds late;
        Q_UNUSED(late);
        seenWhileRunning = profile.value(QStringLiteral("hospital"));
    }).join();
    ReadsWhenItsThreadEnds::profile = nullptr;
    QCOMPARE(seenWhileRunning, QVariant(QStringLiteral("changed")));
    QCOMPARE(seenWhileEnding, QVariant(QStringLiteral("changed")));
}

void tst_ProfileConcurrency::cacheFollowsTheOrderOfCommits_data()
{
    QTest::addColumn<bool>("withRemove");

    QTest::newRow("three threads save") << false;
    QTest::newRow("two save, one removes") << true;
}

// Several threads save one key at once: whichever write the table committed last is what this
// process reads afterwards, round after round.
void tst_ProfileConcurrency::cacheFollowsTheOrderOfCommits()
{
    QFETCH(bool, withRemove);
    Profile profile(QStringLiteral("profile.db"));
    const QString key = QStringLiteral("k");
    constexpr int writers = 3;
    constexpr int roundCount = 30;
    QStringList differing;
    for (int round = 0; round < roundCount; ++round) {
        std::atomic<int> arrived{ 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < writers; ++t) {
            threads.emplace_back([&, t] {
                ++arrived;
                waitUntil(arrived, writers);
                if (withRemove && t == writers - 1)
                    profile.remove(key);
                else
                    profile.setValue(key, QStringLiteral("%1-%2").arg(t).arg(round), true);
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        const QVariant stored = Workspace::storedSetting(key);
        const QVariant seen = profile.value(key);
        if (seen != stored)
            differing << QStringLiteral("round %1: %2 against %3")
                             .arg(round)
                             .arg(seen.toString(), stored.toString());
    }
    QCOMPARE(differing, QStringList());
}

void tst_ProfileConcurrency::copiesOfWhatIsGoneAreGivenBack_data()
{
    QTest::addColumn<bool>("destroyProfiles");

    QTest::newRow("Profiles made, read and destroyed in turn") << true;
    QTest::newRow("values read, then removed") << false;
}

// A thread that lives on keeps no copies of what is gone: of the values of Profiles destroyed, or
// of values removed. They are given back at its first read after enough of them have gathered
// (64 at the fewest), however many there were.
void tst_ProfileConcurrency::copiesOfWhatIsGoneAreGivenBack()
{
    QFETCH(bool, destroyProfiles);
    constexpr int profiles = 200;
    constexpr int valuesEach = 10;
    constexpr int fewestGathered = 64;
    const auto counted = [](int i) {
        return QStringLiteral("counted/%1").arg(i);
    };

    // The reader runs what it is handed, one task at a time, and lives until the end.
    std::function<void()> task;
    std::atomic<int> handed{ 0 };
    std::atomic<int> done{ 0 };
    std::atomic<bool> end{ false };
    std::thread reader([&] {
        for (int seen = 0;;) {
            while (handed.load() == seen && !end.load())
                std::this_thread::yield();
            if (end.load())
                return;
            task();
            done = ++seen;
        }
    });
    const auto onReader = [&](std::function<void()> work) {
        task = std::move(work);
        const int next = handed.load() + 1;
        handed = next;
        waitUntil(done, next);
    };

    Profile lasting(QStringLiteral("profile.db"));
    if (destroyProfiles) {
        for (int p = 0; p < profiles; ++p) {
            Profile profile(QStringLiteral("profile.db"));
            for (int i = 0; i < valuesEach; ++i)
                profile.setValue(counted(i), QVariant::fromValue(Counted()), false);
            onReader([&] {
                for (int i = 0; i < valuesEach; ++i)
                    profile.value(counted(i));
            });
        }
    } else {
        for (int i = 0; i < profiles * valuesEach; ++i)
            lasting.setValue(counted(i), QVariant::fromValue(Counted()), false);
        onReader([&] {
            for (int i = 0; i < profiles * valuesEach; ++i)
                lasting.value(counted(i));
        });
        QCOMPARE(Counted::live.load(), 2 * profiles * valuesEach);
        for (int i = 0; i < profiles * valuesEach; ++i)
            lasting.remove(counted(i));
    }
    // The reader's next read, of something else.
    lasting.setValue(QStringLiteral("other"), 1, false);
    onReader([&] { lasting.value(QStringLiteral("other")); });
    const int keptByTheReader = Counted::live.load();
    end = true;
    reader.join();

    QVERIFY2(keptByTheReader < fewestGathered, qPrintable(QString::number(keptByTheReader)));
    QCOMPARE(Counted::live.load(), 0);
}

QTEST_GUILESS_MAIN(tst_ProfileConcurrency)
#include "tst_profileconcurrency.moc"
