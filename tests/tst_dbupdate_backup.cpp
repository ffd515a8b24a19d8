// SPDX-License-Identifier: MIT
// The copy kept before a file is changed (--backup DIR): made while the tool holds the file's
// write lock, equal to the file as the upgrade found it (committed WAL frames included), checked,
// never written over an earlier copy; and a file whose copy cannot be kept is left as it was.
#include "dbupdatetool.h"
#include "smalldisk.h"
#include "testsystem.h"
#include "workspace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <QVector>

#include <algorithm>
#include <cstdio>
#include <memory>

using DbUpdateTool::databaseFileNames;
using DbUpdateTool::databaseState;

namespace {

// The copies in directory, by the file they are a copy of.
QMultiMap<QString, QString> copiesIn(const QString &directory)
{
    static const QRegularExpression copyName(
        QStringLiteral("^(profile\\.db|data\\.db|qc\\.db)\\.\\d{4}-\\d\\d-\\d\\dT\\d{6}(-\\d+)?$"));
    QMultiMap<QString, QString> copies;
    for (const QString &name : QDir(directory).entryList(QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = copyName.match(name);
        if (match.hasMatch())
            copies.insert(match.captured(1), QDir(directory).filePath(name));
    }
    return copies;
}

QStringList integrityOf(const QString &fileName)
{
    QStringList results;
    for (const QVariantList &row :
         Workspace::rows(fileName, QStringLiteral("pragma integrity_check")))
        results << row.value(0).toString();
    return results;
}

// The line of standard error that says how file came out.
QByteArray outcomeLine(const QByteArray &standardError, const QString &file)
{
    for (const QByteArray &line : standardError.split('\n')) {
        if (line.startsWith(QByteArray(file.toUtf8() + ": ")))
            return line;
    }
    return QByteArray();
}

// Every file of a directory with its bytes.
QHash<QString, QByteArray> filesIn(const QString &directory)
{
    QHash<QString, QByteArray> files;
    for (const QString &name : QDir(directory).entryList(QDir::Files | QDir::Hidden))
        files[name] = DbUpdateTool::fileContents(QDir(directory).filePath(name));
    return files;
}

// The directories and files of a workstation (the files in work, the logs beside it) open to the
// user asAnotherUser() runs the tool as, and the directory for the copies closed to writing.
bool openToAnotherUser(const QString &workspace, const QString &work, const QString &copies)
{
    using TestSystem::Access;
    bool opened = TestSystem::setAccess(workspace, Access::ReadWrite)
        && TestSystem::setAccess(work, Access::ReadWrite);
    for (const QString &file : databaseFileNames())
        opened = opened && TestSystem::setAccess(QDir(work).filePath(file), Access::ReadWrite);
    return opened && TestSystem::setAccess(copies, Access::ReadOnly);
}

// The tool's own directories in which copies are made, left by a run that ended early.
QStringList workshopsIn(const QString &directory)
{
    return QDir(directory).entryList({ QStringLiteral(".dbupdate-*") },
                                     QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Where the copies stand after a run that ended early, compared whole: every entry of directory
// is a workshop (allowed only when workshopsLeft) or a copy that holds exactly the file as the
// legacy files in legacy hold it, with nothing beside it. Empty when so; otherwise what is wrong.
QString checkCopiesAfterEndingEarly(const QString &directory, const QString &legacy,
                                    bool workshopsLeft)
{
    const QMultiMap<QString, QString> copies = copiesIn(directory);
    QStringList others = QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                   | QDir::NoDotAndDotDot);
    for (const QString &workshop : workshopsIn(directory)) {
        if (!workshopsLeft)
            return QStringLiteral("%1 is left").arg(workshop);
        others.removeOne(workshop);
    }
    for (auto copy = copies.cbegin(); copy != copies.cend(); ++copy) {
        others.removeOne(QFileInfo(copy.value()).fileName());
        if (databaseState(copy.value()) != databaseState(QDir(legacy).filePath(copy.key())))
            return QStringLiteral("%1 is not the whole file").arg(copy.value());
    }
    if (!others.isEmpty())
        return QStringLiteral("left beside the copies: ") + others.join(QLatin1Char(' '));
    return QString();
}

// The writes of a run (counted from 1 over all of them) that go into a copy being made, found
// by a run with --backup on the legacy files in work, whose copies are then thrown away.
QVector<int> writesOfCopies(const QString &strace, const QString &work, const QString &copies)
{
    const QString trace = QDir(work).filePath(QStringLiteral("../writes"));
    const ToolRun traced = DbUpdateTool::run(
        work, { QStringLiteral("--backup"), copies }, DbUpdateTool::traceEnvironment(),
        { strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-y"),
          QStringLiteral("-o"), trace, QStringLiteral("-e"), QStringLiteral("trace=pwrite64") });
    QVector<int> writes;
    int write = 0;
    for (const QByteArray &line : DbUpdateTool::fileContents(trace).split('\n')) {
        if (!line.contains("pwrite64("))
            continue;
        ++write;
        if (line.contains("/.dbupdate-"))
            writes << write;
    }
    QFile::remove(trace);
    for (const QString &name : QDir(copies).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(QDir(copies).filePath(name));
    if (traced.crashed || traced.exitCode != 0)
        writes.clear();
    return writes;
}

} // namespace

class tst_DbUpdateBackup : public QObject
{
    Q_OBJECT

private slots:
    void copyIsKeptBeforeAnyChange_data();
    void copyIsKeptBeforeAnyChange();
    void copyNeverOverwritesAnEarlierOne();
    void fileWhoseCopyCannotBeKeptIsLeftAsItWas_data();
    void fileWhoseCopyCannotBeKeptIsLeftAsItWas();
    void unusableDirectoryIsAWrongCommandLine_data();
    void unusableDirectoryIsAWrongCommandLine();
    void checkSaysWhatARealRunWouldDo_data();
    void checkSaysWhatARealRunWouldDo();
    void copyIsNoMoreReadableThanItsFile_data();
    void copyIsNoMoreReadableThanItsFile();
    void interruptedCopyLeavesNothingUnderACopysName_data();
    void interruptedCopyLeavesNothingUnderACopysName();
    void nameChangedWhileACopyIsMade_data();
    void nameChangedWhileACopyIsMade();
};

void tst_DbUpdateBackup::copyIsKeptBeforeAnyChange_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("walFrames");
    QTest::addColumn<bool>("dataDbMissing");
    // The files the run changes, and so copies.
    QTest::addColumn<QStringList>("copied");

    const QStringList both{ QStringLiteral("data.db"), QStringLiteral("profile.db") };
    const QStringList profileOnly{ QStringLiteral("profile.db") };
    QTest::newRow("version 0") << 0 << false << false << both;
    // A copy of the file's bytes would lack what the WAL file holds.
    QTest::newRow("version 0, committed WAL frames not yet checkpointed")
        << 0 << true << false << both;
    // data.db has nothing to change, so nothing to copy; profile.db's settings are written again.
    QTest::newRow("version 2") << 2 << false << false << profileOnly;
    // A file the run creates had nothing to keep.
    QTest::newRow("data.db missing") << 0 << false << true << profileOnly;
}

void tst_DbUpdateBackup::copyIsKeptBeforeAnyChange()
{
    QFETCH(int, version);
    QFETCH(bool, walFrames);
    QFETCH(bool, dataDbMissing);
    QFETCH(QStringList, copied);

    Workspace workspace;
    QVERIFY(workspace.isValid());
    const QString work = workspace.filePath(QStringLiteral("work"));
    const QString copies = workspace.filePath(QStringLiteral("copies"));
    QVERIFY(DbUpdateTool::makeLegacyFiles(work, version));
    QVERIFY(QDir().mkdir(copies));
    if (dataDbMissing)
        QVERIFY(QFile::remove(QDir(work).filePath(QStringLiteral("data.db"))));
    if (walFrames) {
        for (const QString &file : copied) {
            QVERIFY(DbUpdateTool::commitInWal(
                QDir(work).filePath(file),
                { QStringLiteral("create table walOnly(x)"),
                  QStringLiteral("insert into walOnly values ('in the WAL file only')") }));
        }
    }
    // What each file holds as the upgrade finds it, read from a copy of all its files, so that
    // reading checkpoints nothing of the originals.
    const QString asFound = workspace.filePath(QStringLiteral("as-found"));
    QVERIFY(QDir().mkdir(asFound));
    for (const QString &name : QDir(work).entryList(QDir::Files))
        QVERIFY(QFile::copy(QDir(work).filePath(name), QDir(asFound).filePath(name)));
    QHash<QString, QStringList> before;
    for (const QString &file : databaseFileNames())
        before[file] = databaseState(QDir(asFound).filePath(file));

    const ToolRun run = DbUpdateTool::run(
        work, { QStringLiteral("--backup"), copies, workspace.filePath(QStringLiteral("up.log")) });
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);

    const QMultiMap<QString, QString> made = copiesIn(copies);
    QCOMPARE(made.uniqueKeys(), copied);
    for (const QString &file : copied) {
        QCOMPARE(made.values(file).size(), 1);
        const QString copy = made.value(file);
        QCOMPARE(databaseState(copy), before.value(file));
        QCOMPARE(integrityOf(copy), QStringList{ QStringLiteral("ok") });
        const QByteArray line = outcomeLine(run.standardError, file);
        QVERIFY2(line.endsWith(QByteArray("; its copy from before: "
                                          + QDir::toNativeSeparators(copy).toUtf8())),
                 run.standardError.constData());
    }
    QVERIFY2(!outcomeLine(run.standardError, QStringLiteral("qc.db")).contains("copy"),
             run.standardError.constData());
    // Nothing but the copies, and none of SQLite's files beside them.
    QCOMPARE(QDir(copies).entryList(QDir::Files | QDir::Hidden).size(), copied.size());
}

// Copies of earlier runs under every name that this run's copy of profile.db could take in the
// next seconds: the run takes a name of its own, and they keep their bytes.
void tst_DbUpdateBackup::copyNeverOverwritesAnEarlierOne()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    const QString work = workspace.filePath(QStringLiteral("work"));
    const QString copies = workspace.filePath(QStringLiteral("copies"));
    QVERIFY(DbUpdateTool::makeLegacyFiles(work, 0));
    QVERIFY(QDir().mkdir(copies));
    const QDateTime now = QDateTime::currentDateTime();
    for (int second = 0; second < 60; ++second) {
        QFile earlier(QDir(copies).filePath(
            QStringLiteral("profile.db.")
            + now.addSecs(second).toString(QStringLiteral("yyyy-MM-ddTHHmmss"))));
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("an earlier copy") > 0);
    }
    const QHash<QString, QByteArray> before = filesIn(copies);

    const ToolRun run = DbUpdateTool::run(work, { QStringLiteral("--backup"), copies });
    QCOMPARE(run.exitCode, 0);

    QHash<QString, QByteArray> after = filesIn(copies);
    for (auto file = before.cbegin(); file != before.cend(); ++file)
        QCOMPARE(after.take(file.key()), file.value());
    QCOMPARE(after.size(), 2);
    const QStringList made = after.keys();
    const auto profileCopy = std::find_if(made.cbegin(), made.cend(), [](const QString &name) {
        return name.startsWith(QLatin1String("profile.db."));
    });
    QVERIFY(profileCopy != made.cend());
    QVERIFY2(profileCopy->endsWith(QLatin1String("-2")), qPrintable(*profileCopy));
    QVERIFY(after.value(*profileCopy).startsWith("SQLite format 3"));
}

