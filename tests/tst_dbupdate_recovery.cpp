// SPDX-License-Identifier: MIT
// Runs that end early: killed after any statement, at any write, sync or unlink of a file, twice
// in a row, on a disk that fills up, or stopped by another program's read transaction. Each file
// must then be as it was or as a complete run leaves it, every row and the whole schema, and the
// next run must end exactly where an uninterrupted run ends.
#include "dbupdatetool.h"
#include "smalldisk.h"
#include "sqlitepeer.h"
#include "testsystem.h"
#include "workspace.h"

#include <QDir>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

using DbUpdateTool::databaseFileNames;
using DbUpdateTool::databaseState;
using DbUpdateTool::traceEnvironment;

namespace {

using FileStates = QHash<QString, QStringList>;

FileStates statesIn(const QString &directory)
{
    FileStates states;
    for (const QString &file : databaseFileNames())
        states[file] = databaseState(QDir(directory).filePath(file));
    return states;
}

// Where two states first differ, for a failure message.
QString firstDifference(const QStringList &actual, const QStringList &expected)
{
    for (int i = 0; i < qMax(actual.size(), expected.size()); ++i) {
        const QString got = actual.value(i, QStringLiteral("(nothing)"));
        const QString want = expected.value(i, QStringLiteral("(nothing)"));
        if (got != want)
            return QStringLiteral("line %1: got \"%2\", expected \"%3\"").arg(i).arg(got, want);
    }
    return QString();
}

// What one, two, ... complete runs leave of the legacy files: a rerun over an upgraded file
// repeats its always-run steps, which renumber some rows, so the count matters.
class CompleteRuns
{
public:
    ~CompleteRuns() { TestSystem::removeDirectory(m_dir.path()); }

    // Takes the legacy files in directory as the state before any run.
    bool start(const QString &legacy)
    {
        m_states = { statesIn(legacy) };
        return m_dir.isValid() && DbUpdateTool::copyDatabaseFiles(legacy, m_dir.path());
    }

    QStringList after(int runs, const QString &file)
    {
        while (m_states.size() <= runs) {
            const ToolRun run = DbUpdateTool::run(m_dir.path());
            if (run.crashed || run.exitCode != 0)
                qWarning() << "a complete run failed:" << run.standardError;
            m_states << statesIn(m_dir.path());
        }
        return m_states.at(runs).value(file);
    }

private:
    QTemporaryDir m_dir;
    QVector<FileStates> m_states;
};

// How many complete upgrades each file has had, wherever the files are moved.
class UpgradeHistory
{
public:
    explicit UpgradeHistory(CompleteRuns *runs) : m_runs(runs) { }

    // After a run that ended early: each file as it was before the run or one upgrade further.
    QString checkEndedEarly(const QString &directory)
    {
        for (const QString &file : databaseFileNames()) {
            const QStringList state = databaseState(QDir(directory).filePath(file));
            const int before = m_upgrades.value(file);
            if (state == m_runs->after(before + 1, file)) {
                m_upgrades[file] = before + 1;
            } else if (state != m_runs->after(before, file)) {
                return QStringLiteral("%1 is neither as it was nor upgraded: %2")
                    .arg(file, firstDifference(state, m_runs->after(before, file)));
            }
        }
        return QString();
    }

    // After a complete run: each file exactly one upgrade further.
    QString checkComplete(const QString &directory)
    {
        for (const QString &file : databaseFileNames()) {
            const int upgrades = m_upgrades.value(file) + 1;
            const QStringList state = databaseState(QDir(directory).filePath(file));
            if (state != m_runs->after(upgrades, file)) {
                return QStringLiteral("%1 does not end where a complete run ends: %2")
                    .arg(file, firstDifference(state, m_runs->after(upgrades, file)));
            }
            m_upgrades[file] = upgrades;
        }
        return QString();
    }

