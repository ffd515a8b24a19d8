// SPDX-License-Identifier: MIT
// The values that keep a unique index of the application from being made again on a rebuilt
// table, found the way SQLite compares them.
#include "indexcollisions.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// Enough groups of colliding values for the engineer to see the pattern.
const int listedGroups = 3;

const char probeName[] = "dbupdate_collision_probe";

} // namespace

QString collidingValues(const QString &indexSql, const QString &table)
{
    // The same index without its uniqueness can be made, and SQLite then says which columns it
    // keys on, with the collation each compares by (the new table's included), and whether it
    // is partial.
    static const QRegularExpression uniqueHead(
        QStringLiteral("^\\s*create\\s+unique\\s+index\\s+(if\\s+not\\s+exists\\s+)?"
                       "(\"([^\"]|\"\")*\"|\\[[^\\]]*\\]|`([^`]|``)*`|[^\\s(]+)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch head = uniqueHead.match(indexSql);
    if (!head.hasMatch())
        return QString();
    const QString probe = QLatin1String(probeName);
    QSqlQuery query;
    query.setForwardOnly(true);
    if (!query.exec(QLatin1String("create index ") + probe + indexSql.mid(head.capturedEnd(0))))
        return QString();
    if (!query.prepare(QStringLiteral("select partial from pragma_index_list(?) where name = ?")))
        return QString();
    query.addBindValue(table);
    query.addBindValue(probe);
    if (!query.exec() || !query.next() || query.value(0).toInt() != 0)
        return QString();

    QSqlDriver *driver = QSqlDatabase::database().driver();
    QStringList quoted;
    QStringList grouped;
    QStringList present;
    if (!query.exec(QStringLiteral("select cid, name, coll from pragma_index_xinfo('%1') where key")
                        .arg(probe)))
        return QString();
    while (query.next()) {
        if (query.value(0).toInt() < 0) // the rowid or an expression
            return QString();
        const QString column
            = driver->escapeIdentifier(query.value(1).toString(), QSqlDriver::FieldName);
        quoted << QStringLiteral("quote(%1)").arg(column);
        grouped << QStringLiteral("%1 collate %2")
                       .arg(column,
                            driver->escapeIdentifier(query.value(2).toString(),
                                                     QSqlDriver::FieldName));
        // Rows with a NULL in the key never collide in a unique index.
        present << column + QLatin1String(" is not null");
    }
    if (quoted.isEmpty())
        return QString();
    const QString key = quoted.size() == 1
        ? quoted.first()
        : QStringLiteral("'(' || %1 || ')'").arg(quoted.join(QLatin1String(" || ', ' || ")));
    if (!query.exec(QStringLiteral("select group_concat(%1, ' and ') from %2 where %3 group by %4 "
                                   "having count(*) > 1 limit %5")
                        .arg(key, driver->escapeIdentifier(table, QSqlDriver::TableName),
                             present.join(QLatin1String(" and ")),
                             grouped.join(QLatin1String(", ")))
                        .arg(listedGroups)))
        return QString();
    QStringList groups;
    while (query.next())
        groups << query.value(0).toString();
    return groups.join(QLatin1String("; "));
}
