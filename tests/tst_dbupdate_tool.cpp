// SPDX-License-Identifier: MIT
// The tool's entry as a service engineer meets it: where its messages go, how the log grows, what
// an aborted run leaves in the log, and the slips and strange files it refuses.
#include "childprocess.h"
#include "dbupdatetool.h"
#include "smalldisk.h"
#include "sqlitepeer.h"
#include "testsystem.h"
#include "workspace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <memory>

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
    // For the log guard: files that a log must never be written into.
    OtherWorkstationBeside,
    ForeignDatabaseBeside,
    LogHardLinkedToDataDb,
    LinkToWorkingDirectory,
    LinkToWorkingDirectoryDataDbMissing,
    LogDanglingLinkToWal,
    TranslationBeside,
    WorkstationInSubdirectory,
    // Two names for one file.
    ProfileDbLinkedToDataDb,
    ProfileDbHardLinkedToDataDb,
    // A file under another's name.
    SwappedFiles,
    DataDbACopyOfProfileDb,
    ProfileDbACopyOfDataDb,
    ProfileDbACopyOfDataDbJournalBeside,
    // What a check must see as the real run sees it.
    UncheckpointedWal,
    ReaderOnDataDb,
    WriterOnDataDb,
    ExclusiveLockOnDataDb,
    WalWriterOnDataDb,
    WalWithoutIndex,
    DataDbOnUnmountedDisk,
    HotJournal,
    VersionRowsTwoAndOne,
    // The log named as the missing file that data.db, a link, leads to.
    LogWhereDataDbLinkLeads,
    // --backup on a disk with room for each copy alone, not for both.
    RoomForOneCopyOfTwo,
};

} // namespace

Q_DECLARE_METATYPE(Setup)