    // Whether the file had at least one complete upgrade.
    bool upgraded(const QString &file) const { return m_upgrades.value(file) > 0; }

private:
    CompleteRuns *m_runs;
    QHash<QString, int> m_upgrades;
};

// After a killed run: each file as it was or upgraded, and a rerun that ends where a complete
// run ends. Empty when so; otherwise what is wrong.
QString checkKilledRunAndRerun(UpgradeHistory &history, const ToolRun &killed,
                               const QString &directory)
{
    if (killed.couldNotStart)
        return QStringLiteral("could not start the run");
    if (!killed.crashed)
        return QStringLiteral("the run was not killed: ") + QString::fromUtf8(killed.standardError);
    QString mismatch = history.checkEndedEarly(directory);
    if (!mismatch.isEmpty())
        return mismatch;
    const ToolRun rerun = DbUpdateTool::run(directory);
    if (rerun.couldNotStart)
        return QStringLiteral("could not start the rerun");
    if (rerun.crashed || rerun.exitCode != 0)
        return QStringLiteral("the rerun failed: ") + QString::fromUtf8(rerun.standardError);
    return history.checkComplete(directory);
}

QString abortAfter(int statement)
{
    return QStringLiteral("DBUPDATE_ABORT_AFTER=%1").arg(statement);
}

qint64 totalSize(const QString &directory)
{
    qint64 size = 0;
    for (const QString &file : databaseFileNames())
        size += QFileInfo(QDir(directory).filePath(file)).size();
    return size;
}

} // namespace

class tst_DbUpdateRecovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void killedAfterAnyStatement();
    void killedAtSystemCall_data();
    void killedAtSystemCall();
    void killedTwiceInARow_data();
    void killedTwiceInARow();
    void diskFillsUp();
    void readTransactionOfAnotherProgram_data();
    void readTransactionOfAnotherProgram();
    void checkMakesNoCallThatWrites();
    void interruptedCheckWritesNothing_data();
    void interruptedCheckWritesNothing();

private:
    int statementsOfCompleteRun();
    // Legacy files whose lookup tables hold 50,000 rows each: a check long enough to be
    // interrupted at many points.
    QString largeFiles();

    Workspace m_workspace;
    QString m_legacy;
    QString m_large;
    QString m_work;
    CompleteRuns m_completeRuns;
    int m_statements = 0;
};

void tst_DbUpdateRecovery::initTestCase()
{
    QVERIFY(m_workspace.isValid());
    m_legacy = m_workspace.filePath(QStringLiteral("legacy"));
    m_work = m_workspace.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(m_work));
    QVERIFY(DbUpdateTool::makeLegacyFiles(m_legacy, 0));
    QVERIFY(m_completeRuns.start(m_legacy));
    QVERIFY(m_completeRuns.after(1, QStringLiteral("data.db"))
            != m_completeRuns.after(0, QStringLiteral("data.db")));
}

// The number of statements a complete run of the legacy files executes, found by ending runs
// after ever more statements.
int tst_DbUpdateRecovery::statementsOfCompleteRun()
{
    if (m_statements > 0)
        return m_statements;
    int crashes = 1;
    int completes = 1024;
    while (completes - crashes > 1) {
        const int middle = (crashes + completes) / 2;
        DbUpdateTool::copyDatabaseFiles(m_legacy, m_work);
        if (DbUpdateTool::run(m_work, {}, { abortAfter(middle) }).crashed)
            crashes = middle;
        else
            completes = middle;
    }
    m_statements = crashes;
    return m_statements;
}

void tst_DbUpdateRecovery::killedAfterAnyStatement()
{
    int killed = 0;
    for (int statement = 1;; ++statement) {
        QVERIFY(DbUpdateTool::copyDatabaseFiles(m_legacy, m_work));
        UpgradeHistory history(&m_completeRuns);
        const ToolRun first = DbUpdateTool::run(m_work, {}, { abortAfter(statement) });
        if (!first.crashed) {
            QCOMPARE(first.exitCode, 0);
            QVERIFY2(history.checkComplete(m_work).isEmpty(),
                     qPrintable(history.checkComplete(m_work)));
            break;
        }
        ++killed;
        const QString mismatch = checkKilledRunAndRerun(history, first, m_work);
        QVERIFY2(
            mismatch.isEmpty(),
            qPrintable(QStringLiteral("killed after statement %1: ").arg(statement) + mismatch));
    }
    // A version-0 run has well over a hundred statements; fewer means the hook missed some.
    QVERIFY2(killed > 100, qPrintable(QString::number(killed)));
}

