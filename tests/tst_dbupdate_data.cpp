// SPDX-License-Identifier: MIT
// The patient file's upgrade, run by the real tool on legacy files: the rebuilt lookup tables,
// detail, the trigger on patient, and the paths from versions 1 and 2.
#include "dbupdatetool.h"
#include "workspace.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

// The patient file's name, relative rather than a path inside the workspace; every helper and
// check below passes it as it stands.
const QString dataDb = QStringLiteral("data.db");

// The rows of a query, each as its fields separated by "|", NULL spelled out.
QStringList texts(const QString &query)
{
    QStringList result;
    // Each row becomes one string, so a whole result compares as a QStringList, and NULL stays
    // apart from empty text. For example, the row (1, 'NK', NULL) reads as "1|NK|NULL".
    for (const QVariantList &row : Workspace::rows(dataDb, query)) {
        QStringList fields;
        for (const QVariant &value : row)
            fields << (value.isNull() ? QStringLiteral("NULL") : value.toString());
        result << fields.join(QLatin1Char('|'));
    }
    return result;
}

// These are the six tables the upgrade rebuilds, each getting its own row in the data-driven
// tests. lookupRowsKept expects every one of them to hold the same rows as department did in the
// version-0 fixture.
const QStringList lookupTables{ QStringLiteral("department"),    QStringLiteral("sex"),
                                QStringLiteral("treatmentRoom"), QStringLiteral("diagnosis"),
                                QStringLiteral("doctor"),        QStringLiteral("operator") };

// A database state split into its schema, in an order of its own, and its rows.
QPair<QStringList, QStringList> schemaAndRows(const QStringList &state)
{
    // Only lines opening with an object type and "|" count as schema, for example
    // "index|doctor_index|…"; any other line is a row. The expression is static so it is compiled
    // once.
    static const QRegularExpression schemaLine(QStringLiteral("^(table|index|view|trigger)\\|"));
    QStringList schema;
    QStringList rows;
    for (const QString &line : state)
        (schemaLine.match(line).hasMatch() ? schema : rows) << line;
    // The schema is sorted so that a comparison does not depend on the order in which objects are
    // listed. Rows keep the order they came in.
    schema.sort();
    return { schema, rows };
}

// The exact trigger text expected after an upgrade. An exam row goes only when both sampleNo and
// date match the deleted patient. result, patientExtra, curve and detail lose their rows by
// patientId. Three tests compare the stored trigger against it.
const QString onDeletePatient = QStringLiteral(
    "create trigger on_delete_patient after delete on patient\nbegin\n\tdelete from exam where "
    "old.sampleNo = exam.sampleNo and old.date = exam.date;\n\tdelete from result where old.id = "
    "result.patientId;\n\tdelete from patientExtra where old.id = "
    "patientExtra.patientId;\n\tdelete "
    "from curve where old.id = curve.patientId;\n\tdelete from detail where old.id = "
    "detail.patientId;\nend");

} // namespace

// Runs the real upgrade tool against version-0 and version-1 fixtures of data.db and checks the
// schema, rows, trigger and log it leaves.
class tst_DbUpdateData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void schemaStatements_data();
    void schemaStatements();
    void lookupRowsKept_data();
    void lookupRowsKept();
    void abbreviationsIgnoreLetterCase_data();
    void abbreviationsIgnoreLetterCase();
    void patientGainsColumnsAndKeepsRows();
    void deletingPatientDeletesItsRows();
    void detailReplacesOnConflict();
    void versionOneFileGetsNewTrigger();
    void versionZeroFileWithoutTrigger();
    void applicationObjectsSurvive_data();
    void applicationObjectsSurvive();
    void applicationObjectThatCannotBeMadeAgain_data();
    void applicationObjectThatCannotBeMadeAgain();

private:
    // Each test gets a fresh workspace from init, and cleanup drops it, so no test sees another's
    // files.
    std::unique_ptr<Workspace> m_workspace;
    // department's rows from an untouched version-0 fixture, recorded once before any upgrade.
    QStringList m_legacyLookupRows;
};

