// SPDX-License-Identifier: MIT
#include "updatebase.h"
#include "updatebase_p.h"

#include "backupcopy.h"
#include "dryrunvfs.h"
#include "nativefile.h"
#include "sqlitefailure.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QVector>

namespace {

// With DBUPDATE_ABORT_AFTER=N in the environment the tool ends with a fatal message right after
// the N-th statement it executed, counted across all three files: the way to show that a run
// interrupted anywhere leaves every file as it was or as a complete run leaves it.
void statementExecuted()
{
    static const int abortAfter = qEnvironmentVariableIntValue("DBUPDATE_ABORT_AFTER");
    static int executed = 0;
    if (++executed == abortAfter)
        qFatal("Aborted after statement %d (DBUPDATE_ABORT_AFTER)", executed);
}

// The items as the warning stream prints them, each followed by one space, but unquoted and with
// the last space kept: readers of the log match this exact form.
void report(const char *file, int line, const QString &error, const QString &statement)
{
    const QString text = QString::fromUtf8(file) + QLatin1String(" ( ") + QString::number(line)
        + QLatin1String(" ):  ") + error + QLatin1String(" : [ ") + statement
        + QLatin1String(" ] ");
    qWarning("%s", text.toUtf8().constData());
}

void reportQueryError(QSqlQuery query, const char *file, int line)
{
    report(file, line, query.lastError().text(), query.lastQuery());
}

// The driver reads a zero-length blob as a null byte array, which would be bound as NULL.
QVariant boundValue(const QVariant &value)
{
    if (value.type() == QVariant::ByteArray && value.isNull())
        return QVariant(QByteArray(""));
    return value;
}

} // namespace

bool UpdateBasePrivate::execute(QSqlQuery &query, const QString &sql)
{
    const bool ok = query.exec(sql);
    statementExecuted();
    return ok;
}

bool UpdateBasePrivate::execute(QSqlQuery &query)
{
    const bool ok = query.exec();
    statementExecuted();
    return ok;
}

bool UpdateBasePrivate::checkOnly = false;
QString UpdateBasePrivate::backupDirectory;
QStringList UpdateBasePrivate::copiedFiles;

bool UpdateBasePrivate::run(const QString &sql, const char *file, int line)
{
    if (abandoned || !keepCopy())
        return false;
    QSqlQuery query;
    if (execute(query, sql)) {
        changed = true;
        changedAfterVersion = changedAfterVersion || versionWritten;
        return true;
    }
    failed(query, file, line);
    return false;
}

void UpdateBasePrivate::failed(const QSqlQuery &query, const char *file, int line)
{
    reportQueryError(query, file, line);
    judge(query.lastError());
}

bool UpdateBasePrivate::lookUp(const QString &sql, const QVariantList &values, QVariant *result,
                               QSqlError *error)
{
    QSqlQuery query;
    if (query.prepare(sql)) {
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (execute(query)) {
            *result = query.next() ? query.value(0) : QVariant();
            if (!query.lastError().isValid())
                return true;
        }
    }
    *error = query.lastError();
    return false;
}

void UpdateBasePrivate::judge(const QSqlError &error)
{
    if (abandoned)
        return;
    if (isFileFailure(error))
        abandon(error.text());
    else if (transactionLost())
        abandon(QStringLiteral("SQLite rolled the transaction back after: %1").arg(error.text()));
}

// A conflict clause or a trigger of the file can make SQLite roll back the whole transaction
// when a statement fails; the statements after it would then be committed one by one. Only
// outside a transaction can a new one begin.
bool UpdateBasePrivate::transactionLost()
{
    if (!inTransaction)
        return false;
    QSqlQuery probe;
    if (!execute(probe, QStringLiteral("begin")))
        return false;
    execute(probe, QStringLiteral("rollback"));
    inTransaction = false;
    return true;
}

void UpdateBasePrivate::abandon(const QString &reason)
{
    abandoned = true;
    refuse(reason);
    qWarning("Can't upgrade %s: %s; the file is left as it was", fileName.toUtf8().constData(),
             reason.toUtf8().constData());
    endTransaction();
}

