// SPDX-License-Identifier: MIT
// The upgrade framework as the real tool shows it: version rows, failure reports, table copies
// that keep every value, and the files it refuses or gives up on, which it leaves as they were.
// Interrupted runs are the recovery test's.
#include "childprocess.h"
#include "dbupdatetool.h"
#include "testsystem.h"
#include "workspace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

namespace {

QVariantList column(const QString &fileName, const QString &query)
{
    QVariantList values;
    for (const QVariantList &row : Workspace::rows(fileName, query))
        values << row.value(0);
    return values;
}

bool tableExists(const QString &fileName, const QString &table)
{
    return !Workspace::rows(
                fileName,
                QStringLiteral("select 1 from sqlite_master where name = '%1'").arg(table))
                .isEmpty();
}

const QStringList databaseFiles = DbUpdateTool::databaseFileNames();

using FileContents = QHash<QString, QByteArray>;

// The bytes of each database file of the current directory.
FileContents databaseFileContents()
{
    FileContents contents;
    for (const QString &file : databaseFiles)
        contents[file] = DbUpdateTool::fileContents(file);
    return contents;
}

// The files from firstFile on that are no longer byte for byte as they were.
QStringList changedFiles(const FileContents &before, const QString &firstFile)
{
    QStringList changed;
    for (int i = databaseFiles.indexOf(firstFile); i < databaseFiles.size(); ++i) {
        if (DbUpdateTool::fileContents(databaseFiles.at(i)) != before.value(databaseFiles.at(i)))
            changed << databaseFiles.at(i);
    }
    return changed;
}

} // namespace

class tst_DbUpdateFramework : public QObject
{
    Q_OBJECT

private slots:
    void versionGroups_data();
    void versionGroups();
    void failureReportLine();
    void copyKeepsEveryValue();
    void collisionLeavesTheFileAsItWas();
    void columnMissingInNewTableLeavesTheFileAsItWas();
    void emptyTableIsRebuilt();
    void missingFilesAreCreatedAndUpgraded();
    void unusableFileEndsTheRun_data();
    void unusableFileEndsTheRun();
    void lockedFileEndsTheRunAfterOneWait_data();
    void lockedFileEndsTheRunAfterOneWait();
    void secondToolWaitingForTheFirstUpgradesNothingTwice();
    void readOnlyFileEndsTheRun();
    void readOnlyFileIsSaidWithItsRemedy_data();
    void readOnlyFileIsSaidWithItsRemedy();
    void hotJournalInADirectoryTheToolCannotWrite();
    void secondRunChangesNoSchema();
    void fileWithNothingToChangeKeepsEveryByte();
    void newerFileIsLeftAsItWas_data();
    void newerFileIsLeftAsItWas();
    void oldCopyOfARebuiltTable_data();
    void oldCopyOfARebuiltTable();
    void damagedFileIsLeftAsItWas_data();
    void damagedFileIsLeftAsItWas();
    void rollbackBySqliteLeavesTheFileAsItWas_data();
    void rollbackBySqliteLeavesTheFileAsItWas();
    void writeCheckDependsOnNoTableName();
};

void tst_DbUpdateFramework::versionGroups_data()
{
    QTest::addColumn<QStringList>("versionRows");
    QTest::addColumn<bool>("versionOneGroupRuns");
    QTest::addColumn<bool>("versionTwoGroupRuns");

    const QString create = QStringLiteral("create table version(version integer)");
    const QString insert = QStringLiteral("insert into version values(%1)");
    QTest::newRow("no version table") << QStringList() << true << true;
    QTest::newRow("empty version table") << QStringList{ create } << true << true;
    QTest::newRow("0") << QStringList{ create, insert.arg(0) } << true << true;
    QTest::newRow("1") << QStringList{ create, insert.arg(1) } << false << true;
    QTest::newRow("2") << QStringList{ create, insert.arg(2) } << false << false;
    QTest::newRow("several rows, first 1")
        << QStringList{ create, insert.arg(1), insert.arg(0), insert.arg(2) } << false << true;
}