void tst_DbUpdateData::initTestCase()
{
    // A throwaway workspace that lives only for this function, used just to read the legacy rows.
    Workspace workspace;
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    m_legacyLookupRows = texts(QStringLiteral("select id, abbr, name from department order by id"));
    // The fixture's department holds five rows. abbreviationsIgnoreLetterCase relies on ids 1, 2,
    // 3 and 5 among them.
    QCOMPARE(m_legacyLookupRows.size(), 5);
}

// Most cases look at a version-0 fixture after one run.
void tst_DbUpdateData::init()
{
    m_workspace.reset(new Workspace);
    QVERIFY(m_workspace->isValid());
    // Every test starts from version 0. The version-1 test writes its own fixture over this one.
    QVERIFY(DbUpdateTool::makeLegacyFiles(m_workspace->path(), 0));
}

void tst_DbUpdateData::cleanup()
{
    // Releasing the workspace here means the next init builds its fixture from nothing.
    m_workspace.reset();
}

void tst_DbUpdateData::schemaStatements_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("statement");

    // Each lookup table adds two rows: its rebuilt definition, with abbr compared without letter
    // case, and the index on abbr.
    for (const QString &table : lookupTables) {
        QTest::addRow("%s", qPrintable(table))
            << table
            << QStringLiteral("create table %1(\n\tid integer primary key,\n\tabbr text COLLATE "
                              "NOCASE,\n\tname text)")
                   .arg(table);
        QTest::addRow("%s_index", qPrintable(table))
            << table + QStringLiteral("_index")
            << QStringLiteral("create index if not exists %1_index on %1 (abbr)").arg(table);
    }
    // detail's unique(patientId, item) clause is also checked by behaviour in
    // detailReplacesOnConflict.
    QTest::newRow("detail") << QStringLiteral("detail")
                            << QStringLiteral(
                                   "create table detail(\n\tid integer primary key,\n\tpatientId "
                                   "integer references patient,\n\titem "
                                   "text,\t\t\t\t\t\t\t\t\t\t-- 测量项目, 如PT\n\tinfo "
                                   "text,\t\t\t\t\t\t\t\t\t\t-- 测试详细信息, "
                                   "如测试通道等\n\tunique(patientId, item) on conflict replace)");
    QTest::newRow("on_delete_patient") << QStringLiteral("on_delete_patient") << onDeletePatient;
}

void tst_DbUpdateData::schemaStatements()
{
    QFETCH(QString, name);
    QFETCH(QString, statement);

    QCOMPARE(DbUpdateTool::run(m_workspace->path()).exitCode, 0);
    // Both sides go through DbUpdateTool helpers rather than being compared as raw text.
    QCOMPARE(DbUpdateTool::definitionOf(dataDb, name), DbUpdateTool::storedDefinition(statement));
}

void tst_DbUpdateData::lookupRowsKept_data()
{
    QTest::addColumn<QString>("table");
    for (const QString &table : lookupTables)
        QTest::addRow("%s", qPrintable(table)) << table;
}

void tst_DbUpdateData::lookupRowsKept()
{
    QFETCH(QString, table);

    QCOMPARE(DbUpdateTool::run(m_workspace->path()).exitCode, 0);
    // Each rebuilt table is compared with department's legacy rows. A lost, added or changed row
    // fails here.
    QCOMPARE(texts(QStringLiteral("select id, abbr, name from %1 order by id").arg(table)),
             m_legacyLookupRows);
    // The rebuild's copy named "<table>_bak" must be gone after a successful run.
    QCOMPARE(
        texts(QStringLiteral("select name from sqlite_master where name = '%1_bak'").arg(table)),
        QStringList());
}

