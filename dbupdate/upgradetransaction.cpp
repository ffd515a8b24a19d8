// The transaction that holds all of one file's upgrade, and the checks before it starts.
#include "updatebase.h"
#include "updatebase_p.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// The schema version this tool brings the files to.
const int toolVersion = 2;
// Enough of a damaged file's problems to tell the engineer where to look.
const int reportedProblems = 10;

} // namespace

bool UpdateBase::beginUpgrade(const QStringList &tablesToRebuild)
{
    const QByteArray fileName = d->fileName.toUtf8();
    if (d->version > toolVersion) {
        qWarning("%s has schema version %d, newer than this tool's %d; it is left as it was",
                 fileName.constData(), d->version, toolVersion);
        return false;
    }

    // Renames must neither fail over a broken trigger elsewhere in the file nor rewrite the
    // application's views and triggers to the old copy of a rebuilt table.
    QSqlQuery query;
    if (!d->execute(query, QStringLiteral("pragma legacy_alter_table = on"))) {
        qWarning("Can't open %s: %s", fileName.constData(),
                 query.lastError().text().toUtf8().constData());
        return false;
    }

    // SQLite grants a write lock on a file it could only open read-only; rewriting a header field
    // with its own value is what tells. Another program's lock costs one busy timeout here
    // instead of one per statement.
    bool writable = d->execute(query, QStringLiteral("begin immediate"));
    d->inTransaction = writable;
    if (writable) {
        writable = d->execute(query, QStringLiteral("pragma user_version")) && query.next();
        const int userVersion = query.value(0).toInt();
        writable = writable
            && d->execute(query, QStringLiteral("pragma user_version = %1").arg(userVersion));
    }
    if (!writable) {
        qWarning("Can't write %s: %s", fileName.constData(),
                 query.lastError().text().toUtf8().constData());
        if (d->inTransaction) {
            QSqlQuery rollback;
            d->execute(rollback, QStringLiteral("rollback"));
            d->inTransaction = false;
        }
        return false;
    }

    const QString check = QStringLiteral("pragma quick_check");
    if (!d->execute(query, check)) {
        d->abandon(QStringLiteral("%1 failed: %2").arg(check, query.lastError().text()));
        return false;
    }
    QStringList problems;
    while (query.next()) {
        const QString result = query.value(0).toString();
        if (result != QLatin1String("ok"))
            problems << result;
    }
    if (!problems.isEmpty() || query.lastError().isValid()) {
        for (const QString &problem : problems.mid(0, reportedProblems))
            qWarning("Damaged %s: %s", fileName.constData(), problem.toUtf8().constData());
        const QString error = query.lastError().isValid()
            ? query.lastError().text()
            : QStringLiteral("%1 found %2 problems").arg(check).arg(problems.size());
        query.finish();
        d->abandon(QStringLiteral("the file is damaged (%1)").arg(error));
        return false;
    }

    // An old copy not made by this run holds rows that only an engineer can place: it may be
    // the only complete copy of the table.
    query.finish();
    for (const QString &table : tablesToRebuild) {
        QVariant found;
        QSqlError error;
        if (!UpdateBasePrivate::lookUp(QStringLiteral("select name from sqlite_master "
                                                      "where type = 'table' and name = ? "
                                                      "collate nocase"),
                                       { QString(table + QLatin1String("_bak")) }, &found,
                                       &error)) {
            d->abandon(error.text());
            return false;
        }
        if (!found.isNull()) {
            d->abandon(QStringLiteral("the table %1 is left over from an earlier upgrade; keep the "
                                      "complete one of %2 and %1 as %2, drop the other, then run "
                                      "the upgrade again")
                           .arg(found.toString(), table));
            return false;
        }
    }
    return true;
}

bool UpdateBase::writeVersion(const char *file, int line)
{
    const bool deleted = d->run(QStringLiteral("delete from version"), file, line);
    const bool inserted = d->run(QStringLiteral("insert into version values(2)"), file, line);
    if (!d->abandoned && !(deleted && inserted))
        d->abandon(QStringLiteral("its version row could not be written"));
    return !d->abandoned;
}

bool UpdateBase::commitUpgrade()
{
    if (d->abandoned)
        return false;
    QSqlQuery commit;
    if (!d->execute(commit, QStringLiteral("commit"))) {
        d->abandon(QStringLiteral("its changes could not be committed: %1")
                       .arg(commit.lastError().text()));
        return false;
    }
    d->inTransaction = false;
    return true;
}
