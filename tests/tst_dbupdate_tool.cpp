// The tool's entry as a service engineer meets it: where its messages go, how the log grows, what
// an aborted run leaves in the log, and the slips and strange files it refuses.
#include "dbupdatetool.h"
#include "workspace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

// How a case prepares the working directory before the run.
enum class Setup {
    LegacyFiles,
    VersionOneFiles,
    VersionTwoFiles,
    UserNamesCollide,
    OldCopyLeftOver,
    NewerDataDb,
    MissingDataDb,
    SettingHiddenFromIndex,
    EmptyProfileDb,
    EmptyDataDb,
    ForeignDataDb,
    NoFiles,
    OnlyQcDb,
    LogLinkedToQcDb,
};

} // namespace

Q_DECLARE_METATYPE(Setup)

namespace {

bool prepare(Setup setup, const QString &directory)
{
    if (setup == Setup::NoFiles)
        return true;
    const int version
        = setup == Setup::VersionOneFiles ? 1 : (setup == Setup::VersionTwoFiles ? 2 : 0);
    if (!DbUpdateTool::makeLegacyFiles(directory, version))
        return false;
    const QString dataDb = QStringLiteral("data.db");
    switch (setup) {
    case Setup::LegacyFiles:
    case Setup::VersionOneFiles:
    case Setup::VersionTwoFiles:
    case Setup::NoFiles:
        return true;
    case Setup::UserNamesCollide:
        // The rebuilt table compares names without letter case.
        return Workspace::execute(
            QStringLiteral("profile.db"),
            { QStringLiteral("insert into user values (5, 'Admin', '', 1)") });
    case Setup::OldCopyLeftOver:
        return Workspace::execute(dataDb,
                                  { QStringLiteral("create table doctor_bak (id, abbr, "
                                                   "name)") });
    case Setup::NewerDataDb:
        return Workspace::execute(dataDb,
                                  { QStringLiteral("create table version (version "
                                                   "integer)"),
                                    QStringLiteral("insert into version values (3)") });
    case Setup::MissingDataDb:
        return QFile::remove(dataDb);
    case Setup::SettingHiddenFromIndex:
        // The laboratory's own value, which the upgrade's default must not hide.
        return Workspace::execute(QStringLiteral("profile.db"),
                                  { QStringLiteral("update profile set value = 99 where name = "
                                                   "'schedule/sample'") })
            && DbUpdateTool::hideRowsFromPrimaryKeyIndex(QStringLiteral("profile.db"),
                                                         QStringLiteral("profile"),
                                                         QStringLiteral("name = "
                                                                        "'schedule/sample'"));
    case Setup::EmptyProfileDb:
        return QFile(QStringLiteral("profile.db")).resize(0);
    case Setup::EmptyDataDb:
        return QFile(QStringLiteral("data.db")).resize(0);
    case Setup::ForeignDataDb:
        return QFile::remove(QStringLiteral("data.db"))
            && Workspace::execute(QStringLiteral("data.db"),
                                  { QStringLiteral("create table measurement (id, value)") });
    case Setup::OnlyQcDb:
        return QFile::remove(QStringLiteral("profile.db"))
            && QFile::remove(QStringLiteral("data.db"));
    case Setup::LogLinkedToQcDb:
        return QFile::link(QStringLiteral("qc.db"), QStringLiteral("up.log"));
    }
    return false;
}

// The entries added, removed or changed between two states of a directory.
QStringList differences(const QMap<QString, QByteArray> &before,
                        const QMap<QString, QByteArray> &after)
{
    QStringList names = before.keys() + after.keys();
    names.removeDuplicates();
    names.sort();
    QStringList changed;
    for (const QString &name : qAsConst(names)) {
        if (before.contains(name) != after.contains(name)
            || before.value(name) != after.value(name))
            changed << name;
    }
    return changed;
}

// Every entry of the working directory with its bytes.
QMap<QString, QByteArray> directoryContents()
{
    QMap<QString, QByteArray> contents;
    for (const QString &name :
         QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System))
        contents[name] = DbUpdateTool::fileContents(name);
    return contents;
}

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
    void informationThatCannotBeWrittenFails_data();
    void informationThatCannotBeWrittenFails();
    void refusedRunChangesNothing_data();
    void refusedRunChangesNothing();
    void checkTellsWhatARealRunDoes_data();
    void checkTellsWhatARealRunDoes();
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
    QVERIFY2(firstLog.startsWith(QByteArray("Info: dbupdate 1.0.0 (schema version 2): upgrade of "
                                            + QDir::currentPath().toUtf8() + " started ")),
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
    QTest::newRow("--help after the log")
        << QStringList{ QStringLiteral("up.log"), QStringLiteral("--help") } << usage;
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

void tst_DbUpdateTool::informationThatCannotBeWrittenFails_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("--help") << QStringLiteral("--help");
    QTest::newRow("--version") << QStringLiteral("--version");
}