void tst_DbUpdateData::abbreviationsIgnoreLetterCase_data()
{
    QTest::addColumn<QString>("abbr");
    QTest::addColumn<QString>("id");

    // abbr is pasted into the query between quotes, so "o''b" is SQL escaping for o'b. id is the
    // expected result as text, compared through texts.
    QTest::newRow("lower stored, upper asked") << "NK"
                                               << "1";
    QTest::newRow("upper stored, lower asked") << "wk"
                                               << "2";
    QTest::newRow("mixed with quote") << "o''b"
                                      << "3";
    QTest::newRow("exact") << "x"
                           << "5";
}

void tst_DbUpdateData::abbreviationsIgnoreLetterCase()
{
    QFETCH(QString, abbr);
    QFETCH(QString, id);

    QCOMPARE(DbUpdateTool::run(m_workspace->path()).exitCode, 0);
    // The same abbreviation must give the same id in all six tables, because they share the legacy
    // rows.
    for (const QString &table : lookupTables) {
        // The two-argument arg fills %1 with the table and %2 with the abbreviation.
        QCOMPARE(texts(QStringLiteral("select id from %1 where abbr = '%2'").arg(table, abbr)),
                 QStringList{ id });
    }
    // The look-up goes through the index.
    const QString plan = texts(QStringLiteral("explain query plan select id from doctor where "
                                              "abbr = 'NK'"))
                             .join(QLatin1Char('\n'));
    // The index on abbr carries the column's NOCASE collation, so SQLite can use it for an "="
    // comparison. If the plan does not name doctor_index, the look-up is a scan.
    QVERIFY2(plan.contains(QStringLiteral("doctor_index")), qPrintable(plan));
}

void tst_DbUpdateData::patientGainsColumnsAndKeepsRows()
{
    // hex(photo) turns the blob into text that texts can compare. A converted raw blob would not
    // show a changed byte as plainly.
    const QString rows = QStringLiteral(
        "select id, sampleNo, date, name, age, hex(photo) from patient order by id");
    const QStringList before = texts(rows);
    QCOMPARE(DbUpdateTool::run(m_workspace->path()).exitCode, 0);
    QCOMPARE(texts(rows), before);
    // The two new columns are appended after the legacy ones, at positions 9 and 10, in this
    // order.
    QCOMPARE(texts(QStringLiteral("select name from pragma_table_info('patient') where cid >= 9")),
             (QStringList{ QStringLiteral("sampleType"), QStringLiteral("hospitalNo") }));
    // All three legacy patients get NULL in both new columns, since the columns are added without
    // defaults.
    QCOMPARE(texts(QStringLiteral("select count(*) from patient where sampleType is null and "
                                  "hospitalNo is null")),
             QStringList{ QStringLiteral("3") });
}

// Patient 1 (sample 1 of 2024-03-01) goes; patient 3 has the same sample number on another day.
void tst_DbUpdateData::deletingPatientDeletesItsRows()
{
    QCOMPARE(DbUpdateTool::run(m_workspace->path()).exitCode, 0);
    // The detail rows can only be inserted after the run, because detail exists only then.
    QVERIFY(Workspace::execute(
        dataDb,
        { QStringLiteral("insert into detail (patientId, item, info) values (1, 'PT', "
                         "'ch1'), (2, 'FIB', 'ch2')"),
          QStringLiteral("delete from patient where id = 1") }));

    // Patient 3's exam (sample 1 of 2024-03-02) stays because the trigger matches sample number
    // and date together. Patient 2's exam stays too.
    QCOMPARE(
        texts(QStringLiteral("select sampleNo, date, item from exam order by id")),
        (QStringList{ QStringLiteral("2|2024-03-01|FIB"), QStringLiteral("1|2024-03-02|PT") }));
    // The fixture must hold rows for patients 1 and 2 in each table; otherwise the second check
    // fails.
    for (const char *table : { "result", "patientExtra", "curve", "detail" }) {
        const QStringList owners
            = texts(QStringLiteral("select distinct patientId from %1 order by patientId")
                        .arg(QLatin1String(table)));
        QVERIFY2(!owners.contains(QStringLiteral("1")), table);
        QVERIFY2(owners.contains(QStringLiteral("2")), table);
    }
}

