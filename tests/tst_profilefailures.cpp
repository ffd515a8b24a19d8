// SPDX-License-Identifier: MIT
#include <profile.h>

#include "profilefixture.h"
#include "sqlitepeer.h"
#include "testsystem.h"
#include "warninglog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSize>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace {

// The states of profile.db that keep a statement on the settings table from running.
enum class Condition {
    WriteLocked, // another program holds a write lock longer than the busy timeout
    ReadLocked, // another program holds an exclusive lock: nobody may even read
    DamagedTable, // random bytes over the settings table's page
    NotADatabase,
    NoSettingsTable, // a database with other tables only
    NoTables,
    Unopenable, // the path names a directory that does not exist
};

enum class Write { Set, SetInvalid, Remove };

using ProfileCall = std::function<void(Profile &)>;
// A call with a key, and what this process then reads for that key.
using KeyCall = std::function<QVariant(Profile &, const QString &key)>;

} // namespace

Q_DECLARE_METATYPE(Condition)
Q_DECLARE_METATYPE(Write)
Q_DECLARE_METATYPE(ProfileCall)
Q_DECLARE_METATYPE(KeyCall)

namespace {

const QString settingsFile = QStringLiteral("profile.db");

// The SQL driver's busy timeout: how long a statement waits for another program's lock.
constexpr qint64 busyTimeoutMs = 5000;

QByteArray contents(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QVariantList> settingsRows()
{
    return Workspace::rows(settingsFile,
                           QStringLiteral("select name, value from profile order by name"));
}

// The settings file as the application left it: two settings, enough for the table's page to
// hold rows that a lookup through the name's index reaches.
bool writeSettings()
{
    return Workspace::execute(
        settingsFile,
        { Workspace::settingInsert(QStringLiteral("hospital"), QStringLiteral("'市第一医院'")),
          Workspace::settingInsert(QStringLiteral("k"), QStringLiteral("'old'")) });
}

// Brings profile.db into the condition, for a lock while holder lives; returns the path to make
// the Profile with.
QString prepare(Condition condition, std::unique_ptr<SqlitePeer> &holder)
{
    switch (condition) {
    case Condition::WriteLocked:
        holder.reset(new SqlitePeer(SqlitePeer::lock(settingsFile, QStringLiteral("write"))));
        break;
    case Condition::ReadLocked:
        holder.reset(new SqlitePeer(SqlitePeer::lock(settingsFile, QStringLiteral("exclusive"))));
        break;
    case Condition::DamagedTable:
        if (!Workspace::damageTable(settingsFile, QStringLiteral("profile")))
            return QString();
        break;
    case Condition::NotADatabase: {
        QFile file(settingsFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(4096, 'x')) != 4096)
            return QString();
        break;
    }
    case Condition::NoSettingsTable:
        if (!Workspace::execute(
                settingsFile,
                { QStringLiteral("drop table profile"), QStringLiteral("create table other (x)") }))
            return QString();
        break;
    case Condition::NoTables:
        if (!Workspace::execute(settingsFile, { QStringLiteral("drop table profile") }))
            return QString();
        break;
    case Condition::Unopenable:
        return QStringLiteral("missing/profile.db");
    }
    if (holder && !holder->isReady())
        return QString();
    return settingsFile;
}

// A warning of a failed settings statement: where the library reports it, then the error as
// Qt's debug stream prints a QSqlError. Empty when warning is one with the SQLite error text
// errorText, else what is wrong with it.
QString checkFailedStatement(const QString &warning, const QString &errorText)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"re(^\.\\profile\((\d+)\): QSqlError\("\d+", "[^"]*", "([^"]*)"\)$)re"));
    const QRegularExpressionMatch match = pattern.match(warning);
    if (!match.hasMatch())
        return QStringLiteral("not a failed settings statement: ") + warning;
    if (match.captured(2) != errorText)
        return QStringLiteral("not \"%1\": %2").arg(errorText, warning);
    // The line named is one that reports a failed statement.
    QFile source(QStringLiteral(CORE_PROFILE_SOURCE));
    if (!source.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + source.fileName();
    const QList<QByteArray> lines = source.readAll().split('\n');
    const int line = match.captured(1).toInt();
    if (line < 1 || line > lines.size()
        || !lines.at(line - 1).contains("CORE_SOURCE_LOCATION(\"profile\")"))
        return QStringLiteral("line %1 of profile.cpp reports no statement: ").arg(line) + warning;
    return QString();
}

// As checkFailedStatement(), for each of warnings: empty when all are, else the first mismatch.
QString checkFailedStatements(const QStringList &warnings, const QString &errorText)
{
    for (const QString &warning : warnings) {
        const QString mismatch = checkFailedStatement(warning, errorText);
        if (!mismatch.isEmpty())
            return mismatch;
    }
    return QString();
}

QStringList boxTexts(const QList<ShownMessageBox> &boxes)
{
    QStringList texts;
    for (const ShownMessageBox &box : boxes)
        texts << box.text;
    return texts;
}

} // namespace