namespace {

bool prepare(Setup setup, const QString &directory)
{
    if (setup == Setup::NoFiles)
        return true;
    const QDir dir(directory);
    if (setup == Setup::WorkstationInSubdirectory)
        return DbUpdateTool::makeLegacyFiles(dir.filePath(QStringLiteral("ws")), 0);
    const int version = setup == Setup::VersionOneFiles                           ? 1
        : setup == Setup::VersionTwoFiles || setup == Setup::VersionRowsTwoAndOne ? 2
                                                                                  : 0;
    if (!DbUpdateTool::makeLegacyFiles(directory, version))
        return false;
    const QString profileDb = dir.filePath(QStringLiteral("profile.db"));
    const QString dataDb = dir.filePath(QStringLiteral("data.db"));
    const QString qcDb = dir.filePath(QStringLiteral("qc.db"));
    switch (setup) {
    case Setup::LegacyFiles:
    case Setup::VersionOneFiles:
    case Setup::VersionTwoFiles:
    case Setup::NoFiles:
    case Setup::WorkstationInSubdirectory:
    case Setup::ReaderOnDataDb:
    case Setup::WriterOnDataDb:
    case Setup::ExclusiveLockOnDataDb:
        return true;
    case Setup::UserNamesCollide:
        // The rebuilt table compares names without letter case.
        return Workspace::execute(
            profileDb, { QStringLiteral("insert into user values (5, 'Admin', '', 1)") });
    case Setup::OldCopyLeftOver:
        return Workspace::execute(dataDb,
                                  { QStringLiteral("create table doctor_bak (id, abbr, name)") });
    case Setup::NewerDataDb:
        return Workspace::execute(dataDb,
                                  { QStringLiteral("create table version (version integer)"),
                                    QStringLiteral("insert into version values (3)") });
    case Setup::MissingDataDb:
        return QFile::remove(dataDb);
    case Setup::SettingHiddenFromIndex:
        // The laboratory's own value, which the upgrade's default must not hide.
        return Workspace::execute(profileDb,
                                  { QStringLiteral("update profile set value = 99 where name = "
                                                   "'schedule/sample'") })
            && DbUpdateTool::hideRowsFromPrimaryKeyIndex(
                   profileDb, QStringLiteral("profile"),
                   QStringLiteral("name = 'schedule/sample'"));
    case Setup::EmptyProfileDb:
        return QFile(profileDb).resize(0);
    case Setup::EmptyDataDb:
        return QFile(dataDb).resize(0);
    case Setup::ForeignDataDb:
        return QFile::remove(dataDb)
            && Workspace::execute(dataDb,
                                  { QStringLiteral("create table measurement (id, value)") });
    case Setup::OnlyQcDb:
        return QFile::remove(profileDb) && QFile::remove(dataDb);
    case Setup::LogLinkedToQcDb:
        return TestSystem::makeSymbolicLink(QStringLiteral("qc.db"),
                                            dir.filePath(QStringLiteral("up.log")));
    case Setup::OtherWorkstationBeside:
        return DbUpdateTool::makeLegacyFiles(dir.filePath(QStringLiteral("other")), 0);
    case Setup::ForeignDatabaseBeside:
        return Workspace::execute(dir.filePath(QStringLiteral("results.sqlite")),
                                  { QStringLiteral("create table result (id, value)") });
    case Setup::LogHardLinkedToDataDb:
        return TestSystem::makeHardLink(dataDb, dir.filePath(QStringLiteral("up.log")));
    case Setup::LinkToWorkingDirectory:
        return TestSystem::makeSymbolicLink(QStringLiteral("."),
                                            dir.filePath(QStringLiteral("here")));
    case Setup::LinkToWorkingDirectoryDataDbMissing:
        return QFile::remove(dataDb)
            && TestSystem::makeSymbolicLink(QStringLiteral("."),
                                            dir.filePath(QStringLiteral("here")));
    case Setup::LogDanglingLinkToWal:
        return TestSystem::makeSymbolicLink(QStringLiteral("data.db-wal"),
                                            dir.filePath(QStringLiteral("up.log")));
    case Setup::TranslationBeside:
        return QFile::copy(DbUpdateTool::englishTranslation(),
                           dir.filePath(QStringLiteral("dbupdate_en.qm")));
    case Setup::ProfileDbLinkedToDataDb:
        return QFile::remove(profileDb)
            && TestSystem::makeSymbolicLink(QStringLiteral("data.db"), profileDb);
    case Setup::ProfileDbHardLinkedToDataDb:
        return QFile::remove(profileDb) && TestSystem::makeHardLink(dataDb, profileDb);
    case Setup::SwappedFiles:
        return QFile::rename(profileDb, dir.filePath(QStringLiteral("settings")))
            && QFile::rename(dataDb, profileDb)
            && QFile::rename(dir.filePath(QStringLiteral("settings")), dataDb);
    case Setup::ProfileDbACopyOfDataDbJournalBeside:
        // Only the upgrade, which plays the journal back, can read the file's tables.
        return prepare(Setup::ProfileDbACopyOfDataDb, directory)
            && DbUpdateTool::leaveHotJournal(profileDb);
    case Setup::DataDbACopyOfProfileDb:
        return QFile::remove(dataDb) && QFile::copy(profileDb, dataDb);
    case Setup::ProfileDbACopyOfDataDb:
        return QFile::remove(profileDb) && QFile::copy(dataDb, profileDb);
    case Setup::UncheckpointedWal:
        // Frames that decide each file's outcome: a check that did not read them would say
        // something else.
        return DbUpdateTool::commitInWal(profileDb,
                                         { QStringLiteral("create table version(version "
                                                          "integer)"),
                                           QStringLiteral("insert into version values(1)") })
            && DbUpdateTool::commitInWal(dataDb,
                                         { QStringLiteral("create table doctor_bak(id, abbr, "
                                                          "name)") })
            && DbUpdateTool::commitInWal(qcDb, { QStringLiteral("create table qcLot(id)") });
    case Setup::WalWriterOnDataDb:
        // Another program's write transaction is then a lock in the WAL index (FILE-shm), which
        // the database file itself does not show.
        for (const QString &name : DbUpdateTool::databaseFileNames()) {
            if (!Workspace::execute(dir.filePath(name),
                                    { QStringLiteral("pragma journal_mode = wal") }))
                return false;
        }
        return true;
    case Setup::WalWithoutIndex:
        // The frames are read through an index that the next opener makes beside the file.
        return DbUpdateTool::commitInWal(profileDb,
                                         { QStringLiteral("create table version(version "
                                                          "integer)"),
                                           QStringLiteral("insert into version values(1)") })
            && QFile::remove(profileDb + QLatin1String("-shm"));
    case Setup::DataDbOnUnmountedDisk:
        // The mount point is there, the disk is not.
        return QDir().mkpath(dir.filePath(QStringLiteral("disk"))) && QFile::remove(dataDb)
            && TestSystem::makeSymbolicLink(dir.filePath(QStringLiteral("disk/ws/data.db")),
                                            dataDb);
    case Setup::HotJournal:
        return DbUpdateTool::leaveHotJournal(profileDb);
    case Setup::VersionRowsTwoAndOne:
        return Workspace::execute(dataDb, { QStringLiteral("insert into version values (1)") });
    case Setup::LogWhereDataDbLinkLeads:
        return QDir().mkpath(dir.filePath(QStringLiteral("disk"))) && QFile::remove(dataDb)
            && TestSystem::makeSymbolicLink(QStringLiteral("disk/patients.sqlite"), dataDb);
    case Setup::RoomForOneCopyOfTwo:
        return true;
    }
    return false;
}

// Why setup cannot be made on this system, or an empty text.
QString whyImpossible(Setup setup)
{
    switch (setup) {
    case Setup::LogLinkedToQcDb:
    case Setup::LinkToWorkingDirectory:
    case Setup::LinkToWorkingDirectoryDataDbMissing:
    case Setup::LogDanglingLinkToWal:
    case Setup::ProfileDbLinkedToDataDb:
    case Setup::DataDbOnUnmountedDisk:
    case Setup::LogWhereDataDbLinkLeads:
        return TestSystem::whyNoSymbolicLinks();
    default:
        return QString();
    }
}

// What profile.db holds when it is data.db.
QString dataDbTables()
{
    return QStringLiteral("holds data.db's tables (patient, department, sex, treatmentRoom, "
                          "diagnosis, doctor, operator, exam, result, patientExtra)");
}

QString swappedFiles()
{
    return QStringLiteral("profile.db ") + dataDbTables()
        + QStringLiteral(" and data.db holds profile.db's tables (profile, user, reagent, "
                         "assayCalibration, assayItem): the files seem swapped; put each under its "
                         "own name. Nothing was changed.");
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
    void unopenableLogFileLeavesReportsOnStandardError_data();
    void unopenableLogFileLeavesReportsOnStandardError();
    void logThatCannotBeWrittenIsSaidOnce();
    void logNameOutsideTheLocaleIsUsedAsItsBytes();
    void logIsAppendedAcrossRuns();
    void logNameChangedBetweenTheLookAndTheOpen_data();
    void logNameChangedBetweenTheLookAndTheOpen();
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
    // The terminal ends with the lines that say how the files came out, and no warning of Qt's
    // about a connection made over another stands among them.
    QVERIFY2(!run.standardError.contains("duplicate connection"), run.standardError.constData());
    QVERIFY(run.standardError.endsWith(
        "\ndata.db: created and upgraded to schema version 2 (there was no such file)\n"
        "Created qc.db: there was no such file\n"
        "qc.db: created (there was no such file); nothing to change\n"));
    QCOMPARE(QDir().entryList(QDir::Files, QDir::Name),
             (QStringList{ QStringLiteral("data.db"), QStringLiteral("profile.db"),
                           QStringLiteral("qc.db") }));
}

void tst_DbUpdateTool::unopenableLogFileLeavesReportsOnStandardError_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("linkTarget");

