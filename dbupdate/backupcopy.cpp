// SPDX-License-Identifier: MIT
#include "backupcopy.h"

#include "nativefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QVariant>

#include <sqlite3.h>

#include <memory>

namespace {

// A size as the engineer reads it: KiB below one MiB, MiB above.
QString sizeText(qint64 bytes)
{
    const qint64 kibibyte = 1024;
    if (bytes < kibibyte * kibibyte)
        return QString::number((bytes + kibibyte - 1) / kibibyte) + QLatin1String(" KiB");
    return QString::number(double(bytes) / double(kibibyte * kibibyte), 'f', 1)
        + QLatin1String(" MiB");
}

// The bytes the copy takes: every page of the file, as the backup copies them.
qint64 sizeOf(const QSqlDatabase &database)
{
    QSqlQuery query(database);
    qint64 pages = 0;
    if (query.exec(QStringLiteral("pragma page_count")) && query.next())
        pages = query.value(0).toLongLong();
    if (query.exec(QStringLiteral("pragma page_size")) && query.next())
        return pages * query.value(0).toLongLong();
    return 0;
}

// A new file of its own for the copy, so that no earlier copy is ever written over.
QString newCopyFile(const QString &fileName, const QString &directory, QString *error)
{
    const QString stem = QDir(directory).filePath(
        fileName + QLatin1Char('.')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHHmmss")));
    for (int number = 1;; ++number) {
        const QString path = number == 1 ? stem : stem + QLatin1Char('-') + QString::number(number);
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        if (!QFileInfo::exists(path)) {
            *error = file.errorString();
            return QString();
        }
    }
}

// Every problem pragma integrity_check finds in the copy, or why it could not run.
QString integrityProblem(sqlite3 *copy)
{
    sqlite3_stmt *check = nullptr;
    if (sqlite3_prepare_v2(copy, "pragma integrity_check", -1, &check, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(copy));
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> statement(check, sqlite3_finalize);
    int rc;
    while ((rc = sqlite3_step(check)) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(check, 0));
        if (qstrcmp(text, "ok") != 0)
            return QStringLiteral("pragma integrity_check found: ") + QString::fromUtf8(text);
    }
    if (rc != SQLITE_DONE)
        return QString::fromUtf8(sqlite3_errmsg(copy));
    return QString();
}

} // namespace

QString BackupCopy::unusableDirectory(const QString &directory)
{
    const QFileInfo info(directory);
    if (!info.exists())
        return QStringLiteral("does not exist");
    if (!info.isDir())
        return QStringLiteral("is not a directory");
    return QString();
}

QString BackupCopy::obstacle(const QSqlDatabase &database, const QString &directory)
{
    const QString name = QDir::toNativeSeparators(directory);
    if (!QFileInfo(directory).isWritable())
        return QStringLiteral("this user may not write in %1").arg(name);
    const qint64 needed = sizeOf(database);
    const qint64 available = QStorageInfo(directory).bytesAvailable();
    if (available >= 0 && available < needed)
        return QStringLiteral("%1 has %2 free, the copy needs %3")
            .arg(name, sizeText(available), sizeText(needed));
    return QString();
}

bool BackupCopy::make(const QString &databaseFile, const QString &directory, QString *copyPath,
                      QString *error)
{
    const QString path = newCopyFile(QFileInfo(databaseFile).fileName(), directory, error);
    if (path.isEmpty())
        return false;
    // A connection of its own reads the file as it was last committed: the upgrade's connection
    // holds the write lock, which lets readers in and keeps every other writer out, and has
    // written nothing to the file yet. SQLite's backup cannot read through a connection in a
    // write transaction.
    sqlite3 *source = nullptr;
    sqlite3 *copy = nullptr;
    int rc = sqlite3_open_v2(NativeFile::fromText(databaseFile).constData(), &source,
                             SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_open_v2(NativeFile::fromText(path).constData(), &copy, SQLITE_OPEN_READWRITE,
                             nullptr);
    QString problem;
    if (rc != SQLITE_OK) {
        problem = QString::fromUtf8(sqlite3_errmsg(copy ? copy : source));
    } else {
        sqlite3_backup *backup = sqlite3_backup_init(copy, "main", source, "main");
        if (backup) {
            sqlite3_backup_step(backup, -1);
            rc = sqlite3_backup_finish(backup);
        } else {
            rc = sqlite3_errcode(copy);
        }
        problem
            = rc == SQLITE_OK ? integrityProblem(copy) : QString::fromUtf8(sqlite3_errmsg(copy));
    }
    if (sqlite3_close(copy) != SQLITE_OK && problem.isEmpty())
        problem = QStringLiteral("the copy could not be closed");
    sqlite3_close(source);
    if (!problem.isEmpty()) {
        // Nothing half made is left behind, SQLite's files beside the copy included.
        for (const char *suffix : { "", "-journal", "-wal", "-shm" })
            QFile::remove(path + QLatin1String(suffix));
        *error = problem;
        return false;
    }
    *copyPath = path;
    return true;
}