class tst_ProfileFailures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void failedWriteIsWarned_data();
    void failedWriteIsWarned();
    void writeToReadOnlyFileIsWarned_data();
    void writeToReadOnlyFileIsWarned();
    void unreadableTableAtStartUp_data();
    void unreadableTableAtStartUp();
    void lockedTableCostsOneBusyTimeoutPerBurst();
    void lockAtStartUpBeginsTheBurst();
    void shortLocksAfterALongOneAreWaitedOut();
    void everyDefaultUnderRecurringLocksIsWarned();
    void failedLookupOfTheFirstKeyIsNoFallback_data();
    void failedLookupOfTheFirstKeyIsNoFallback();
    void connectionThatCannotBeOpenedIsAskedAgain();
    void repairedFileIsReadAgain();
    void lastingLookupFailureIsWarnedOncePerKey_data();
    void lastingLookupFailureIsWarnedOncePerKey();
    void emptyKeyIsRefused_data();
    void emptyKeyIsRefused();
    void valueTheTableCannotHoldIsRefused_data();
    void valueTheTableCannotHoldIsRefused();
    void valueTheTableHoldsAsTextIsStored_data();
    void valueTheTableHoldsAsTextIsStored();
    void keyTheTableCannotHoldIsRefused_data();
    void keyTheTableCannotHoldIsRefused();

private:
    ProfileFixture m_fixture;
};

void tst_ProfileFailures::init()
{
    QVERIFY(m_fixture.init());
    QVERIFY(writeSettings());
}

void tst_ProfileFailures::cleanup()
{
    const QList<ShownMessageBox> unexpected = m_fixture.cleanup();
    for (const ShownMessageBox &box : unexpected)
        qWarning() << "unexpected message box:" << box.text;
    QVERIFY(unexpected.isEmpty());
}

void tst_ProfileFailures::failedWriteIsWarned_data()
{
    QTest::addColumn<Condition>("condition");
    QTest::addColumn<Write>("write");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<bool>("rowMayRemain");

    // rowMayRemain: the table may still hold the row the write was to replace or delete, rather
    // than have no settings at all.
    const struct
    {
        const char *name;
        Condition condition;
        QString error;
        int boxes;
        bool rowMayRemain;
    } conditions[] = {
        { "locked", Condition::WriteLocked, QStringLiteral("database is locked"), 0, true },
        { "damaged", Condition::DamagedTable, QStringLiteral("database disk image is malformed"), 1,
          true },
        { "not a database", Condition::NotADatabase, QStringLiteral("file is not a database"), 1,
          true },
        { "no settings table", Condition::NoSettingsTable, QStringLiteral("no such table: profile"),
          0, false },
        { "unopenable", Condition::Unopenable, QStringLiteral("unable to open database file"), 2,
          false },
    };
    const struct
    {
        const char *name;
        Write write;
    } writes[] = { { "setValue", Write::Set },
                   { "setValue of an invalid value", Write::SetInvalid },
                   { "remove", Write::Remove } };
    for (const auto &condition : conditions) {
        for (const auto &write : writes) {
            // Each write to a locked file waits for the busy timeout: two show it.
            if (condition.condition == Condition::WriteLocked && write.write == Write::SetInvalid)
                continue;
            QTest::addRow("%s, %s", write.name, condition.name)
                << condition.condition << write.write << condition.error << condition.boxes
                << condition.rowMayRemain;
        }
    }
}

// The process goes on with what it wrote, the file stays as it was, and the failure is written
// as a warning once.
void tst_ProfileFailures::failedWriteIsWarned()
{
    QFETCH(Condition, condition);
    QFETCH(Write, write);
    QFETCH(QString, error);
    QFETCH(int, boxes);
    QFETCH(bool, rowMayRemain);

    // The lock is taken once the Profile has read the table; the other conditions are there
    // from the start.
    std::unique_ptr<SqlitePeer> holder;
    const bool fromTheStart = condition != Condition::WriteLocked;
    const QString path = fromTheStart ? prepare(condition, holder) : settingsFile;
    QVERIFY(!path.isEmpty());
    Profile profile(path);
    QCOMPARE(m_fixture.boxes().takeShown().size(), boxes);
    if (!fromTheStart)
        QVERIFY(!prepare(condition, holder).isEmpty());
    const QByteArray before = contents(path);
    // "k" is known after the write, with its new value or as having none, except after a remove
    // from a file without settings, where no row can come back.
    QStringList keys = profile.keys();
    keys.removeAll(QStringLiteral("k"));
    if (write != Write::Remove || rowMayRemain)
        keys << QStringLiteral("k");
    keys.sort();

    QStringList warnings;
    QStringList keysAfter;
    {
        WarningLog log;
        switch (write) {
        case Write::Set:
            profile.setValue(QStringLiteral("k"), QStringLiteral("new"), true);
            break;
        case Write::SetInvalid:
            profile.setValue(QStringLiteral("k"), QVariant(), true);
            break;
        case Write::Remove:
            profile.remove(QStringLiteral("k"));
            break;
        }
        keysAfter = profile.keys();
        // What the process sees now: its cache, or a file that has no settings to find.
        const QVariant expected
            = write == Write::Set ? QStringLiteral("new") : QStringLiteral("default");
        QCOMPARE(profile.value(QStringLiteral("k"), QStringLiteral("default")), expected);
        warnings = log.warnings();
    }
    QCOMPARE(warnings.size(), 1);
    const QString mismatch = checkFailedStatement(warnings.first(), error);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    keysAfter.sort();
    QCOMPARE(keysAfter, keys);

    holder.reset();
    QCOMPARE(contents(path), before);
    if (condition == Condition::WriteLocked)
        QCOMPARE(probeInNewProcess({ QStringLiteral("value"), QStringLiteral("k") }),
                 QStringLiteral("old"));
}

