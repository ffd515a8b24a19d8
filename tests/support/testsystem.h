// SPDX-License-Identifier: MIT
#ifndef TESTSYSTEM_H
#define TESTSYSTEM_H

#include <QByteArray>
#include <QString>

QT_BEGIN_NAMESPACE
class QProcess;
QT_END_NAMESPACE

// What the tests must know of the system they run on, and do there in its own way, one file per
// platform.
namespace TestSystem {

// True when the test runs with the rights that write any file whatever its permissions: the
// superuser on Unix. Windows keeps a read-only file read-only for every user, and Wine runs the
// Windows tests without the superuser's rights over permissions (tools/wine-session.sh), so there
// it is false.
bool writesReadOnlyFiles();

// What everyone may do with a file or a directory (whose entries anyone may always look up).
enum class Access {
    ReadWrite,
    // A directory: nobody may make, rename or remove its entries.
    ReadOnly,
    // A file nobody may read.
    WriteOnly,
};
// Gives everyone access to path by the platform's own means: permissions on Unix; on Windows the
// read-only attribute of a file and an access list, since Windows knows no unreadable file by its
// attributes and keeps a read-only directory writable. False when it cannot be done.
bool setAccess(const QString &path, Access access);

// Removes directory with everything in it; false when something is left.
bool removeDirectory(const QString &directory);

// True when setAccess() makes a file read-only by a mark on the file that keeps every user from
// writing it, its owner too (Windows' read-only attribute), rather than by permissions.
bool marksFilesReadOnly();

// The words the system gives for an access it denies, as Qt's file errors say them.
QString accessDeniedText();

// Why a file can be deleted from a directory that setAccess() made read-only, or an empty text
// when it cannot: a journal left there cannot be played back and removed.
QString whyFilesLeaveReadOnlyDirectories();

// How much earlier than asked, in milliseconds, a time-out of the system may end as a QElapsedTimer
// measures it: Windows counts its time-outs in ticks of its clock (15.6 ms).
int timeoutEarliness();

// What SQLite says when it cannot make a file's journal in a directory nobody may write: its Unix
// file system finds the database read-only, its Windows one cannot open the journal.
QString journalRefusedText();

// The text a program of this platform wrote, with its lines ended by "\n" alone, as the tests
// compare it: Windows programs end them with "\r\n".
QByteArray withLineFeeds(const QByteArray &text);

// Whether the program ended without returning from main(): by a signal on Unix; on Windows by an
// exception, or by abort(), whose exit code is 3.
bool endedAbnormally(const QProcess &process);

// Ends this process at once, as a program that is killed ends: no destructor, handler or library's
// clean-up runs, so that the files it had open, and their journals, stay as they were.
[[noreturn]] void endAsIfKilled();

// Makes link a second name of the file target (a hard link); false when it cannot.
bool makeHardLink(const QString &target, const QString &link);
// Why this system makes no symbolic links for the test, or an empty text when it does.
QString whyNoSymbolicLinks();
// Makes link a symbolic link to target, which is relative to link's directory unless it is an
// absolute path; false when it cannot.
bool makeSymbolicLink(const QString &target, const QString &link);

// A POSIX shell, which passes a program's arguments and names files as bytes, whatever the locale
// makes of them. Empty when there is none, with why not in *whyNot.
QString posixShell(QString *whyNot);

// A device that takes no byte: every write fails as on a full disk. Empty when there is none,
// with why not in *whyNot.
QString fullDevice(QString *whyNot);

// The program that traces a program's system calls and makes one of them fail or stop the
// program (strace). Empty when there is none, with why not in *whyNot.
QString systemCallTracer(QString *whyNot);

// Why this process cannot be left without a file it may open, or an empty text.
QString whyNoFileExhaustion();
// Takes every file the process may still open, below a lowered limit, until releaseEveryFile():
// nothing can be opened meanwhile, on any thread. Returns how many it took.
int takeEveryFreeFile();
bool releaseEveryFile();

// Mounts a file system of the given size on directory: a disk that fills up. Returns why it
// cannot, or an empty text when it is mounted.
QString mountSmallDisk(const QString &directory, int kibibytes);
void unmount(const QString &directory);

// True when a Windows program runs under Wine, where a case that relies on a way in which Wine
// departs from Windows is skipped with that way named.
bool runsUnderWine();

} // namespace TestSystem

#endif // TESTSYSTEM_H
