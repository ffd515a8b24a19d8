// SPDX-License-Identifier: MIT
#include "logguard.h"

#include "nativefile.h"

#include <QDir>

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

// Why the file that name leads to must not be written, judged by the open file itself.
QString refusalOfOpenFile(const QByteArray &log, const NativeFile::AppendedFile &opened)
{
    const FileIdentity identity = FileIdentity::of(opened.file);
    const QString same = workstationFileThatIs(identity);
    if (!same.isEmpty())
        return refusal(log, QStringLiteral("would be written into the database file %1").arg(same));
    if (!identity.isRegularFile())
        return QString(); // a terminal, a pipe, /dev/null: nothing to read, nothing to harm
    QByteArray head;
    QString unreadable = opened.unreadable;
    if (unreadable.isEmpty())
        NativeFile::readHead(opened.file, sqliteHeader.size(), &head, &unreadable);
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

} // namespace

QString openLog(const QByteArray &log, FILE **file, QString *error)
{
    *file = nullptr;
    // Where the name finally leads, links followed even to a file that is not there yet, and as
    // the system takes it ("data.db." is data.db on Windows): a name that leads to a workstation
    // file or to a journal's place is refused before anything is opened.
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

    const NativeFile::AppendedFile opened
        = NativeFile::openForAppending(NativeFile::systemName(log), error);
    if (!opened.file)
        return QString();
    const QString refused = refusalOfOpenFile(log, opened);
    if (refused.isEmpty()) {
        *file = opened.file;
        return QString();
    }
    if (opened.created)
        NativeFile::discardMadeFile(NativeFile::systemName(log), opened.file);
    else
        std::fclose(opened.file);
    return refused;
}