// The groups are told apart by what they leave in data.db: the first creates detail, the second
// the trigger on patient.
void tst_DbUpdateFramework::versionGroups()
{
    QFETCH(QStringList, versionRows);
    QFETCH(bool, versionOneGroupRuns);
    QFETCH(bool, versionTwoGroupRuns);

    Workspace workspace;
    QVERIFY(workspace.isValid());
    const QStringList schema = QStringList{
        QStringLiteral("create table patient (id integer primary key, sampleNo, date)")
    } + versionRows;
    QVERIFY(Workspace::execute(QStringLiteral("data.db"), schema));
    QVERIFY(DbUpdateTool::makeSettingsOnlyFiles(workspace.path()));
    QVERIFY(Workspace::execute(QStringLiteral("profile.db"), versionRows));
    QVERIFY(Workspace::execute(QStringLiteral("qc.db"), QStringList{ QStringLiteral("vacuum") }));

    const ToolRun run = DbUpdateTool::run(workspace.path());
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);

    const QVariantList two{ 2 };
    QCOMPARE(column(QStringLiteral("profile.db"), QStringLiteral("select version from version")),
             two);
    QCOMPARE(column(QStringLiteral("data.db"), QStringLiteral("select version from version")), two);
    QCOMPARE(tableExists(QStringLiteral("data.db"), QStringLiteral("detail")), versionOneGroupRuns);
    QCOMPARE(tableExists(QStringLiteral("data.db"), QStringLiteral("on_delete_patient")),
             versionTwoGroupRuns);
    QCOMPARE(tableExists(QStringLiteral("profile.db"), QStringLiteral("curveInfo")),
             versionOneGroupRuns);
    QVERIFY(!tableExists(QStringLiteral("qc.db"), QStringLiteral("version")));
}

// Each item followed by one space, unquoted, the file relative to the source tree.
void tst_DbUpdateFramework::failureReportLine()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeSettingsOnlyFiles(workspace.path()));
    QCOMPARE(DbUpdateTool::run(workspace.path(), { QStringLiteral("update.log") }).exitCode, 0);
    const QString log = QString::fromUtf8(DbUpdateTool::logText(QStringLiteral("update.log")));

    const QString data = QStringLiteral("dbupdate/updatedata.cpp");
    const int alterLine = DbUpdateTool::sourceLine(data, QStringLiteral("add sampleType text"));
    QVERIFY(alterLine > 0);
    QVERIFY2(log.contains(QStringLiteral("Warning: dbupdate/updatedata.cpp ( %1 ):  no such table: "
                                         "patient Unable to execute statement : [ alter table "
                                         "patient add sampleType text ] \n")
                              .arg(alterLine)),
             qPrintable(log));

    // Steps of the framework itself name the framework's file.
    const QString base = QStringLiteral("dbupdate/updatebase.cpp");
    const int renameLine = DbUpdateTool::sourceLine(base, QStringLiteral("rename to %2"));
    QVERIFY(renameLine > 0);
    QVERIFY(log.contains(QStringLiteral("Warning: dbupdate/updatebase.cpp ( %1 ):  no such table: "
                                        "user Unable to execute statement : [ alter table user "
                                        "rename to user_bak ] \n")
                             .arg(renameLine)));

    // A statement of several lines is printed with its line breaks.
    QVERIFY(log.contains(QStringLiteral(" : [ create trigger on_delete_patient after delete on "
                                        "patient\nbegin\n\tdelete from exam where")));
    QVERIFY(!log.contains(DbUpdateTool::sourceFile(QString())));
}

// The old rows reach the rebuilt table with their storage classes and values unchanged: Qt's
// insert-statement builder would write the blob as hexadecimal text.
void tst_DbUpdateFramework::copyKeepsEveryValue()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(Workspace::execute(
        QStringLiteral("profile.db"),
        { QStringLiteral("create table user (id integer primary key, name text unique, "
                         "password text, level integer)"),
          QStringLiteral("insert into user values(1, 'O''Neil', x'00ff27', 9223372036854775807)"),
          QStringLiteral("insert into user values(2, '张医生', NULL, 0.30000000000000004)"),
          QStringLiteral("insert into user values(8589934592, 'quote''s \"double\"', '', "
                         "-4294967297)"),
          QStringLiteral("insert into user values(4, 'x', x'', 1e300)"),
          QStringLiteral("insert into user values(5, 'y', 'line' || char(10) || 'break', NULL)"),
          QStringLiteral("insert into user values(6, 'z', 'ünïcødé', 12)") }));
    const QString query = QStringLiteral(
        "select id, typeof(name), name, typeof(password), password, typeof(level), level "
        "from user order by id");
    const QList<QVariantList> before = Workspace::rows(QStringLiteral("profile.db"), query);
    QCOMPARE(before.size(), 6);

    QCOMPARE(DbUpdateTool::run(workspace.path()).exitCode, 0);

    QCOMPARE(Workspace::rows(QStringLiteral("profile.db"), query), before);
    QCOMPARE(column(QStringLiteral("profile.db"),
                    QStringLiteral("select count(*) from user where hide = 0")),
             QVariantList{ 6 });
}