void tst_ProfileFailures::writeToReadOnlyFileIsWarned_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("seen");

    QTest::newRow("setValue") << QStringList{ QStringLiteral("set"), QStringLiteral("k"),
                                              QStringLiteral("new") }
                              << QStringLiteral("new");
    QTest::newRow("remove") << QStringList{ QStringLiteral("remove"), QStringLiteral("k") }
                            << QStringLiteral("<none>");
}

// A file the process may only read, in a process of its own: the superuser may write any file.
void tst_ProfileFailures::writeToReadOnlyFileIsWarned()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, seen);
    QVERIFY(TestSystem::setAccess(settingsFile, TestSystem::Access::ReadOnly));
    const QByteArray before = contents(settingsFile);

    const ProbeRun run = probeAsUnprivilegedUser(arguments);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, seen);
    const QStringList reports
        = run.errors.split(QLatin1Char('\n')).filter(QStringLiteral("profile"));
    QCOMPARE(reports.size(), 1);
    const QString mismatch = checkFailedStatement(
        reports.first(), QStringLiteral("attempt to write a readonly database"));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    QCOMPARE(contents(settingsFile), before);
    QCOMPARE(probeInNewProcess({ QStringLiteral("value"), QStringLiteral("k") }),
             QStringLiteral("old"));
}

void tst_ProfileFailures::unreadableTableAtStartUp_data()
{
    QTest::addColumn<Condition>("condition");
    QTest::addColumn<QStringList>("boxes");

    const QString cannotLoad = QStringLiteral("无法加载配置文件 profile.db\n%1");
    const QString wrongFile = QStringLiteral("错误的配置文件 profile.db");
    QTest::newRow("lock held past the busy timeout")
        << Condition::ReadLocked
        << QStringList{ cannotLoad.arg(
               QStringLiteral("database is locked Unable to execute statement")) };
    QTest::newRow("damaged table page")
        << Condition::DamagedTable
        << QStringList{ cannotLoad.arg(
               QStringLiteral("database disk image is malformed Unable to fetch row")) };
    QTest::newRow("not a database") << Condition::NotADatabase << QStringList{ wrongFile };
    QTest::newRow("no tables at all") << Condition::NoTables << QStringList{ wrongFile };
    QTest::newRow("other tables only") << Condition::NoSettingsTable << QStringList();
}

// Only a file that really is not a settings file draws "wrong settings file"; a file that is
// fine but cannot be read now is reported with the reason.
void tst_ProfileFailures::unreadableTableAtStartUp()
{
    QFETCH(Condition, condition);
    std::unique_ptr<SqlitePeer> holder;
    QVERIFY(!prepare(condition, holder).isEmpty());

    Profile profile(settingsFile);
    const QList<ShownMessageBox> shown = m_fixture.boxes().takeShown();
    QTEST(boxTexts(shown), "boxes");
    for (const ShownMessageBox &box : shown)
        QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(profile.keys(), QStringList());
}

// Another program holds the file's lock, and "hospital" and "k" were written after the start, so
// that only a lookup can find them: a burst of lookups waits for the lock once and says so once a
// key; each lookup still asks the table, so that the first one after the lock is gone finds the
// value.
void tst_ProfileFailures::lockedTableCostsOneBusyTimeoutPerBurst()
{
    QVERIFY(Workspace::execute(settingsFile, { QStringLiteral("delete from profile") }));
    Profile profile(settingsFile);
    QVERIFY(writeSettings());
    std::unique_ptr<SqlitePeer> holder;
    QVERIFY(!prepare(Condition::ReadLocked, holder).isEmpty());

    QStringList warnings;
    QElapsedTimer elapsed;
    elapsed.start();
    {
        WarningLog log;
        for (int burst = 0; burst < 3; ++burst) {
            QCOMPARE(profile.value(QStringLiteral("hospital"), QStringLiteral("默认")),
                     QVariant(QStringLiteral("默认")));
            QCOMPARE(profile.hospital(QStringLiteral("默认")), QStringLiteral("默认"));
            QCOMPARE(profile.value(QStringLiteral("k"), QStringLiteral("默认")),
                     QVariant(QStringLiteral("默认")));
        }
        warnings = log.warnings();
    }
    // Nine lookups, and one busy timeout of 5 s: less than two. Each of the two keys is warned
    // once.
    QVERIFY2(elapsed.elapsed() < 2 * busyTimeoutMs,
             qPrintable(QStringLiteral("%1 ms").arg(elapsed.elapsed())));
    QCOMPARE(warnings.size(), 2);
    const QString mismatch = checkFailedStatements(warnings, QStringLiteral("database is locked"));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(profile.keys(), QStringList());

    holder.reset();
    {
        WarningLog log;
        QCOMPARE(profile.value(QStringLiteral("hospital"), QStringLiteral("默认")),
                 QVariant(QStringLiteral("市第一医院")));
        QCOMPARE(profile.hospital(QStringLiteral("默认")), QStringLiteral("市第一医院"));
        QCOMPARE(profile.value(QStringLiteral("k")), QVariant(QStringLiteral("old")));
        QCOMPARE(log.warnings(), QStringList());
    }
    QStringList keys = profile.keys();
    keys.sort();
    QCOMPARE(keys, (QStringList{ QStringLiteral("hospital"), QStringLiteral("k") }));
}