// A script that asks for the text must not take a lost one for shown.
void tst_DbUpdateTool::informationThatCannotBeWrittenFails()
{
    QFETCH(QString, option);
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("needs /dev/full");
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QProcess process;
    process.setWorkingDirectory(workspace.path());
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(DbUpdateTool::executable(), { option });
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void tst_DbUpdateTool::refusedRunChangesNothing_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // The files that change; every other stays byte for byte as it was. The log is not counted.
    QTest::addColumn<QStringList>("changed");
    // %1 is the working directory.
    QTest::addColumn<QString>("standardError");

    const QStringList log{ QStringLiteral("up.log") };
    const QString stoppedAtProfile
        = QStringLiteral("data.db: left alone: the run stopped at profile.db\n"
                         "qc.db: left alone: the run stopped at profile.db\n");
    const QString usageHint = QStringLiteral("Usage: dbupdate [--check] [LOG [TRANSLATION...]]\n"
                                             "Run \"dbupdate --help\" for more.\n");

    QTest::newRow("an index entry missing, which the quick check does not see")
        << Setup::SettingHiddenFromIndex << log << 1 << QStringList()
        << QStringLiteral("profile.db: left as it was: the file is damaged (pragma "
                          "integrity_check found 2 problems, the first of them in the log); "
                          "repair it as the operator guide describes, then run the upgrade "
                          "again\n")
            + stoppedAtProfile;
    QTest::newRow("a 0-byte profile.db")
        << Setup::EmptyProfileDb << log << 1 << QStringList()
        << QStringLiteral("profile.db: left as it was: it holds none of the workstation's tables "
                          "(profile, user, curve, reagent, assayCalibration, assayItem), so it is "
                          "not the workstation's profile.db\n")
            + stoppedAtProfile;
    const QString notDataDb = QStringLiteral(
        "profile.db: upgraded from schema version 0 to 2\n"
        "data.db: left as it was: it holds none of the workstation's tables (patient, "
        "department, sex, treatmentRoom, diagnosis, doctor, operator, exam, result, "
        "patientExtra, curve), so it is not the workstation's data.db\n"
        "qc.db: left alone: the run stopped at data.db\n");
    QTest::newRow("a 0-byte data.db") << Setup::EmptyDataDb << log << 1
                                      << QStringList{ QStringLiteral("profile.db") } << notDataDb;
    QTest::newRow("another program's database as data.db")
        << Setup::ForeignDataDb << log << 1 << QStringList{ QStringLiteral("profile.db") }
        << notDataDb;
    const QString notWorkstation = QStringLiteral(
        "Not a workstation directory: %1 holds neither profile.db nor data.db. Nothing was "
        "changed; run the tool in the application's working directory.\n");
    QTest::newRow("an empty directory")
        << Setup::NoFiles << QStringList() << 1 << QStringList() << notWorkstation;
    QTest::newRow("a directory with qc.db alone")
        << Setup::OnlyQcDb << log << 1 << QStringList() << notWorkstation;
    QTest::newRow("the log named data.db")
        << Setup::LegacyFiles << QStringList{ QStringLiteral("data.db") } << 2 << QStringList()
        << QStringLiteral("dbupdate: The log file data.db would be written into the database "
                          "file data.db; name another file for the log.\n")
            + usageHint;
    QTest::newRow("the log named Profile.DB")
        << Setup::LegacyFiles << QStringList{ QStringLiteral("Profile.DB") } << 2 << QStringList()
        << QStringLiteral("dbupdate: The log file Profile.DB would be written into the database "
                          "file profile.db; name another file for the log.\n")
            + usageHint;
    QTest::newRow("the log named after a journal")
        << Setup::NoFiles << QStringList{ QStringLiteral("./data.db-journal") } << 2
        << QStringList()
        << QStringLiteral("dbupdate: The log file ./data.db-journal would be written into the "
                          "database file data.db-journal; name another file for the log.\n")
            + usageHint;
    QTest::newRow("the log a link to qc.db")
        << Setup::LogLinkedToQcDb << log << 2 << QStringList()
        << QStringLiteral("dbupdate: The log file up.log would be written into the database "
                          "file qc.db; name another file for the log.\n")
            + usageHint;
    QTest::newRow("a mistyped option")
        << Setup::LegacyFiles << QStringList{ QStringLiteral("-V") } << 2 << QStringList()
        << QStringLiteral("dbupdate: Unknown option 'V'.\n") + usageHint;
    QTest::newRow("a mistyped option after the log")
        << Setup::LegacyFiles << QStringList{ QStringLiteral("up.log"), QStringLiteral("--chek") }
        << 2 << QStringList() << QStringLiteral("dbupdate: Unknown option 'chek'.\n") + usageHint;
}