void UpdateBasePrivate::refuse(const QString &reason)
{
    if (refusal.isEmpty())
        refusal = reason;
}

bool UpdateBasePrivate::keepCopy()
{
    // A file this run made has nothing in it to keep.
    if (copyConsidered || backupDirectory.isEmpty() || created)
        return true;
    copyConsidered = true;
    const QSqlDatabase database = QSqlDatabase::database();
    QString why = BackupCopy::obstacle(database, fileName, backupDirectory,
                                       copiedFiles.mid(copiedFiles.indexOf(fileName) + 1));
    // What interrupted runs left half made of this file's copies goes first; no other run can
    // be making one now, as this one holds the file's write lock.
    if (why.isEmpty() && !checkOnly) {
        for (const QString &leftover : BackupCopy::removeLeftovers(backupDirectory, fileName))
            qWarning("%s", leftover.toUtf8().constData());
    }
    if (why.isEmpty() && !checkOnly
        && BackupCopy::make(fileName, backupDirectory, statementExecuted, &copyPath, &why))
        qWarning("Kept a copy of %s as it was: %s", fileName.toUtf8().constData(),
                 QDir::toNativeSeparators(copyPath).toUtf8().constData());
    if (why.isEmpty())
        return true;
    abandon(QStringLiteral("no copy of it could be kept in %1: %2")
                .arg(QDir::toNativeSeparators(backupDirectory), why));
    return false;
}

void UpdateBasePrivate::endTransaction()
{
    if (!inTransaction)
        return;
    inTransaction = false;
    QSqlQuery rollback;
    // Should even this fail, SQLite finds the journal when the file is next opened and rolls
    // the file back then.
    if (!execute(rollback, QStringLiteral("rollback")))
        reportQueryError(rollback, DBUPDATE_HERE);
}

namespace {

// Why a file could not be opened, in words: what must be written beside the file before it can be
// read (a journal that an interrupted program left, played back; the index through which a WAL
// file is read, made) needs the directory writable.
QString openFailure(const QString &fileName, const QSqlError &error)
{
    const QString journal = fileName + QLatin1String("-journal");
    const QString wal = fileName + QLatin1String("-wal");
    const QString walIndex = fileName + QLatin1String("-shm");
    const QFileInfo directory(QFileInfo(fileName).absolutePath());
    QString first;
    if (QFileInfo::exists(journal) && (!directory.isWritable() || !QFileInfo(journal).isWritable()))
        first = QStringLiteral("%1 was left by an interrupted program and must be played back "
                               "into the file first")
                    .arg(journal);
    else if (QFileInfo::exists(wal) && !QFileInfo::exists(walIndex) && !directory.isWritable())
        first = QStringLiteral("%1 holds changes that are read through %2, which must be made "
                               "first")
                    .arg(wal, walIndex);
    if (first.isEmpty())
        return QStringLiteral("it cannot be opened: %1").arg(describeFailure(error, fileName));
    return QStringLiteral("it cannot be opened (%1): %2, but %3 cannot be written; run the tool "
                          "as a user who may write there")
        .arg(describeFailure(error, fileName), first,
             QDir::toNativeSeparators(directory.absoluteFilePath()));
}

} // namespace

void UpdateBasePrivate::name(QSqlDatabase &db, const QString &fileName, QStringList options)
{
    // A check runs on the tool's own file system, which reads the files and writes nothing.
    if (checkOnly) {
        options << QStringLiteral("QSQLITE_OPEN_URI");
        db.setDatabaseName(DryRunVfs::uri(fileName));
    } else {
        db.setDatabaseName(fileName);
    }
    db.setConnectOptions(options.join(QLatin1Char(';')));
}

