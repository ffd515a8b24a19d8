// The tool's entry as a service engineer meets it: where its messages go, how the log grows, and
// what an aborted run leaves in the log.
#include "dbupdatetool.h"
#include "workspace.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

const QByteArray missingPatientReport
    = "no such table: patient Unable to execute statement : [ alter table patient add sampleType "
      "text ] ";

} // namespace

class tst_DbUpdateTool : public QObject
{
    Q_OBJECT

private slots:
    void withoutArgumentsReportsGoToStandardError();
    void unopenableLogFileLeavesReportsOnStandardError();
    void logIsAppendedAcrossRuns();
    void abortedRunLeavesFatalLineInLog();
    void createdFilesAreLogged();
    void informationOptionsChangeNothing_data();
    void informationOptionsChangeNothing();
};

void tst_DbUpdateTool::withoutArgumentsReportsGoToStandardError()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeSettingsOnlyFiles(workspace.path()));
    const ToolRun run = DbUpdateTool::run(workspace.path());
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.standardError.contains(missingPatientReport), run.standardError.constData());
    QCOMPARE(QDir().entryList(QDir::Files, QDir::Name),
             (QStringList{ QStringLiteral("data.db"), QStringLiteral("profile.db"),
                           QStringLiteral("qc.db") }));
}

void tst_DbUpdateTool::unopenableLogFileLeavesReportsOnStandardError()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeSettingsOnlyFiles(workspace.path()));
    const ToolRun run
        = DbUpdateTool::run(workspace.path(), { QStringLiteral("no-such-directory/update.log") });
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.standardError.startsWith(
        "dbupdate: Can't open the log file no-such-directory/update.log: No such file or "
        "directory; the messages go to standard error\n"));
    QVERIFY(run.standardError.contains(missingPatientReport));
}

void tst_DbUpdateTool::logIsAppendedAcrossRuns()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeSettingsOnlyFiles(workspace.path()));
    const QString log = QStringLiteral("update.log");
    const ToolRun first = DbUpdateTool::run(workspace.path(), { log });
    QCOMPARE(first.exitCode, 0);
    // With a log, the terminal gets only how each file came out.
    QCOMPARE(first.standardError,
             QByteArray("profile.db: upgraded from schema version 0 to 2\n"
                        "data.db: created and upgraded to schema version 2 (there was no such "
                        "file)\n"
                        "qc.db: created (there was no such file); nothing to change\n"));
    const QByteArray firstLog = DbUpdateTool::fileContents(log);
    QVERIFY2(firstLog.startsWith("Info: dbupdate 1.0.0 (schema version 2): upgrade of "
                                 + QDir::currentPath().toUtf8() + " started "),
             firstLog.constData());
    QVERIFY(firstLog.contains("\nInfo: profile.db: upgraded from schema version 0 to 2\n"));
    QVERIFY(firstLog.contains("\nInfo: data.db: created and upgraded to schema version 2 (there "
                              "was no such file)\n"));
    QVERIFY(firstLog.endsWith("\nInfo: qc.db: created (there was no such file); nothing to "
                              "change\n"));
    // The library's own warnings reach the log as well.
    QVERIFY(firstLog.contains("\nWarning: QSqlDatabasePrivate::addDatabase: duplicate connection "
                              "name 'qt_sql_default_connection', old connection removed.\n"));
    QVERIFY(firstLog.contains("\nWarning: dbupdate/updatedata.cpp ( "));

    QCOMPARE(DbUpdateTool::run(workspace.path(), { log }).exitCode, 0);
    const QByteArray bothLogs = DbUpdateTool::fileContents(log);
    QVERIFY(bothLogs.startsWith(firstLog));
    const QByteArray secondLog = bothLogs.mid(firstLog.size());
    // The second run finds the tables and reports only what the settings table lacks.
    QVERIFY(secondLog.startsWith("Info: dbupdate 1.0.0 (schema version 2): upgrade of "));
    QVERIFY(secondLog.contains(" started 20"));
    QVERIFY(secondLog.mid(secondLog.indexOf('\n') + 1)
                .startsWith("Warning: dbupdate/updateprofile.cpp ( "));
    QVERIFY(!secondLog.contains(missingPatientReport));
}

// The log is flushed line by line: an abort leaves the fatal line and everything before it.
void tst_DbUpdateTool::abortedRunLeavesFatalLineInLog()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeSettingsOnlyFiles(workspace.path()));
    const ToolRun run = DbUpdateTool::run(workspace.path(), { QStringLiteral("update.log") },
                                          { QStringLiteral("DBUPDATE_ABORT_AFTER=13") });
    QVERIFY(run.crashed);
    const QByteArray log = DbUpdateTool::fileContents(QStringLiteral("update.log"));
    QVERIFY2(log.contains("\nWarning: dbupdate/updatebase.cpp ( "), log.constData());
    QVERIFY2(log.endsWith("\nFatal: Aborted after statement 13 (DBUPDATE_ABORT_AFTER)\n"),
             log.constData());
}

// A missing file may mean that the tool was started in the wrong directory: the log says which
// files it had to create.
void tst_DbUpdateTool::createdFilesAreLogged()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    QVERIFY(QFile::remove(QStringLiteral("data.db")));
    const QString log = QStringLiteral("update.log");
    QCOMPARE(DbUpdateTool::run(workspace.path(), { log }).exitCode, 0);
    const QByteArray first = DbUpdateTool::fileContents(log);
    QVERIFY2(first.contains("Warning: Created data.db: there was no such file\n"),
             first.constData());
    QVERIFY(!first.contains("Created profile.db"));
    QVERIFY(!first.contains("Created qc.db"));

    QCOMPARE(DbUpdateTool::run(workspace.path(), { log }).exitCode, 0);
    QVERIFY(!DbUpdateTool::fileContents(log).mid(first.size()).contains("Created"));
}

void tst_DbUpdateTool::informationOptionsChangeNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("output");

    const QByteArray usage = "Usage: dbupdate [--check] [LOG [TRANSLATION...]]\n";
    QTest::newRow("-h") << QStringList{ QStringLiteral("-h") } << usage;
    QTest::newRow("--help") << QStringList{ QStringLiteral("--help") } << usage;
    QTest::newRow("--help with more")
        << QStringList{ QStringLiteral("--help"), QStringLiteral("x") } << usage;
    QTest::newRow("--version") << QStringList{ QStringLiteral("--version") }
                               << QByteArray("dbupdate 1.0.0 (schema version 2)\n");
}

// Asking for help must not create a log file named after the option and three empty databases.
void tst_DbUpdateTool::informationOptionsChangeNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, output);

    Workspace workspace;
    QVERIFY(workspace.isValid());
    const ToolRun run = DbUpdateTool::run(workspace.path(), arguments);
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.standardOutput.startsWith(output), run.standardOutput.constData());
    QCOMPARE(run.standardError, QByteArray());
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

QTEST_GUILESS_MAIN(tst_DbUpdateTool)
#include "tst_dbupdate_tool.moc"