    QTest::newRow("in a directory that is not there")
        << QStringLiteral("no-such-directory/update.log") << QString();
    // A log is never made through a link: the name may have been changed after the tool looked.
    QTest::newRow("a link to a file that is not there")
        << QStringLiteral("update.log") << QStringLiteral("elsewhere.log");
}

void tst_DbUpdateTool::unopenableLogFileLeavesReportsOnStandardError()
{
    QFETCH(QString, log);
    QFETCH(QString, linkTarget);
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeSettingsOnlyFiles(workspace.path()));
    if (!linkTarget.isEmpty()) {
        const QString whyNot = TestSystem::whyNoSymbolicLinks();
        if (!whyNot.isEmpty())
            QSKIP(qPrintable(whyNot));
        QVERIFY(TestSystem::makeSymbolicLink(linkTarget, workspace.filePath(log)));
    }
    const ToolRun run = DbUpdateTool::run(workspace.path(), { log });
    QCOMPARE(run.exitCode, 0);
    const QByteArray said
        = QStringLiteral("dbupdate: Can't open the log file %1: ").arg(log).toUtf8()
        + "No such file or directory; the messages go to standard error\n";
    QVERIFY2(run.standardError.startsWith(said), run.standardError.constData());
    QVERIFY(run.standardError.contains(missingPatientReport));
    if (!linkTarget.isEmpty())
        QVERIFY(!QFile::exists(workspace.filePath(linkTarget)));
}

// A full disk under the log: the engineer learns it once, and every message still reaches the
// terminal, as in a run without a log.
void tst_DbUpdateTool::logThatCannotBeWrittenIsSaidOnce()
{
    QString whyNot;
    const QString full = TestSystem::fullDevice(&whyNot);
    if (full.isEmpty())
        QSKIP(qPrintable(whyNot));
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeSettingsOnlyFiles(workspace.path()));
    const ToolRun run = DbUpdateTool::run(workspace.path(), { full });
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);
    const QByteArray said = "dbupdate: Can't write the log file " + full.toUtf8()
        + ": No space left on device; the messages go to standard error\n";
    QVERIFY2(run.standardError.startsWith(said), run.standardError.constData());
    QCOMPARE(run.standardError.count("Can't write the log file"), 1);
    QVERIFY(run.standardError.contains(missingPatientReport));
    QVERIFY(run.standardError.contains("\nprofile.db: upgraded from schema version 0 to 2\n"));
    QVERIFY(run.standardError.endsWith(
        "\nqc.db: created (there was no such file); nothing to change\n"));
}