void tst_DbUpdateRecovery::killedAtSystemCall_data()
{
    QTest::addColumn<QString>("systemCall");
    QTest::addColumn<QString>("signal");
    // Every stride-th call is interrupted.
    QTest::addColumn<int>("stride");

    // Every write of a database or its journal, every sync, and the journal's removal, which is
    // the moment a file's upgrade is committed.
    QTest::newRow("write") << QStringLiteral("pwrite64") << QStringLiteral("KILL") << 1;
    QTest::newRow("sync") << QStringLiteral("fdatasync") << QStringLiteral("KILL") << 1;
    QTest::newRow("unlink") << QStringLiteral("unlink") << QStringLiteral("KILL") << 1;
    // An engineer's Ctrl+C, a service manager stopping the tool.
    QTest::newRow("write, SIGINT") << QStringLiteral("pwrite64") << QStringLiteral("INT") << 5;
    QTest::newRow("write, SIGTERM") << QStringLiteral("pwrite64") << QStringLiteral("TERM") << 5;
}

void tst_DbUpdateRecovery::killedAtSystemCall()
{
    QFETCH(QString, systemCall);
    QFETCH(QString, signal);
    QFETCH(int, stride);
    QString whyNot;
    const QString strace = TestSystem::systemCallTracer(&whyNot);
    if (strace.isEmpty())
        QSKIP(qPrintable(whyNot));

    // How often a complete run makes the call.
    QVERIFY(DbUpdateTool::copyDatabaseFiles(m_legacy, m_work));
    const QString trace = m_workspace.filePath(QStringLiteral("trace"));
    const ToolRun traced = DbUpdateTool::run(m_work, {}, traceEnvironment(),
                                             { strace, QStringLiteral("-f"), QStringLiteral("-qq"),
                                               QStringLiteral("-o"), trace, QStringLiteral("-e"),
                                               QStringLiteral("trace=") + systemCall });
    QVERIFY2(!traced.crashed && traced.exitCode == 0, traced.standardError.constData());
    const int calls = DbUpdateTool::fileContents(trace).count(systemCall.toUtf8().append('('));
    QVERIFY2(calls >= 2, qPrintable(QString::number(calls)));

    for (int call = 1; call <= calls; call += stride) {
        QVERIFY(DbUpdateTool::copyDatabaseFiles(m_legacy, m_work));
        UpgradeHistory history(&m_completeRuns);
        const QString injection
            = QStringLiteral("inject=%1:signal=%2:when=%3").arg(systemCall, signal).arg(call);
        const ToolRun first = DbUpdateTool::run(
            m_work, {}, traceEnvironment(),
            { strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
              QStringLiteral("/dev/null"), QStringLiteral("-e"),
              QStringLiteral("trace=") + systemCall, QStringLiteral("-e"), injection });
        const QString mismatch = checkKilledRunAndRerun(history, first, m_work);
        QVERIFY2(mismatch.isEmpty(),
                 qPrintable(
                     QStringLiteral("killed at %1 %2 of %3: ").arg(systemCall).arg(call).arg(calls)
                     + mismatch));
    }
}

void tst_DbUpdateRecovery::killedTwiceInARow_data()
{
    QTest::addColumn<double>("firstAt");
    QTest::addColumn<double>("secondAt");

    // Where the kills fall, as a share of a complete run's statements.
    QTest::newRow("both at the start") << 0.02 << 0.02;
    QTest::newRow("in data.db, then in profile.db") << 0.8 << 0.3;
    QTest::newRow("in profile.db, then in data.db") << 0.3 << 0.8;
    QTest::newRow("both in data.db") << 0.7 << 0.9;
    QTest::newRow("both near the end") << 0.98 << 0.99;
}

