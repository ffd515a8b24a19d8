// SPDX-License-Identifier: MIT
#include "fileroles.h"

#include "runlog.h"
#include "updatedata.h"
#include "updateprofile.h"

#include <QFileInfo>
#include <QVector>

#include <algorithm>

namespace {

struct Role
{
    QString fileName;
    // The one that defines the file first.
    QStringList tables;
};

// Only profile.db and data.db have roles; qc.db has none, so it is never reported as misplaced.
QVector<Role> roles()
{
    return { { QStringLiteral("profile.db"), UpdateProfile::applicationTables() },
             { QStringLiteral("data.db"), UpdateData::applicationTables() } };
}

Role roleOf(const QString &fileName)
{
    const QVector<Role> all = roles();
    const auto found = std::find_if(all.cbegin(), all.cend(),
                                    [&](const Role &role) { return role.fileName == fileName; });
    // An unknown name gives a Role with an empty name and no tables.
    return found == all.cend() ? Role() : *found;
}

bool holds(const QStringList &tables, const QString &table)
{
    // Case is ignored, as SQLite treats table names.
    return tables.contains(table, Qt::CaseInsensitive);
}

} // namespace

// Gives the other file's name only when this file lacks its own first table and holds the other's.
// For example, a profile.db that holds data.db's first table but not its own gives "data.db".
QString FileRoles::lookalike(const QString &fileName, const QStringList &tables)
{
    const Role own = roleOf(fileName);
    // A file that holds its own defining table is never a lookalike, even if it also holds the
    // other's.
    if (own.tables.isEmpty() || holds(tables, own.tables.first()))
        return QString();
    for (const Role &other : roles()) {
        if (other.fileName != fileName && holds(tables, other.tables.first()))
            return other.fileName;
    }
    return QString();
}

// Expects lookalike() to give a name; otherwise the other role is empty and the text names no file
// and no tables.
QString FileRoles::evidence(const QString &fileName, const QStringList &tables)
{
    const Role own = roleOf(fileName);
    const Role other = roleOf(lookalike(fileName, tables));
    QStringList shown;
    for (const QString &table : other.tables) {
        // Tables that both files define prove nothing and are left out of the list.
        if (holds(tables, table) && !holds(own.tables, table))
            shown << table;
    }
    return QStringLiteral("holds %1's tables (%2)")
        .arg(other.fileName, shown.join(QLatin1String(", ")));
}

bool FileRoles::areInTheirPlaces()
{
    QStringList misplaced;
    QString lookedLike;
    for (const Role &role : roles()) {
        QStringList tables;
        // A missing file, or one whose tables cannot be read, is skipped and counts as being in
        // its place.
        if (!QFileInfo::exists(role.fileName) || !UpdateBase::readTables(role.fileName, &tables))
            continue;
        const QString other = lookalike(role.fileName, tables);
        if (other.isEmpty())
            continue;
        // Keeps the last lookalike only; it is used only when exactly one file is misplaced.
        lookedLike = other;
        misplaced << role.fileName + QLatin1Char(' ') + evidence(role.fileName, tables);
    }
    if (misplaced.isEmpty())
        return true;
    // Two misplaced files can only be the two roles crossed, so they are called swapped.
    const QString seeming = misplaced.size() > 1
        ? QStringLiteral("the files seem swapped; put each under its own name")
        : QStringLiteral("it seems to be %1 under the wrong name; put each file under its own name")
              .arg(lookedLike);
    RunLog::tell(QStringLiteral("%1: %2. Nothing was changed.")
                     .arg(misplaced.join(QLatin1String(" and ")), seeming));
    return false;
}