void tst_DbUpdateBackup::fileWhoseCopyCannotBeKeptIsLeftAsItWas_data()
{
    QTest::addColumn<QString>("obstacle");
    // The end of the line of profile.db; %1 is the directory for the copies.
    QTest::addColumn<QString>("why");

    QTest::newRow("a directory this user may not write")
        << QStringLiteral("read-only")
        << QStringLiteral("no copy of it could be kept in %1: this user may not write in %1");
    QTest::newRow("a disk without room for the copy")
        << QStringLiteral("small disk")
        << QStringLiteral("no copy of it could be kept in %1: %1 has 4 KiB free, the copies of "
                          "profile.db and data.db need 112 KiB together");
    // Room for each copy alone, not for both: the run would otherwise upgrade profile.db and
    // then stop at data.db, the files left at two schema versions.
    QTest::newRow("a disk with room for one copy of two")
        << QStringLiteral("room for one")
        << QStringLiteral("no copy of it could be kept in %1: %1 has 56 KiB free, the copies of "
                          "profile.db and data.db need 112 KiB together");
    // The disk fills as the copy is written (its second write fails as on a full disk).
    QTest::newRow("a copy that fills the disk as it is written")
        << QStringLiteral("disk fills")
        << QStringLiteral("no copy of it could be kept in %1: database or disk is full");
}

