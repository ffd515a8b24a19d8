// SPDX-License-Identifier: MIT
#include "nativefile.h"

#include <QFileInfo>

#include <qt_windows.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <io.h>

namespace {

const int linkLimit = 40;

std::wstring wide(const QByteArray &name)
{
    return QString::fromUtf8(name).toStdWString();
}

// The system's reason in the C run-time's words, as the log's errors were always said: the
// run-time's own open maps these Windows errors to these error numbers.
QString systemError(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return QString::fromLocal8Bit(std::strerror(ENOENT));
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return QString::fromLocal8Bit(std::strerror(EACCES));
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return QString::fromLocal8Bit(std::strerror(EEXIST));
    default:
        return qt_error_string(int(error));
    }
}

HANDLE handleOf(FILE *file)
{
    return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
}

} // namespace

QByteArray NativeFile::fromArgument(const QByteArray &, const QString &text)
{
    return text.toUtf8();
}

QByteArray NativeFile::fromText(const QString &name)
{
    return name.toUtf8();
}

QString NativeFile::toText(const QByteArray &name)
{
    return QString::fromUtf8(name);
}

NativeFile::AppendedFile NativeFile::openForAppending(const QByteArray &name, QString *error)
{
    AppendedFile opened;
    const std::wstring path = wide(name);
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // A new file only where nothing is under the name: a reparse point is the name's own entry,
    // not followed; DELETE lets a refused file go again through this very handle.
    HANDLE handle
        = ::CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA | DELETE, sharing, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    opened.created = handle != INVALID_HANDLE_VALUE;
    if (!opened.created && ::GetLastError() == ERROR_FILE_EXISTS) {
        handle = ::CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA, sharing, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
            opened.unreadable = systemError(ERROR_ACCESS_DENIED);
            handle = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, sharing, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        *error = systemError(::GetLastError());
        return opened;
    }
    // Text mode, as the log has always been written: its lines end in CR LF.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_TEXT);
    if (fd >= 0)
        opened.file = ::_fdopen(fd, "a");
    if (!opened.file) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::_close(fd);
        else
            ::CloseHandle(handle);
    }
    return opened;
}

bool NativeFile::readHead(FILE *file, int length, QByteArray *head, QString *error)
{
    head->resize(length);
    OVERLAPPED start = {};
    DWORD read = 0;
    if (!::ReadFile(handleOf(file), head->data(), DWORD(length), &read, &start)
        && ::GetLastError() != ERROR_HANDLE_EOF) {
        *error = systemError(::GetLastError());
        head->clear();
        return false;
    }
    head->resize(int(read));
    return true;
}

void NativeFile::discardMadeFile(const QByteArray &, FILE *file)
{
    // Through the handle that made it: whatever the name leads to now is not touched.
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    ::SetFileInformationByHandle(handleOf(file), FileDispositionInfo, &disposition,
                                 sizeof disposition);
    std::fclose(file);
}

QByteArray NativeFile::linkTarget(const QByteArray &name)
{
    QString current = QString::fromUtf8(name);
    for (int hop = 0; hop < linkLimit; ++hop) {
        const QFileInfo link(current);
        if (!link.isSymbolicLink())
            break;
        current = link.symLinkTarget();
    }
    return current.toUtf8();
}

QByteArray NativeFile::fileNameOf(const QByteArray &name)
{
    return QFileInfo(QString::fromUtf8(name)).fileName().toUtf8();
}

QByteArray NativeFile::directoryOf(const QByteArray &name)
{
    return QFileInfo(QString::fromUtf8(name)).path().toUtf8();
}

QByteArray NativeFile::systemName(const QByteArray &name)
{
    QString path = QString::fromUtf8(name);
    // A name with this prefix is taken exactly as it is written.
    if (path.startsWith(QLatin1String("\\\\?\\")))
        return name;
    const int separator
        = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // "C:data.db" names data.db in the working directory of drive C.
    const int start = separator >= 0 ? separator + 1
                                     : (path.size() >= 2 && path.at(1) == QLatin1Char(':') ? 2 : 0);
    const int stream = path.indexOf(QLatin1Char(':'), start);
    if (stream >= 0)
        path.truncate(stream);
    int end = path.size();
    while (end > start
           && (path.at(end - 1) == QLatin1Char('.') || path.at(end - 1) == QLatin1Char(' ')))
        --end;
    // "." and "..", and a last part of nothing but dots and spaces, name no file of their own.
    if (end == start)
        return name;
    path.truncate(end);
    return path.toUtf8();
}

bool NativeFile::isHeldWithoutSharing(const QByteArray &name)
{
    // The access and sharing SQLite's own open asks for; a file that is read-only or not there
    // fails for another reason.
    const HANDLE file = ::CreateFileW(wide(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        return false;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

FileIdentity FileIdentity::of(const QByteArray &nativeName)
{
    // No access asked for and every sharing allowed: the file is only looked at, also when
    // another program holds it open. Links are followed, and a directory opens only with
    // FILE_FLAG_BACKUP_SEMANTICS.
    const HANDLE file = ::CreateFileW(wide(nativeName).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FileIdentity();
    const FileIdentity identity = of(file);
    ::CloseHandle(file);
    return identity;
}

FileIdentity FileIdentity::of(FILE *file)
{
    return of(handleOf(file));
}

FileIdentity FileIdentity::of(void *handle)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(handle, &information))
        return FileIdentity();
    return FileIdentity((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0
                            && ::GetFileType(handle) == FILE_TYPE_DISK,
                        information.dwVolumeSerialNumber,
                        (quint64(information.nFileIndexHigh) << 32)
                            | quint64(information.nFileIndexLow));
}