// Two user names that differ only in letter case collide in the new table: the file is left as
// it was, so that once the engineer has renamed one of them the next run upgrades it.
void tst_DbUpdateFramework::collisionLeavesTheFileAsItWas()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    const QString users
        = QStringLiteral("insert into user values(1, 'admin', 'a', 9), "
                         "(2, 'Bob', 'b', 1), (3, '%1', 'c', 1), (4, 'carol', 'd', 1)");
    QVERIFY(Workspace::execute(
        QStringLiteral("profile.db"),
        { QStringLiteral("delete from user"), users.arg(QStringLiteral("ADMIN")) }));
    const FileContents before = databaseFileContents();

    const ToolRun run = DbUpdateTool::run(workspace.path(), { QStringLiteral("update.log") });
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(changedFiles(before, QStringLiteral("profile.db")), QStringList());
    const QString log = QString::fromUtf8(DbUpdateTool::logText(QStringLiteral("update.log")));
    QVERIFY2(log.contains(QStringLiteral("UNIQUE constraint failed: user.name")), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("'ADMIN'")));
    QVERIFY(log.contains(QStringLiteral("Warning: Can't upgrade profile.db: the rows of user_bak "
                                        "could not be copied into the new user; the file is left "
                                        "as it was\n")));

    // The engineer's fix, and the same fix in files that never met the tool.
    const QStringList fix{ QStringLiteral("update user set name = 'admin2' where id = 3") };
    QVERIFY(Workspace::execute(QStringLiteral("profile.db"), fix));
    const QString fresh = workspace.filePath(QStringLiteral("fresh"));
    QVERIFY(DbUpdateTool::makeLegacyFiles(fresh, 0));
    QVERIFY(Workspace::execute(
        fresh + QStringLiteral("/profile.db"),
        QStringList{ QStringLiteral("delete from user"), users.arg(QStringLiteral("ADMIN")) }
            + fix));
    QCOMPARE(DbUpdateTool::run(workspace.path()).exitCode, 0);
    QCOMPARE(DbUpdateTool::run(fresh).exitCode, 0);
    for (const QString &file : databaseFiles)
        QCOMPARE(DbUpdateTool::databaseState(file),
                 DbUpdateTool::databaseState(fresh + QLatin1Char('/') + file));
}

void tst_DbUpdateFramework::columnMissingInNewTableLeavesTheFileAsItWas()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(Workspace::execute(
        QStringLiteral("profile.db"),
        { QStringLiteral("create table user (id integer primary key, name text, email text)"),
          QStringLiteral("insert into user values(1, 'admin', 'a@b'), (2, 'bob', NULL)") }));
    const QByteArray before = DbUpdateTool::fileContents(QStringLiteral("profile.db"));

    QCOMPARE(DbUpdateTool::run(workspace.path()).exitCode, 1);
    QCOMPARE(DbUpdateTool::fileContents(QStringLiteral("profile.db")), before);
    QVERIFY(!QFile::exists(QStringLiteral("data.db")));
}

void tst_DbUpdateFramework::emptyTableIsRebuilt()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(Workspace::execute(
        QStringLiteral("profile.db"),
        { QStringLiteral(
            "create table user (id integer primary key, name text, password text)") }));

    QCOMPARE(DbUpdateTool::run(workspace.path()).exitCode, 0);
    QVERIFY(!tableExists(QStringLiteral("profile.db"), QStringLiteral("user_bak")));
    QVERIFY(column(QStringLiteral("profile.db"),
                   QStringLiteral("select sql from sqlite_master where name = 'user'"))
                .value(0)
                .toString()
                .contains(QStringLiteral("hide integer default 0")));
}

// The files beside the workstation's profile.db are made as a complete run makes them.
void tst_DbUpdateFramework::missingFilesAreCreatedAndUpgraded()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeSettingsOnlyFiles(workspace.path()));
    const ToolRun run = DbUpdateTool::run(workspace.path());
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);

    for (const QString &file : databaseFiles)
        QVERIFY2(QFile::exists(file), qPrintable(file));
    const QString tables
        = QStringLiteral("select name from sqlite_master where type = 'table' order by name");
    QCOMPARE(column(QStringLiteral("profile.db"), tables),
             (QVariantList{ QStringLiteral("curveInfo"), QStringLiteral("profile"),
                            QStringLiteral("user"), QStringLiteral("version") }));
    QCOMPARE(column(QStringLiteral("data.db"), tables),
             (QVariantList{ QStringLiteral("department"), QStringLiteral("detail"),
                            QStringLiteral("diagnosis"), QStringLiteral("doctor"),
                            QStringLiteral("operator"), QStringLiteral("sex"),
                            QStringLiteral("treatmentRoom"), QStringLiteral("version") }));
    QCOMPARE(column(QStringLiteral("qc.db"), tables), QVariantList());
    QCOMPARE(column(QStringLiteral("profile.db"), QStringLiteral("select version from version")),
             QVariantList{ 2 });
    QCOMPARE(column(QStringLiteral("data.db"), QStringLiteral("select version from version")),
             QVariantList{ 2 });
}