// Bytes that are no text in the locale still name one file, the one the engineer typed: read as
// text and written back, they would name another (or none), past the log guard.
void tst_DbUpdateTool::logNameOutsideTheLocaleIsUsedAsItsBytes()
{
    QString whyNot;
    const QString shell = TestSystem::posixShell(&whyNot);
    if (shell.isEmpty())
        QSKIP(qPrintable(whyNot));
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeSettingsOnlyFiles(workspace.path()));
    // QProcess passes text; the shell passes the bytes, as $name.
    const auto inShell = [&](const QString &script) {
        auto process = std::make_unique<QProcess>();
        process->setWorkingDirectory(workspace.path());
        const bool started = startChildProcess(
            *process, shell,
            { QStringLiteral("-c"),
              QStringLiteral("name=$(printf 'update-\\377\\376.log'); ") + script,
              DbUpdateTool::executable() });
        return started && process->waitForFinished()
                && process->exitStatus() == QProcess::NormalExit
            ? std::move(process)
            : nullptr;
    };
    auto run = inShell(QStringLiteral("exec \"$0\" \"$name\""));
    QVERIFY(run);
    QCOMPARE(run->exitCode(), 0);
    auto log = inShell(QStringLiteral("cat -- \"$name\""));
    QVERIFY(log && log->exitCode() == 0);
    QVERIFY(log->readAllStandardOutput().startsWith(
        "Info: dbupdate 1.0.0 (schema version 2): upgrade of "));
    QVERIFY(!QFile::exists(QFile::decodeName("update-\xff\xfe.log")));

    // The same bytes, a link to data.db: refused as such.
    run = inShell(
        QStringLiteral("rm -- \"$name\" && ln -s data.db \"$name\" && exec \"$0\" \"$name\""));
    QVERIFY(run);
    QCOMPARE(run->exitCode(), 2);
    QVERIFY(run->readAllStandardError().contains(
        " would be written into the database file data.db; name another file for the log.\n"));
    // Qt cannot remove what it cannot name.
    const auto removed = inShell(QStringLiteral("rm -- \"$name\""));
    QVERIFY(removed && removed->exitCode() == 0);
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
    const QByteArray firstLog = DbUpdateTool::logText(log);
    QVERIFY2(firstLog.startsWith(QByteArray("Info: dbupdate 1.0.0 (schema version 2): upgrade of "
                                            + QDir::toNativeSeparators(QDir::currentPath()).toUtf8()
                                            + " started ")),
             firstLog.constData());
    QVERIFY(firstLog.contains("\nInfo: profile.db: upgraded from schema version 0 to 2\n"));
    QVERIFY(firstLog.contains("\nInfo: data.db: created and upgraded to schema version 2 (there "
                              "was no such file)\n"));
    QVERIFY(firstLog.endsWith("\nInfo: qc.db: created (there was no such file); nothing to "
                              "change\n"));
    // Each upgrader's connection is gone before the next one is made, so Qt has nothing to say
    // about a connection made over another.
    QVERIFY2(!firstLog.contains("duplicate connection"), firstLog.constData());
    QVERIFY(firstLog.contains("\nWarning: dbupdate/updatedata.cpp ( "));

    QCOMPARE(DbUpdateTool::run(workspace.path(), { log }).exitCode, 0);
    const QByteArray bothLogs = DbUpdateTool::logText(log);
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
void tst_DbUpdateTool::logNameChangedBetweenTheLookAndTheOpen_data()
{
    // What up.log is when the tool first looks at it.
    QTest::addColumn<bool>("logThere");
    // What another user then renames over it: a symbolic or a hard link to data.db.
    QTest::addColumn<bool>("hardLink");

    QTest::newRow("a link to data.db renamed over the log") << true << false;
    QTest::newRow("a hard link of data.db renamed over the log") << true << true;
    QTest::newRow("a link to data.db put where no log was yet") << false << false;
}

// The log's name changes after the tool looked at it (the tool stopped there by strace): the file
// it opens is judged, not the name it looked at, and data.db keeps every byte.
void tst_DbUpdateTool::logNameChangedBetweenTheLookAndTheOpen()
{
    QFETCH(bool, logThere);
    QFETCH(bool, hardLink);
    QString whyNot;
    const QString strace = TestSystem::systemCallTracer(&whyNot);
    if (strace.isEmpty())
        QSKIP(qPrintable(whyNot));
    whyNot = TestSystem::whyNoSymbolicLinks();
    if (!whyNot.isEmpty())
        QSKIP(qPrintable(whyNot));
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    const QString log = workspace.filePath(QStringLiteral("up.log"));
    if (logThere) {
        QFile earlier(log);
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("an earlier run\n") > 0);
    }

    QMap<QString, QByteArray> swapped;
    bool renamed = false;
    const ToolRun run = DbUpdateTool::runStopped(
        strace, workspace.path(), { QStringLiteral("up.log") }, QStringLiteral("newfstatat"),
        QStringLiteral("up.log"), [&] {
            const QString link = workspace.filePath(QStringLiteral("link"));
            const QString dataDb = workspace.filePath(QStringLiteral("data.db"));
            renamed = (hardLink ? TestSystem::makeHardLink(dataDb, link)
                                : TestSystem::makeSymbolicLink(QStringLiteral("data.db"), link))
                && std::rename(QFile::encodeName(link).constData(),
                               QFile::encodeName(log).constData())
                    == 0;
            swapped = DbUpdateTool::directoryContents(workspace.path());
        });
    QVERIFY(renamed);
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 2);
    // strace says where it found the path first.
    QVERIFY2(run.standardError.contains("dbupdate: The log file up.log would be written into the "
                                        "database file data.db; name another file for the "
                                        "log.\n"),
             run.standardError.constData());
    QCOMPARE(DbUpdateTool::differences(swapped, DbUpdateTool::directoryContents(workspace.path())),
             QStringList());
}

void tst_DbUpdateTool::abortedRunLeavesFatalLineInLog()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeSettingsOnlyFiles(workspace.path()));
    const ToolRun run = DbUpdateTool::run(workspace.path(), { QStringLiteral("update.log") },
                                          { QStringLiteral("DBUPDATE_ABORT_AFTER=14") });
    QVERIFY(run.crashed);
    const QByteArray log = DbUpdateTool::logText(QStringLiteral("update.log"));
    QVERIFY2(log.contains("\nWarning: dbupdate/updatebase.cpp ( "), log.constData());
    QVERIFY2(log.endsWith("\nFatal: Aborted after statement 14 (DBUPDATE_ABORT_AFTER)\n"),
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
    const QByteArray first = DbUpdateTool::logText(log);
    QVERIFY2(first.contains("Warning: Created data.db: there was no such file\n"),
             first.constData());
    QVERIFY(!first.contains("Created profile.db"));
    QVERIFY(!first.contains("Created qc.db"));

    QCOMPARE(DbUpdateTool::run(workspace.path(), { log }).exitCode, 0);
    QVERIFY(!DbUpdateTool::logText(log).mid(first.size()).contains("Created"));
}