void tst_DbUpdateRecovery::killedTwiceInARow()
{
    QFETCH(double, firstAt);
    QFETCH(double, secondAt);
    const int statements = statementsOfCompleteRun();
    QVERIFY(statements > 100);

    QVERIFY(DbUpdateTool::copyDatabaseFiles(m_legacy, m_work));
    UpgradeHistory history(&m_completeRuns);
    for (const double at : { firstAt, secondAt }) {
        const int statement = qMax(1, int(at * statements));
        const ToolRun run = DbUpdateTool::run(m_work, {}, { abortAfter(statement) });
        QVERIFY2(run.crashed, qPrintable(QString::number(statement)));
        const QString mismatch = history.checkEndedEarly(m_work);
        QVERIFY2(mismatch.isEmpty(),
                 qPrintable(QStringLiteral("after statement %1: ").arg(statement) + mismatch));
    }
    const ToolRun last = DbUpdateTool::run(m_work);
    QVERIFY(!last.crashed);
    QCOMPARE(last.exitCode, 0);
    const QString mismatch = history.checkComplete(m_work);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// Disks from too small for the first journal up to large enough for the whole run: each run
// that fails says so and leaves the file it was at as it was; once there is room again, the next
// run completes the upgrade.
void tst_DbUpdateRecovery::diskFillsUp()
{
    const int legacyKiB = int(totalSize(m_legacy) / 1024);
    const QString log = m_workspace.filePath(QStringLiteral("full.log"));
    QSet<QString> failedAt;
    for (int spareKiB = 0;; spareKiB += 8) {
        SmallDisk disk(legacyKiB + spareKiB);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNotMounted()));
        QVERIFY(DbUpdateTool::copyDatabaseFiles(m_legacy, disk.path()));
        UpgradeHistory history(&m_completeRuns);
        QFile::remove(log);
        const ToolRun run = DbUpdateTool::run(disk.path(), { log });
        const QString where = QStringLiteral("%1 KiB spare: ").arg(spareKiB);
        QVERIFY2(!run.crashed, qPrintable(where));
        if (run.exitCode == 0) {
            const QString mismatch = history.checkComplete(disk.path());
            QVERIFY2(mismatch.isEmpty(), qPrintable(where + mismatch));
            break;
        }
        QCOMPARE(run.exitCode, 1);
        const QString messages = QString::fromUtf8(DbUpdateTool::logText(log));
        QVERIFY2(messages.contains(QStringLiteral("database or disk is full")),
                 qPrintable(where + messages));
        QString mismatch = history.checkEndedEarly(disk.path());
        QVERIFY2(mismatch.isEmpty(), qPrintable(where + mismatch));
        for (const QString &file : databaseFileNames()) {
            if (!history.upgraded(file)) {
                failedAt << file;
                break;
            }
        }

        // Room again: the same files, moved to a disk that has it.
        QVERIFY(DbUpdateTool::copyDatabaseFiles(disk.path(), m_work));
        const ToolRun rerun = DbUpdateTool::run(m_work);
        QVERIFY2(!rerun.crashed && rerun.exitCode == 0, qPrintable(where));
        mismatch = history.checkComplete(m_work);
        QVERIFY2(mismatch.isEmpty(), qPrintable(where + mismatch));
        QVERIFY2(spareKiB < 4096, "the run never got through");
    }
    // The sweep reached both files that the tool writes.
    const QString reached = QStringList(failedAt.values()).join(QLatin1Char(' '));
    QVERIFY2(failedAt.contains(QStringLiteral("profile.db")), qPrintable(reached));
    QVERIFY2(failedAt.contains(QStringLiteral("data.db")), qPrintable(reached));
}

