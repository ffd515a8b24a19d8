// SPDX-License-Identifier: MIT
// A table given a new definition with its rows, as the upgraders' steps describe it, made safe for
// the objects the application keeps on and around the table.
#include "updatebase.h"
#include "updatebase_p.h"

#include "indexcollisions.h"
#include "sqlitefailure.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <QVector>

namespace {

// An index or trigger of the file, as sqlite_master keeps it.
struct SchemaObject
{
    QString type;
    QString name;
    QString sql;
};

// The text SQLite keeps in sqlite_master for a create statement: the keywords in capitals,
// "if not exists" left out, the rest from the object's name on as written.
QString storedDefinition(const QString &createSql)
{
    static const QRegularExpression head(
        QStringLiteral("^create\\s+(unique\\s+)?(table|index)\\s+(if\\s+not\\s+exists\\s+)?"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = head.match(createSql);
    if (!match.hasMatch())
        return createSql;
    QString keywords = QStringLiteral("CREATE ");
    if (match.capturedLength(1) > 0)
        keywords += QLatin1String("UNIQUE ");
    return keywords + match.captured(2).toUpper() + QLatin1Char(' ')
        + createSql.mid(match.capturedEnd(0));
}

QString definitionQuery()
{
    return QStringLiteral("select sql from sqlite_master where name = ? collate nocase");
}

} // namespace

bool UpdateBase::rebuildTable(const QString &table, const QString &createSql,
                              const QString &indexSql, const char *file, int line)
{
    if (d->abandoned)
        return false;
    const QString oldCopy = table + QLatin1String("_bak");
    QSqlDriver *driver = QSqlDatabase::database().driver();
    QSqlError error;

    // An old copy not made by this run holds rows that only an engineer can place: it may be the
    // only complete copy of the table.
    QVariant leftOver;
    if (!UpdateBasePrivate::lookUp(QStringLiteral("select name from sqlite_master where type = "
                                                  "'table' and name = ? collate nocase"),
                                   { oldCopy }, &leftOver, &error)) {
        d->abandon(describeFailure(error, d->fileName));
        return false;
    }
    if (!leftOver.isNull()) {
        d->abandon(QStringLiteral("the table %1 is left over from an earlier upgrade; keep the "
                                  "complete one of %2 and %1 as %2, drop the other, then run the "
                                  "upgrade again")
                       .arg(leftOver.toString(), table));
        return false;
    }

    // The application's indexes and triggers on the table would move to the old copy with the
    // rename and go with its drop; an index already named like the rebuild's own would keep
    // that from being made on the new table. They are taken off first and made again after.
    QVector<SchemaObject> objects;
    {
        QSqlQuery query;
        if (!query.prepare(QStringLiteral(
                "select type, name, sql from sqlite_master where tbl_name = ? collate nocase "
                "and type in ('index', 'trigger') and sql is not null order by rowid"))) {
            d->abandon(query.lastError().text());
            return false;
        }
        query.addBindValue(table);
        if (!UpdateBasePrivate::execute(query)) {
            d->abandon(describeFailure(query.lastError(), d->fileName));
            return false;
        }
        while (query.next())
            objects.append({ query.value(0).toString(), query.value(1).toString(),
                             query.value(2).toString() });
    }
    for (const SchemaObject &object : objects) {
        d->run(QStringLiteral("drop %1 %2")
                   .arg(object.type, driver->escapeIdentifier(object.name, QSqlDriver::TableName)),
               DBUPDATE_HERE);
    }

    renameTable(table, oldCopy);
    exec(createSql, file, line);
    if (!indexSql.isEmpty())
        exec(indexSql, file, line);
    if (!copyTable(table, oldCopy, QSqlRecord(), QStringList())) {
        if (!d->abandoned)
            d->abandon(QStringLiteral("the rows of %1 could not be copied into the new %2")
                           .arg(oldCopy, table));
        return false;
    }
    exec(QStringLiteral("drop table ") + oldCopy, file, line);

    // All or nothing includes the application's own objects: one that cannot be made again on
    // the new table (its values collide under the new letter-case rule, its name is now the
    // rebuild's own) would be gone after a run that reported success.
    QVariant found;
    for (const SchemaObject &object : objects) {
        if (!UpdateBasePrivate::lookUp(definitionQuery(), { object.name }, &found, &error)) {
            d->abandon(describeFailure(error, d->fileName));
            return false;
        }
        if (found.toString() == object.sql)
            continue; // the rebuild made it again itself
        QString why = QStringLiteral("the upgrade's own %1 has that name").arg(object.type);
        if (found.isNull()) {
            QSqlQuery remake;
            if (UpdateBasePrivate::execute(remake, object.sql))
                continue;
            d->failed(remake, DBUPDATE_HERE);
            if (d->abandoned)
                return false;
            why = remake.lastError().databaseText();
            const QString values = collidingValues(object.sql, table);
            if (!values.isEmpty())
                why += QLatin1String("; values that collide: ") + values;
        }
        d->abandon(QStringLiteral("the %1 %2 on %3 cannot be made again after the rebuild: %4")
                       .arg(object.type, object.name, table, why));
        return false;
    }
    // What the statements made, checked rather than assumed: a rename or create that did not
    // apply would otherwise leave the old table, or an empty one, under the new name.
    QVariant tableSql;
    QVariant index;
    QVariant oldCopySql;
    if (!UpdateBasePrivate::lookUp(definitionQuery(), { table }, &tableSql, &error)
        || !UpdateBasePrivate::lookUp(
            QStringLiteral("select name from sqlite_master where type = 'index' "
                           "and tbl_name = ? collate nocase and sql = ?"),
            { table, storedDefinition(indexSql) }, &index, &error)
        || !UpdateBasePrivate::lookUp(definitionQuery(), { oldCopy }, &oldCopySql, &error)) {
        d->abandon(error.text());
        return false;
    }
    if (tableSql.toString() != storedDefinition(createSql) || !oldCopySql.isNull()
        || (!indexSql.isEmpty() && index.isNull())) {
        d->abandon(
            QStringLiteral("the table %1 did not come out of its rebuild as defined").arg(table));
        return false;
    }
    return true;
}
