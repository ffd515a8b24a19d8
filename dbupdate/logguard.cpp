// SPDX-License-Identifier: MIT
#include "logguard.h"

#include "nativefile.h"

#include <QDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const char *const databaseFiles[] = { "profile.db", "data.db", "qc.db" };
// What SQLite puts beside a database file for its transactions.
const char *const journalSuffixes[] = { "-journal", "-wal", "-shm" };

const QByteArray sqliteHeader = QByteArrayLiteral("SQLite format 3\0");
const QByteArray translationMagic
    = QByteArrayLiteral("\x3c\xb8\x64\x18\xca\xef\x9c\x95\xcd\x21\x1c\xbf\x60\xa1\xbd\xdd");

QString refusal(const QByteArray &log, const QString &why)
{
    return QStringLiteral("The log file %1 %2; name another file for the log.")
        .arg(NativeFile::toText(log), why);
}

// The workstation's file (or one of SQLite's beside it) that carries this file name; letter case
// is ignored, as the workstation's file system ignores it.
QString workstationFileNamed(const QByteArray &fileName)
{
    const QString name = NativeFile::toText(fileName);
    for (const char *database : databaseFiles) {
        const QString base = QLatin1String(database);
        if (name.compare(base, Qt::CaseInsensitive) == 0)
            return base;
        for (const char *suffix : journalSuffixes) {
            if (name.compare(base + QLatin1String(suffix), Qt::CaseInsensitive) == 0)
                return base + QLatin1String(suffix);
        }
    }
    return QString();
}

// The file of the working directory (a database or a journal beside it) that is the same file as
// identity; empty when there is none.
QString workstationFileThatIs(const FileIdentity &identity)
{
    for (const char *database : databaseFiles) {
        for (const char *suffix : { "", "-journal", "-wal", "-shm" }) {
            const QByteArray name = QByteArray(database) + suffix;
            if (FileIdentity::of(name) == identity)
                return QString::fromLatin1(name);
        }
    }
    return QString();
}

// The first bytes of a plain file, as many as there are up to length; the system's reason when it
// cannot be read.
QString readHead(const QByteArray &name, int length, QByteArray *head)
{
    const std::unique_ptr<FILE, int (*)(FILE *)> file(NativeFile::open(name, "rb"), std::fclose);
    if (file) {
        head->resize(length);
        head->resize(int(std::fread(head->data(), 1, size_t(length), file.get())));
        if (!std::ferror(file.get()))
            return QString();
    }
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString logRefusal(const QByteArray &log)
{
    // Where the name finally leads, links followed even to a file that is not there yet, and as
    // the system takes it ("data.db." is data.db on Windows): the log is created there.
    const QByteArray target = NativeFile::systemName(NativeFile::linkTarget(log));
    const QString named = workstationFileNamed(NativeFile::fileNameOf(target));
    if (!named.isEmpty()) {
        const QString where = NativeFile::toText(NativeFile::directoryOf(target));
        return refusal(log,
                       QStringLiteral("would be written into the database file %1")
                           .arg(QDir::cleanPath(where + QLatin1Char('/') + named)));
    }
    for (const char *suffix : journalSuffixes) {
        // Letter case is ignored here too: the workstation's file system ignores it.
        if (!target.toLower().endsWith(suffix))
            continue;
        const QByteArray database = target.left(target.size() - int(qstrlen(suffix)));
        if (FileIdentity::of(database).isValid())
            return refusal(log,
                           QStringLiteral("would be taken by SQLite for the journal of %1")
                               .arg(NativeFile::toText(database)));
    }

    const QByteArray file = NativeFile::systemName(log);
    const FileIdentity identity = FileIdentity::of(file);
    if (!identity.isValid())
        return QString(); // a new file: created by the first line
    const QString same = workstationFileThatIs(identity);
    if (!same.isEmpty())
        return refusal(log, QStringLiteral("would be written into the database file %1").arg(same));
    if (!identity.isRegularFile())
        return QString(); // a terminal, a pipe, /dev/null: nothing to read, nothing to harm
    QByteArray head;
    const QString unreadable = readHead(file, sqliteHeader.size(), &head);
    if (!unreadable.isEmpty())
        return refusal(log,
                       QStringLiteral("cannot be read to make sure that it is not a database (%1)")
                           .arg(unreadable));
    if (head.startsWith(sqliteHeader))
        return refusal(log, QStringLiteral("is an SQLite database"));
    if (head.startsWith(translationMagic))
        return refusal(log, QStringLiteral("is a translation file"));
    return QString();
}
