// SPDX-License-Identifier: MIT
#include "testsystem.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <qt_windows.h>

#include <aclapi.h>

#include <cstdlib>

namespace {

std::wstring nativeName(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

QString systemMessage(DWORD error)
{
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString message = QString::fromWCharArray(text, int(length)).trimmed();
    ::LocalFree(text);
    return message.isEmpty() ? QStringLiteral("error %1").arg(error) : message;
}

// An access list of path for everyone: the rights granted, and those denied; nothing of the
// directory above is inherited. Wine turns the list into the file's permissions, where only a
// denial takes a right from the owner.
bool setAccessList(const QString &path, DWORD granted, DWORD denied)
{
    BYTE world[SECURITY_MAX_SID_SIZE];
    DWORD worldSize = sizeof(world);
    if (!::CreateWellKnownSid(WinWorldSid, nullptr, world, &worldSize))
        return false;
    EXPLICIT_ACCESS_W entries[2] = {};
    for (EXPLICIT_ACCESS_W &entry : entries) {
        entry.grfInheritance = NO_INHERITANCE;
        entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
        entry.Trustee.ptstrName = reinterpret_cast<wchar_t *>(world);
    }
    entries[0].grfAccessMode = GRANT_ACCESS;
    entries[0].grfAccessPermissions = granted;
    entries[1].grfAccessMode = DENY_ACCESS;
    entries[1].grfAccessPermissions = denied;
    PACL list = nullptr;
    if (::SetEntriesInAclW(denied ? 2 : 1, entries, nullptr, &list) != ERROR_SUCCESS)
        return false;
    std::wstring name = nativeName(path);
    const DWORD result = ::SetNamedSecurityInfoW(
        &name[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
        nullptr, nullptr, list, nullptr);
    ::LocalFree(list);
    return result == ERROR_SUCCESS;
}

} // namespace

bool TestSystem::writesReadOnlyFiles()
{
    return false;
}

bool TestSystem::setAccess(const QString &path, Access access)
{
    // On a directory, writing data is making an entry.
    const DWORD write = FILE_WRITE_DATA | FILE_APPEND_DATA;
    const auto setList = [&] {
        switch (access) {
        case Access::ReadWrite:
            return setAccessList(path, FILE_ALL_ACCESS, 0);
        case Access::ReadOnly:
            return setAccessList(path, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, write);
        case Access::WriteOnly:
            return setAccessList(path, FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE, FILE_READ_DATA);
        }
        return false;
    };
    if (QFileInfo(path).isDir())
        return setList();
    // A read-only file as Windows users make it, by its attribute. Wine changes an attribute
    // through a handle it opens for reading, so the attribute is changed while the file may be
    // read.
    const std::wstring name = nativeName(path);
    const auto setAttribute = [&] {
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        const DWORD wanted = (attributes & ~FILE_ATTRIBUTE_READONLY)
            | (access == Access::ReadOnly ? FILE_ATTRIBUTE_READONLY : 0);
        return attributes != INVALID_FILE_ATTRIBUTES
            && (attributes == wanted || ::SetFileAttributesW(name.c_str(), wanted));
    };
    return access == Access::ReadWrite ? setList() && setAttribute() : setAttribute() && setList();
}

bool TestSystem::marksFilesReadOnly()
{
    return true;
}

QString TestSystem::accessDeniedText()
{
    return systemMessage(ERROR_ACCESS_DENIED);
}

QString TestSystem::whyFilesLeaveReadOnlyDirectories()
{
    return QStringLiteral("Windows deletes a file from a directory nobody may write when the "
                          "file's own rights allow it, and Wine says it has deleted it and leaves "
                          "it there");
}

bool TestSystem::removeDirectory(const QString &directory)
{
    // A directory that is a process's working directory cannot be removed, and the console host
    // that Windows starts for a console program started without a console (every program a test
    // starts) ends a moment after the program: it is asked again for a while.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (QDir(directory).removeRecursively())
            return true;
        QThread::msleep(20);
    }
    return false;
}

int TestSystem::timeoutEarliness()
{
    return 16;
}

QString TestSystem::journalRefusedText()
{
    return QStringLiteral("unable to open database file");
}

QByteArray TestSystem::withLineFeeds(const QByteArray &text)
{
    return QByteArray(text).replace("\r\n", "\n");
}

bool TestSystem::endedAbnormally(const QProcess &process)
{
    return process.exitStatus() == QProcess::CrashExit || process.exitCode() == 3;
}

void TestSystem::endAsIfKilled()
{
    // exit() and ExitProcess() would let the DLLs end their work: Qt's SQL module would close the
    // connections, and with them roll back and delete the journal.
    ::TerminateProcess(::GetCurrentProcess(), 0);
    std::_Exit(0);
}

bool TestSystem::makeHardLink(const QString &target, const QString &link)
{
    return ::CreateHardLinkW(nativeName(link).c_str(), nativeName(target).c_str(), nullptr);
}

bool TestSystem::makeSymbolicLink(const QString &target, const QString &link)
{
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (QFileInfo(QFileInfo(link).dir(), target).isDir())
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    const std::wstring name = nativeName(link);
    return ::CreateSymbolicLinkW(name.c_str(), nativeName(target).c_str(), flags)
        && ::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Windows makes them for administrators, and for everyone in its developer mode; Wine may say it
// has made one and have made nothing.
QString TestSystem::whyNoSymbolicLinks()
{
    static const QString whyNot = []() -> QString {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("link"));
        if (!::CreateSymbolicLinkW(nativeName(link).c_str(), L".",
                                   SYMBOLIC_LINK_FLAG_DIRECTORY
                                       | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
            return QStringLiteral("this user may not make symbolic links: ")
                + systemMessage(::GetLastError());
        if (!QFileInfo(link).isSymLink())
            return QStringLiteral("Wine's CreateSymbolicLinkW says it has made a symbolic link and "
                                  "makes none");
        return QString();
    }();
    return whyNot;
}

QString TestSystem::posixShell(QString *whyNot)
{
    *whyNot = QStringLiteral("Windows passes a program its arguments, and names its files, in "
                             "UTF-16: every name is text, none is bytes outside the locale");
    return QString();
}

QString TestSystem::fullDevice(QString *whyNot)
{
    *whyNot = QStringLiteral("Windows has no device that is always full");
    return QString();
}

QString TestSystem::systemCallTracer(QString *whyNot)
{
    *whyNot = QStringLiteral("Windows has no strace, which stops a program at one of its system "
                             "calls");
    return QString();
}

QString TestSystem::whyNoFileExhaustion()
{
    return QStringLiteral("Windows has no limit of open files per process that a test can "
                          "reach: SQLite opens its files as handles");
}

int TestSystem::takeEveryFreeFile()
{
    return 0;
}

bool TestSystem::releaseEveryFile()
{
    return true;
}

QString TestSystem::mountSmallDisk(const QString &, int)
{
    return QStringLiteral("Windows mounts a small disk only as a virtual disk, which needs an "
                          "administrator");
}

void TestSystem::unmount(const QString &) { }

bool TestSystem::runsUnderWine()
{
    // Wine's ntdll exports its version; Windows' does not.
    static const bool underWine
        = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return underWine;
}