void tst_DbUpdateBackup::fileWhoseCopyCannotBeKeptIsLeftAsItWas()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, why);

    Workspace workspace;
    QVERIFY(workspace.isValid());
    const QString work = workspace.filePath(QStringLiteral("work"));
    QVERIFY(DbUpdateTool::makeLegacyFiles(work, 0));
    QString copies = workspace.filePath(QStringLiteral("copies"));
    QVERIFY(QDir().mkdir(copies));
    QStringList launcher;
    std::unique_ptr<SmallDisk> disk;
    if (obstacle == QLatin1String("read-only")) {
        bool available = false;
        launcher = DbUpdateTool::asAnotherUser(&available);
        if (!available)
            QSKIP("running as the superuser without setpriv to become another user");
        QVERIFY(openToAnotherUser(workspace.path(), work, copies));
    } else if (obstacle == QLatin1String("disk fills")) {
        QString whyNot;
        const QString strace = TestSystem::systemCallTracer(&whyNot);
        if (strace.isEmpty())
            QSKIP(qPrintable(whyNot));
        const QVector<int> writes = writesOfCopies(strace, work, copies);
        QVERIFY(writes.size() > 2);
        const int write = writes.at(1);
        QVERIFY(DbUpdateTool::makeLegacyFiles(work, 0));
        launcher = QStringList{ strace,
                                QStringLiteral("-f"),
                                QStringLiteral("-qq"),
                                QStringLiteral("-o"),
                                QStringLiteral("/dev/null"),
                                QStringLiteral("-e"),
                                QStringLiteral("trace=pwrite64"),
                                QStringLiteral("-e"),
                                QStringLiteral("inject=pwrite64:error=ENOSPC:when=%1").arg(write) };
    } else {
        const qint64 pages = QFileInfo(QDir(work).filePath(QStringLiteral("profile.db"))).size();
        disk = std::make_unique<SmallDisk>(
            obstacle == QLatin1String("small disk") ? 4 : int(pages / 1024));
        if (!disk->isMounted())
            QSKIP(qPrintable(disk->whyNotMounted()));
        copies = disk->path();
    }
    QHash<QString, QByteArray> before = filesIn(work);
    before.remove(QStringLiteral(".dbupdate"));

    const ToolRun run = DbUpdateTool::run(
        work, { QStringLiteral("--backup"), copies, workspace.filePath(QStringLiteral("up.log")) },
        DbUpdateTool::traceEnvironment(), launcher);
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    const QString directory = QDir::toNativeSeparators(copies);
    QCOMPARE(QString::fromUtf8(run.standardError),
             QStringLiteral("profile.db: left as it was: %1\n"
                            "data.db: left alone: the run stopped at profile.db\n"
                            "qc.db: left alone: the run stopped at profile.db\n")
                 .arg(QString(why).replace(QLatin1String("%1"), directory)));
    QHash<QString, QByteArray> after = filesIn(work);
    after.remove(QStringLiteral(".dbupdate"));
    QCOMPARE(after, before);
    QCOMPARE(QDir(copies).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                    | QDir::NoDotAndDotDot),
             QStringList());
}

