// SPDX-License-Identifier: MIT
// The tool on the system it runs on: the names Windows takes for another file, names and paths
// outside the ANSI code page, standard error with or without a console, the end of a run on a
// fatal error, another program's share mode, and freed pages that keep no old rows. Every case runs
// on both platforms unless it is about something one of them does not have.
#include "childprocess.h"
#include "dbupdatetool.h"
#include "workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <unistd.h>
#endif

namespace {

// What the cases need of the system, for the one they run on.
namespace Platform {

// How a program is started: by another program (QProcess's way, without a console window),
// without any console, or with a console of its own.
enum class Console { Program, None, Own };

#ifdef Q_OS_WIN

const bool windows = true;

// The short (8.3) name Windows gives the file, its long name when the volume makes none.
QString shortName(const QString &path)
{
    wchar_t name[MAX_PATH];
    const DWORD length
        = ::GetShortPathNameW(reinterpret_cast<const wchar_t *>(path.utf16()), name, MAX_PATH);
    return length > 0 && length < MAX_PATH ? QString::fromWCharArray(name, int(length)) : path;
}

bool hardLink(const QString &target, const QString &link)
{
    return ::CreateHardLinkW(reinterpret_cast<const wchar_t *>(link.utf16()),
                             reinterpret_cast<const wchar_t *>(target.utf16()), nullptr);
}

// Wine gives each program the ANSI code page of its locale (LC_ALL), as glibc has it; Windows
// has one for the whole system.
bool isWine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

bool hasCodePageLetters(const QString &text, uint codePage)
{
    BOOL defaultUsed = FALSE;
    ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS,
                          reinterpret_cast<const wchar_t *>(text.utf16()), text.size(), nullptr, 0,
                          nullptr, &defaultUsed);
    return !defaultUsed;
}

uint systemCodePage()
{
    return ::GetACP();
}

void startWith(QProcess *process, Console console)
{
    process->setCreateProcessArgumentsModifier([console](
                                                   QProcess::CreateProcessArguments *arguments) {
        if (console == Console::None)
            arguments->flags = (arguments->flags & ~DWORD(CREATE_NO_WINDOW)) | DETACHED_PROCESS;
        else if (console == Console::Own)
            arguments->flags = (arguments->flags & ~DWORD(CREATE_NO_WINDOW)) | CREATE_NEW_CONSOLE;
    });
}

#else

const bool windows = false;

QString shortName(const QString &path)
{
    return path;
}

bool hardLink(const QString &target, const QString &link)
{
    return ::link(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

bool isWine()
{
    return false;
}

bool hasCodePageLetters(const QString &, uint)
{
    return false;
}

uint systemCodePage()
{
    return 0;
}

void startWith(QProcess *, Console) { }

#endif

} // namespace Platform

using Platform::Console;

// Standard error as text: UTF-8 on Windows where it is no console; the locale's encoding on Unix,
// which is UTF-8 or plain ASCII in these runs.
QString errorText(const QByteArray &standardError)
{
    return QString::fromUtf8(standardError);
}

// Lines as the platform ends them, without their ends.
QStringList linesOf(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

const QString shareAdvice
    = QStringLiteral("another program, perhaps the workstation application, has the file open and "
                     "does not share it; close it and run the tool again");

// Passwords of the legacy user table, each found in no other place of the file.
const QStringList passwords{ QStringLiteral("pw-admin-7f3a9c51"),
                             QStringLiteral("pw-doctor-2be4d0"),
                             QStringLiteral("pw-service-93c1e8") };

// profile.db at schema version 0 with its settings table and the legacy user table, whose rows
// the upgrade copies into a table of the new definition and then drops.
bool makeLegacyUsers(const QString &directory)
{
    QStringList statements{ QStringLiteral("create table profile (name text primary key, value)"),
                            QStringLiteral("create table user (id integer primary key, name text "
                                           "unique, password text, level integer)") };
    for (int i = 0; i < passwords.size(); ++i)
        statements << QStringLiteral("insert into user values(%1, 'user%1', '%2', %1)")
                          .arg(i + 1)
                          .arg(passwords.at(i));
    return Workspace::execute(QDir(directory).filePath(QStringLiteral("profile.db")), statements);
}

// How often text stands in the file's bytes.
int occurrences(const QString &fileName, const QString &text)
{
    return DbUpdateTool::fileContents(fileName).count(text.toUtf8());
}

// The environment of a run under the code page of locale: Wine takes a program's ANSI code page
// from LC_ALL, and glibc must have that locale, in LOCPATH for one that is not installed. Under
// Unix the runs are in a UTF-8 locale; there is no code page there.
QStringList localeOf(const QString &locale)
{
    return { QStringLiteral("LC_ALL=")
             + (Platform::isWine() ? locale : QStringLiteral("C.UTF-8")) };
}

// Why a name cannot show the fault of a program that reads its command line in the ANSI code
// page; empty when it can.
QString whyNotOutsideTheCodePage(const QString &name, const QString &locale, uint wineCodePage)
{
    if (!Platform::windows)
        return QString();
    if (Platform::isWine() && locale != QLatin1String("C.UTF-8")) {
        const QString compiled = QStringLiteral("Z:") + qEnvironmentVariable("LOCPATH")
            + QLatin1Char('/') + locale + QLatin1String("/LC_CTYPE");
        if (!QFileInfo::exists(compiled))
            return QStringLiteral("Wine needs glibc's %1 in LOCPATH (localedef -i zh_CN -f UTF-8 "
                                  "DIR/%1), which the test's registration makes")
                .arg(locale);
    }
    const uint codePage = Platform::isWine() ? wineCodePage : Platform::systemCodePage();
    if (Platform::hasCodePageLetters(name, codePage))
        return QStringLiteral("%1 is in this system's code page %2").arg(name).arg(codePage);
    return QString();
}

// The row of a case with a name outside a code page: the locale to run in, the name, and why the
// row cannot show the fault here (empty when it can).
struct CodePageRow
{
    QString locale;
    QString log;
    QString unfit;
};

CodePageRow codePageRow()
{
    QFETCH(QString, locale);
    QFETCH(uint, codePage);
    QFETCH(QString, log);
    return { locale, log, whyNotOutsideTheCodePage(log, locale, codePage) };
}

} // namespace

Q_DECLARE_METATYPE(Console)

class tst_DbUpdatePlatform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void logNamesForAnotherFileAreRefused_data();
    void logNamesForAnotherFileAreRefused();
    void oneFileUnderTwoNamesIsRefused();
    void logNameOutsideTheCodePageIsUsed_data();
    void logNameOutsideTheCodePageIsUsed();
    void pathOutsideTheCodePageReachesStandardError_data();
    void pathOutsideTheCodePageReachesStandardError();
    void messagesReachStandardErrorWithOrWithoutAConsole_data();
    void messagesReachStandardErrorWithOrWithoutAConsole();
    void fatalErrorEndsTheRunAsAKilledOne_data();
    void fatalErrorEndsTheRunAsAKilledOne();
    void fileHeldByAnotherProgramIsSaidAsSuch_data();
    void fileHeldByAnotherProgramIsSaidAsSuch();
    void freedPagesKeepNoOldRows();

private:
    // The share mode holder's program, with its drive on Windows.
    QString m_holder;
};

void tst_DbUpdatePlatform::initTestCase()
{
#ifdef SHAREMODEHOLDER
    // Resolved here, in the build's directory: Windows takes a path without a drive on the drive of
    // the working directory, and a workspace may lie on another.
    m_holder = QFileInfo(QStringLiteral(SHAREMODEHOLDER)).absoluteFilePath();
#endif
}

void tst_DbUpdatePlatform::logNamesForAnotherFileAreRefused_data()
{
    QTest::addColumn<QString>("log");
    // The files made before the run beside profile.db: data.db with a table, the others empty.
    QTest::addColumn<QStringList>("files");
    // The file whose short name stands for %1 in log.
    QTest::addColumn<QString>("shortNameOf");
    QTest::addColumn<bool>("windowsOnly");

    const QStringList dataDb{ QStringLiteral("data.db") };
    QTest::newRow("letter case") << QStringLiteral("DATA.DB") << dataDb << QString() << false;
    QTest::newRow("a trailing dot") << QStringLiteral("data.db.") << dataDb << QString() << true;
    QTest::newRow("a trailing space") << QStringLiteral("data.db ") << dataDb << QString() << true;
    QTest::newRow("trailing dots and spaces")
        << QStringLiteral("data.db . .") << dataDb << QString() << true;
    QTest::newRow("the file's data stream")
        << QStringLiteral("data.db::$DATA") << dataDb << QString() << true;
    QTest::newRow("a stream of the file")
        << QStringLiteral("data.db:log") << dataDb << QString() << true;
    QTest::newRow("the short name of a journal")
        << QStringLiteral("%1")
        << QStringList{ QStringLiteral("data.db"), QStringLiteral("data.db-journal") }
        << QStringLiteral("data.db-journal") << true;
    // The tool would make data.db, and open the log as it.
    QTest::newRow("a trailing dot, data.db not there yet")
        << QStringLiteral("data.db.") << QStringList() << QString() << true;
    QTest::newRow("the data stream, data.db not there yet")
        << QStringLiteral("data.db::$DATA") << QStringList() << QString() << true;
    QTest::newRow("a journal's name and a dot")
        << QStringLiteral("qc.db-journal.") << QStringList() << QString() << true;
    QTest::newRow("another database's journal and a space")
        << QStringLiteral("results.db-journal ") << QStringList{ QStringLiteral("results.db") }
        << QString() << true;
    QTest::newRow("another database's journal through its short name")
        << QStringLiteral("%1-journal") << QStringList{ QStringLiteral("results-of-2024.db") }
        << QStringLiteral("results-of-2024.db") << true;
}

// A check and a real run refuse the log before anything is written, and no byte changes.
void tst_DbUpdatePlatform::logNamesForAnotherFileAreRefused()
{
    QFETCH(QString, log);
    QFETCH(QStringList, files);
    QFETCH(QString, shortNameOf);
    QFETCH(bool, windowsOnly);
    if (windowsOnly && !Platform::windows)
        QSKIP("Unix takes the name as it stands, for a file of its own");
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeSettingsOnlyFiles(workspace.path()));
    for (const QString &file : qAsConst(files)) {
        if (file == QLatin1String("data.db")) {
            QVERIFY(Workspace::execute(file, { QStringLiteral("create table patient(id)") }));
        } else {
            QFile made(file);
            QVERIFY(made.open(QIODevice::WriteOnly));
        }
    }
    if (!shortNameOf.isEmpty()) {
        const QString shortName = Platform::shortName(shortNameOf);
        if (shortName == shortNameOf)
            QSKIP("this volume keeps no short names");
        log = log.arg(shortName);
    }