void tst_DbUpdateData::detailReplacesOnConflict()
{
    QCOMPARE(DbUpdateTool::run(m_workspace->path()).exitCode, 0);
    // The second PT row for patient 1 hits the unique pair and replaces the first. APTT is a
    // different item and is simply added.
    QVERIFY(Workspace::execute(
        dataDb,
        { QStringLiteral("insert into detail (patientId, item, info) values (1, 'PT', 'old')"),
          QStringLiteral("insert into detail (patientId, item, info) values (1, 'PT', 'new')"),
          QStringLiteral("insert into detail (patientId, item, info) values (1, 'APTT', 'x')") }));
    // Two rows remain, and PT carries 'new'.
    QCOMPARE(texts(QStringLiteral("select item, info from detail order by item")),
             (QStringList{ QStringLiteral("APTT|x"), QStringLiteral("PT|new") }));
}

void tst_DbUpdateData::versionOneFileGetsNewTrigger()
{
    // Overwrites the version-0 fixture with a version-1 one.
    QVERIFY(DbUpdateTool::makeLegacyFiles(m_workspace->path(), 1));
    // Everything except the trigger, so that the check below shows that no other object changed.
    const QString schema = QStringLiteral(
        "select name, sql from sqlite_master where name != 'on_delete_patient' order by name");
    const QStringList before = texts(schema);
    // The argument names the log file the tool writes.
    QCOMPARE(DbUpdateTool::run(m_workspace->path(), { QStringLiteral("update.log") }).exitCode, 0);

    QCOMPARE(texts(schema), before);
    QCOMPARE(DbUpdateTool::definitionOf(dataDb, QStringLiteral("on_delete_patient")),
             DbUpdateTool::storedDefinition(onDeletePatient));
    QCOMPARE(texts(QStringLiteral("select version from version")),
             QStringList{ QStringLiteral("2") });
    // detail's two fixture rows survive, so the version-1 group did not recreate detail.
    QCOMPARE(texts(QStringLiteral("select count(*) from detail")),
             QStringList{ QStringLiteral("2") });
    // The log names updatedata.cpp only on a failed statement, so no data step failed here.
    QVERIFY(!DbUpdateTool::logText(QStringLiteral("update.log")).contains("updatedata.cpp"));
}

void tst_DbUpdateData::versionZeroFileWithoutTrigger()
{
    // Without the trigger, the upgrade's drop statement fails.
    QVERIFY(Workspace::execute(dataDb, { QStringLiteral("drop trigger on_delete_patient") }));
    QCOMPARE(DbUpdateTool::run(m_workspace->path(), { QStringLiteral("update.log") }).exitCode, 0);
    // The failed drop is logged, yet the run still exits with 0 and the trigger is made.
    QVERIFY(DbUpdateTool::logText(QStringLiteral("update.log"))
                .contains("no such trigger: on_delete_patient Unable to execute statement : [ drop "
                          "trigger on_delete_patient ] \n"));
    QCOMPARE(DbUpdateTool::definitionOf(dataDb, QStringLiteral("on_delete_patient")),
             DbUpdateTool::storedDefinition(onDeletePatient));
}