void tst_DbUpdateBackup::unusableDirectoryIsAWrongCommandLine_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("why");

    QTest::newRow("not there") << QStringLiteral("no-such-directory")
                               << QStringLiteral("does not exist");
    QTest::newRow("a file") << QStringLiteral("profile.db") << QStringLiteral("is not a directory");
}

// A mistyped directory is found before anything is opened, not after the first file is changed.
void tst_DbUpdateBackup::unusableDirectoryIsAWrongCommandLine()
{
    QFETCH(QString, directory);
    QFETCH(QString, why);

    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    const QHash<QString, QByteArray> before = filesIn(workspace.path());
    const ToolRun run = DbUpdateTool::run(
        workspace.path(), { QStringLiteral("--backup"), directory, QStringLiteral("up.log") });
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.standardError.startsWith(QStringLiteral("dbupdate: The directory %1 for the "
                                                         "copies %2.\nUsage: ")
                                              .arg(directory, why)
                                              .toUtf8()),
             run.standardError.constData());
    QCOMPARE(filesIn(workspace.path()), before);
}

void tst_DbUpdateBackup::checkSaysWhatARealRunWouldDo_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("profileLine");

    QTest::newRow("room for the copies")
        << false
        << QStringLiteral("profile.db: would be upgraded from schema version 0 to 2; a copy of "
                          "it would be kept in %1");
    QTest::newRow("a directory this user may not write")
        << true
        << QStringLiteral("profile.db: would be left as it was: no copy of it could be kept in "
                          "%1: this user may not write in %1");
}