    const QMap<QString, QByteArray> before = DbUpdateTool::directoryContents();
    for (const QStringList &arguments :
         { QStringList{ QStringLiteral("--check"), log }, QStringList{ log } }) {
        const ToolRun run = DbUpdateTool::run(workspace.path(), arguments);
        QVERIFY(!run.crashed);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.standardError.startsWith("dbupdate: The log file "),
                 run.standardError.constData());
        QCOMPARE(DbUpdateTool::differences(before, DbUpdateTool::directoryContents()),
                 QStringList());
    }
}

// On Windows a file's identity is its volume's serial number and its index, the same for every
// hard link to it.
void tst_DbUpdatePlatform::oneFileUnderTwoNamesIsRefused()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(Workspace::execute(QStringLiteral("data.db"),
                               { QStringLiteral("create table patient(id)") }));
    QVERIFY(Platform::hardLink(QStringLiteral("data.db"), QStringLiteral("profile.db")));
    const QMap<QString, QByteArray> before = DbUpdateTool::directoryContents();
    for (const QStringList &arguments :
         { QStringList{ QStringLiteral("--check") }, QStringList() }) {
        const ToolRun run = DbUpdateTool::run(workspace.path(), arguments);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.standardError.startsWith(
                     "profile.db and data.db are one and the same file (one name is a link to "
                     "the other)"),
                 run.standardError.constData());
        QCOMPARE(DbUpdateTool::differences(before, DbUpdateTool::directoryContents()),
                 QStringList());
    }
}

