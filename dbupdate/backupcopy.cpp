// SPDX-License-Identifier: MIT
#include "backupcopy.h"
#include "backupcopy_p.h"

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

// The name of the copy: the file's name with the time appended, and a number after it when
// earlier names are taken.
QString copyName(const QString &fileName, const QString &directory, int number)
{
    const QString stem = QDir(directory).filePath(
        fileName + QLatin1Char('.')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHHmmss")));
    return number == 1 ? stem : stem + QLatin1Char('-') + QString::number(number);
}

// SQLite's own file system, except that it makes a database file only where nothing is under
// its name (O_EXCL and O_NOFOLLOW on Unix, CREATE_NEW on Windows): the copy is never written
// into a file or through a link that another program put there.
int openNew(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *system = static_cast<sqlite3_vfs *>(vfs->pAppData);
    if (!(flags & SQLITE_OPEN_MAIN_DB))
        return system->xOpen(system, name, file, flags, outFlags);
    int opened = 0;
    const int rc = system->xOpen(system, name, file,
                                 flags | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE, &opened);
    if (outFlags)
        *outFlags = opened;
    // Where the name is taken, SQLite tries to open what is there for reading: not for a copy.
    if (rc == SQLITE_OK && (opened & SQLITE_OPEN_READONLY)) {
        file->pMethods->xClose(file);
        file->pMethods = nullptr;
        return SQLITE_CANTOPEN;
    }
    return rc;
}

const char *newFileSystem()
{
    static const char name[] = "dbupdate-copy";
    static sqlite3_vfs vfs = [] {
        sqlite3_vfs *system = sqlite3_vfs_find(nullptr);
        sqlite3_vfs copy = *system;
        copy.pNext = nullptr;
        copy.zName = name;
        copy.pAppData = system;
        copy.xOpen = openNew;
        return copy;
    }();
    if (!sqlite3_vfs_find(name))
        sqlite3_vfs_register(&vfs, 0);
    return name;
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

QString CopyWorkshop::namePrefix(const QString &fileName)
{
    return QStringLiteral(".dbupdate-") + fileName + QLatin1Char('-');
}

QString BackupCopy::unusableDirectory(const QString &directory)
{
    const QFileInfo info(directory);
    if (!info.exists())
        return QStringLiteral("does not exist");
    if (!info.isDir())
        return QStringLiteral("is not a directory");
    return QString();
}

QString BackupCopy::obstacle(const QSqlDatabase &database, const QString &fileName,
                             const QString &directory, const QStringList &laterFiles)
{
    const QString name = QDir::toNativeSeparators(directory);
    if (!QFileInfo(directory).isWritable())
        return QStringLiteral("this user may not write in %1").arg(name);
    qint64 needed = sizeOf(database);
    QStringList copied{ fileName };
    for (const QString &file : laterFiles) {
        // As large as the file and its WAL file together at most; not yet opened by the run.
        const QFileInfo later(file);
        if (!later.exists())
            continue;
        needed += later.size() + QFileInfo(file + QLatin1String("-wal")).size();
        copied << file;
    }
    const qint64 available = QStorageInfo(directory).bytesAvailable();
    if (available < 0 || available >= needed)
        return QString();
    if (copied.size() == 1)
        return QStringLiteral("%1 has %2 free, the copy needs %3")
            .arg(name, sizeText(available), sizeText(needed));
    return QStringLiteral("%1 has %2 free, the copies of %3 need %4 together")
        .arg(name, sizeText(available), copied.join(QLatin1String(" and ")), sizeText(needed));
}

QStringList BackupCopy::removeLeftovers(const QString &directory, const QString &fileName)
{
    QStringList said;
    const QString prefix = CopyWorkshop::namePrefix(fileName);
    const QDir copies(directory);
    for (const QFileInfo &entry : copies.entryInfoList({ prefix + QStringLiteral("??????") },
                                                       QDir::Dirs | QDir::Hidden | QDir::NoSymLinks
                                                           | QDir::NoDotAndDotDot)) {
        if (!CopyWorkshop::mayBeLeftover(entry.filePath()))
            continue;
        const QString where = QDir::toNativeSeparators(entry.filePath());
        if (QDir(entry.filePath()).removeRecursively())
            said << QStringLiteral(
                        "Removed %1: a copy of %2 that an interrupted run left half made")
                        .arg(where, fileName);
        else
            said << QStringLiteral("Can't remove %1, a copy of %2 that an interrupted run left "
                                   "half made; remove it by hand")
                        .arg(where, fileName);
    }
    return said;
}

bool BackupCopy::make(const QString &databaseFile, const QString &directory, void (*progress)(),
                      QString *copyPath, QString *error)
{
    const QString fileName = QFileInfo(databaseFile).fileName();
    CopyWorkshop workshop;
    if (!workshop.create(directory, fileName, error))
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
        rc = sqlite3_open_v2(NativeFile::fromText(workshop.copyPath()).constData(), &copy,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, newFileSystem());
    // No journal is ever made beside the copy: one that outlived an interruption would be played
    // back into the copy by whoever opens it next. A half-made copy is thrown away instead.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(copy, "pragma journal_mode = off", nullptr, nullptr, nullptr);
    QString problem;
    if (rc != SQLITE_OK) {
        problem = QString::fromUtf8(sqlite3_errmsg(copy ? copy : source));
    } else if (sqlite3_backup *backup = sqlite3_backup_init(copy, "main", source, "main")) {
        // In steps, each of them a point where a test may end the run.
        const int pagesPerStep = 1024;
        do {
            rc = sqlite3_backup_step(backup, pagesPerStep);
            progress();
        } while (rc == SQLITE_OK);
        rc = sqlite3_backup_finish(backup);
        problem
            = rc == SQLITE_OK ? integrityProblem(copy) : QString::fromUtf8(sqlite3_errmsg(copy));
        progress();
    } else {
        problem = QString::fromUtf8(sqlite3_errmsg(copy));
    }
    if (sqlite3_close(copy) != SQLITE_OK && problem.isEmpty())
        problem = QStringLiteral("the copy could not be closed");
    sqlite3_close(source);
    if (!problem.isEmpty()) {
        *error = problem;
        return false;
    }
    bool taken = true;
    for (int number = 1; taken; ++number) {
        const QString path = copyName(fileName, directory, number);
        if (workshop.publish(databaseFile, path, &taken, &problem)) {
            *copyPath = path;
            return true;
        }
    }
    *error = problem;
    return false;
}