// A check makes no copy, but says whether and where a real run would keep one.
void tst_DbUpdateBackup::checkSaysWhatARealRunWouldDo()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, profileLine);

    QStringList launcher;
    if (readOnly) {
        bool available = false;
        launcher = DbUpdateTool::asAnotherUser(&available);
        if (!available)
            QSKIP("running as the superuser without setpriv to become another user");
    }
    Workspace workspace;
    QVERIFY(workspace.isValid());
    const QString work = workspace.filePath(QStringLiteral("work"));
    const QString copies = workspace.filePath(QStringLiteral("copies"));
    QVERIFY(DbUpdateTool::makeLegacyFiles(work, 0));
    QVERIFY(QDir().mkdir(copies));
    if (readOnly)
        QVERIFY(openToAnotherUser(workspace.path(), work, copies));
    const QHash<QString, QByteArray> before = filesIn(work);

    const ToolRun run
        = DbUpdateTool::run(work,
                            { QStringLiteral("--check"), QStringLiteral("--backup"), copies,
                              workspace.filePath(QStringLiteral("check.log")) },
                            QStringList(), launcher);
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, readOnly ? 1 : 0);
    QCOMPARE(QString::fromUtf8(outcomeLine(run.standardError, QStringLiteral("profile.db"))),
             QString(profileLine).replace(QLatin1String("%1"), QDir::toNativeSeparators(copies)));
    QHash<QString, QByteArray> after = filesIn(work);
    after.remove(QStringLiteral(".dbupdate"));
    QCOMPARE(after, before);
    QCOMPARE(QDir(copies).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                    | QDir::NoDotAndDotDot),
             QStringList());
}

void tst_DbUpdateBackup::copyIsNoMoreReadableThanItsFile_data()
{
    QTest::addColumn<int>("permissions");

    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ReadUser | QFileDevice::WriteUser;
    // The users' passwords: nobody but the owner reads them, in the copy either.
    QTest::newRow("0600") << int(owner);
    QTest::newRow("0640") << int(owner | QFileDevice::ReadGroup);
}