// The start-up read waited for another program's lock and said so in its box: the lookups right
// after it neither wait nor warn again, and find the settings once the lock has gone.
void tst_ProfileFailures::lockAtStartUpBeginsTheBurst()
{
    std::unique_ptr<SqlitePeer> holder;
    QVERIFY(!prepare(Condition::ReadLocked, holder).isEmpty());
    Profile profile(settingsFile);
    QCOMPARE(m_fixture.boxes().takeShown().size(), 1);

    QElapsedTimer elapsed;
    elapsed.start();
    {
        WarningLog log;
        QCOMPARE(profile.hospital(QStringLiteral("默认")), QStringLiteral("默认"));
        QCOMPARE(profile.value(QStringLiteral("k")), QVariant());
        QCOMPARE(log.warnings(), QStringList());
    }
    QVERIFY2(elapsed.elapsed() < busyTimeoutMs,
             qPrintable(QStringLiteral("%1 ms").arg(elapsed.elapsed())));

    holder.reset();
    QCOMPARE(profile.hospital(QStringLiteral("默认")), QStringLiteral("市第一医院"));
    QCOMPARE(profile.value(QStringLiteral("k")), QVariant(QStringLiteral("old")));
}

// After a lookup met a long lock, another program writes as programs do, taking the lock for a
// moment again and again: every lookup waits such a moment out and finds its setting, unwarned.
void tst_ProfileFailures::shortLocksAfterALongOneAreWaitedOut()
{
    QVERIFY(Workspace::execute(settingsFile, { QStringLiteral("delete from profile") }));
    Profile profile(settingsFile);
    // Written after the start, so that only a lookup of the table finds them.
    QVERIFY(writeSettings());
    constexpr int lookups = 40;
    QStringList rows;
    for (int i = 0; i < lookups; ++i)
        rows << Workspace::settingInsert(QStringLiteral("late/%1").arg(i), QString::number(i));
    QVERIFY(Workspace::execute(settingsFile, rows));

    QStringList warnings;
    {
        WarningLog log;
        SqlitePeer longLock(SqlitePeer::lock(settingsFile, QStringLiteral("exclusive")));
        QVERIFY(longLock.isReady());
        QCOMPARE(profile.value(QStringLiteral("k"), QStringLiteral("默认")),
                 QVariant(QStringLiteral("默认")));
        QVERIFY(longLock.finish());
        warnings = log.warnings();
    }
    QCOMPARE(warnings.size(), 1);

    QVariantList seen;
    QVariantList stored;
    {
        WarningLog log;
        SqlitePeer shortLocks(
            { QStringLiteral("pulse"), settingsFile, QStringLiteral("40"), QStringLiteral("40") });
        QVERIFY(shortLocks.isReady());
        for (int i = 0; i < lookups; ++i) {
            seen << profile.value(QStringLiteral("late/%1").arg(i), -1);
            stored << qlonglong(i);
        }
        seen << profile.value(QStringLiteral("k")) << profile.hospital(QStringLiteral("默认"));
        QVERIFY(shortLocks.finish());
        warnings = log.warnings();
    }
    stored << QStringLiteral("old") << QStringLiteral("市第一医院");
    QCOMPARE(seen, stored);
    QCOMPARE(warnings, QStringList());
}

// After a lookup met a long lock, another program takes the lock for a second, again and again,
// with pauses of 300 ms, longer than a lookup in the burst waits: a lookup that still meets the
// lock gives the default, and says so.
void tst_ProfileFailures::everyDefaultUnderRecurringLocksIsWarned()
{
    QVERIFY(Workspace::execute(settingsFile, { QStringLiteral("delete from profile") }));
    Profile profile(settingsFile);
    // Written after the start, so that only a lookup of the table finds them.
    QVERIFY(writeSettings());
    constexpr int keys = 200;
    QStringList rows;
    for (int i = 0; i < keys; ++i)
        rows << Workspace::settingInsert(QStringLiteral("late/%1").arg(i), QString::number(i));
    QVERIFY(Workspace::execute(settingsFile, rows));

    {
        WarningLog log;
        SqlitePeer longLock(SqlitePeer::lock(settingsFile, QStringLiteral("exclusive")));
        QVERIFY(longLock.isReady());
        QCOMPARE(profile.value(QStringLiteral("k"), QStringLiteral("默认")),
                 QVariant(QStringLiteral("默认")));
        QVERIFY(longLock.finish());
        QCOMPARE(log.warnings().size(), 1);
    }

    // Each key once, as an application reads one setting after another, until eight have met the
    // lock.
    int defaults = 0;
    int lookups = 0;
    QStringList warnings;
    {
        WarningLog log;
        SqlitePeer recurringLocks({ QStringLiteral("pulse"), settingsFile, QStringLiteral("1000"),
                                    QStringLiteral("300") });
        QVERIFY(recurringLocks.isReady());
        for (; lookups < keys && defaults < 8; ++lookups) {
            const QVariant seen = profile.value(QStringLiteral("late/%1").arg(lookups), -1);
            if (seen == QVariant(-1))
                ++defaults;
            else
                QCOMPARE(seen, QVariant(qlonglong(lookups)));
            QThread::msleep(50);
        }
        QVERIFY(recurringLocks.finish());
        warnings = log.warnings();
    }
    QVERIFY2(defaults > 0, "no lookup met the other program's lock");
    QCOMPARE(warnings.size(), defaults);
    const QString mismatch = checkFailedStatements(warnings, QStringLiteral("database is locked"));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // The defaults were no answer: without the lock, every key gives its value.
    for (int i = 0; i < lookups; ++i)
        QCOMPARE(profile.value(QStringLiteral("late/%1").arg(i), -1), QVariant(qlonglong(i)));
}

void tst_ProfileFailures::failedLookupOfTheFirstKeyIsNoFallback_data()
{
    QTest::addColumn<bool>("inBurst");

    QTest::newRow("lock past the busy timeout") << false;
    QTest::newRow("lock in a burst that another key began") << true;
}