void tst_DbUpdateRecovery::readTransactionOfAnotherProgram_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("profile.db") << QStringLiteral("profile.db");
    QTest::newRow("data.db") << QStringLiteral("data.db");
}

// The application (or a viewer) left a read transaction open: the tool cannot commit, says so
// after one busy timeout, and leaves that file as it was and the files after it alone.
void tst_DbUpdateRecovery::readTransactionOfAnotherProgram()
{
    QFETCH(QString, file);
    QVERIFY(DbUpdateTool::copyDatabaseFiles(m_legacy, m_work));
    UpgradeHistory history(&m_completeRuns);
    const QByteArray qc
        = DbUpdateTool::fileContents(QDir(m_work).filePath(QStringLiteral("qc.db")));
    const QString log = m_workspace.filePath(QStringLiteral("locked.log"));
    QFile::remove(log);

    SqlitePeer reader(SqlitePeer::lock(QDir(m_work).filePath(file), QStringLiteral("read")));
    QVERIFY(reader.isReady());
    const ToolRun run = DbUpdateTool::run(m_work, { log });
    QVERIFY(reader.finish());

    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    const QString messages = QString::fromUtf8(DbUpdateTool::logText(log));
    QVERIFY2(messages.contains(QStringLiteral("Can't upgrade %1: ").arg(file))
                 && messages.contains(QStringLiteral("database is locked")),
             qPrintable(messages));
    const QString mismatch = history.checkEndedEarly(m_work);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY(!history.upgraded(file));
    QCOMPARE(history.upgraded(QStringLiteral("profile.db")), file == QLatin1String("data.db"));
    QCOMPARE(DbUpdateTool::fileContents(QDir(m_work).filePath(QStringLiteral("qc.db"))), qc);

    const ToolRun rerun = DbUpdateTool::run(m_work);
    QVERIFY(!rerun.crashed);
    QCOMPARE(rerun.exitCode, 0);
    const QString completed = history.checkComplete(m_work);
    QVERIFY2(completed.isEmpty(), qPrintable(completed));
}

QString tst_DbUpdateRecovery::largeFiles()
{
    if (!m_large.isEmpty())
        return m_large;
    const QString large = m_workspace.filePath(QStringLiteral("large"));
    if (!DbUpdateTool::makeLegacyFiles(large, 0))
        return QString();
    QStringList fill;
    for (const char *table :
         { "department", "sex", "treatmentRoom", "diagnosis", "doctor", "operator" })
        fill << QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n "
                               "where i < 50000) insert into %1 (abbr, name) select 'A' || i, "
                               "'Name ' || i from n")
                    .arg(QLatin1String(table));
    if (!Workspace::execute(QDir(large).filePath(QStringLiteral("data.db")), fill))
        return QString();
    m_large = large;
    return m_large;
}

// Whatever a check does with the workstation's files, it never writes, truncates, syncs,
// creates, renames or deletes one: every such call the process makes is looked at. (The files
// are opened read-write, which writes nothing: locks beyond a shared one need it.)
void tst_DbUpdateRecovery::checkMakesNoCallThatWrites()
{
    QString whyNot;
    const QString strace = TestSystem::systemCallTracer(&whyNot);
    if (strace.isEmpty())
        QSKIP(qPrintable(whyNot));
    const QString large = largeFiles();
    QVERIFY(!large.isEmpty());
    QVERIFY(DbUpdateTool::copyDatabaseFiles(large, m_work));
    const QString trace = m_workspace.filePath(QStringLiteral("check-trace"));
    const ToolRun check = DbUpdateTool::run(
        m_work, { QStringLiteral("--check"), m_workspace.filePath(QStringLiteral("check.log")) },
        traceEnvironment(),
        { strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-y"),
          QStringLiteral("-o"), trace, QStringLiteral("-e"),
          QStringLiteral("trace=write,pwrite64,pwritev,pwritev2,ftruncate,truncate,fallocate,"
                         "fsync,fdatasync,unlink,unlinkat,rename,renameat,renameat2,link,linkat,"
                         "symlink,symlinkat,mkdir,mkdirat,open,openat,creat") });
    QVERIFY(!check.crashed);
    QCOMPARE(check.exitCode, 0);
    const QString workPath = QDir(m_work).canonicalPath();
    int opened = 0;
    for (const QString &line : QString::fromUtf8(DbUpdateTool::fileContents(trace))
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // A file in the directory, by name or by descriptor; not the directory itself, which is
        // where relative names start.
        if (!line.contains(workPath + QLatin1Char('/'))
            || line.contains(QLatin1String("/.dbupdate")))
            continue;
        const bool opens
            = line.contains(QLatin1String(" openat(")) || line.contains(QLatin1String(" open("));
        QVERIFY2(opens && !line.contains(QLatin1String("O_CREAT"))
                     && !line.contains(QLatin1String("O_TRUNC"))
                     && !line.contains(QLatin1String("O_WRONLY")),
                 qPrintable(line));
        ++opened;
    }
    QVERIFY2(opened >= 3, qPrintable(QString::number(opened)));
}