// Under the usual umask 022 a new file is readable by everyone; a copy is not, unless its file is.
void tst_DbUpdateBackup::copyIsNoMoreReadableThanItsFile()
{
    QFETCH(int, permissions);
    QString whyNot;
    const QString shell = TestSystem::posixShell(&whyNot);
    // Windows gives a copy the security its directory gives a new file.
    if (shell.isEmpty())
        QSKIP("permission bits and a umask are Unix's; a POSIX shell sets the umask");

    Workspace workspace;
    QVERIFY(workspace.isValid());
    const QString work = workspace.filePath(QStringLiteral("work"));
    const QString copies = workspace.filePath(QStringLiteral("copies"));
    QVERIFY(DbUpdateTool::makeLegacyFiles(work, 0));
    QVERIFY(QDir().mkdir(copies));
    for (const QString &file : databaseFileNames())
        QVERIFY(QFile::setPermissions(QDir(work).filePath(file),
                                      QFileDevice::Permissions(permissions)));

    const ToolRun run = DbUpdateTool::run(
        work, { QStringLiteral("--backup"), copies }, QStringList(),
        { shell, QStringLiteral("-c"), QStringLiteral("umask 022 && exec \"$0\" \"$@\"") });
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);

    const QMultiMap<QString, QString> made = copiesIn(copies);
    QCOMPARE(made.uniqueKeys(),
             (QStringList{ QStringLiteral("data.db"), QStringLiteral("profile.db") }));
    for (const QString &copy : made)
        QCOMPARE(int(QFileInfo(copy).permissions()), permissions);
    QCOMPARE(QDir(copies).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
             2);
}

void tst_DbUpdateBackup::interruptedCopyLeavesNothingUnderACopysName_data()
{
    // "abort" ends the run after a step of the copy (DBUPDATE_ABORT_AFTER), as a killed process
    // ends; a signal is sent at a write into a copy (strace).
    QTest::addColumn<QString>("signal");

    QTest::newRow("ended after any step") << QStringLiteral("abort");
    QTest::newRow("SIGKILL at a write") << QStringLiteral("KILL");
    // An engineer's Ctrl+C, a service manager stopping the tool: the half-made copy goes at once.
    QTest::newRow("SIGINT at a write") << QStringLiteral("INT");
    QTest::newRow("SIGTERM at a write") << QStringLiteral("TERM");
}