// The settings were renamed by another program after this process loaded the old name's value;
// that program holds the file's lock when the new name is looked up. The lookup that failed is no
// "no value": the caller gets its default, warned, and not the older setting; the new name's
// value once the lock is gone.
void tst_ProfileFailures::failedLookupOfTheFirstKeyIsNoFallback()
{
    QFETCH(bool, inBurst);
    const QString newKey = QStringLiteral("renamed/new");
    const QString oldKey = QStringLiteral("renamed/old");
    QVERIFY(Workspace::execute(settingsFile,
                               { Workspace::settingInsert(oldKey, QStringLiteral("'旧的'")) }));
    Profile profile(settingsFile);
    QVERIFY(profile.keys().contains(oldKey));
    QVERIFY(
        Workspace::execute(settingsFile,
                           { Workspace::settingInsert(newKey, QStringLiteral("'新的'")),
                             QStringLiteral("delete from profile where name = 'renamed/old'") }));

    QStringList warnings;
    {
        WarningLog log;
        SqlitePeer holder(SqlitePeer::lock(settingsFile, QStringLiteral("exclusive")));
        QVERIFY(holder.isReady());
        if (inBurst)
            QCOMPARE(profile.value(QStringLiteral("absent"), 1), QVariant(1));
        QCOMPARE(profile.value2(newKey, oldKey, QStringLiteral("默认")),
                 QVariant(QStringLiteral("默认")));
        QVERIFY(holder.finish());
        warnings = log.warnings();
    }
    QCOMPARE(warnings.size(), inBurst ? 2 : 1);
    const QString mismatch = checkFailedStatements(warnings, QStringLiteral("database is locked"));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY(!profile.keys().contains(newKey));

    WarningLog log;
    QCOMPARE(profile.value2(newKey, oldKey, QStringLiteral("默认")),
             QVariant(QStringLiteral("新的")));
    QCOMPARE(log.warnings(), QStringList());
}

// A thread's connection cannot be opened, since the process has no file descriptor left: the
// lookup gives the default and says so once a key, and is no answer. Once descriptors are free
// again, the setting is read on every thread.
void tst_ProfileFailures::connectionThatCannotBeOpenedIsAskedAgain()
{
    const QString whyNot = TestSystem::whyNoFileExhaustion();
    if (!whyNot.isEmpty())
        QSKIP(qPrintable(whyNot));
    QVERIFY(Workspace::execute(settingsFile, { QStringLiteral("delete from profile") }));
    Profile profile(settingsFile);
    QVERIFY(writeSettings());
    QStringList keysBefore = profile.keys();

    // Two threads, started before the descriptors are taken, each reading in its turn.
    QVariantList seen;
    std::atomic<int> turn{ 0 };
    std::vector<std::thread> threads;
    for (int thread = 1; thread <= 2; ++thread) {
        threads.emplace_back([&, thread] {
            while (turn.load() != thread)
                std::this_thread::yield();
            seen << profile.value(QStringLiteral("hospital"), QStringLiteral("默认"))
                 << profile.value(QStringLiteral("k"), QStringLiteral("默认"));
            turn = thread + 1;
        });
    }
    const int taken = TestSystem::takeEveryFreeFile();
    QStringList warnings;
    {
        WarningLog log;
        turn = 1;
        while (turn.load() != 3)
            std::this_thread::yield();
        warnings = log.warnings();
    }
    QVERIFY(TestSystem::releaseEveryFile());
    for (std::thread &thread : threads)
        thread.join();
    QVERIFY(taken > 0);

    const QVariant byDefault = QStringLiteral("默认");
    QCOMPARE(seen, (QVariantList{ byDefault, byDefault, byDefault, byDefault }));
    QCOMPARE(warnings.size(), 2);
    const QString mismatch
        = checkFailedStatements(warnings, QStringLiteral("unable to open database file"));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(profile.keys(), keysBefore);

    seen.clear();
    std::thread([&] {
        seen << profile.value(QStringLiteral("hospital"), QStringLiteral("默认"))
             << profile.value(QStringLiteral("k"), QStringLiteral("默认"));
    }).join();
    seen << profile.hospital(QStringLiteral("默认"));
    QCOMPARE(seen,
             (QVariantList{ QStringLiteral("市第一医院"), QStringLiteral("old"),
                            QStringLiteral("市第一医院") }));
    QStringList keys = profile.keys();
    keys.sort();
    QCOMPARE(keys, (QStringList{ QStringLiteral("hospital"), QStringLiteral("k") }));
}