void tst_DbUpdateTool::informationOptionsChangeNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("output");

    const QByteArray usage = "Usage: dbupdate [--check] [--backup DIR] [LOG [TRANSLATION...]]\n";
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
    QString whyNot;
    const QString full = TestSystem::fullDevice(&whyNot);
    if (full.isEmpty())
        QSKIP(qPrintable(whyNot));
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QProcess process;
    process.setWorkingDirectory(workspace.path());
    process.setStandardOutputFile(full);
    QVERIFY(startChildProcess(process, DbUpdateTool::executable(), { option }));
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
    const QString usageHint
        = QStringLiteral("Usage: dbupdate [--check] [--backup DIR] [LOG [TRANSLATION...]]\n"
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
    const auto logRefused = [&usageHint](const QString &why) -> QString {
        return QStringLiteral("dbupdate: The log file %1; name another file for the log.\n")
                   .arg(why)
            + usageHint;
    };
    QTest::newRow("the log another workstation's profile.db, with --check")
        << Setup::OtherWorkstationBeside
        << QStringList{ QStringLiteral("--check"), QStringLiteral("other/profile.db") } << 2
        << QStringList()
        << logRefused(QStringLiteral("other/profile.db would be written into the database file "
                                     "other/profile.db"));
    QTest::newRow("the log another program's database")
        << Setup::ForeignDatabaseBeside
        << QStringList{ QStringLiteral("--check"), QStringLiteral("results.sqlite") } << 2
        << QStringList() << logRefused(QStringLiteral("results.sqlite is an SQLite database"));
    QTest::newRow("the log where SQLite looks for the journal of another program's database")
        << Setup::ForeignDatabaseBeside << QStringList{ QStringLiteral("results.sqlite-journal") }
        << 2 << QStringList()
        << logRefused(QStringLiteral("results.sqlite-journal would be taken by SQLite for the "
                                     "journal of results.sqlite"));
    QTest::newRow("the log a hard link of data.db")
        << Setup::LogHardLinkedToDataDb << log << 2 << QStringList()
        << logRefused(QStringLiteral("up.log would be written into the database file data.db"));
    QTest::newRow("here/data.db, here a link to the working directory, data.db missing")
        << Setup::LinkToWorkingDirectoryDataDbMissing
        << QStringList{ QStringLiteral("here/data.db") } << 2 << QStringList()
        << logRefused(QStringLiteral("here/data.db would be written into the database file "
                                     "here/data.db"));
    QTest::newRow("here/data.db-journal, here a link to the working directory")
        << Setup::LinkToWorkingDirectory << QStringList{ QStringLiteral("here/data.db-journal") }
        << 2 << QStringList()
        << logRefused(QStringLiteral("here/data.db-journal would be written into the database "
                                     "file here/data.db-journal"));
    QTest::newRow("the log a dangling link to data.db-wal")
        << Setup::LogDanglingLinkToWal << log << 2 << QStringList()
        << logRefused(QStringLiteral("up.log would be written into the database file data.db-wal"));
    QTest::newRow("the translation named where the log goes")
        << Setup::TranslationBeside << QStringList{ QStringLiteral("dbupdate_en.qm") } << 2
        << QStringList() << logRefused(QStringLiteral("dbupdate_en.qm is a translation file"));
    QTest::newRow("a workstation's data.db named from another directory")
        << Setup::WorkstationInSubdirectory << QStringList{ QStringLiteral("ws/data.db") } << 2
        << QStringList()
        << logRefused(
               QStringLiteral("ws/data.db would be written into the database file ws/data.db"));
    const QString oneFile = QStringLiteral(
        "profile.db and data.db are one and the same file (one name is a link to the other); "
        "each must be a file of its own. Nothing was changed; put the right files in place, then "
        "run the tool again.\n");
    QTest::newRow("profile.db a symbolic link to data.db")
        << Setup::ProfileDbLinkedToDataDb << log << 1 << QStringList() << oneFile;
    QTest::newRow("profile.db a hard link of data.db")
        << Setup::ProfileDbHardLinkedToDataDb << log << 1 << QStringList() << oneFile;
    QTest::newRow("profile.db and data.db swapped")
        << Setup::SwappedFiles << log << 1 << QStringList() << swappedFiles() + QLatin1Char('\n');
    QTest::newRow("profile.db and data.db swapped, checked")
        << Setup::SwappedFiles << QStringList{ QStringLiteral("up.log"), QStringLiteral("--check") }
        << 1 << QStringList() << swappedFiles() + QLatin1Char('\n');
    // profile.db would be upgraded first, data.db then refused: versions mixed.
    QTest::newRow("data.db a copy of profile.db")
        << Setup::DataDbACopyOfProfileDb << log << 1 << QStringList()
        << QStringLiteral("data.db holds profile.db's tables (profile, user, reagent, "
                          "assayCalibration, assayItem): it seems to be profile.db under the "
                          "wrong name; put each file under its own name. Nothing was changed.\n");
    QTest::newRow("profile.db a copy of data.db")
        << Setup::ProfileDbACopyOfDataDb << log << 1 << QStringList()
        << QStringLiteral("profile.db ") + dataDbTables()
            + QStringLiteral(": it seems to be data.db under the wrong name; put each file under "
                             "its own name. Nothing was changed.\n");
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
    const QString impossible = whyImpossible(setup);
    if (!impossible.isEmpty())
        QSKIP(qPrintable(impossible));
    QVERIFY(prepare(setup, workspace.path()));
    const QMap<QString, QByteArray> before = DbUpdateTool::directoryContents();

    const ToolRun run = DbUpdateTool::run(workspace.path(), arguments);
    QVERIFY(!run.crashed);
    QCOMPARE(QString::fromLocal8Bit(run.standardError),
             standardError.arg(QDir::toNativeSeparators(QDir::currentPath())));
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.standardOutput, QByteArray());

    QMap<QString, QByteArray> after = DbUpdateTool::directoryContents();
    const bool logWritten = exitCode != 2 && !arguments.isEmpty();
    if (logWritten && !before.contains(arguments.first())) {
        const QByteArray logText = TestSystem::withLineFeeds(after.take(arguments.first()));
        // The log says as much as the terminal, and more.
        for (const QString &line : standardError.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(
                logText.contains(QByteArray(
                    "\nInfo: " + line.arg(QDir::toNativeSeparators(QDir::currentPath())).toUtf8()
                    + '\n')),
                logText.constData());
    }
    QCOMPARE(DbUpdateTool::differences(before, after), changed);
}