void tst_DbUpdateFramework::unusableFileEndsTheRun_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("directory");

    for (const QString &file : databaseFiles) {
        QTest::addRow("%s is a directory", qPrintable(file)) << file << true;
        QTest::addRow("%s is not a database", qPrintable(file)) << file << false;
    }
}

// The file is reported and left as it was; the files after it are not even opened.
void tst_DbUpdateFramework::unusableFileEndsTheRun()
{
    QFETCH(QString, file);
    QFETCH(bool, directory);

    Workspace workspace;
    QVERIFY(workspace.isValid());
    // The files before it are the workstation's; those after it are not there.
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    for (int i = databaseFiles.indexOf(file); i < databaseFiles.size(); ++i)
        QVERIFY(QFile::remove(databaseFiles.at(i)));
    const QByteArray garbage = QByteArray("this is a text file, not a database\n").repeated(64);
    if (directory) {
        QVERIFY(QDir().mkdir(file));
    } else {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(garbage);
    }

    const ToolRun run = DbUpdateTool::run(workspace.path(), { QStringLiteral("update.log") });
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);

    const QString log = QString::fromUtf8(DbUpdateTool::logText(QStringLiteral("update.log")));
    QVERIFY2(log.contains(QStringLiteral("Warning: Can't open %1: ").arg(file)), qPrintable(log));
    if (directory)
        QVERIFY(QFileInfo(file).isDir());
    else
        QCOMPARE(DbUpdateTool::fileContents(file), garbage);
    for (int i = databaseFiles.indexOf(file) + 1; i < databaseFiles.size(); ++i)
        QVERIFY2(!QFile::exists(databaseFiles.at(i)), qPrintable(databaseFiles.at(i)));
}

void tst_DbUpdateFramework::lockedFileEndsTheRunAfterOneWait_data()
{
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("outcome");

    const QString cause = QStringLiteral("database is locked: another program, perhaps the "
                                         "workstation application, has the file open; close it "
                                         "and run the tool again");
    QTest::newRow("write lock") << QStringLiteral(
        "begin immediate") << QStringLiteral("Warning: Can't write data.db: database is locked")
                                << QStringLiteral("it cannot be written: ") + cause;
    // Others cannot even read the file.
    QTest::newRow("exclusive lock")
        << QStringLiteral("begin exclusive")
        << QStringLiteral("Warning: Can't open data.db: database is locked")
        << QStringLiteral("it cannot be opened: ") + cause;
}

// Another program's lock: one busy timeout, one report, its likely cause on the terminal,
// nothing written, later files untouched.
void tst_DbUpdateFramework::lockedFileEndsTheRunAfterOneWait()
{
    QFETCH(QString, lock);
    QFETCH(QString, logLine);
    QFETCH(QString, outcome);

    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    const QByteArray data = DbUpdateTool::fileContents(QStringLiteral("data.db"));
    const QByteArray qc = DbUpdateTool::fileContents(QStringLiteral("qc.db"));

    const QString connection = QStringLiteral("application");
    ToolRun run;
    {
        QSqlDatabase application = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        application.setDatabaseName(QStringLiteral("data.db"));
        QVERIFY(application.open());
        QSqlQuery query(application);
        QVERIFY(query.exec(lock));
        // An exclusive lock is taken with the first write.
        QVERIFY(query.exec(QStringLiteral("pragma user_version = 0")));
        run = DbUpdateTool::run(workspace.path(), { QStringLiteral("update.log") });
        QVERIFY(query.exec(QStringLiteral("rollback")));
    }
    QSqlDatabase::removeDatabase(connection);

    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    const QString log = QString::fromUtf8(DbUpdateTool::logText(QStringLiteral("update.log")));
    QVERIFY2(log.contains(logLine), qPrintable(log));
    QCOMPARE(QString::fromUtf8(run.standardError),
             QStringLiteral("profile.db: upgraded from schema version 0 to 2\n"
                            "data.db: left as it was: %1\n"
                            "qc.db: left alone: the run stopped at data.db\n")
                 .arg(outcome));
    QVERIFY(!log.contains(QStringLiteral("updatedata.cpp")));
    QCOMPARE(DbUpdateTool::fileContents(QStringLiteral("data.db")), data);
    QCOMPARE(DbUpdateTool::fileContents(QStringLiteral("qc.db")), qc);
    QCOMPARE(column(QStringLiteral("profile.db"), QStringLiteral("select version from version")),
             QVariantList{ 2 });
}