void tst_DbUpdatePlatform::logNameOutsideTheCodePageIsUsed_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<uint>("codePage");
    QTest::addColumn<QString>("log");

    QTest::newRow("Chinese letters under a Western code page")
        << QStringLiteral("C.UTF-8") << 1252u << QStringLiteral("更新 log Ü.txt");
    QTest::newRow("Hungarian letters under a Chinese code page")
        << QStringLiteral("zh_CN.UTF-8") << 936u << QStringLiteral("log-ő-数据.txt");
}

// The log is the file of that name, made by a complete run, and no other file is made.
void tst_DbUpdatePlatform::logNameOutsideTheCodePageIsUsed()
{
    const CodePageRow row = codePageRow();
    if (!row.unfit.isEmpty())
        QSKIP(qPrintable(row.unfit));
    const QString &log = row.log;
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeSettingsOnlyFiles(workspace.path()));
    const ToolRun run = DbUpdateTool::run(workspace.path(), { log }, localeOf(row.locale));
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(!run.standardError.contains("log file"), run.standardError.constData());
    QStringList files = QDir().entryList(QDir::Files);
    files.sort();
    QStringList expected{ QStringLiteral("data.db"), QStringLiteral("profile.db"),
                          QStringLiteral("qc.db"), log };
    expected.sort();
    QCOMPARE(files, expected);
    QVERIFY(DbUpdateTool::fileContents(log).startsWith("Info: dbupdate "));
}