// The settings table is damaged, and another program puts back a copy of the file in place while
// this process runs. The failure is warned once a key, asked and warned again 10 s later
// while the damage lasts, and after the repair the settings are read: the process wrote nothing.
void tst_ProfileFailures::repairedFileIsReadAgain()
{
    const QString copy = QStringLiteral("profile.copy");
    QVERIFY(QFile::copy(settingsFile, copy));
    QVERIFY(Workspace::damageTable(settingsFile, QStringLiteral("profile")));
    const QByteArray damaged = contents(settingsFile);
    Profile profile(settingsFile);
    QCOMPARE(m_fixture.boxes().takeShown().size(), 1);

    const auto lookUp = [&] {
        return QVariantList{ profile.value(QStringLiteral("hospital"), QStringLiteral("默认")),
                             profile.hospital(QStringLiteral("默认")),
                             profile.value(QStringLiteral("k"), QStringLiteral("默认")) };
    };
    const QVariant byDefault = QStringLiteral("默认");
    const QVariantList defaults{ byDefault, byDefault, byDefault };
    constexpr ulong retryMs = 10000;
    QStringList warnings;
    {
        WarningLog log;
        QCOMPARE(lookUp(), defaults);
        QCOMPARE(log.warnings().size(), 2);
        // Asked again after 10 s, and still damaged: said again, once a key.
        QThread::msleep(retryMs + 500);
        QCOMPARE(lookUp(), defaults);
        warnings = log.warnings();
    }
    QCOMPARE(warnings.size(), 4);
    const QString mismatch
        = checkFailedStatements(warnings, QStringLiteral("database disk image is malformed"));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(profile.keys(), QStringList());
    QCOMPARE(contents(settingsFile), damaged);

    QCOMPARE(runSqlitePeer({ QStringLiteral("restore"), settingsFile, copy }),
             QStringLiteral("ready"));
    const QByteArray restored = contents(settingsFile);
    QThread::msleep(retryMs + 500);
    {
        WarningLog log;
        QCOMPARE(lookUp(),
                 (QVariantList{ QStringLiteral("市第一医院"), QStringLiteral("市第一医院"),
                                QStringLiteral("old") }));
        QCOMPARE(log.warnings(), QStringList());
    }
    QStringList keys = profile.keys();
    keys.sort();
    QCOMPARE(keys, (QStringList{ QStringLiteral("hospital"), QStringLiteral("k") }));
    QCOMPARE(contents(settingsFile), restored);
}

void tst_ProfileFailures::lastingLookupFailureIsWarnedOncePerKey_data()
{
    QTest::addColumn<Condition>("condition");
    QTest::addColumn<QString>("error");

    QTest::newRow("damaged table page")
        << Condition::DamagedTable << QStringLiteral("database disk image is malformed");
    QTest::newRow("not a database")
        << Condition::NotADatabase << QStringLiteral("file is not a database");
}

// A file that cannot be read, and will not be readable on the next lookup either: each key is
// asked and warned once, then answered with the caller's default and not asked again, until the
// table is written. Such a lookup is no answer: the named getter does not keep its default, and
// keys() does not list the key.
void tst_ProfileFailures::lastingLookupFailureIsWarnedOncePerKey()
{
    QFETCH(Condition, condition);
    QFETCH(QString, error);
    std::unique_ptr<SqlitePeer> holder;
    QVERIFY(!prepare(condition, holder).isEmpty());
    const QByteArray before = contents(settingsFile);
    Profile profile(settingsFile);
    QCOMPARE(m_fixture.boxes().takeShown().size(), 1);

    // Looks every key up many times; empty when each gave the default and the lookups wrote
    // expected warnings of the error, else what went wrong.
    const auto lookUpEveryKey = [&](int expected) {
        WarningLog log;
        int wrong = 0;
        for (int i = 0; i < 1000; ++i) {
            if (profile.value(QStringLiteral("hospital"), QStringLiteral("默认"))
                    != QVariant(QStringLiteral("默认"))
                || profile.value(QStringLiteral("k"), i) != QVariant(i)
                || profile.hospital(QStringLiteral("默认")) != QStringLiteral("默认"))
                ++wrong;
        }
        const QStringList warnings = log.warnings();
        if (wrong)
            return QStringLiteral("%1 lookups not answered with the default").arg(wrong);
        if (warnings.size() != expected)
            return QStringLiteral("%1 warnings: %2")
                .arg(warnings.size())
                .arg(warnings.join(QLatin1Char('\n')));
        for (const QString &warning : warnings) {
            const QString mismatch = checkFailedStatement(warning, error);
            if (!mismatch.isEmpty())
                return mismatch;
        }
        return QString();
    };

    QString problem = lookUpEveryKey(2);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(profile.keys(), QStringList());
    QCOMPARE(contents(settingsFile), before);

    // A write for this process only leaves the failures as they are; one to the table, whether
    // it works or not, has them asked again.
    profile.setValue(QStringLiteral("other"), 1, false);
    problem = lookUpEveryKey(0);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    {
        WarningLog log;
        profile.setValue(QStringLiteral("other"), 2, true);
    }
    problem = lookUpEveryKey(2);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(profile.keys(), QStringList{ QStringLiteral("other") });
}

void tst_ProfileFailures::emptyKeyIsRefused_data()
{
    QTest::addColumn<ProfileCall>("call");
    QTest::addColumn<QString>("warning");

    const QString notStored = QStringLiteral("Profile::setValue: Empty key, nothing stored");
    const QString notRemoved = QStringLiteral("Profile::remove: Empty key, nothing removed");
    QTest::newRow("setValue, null key")
        << ProfileCall([](Profile &p) { p.setValue(QString(), QStringLiteral("v"), true); })
        << notStored;
    QTest::newRow("setValue, empty key")
        << ProfileCall([](Profile &p) { p.setValue(QStringLiteral(""), 1, true); }) << notStored;
    QTest::newRow("setValue without save")
        << ProfileCall([](Profile &p) { p.setValue(QString(), QStringLiteral("v"), false); })
        << notStored;
    QTest::newRow("setValue of an invalid value")
        << ProfileCall([](Profile &p) { p.setValue(QString(), QVariant(), true); }) << notStored;
    QTest::newRow("remove, null key")
        << ProfileCall([](Profile &p) { p.remove(QString()); }) << notRemoved;
    QTest::newRow("remove, empty key")
        << ProfileCall([](Profile &p) { p.remove(QStringLiteral("")); }) << notRemoved;
}