bool UpdateBase::readTables(const QString &fileName, QStringList *tables)
{
    const QString connection = QStringLiteral("dbupdate-tables");
    bool read = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        UpdateBasePrivate::name(
            db, fileName,
            { QStringLiteral("QSQLITE_OPEN_READONLY"), QStringLiteral("QSQLITE_BUSY_TIMEOUT=0") });
        if (db.open()) {
            QSqlQuery query(db);
            read
                = query.exec(QStringLiteral("select name from sqlite_master where type = 'table'"));
            while (query.next())
                *tables << query.value(0).toString();
            read = read && !query.lastError().isValid();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return read;
}

bool UpdateBase::setCheckOnly(bool checkOnly)
{
    UpdateBasePrivate::checkOnly = checkOnly;
    return !checkOnly || DryRunVfs::install();
}

bool UpdateBase::isCheckOnly()
{
    return UpdateBasePrivate::checkOnly;
}

void UpdateBase::setBackupDirectory(const QString &directory, const QStringList &copiedFiles)
{
    UpdateBasePrivate::backupDirectory = directory;
    UpdateBasePrivate::copiedFiles = copiedFiles;
}

UpdateBase::UpdateBase(const QString &fileName, QObject *parent)
    : QObject(parent), d(new UpdateBasePrivate)
{
    d->fileName = fileName;
    // A link to a file that is not there (a data disk that is not mounted) is no missing file:
    // an empty database made at its end would hide that every row is elsewhere.
    const QByteArray target = NativeFile::linkTarget(NativeFile::fromText(fileName));
    if (target != NativeFile::fromText(fileName) && !QFileInfo::exists(fileName)) {
        const QString where = QDir::toNativeSeparators(NativeFile::toText(target));
        qWarning("Can't open %s: it is a link to %s, which is not there",
                 fileName.toUtf8().constData(), where.toUtf8().constData());
        d->refuse(QStringLiteral("it cannot be opened: it is a link to %1, which is not there "
                                 "(a disk that is not mounted?); nothing was made in its place")
                      .arg(where));
        return;
    }
    d->created = !QFileInfo::exists(fileName);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                QLatin1String(QSqlDatabase::defaultConnection));
    d->name(db, fileName, QStringList());
    if (!db.open()) {
        qWarning("Can't open %s: %s", fileName.toUtf8().constData(),
                 db.lastError().text().toUtf8().constData());
        d->refuse(openFailure(fileName, db.lastError()));
        return;
    }
    // Freed pages keep no old rows (the passwords of the user table before its rebuild), whatever
    // SQLite the platform has: not every build erases them by default.
    QSqlQuery(db).exec(QStringLiteral("pragma secure_delete = on"));
    // A missing file may mean the tool was started in the wrong directory.
    if (d->created && !d->checkOnly)
        qWarning("Created %s: there was no such file", fileName.toUtf8().constData());
    // SQLite opens anything lazily; the first read tells whether this is a database at all.
    QSqlQuery query;
    if (!d->execute(query, QStringLiteral("select count(*) from sqlite_master"))) {
        qWarning("Can't open %s: %s", fileName.toUtf8().constData(),
                 query.lastError().text().toUtf8().constData());
        d->refuse(openFailure(fileName, query.lastError()));
        return;
    }
    d->open = true;
    if (d->execute(query, QStringLiteral("select version from version")) && query.next())
        d->version = query.value(0).toInt();
}

// The connection goes with its upgrader, so that the next one's is not made over it (which Qt
// warns about between the lines that say how the files came out).
UpdateBase::~UpdateBase()
{
    d->endTransaction();
    QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).close();
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

QString UpdateBase::fileName() const
{
    return d->fileName;
}

int UpdateBase::version() const
{
    return d->version;
}

bool UpdateBase::isOpen() const
{
    return d->open;
}

bool UpdateBase::exec(const QString &sql, const char *file, int line)
{
    d->run(sql, file, line);
    return true;
}

bool UpdateBase::renameTable(const QString &oldName, const QString &newName)
{
    return exec(QStringLiteral("alter table %1 rename to %2").arg(oldName, newName), DBUPDATE_HERE);
}