void tst_DbUpdatePlatform::pathOutsideTheCodePageReachesStandardError_data()
{
    logNameOutsideTheCodePageIsUsed_data();
}

// The path in the line on standard error, in UTF-8 where it goes into a pipe on Windows.
void tst_DbUpdatePlatform::pathOutsideTheCodePageReachesStandardError()
{
    const CodePageRow row = codePageRow();
    if (!row.unfit.isEmpty())
        QSKIP(qPrintable(row.unfit));
    const QString &log = row.log;
    Workspace workspace;
    QVERIFY(workspace.isValid());
    // Not a workstation directory: the tool says so, with its path.
    const QString directory = workspace.filePath(log + QLatin1String(" dir"));
    QVERIFY(QDir().mkdir(directory));
    const ToolRun run = DbUpdateTool::run(directory, { log }, localeOf(row.locale));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(linesOf(errorText(run.standardError)),
             QStringList{ QStringLiteral("Not a workstation directory: %1 holds neither profile.db "
                                         "nor data.db. Nothing was changed; run the tool in the "
                                         "application's working directory.")
                              .arg(QDir::toNativeSeparators(directory)) });
    QCOMPARE(
        linesOf(QString::fromUtf8(DbUpdateTool::fileContents(directory + QLatin1Char('/') + log)))
            .mid(1),
        QStringList{ QStringLiteral("Info: Not a workstation directory: %1 holds neither "
                                    "profile.db nor data.db. Nothing was changed; run the "
                                    "tool in the application's working directory.")
                         .arg(QDir::toNativeSeparators(directory)) });
}

void tst_DbUpdatePlatform::messagesReachStandardErrorWithOrWithoutAConsole_data()
{
    QTest::addColumn<Console>("console");
    QTest::newRow("started by a program, no console window") << Console::Program;
    QTest::newRow("no console at all") << Console::None;
    QTest::newRow("a console of its own") << Console::Own;
}

// Without a log, standard error takes every message a log would take, Qt's warnings among them,
// and every line said on standard error with a log: a log's lines but its header.
void tst_DbUpdatePlatform::messagesReachStandardErrorWithOrWithoutAConsole()
{
    QFETCH(Console, console);
    if (console != Console::Program && !Platform::windows)
        QSKIP("a Unix program writes to standard error whether or not it has a terminal");
    Workspace workspace;
    QVERIFY(workspace.isValid());
    const QString logged = workspace.filePath(QStringLiteral("logged"));
    const QString unlogged = workspace.filePath(QStringLiteral("unlogged"));
    QVERIFY(QDir().mkdir(logged) && QDir().mkdir(unlogged));
    QVERIFY(DbUpdateTool::makeSettingsOnlyFiles(logged));
    QVERIFY(DbUpdateTool::makeSettingsOnlyFiles(unlogged));
    QCOMPARE(DbUpdateTool::run(logged, { QStringLiteral("update.log") }).exitCode, 0);
    QStringList expected
        = linesOf(
              QString::fromUtf8(DbUpdateTool::fileContents(logged + QLatin1String("/update.log"))))
              .mid(1);
    // A message of several lines has the prefix on its first only.
    static const QRegularExpression prefix(QStringLiteral("^(Debug|Warning|Critical|Info): "));
    for (QString &line : expected)
        line.remove(prefix);
    QVERIFY(expected.size() > 10);

    QProcess process;
    process.setWorkingDirectory(unlogged);
    // As on the workstation: the test runs may have Qt's own handler write to standard error.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_FORCE_STDERR_LOGGING"));
    process.setProcessEnvironment(environment);
    Platform::startWith(&process, console);
    QVERIFY(startChildProcess(process, DbUpdateTool::executable(), QStringList()));
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(linesOf(errorText(process.readAllStandardError())), expected);
}

void tst_DbUpdatePlatform::fatalErrorEndsTheRunAsAKilledOne_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("with a log") << QStringList{ QStringLiteral("update.log") };
    QTest::newRow("without a log") << QStringList();
}