// Two tools started at once: the second waits for the first one's lock and must then find the
// file as the first left it, not as it read it when it opened it. The test plays the first tool:
// it holds the write lock while the second starts, then leaves version 2 behind.
void tst_DbUpdateFramework::secondToolWaitingForTheFirstUpgradesNothingTwice()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    const QString profileDb = QStringLiteral("profile.db");
    const QString userDefinition = DbUpdateTool::definitionOf(profileDb, QStringLiteral("user"));

    const QString connection = QStringLiteral("firstTool");
    ToolRun run;
    {
        QSqlDatabase first = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        first.setDatabaseName(profileDb);
        QVERIFY(first.open());
        QSqlQuery query(first);
        QVERIFY(query.exec(QStringLiteral("begin immediate")));
        QProcess second;
        second.setWorkingDirectory(workspace.path());
        QVERIFY(
            startChildProcess(second, DbUpdateTool::executable(), { QStringLiteral("up.log") }));
        // Time for the second tool to open the file, read version 0 and wait for the lock,
        // well within its busy timeout of 5 s.
        QTest::qWait(1500);
        QVERIFY(query.exec(QStringLiteral("create table version(version integer)")));
        QVERIFY(query.exec(QStringLiteral("insert into version values(2)")));
        QVERIFY(query.exec(QStringLiteral("commit")));
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(
            TestSystem::withLineFeeds(second.readAllStandardError())
                .startsWith(
                    "profile.db: already at schema version 2; its default settings were written "
                    "again\n"),
            "the second tool did not see the first one's version");
    }
    QSqlDatabase::removeDatabase(connection);
    // The user table was not rebuilt a second time.
    QCOMPARE(DbUpdateTool::definitionOf(profileDb, QStringLiteral("user")), userDefinition);
    QVERIFY(!DbUpdateTool::logText(QStringLiteral("up.log")).contains("user_bak"));
}

void tst_DbUpdateFramework::readOnlyFileEndsTheRun()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    using TestSystem::Access;
    QVERIFY(TestSystem::setAccess(QStringLiteral("data.db"), Access::ReadOnly));
    const QByteArray data = DbUpdateTool::fileContents(QStringLiteral("data.db"));

    // The superuser writes read-only files, so the tool then runs as nobody, with the directory
    // and the other files open to everyone.
    bool available = false;
    const QStringList launcher = DbUpdateTool::asAnotherUser(&available);
    if (!available)
        QSKIP("running as the superuser without setpriv to become another user");
    if (!launcher.isEmpty()) {
        QVERIFY(TestSystem::setAccess(workspace.path(), Access::ReadWrite));
        QVERIFY(TestSystem::setAccess(QStringLiteral("profile.db"), Access::ReadWrite));
        QVERIFY(TestSystem::setAccess(QStringLiteral("qc.db"), Access::ReadWrite));
    }

    const ToolRun run = DbUpdateTool::run(workspace.path(), { QStringLiteral("update.log") },
                                          QStringList(), launcher);
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    const QString log = QString::fromUtf8(DbUpdateTool::logText(QStringLiteral("update.log")));
    QVERIFY2(log.contains(QStringLiteral("Warning: Can't write data.db: attempt to write a "
                                         "readonly database")),
             qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("updatedata.cpp")));
    QCOMPARE(DbUpdateTool::fileContents(QStringLiteral("data.db")), data);
    QCOMPARE(column(QStringLiteral("profile.db"), QStringLiteral("select version from version")),
             QVariantList{ 2 });
}

void tst_DbUpdateFramework::readOnlyFileIsSaidWithItsRemedy_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The files that change; every other stays byte for byte as it was.
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QString>("line");

    // Nobody writes a file with Windows' read-only attribute, so running the tool as another user
    // would not help.
    const QString refusal
        = QStringLiteral("left as it was: it cannot be written: attempt to write a readonly "
                         "database")
        + (TestSystem::marksFilesReadOnly()
               ? QStringLiteral(": the file has the read-only attribute (as files copied from a "
                                "disc have); clear it (attrib -r data.db, or in the file's "
                                "Properties) and run the tool again")
               : QString());
    QTest::newRow("upgrade") << QStringList() << QStringList{ QStringLiteral("profile.db") }
                             << QStringLiteral("data.db: ") + refusal;
    QTest::newRow("check") << QStringList{ QStringLiteral("--check") } << QStringList()
                           << QStringLiteral("data.db: would be ") + refusal;
}

