// SPDX-License-Identifier: MIT
#include "backupcopy_p.h"

#include <QDir>
#include <QRandomGenerator>

#include <qt_windows.h>

namespace {

// What SQLite may have put into a workshop: the copy and, whatever the journal mode was meant to
// be, the files beside it.
const char *const copyFiles[] = { "", "-journal", "-wal", "-shm" };

std::wstring wide(const QString &name)
{
    return QDir::toNativeSeparators(name).toStdWString();
}

QString systemError()
{
    return qt_error_string(int(::GetLastError()));
}

} // namespace

struct CopyWorkshop::Private
{
    QString path;
    QString copyName;
    HANDLE directory = INVALID_HANDLE_VALUE;
};

CopyWorkshop::CopyWorkshop() : d(new Private) { }

CopyWorkshop::~CopyWorkshop()
{
    if (d->path.isEmpty())
        return;
    for (const char *suffix : copyFiles)
        ::DeleteFileW(wide(copyPath() + QLatin1String(suffix)).c_str());
    if (d->directory != INVALID_HANDLE_VALUE)
        ::CloseHandle(d->directory);
    ::RemoveDirectoryW(wide(d->path).c_str());
}

bool CopyWorkshop::create(const QString &directory, const QString &fileName, QString *error)
{
    static const char characters[]
        = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString path = QDir(directory).filePath(namePrefix(fileName));
        for (int i = 0; i < 6; ++i)
            path += QLatin1Char(characters[QRandomGenerator::system()->bounded(62)]);
        // The directory inherits the security of the one it is made in, and so does the copy: it
        // keeps it when it is renamed, with nothing added.
        if (!::CreateDirectoryW(wide(path).c_str(), nullptr)) {
            if (::GetLastError() == ERROR_ALREADY_EXISTS)
                continue;
            *error = systemError();
            return false;
        }
        d->path = path;
        d->copyName = fileName;
        // Held without sharing its removal: nobody can rename it, or put another in its place,
        // while the copy is made in it.
        d->directory = ::CreateFileW(
            wide(path).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (d->directory == INVALID_HANDLE_VALUE) {
            *error = systemError();
            return false;
        }
        return true;
    }
    *error = qt_error_string(ERROR_ALREADY_EXISTS);
    return false;
}

QString CopyWorkshop::copyPath() const
{
    return QDir(d->path).filePath(d->copyName);
}

bool CopyWorkshop::publish(const QString &, const QString &finalPath, bool *taken, QString *error)
{
    *taken = false;
    const HANDLE copy
        = ::CreateFileW(wide(copyPath()).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (copy == INVALID_HANDLE_VALUE) {
        *error = systemError();
        return false;
    }
    const bool synced = ::FlushFileBuffers(copy);
    if (!synced)
        *error = systemError();
    ::CloseHandle(copy);
    if (!synced)
        return false;
    // Without MOVEFILE_REPLACE_EXISTING: a name that is taken stays as it is.
    if (!::MoveFileExW(wide(copyPath()).c_str(), wide(finalPath).c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD failure = ::GetLastError();
        *taken = failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS;
        *error = qt_error_string(int(failure));
        return false;
    }
    return true;
}

bool CopyWorkshop::mayBeLeftover(const QString &path)
{
    const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
        && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
