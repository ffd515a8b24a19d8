// SPDX-License-Identifier: MIT
#include "nativefile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many links in a row as the system itself follows before it gives up.
const int linkLimit = 40;

} // namespace

// On Unix the command line's bytes are already the native name; the text Qt made of them goes
// unused, so a name that is no text in the locale still reaches its own file.
QByteArray NativeFile::fromArgument(const QByteArray &bytes, const QString &)
{
    return bytes;
}

QByteArray NativeFile::fromText(const QString &name)
{
    return QFile::encodeName(name);
}

QString NativeFile::toText(const QByteArray &name)
{
    return QFile::decodeName(name);
}

// Making the file is tried first, exclusively and without following a link. On EEXIST the file
// that is there is opened for reading and writing, links followed. On EACCES it is opened for
// writing alone, and the reason is kept in unreadable. created is true only when the first open
// succeeded.
NativeFile::AppendedFile NativeFile::openForAppending(const QByteArray &name, QString *error)
{
    AppendedFile opened;
    const int flags = O_APPEND | O_CLOEXEC;
    // Exclusive making fails on any name that is there, a link leading nowhere included.
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | flags, 0666);
    opened.created = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
        fd = ::open(name.constData(), O_RDWR | flags);
        if (fd < 0 && errno == EACCES) {
            opened.unreadable = QString::fromLocal8Bit(std::strerror(errno));
            fd = ::open(name.constData(), O_WRONLY | flags);
        }
    }
    // When fdopen fails, the descriptor is closed here and errno's text becomes *error. An open
    // that failed for any reason other than EEXIST also ends here with its errno.
    if (fd >= 0)
        opened.file = ::fdopen(fd, "a");
    if (!opened.file) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
    }
    return opened;
}

bool NativeFile::readHead(FILE *file, int length, QByteArray *head, QString *error)
{
    head->resize(length);
    // pread at offset 0 leaves the append position alone. A file shorter than length gives a
    // shorter head: an empty file gives an empty head and true.
    const ssize_t read = ::pread(::fileno(file), head->data(), size_t(length), 0);
    if (read < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        head->clear();
        return false;
    }
    head->resize(int(read));
    return true;
}

void NativeFile::discardMadeFile(const QByteArray &name, FILE *file)
{
    struct stat named;
    struct stat opened;
    // lstat does not follow a link, so a name that now is a link, or leads to another inode, is
    // not unlinked. The file is closed either way.
    const bool same = ::lstat(name.constData(), &named) == 0
        && ::fstat(::fileno(file), &opened) == 0 && named.st_dev == opened.st_dev
        && named.st_ino == opened.st_ino;
    std::fclose(file);
    if (same)
        ::unlink(name.constData());
}

QByteArray NativeFile::linkTarget(const QByteArray &name)
{
    QByteArray current = name;
    for (int hop = 0; hop < linkLimit; ++hop) {
        struct stat status;
        if (::lstat(current.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            break;
        // The buffer holds st_size plus one byte, at least 257. A readlink result that fills it
        // may be cut short, so the walk stops there.
        QByteArray target(qMax<qint64>(status.st_size, 256) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(current.constData(), target.data(), target.size());
        if (length < 0 || length >= target.size())
            break;
        target.truncate(int(length));
        // A relative target is taken from the link's own directory: a link "log" to "x/data.db"
        // gives "./x/data.db".
        current = target.startsWith('/') ? target : directoryOf(current) + '/' + target;
    }
    return current;
}

QByteArray NativeFile::fileNameOf(const QByteArray &name)
{
    return name.mid(name.lastIndexOf('/') + 1);
}

QByteArray NativeFile::directoryOf(const QByteArray &name)
{
    // "a/b" gives "a", "/b" gives "/", "b" gives ".".
    const int slash = name.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : name.left(slash);
}

QByteArray NativeFile::systemName(const QByteArray &name)
{
    return name;
}

bool NativeFile::isHeldWithoutSharing(const QByteArray &)
{
    return false;
}

FileIdentity FileIdentity::of(const QByteArray &nativeName)
{
    struct stat status;
    // stat follows links, so a link that leads nowhere gives an invalid identity, as a missing
    // file does.
    if (::stat(nativeName.constData(), &status) != 0)
        return FileIdentity();
    return FileIdentity(S_ISREG(status.st_mode), quint64(status.st_dev), quint64(status.st_ino));
}

FileIdentity FileIdentity::of(FILE *file)
{
    struct stat status;
    // The descriptor's inode is taken, whatever its name now leads to.
    if (::fstat(::fileno(file), &status) != 0)
        return FileIdentity();
    return FileIdentity(S_ISREG(status.st_mode), quint64(status.st_dev), quint64(status.st_ino));
}
