// SPDX-License-Identifier: MIT
#include "updatedata.h"

namespace {

// Run as one batch by exec when the file is below version 1; each statement carries the source
// line it is written on, handed to exec with this file's path.
const UpdateStatement patientColumns[] = {
    { __LINE__, "alter table patient add sampleType text" },
    { __LINE__, "alter table patient add hospitalNo text" },
};

// The lookup tables, rebuilt in this order so that their abbreviations compare without regard to
// letter case and are indexed.
struct LookupTable
{
    // The source line of the table's entry, passed to rebuildTable with this file's path.
    int line;
    const char *name;
};
const LookupTable lookupTables[] = {
    { __LINE__, "department" }, { __LINE__, "sex" },    { __LINE__, "treatmentRoom" },
    { __LINE__, "diagnosis" },  { __LINE__, "doctor" }, { __LINE__, "operator" },
};
// %1 is the table's name: for "sex" this gives "create table sex(...)", with abbr compared under
// NOCASE.
const char lookupTableDefinition[]
    = "create table %1(\n\tid integer primary key,\n\tabbr text COLLATE NOCASE,\n\tname text)";
// For "doctor" both %1 become doctor, giving the index doctor_index on doctor (abbr).
const char lookupTableIndex[] = "create index if not exists %1_index on %1 (abbr)";

// The unique clause makes a second row for the same patient and item replace the first.
const UpdateStatement versionOneTail[] = {
    { __LINE__,
      "create table detail(\n\tid integer primary key,\n\tpatientId integer references patient,\n"
      "\titem text,\t\t\t\t\t\t\t\t\t\t-- 测量项目, 如PT\n"
      "\tinfo text,\t\t\t\t\t\t\t\t\t\t-- 测试详细信息, 如测试通道等\n"
      "\tunique(patientId, item) on conflict replace)" },
    { __LINE__, "create table version(version integer)" },
};

// The trigger is dropped and made again so that deleting a patient also deletes its rows in
// detail, the table added in version 1.
const UpdateStatement versionTwoSteps[] = {
    { __LINE__, "drop trigger on_delete_patient" },
    { __LINE__,
      "create trigger on_delete_patient after delete on patient\nbegin\n"
      "\tdelete from exam where old.sampleNo = exam.sampleNo and old.date = exam.date;\n"
      "\tdelete from result where old.id = result.patientId;\n"
      "\tdelete from patientExtra where old.id = patientExtra.patientId;\n"
      "\tdelete from curve where old.id = curve.patientId;\n"
      "\tdelete from detail where old.id = detail.patientId;\nend" },
};

} // namespace

UpdateData::UpdateData(QObject *parent) : UpdateBase(QStringLiteral("data.db"), parent) { }

QStringList UpdateData::applicationTables()
{
    // Gives 11 names: patient, the six lookup tables in their order, then exam, result,
    // patientExtra and curve; beginUpgrade refuses a file that holds none of them.
    QStringList tables{ QStringLiteral("patient") };
    for (const LookupTable &table : lookupTables)
        tables << QString::fromLatin1(table.name);
    return tables << QStringLiteral("exam") << QStringLiteral("result")
                  << QStringLiteral("patientExtra") << QStringLiteral("curve");
}

bool UpdateData::update()
{
    if (!beginUpgrade(applicationTables()))
        return false;
    const char *file = relativeSourcePath(__FILE__);
    // A file at version 0 takes both blocks, one at version 1 only the second.
    if (version() < 1) {
        exec(patientColumns, file);
        for (const LookupTable &table : lookupTables) {
            const QString name = QString::fromLatin1(table.name);
            // A failed rebuild returns at once, skipping the remaining tables, writeVersion and
            // commitUpgrade.
            if (!rebuildTable(name, QString::fromLatin1(lookupTableDefinition).arg(name),
                              QString::fromLatin1(lookupTableIndex).arg(name), file, table.line))
                return false;
        }
        exec(versionOneTail, file);
    }
    if (version() < 2)
        exec(versionTwoSteps, file);
    // Rewrites the version table unless it already holds a single integer 2.
    writeVersion(DBUPDATE_HERE);
    return commitUpgrade();
}