// What the tool refuses it leaves as it was, and says so on the terminal whether or not there is
// a log; a wrong command line opens and creates nothing, not even the log.
void tst_DbUpdateTool::refusedRunChangesNothing()
{
    QFETCH(Setup, setup);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, changed);
    QFETCH(QString, standardError);

    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(prepare(setup, workspace.path()));
    const QMap<QString, QByteArray> before = directoryContents();

    const ToolRun run = DbUpdateTool::run(workspace.path(), arguments);
    QVERIFY(!run.crashed);
    QCOMPARE(QString::fromLocal8Bit(run.standardError),
             standardError.arg(QDir::toNativeSeparators(QDir::currentPath())));
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.standardOutput, QByteArray());

    QMap<QString, QByteArray> after = directoryContents();
    const bool logWritten = exitCode != 2 && !arguments.isEmpty();
    if (logWritten && !before.contains(arguments.first())) {
        const QByteArray logText = after.take(arguments.first());
        // The log says as much as the terminal, and more.
        for (const QString &line : standardError.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(logText.contains(
                         QByteArray("\nInfo: " + line.arg(QDir::currentPath()).toUtf8() + '\n')),
                     logText.constData());
    }
    QCOMPARE(differences(before, after), changed);
}

void tst_DbUpdateTool::checkTellsWhatARealRunDoes_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int>("exitCode");
    // The lines of the real run.
    QTest::addColumn<QStringList>("outcome");

    const QString qcUnchanged = QStringLiteral("qc.db: nothing to change");
    QTest::newRow("version 0") << Setup::LegacyFiles << 0
                               << QStringList{ QStringLiteral("profile.db: upgraded from schema "
                                                              "version 0 to 2"),
                                               QStringLiteral("data.db: upgraded from schema "
                                                              "version 0 to 2"),
                                               qcUnchanged };
    QTest::newRow("version 1") << Setup::VersionOneFiles << 0
                               << QStringList{ QStringLiteral("profile.db: upgraded from schema "
                                                              "version 1 to 2"),
                                               QStringLiteral("data.db: upgraded from schema "
                                                              "version 1 to 2"),
                                               qcUnchanged };
    QTest::newRow("version 2")
        << Setup::VersionTwoFiles << 0
        << QStringList{ QStringLiteral("profile.db: already at schema version 2; its default "
                                       "settings were written again"),
                        QStringLiteral("data.db: nothing to change (already at schema version "
                                       "2)"),
                        qcUnchanged };
    QTest::newRow("data.db missing")
        << Setup::MissingDataDb << 0
        << QStringList{ QStringLiteral("profile.db: upgraded from schema version 0 to 2"),
                        QStringLiteral("data.db: created and upgraded to schema version 2 (there "
                                       "was no such file)"),
                        qcUnchanged };
    const QStringList stoppedAtProfile{
        QStringLiteral("data.db: left alone: the run stopped at profile.db"),
        QStringLiteral("qc.db: left alone: the run stopped at profile.db")
    };
    QTest::newRow("user names that collide")
        << Setup::UserNamesCollide << 1
        << QStringList{ QStringLiteral("profile.db: left as it was: the rows of user_bak could "
                                       "not be copied into the new user") }
            + stoppedAtProfile;
    QTest::newRow("damage the quick check misses")
        << Setup::SettingHiddenFromIndex << 1
        << QStringList{ QStringLiteral("profile.db: left as it was: the file is damaged (pragma "
                                       "integrity_check found 2 problems, the first of them in "
                                       "the log); repair it as the operator guide describes, "
                                       "then run the upgrade again") }
            + stoppedAtProfile;
    const QString upgradedProfile
        = QStringLiteral("profile.db: upgraded from schema version 0 to 2");
    const QString stoppedAtData = QStringLiteral("qc.db: left alone: the run stopped at data.db");
    QTest::newRow("an old copy left over")
        << Setup::OldCopyLeftOver << 1
        << QStringList{ upgradedProfile,
                        QStringLiteral("data.db: left as it was: the table doctor_bak is left "
                                       "over from an earlier upgrade; keep the complete one of "
                                       "doctor and doctor_bak as doctor, drop the other, then run "
                                       "the upgrade again"),
                        stoppedAtData };
    QTest::newRow("a newer data.db")
        << Setup::NewerDataDb << 1
        << QStringList{ upgradedProfile,
                        QStringLiteral("data.db: left as it was: it has schema version 3, newer "
                                       "than this tool's 2"),
                        stoppedAtData };
    QTest::newRow("a 0-byte data.db")
        << Setup::EmptyDataDb << 1
        << QStringList{ upgradedProfile,
                        QStringLiteral("data.db: left as it was: it holds none of the "
                                       "workstation's tables (patient, department, sex, "
                                       "treatmentRoom, diagnosis, doctor, operator, exam, result, "
                                       "patientExtra, curve), so it is not the workstation's "
                                       "data.db"),
                        stoppedAtData };
}