void tst_DbUpdateTool::checkTellsWhatARealRunDoes_data()
{
    QTest::addColumn<Setup>("setup");
    // Run as another user than the superuser, in a directory that user cannot write.
    QTest::addColumn<bool>("readOnlyDirectory");
    QTest::addColumn<int>("exitCode");
    // The lines of the real run; %1 is the working directory.
    QTest::addColumn<QStringList>("outcome");

    const QString qcUnchanged = QStringLiteral("qc.db: nothing to change");
    QTest::newRow("version 0") << Setup::LegacyFiles << false << 0
                               << QStringList{ QStringLiteral("profile.db: upgraded from schema "
                                                              "version 0 to 2"),
                                               QStringLiteral("data.db: upgraded from schema "
                                                              "version 0 to 2"),
                                               qcUnchanged };
    QTest::newRow("version 1") << Setup::VersionOneFiles << false << 0
                               << QStringList{ QStringLiteral("profile.db: upgraded from schema "
                                                              "version 1 to 2"),
                                               QStringLiteral("data.db: upgraded from schema "
                                                              "version 1 to 2"),
                                               qcUnchanged };
    const QString settingsAgain = QStringLiteral(
        "profile.db: already at schema version 2; its default settings were written again");
    QTest::newRow("version 2")
        << Setup::VersionTwoFiles << false << 0
        << QStringList{ settingsAgain,
                        QStringLiteral("data.db: nothing to change (already at schema version "
                                       "2)"),
                        qcUnchanged };
    QTest::newRow("version 2, the version rows 2 and 1")
        << Setup::VersionRowsTwoAndOne << false << 0
        << QStringList{ settingsAgain,
                        QStringLiteral("data.db: already at schema version 2; the rows of its "
                                       "version table were replaced by the single row 2"),
                        qcUnchanged };
    QTest::newRow("data.db missing")
        << Setup::MissingDataDb << false << 0
        << QStringList{ QStringLiteral("profile.db: upgraded from schema version 0 to 2"),
                        QStringLiteral("data.db: created and upgraded to schema version 2 (there "
                                       "was no such file)"),
                        qcUnchanged };
    const QStringList stoppedAtProfile{
        QStringLiteral("data.db: left alone: the run stopped at profile.db"),
        QStringLiteral("qc.db: left alone: the run stopped at profile.db")
    };
    QTest::newRow("user names that collide")
        << Setup::UserNamesCollide << false << 1
        << QStringList{ QStringLiteral("profile.db: left as it was: the rows of user_bak could "
                                       "not be copied into the new user") }
            + stoppedAtProfile;
    QTest::newRow("damage the quick check misses")
        << Setup::SettingHiddenFromIndex << false << 1
        << QStringList{ QStringLiteral("profile.db: left as it was: the file is damaged (pragma "
                                       "integrity_check found 2 problems, the first of them in "
                                       "the log); repair it as the operator guide describes, "
                                       "then run the upgrade again") }
            + stoppedAtProfile;
    const QString upgradedProfile
        = QStringLiteral("profile.db: upgraded from schema version 0 to 2");
    const QString stoppedAtData = QStringLiteral("qc.db: left alone: the run stopped at data.db");
    const QString oldCopy = QStringLiteral(
        "data.db: left as it was: the table doctor_bak is left over from an earlier upgrade; keep "
        "the complete one of doctor and doctor_bak as doctor, drop the other, then run the "
        "upgrade again");
    QTest::newRow("an old copy left over")
        << Setup::OldCopyLeftOver << false << 1
        << QStringList{ upgradedProfile, oldCopy, stoppedAtData };
    QTest::newRow("a newer data.db")
        << Setup::NewerDataDb << false << 1
        << QStringList{ upgradedProfile,
                        QStringLiteral("data.db: left as it was: it has schema version 3, newer "
                                       "than this tool's 2"),
                        stoppedAtData };
    QTest::newRow("a 0-byte data.db")
        << Setup::EmptyDataDb << false << 1
        << QStringList{ upgradedProfile,
                        QStringLiteral("data.db: left as it was: it holds none of the "
                                       "workstation's tables (patient, department, sex, "
                                       "treatmentRoom, diagnosis, doctor, operator, exam, result, "
                                       "patientExtra, curve), so it is not the workstation's "
                                       "data.db"),
                        stoppedAtData };
    // The frames decide: version 1 in profile.db, an old copy in data.db.
    QTest::newRow("committed WAL frames not yet checkpointed")
        << Setup::UncheckpointedWal << false << 1
        << QStringList{ QStringLiteral("profile.db: upgraded from schema version 1 to 2"), oldCopy,
                        stoppedAtData };
    QTest::newRow("another program's read transaction on data.db")
        << Setup::ReaderOnDataDb << false << 1
        << QStringList{ upgradedProfile,
                        QStringLiteral("data.db: left as it was: its changes could not be "
                                       "committed: database is locked: another program, perhaps "
                                       "the workstation application, has the file open; close it "
                                       "and run the tool again"),
                        stoppedAtData };
    const QString locked = QStringLiteral("database is locked: another program, perhaps the "
                                          "workstation application, has the file open; close it "
                                          "and run the tool again");
    QTest::newRow("another program's write transaction on data.db")
        << Setup::WriterOnDataDb << false << 1
        << QStringList{ upgradedProfile,
                        QStringLiteral("data.db: left as it was: it cannot be written: ") + locked,
                        stoppedAtData };
    QTest::newRow("another program's write transaction on data.db, every file in WAL mode")
        << Setup::WalWriterOnDataDb << false << 1
        << QStringList{ upgradedProfile,
                        QStringLiteral("data.db: left as it was: it cannot be written: ") + locked,
                        stoppedAtData };
    QTest::newRow("committed WAL frames without their index, where none can be made")
        << Setup::WalWithoutIndex << true << 1
        << QStringList{ QStringLiteral("profile.db: left as it was: it cannot be opened (unable "
                                       "to open database file): profile.db-wal holds changes "
                                       "that are read through profile.db-shm, which must be made "
                                       "first, but %1 cannot be written; run the tool as a user "
                                       "who may write there") }
            + stoppedAtProfile;
    QTest::newRow("another program's exclusive lock on data.db")
        << Setup::ExclusiveLockOnDataDb << false << 1
        << QStringList{ upgradedProfile,
                        QStringLiteral("data.db: left as it was: it cannot be opened: ") + locked,
                        stoppedAtData };
    QTest::newRow("data.db a link into a disk that is not mounted")
        << Setup::DataDbOnUnmountedDisk << false << 1
        << QStringList{ upgradedProfile,
                        QStringLiteral("data.db: left as it was: it cannot be opened: it is a link "
                                       "to %1/disk/ws/data.db, which is not there (a disk that is "
                                       "not mounted?); nothing was made in its place"),
                        stoppedAtData };
    // Played back in memory by the check, into the file by the real run.
    QTest::newRow("a journal left by an interrupted program")
        << Setup::HotJournal << false << 0
        << QStringList{ QStringLiteral("profile.db: upgraded from schema version 0 to 2"),
                        QStringLiteral("data.db: upgraded from schema version 0 to 2"),
                        qcUnchanged };
    QTest::newRow("a journal that cannot be played back")
        << Setup::HotJournal << true << 1
        << QStringList{ QStringLiteral("profile.db: left as it was: it cannot be opened (disk I/O "
                                       "error): profile.db-journal was left by an interrupted "
                                       "program and must be played back into the file first, "
                                       "but %1 cannot be written; run the tool as a user who may "
                                       "write there") }
            + stoppedAtProfile;
    QTest::newRow("a directory where no journal can be made")
        << Setup::LegacyFiles << true << 1
        << QStringList{ QStringLiteral("profile.db: left as it was: it cannot be written: ")
                        + TestSystem::journalRefusedText() }
            + stoppedAtProfile;
    QTest::newRow("profile.db and data.db swapped")
        << Setup::SwappedFiles << false << 1 << QStringList{ swappedFiles() };
    QTest::newRow("profile.db a copy of data.db, a journal beside it")
        << Setup::ProfileDbACopyOfDataDbJournalBeside << false << 1
        << QStringList{ QStringLiteral("profile.db: left as it was: it ") + dataDbTables()
                        + QStringLiteral(": it seems to be data.db under the wrong name; put each "
                                         "file under its own name") }
            + stoppedAtProfile;
    // %2 is the directory for the copies.
    QTest::newRow("room for each copy alone, not for both")
        << Setup::RoomForOneCopyOfTwo << false << 1
        << QStringList{ QStringLiteral("profile.db: left as it was: no copy of it could be kept "
                                       "in %2: %2 has 56 KiB free, the copies of profile.db and "
                                       "data.db need 112 KiB together") }
            + stoppedAtProfile;
    // Opened, the log would be data.db.
    QTest::newRow("the log named where data.db, a dangling link, leads")
        << Setup::LogWhereDataDbLinkLeads << false << 2
        << QStringList{ QStringLiteral("dbupdate: The log file disk/patients.sqlite would be "
                                       "written into the database file data.db; name another file "
                                       "for the log."),
                        QStringLiteral("Usage: dbupdate [--check] [--backup DIR] [LOG "
                                       "[TRANSLATION...]]"),
                        QStringLiteral("Run \"dbupdate --help\" for more.") };
    QTest::newRow("profile.db a link to data.db")
        << Setup::ProfileDbLinkedToDataDb << false << 1
        << QStringList{ QStringLiteral("profile.db and data.db are one and the same file (one "
                                       "name is a link to the other); each must be a file of its "
                                       "own. Nothing was changed; put the right files in place, "
                                       "then run the tool again.") };
}