// Exit code 3 on Windows, SIGABRT on Unix; the fatal message is the last word, in the log or on
// standard error, with nothing of the C run-time's after it.
void tst_DbUpdatePlatform::fatalErrorEndsTheRunAsAKilledOne()
{
    QFETCH(QStringList, arguments);
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeSettingsOnlyFiles(workspace.path()));
    const ToolRun run = DbUpdateTool::run(workspace.path(), arguments,
                                          { QStringLiteral("DBUPDATE_ABORT_AFTER=14") });
    // Ended as abort() ends a program: by SIGABRT, or on Windows with exit code 3.
    QVERIFY(run.crashed);
    if (Platform::windows)
        QCOMPARE(run.exitCode, 3);
    const QString fatal = QStringLiteral("Aborted after statement 14 (DBUPDATE_ABORT_AFTER)");
    if (arguments.isEmpty()) {
        QCOMPARE(linesOf(errorText(run.standardError)).last(), fatal);
    } else {
        QCOMPARE(run.standardError, QByteArray());
        QCOMPARE(linesOf(QString::fromUtf8(DbUpdateTool::fileContents(arguments.first()))).last(),
                 QLatin1String("Fatal: ") + fatal);
    }
}

void tst_DbUpdatePlatform::fileHeldByAnotherProgramIsSaidAsSuch_data()
{
    QTest::addColumn<QString>("share");
    QTest::addColumn<bool>("check");
    QTest::addColumn<QString>("line");

    const QString opened = QStringLiteral("it cannot be opened: unable to open database file: ");
    const QString written
        = QStringLiteral("it cannot be written: attempt to write a readonly database: ");
    QTest::newRow("shared with nobody") << QStringLiteral("none") << false
                                        << QStringLiteral("profile.db: left as it was: ") + opened;
    QTest::newRow("shared with nobody, check")
        << QStringLiteral("none") << true
        << QStringLiteral("profile.db: would be left as it was: ") + opened;
    QTest::newRow("shared for reading") << QStringLiteral("read") << false
                                        << QStringLiteral("profile.db: left as it was: ") + written;
    QTest::newRow("shared for reading, check")
        << QStringLiteral("read") << true
        << QStringLiteral("profile.db: would be left as it was: ") + written;
}

// Another program's share mode keeps the tool out as a lock does, and gets the same advice.
void tst_DbUpdatePlatform::fileHeldByAnotherProgramIsSaidAsSuch()
{
#ifndef SHAREMODEHOLDER
    QSKIP("Unix has no share modes: another program's open file keeps nobody out");
#else
    QFETCH(QString, share);
    QFETCH(bool, check);
    QFETCH(QString, line);
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeSettingsOnlyFiles(workspace.path()));
    // Read before the holder keeps this process from reading it too.
    const QMap<QString, QByteArray> before = DbUpdateTool::directoryContents();
    QProcess holder;
    QVERIFY(startChildProcess(holder, m_holder,
                              { workspace.filePath(QStringLiteral("profile.db")), share }));
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("ready"));
    const ToolRun run = DbUpdateTool::run(
        workspace.path(), check ? QStringList{ QStringLiteral("--check") } : QStringList());
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished());
    QCOMPARE(run.exitCode, 1);
    const QStringList lines = linesOf(errorText(run.standardError));
    QVERIFY2(lines.contains(line + shareAdvice), run.standardError.constData());
    QCOMPARE(DbUpdateTool::differences(before, DbUpdateTool::directoryContents()), QStringList());
#endif
}

// The legacy user table is copied into a table of the new definition and dropped: its pages,
// passwords and all, are freed, and must be erased, as Debian's SQLite erases them by default and
// the one Qt's installer bundles does not.
void tst_DbUpdatePlatform::freedPagesKeepNoOldRows()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(makeLegacyUsers(workspace.path()));

    // The same rebuild by a connection that does not erase: the old rows stay in the file, so
    // that a count of one shows that the tool erased them.
    QVERIFY(QFile::copy(QStringLiteral("profile.db"), QStringLiteral("unerased.db")));
    QVERIFY(Workspace::execute(
        QStringLiteral("unerased.db"),
        { QStringLiteral("pragma secure_delete = off"),
          QStringLiteral("alter table user rename to user_bak"),
          QStringLiteral("create table user(id integer primary key, name text unique, password "
                         "text, level integer, hide integer)"),
          QStringLiteral("insert into user (id, name, password, level) select * from user_bak"),
          QStringLiteral("drop table user_bak") }));
    for (const QString &password : passwords)
        QCOMPARE(occurrences(QStringLiteral("unerased.db"), password), 2);

    const ToolRun run = DbUpdateTool::run(workspace.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(
        Workspace::rows(QStringLiteral("profile.db"), QStringLiteral("select count(*) from user"))
            .value(0)
            .value(0),
        QVariant(qlonglong(passwords.size())));
    for (const QString &password : passwords)
        QCOMPARE(occurrences(QStringLiteral("profile.db"), password), 1);
}

QTEST_MAIN(tst_DbUpdatePlatform)

#include "tst_dbupdate_platform.moc"
