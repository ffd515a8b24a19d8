// SPDX-License-Identifier: MIT
#include "backupcopy_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What SQLite may have put into a workshop: the copy and, whatever the journal mode was meant to
// be, the files beside it.
const char *const copyFiles[] = { "", "-journal", "-wal", "-shm" };

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The workshop an engineer's Ctrl+C or a service manager's stop finds open, for its handler:
// paths made before the handler is installed, so that it neither allocates nor formats.
struct OpenWorkshop
{
    char directory[4096];
    char copy[4200];
};
OpenWorkshop *volatile interrupted = nullptr;
struct sigaction previousInterrupt;
struct sigaction previousTermination;

void removeOpenWorkshop(int signal)
{
    if (OpenWorkshop *workshop = interrupted) {
        char name[4300];
        for (const char *suffix : copyFiles) {
            const size_t length = std::strlen(workshop->copy);
            std::memcpy(name, workshop->copy, length);
            std::memcpy(name + length, suffix, std::strlen(suffix) + 1);
            ::unlink(name);
        }
        ::rmdir(workshop->directory);
    }
    // Then the signal ends the process as it would have without the handler.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

struct CopyWorkshop::Private
{
    QByteArray path;
    QByteArray copyName;
    int directory = -1;
    OpenWorkshop paths;
};

CopyWorkshop::CopyWorkshop() : d(new Private) { }

CopyWorkshop::~CopyWorkshop()
{
    if (d->directory >= 0) {
        for (const char *suffix : copyFiles)
            ::unlinkat(d->directory, QByteArray(d->copyName + suffix).constData(), 0);
        ::close(d->directory);
    }
    if (!d->path.isEmpty())
        ::rmdir(d->path.constData());
    if (interrupted == &d->paths) {
        interrupted = nullptr;
        ::sigaction(SIGINT, &previousInterrupt, nullptr);
        ::sigaction(SIGTERM, &previousTermination, nullptr);
    }
}

bool CopyWorkshop::create(const QString &directory, const QString &fileName, QString *error)
{
    QByteArray path = QFile::encodeName(QDir(directory).filePath(namePrefix(fileName)))
        + QByteArrayLiteral("XXXXXX");
    if (!::mkdtemp(path.data())) {
        *error = systemError();
        return false;
    }
    d->path = path;
    d->copyName = QFile::encodeName(fileName);
    d->directory = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status;
    if (d->directory < 0 || ::fstat(d->directory, &status) != 0) {
        *error = systemError();
        return false;
    }
    // Renamed away and replaced by another user's between its making and its opening: that one
    // and what is in it are not the tool's to touch.
    if (status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
        *error = QStringLiteral("%1 was replaced by another user's directory")
                     .arg(QDir::toNativeSeparators(QFile::decodeName(path)));
        ::close(d->directory);
        d->directory = -1;
        d->path.clear();
        return false;
    }
    const QByteArray copy = path + '/' + d->copyName;
    if (size_t(path.size()) < sizeof d->paths.directory
        && size_t(copy.size()) < sizeof d->paths.copy) {
        std::memcpy(d->paths.directory, path.constData(), size_t(path.size()) + 1);
        std::memcpy(d->paths.copy, copy.constData(), size_t(copy.size()) + 1);
        interrupted = &d->paths;
        struct sigaction removal = {};
        removal.sa_handler = removeOpenWorkshop;
        ::sigemptyset(&removal.sa_mask);
        ::sigaction(SIGINT, &removal, &previousInterrupt);
        ::sigaction(SIGTERM, &removal, &previousTermination);
    }
    return true;
}

QString CopyWorkshop::copyPath() const
{
    return QFile::decodeName(d->path + '/' + d->copyName);
}

bool CopyWorkshop::publish(const QString &databaseFile, const QString &finalPath, bool *taken,
                           QString *error)
{
    *taken = false;
    struct stat database;
    if (::stat(QFile::encodeName(databaseFile).constData(), &database) != 0) {
        *error = systemError();
        return false;
    }
    // Only this user can have put anything into the workshop: the copy SQLite made.
    const int copy
        = ::openat(d->directory, d->copyName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status;
    if (copy < 0 || ::fstat(copy, &status) != 0) {
        *error = systemError();
        if (copy >= 0)
            ::close(copy);
        return false;
    }
    mode_t mode = database.st_mode & 0777;
    if (status.st_gid != database.st_gid && ::fchown(copy, uid_t(-1), database.st_gid) != 0)
        mode &= ~mode_t(070);
    const bool synced = ::fchmod(copy, mode) == 0 && ::fsync(copy) == 0;
    if (!synced)
        *error = systemError();
    ::close(copy);
    if (!synced)
        return false;

    const QByteArray target = QFile::encodeName(finalPath);
    int renamed = ::renameat2(d->directory, d->copyName.constData(), AT_FDCWD, target.constData(),
                              RENAME_NOREPLACE);
    // A file system that cannot rename without replacing: a second name, made only where
    // there is none, then the first one dropped.
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
        renamed = ::linkat(d->directory, d->copyName.constData(), AT_FDCWD, target.constData(), 0);
        if (renamed == 0)
            ::unlinkat(d->directory, d->copyName.constData(), 0);
    }
    if (renamed != 0) {
        *taken = errno == EEXIST;
        *error = systemError();
        return false;
    }
    // The new name itself survives a power cut.
    const int parent = ::open(QFile::encodeName(QFileInfo(finalPath).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent >= 0) {
        ::fsync(parent);
        ::close(parent);
    }
    return true;
}

bool CopyWorkshop::mayBeLeftover(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == ::geteuid();
}