// A check does everything a real run does and writes nothing: the engineer learns in advance what
// the maintenance window will bring, line for line, and finds every file, journal and WAL file
// as it was.
void tst_DbUpdateTool::checkTellsWhatARealRunDoes()
{
    QFETCH(Setup, setup);
    QFETCH(bool, readOnlyDirectory);
    QFETCH(int, exitCode);
    QFETCH(QStringList, outcome);

    QStringList launcher;
    if (readOnlyDirectory) {
        bool available = false;
        launcher = DbUpdateTool::asAnotherUser(&available);
        if (!available)
            QSKIP("running as the superuser without setpriv to become another user");
        const QString whyNot = TestSystem::whyFilesLeaveReadOnlyDirectories();
        if (setup == Setup::HotJournal && !whyNot.isEmpty())
            QSKIP(qPrintable(whyNot));
    }
    Workspace workspace;
    QVERIFY(workspace.isValid());
    // The logs lie outside the working directory, where every user may write them.
    const QString work = workspace.filePath(QStringLiteral("ws"));
    QVERIFY(QDir().mkdir(work));
    const QString impossible = whyImpossible(setup);
    if (!impossible.isEmpty())
        QSKIP(qPrintable(impossible));
    QVERIFY(prepare(setup, work));
    // Another program's lock, held over both runs.
    const QMap<Setup, QString> locks{ { Setup::ReaderOnDataDb, QStringLiteral("read") },
                                      { Setup::WriterOnDataDb, QStringLiteral("write") },
                                      { Setup::WalWriterOnDataDb, QStringLiteral("write") },
                                      { Setup::ExclusiveLockOnDataDb,
                                        QStringLiteral("exclusive") } };
    std::unique_ptr<SqlitePeer> lock;
    if (locks.contains(setup)) {
        lock = std::make_unique<SqlitePeer>(
            SqlitePeer::lock(QDir(work).filePath(QStringLiteral("data.db")), locks.value(setup)));
        QVERIFY(lock->isReady());
    }
    using TestSystem::Access;
    if (readOnlyDirectory) {
        QVERIFY(TestSystem::setAccess(workspace.path(), Access::ReadWrite));
        for (const QString &name : QDir(work).entryList(QDir::Files))
            QVERIFY(TestSystem::setAccess(QDir(work).filePath(name), Access::ReadWrite));
        QVERIFY(TestSystem::setAccess(work, Access::ReadOnly));
    }
    // The logs, and the directory for the copies, where the setup has them.
    QString checkLog = workspace.filePath(QStringLiteral("check.log"));
    QString realLog = workspace.filePath(QStringLiteral("up.log"));
    if (setup == Setup::LogWhereDataDbLinkLeads)
        checkLog = realLog = QStringLiteral("disk/patients.sqlite");
    QStringList backup;
    std::unique_ptr<SmallDisk> disk;
    if (setup == Setup::RoomForOneCopyOfTwo) {
        disk = std::make_unique<SmallDisk>(56);
        if (!disk->isMounted())
            QSKIP(qPrintable(disk->whyNotMounted()));
        backup = QStringList{ QStringLiteral("--backup"), disk->path() };
    }
    // Where the real run must leave every byte as it was, too.
    const bool realRunChangesNothing = exitCode == 2 || setup == Setup::RoomForOneCopyOfTwo;
    const QMap<QString, QByteArray> before = DbUpdateTool::directoryContents(work);

    const ToolRun check = DbUpdateTool::run(
        work, backup + QStringList{ QStringLiteral("--check"), checkLog }, QStringList(), launcher);
    QVERIFY(!check.crashed);
    if (exitCode != 2)
        QVERIFY(DbUpdateTool::fileContents(checkLog).startsWith(
            "Info: dbupdate 1.0.0 (schema version 2): check of "));
    const QStringList changedByCheck
        = DbUpdateTool::differences(before, DbUpdateTool::directoryContents(work));
    QVERIFY2(changedByCheck.isEmpty(), qPrintable(changedByCheck.join(QLatin1Char(' '))));

    const ToolRun real
        = DbUpdateTool::run(work, backup + QStringList{ realLog }, QStringList(), launcher);
    QVERIFY(!real.crashed);
    QVERIFY(TestSystem::setAccess(work, Access::ReadWrite));
    if (realRunChangesNothing) {
        const QStringList changedByRun
            = DbUpdateTool::differences(before, DbUpdateTool::directoryContents(work));
        QVERIFY2(changedByRun.isEmpty(), qPrintable(changedByRun.join(QLatin1Char(' '))));
    }
    if (disk)
        QCOMPARE(DbUpdateTool::directoryContents(disk->path()), (QMap<QString, QByteArray>()));
    const QString directory = QDir::toNativeSeparators(work);
    for (QString &line : outcome) {
        line.replace(QLatin1String("%1"), directory);
        if (disk)
            line.replace(QLatin1String("%2"), QDir::toNativeSeparators(disk->path()));
    }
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
            .replace(QLatin1String("were written again"), QLatin1String("would be written again"))
            .replace(QLatin1String("were replaced"), QLatin1String("would be replaced"));
        expected << line;
    }
    QCOMPARE(QString::fromUtf8(check.standardError).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             expected);
    QCOMPARE(check.exitCode, exitCode);
}

QTEST_GUILESS_MAIN(tst_DbUpdateTool)
#include "tst_dbupdate_tool.moc"