// A file that already holds a row with an empty name keeps it, and no row with a NULL name
// appears.
void tst_ProfileFailures::emptyKeyIsRefused()
{
    QFETCH(ProfileCall, call);
    QVERIFY(Workspace::execute(
        settingsFile, { Workspace::settingInsert(QString(), QStringLiteral("'legacy'")) }));
    const QList<QVariantList> rowsBefore = settingsRows();
    Profile profile(settingsFile);
    QStringList keysBefore = profile.keys();
    keysBefore.sort();

    QStringList warnings;
    {
        WarningLog log;
        call(profile);
        warnings = log.warnings();
    }
    QFETCH(QString, warning);
    QCOMPARE(warnings, QStringList{ warning });
    QStringList keys = profile.keys();
    keys.sort();
    QCOMPARE(keys, keysBefore);
    QCOMPARE(settingsRows(), rowsBefore);
}

void tst_ProfileFailures::valueTheTableCannotHoldIsRefused_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("type");

    QTest::newRow("NaN") << QVariant(qQNaN()) << QStringLiteral("double (NaN)");
    QTest::newRow("float NaN") << QVariant(std::numeric_limits<float>::quiet_NaN())
                               << QStringLiteral("float (NaN)");
    QTest::newRow("string list") << QVariant(
        QStringList{ QStringLiteral("PT"), QStringLiteral("APTT") })
                                 << QStringLiteral("QStringList");
    QTest::newRow("empty string list") << QVariant(QStringList()) << QStringLiteral("QStringList");
    QTest::newRow("variant list") << QVariant(QVariantList{ 1, 2 })
                                  << QStringLiteral("QVariantList");
    QTest::newRow("map") << QVariant(QVariantMap{ { QStringLiteral("a"), 1 } })
                         << QStringLiteral("QVariantMap");
    QTest::newRow("size") << QVariant(QSize(800, 600)) << QStringLiteral("QSize");
    // SQLite would read a lone surrogate together with the character after it, or drop that.
    const QString lone = QStringLiteral("QString (a lone surrogate)");
    QTest::newRow("lone high surrogate before a letter")
        << QVariant(QStringLiteral("Hospital ") + QChar(0xd800) + QStringLiteral("North")) << lone;
    QTest::newRow("lone low surrogate before a digit")
        << QVariant(QStringLiteral("ward ") + QChar(0xdc00) + QStringLiteral("7")) << lone;
    QTest::newRow("lone high surrogate at the end")
        << QVariant(QStringLiteral("ward ") + QChar(0xd800)) << lone;
    QTest::newRow("low surrogate before a high one")
        << QVariant(QString(QChar(0xdc00)) + QChar(0xd800)) << lone;
    QTest::newRow("one-entry string list with a lone surrogate")
        << QVariant(QStringList{ QString(QChar(0xdbff)) })
        << QStringLiteral("QStringList (a lone surrogate)");
    QTest::newRow("lone surrogate as a character")
        << QVariant(QChar(0xdfff)) << QStringLiteral("QChar (a lone surrogate)");
}

// The driver would store such a value as NULL or as an empty text, which the next process reads
// as an empty text: the table keeps its row instead, and this process the value.
void tst_ProfileFailures::valueTheTableCannotHoldIsRefused()
{
    QFETCH(QVariant, value);
    QFETCH(QString, type);
    const QList<QVariantList> rowsBefore = settingsRows();
    Profile profile(settingsFile);

    QStringList warnings;
    {
        WarningLog log;
        profile.setValue(QStringLiteral("k"), value, true);
        warnings = log.warnings();
    }
    QCOMPARE(warnings,
             QStringList{ QStringLiteral("Profile::setValue: Cannot store a value of type %1 for "
                                         "key \"k\"; only this process sees it")
                              .arg(type) });
    const QVariant seen = profile.value(QStringLiteral("k"));
    QCOMPARE(seen.userType(), value.userType());
    if (type.endsWith(QLatin1String("(NaN)")))
        QVERIFY(std::isnan(seen.toDouble()));
    else
        QCOMPARE(seen, value);
    QCOMPARE(settingsRows(), rowsBefore);
    QCOMPARE(probeInNewProcess({ QStringLiteral("value"), QStringLiteral("k") }),
             QStringLiteral("old"));
}

void tst_ProfileFailures::valueTheTableHoldsAsTextIsStored_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("stored");

    const double infinity = std::numeric_limits<double>::infinity();
    QTest::newRow("infinity") << QVariant(infinity) << QVariant(infinity);
    QTest::newRow("negative infinity") << QVariant(-infinity) << QVariant(-infinity);
    QTest::newRow("one-entry string list")
        << QVariant(QStringList{ QStringLiteral("PT") }) << QVariant(QStringLiteral("PT"));
    QTest::newRow("date") << QVariant(QDate(2024, 3, 1)) << QVariant(QStringLiteral("2024-03-01"));
    QTest::newRow("largest unsigned") << QVariant(std::numeric_limits<quint64>::max())
                                      << QVariant(QStringLiteral("18446744073709551615"));
    QTest::newRow("float") << QVariant(1.5f) << QVariant(QStringLiteral("1.5"));
    QTest::newRow("empty text") << QVariant(QStringLiteral("")) << QVariant(QStringLiteral(""));
    const QString astral = QStringLiteral("Hospital ") + QChar(0xd83c) + QChar(0xdfe5);
    QTest::newRow("character beyond the first plane") << QVariant(astral) << QVariant(astral);
}