void tst_DbUpdateRecovery::interruptedCheckWritesNothing_data()
{
    QTest::addColumn<QString>("signal");
    QTest::newRow("SIGINT") << QStringLiteral("INT");
    QTest::newRow("SIGTERM") << QStringLiteral("TERM");
    QTest::newRow("SIGKILL") << QStringLiteral("KILL");
}

// A check interrupted anywhere leaves every file, journal and WAL file as it was: nothing it did
// was ever in them. The points are reads of the files, spread over the whole check.
void tst_DbUpdateRecovery::interruptedCheckWritesNothing()
{
    QFETCH(QString, signal);
    QString whyNot;
    const QString strace = TestSystem::systemCallTracer(&whyNot);
    if (strace.isEmpty())
        QSKIP(qPrintable(whyNot));
    const QString large = largeFiles();
    QVERIFY(!large.isEmpty());
    const QStringList arguments{ QStringLiteral("--check"),
                                 m_workspace.filePath(QStringLiteral("check.log")) };

    QVERIFY(DbUpdateTool::copyDatabaseFiles(large, m_work));
    const QString trace = m_workspace.filePath(QStringLiteral("reads"));
    const ToolRun counted = DbUpdateTool::run(m_work, arguments, traceEnvironment(),
                                              { strace, QStringLiteral("-f"), QStringLiteral("-qq"),
                                                QStringLiteral("-o"), trace, QStringLiteral("-e"),
                                                QStringLiteral("trace=pread64") });
    QVERIFY(!counted.crashed);
    const int reads = DbUpdateTool::fileContents(trace).count("pread64(");
    QVERIFY2(reads > 1000, qPrintable(QString::number(reads)));

    for (int point = 1; point <= 4; ++point) {
        const int read = reads * point / 5;
        QVERIFY(DbUpdateTool::copyDatabaseFiles(large, m_work));
        const QMap<QString, QByteArray> before = DbUpdateTool::directoryContents(m_work);
        const ToolRun check = DbUpdateTool::run(
            m_work, arguments, traceEnvironment(),
            { strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
              QStringLiteral("/dev/null"), QStringLiteral("-e"), QStringLiteral("trace=pread64"),
              QStringLiteral("-e"),
              QStringLiteral("inject=pread64:signal=%1:when=%2").arg(signal).arg(read) });
        QVERIFY2(check.crashed, qPrintable(QStringLiteral("read %1").arg(read)));
        const QStringList changed
            = DbUpdateTool::differences(before, DbUpdateTool::directoryContents(m_work));
        QVERIFY2(changed.isEmpty(),
                 qPrintable(QStringLiteral("interrupted at read %1 of %2: %3")
                                .arg(read)
                                .arg(reads)
                                .arg(changed.join(QLatin1Char(' ')))));
    }
}

QTEST_GUILESS_MAIN(tst_DbUpdateRecovery)
#include "tst_dbupdate_recovery.moc"
