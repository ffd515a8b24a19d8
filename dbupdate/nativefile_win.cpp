// SPDX-License-Identifier: MIT
#include "nativefile.h"

#include <QFileInfo>

#include <qt_windows.h>

namespace {

const int linkLimit = 40;

std::wstring wide(const QByteArray &name)
{
    return QString::fromUtf8(name).toStdWString();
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

FILE *NativeFile::open(const QByteArray &name, const char *mode)
{
    return ::_wfopen(wide(name).c_str(), QString::fromLatin1(mode).toStdWString().c_str());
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
    FileIdentity identity;
    // No access asked for and every sharing allowed: the file is only looked at, also when
    // another program holds it open. Links are followed, and a directory opens only with
    // FILE_FLAG_BACKUP_SEMANTICS.
    const HANDLE file = ::CreateFileW(wide(nativeName).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return identity;
    BY_HANDLE_FILE_INFORMATION information;
    if (::GetFileInformationByHandle(file, &information)) {
        identity.m_valid = true;
        identity.m_regularFile = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0
            && ::GetFileType(file) == FILE_TYPE_DISK;
        identity.m_device = information.dwVolumeSerialNumber;
        identity.m_index
            = (quint64(information.nFileIndexHigh) << 32) | quint64(information.nFileIndexLow);
    }
    ::CloseHandle(file);
    return identity;
}