void tst_DbUpdateData::applicationObjectsSurvive_data()
{
    // schema is run before the upgrade; kept names objects expected to come through unchanged. use
    // is a statement that must still work afterwards, and logLine is text the log must hold. An
    // empty use or logLine skips that check.
    QTest::addColumn<QStringList>("schema");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QString>("use");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("view reading a lookup table")
        << QStringList{ QStringLiteral(
               "CREATE VIEW patientDepartment AS SELECT patient.id, department.name FROM patient "
               "LEFT JOIN department ON department.abbr = patient.department") }
        << QStringList{ QStringLiteral("patientDepartment") }
        << QStringLiteral("select * from patientDepartment") << QString();
    QTest::newRow("trigger of patient writing a lookup table")
        << QStringList{ QStringLiteral(
               "CREATE TRIGGER newDepartment AFTER INSERT ON patient BEGIN INSERT INTO department "
               "(abbr, name) SELECT new.department, new.department WHERE NOT EXISTS (SELECT 1 FROM "
               "department WHERE abbr = new.department); END") }
        << QStringList{ QStringLiteral("newDepartment") }
        << QStringLiteral("insert into patient (id, department) values (100, 'ICU')") << QString();
    // The trigger names a table that does not exist, yet it must still be kept as written.
    QTest::newRow("broken trigger elsewhere")
        << QStringList{ QStringLiteral(
               "CREATE TRIGGER stale AFTER UPDATE ON exam BEGIN DELETE FROM removedTable; END") }
        << QStringList{ QStringLiteral("stale") } << QString() << QString();
    QTest::newRow("foreign key to a lookup table") << QStringList{ QStringLiteral(
        "CREATE TABLE ward (id integer primary key, departmentId integer references "
        "department(id))") } << QStringList{ QStringLiteral("ward") }
                                                   << QString() << QString();
    QTest::newRow("index on a lookup table")
        << QStringList{ QStringLiteral("CREATE INDEX doctor_name ON doctor (name)") }
        << QStringList{ QStringLiteral("doctor_name") } << QString() << QString();
    QTest::newRow("trigger on a lookup table")
        << QStringList{ QStringLiteral(
               "CREATE TRIGGER doctorName AFTER INSERT ON doctor BEGIN UPDATE doctor SET name = "
               "new.abbr WHERE id = new.id AND name IS NULL; END") }
        << QStringList{ QStringLiteral("doctorName") }
        << QStringLiteral("insert into doctor (abbr) values ('zz')") << QString();
    // An earlier upgrade got this far before its version row was lost.
    QTest::newRow("lookup table rebuilt before")
        << QStringList{ QStringLiteral("alter table department rename to old"),
                        QStringLiteral("create table department(\n\tid integer primary key,\n\t"
                                       "abbr text COLLATE NOCASE,\n\tname text)"),
                        QStringLiteral("create index if not exists department_index on "
                                       "department (abbr)"),
                        QStringLiteral("insert into department select * from old"),
                        QStringLiteral("drop table old") }
        << QStringList() << QString() << QString();
}

// What the application keeps in and around the rebuilt tables comes through the rebuild as it
// was, and the rest of the file ends as in a file without it.
void tst_DbUpdateData::applicationObjectsSurvive()
{
    QFETCH(QStringList, schema);
    QFETCH(QStringList, kept);
    QFETCH(QString, use);
    QFETCH(QString, logLine);

    // A second version-0 fixture inside the workspace, upgraded without the application's objects,
    // gives the expected state.
    const QString reference = m_workspace->filePath(QStringLiteral("reference"));
    QVERIFY(DbUpdateTool::makeLegacyFiles(reference, 0));
    QCOMPARE(DbUpdateTool::run(reference).exitCode, 0);
    auto expected = schemaAndRows(DbUpdateTool::databaseState(QDir(reference).filePath(dataDb)));

    QVERIFY(Workspace::execute(dataDb, schema));
    // Field 1 of a state line is the object's name. For example, "view|patientDepartment|…" gives
    // patientDepartment. Matching lines are taken as they stand before the run, so each kept
    // object must come through byte for byte.
    for (const QString &line : DbUpdateTool::databaseState(dataDb)) {
        if (kept.contains(line.section(QLatin1Char('|'), 1, 1)))
            expected.first << line;
    }
    // The kept lines were appended after the earlier sort, so the schema is sorted again.
    expected.first.sort();

    const ToolRun run = DbUpdateTool::run(m_workspace->path(), { QStringLiteral("update.log") });
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);
    const auto actual = schemaAndRows(DbUpdateTool::databaseState(dataDb));
    QCOMPARE(actual.first, expected.first);
    QCOMPARE(actual.second, expected.second);
    const QByteArray log = DbUpdateTool::logText(QStringLiteral("update.log"));
    if (!logLine.isEmpty())
        QVERIFY2(log.contains(logLine.toUtf8()), log.constData());
    // The statement runs only after the comparison, so rows it writes do not enter expected.
    if (!use.isEmpty())
        QVERIFY(Workspace::execute(dataDb, { use }));
}