// A run that ends while a copy is made leaves nothing under a copy's name but whole copies; the
// next run removes what was left half made, says so, and keeps its copies.
void tst_DbUpdateBackup::interruptedCopyLeavesNothingUnderACopysName()
{
    QFETCH(QString, signal);
    Workspace workspace;
    QVERIFY(workspace.isValid());
    const QString legacy = workspace.filePath(QStringLiteral("legacy"));
    const QString work = workspace.filePath(QStringLiteral("work"));
    const QString copies = workspace.filePath(QStringLiteral("copies"));
    QVERIFY(DbUpdateTool::makeLegacyFiles(legacy, 0));
    QVERIFY(DbUpdateTool::makeLegacyFiles(work, 0));
    QVERIFY(QDir().mkdir(copies));
    const QStringList backup{ QStringLiteral("--backup"), copies };

    // Each point: the extra environment and the launcher of a run that ends there.
    QVector<QPair<QStringList, QStringList>> points;
    if (signal == QLatin1String("abort")) {
        for (int statement = 1; statement < 200; ++statement)
            points.append({ { QStringLiteral("DBUPDATE_ABORT_AFTER=%1").arg(statement) }, {} });
    } else {
        QString whyNot;
        const QString strace = TestSystem::systemCallTracer(&whyNot);
        if (strace.isEmpty())
            QSKIP(qPrintable(whyNot));
        const QVector<int> writes = writesOfCopies(strace, work, copies);
        QVERIFY2(writes.size() >= 4, qPrintable(QString::number(writes.size())));
        // The first, a middle and the last write of the run's copies.
        for (const int write : { writes.first(), writes.at(writes.size() / 2), writes.last() })
            points.append(
                { DbUpdateTool::traceEnvironment(),
                  { strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                    QStringLiteral("/dev/null"), QStringLiteral("-e"),
                    QStringLiteral("trace=pwrite64"), QStringLiteral("-e"),
                    QStringLiteral("inject=pwrite64:signal=%1:when=%2").arg(signal).arg(write) } });
    }
    // Ctrl+C and a stop remove the half-made copy at once; a kill leaves it for the next run.
    const bool removedAtOnce = signal == QLatin1String("INT") || signal == QLatin1String("TERM");

    int interrupted = 0;
    for (const auto &point : qAsConst(points)) {
        QVERIFY(DbUpdateTool::copyDatabaseFiles(legacy, work));
        const ToolRun ended = DbUpdateTool::run(work, backup, point.first, point.second);
        if (!ended.crashed)
            break; // past the last point of the run
        const QString where
            = point.first.join(QLatin1Char(' ')) + point.second.join(QLatin1Char(' '));
        QString mismatch = checkCopiesAfterEndingEarly(copies, legacy, !removedAtOnce);
        QVERIFY2(mismatch.isEmpty(), qPrintable(where + QLatin1String(": ") + mismatch));
        const QStringList leftovers = workshopsIn(copies);
        interrupted += leftovers.isEmpty() ? 0 : 1;

        const ToolRun next = DbUpdateTool::run(work, backup);
        QVERIFY2(!next.crashed && next.exitCode == 0, next.standardError.constData());
        for (const QString &leftover : leftovers)
            QVERIFY2(next.standardError.contains(
                         QStringLiteral("Removed %1: a copy of ")
                             .arg(QDir::toNativeSeparators(QDir(copies).filePath(leftover)))
                             .toUtf8()),
                     next.standardError.constData());
        // What the next run kept is whole too; the copies of the upgraded files are not the
        // legacy ones, so they go before the next point.
        QCOMPARE(workshopsIn(copies), QStringList());
        for (const QString &copy : copiesIn(copies))
            QCOMPARE(integrityOf(copy), QStringList{ QStringLiteral("ok") });
        QVERIFY(TestSystem::removeDirectory(copies) && QDir().mkdir(copies));
    }
    // The points reached into the copies, not only past them.
    QVERIFY2(removedAtOnce || interrupted > 0, qPrintable(QString::number(interrupted)));
}

void tst_DbUpdateBackup::nameChangedWhileACopyIsMade_data()
{
    QTest::addColumn<QString>("change");
    // The end of profile.db's line; %1 is the directory for the copies.
    QTest::addColumn<QString>("why");

    // Made by another user who may write in DIR, right after the tool made its own directory.
    QTest::newRow("a directory with a link to data.db renamed over the tool's own")
        << QStringLiteral("directory")
        << QStringLiteral("no copy of it could be kept in %1: %1/.dbupdate-profile.db-");
    QTest::newRow("a link to data.db where the copy is made")
        << QStringLiteral("link inside")
        << QStringLiteral("no copy of it could be kept in %1: unable to open database file");
    // Every name the copy could take in the next minute.
    QTest::newRow("links to data.db under the copy's names")
        << QStringLiteral("links over names") << QString();
}