void tst_DbUpdateFramework::readOnlyFileIsSaidWithItsRemedy()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, changed);
    QFETCH(QString, line);

    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    using TestSystem::Access;
    QVERIFY(TestSystem::setAccess(QStringLiteral("data.db"), Access::ReadOnly));
    // The superuser writes read-only files, so the tool then runs as nobody, with the directory
    // and the other files open to everyone.
    bool available = false;
    const QStringList launcher = DbUpdateTool::asAnotherUser(&available);
    if (!available)
        QSKIP("running as the superuser without setpriv to become another user");
    if (!launcher.isEmpty()) {
        QVERIFY(TestSystem::setAccess(workspace.path(), Access::ReadWrite));
        QVERIFY(TestSystem::setAccess(QStringLiteral("profile.db"), Access::ReadWrite));
        QVERIFY(TestSystem::setAccess(QStringLiteral("qc.db"), Access::ReadWrite));
    }
    const QMap<QString, QByteArray> before = DbUpdateTool::directoryContents();

    const ToolRun run = DbUpdateTool::run(workspace.path(), arguments, QStringList(), launcher);
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    const QStringList lines
        = QString::fromUtf8(run.standardError).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.contains(line), qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(DbUpdateTool::differences(before, DbUpdateTool::directoryContents()), changed);
    QVERIFY(TestSystem::setAccess(QStringLiteral("data.db"), Access::ReadWrite));
}

// A journal that an interrupted program left beside the file must be played back before the file
// can be read, and that needs the directory writable: the engineer is told so, not just "I/O".
void tst_DbUpdateFramework::hotJournalInADirectoryTheToolCannotWrite()
{
    const QString whyNot = TestSystem::whyFilesLeaveReadOnlyDirectories();
    if (!whyNot.isEmpty())
        QSKIP(qPrintable(whyNot));
    bool available = false;
    const QStringList launcher = DbUpdateTool::asAnotherUser(&available);
    if (!available)
        QSKIP("needs setpriv to become another user");
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    QVERIFY(DbUpdateTool::leaveHotJournal(QStringLiteral("profile.db")));
    using TestSystem::Access;
    for (const QString &file : databaseFiles + QStringList{ QStringLiteral("profile.db-journal") })
        QVERIFY(TestSystem::setAccess(file, Access::ReadWrite));
    QVERIFY(TestSystem::setAccess(workspace.path(), Access::ReadOnly));
    const FileContents before = databaseFileContents();

    const ToolRun run = DbUpdateTool::run(workspace.path(), QStringList(), QStringList(), launcher);
    QVERIFY(TestSystem::setAccess(workspace.path(), Access::ReadWrite));
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    const QByteArray outcome
        = run.standardError.mid(run.standardError.indexOf("\nprofile.db: ") + 1);
    QVERIFY2(outcome.startsWith("profile.db: left as it was: it cannot be opened ("),
             run.standardError.constData());
    QVERIFY2(outcome.contains(QByteArray(
                 QByteArray("): profile.db-journal was left by an interrupted program and must "
                            "be played back into the file first, but ")
                 + QDir::toNativeSeparators(workspace.path()).toUtf8()
                 + " cannot be written; run the tool as a user who may write "
                   "there\n")),
             outcome.constData());
    // SQLite may have played the journal back into profile.db before it found that it could not
    // delete it; the files after it were not opened.
    QCOMPARE(changedFiles(before, QStringLiteral("data.db")), QStringList());
}

void tst_DbUpdateFramework::secondRunChangesNoSchema()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    QCOMPARE(DbUpdateTool::run(workspace.path()).exitCode, 0);
    const QString schema
        = QStringLiteral("select type, name, sql from sqlite_master order by name");
    QHash<QString, QList<QVariantList>> before;
    for (const QString &file : databaseFiles)
        before[file] = Workspace::rows(file, schema);

    const ToolRun run = DbUpdateTool::run(workspace.path(), { QStringLiteral("update.log") });
    QCOMPARE(run.exitCode, 0);
    for (const QString &file : databaseFiles)
        QCOMPARE(Workspace::rows(file, schema), before.value(file));
    // Only the settings that exist already are reported.
    const QString log = QString::fromUtf8(DbUpdateTool::logText(QStringLiteral("update.log")));
    QVERIFY(!log.contains(QStringLiteral("updatedata.cpp")));
    QVERIFY(!log.contains(QStringLiteral("updatebase.cpp")));
    QVERIFY(log.contains(QStringLiteral("insert or abort into profile values('schedule/sample'")));
}