void tst_DbUpdateData::applicationObjectThatCannotBeMadeAgain_data()
{
    // reason is the text the tool must print on the terminal and in the log.
    QTest::addColumn<QStringList>("schema");
    QTest::addColumn<QString>("reason");

    // An application index that takes the upgrade's own name for sex's index.
    QTest::newRow("index named like the rebuild's own")
        << QStringList{ QStringLiteral("CREATE INDEX sex_index ON sex (name)") }
        << QStringLiteral("the index sex_index on sex cannot be made again after the rebuild: the "
                          "upgrade's own index has that name");
    // The rebuilt table compares abbreviations without letter case.
    QTest::newRow("unique index over abbreviations that differ in letter case")
        << QStringList{ QStringLiteral("insert into department values (90, 'ABC', 'x'), "
                                       "(91, 'abc', 'y'), (92, 'Def', 'z'), (93, 'dEF', 'w')"),
                        QStringLiteral("create unique index dept_abbr_u on department(abbr)") }
        << QStringLiteral("the index dept_abbr_u on department cannot be made again after the "
                          "rebuild: UNIQUE constraint failed: department.abbr;"
                          " values that collide: 'ABC' and 'abc'; 'Def' and 'dEF'");
    // ('ABC', 'Li') and ('abc', 'Li') collide once abbr ignores letter case. ('abc', 'Wang')
    // differs in name and is not listed.
    QTest::newRow("unique index over two columns")
        << QStringList{ QStringLiteral("insert into doctor values (90, 'ABC', 'Li'), "
                                       "(91, 'abc', 'Li'), (92, 'abc', 'Wang')"),
                        QStringLiteral("create unique index \"doctor key\" on doctor(abbr, name)") }
        << QStringLiteral("the index doctor key on doctor cannot be made again after the rebuild: "
                          "UNIQUE constraint failed: doctor.abbr, doctor.name;"
                          " values that collide: ('ABC', 'Li') and ('abc', 'Li')");
}

// The application's object would be gone after a run reported as a success: the file is left
// as it was, and the engineer learns which object, why, and which rows to change.
void tst_DbUpdateData::applicationObjectThatCannotBeMadeAgain()
{
    QFETCH(QStringList, schema);
    QFETCH(QString, reason);

    // The object is added before the run, so the rebuild meets it.
    QVERIFY(Workspace::execute(dataDb, schema));
    const QByteArray before = DbUpdateTool::fileContents(dataDb);
    const ToolRun run = DbUpdateTool::run(m_workspace->path(), { QStringLiteral("update.log") });
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    // The whole file is byte for byte as before, and no rollback journal is left beside it.
    QVERIFY(DbUpdateTool::fileContents(dataDb) == before);
    QVERIFY(!QFile::exists(dataDb + QStringLiteral("-journal")));
    // profile.db comes before data.db and is still upgraded. qc.db after it is not touched.
    QCOMPARE(QString::fromUtf8(run.standardError),
             QStringLiteral("profile.db: upgraded from schema version 0 to 2\n"
                            "data.db: left as it was: %1\n"
                            "qc.db: left alone: the run stopped at data.db\n")
                 .arg(reason));
    const QByteArray log = DbUpdateTool::logText(QStringLiteral("update.log"));
    QVERIFY2(
        log.contains(QStringLiteral("\nWarning: Can't upgrade data.db: %1; the file is left as "
                                    "it was\n")
                         .arg(reason)
                         .toUtf8()),
        log.constData());
}

// Builds main around a QCoreApplication. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(tst_DbUpdateData)
#include "tst_dbupdate_data.moc"
