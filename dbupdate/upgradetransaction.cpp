// SPDX-License-Identifier: MIT
// The transaction that holds all of one file's upgrade, and the checks before it starts.
#include "updatebase.h"
#include "updatebase_p.h"

#include "fileroles.h"
#include "sqlitefailure.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

// The schema version this tool brings the files to.
const int toolVersion = 2;
// Enough of a damaged file's problems to tell the engineer where to look.
const int reportedProblems = 10;

} // namespace

bool UpdateBase::beginUpgrade(const QStringList &applicationTables)
{
    d->began = true;
    const QByteArray fileName = d->fileName.toUtf8();
    QSqlQuery query;
    // Only the workstation's own file is upgraded: one without any of the tables the upgrade
    // works on (a truncated copy, another program's database) would come out of it holding only
    // the tool's tables, its contents gone, and the run reported as a success.
    if (!d->created) {
        QStringList found;
        if (!d->execute(query,
                        QStringLiteral("select name from sqlite_master where type = 'table'"))) {
            const QString error = query.lastError().text();
            qWarning("Can't open %s: %s", fileName.constData(), error.toUtf8().constData());
            d->refuse(QStringLiteral("it cannot be read: %1")
                          .arg(describeFailure(query.lastError(), d->fileName)));
            return false;
        }
        while (query.next())
            found << query.value(0).toString();
        // Looked at again in the file the upgrade has opened: a name can change since the run's
        // first look.
        const QString other = FileRoles::lookalike(d->fileName, found);
        if (!other.isEmpty()) {
            const QString reason
                = QStringLiteral("it %1: it seems to be %2 under the wrong name; put each file "
                                 "under its own name")
                      .arg(FileRoles::evidence(d->fileName, found), other);
            qWarning("Can't upgrade %s: %s; the file is left as it was", fileName.constData(),
                     reason.toUtf8().constData());
            d->refuse(reason);
            return false;
        }
        const bool workstationFile = std::any_of(
            applicationTables.cbegin(), applicationTables.cend(),
            [&found](const QString &table) { return found.contains(table, Qt::CaseInsensitive); });
        if (!workstationFile) {
            const QString reason
                = QStringLiteral("it holds none of the workstation's tables "
                                 "(%1), so it is not the workstation's %2")
                      .arg(applicationTables.join(QLatin1String(", ")), d->fileName);
            qWarning("Can't upgrade %s: %s; the file is left as it was", fileName.constData(),
                     reason.toUtf8().constData());
            d->refuse(reason);
            return false;
        }
    }

    // Renames must neither fail over a broken trigger elsewhere in the file nor rewrite the
    // application's views and triggers to the old copy of a rebuilt table.
    if (!d->execute(query, QStringLiteral("pragma legacy_alter_table = on"))) {
        qWarning("Can't open %s: %s", fileName.constData(),
                 query.lastError().text().toUtf8().constData());
        d->refuse(QStringLiteral("it cannot be read: %1")
                      .arg(describeFailure(query.lastError(), d->fileName)));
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
        d->refuse(QStringLiteral("it cannot be written: %1")
                      .arg(describeFailure(query.lastError(), d->fileName)));
        d->endTransaction();
        return false;
    }

    // Read again under the write lock: another tool that held it before may have upgraded the
    // file since this one opened it, and its steps must not run twice.
    d->version = 0;
    if (d->execute(query, QStringLiteral("select version from version")) && query.next())
        d->version = query.value(0).toInt();
    // Rows beside it, or a 2 stored as text or a real, are rewritten: a change like any other.
    d->versionIsTwo = d->execute(query,
                                 QStringLiteral("select count(*) = 1 and max(version) = 2 "
                                                "and max(typeof(version)) = 'integer' "
                                                "from version"))
        && query.next() && query.value(0).toBool();
    query.finish();
    if (d->version > toolVersion) {
        const QString reason = QStringLiteral("it has schema version %1, newer than this tool's %2")
                                   .arg(d->version)
                                   .arg(toolVersion);
        qWarning("%s has schema version %d, newer than this tool's %d; it is left as it was",
                 fileName.constData(), d->version, toolVersion);
        d->refuse(reason);
        d->endTransaction();
        return false;
    }
    return checkIntegrity();
}

// The whole check, not the quick one: an index that disagrees with its table passes the quick
// check, and an upgrade over it writes rows the index cannot find (a second default setting
// beside the laboratory's own, hidden behind it for good).
bool UpdateBase::checkIntegrity()
{
    const QByteArray fileName = d->fileName.toUtf8();
    const QString check = QStringLiteral("pragma integrity_check");
    QSqlQuery query;
    query.setForwardOnly(true);
    if (!d->execute(query, check)) {
        d->abandon(QStringLiteral("%1 failed: %2")
                       .arg(check, describeFailure(query.lastError(), d->fileName)));
        return false;
    }
    QStringList problems;
    while (query.next()) {
        const QString result = query.value(0).toString();
        if (result != QLatin1String("ok"))
            problems << result;
    }
    if (problems.isEmpty() && !query.lastError().isValid())
        return true;
    for (const QString &problem : problems.mid(0, reportedProblems))
        qWarning("Damaged %s: %s", fileName.constData(), problem.toUtf8().constData());
    const QString error = query.lastError().isValid()
        ? query.lastError().text()
        : QStringLiteral("%1 found %2 problems, the first of them in the log")
              .arg(check)
              .arg(problems.size());
    query.finish();
    d->abandon(QStringLiteral("the file is damaged (%1); repair it as the operator guide "
                              "describes, then run the upgrade again")
                   .arg(error));
    return false;
}

bool UpdateBase::writeVersion(const char *file, int line)
{
    if (!d->versionIsTwo && !d->abandoned) {
        const bool deleted = d->run(QStringLiteral("delete from version"), file, line);
        const bool inserted = d->run(QStringLiteral("insert into version values(2)"), file, line);
        if (!d->abandoned && !(deleted && inserted))
            d->abandon(QStringLiteral("its version row could not be written"));
        d->versionRewritten = d->version >= toolVersion;
    }
    d->versionWritten = true;
    return !d->abandoned;
}

bool UpdateBase::commitUpgrade()
{
    if (d->abandoned)
        return false;
    if (!d->changed) {
        d->endTransaction();
        return true;
    }
    QSqlQuery commit;
    if (!d->execute(commit, QStringLiteral("commit"))) {
        d->abandon(QStringLiteral("its changes could not be committed: %1")
                       .arg(describeFailure(commit.lastError(), d->fileName)));
        return false;
    }
    d->inTransaction = false;
    return true;
}