// "Nothing to change" is true to the byte: the transaction that found nothing to do is rolled
// back, not committed with a new change counter in the file's header.
void tst_DbUpdateFramework::fileWithNothingToChangeKeepsEveryByte()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 2));
    const FileContents before = databaseFileContents();

    const ToolRun run = DbUpdateTool::run(workspace.path());
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.standardError.contains("\ndata.db: nothing to change (already at schema version "
                                        "2)\n"),
             run.standardError.constData());
    QCOMPARE(changedFiles(before, QStringLiteral("profile.db")),
             QStringList{ QStringLiteral("profile.db") });
    QCOMPARE(QDir().entryList(QDir::Files),
             (QStringList{ QStringLiteral("data.db"), QStringLiteral("profile.db"),
                           QStringLiteral("qc.db") }));
}

void tst_DbUpdateFramework::newerFileIsLeftAsItWas_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("version");

    QTest::newRow("profile.db at 3") << QStringLiteral("profile.db") << 3;
    QTest::newRow("profile.db at 99") << QStringLiteral("profile.db") << 99;
    QTest::newRow("data.db at 3") << QStringLiteral("data.db") << 3;
}

// A file of a newer release is never lowered to version 2 nor given this release's settings; the
// run ends there, so the engineer sees that the software is older than its data.
void tst_DbUpdateFramework::newerFileIsLeftAsItWas()
{
    QFETCH(QString, file);
    QFETCH(int, version);

    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 2));
    QVERIFY(Workspace::execute(file,
                               { QStringLiteral("update version set version = %1").arg(version) }));
    const FileContents before = databaseFileContents();

    const ToolRun run = DbUpdateTool::run(workspace.path(), { QStringLiteral("update.log") });
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    const QString log = QString::fromUtf8(DbUpdateTool::logText(QStringLiteral("update.log")));
    QVERIFY2(
        log.contains(QStringLiteral("Warning: %1 has schema version %2, newer than this tool's "
                                    "2; it is left as it was\n")
                         .arg(file)
                         .arg(version)),
        qPrintable(log));
    QCOMPARE(changedFiles(before, file), QStringList());
}

void tst_DbUpdateFramework::oldCopyOfARebuiltTable_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("oldCopy");
    QTest::addColumn<bool>("refused");

    // Left by an older tool's failed copy, or by hand.
    QTest::newRow("user_bak") << 0 << QStringLiteral("profile.db") << QStringLiteral("user_bak")
                              << true;
    QTest::newRow("department_bak")
        << 0 << QStringLiteral("data.db") << QStringLiteral("department_bak") << true;
    QTest::newRow("operator_bak, rebuilt last")
        << 0 << QStringLiteral("data.db") << QStringLiteral("operator_bak") << true;
    QTest::newRow("Doctor_BAK, other letter case")
        << 0 << QStringLiteral("data.db") << QStringLiteral("Doctor_BAK") << true;
    // Nothing is rebuilt from version 1 on, so such a table is none of the run's business.
    QTest::newRow("user_bak at version 1")
        << 1 << QStringLiteral("profile.db") << QStringLiteral("user_bak") << false;
}

// A table's old copy that this run did not make may hold the only complete copy of its rows:
// the run neither merges it into the table nor drops it, and stops before changing the file.
void tst_DbUpdateFramework::oldCopyOfARebuiltTable()
{
    QFETCH(int, version);
    QFETCH(QString, file);
    QFETCH(QString, oldCopy);
    QFETCH(bool, refused);

    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), version));
    const QString table = oldCopy.left(oldCopy.size() - 4);
    QVERIFY(Workspace::execute(
        file, { QStringLiteral("create table %1 as select * from %2").arg(oldCopy, table) }));
    const FileContents before = databaseFileContents();

    const ToolRun run = DbUpdateTool::run(workspace.path(), { QStringLiteral("update.log") });
    QVERIFY(!run.crashed);
    const QString log = QString::fromUtf8(DbUpdateTool::logText(QStringLiteral("update.log")));
    if (!refused) {
        QCOMPARE(run.exitCode, 0);
        QVERIFY(tableExists(file, oldCopy));
        return;
    }
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(
        log.contains(QStringLiteral("Warning: Can't upgrade %1: the table %2 is left over from "
                                    "an earlier upgrade; ")
                         .arg(file, oldCopy)),
        qPrintable(log));
    QCOMPARE(changedFiles(before, file), QStringList());
    // Nothing of the file was even tried.
    const QString source = file == QLatin1String("profile.db") ? QStringLiteral("updateprofile.cpp")
                                                               : QStringLiteral("updatedata.cpp");
    QVERIFY2(!log.contains(source), qPrintable(log));
}

