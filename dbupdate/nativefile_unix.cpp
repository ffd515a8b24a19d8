// SPDX-License-Identifier: MIT
#include "nativefile.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many links in a row as the system itself follows before it gives up.
const int linkLimit = 40;

} // namespace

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

FILE *NativeFile::open(const QByteArray &name, const char *mode)
{
    return std::fopen(name.constData(), mode);
}

QByteArray NativeFile::linkTarget(const QByteArray &name)
{
    QByteArray current = name;
    for (int hop = 0; hop < linkLimit; ++hop) {
        struct stat status;
        if (::lstat(current.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            break;
        QByteArray target(qMax<qint64>(status.st_size, 256) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(current.constData(), target.data(), target.size());
        if (length < 0 || length >= target.size())
            break;
        target.truncate(int(length));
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
    FileIdentity identity;
    struct stat status;
    if (::stat(nativeName.constData(), &status) != 0)
        return identity;
    identity.m_valid = true;
    identity.m_regularFile = S_ISREG(status.st_mode);
    identity.m_device = quint64(status.st_dev);
    identity.m_index = quint64(status.st_ino);
    return identity;
}
