// SPDX-License-Identifier: MIT
#include "testsystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Descriptors taken by takeEveryFreeFile() and closed by releaseEveryFile(), shared by the whole
// process.
std::vector<int> takenFiles;
// The open-file limit as it was before takeEveryFreeFile() lowered it; releaseEveryFile() puts it
// back.
rlimit previousLimit{};

} // namespace

bool TestSystem::writesReadOnlyFiles()
{
    // An effective user id of 0 is the superuser, whom permissions do not stop.
    return ::geteuid() == 0;
}

bool TestSystem::setAccess(const QString &path, Access access)
{
    const QFile::Permissions read = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions write = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    const QFile::Permissions enter = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    // Everyone gets the same bits. ReadOnly gives read, WriteOnly write, ReadWrite both, and a
    // directory also gets execute so its entries can be looked up. For example, a read-only
    // directory becomes r-xr-xr-x and a write-only file -w--w--w-.
    QFile::Permissions permissions = access == Access::ReadOnly ? read
        : access == Access::WriteOnly                           ? write
                                                                : read | write;
    if (QFileInfo(path).isDir())
        permissions |= enter;
    return QFile::setPermissions(path, permissions);
}

QString TestSystem::accessDeniedText()
{
    // The C library's message for EACCES, in the current locale.
    return QString::fromLocal8Bit(::strerror(EACCES));
}

QString TestSystem::whyFilesLeaveReadOnlyDirectories()
{
    return QString();
}

bool TestSystem::removeDirectory(const QString &directory)
{
    return QDir(directory).removeRecursively();
}

int TestSystem::timeoutEarliness()
{
    return 0;
}

bool TestSystem::marksFilesReadOnly()
{
    return false;
}

QString TestSystem::journalRefusedText()
{
    // SQLite's message for a write to a database it finds read-only.
    return QStringLiteral("attempt to write a readonly database");
}

QByteArray TestSystem::withLineFeeds(const QByteArray &text)
{
    // Unix programs already end their lines with "\n" alone.
    return text;
}

bool TestSystem::endedAbnormally(const QProcess &process)
{
    // QProcess reports a process ended by a signal as CrashExit.
    return process.exitStatus() == QProcess::CrashExit;
}

// _exit skips atexit handlers, static destructors and stdio flushing, and ends with exit code 0.
void TestSystem::endAsIfKilled()
{
    ::_exit(0);
}

bool TestSystem::makeHardLink(const QString &target, const QString &link)
{
    // Fails on any link() error, for example when link already exists or lies on another file
    // system.
    return ::link(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

QString TestSystem::whyNoSymbolicLinks()
{
    return QString();
}

bool TestSystem::makeSymbolicLink(const QString &target, const QString &link)
{
    // target is stored as given, so a relative target resolves against link's directory.
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData())
        == 0;
}

QString TestSystem::posixShell(QString *whyNot)
{
    // *whyNot is written only when no shell is found, so the pointer must be valid at least then.
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sh"));
    if (shell.isEmpty())
        *whyNot = QStringLiteral("needs sh");
    return shell;
}

QString TestSystem::fullDevice(QString *whyNot)
{
    const QString device = QStringLiteral("/dev/full");
    if (QFile::exists(device))
        return device;
    *whyNot = QStringLiteral("needs /dev/full");
    return QString();
}

QString TestSystem::systemCallTracer(QString *whyNot)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        *whyNot = QStringLiteral("strace is not installed");
    return strace;
}

QString TestSystem::whyNoFileExhaustion()
{
    // The symbol is present only when the UndefinedBehaviorSanitizer runtime is loaded into the
    // process.
    if (::dlsym(RTLD_DEFAULT, "__ubsan_handle_dynamic_type_cache_miss"))
        return QStringLiteral("UndefinedBehaviorSanitizer checks dynamic types through a pipe, "
                              "which a process without a free file descriptor cannot make: every "
                              "check would fail");
    return QString();
}

int TestSystem::takeEveryFreeFile()
{
    if (::getrlimit(RLIMIT_NOFILE, &previousLimit) != 0)
        return 0;
    rlimit limit = previousLimit;
    // Caps the soft limit so that the loop ends quickly even under a huge limit: 1048576 becomes
    // 4096, while 1024 stays 1024.
    limit.rlim_cur = qMin<rlim_t>(limit.rlim_cur, 4096);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    // Each dup() takes the lowest free descriptor, until the limit makes it fail; the count is
    // what was taken.
    for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;)
        takenFiles.push_back(fd);
    return int(takenFiles.size());
}

bool TestSystem::releaseEveryFile()
{
    // Closes every taken descriptor and restores the limit that takeEveryFreeFile() saved.
    for (int fd : takenFiles)
        ::close(fd);
    takenFiles.clear();
    return ::setrlimit(RLIMIT_NOFILE, &previousLimit) == 0;
}

QString TestSystem::mountSmallDisk(const QString &directory, int kibibytes)
{
    // Mounting needs the superuser, so anyone else gets the reason without an attempt.
    if (::geteuid() != 0)
        return QStringLiteral("mounting a small file system needs the superuser");
    // QProcess::execute returns mount's exit code, or a negative value when mount cannot start or
    // crashes; only 0 counts as mounted.
    const int status = QProcess::execute(
        QStringLiteral("mount"),
        { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
          QStringLiteral("size=%1k").arg(kibibytes), QStringLiteral("tmpfs"), directory });
    return status == 0 ? QString() : QStringLiteral("cannot mount a tmpfs here");
}

void TestSystem::unmount(const QString &directory)
{
    // The result is ignored: the destructor calls this only for a disk that was mounted.
    QProcess::execute(QStringLiteral("umount"), { directory });
}

bool TestSystem::runsUnderWine()
{
    // A Unix build never runs under Wine.
    return false;
}