// Names changed between the tool's look and its write: the copy is written into nothing but a
// file the tool made where only it can reach, and data.db keeps its bytes.
void tst_DbUpdateBackup::nameChangedWhileACopyIsMade()
{
    QFETCH(QString, change);
    QFETCH(QString, why);
    QString whyNot;
    const QString strace = TestSystem::systemCallTracer(&whyNot);
    if (strace.isEmpty())
        QSKIP(qPrintable(whyNot));
    whyNot = TestSystem::whyNoSymbolicLinks();
    if (!whyNot.isEmpty())
        QSKIP(qPrintable(whyNot));

    Workspace workspace;
    QVERIFY(workspace.isValid());
    const QString work = workspace.filePath(QStringLiteral("work"));
    const QString copies = workspace.filePath(QStringLiteral("copies"));
    const QString untouched = workspace.filePath(QStringLiteral("untouched"));
    QVERIFY(DbUpdateTool::makeLegacyFiles(work, 0));
    QVERIFY(DbUpdateTool::makeLegacyFiles(untouched, 0));
    QVERIFY(QDir().mkdir(copies));
    const QString dataDb = QDir(work).filePath(QStringLiteral("data.db"));
    const QMap<QString, QByteArray> before = DbUpdateTool::directoryContents(work);

    QMap<QString, QByteArray> changed;
    bool made = false;
    const ToolRun run = DbUpdateTool::runStopped(
        strace, work, { QStringLiteral("--backup"), copies }, QStringLiteral("mkdir"), QString(),
        [&] {
            const QString workshop = QDir(copies).filePath(workshopsIn(copies).value(0));
            if (change == QLatin1String("directory")) {
                const QString other = QDir(copies).filePath(QStringLiteral("other"));
                made = QDir().mkdir(other)
                    && TestSystem::makeSymbolicLink(
                           dataDb, QDir(other).filePath(QStringLiteral("profile.db")))
                    && std::rename(QFile::encodeName(other).constData(),
                                   QFile::encodeName(workshop).constData())
                        == 0;
            } else if (change == QLatin1String("link inside")) {
                made = TestSystem::makeSymbolicLink(
                    dataDb, QDir(workshop).filePath(QStringLiteral("profile.db")));
            } else {
                made = true;
                const QDateTime now = QDateTime::currentDateTime();
                for (int second = 0; second < 60; ++second)
                    made = made
                        && TestSystem::makeSymbolicLink(
                               dataDb,
                               QDir(copies).filePath(QStringLiteral("profile.db.")
                                                     + now.addSecs(second).toString(
                                                         QStringLiteral("yyyy-MM-ddTHHmmss"))));
            }
            changed = DbUpdateTool::directoryContents(copies);
        });
    QVERIFY(made);
    QVERIFY(!run.crashed);

    if (change == QLatin1String("links over names")) {
        QCOMPARE(run.exitCode, 0);
        QMap<QString, QByteArray> after = DbUpdateTool::directoryContents(copies);
        for (auto link = changed.cbegin(); link != changed.cend(); ++link)
            QCOMPARE(after.take(link.key()), link.value());
        const QMultiMap<QString, QString> kept = copiesIn(copies);
        QCOMPARE(after.size(), 2);
        for (const QString &file : kept.uniqueKeys()) {
            if (!after.contains(QFileInfo(kept.value(file)).fileName()))
                continue;
            QCOMPARE(databaseState(kept.value(file)),
                     databaseState(QDir(untouched).filePath(file)));
        }
        // data.db ends as a run without the links leaves it.
        const ToolRun plain = DbUpdateTool::run(untouched);
        QCOMPARE(plain.exitCode, 0);
        QCOMPARE(databaseState(dataDb),
                 databaseState(QDir(untouched).filePath(QStringLiteral("data.db"))));
        return;
    }
    QCOMPARE(run.exitCode, 1);
    const QString directory = QDir::toNativeSeparators(copies);
    const QByteArray line = outcomeLine(run.standardError, QStringLiteral("profile.db"));
    QVERIFY2(line.startsWith(QStringLiteral("profile.db: left as it was: ")
                                 .append(QString(why).replace(QLatin1String("%1"), directory))
                                 .toUtf8()),
             run.standardError.constData());
    QCOMPARE(DbUpdateTool::differences(before, DbUpdateTool::directoryContents(work)),
             QStringList());
    // Another user's directory is left as that user made it; the tool's own goes.
    if (change == QLatin1String("directory")) {
        QVERIFY2(line.endsWith(" was replaced by another user's directory"), line.constData());
        QCOMPARE(DbUpdateTool::directoryContents(copies), changed);
    } else {
        QCOMPARE(DbUpdateTool::directoryContents(copies), (QMap<QString, QByteArray>()));
    }
}

QTEST_GUILESS_MAIN(tst_DbUpdateBackup)
#include "tst_dbupdate_backup.moc"
