// SPDX-License-Identifier: MIT
#ifndef FILEROLES_H
#define FILEROLES_H

#include <QStringList>

// Which of the workstation's files a database is, by its tables: profile.db and data.db each have
// a table that defines them (profile, patient) and that the other lacks, while both have curve.
// A file put back under the other's name, a restore mistake, would be upgraded as the file it is
// not, and its own upgrade would then never run.
namespace FileRoles {

// The workstation file that the file named fileName, holding tables, is instead: it holds that
// file's defining table and not its own. Empty when it is what its name says, or nothing known.
QString lookalike(const QString &fileName, const QStringList &tables);
// How tables show that the file named fileName is the file lookalike() names, for the engineer:
// "holds data.db's tables (patient, department, ...)", the tables that only that file has.
QString evidence(const QString &fileName, const QStringList &tables);

// Looks at profile.db and data.db as they are, before anything is written; false, said on the
// terminal, when either looks like the other. A file that is not there or cannot be read is left
// to its upgrade, which says why.
bool areInTheirPlaces();

} // namespace FileRoles

#endif // FILEROLES_H