void tst_DbUpdateFramework::damagedFileIsLeftAsItWas_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");

    QTest::newRow("a lookup table of data.db")
        << QStringLiteral("data.db") << QStringLiteral("sex");
    QTest::newRow("patient") << QStringLiteral("data.db") << QStringLiteral("patient");
    QTest::newRow("user of profile.db") << QStringLiteral("profile.db") << QStringLiteral("user");
    QTest::newRow("reagent of profile.db")
        << QStringLiteral("profile.db") << QStringLiteral("reagent");
}

// Random bytes over the page of one table, as a failing disk leaves it: the file is not touched,
// and the log names the problems that SQLite's check found.
void tst_DbUpdateFramework::damagedFileIsLeftAsItWas()
{
    QFETCH(QString, file);
    QFETCH(QString, table);

    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    QVERIFY(Workspace::damageTable(file, table));
    const QByteArray damaged = DbUpdateTool::fileContents(file);
    const QByteArray qc = DbUpdateTool::fileContents(QStringLiteral("qc.db"));

    const ToolRun run = DbUpdateTool::run(workspace.path(), { QStringLiteral("update.log") });
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(DbUpdateTool::fileContents(file), damaged);
    QCOMPARE(DbUpdateTool::fileContents(QStringLiteral("qc.db")), qc);
    const QString log = QString::fromUtf8(DbUpdateTool::logText(QStringLiteral("update.log")));
    QVERIFY2(
        log.contains(QStringLiteral("Warning: Can't upgrade %1: the file is damaged ").arg(file)),
        qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("Warning: Damaged %1: ").arg(file)), qPrintable(log));
}

void tst_DbUpdateFramework::rollbackBySqliteLeavesTheFileAsItWas_data()
{
    QTest::addColumn<QStringList>("schema");

    // The run's statements on reagent and profile then make SQLite undo the whole transaction.
    QTest::newRow("a trigger raising a rollback")
        << QStringList{ QStringLiteral("create trigger keepBuffer before delete on reagent "
                                       "begin select raise(rollback, 'Buffer is in use'); end") };
    QTest::newRow("a conflict clause that rolls back")
        << QStringList{ QStringLiteral("alter table profile rename to profile_old"),
                        QStringLiteral("create table profile (name text primary key on conflict "
                                       "rollback, value)"),
                        QStringLiteral("insert into profile select * from profile_old"),
                        QStringLiteral("drop table profile_old") };
}

// After SQLite has rolled the transaction back on its own, the statements after it would be
// committed one by one: the run must stop there instead.
void tst_DbUpdateFramework::rollbackBySqliteLeavesTheFileAsItWas()
{
    QFETCH(QStringList, schema);

    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 2));
    QVERIFY(Workspace::execute(QStringLiteral("profile.db"), schema));
    const FileContents before = databaseFileContents();

    const ToolRun run = DbUpdateTool::run(workspace.path(), { QStringLiteral("update.log") });
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(changedFiles(before, QStringLiteral("profile.db")), QStringList());
    const QString log = QString::fromUtf8(DbUpdateTool::logText(QStringLiteral("update.log")));
    QVERIFY2(log.contains(QStringLiteral("Warning: Can't upgrade profile.db: SQLite rolled the "
                                         "transaction back after: ")),
             qPrintable(log));
}

// A table that happens to be named like a scratch table of the tool is the application's.
void tst_DbUpdateFramework::writeCheckDependsOnNoTableName()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 2));
    const QStringList tables{ QStringLiteral("dbupdate_write_check"), QStringLiteral("write_check"),
                              QStringLiteral("probe") };
    for (const QString &file : { QStringLiteral("profile.db"), QStringLiteral("data.db") }) {
        for (const QString &table : tables)
            QVERIFY(Workspace::execute(file,
                                       { QStringLiteral("create table %1(x)").arg(table),
                                         QStringLiteral("insert into %1 values(1)").arg(table) }));
    }

    const ToolRun run = DbUpdateTool::run(workspace.path());
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);
    for (const QString &file : { QStringLiteral("profile.db"), QStringLiteral("data.db") }) {
        for (const QString &table : tables)
            QCOMPARE(column(file, QStringLiteral("select x from %1").arg(table)),
                     QVariantList{ 1 });
    }
}

QTEST_GUILESS_MAIN(tst_DbUpdateFramework)
#include "tst_dbupdate_framework.moc"