// A check does everything a real run does and keeps nothing: the engineer learns in advance what
// the maintenance window will bring, line for line.
void tst_DbUpdateTool::checkTellsWhatARealRunDoes()
{
    QFETCH(Setup, setup);
    QFETCH(int, exitCode);
    QFETCH(QStringList, outcome);

    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(prepare(setup, workspace.path()));
    const QMap<QString, QByteArray> before = directoryContents();

    const ToolRun check = DbUpdateTool::run(
        workspace.path(), { QStringLiteral("--check"), QStringLiteral("check.log") });
    QVERIFY(!check.crashed);
    QMap<QString, QByteArray> afterCheck = directoryContents();
    QVERIFY(afterCheck.take(QStringLiteral("check.log"))
                .startsWith("Info: dbupdate 1.0.0 (schema version 2): check of "));
    QCOMPARE(differences(before, afterCheck), QStringList());

    const ToolRun real = DbUpdateTool::run(workspace.path(), { QStringLiteral("up.log") });
    QVERIFY(!real.crashed);
    QCOMPARE(QString::fromUtf8(real.standardError).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             outcome);
    QCOMPARE(real.exitCode, exitCode);

    QStringList expected;
    for (QString line : outcome) {
        line.replace(QLatin1String(": upgraded"), QLatin1String(": would be upgraded"))
            .replace(QLatin1String(": created"), QLatin1String(": would be created"))
            .replace(QLatin1String("there was no such"), QLatin1String("there is no such"))
            .replace(QLatin1String(": left as it was"), QLatin1String(": would be left as it was"))
            .replace(QLatin1String(": left alone: the run stopped at"),
                     QLatin1String(": would be left alone: a real run would stop at"))
            .replace(QLatin1String("were written again"), QLatin1String("would be written again"));
        expected << line;
    }
    QCOMPARE(QString::fromUtf8(check.standardError).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             expected);
    QCOMPARE(check.exitCode, exitCode);
}

QTEST_GUILESS_MAIN(tst_DbUpdateTool)
#include "tst_dbupdate_tool.moc"