// Values that go in as a number or as their text come back through the variant's conversion.
void tst_ProfileFailures::valueTheTableHoldsAsTextIsStored()
{
    QFETCH(QVariant, value);
    QFETCH(QVariant, stored);
    {
        Profile profile(settingsFile);
        WarningLog log;
        profile.setValue(QStringLiteral("k"), value, true);
        QCOMPARE(log.warnings(), QStringList());
    }
    QCOMPARE(Workspace::storedSetting(QStringLiteral("k")), stored);
    Profile next(settingsFile);
    QVariant readBack = next.value(QStringLiteral("k"));
    QVERIFY(readBack.convert(value.userType()));
    QCOMPARE(readBack, value);
}

void tst_ProfileFailures::keyTheTableCannotHoldIsRefused_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<KeyCall>("call");
    QTest::addColumn<QVariant>("seen");
    QTest::addColumn<QStringList>("warnings");

    // SQLite stores a key as UTF-8: "key/\uD800b" would name the row of "key/\U00010062".
    struct Key
    {
        const char *name;
        QString key;
        // As a warning shows it.
        QString shown;
    };
    const Key keys[] = {
        { "high surrogate before a letter",
          QStringLiteral("key/") + QChar(0xd800) + QLatin1Char('b'),
          QStringLiteral("key/\\uD800b") },
        { "low surrogate before a digit", QStringLiteral("key/") + QChar(0xdc00) + QLatin1Char('7'),
          QStringLiteral("key/\\uDC007") },
        { "high surrogate at the end", QStringLiteral("key/") + QChar(0xd800),
          QStringLiteral("key/\\uD800") },
    };
    for (const auto &key : keys) {
        QTest::addRow("setValue, %s", key.name)
            << key.key << KeyCall([](Profile &p, const QString &k) {
                   p.setValue(k, QStringLiteral("mine"), true);
                   return p.value(k);
               })
            << QVariant(QStringLiteral("mine"))
            << QStringList{ QStringLiteral("Profile::setValue: Cannot store the key \"%1\", which "
                                           "holds a lone surrogate; only this process sees its "
                                           "value")
                                .arg(key.shown) };
        QTest::addRow("setValue without save, %s", key.name)
            << key.key << KeyCall([](Profile &p, const QString &k) {
                   p.setValue(k, QStringLiteral("mine"), false);
                   return p.value(k);
               })
            << QVariant(QStringLiteral("mine")) << QStringList();
        QTest::addRow("setValue of an invalid value, %s", key.name)
            << key.key << KeyCall([](Profile &p, const QString &k) {
                   p.setValue(k, QVariant(), true);
                   return p.value(k, QStringLiteral("默认"));
               })
            << QVariant(QStringLiteral("默认")) << QStringList();
        QTest::addRow("remove, %s", key.name)
            << key.key << KeyCall([](Profile &p, const QString &k) {
                   p.remove(k);
                   return p.value(k, QStringLiteral("默认"));
               })
            << QVariant(QStringLiteral("默认")) << QStringList();
        QTest::addRow("value, %s", key.name)
            << key.key << KeyCall([](Profile &p, const QString &k) {
                   return p.value(k, QStringLiteral("默认"));
               })
            << QVariant(QStringLiteral("默认")) << QStringList();
        QTest::addRow("value2, %s first", key.name)
            << key.key << KeyCall([](Profile &p, const QString &k) {
                   return p.value2(k, QStringLiteral("hospital"), QStringLiteral("默认"));
               })
            << QVariant(QStringLiteral("市第一医院")) << QStringList();
        QTest::addRow("value2, %s as the fallback", key.name)
            << key.key << KeyCall([](Profile &p, const QString &k) {
                   return p.value2(QStringLiteral("absent"), k, QStringLiteral("默认"));
               })
            << QVariant(QStringLiteral("默认")) << QStringList();
    }
}

// The table holds the rows of the keys that SQLite reads alike, written by another program after
// the start: a key with a lone surrogate is kept in this process only, and neither finds, writes
// nor deletes any of those rows.
void tst_ProfileFailures::keyTheTableCannotHoldIsRefused()
{
    QFETCH(QString, key);
    QFETCH(KeyCall, call);
    Profile profile(settingsFile);
    const QString astral = QStringLiteral("key/") + QChar(0xd800) + QChar(0xdc62);
    QVERIFY(Workspace::execute(
        settingsFile,
        { Workspace::settingInsert(astral, QStringLiteral("'another key'")),
          Workspace::settingInsert(QStringLiteral("key/7"), QStringLiteral("'another key'")),
          Workspace::settingInsert(QStringLiteral("key/"), QStringLiteral("'another key'")),
          Workspace::settingInsert(QStringLiteral("key/") + QChar(0xfffd),
                                   QStringLiteral("'another key'")) }));
    const QList<QVariantList> rowsBefore = settingsRows();

    QStringList warnings;
    QVariant seen;
    {
        WarningLog log;
        seen = call(profile, key);
        warnings = log.warnings();
    }
    QTEST(seen, "seen");
    QTEST(warnings, "warnings");
    QCOMPARE(settingsRows(), rowsBefore);
    QCOMPARE(profile.value(astral), QVariant(QStringLiteral("another key")));
    Profile next(settingsFile);
    QCOMPARE(next.value(key, QStringLiteral("默认")), QVariant(QStringLiteral("默认")));
}

QTEST_MAIN(tst_ProfileFailures)
#include "tst_profilefailures.moc"