bool UpdateBase::copyTable(const QString &target, const QString &source, const QSqlRecord &values,
                           const QStringList &removedColumns)
{
    if (d->abandoned)
        return false;
    const QString selectAll = QStringLiteral("select * from ") + source;
    QSqlQuery select;
    select.setForwardOnly(true);
    if (!d->execute(select, selectAll)) {
        d->failed(select, DBUPDATE_HERE);
        return !d->abandoned;
    }
    const QSqlRecord sourceColumns = select.record();
    select.finish();

    // Every row has the same columns, so the insert is worked out once. Values are bound rather
    // than written into the statement as literals: the driver's literals turn blobs into
    // hexadecimal text and numbers in untyped columns into strings.
    QSqlRecord columns = sourceColumns;
    for (const QString &name : removedColumns)
        columns.remove(columns.indexOf(name));
    QVector<int> sourceIndex; // per column of the insert; -1 takes the value from values
    for (int i = 0; i < columns.count(); ++i)
        sourceIndex << sourceColumns.indexOf(columns.fieldName(i));
    for (int i = 0; i < values.count(); ++i) {
        const int at = columns.indexOf(values.fieldName(i));
        if (at >= 0) {
            columns.setValue(at, values.value(i));
            sourceIndex[at] = -1;
        } else {
            columns.append(values.field(i));
            sourceIndex << -1;
        }
    }
    QSqlDriver *driver = QSqlDatabase::database().driver();
    QStringList names;
    QStringList placeholders;
    QStringList selected;
    for (int i = 0; i < columns.count(); ++i) {
        names << driver->escapeIdentifier(columns.fieldName(i), QSqlDriver::FieldName);
        placeholders << QStringLiteral("?");
        selected << (sourceIndex.at(i) >= 0 ? names.last() : placeholders.last());
    }

    // SQLite copies a whole table in one statement many times faster than row by row, with the
    // same values in the same order. Only when a row does not fit is the copy made again a row
    // at a time, which finds that row and reports its insert.
    QSqlQuery insert;
    if (!d->execute(insert, QStringLiteral("savepoint copyTable"))) {
        d->failed(insert, DBUPDATE_HERE);
        return false;
    }
    bool copied = insert.prepare(QStringLiteral("insert into %1 (%2) select %3 from %4")
                                     .arg(target, names.join(QLatin1String(", ")),
                                          selected.join(QLatin1String(", ")), source));
    if (copied) {
        for (int i = 0; i < columns.count(); ++i) {
            if (sourceIndex.at(i) < 0)
                insert.addBindValue(boundValue(columns.value(i)));
        }
        copied = d->execute(insert);
    }
    if (!copied && isFileFailure(insert.lastError())) {
        d->failed(insert, DBUPDATE_HERE);
        return false;
    }
    QSqlQuery savepoint;
    if ((!copied && !d->execute(savepoint, QStringLiteral("rollback to copyTable")))
        || !d->execute(savepoint, QStringLiteral("release copyTable"))) {
        d->failed(savepoint, DBUPDATE_HERE);
        return false;
    }
    if (copied)
        return true;

    const bool prepared = insert.prepare(
        QStringLiteral("insert into %1 (%2) values (%3)")
            .arg(target, names.join(QLatin1String(", ")), placeholders.join(QLatin1String(", "))));
    if (!d->execute(select, selectAll)) {
        d->failed(select, DBUPDATE_HERE);
        return false;
    }
    while (select.next()) {
        for (int i = 0; i < columns.count(); ++i) {
            if (sourceIndex.at(i) >= 0)
                columns.setValue(i, select.value(sourceIndex.at(i)));
            insert.bindValue(i, boundValue(columns.value(i)));
        }
        if (!prepared || !d->execute(insert)) {
            select.finish();
            // Named as the insert statement the driver writes for the row, values included.
            report(DBUPDATE_HERE, insert.lastError().text(),
                   driver->sqlStatement(QSqlDriver::InsertStatement, target, columns, false));
            d->judge(insert.lastError());
            return false;
        }
    }
    if (select.lastError().isValid()) {
        d->failed(select, DBUPDATE_HERE);
        return false;
    }
    return true;
}
