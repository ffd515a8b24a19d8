// SPDX-License-Identifier: MIT
// The settings file's upgrade, run by the real tool on legacy files: its schema, the default
// settings of each kind, reagents, corrections, and the translated labels.
#include "dbupdatetool.h"
#include "testsystem.h"
#include "workspace.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

namespace {

const QString profileDb = QStringLiteral("profile.db");

// The stored value of a setting as "type:text" in UTF-8, "absent" when there is no row.
QByteArray setting(const QString &key, const QString &fileName = profileDb)
{
    const QList<QVariantList> rows = Workspace::rows(
        fileName,
        QStringLiteral("select typeof(value) || ':' || value from profile where name = '%1'")
            .arg(key));
    return rows.isEmpty() ? QByteArray("absent") : rows.first().value(0).toString().toUtf8();
}

// The rows of a query, each as its fields in UTF-8 separated by "|".
QByteArrayList texts(const QString &fileName, const QString &query)
{
    QByteArrayList result;
    for (const QVariantList &row : Workspace::rows(fileName, query)) {
        QStringList fields;
        for (const QVariant &value : row)
            fields << (value.isNull() ? QStringLiteral("NULL") : value.toString());
        result << fields.join(QLatin1Char('|')).toUtf8();
    }
    return result;
}

} // namespace

// QTest runs the private slots in declaration order. Each slot ending in _data supplies the rows
// for the test of the same name, and every row runs that test once.
class tst_DbUpdateProfile : public QObject
{
    Q_OBJECT

private slots:
    void schemaStatements_data();
    void schemaStatements();
    void settings_data();
    void settings();
    void plainInsertKeepsValueWithoutReplaceClause();
    void reagentsAndCorrections();
    void usersCopiedWithDefaults();
    void curvesOfOneNameStayUnique();
    void curveDeletionRemovesItsRows();
    void versionOneFileRunsOnlyTheSecondGroup();
    void versionTwoFileOnlyGetsSettings();
    void translations_data();
    void translations();
    void translationFoundNowhereIsSaid();
    void installedToolFindsItsTranslation();
    void damagedTranslationNeverTakesTheToolDown();
    void translationThatIsThereIsUsedOrRefused_data();
    void translationThatIsThereIsUsedOrRefused();
};

// Each row pairs a schema object with the statement expected to define it. The statement keeps its
// tabs, newlines and leading SQL comment, since it is compared only after
// DbUpdateTool::storedDefinition has processed it.
void tst_DbUpdateProfile::schemaStatements_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("statement");

    QTest::newRow("user")
        << QStringLiteral("user")
        << QStringLiteral("create table user(\n\tid integer primary key,\n\tname text unique "
                          "COLLATE NOCASE,\n\tpassword text,\n\tlevel integer default "
                          "0,\n\thide integer default 0 )");
    // The unique pair (curveId, name) replaces on conflict, so writing a name again for a curve
    // overwrites the old row instead of failing. curveDeletionRemovesItsRows relies on this.
    QTest::newRow("curveInfo")
        << QStringLiteral("curveInfo")
        << QStringLiteral("-- curve debug info, since v1\ncreate table curveInfo (\n\tcurveId "
                          "integer references curve,\n\tname text not null,\n\tvalue,\n\tunique "
                          "(curveId, name) on conflict replace\n\t)");
    // Deleting a curve clears its rows from the four tables that refer to it by curveId.
    QTest::newRow("deleteCurve")
        << QStringLiteral("deleteCurve")
        << QStringLiteral("create trigger deleteCurve after delete on curve \nbegin \n\tdelete "
                          "from curvePoint    where    curvePoint.curveId = old.id;\n\tdelete from "
                          "curveVariable where curveVariable.curveId = old.id;\n\tdelete from "
                          "curveReagent  where  curveReagent.curveId = old.id;\n\tdelete from "
                          "curveInfo     where     curveInfo.curveId = old.id;\nend");
    // Exact text of the index on name and instrUuid that curvesOfOneNameStayUnique exercises.
    QTest::newRow("curve_index")
        << QStringLiteral("curve_index")
        << QStringLiteral("create unique index curve_index on curve(name, instrUuid)");
}

void tst_DbUpdateProfile::schemaStatements()
{
    QFETCH(QString, name);
    QFETCH(QString, statement);

    Workspace workspace;
    QVERIFY(workspace.isValid());
    // Version 0 is the oldest legacy layout, so the run applies every schema step.
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    QCOMPARE(DbUpdateTool::run(workspace.path()).exitCode, 0);
    // Reads the definition back from the upgraded file rather than from the tool's log, so the
    // test checks what SQLite actually keeps.
    QCOMPARE(DbUpdateTool::definitionOf(profileDb, name),
             DbUpdateTool::storedDefinition(statement));
}

// Row names say which case each key exercises. The expected text is in the "type:value" form that
// setting() returns, so the storage type is checked as well as the value.
void tst_DbUpdateProfile::settings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");

    // Written with a plain insert into a table whose names replace on conflict.
    QTest::newRow("new plain insert") << "FIB/report/dilution"
                                      << "text:1/10";
    QTest::newRow("dilution")
        << "dilution"
        << "text:梯度1;1/5;1/10;1/20;1/30,梯度2;1/5;1/10;1/20;1/30;1/40,梯度3;1/1;1/2;1/4;1/"
           "8,梯度4;1/1;3/4;1/2;1/4";
    QTest::newRow("plain insert over existing") << "patient/sampleType"
                                                << "text:样本类型";
    QTest::newRow("initVolume") << "reagent/initVolume"
                                << "text:初始量[ul]";
    QTest::newRow("alarmLimit") << "reagent/alarmLimit"
                                << "text:报警限[ul]";
    QTest::newRow("interruptLimit") << "reagent/interruptLimit"
                                    << "text:中断限[ul]";
    QTest::newRow("hospitalNo") << "patient/hospitalNo"
                                << "text:住院号";
    // Insert or abort: a default that never overrides.
    QTest::newRow("abort keeps existing") << "schedule/sample"
                                          << "integer:8";
    QTest::newRow("abort keeps existing PT") << "schedule/test/PT"
                                             << "integer:30";
    QTest::newRow("abort adds absent") << "schedule/reagent"
                                       << "integer:6";
    QTest::newRow("abort adds path key") << "schedule/dilution/1/40"
                                         << "integer:22";
    QTest::newRow("abort adds table") << "schedule/test/FIB/table"
                                      << "text:0.2,25;0.1,35;0.05,45;0.025,65";
    QTest::newRow("abort adds real") << "analyst/FIB/odPercent"
                                     << "real:0.5";
    // Replace: always overwritten.
    QTest::newRow("replace overwrites") << "DD/max_clot_time"
                                        << "integer:240";
    QTest::newRow("replace adds") << "DD/mix/times"
                                  << "integer:3";
    QTest::newRow("replace real") << "specialValue/FDP/P"
                                  << "real:0.1";
    QTest::newRow("replace text") << "analyst/FIB/odThreshold"
                                  << "text:4,0.008; 6,0.004; 10,0.0025; 20,0.001; 40,0.0005";
    // Removed.
    QTest::newRow("DD/disable") << "DD/disable"
                                << "absent";
    QTest::newRow("FDP/disable") << "FDP/disable"
                                 << "absent";
    // The legacy row for this key holds NULL, per the row name. "absent" proves the row itself is
    // gone, since a remaining NULL row would read as an empty string.
    QTest::newRow("XII/disable NULL") << "XII/disable"
                                      << "absent";
    // Left alone.
    QTest::newRow("hospital") << "hospital"
                              << "text:第一人民医院";
    // The apostrophes must survive the upgrade, so any statement that touches this row cannot
    // break on quoting.
    QTest::newRow("quoted value") << "department"
                                  << "text:O'Brien's lab";
    QTest::newRow("real") << "analyst/PT/isi"
                          << "real:1.02";
}

// Each row starts from fresh version 0 files, so one key's outcome never depends on another row's
// run.
void tst_DbUpdateProfile::settings()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);

    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    QCOMPARE(DbUpdateTool::run(workspace.path()).exitCode, 0);
    QCOMPARE(QString::fromUtf8(setting(key)), stored);
}

// Without "on conflict replace" on the name, a plain insert of an existing setting fails, is
// reported and keeps the stored value.
void tst_DbUpdateProfile::plainInsertKeepsValueWithoutReplaceClause()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    // The profile table gets a plain primary key with no conflict clause. Its single row is
    // written with an SQL literal, hence the inner quotes around Ward.
    QVERIFY(
        Workspace::execute(profileDb,
                           { QStringLiteral("create table profile (name text primary key, value)"),
                             Workspace::settingInsert(QStringLiteral("patient/hospitalNo"),
                                                      QStringLiteral("'Ward'")) }));
    // The failed insert is logged but does not turn the exit code nonzero.
    QCOMPARE(DbUpdateTool::run(workspace.path(), { QStringLiteral("update.log") }).exitCode, 0);
    QCOMPARE(setting(QStringLiteral("patient/hospitalNo")), QByteArray("text:Ward"));
    // A key that was absent is still inserted, so the other inserts go on after one fails.
    QCOMPARE(setting(QStringLiteral("patient/sampleType")), QByteArray("text:样本类型"));
    // The log shows the failing statement in brackets, with the literal Chinese label it tried to
    // write.
    QVERIFY(DbUpdateTool::logText(QStringLiteral("update.log"))
                .contains("[ insert into profile values('patient/hospitalNo',\t'住院号') ] \n"));
}

void tst_DbUpdateProfile::reagentsAndCorrections()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    QCOMPARE(DbUpdateTool::run(workspace.path()).exitCode, 0);

    // Ordered by type, then name, in SQLite's default byte-wise order. That is why "Buffer(...)"
    // names come before "Saline" within type 2. The columns are type, name, initVolume, alarmLimit
    // and vialType, so "0|PT|4000|400|1" is a type 0 reagent with 4000 and 400.
    const QByteArrayList reagents = texts(
        profileDb,
        QStringLiteral("select type, name, initVolume, alarmLimit, vialType from reagent order by "
                       "type, name"));
    QCOMPARE(reagents,
             (QByteArrayList{
                 "0|FDP|2000|200|3", "0|Latex|2000|200|3", "0|PT|4000|400|1",
                 "1|清洗液|20000|2000|9", "2|Buffer(APTT)|6500|200|6", "2|Buffer(DD)|6500|200|6",
                 "2|Buffer(EN)|6500|200|6", "2|Buffer(EX)|6500|200|6", "2|Buffer(FDP)|6500|200|6",
                 "2|Buffer(FIB)|6500|200|6", "2|Buffer(PT)|6500|200|6", "2|Buffer(TT)|6500|200|6",
                 "2|Saline|6500|200|6", "5|DD ct|1000|200|1", "5|FDP ct|1000|200|1" }));
    // Only the calibrations and assay items listed here may exist after the upgrade, since a
    // whole-table list is compared.
    QCOMPARE(
        texts(profileDb, QStringLiteral("select name, funX from assayCalibration order by name")),
        (QByteArrayList{ "DD|Log", "PT|Log" }));
    QCOMPARE(
        texts(profileDb, QStringLiteral("select name, precision from assayItem order by name")),
        (QByteArrayList{ "FIB|2", "OD|0", "PT|1" }));
}

void tst_DbUpdateProfile::usersCopiedWithDefaults()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    QCOMPARE(DbUpdateTool::run(workspace.path()).exitCode, 0);

    // select * follows the column order of the new user table: id, name, password, level, hide.
    // The last field is the hide column, 0 for every copied user.
    QCOMPARE(texts(profileDb, QStringLiteral("select * from user order by id")),
             (QByteArrayList{ "1|admin|e10adc3949ba59abbe56e057f20f883e|9|0", "2|张医生|pa'ss|1|0",
                              "3|O'Neil|NULL|0|0", "4|service||5|0" }));
    // The name column uses NOCASE collation, so 'ADMIN' finds the row stored as 'admin'.
    QCOMPARE(texts(profileDb, QStringLiteral("select id from user where name = 'ADMIN'")),
             QByteArrayList{ "1" });
    // The insert must fail because 'Service' differs from the existing 'service' only in case, and
    // the unique constraint honours NOCASE.
    QVERIFY(!Workspace::execute(profileDb,
                                { QStringLiteral("insert into user (name) values ('Service')") }));
}

// Existing curves get no instrument: curves that share a name still satisfy the new index, and
// the index holds name and instrument unique.
void tst_DbUpdateProfile::curvesOfOneNameStayUnique()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    QCOMPARE(DbUpdateTool::run(workspace.path()).exitCode, 0);

    // All three legacy curves end with a NULL instrument.
    QCOMPARE(texts(profileDb, QStringLiteral("select count(*) from curve where instrUuid is null")),
             QByteArrayList{ "3" });
    // SQLite treats NULLs as distinct in a unique index, so another 'FIB' with no instrument is
    // accepted.
    QVERIFY(Workspace::execute(profileDb,
                               { QStringLiteral("insert into curve (name) values ('FIB')") }));
    const QString withInstrument
        = QStringLiteral("insert into curve (name, instrUuid) values ('FIB', '{a}')");
    // The first insert of a given name and instrument succeeds. The identical second insert must
    // be rejected by the index.
    QVERIFY(Workspace::execute(profileDb, { withInstrument }));
    QVERIFY(!Workspace::execute(profileDb, { withInstrument }));
}

void tst_DbUpdateProfile::curveDeletionRemovesItsRows()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    QCOMPARE(DbUpdateTool::run(workspace.path()).exitCode, 0);

    // The three statements run in one call. The third statement reuses curve 1's name "channel"
    // and replaces the row rather than failing, so after the delete no row for curve 1 may remain
    // in curveInfo.
    QVERIFY(Workspace::execute(
        profileDb,
        { QStringLiteral("insert into curveInfo values (1, 'channel', 1), (2, 'channel', 2)"),
          QStringLiteral("insert into curveInfo values (1, 'channel', 3)"),
          QStringLiteral("delete from curve where id = 1") }));
    // Curve 1 must be gone from all four tables. The legacy rows of the first three tables still
    // hold curves 2 and 3. curveInfo only ever got rows for curves 1 and 2, so only 2 is left
    // there.
    for (const char *table : { "curvePoint", "curveVariable", "curveReagent", "curveInfo" }) {
        QCOMPARE(texts(profileDb,
                       QStringLiteral("select distinct curveId from %1 order by curveId")
                           .arg(QLatin1String(table))),
                 table == QByteArray("curveInfo") ? QByteArrayList{ "2" }
                                                  : (QByteArrayList{ "2", "3" }));
    }
}

void tst_DbUpdateProfile::versionOneFileRunsOnlyTheSecondGroup()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    // A version 1 file already went through the first group of steps, so only the second group may
    // run on it.
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 1));
    QCOMPARE(DbUpdateTool::run(workspace.path(), { QStringLiteral("update.log") }).exitCode, 0);

    const QByteArray log = DbUpdateTool::logText(QStringLiteral("update.log"));
    // The log must not mention the backup table or curveInfo, which belong to the first group.
    QVERIFY(!log.contains("user_bak"));
    QVERIFY(!log.contains("curveInfo"));
    // The hide values differ between users. This shows that existing rows keep their values and
    // are not copied again with defaults, unlike the version 0 case where every hide is 0.
    QCOMPARE(texts(profileDb, QStringLiteral("select id, hide from user order by id")),
             (QByteArrayList{ "1|0", "2|0", "3|1", "4|1" }));
    QCOMPARE(texts(profileDb, QStringLiteral("select count(*) from curveInfo")),
             QByteArrayList{ "2" });
    // Compared with the text as SQLite stores it, without passing it through storedDefinition.
    QCOMPARE(DbUpdateTool::definitionOf(profileDb, QStringLiteral("curve_index")),
             QStringLiteral("CREATE UNIQUE INDEX curve_index on curve(name, instrUuid)"));
    // The version table ends with a single row, 2, which is also where the next test starts.
    QCOMPARE(texts(profileDb, QStringLiteral("select * from version")), QByteArrayList{ "2" });
}

void tst_DbUpdateProfile::versionTwoFileOnlyGetsSettings()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 2));
    // Snapshot of every table, index and trigger definition, taken before the run so that any
    // schema change shows up as a difference.
    const QString schema
        = QStringLiteral("select type, name, sql from sqlite_master order by name");
    const QByteArrayList before = texts(profileDb, schema);
    QCOMPARE(DbUpdateTool::run(workspace.path(), { QStringLiteral("update.log") }).exitCode, 0);

    // At version 2 no schema step runs, but the setting changes still apply: a replaced value and
    // a removed key.
    QCOMPARE(texts(profileDb, schema), before);
    QCOMPARE(setting(QStringLiteral("DD/max_clot_time")), QByteArray("integer:240"));
    QCOMPARE(setting(QStringLiteral("DD/disable")), QByteArray("absent"));
    QCOMPARE(texts(profileDb, QStringLiteral("select * from version")), QByteArrayList{ "2" });
}

// Rows vary where a translation file lies, in "." or "..", and which arguments the tool gets. Each
// row lists the four labels expected in profile.db afterwards.
void tst_DbUpdateProfile::translations_data()
{
    QTest::addColumn<QString>("inDot"); // translation file put into "." as labels.qm
    QTest::addColumn<QString>("inDotDot"); // and into ".."
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("sampleType");
    QTest::addColumn<QString>("hospitalNo");
    QTest::addColumn<QString>("dilution");
    QTest::addColumn<QString>("initVolume");

    const QString english = DbUpdateTool::englishTranslation();
    // QUOTES_TRANSLATION is a path fixed at build time. Its translations contain apostrophes and
    // cover only some labels.
    const QString quotes = QStringLiteral(QUOTES_TRANSLATION);
    const QString englishDilution = QStringLiteral(
        "Gradient 1;1/5;1/10;1/20;1/30,Gradient 2;1/5;1/10;1/20;1/30;1/40,Gradient 3;1/1;1/2;1/4;"
        "1/8,Gradient 4;1/1;3/4;1/2;1/4");
    QTest::newRow("none") << QString() << QString() << QStringList() << "样本类型"
                          << "住院号"
                          << "梯度1;1/5;1/10;1/20;1/30,梯度2;1/5;1/10;1/20;1/30;1/40,梯度3;1/1;1/"
                             "2;1/4;1/8,梯度4;1/1;3/4;1/2;1/4"
                          << "初始量[ul]";
    // An English file sits in ".", but the only argument is a log name, so it goes unused and
    // every label stays in the source language.
    QTest::newRow("log file name only")
        << english << QString() << QStringList{ QStringLiteral("update.log") } << "样本类型"
        << "住院号"
        << "梯度1;1/5;1/10;1/20;1/30,梯度2;1/5;1/10;1/20;1/30;1/40,梯度3;1/1;1/2;1/4;1/"
           "8,梯度4;1/1;3/4;1/2;1/4"
        << "初始量[ul]";
    QTest::newRow("english in .") << english << QString()
                                  << QStringList{ QStringLiteral("update.log"),
                                                  QStringLiteral("labels") }
                                  << "Sample type"
                                  << "Inpatient no." << englishDilution << "Initial volume [ul]";
    QTest::newRow("english in ..")
        << QString() << english << QStringList{ QStringLiteral("labels") } << "Sample type"
        << "Inpatient no." << englishDilution << "Initial volume [ul]";
    // With files in both places, the copy in "." is used. The labels it does not translate, such
    // as the later gradient names and the initial volume, keep their source text rather than the
    // English from "..".
    QTest::newRow(". wins over ..")
        << quotes << english << QStringList{ QStringLiteral("labels") } << "Sample's type"
        << "Patient's ward no."
        << "Dilution 'A';1/5;1/10;1/20;1/30,梯度2;1/5;1/10;1/20;1/30;1/40,梯度3;1/1;1/2;1/4;1/8,"
           "梯度4;1/1;3/4;1/2;1/4"
        << "初始量[ul]";
    // The file is named by its path and copied nowhere. The apostrophes reach the stored values
    // unchanged.
    QTest::newRow("by path, quotes intact")
        << QString() << QString() << QStringList{ QStringLiteral("update.log"), quotes }
        << "Sample's type"
        << "Patient's ward no."
        << "Dilution 'A';1/5;1/10;1/20;1/30,梯度2;1/5;1/10;1/20;1/30;1/40,梯度3;1/1;1/2;1/4;1/8,"
           "梯度4;1/1;3/4;1/2;1/4"
        << "初始量[ul]";
}

void tst_DbUpdateProfile::translations()
{
    QFETCH(QString, inDot);
    QFETCH(QString, inDotDot);
    QFETCH(QStringList, arguments);
    QFETCH(QString, sampleType);
    QFETCH(QString, hospitalNo);
    QFETCH(QString, dilution);
    QFETCH(QString, initVolume);

    Workspace workspace;
    QVERIFY(workspace.isValid());
    // Running in a subdirectory makes ".", as the tool sees it, this directory, and ".." the
    // workspace directory.
    const QString work = workspace.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkdir(work));
    if (!inDot.isEmpty())
        QVERIFY(QFile::copy(inDot, work + QStringLiteral("/labels.qm")));
    if (!inDotDot.isEmpty())
        QVERIFY(QFile::copy(inDotDot, workspace.filePath(QStringLiteral("labels.qm"))));
    const QString file = work + QStringLiteral("/profile.db");
    // Only an empty profile table with a replacing primary key is created, so the four labels come
    // solely from the tool's own inserts.
    QVERIFY(Workspace::execute(
        file,
        { QStringLiteral("create table profile (name text primary key on conflict replace, "
                         "value)") }));

    QCOMPARE(DbUpdateTool::run(work, arguments).exitCode, 0);
    // The database path is given in full because the file lies in the subdirectory.
    QCOMPARE(QString::fromUtf8(setting(QStringLiteral("patient/sampleType"), file)),
             QStringLiteral("text:") + sampleType);
    QCOMPARE(QString::fromUtf8(setting(QStringLiteral("patient/hospitalNo"), file)),
             QStringLiteral("text:") + hospitalNo);
    QCOMPARE(QString::fromUtf8(setting(QStringLiteral("dilution"), file)),
             QStringLiteral("text:") + dilution);
    QCOMPARE(QString::fromUtf8(setting(QStringLiteral("reagent/initVolume"), file)),
             QStringLiteral("text:") + initVolume);
}

// The labels written into profile.db stay in the source language for good: the engineer must
// know it before the maintenance window is over.
void tst_DbUpdateProfile::translationFoundNowhereIsSaid()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    QVERIFY(DbUpdateTool::makeLegacyFiles(workspace.path(), 0));
    // The second argument names a translation that exists in none of the places searched.
    const ToolRun run = DbUpdateTool::run(
        workspace.path(), { QStringLiteral("up.log"), QStringLiteral("dbupdate_xx") });
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);
    // Only the start and the end of the message are checked, because the places searched after "."
    // and ".." vary with the installation. QVERIFY2 prints the whole standard error when the check
    // fails.
    QVERIFY2(run.standardError.startsWith("No translation dbupdate_xx in ., .., "),
             run.standardError.constData());
    // A missing translation is a warning: the upgrade still completes and reports profile.db as
    // upgraded.
    QVERIFY(run.standardError.contains("; the texts stay untranslated\nprofile.db: upgraded"));
    QCOMPARE(setting(QStringLiteral("patient/sampleType")), QByteArray("text:样本类型"));
}

// After ".", ".." and Qt's translations, the tool looks where its installation keeps them.
void tst_DbUpdateProfile::installedToolFindsItsTranslation()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    // An empty path means the installation failed, and nothing else in the test would be
    // meaningful.
    const QString program = DbUpdateTool::installTool(workspace.filePath(QStringLiteral("prefix")));
    QVERIFY(!program.isEmpty());
    const QString work = workspace.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkdir(work));
    QVERIFY(DbUpdateTool::makeLegacyFiles(work, 0));
    // The installed program is run from a directory with no .qm file in it or its parent, so the
    // English label can only come from the installation.
    const ToolRun run = DbUpdateTool::runProgram(
        program, work, { QStringLiteral("up.log"), QStringLiteral("dbupdate_en") });
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(!run.standardError.contains("No translation"), run.standardError.constData());
    QCOMPARE(setting(QStringLiteral("patient/sampleType"), work + QStringLiteral("/profile.db")),
             QByteArray("text:Sample type"));
}

// Qt reads a .qm file without checking it and crashes on a damaged one at the first text it
// translates, which here is in the middle of the profile.db upgrade. Each seed damages the
// English translation in its own way (bytes changed, the file cut short, a length or offset
// overwritten): the tool either uses it or names it and changes nothing, and never crashes.
void tst_DbUpdateProfile::damagedTranslationNeverTakesTheToolDown()
{
    Workspace workspace;
    QVERIFY(workspace.isValid());
    const QString fixtures = workspace.filePath(QStringLiteral("fixtures"));
    QVERIFY(DbUpdateTool::makeLegacyFiles(fixtures, 0));
    const QByteArray english = DbUpdateTool::fileContents(DbUpdateTool::englishTranslation());
    // The length keeps every random range below valid: the lower bound of 16 must stay below size
    // - 4.
    QVERIFY(english.size() > 100);

    int refused = 0;
    // Seeds 0 to 59 give 20 copies of each kind of damage, and seeding QRandomGenerator makes each
    // failure repeatable by its seed number.
    for (int seed = 0; seed < 60; ++seed) {
        QRandomGenerator random(seed);
        QByteArray damaged = english;
        switch (seed % 3) {
        case 0:
            // One to four bytes are changed, at offsets of 16 or more. The first 16 bytes, the
            // length the header check needs, stay intact, so each copy gets past that check and
            // reaches the body.
            for (int i = random.bounded(1, 5); i > 0; --i)
                damaged[random.bounded(16, damaged.size())] = char(random.bounded(256));
            break;
        case 1:
            // The kept length is between 17 and one byte short of the original, so the file is
            // longer than the header and still loses its end.
            damaged.truncate(random.bounded(17, damaged.size()));
            break;
        default: {
            // The chosen offset keeps the 4 overwritten bytes inside the file and past its first
            // 16 bytes. The value is written in the machine's byte order.
            const int at = random.bounded(16, damaged.size() - 4);
            const quint32 value = random.generate();
            damaged.replace(at, 4, reinterpret_cast<const char *>(&value), 4);
            break;
        }
        }
        const QString work = workspace.filePath(QString::number(seed));
        QVERIFY(QDir().mkdir(work));
        // Each seed gets its own copy of the fixtures, so a damaged run cannot affect the next
        // seed's files.
        QVERIFY(DbUpdateTool::copyDatabaseFiles(fixtures, work));
        QFile file(work + QStringLiteral("/labels.qm"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(damaged) == damaged.size());
        file.close();

        const ToolRun run
            = DbUpdateTool::run(work, { QStringLiteral("up.log"), QStringLiteral("labels") });
        QVERIFY2(!run.crashed, qPrintable(QStringLiteral("seed %1").arg(seed)));
        // Exit code 0 means the damaged copy was accepted. Only exit code 1, a refusal, is allowed
        // otherwise.
        if (run.exitCode == 0)
            continue;
        QCOMPARE(run.exitCode, 1);
        ++refused;
        // The message names the file as "./labels.qm" in native separators, so on Windows it reads
        // ".\labels.qm".
        QVERIFY2(run.standardError.startsWith(QByteArray(
                     "Can't use the translation "
                     + QDir::toNativeSeparators(QStringLiteral("./labels.qm")).toUtf8() + ": ")),
                 qPrintable(QStringLiteral("seed %1: %2")
                                .arg(seed)
                                .arg(QString::fromLocal8Bit(run.standardError))));
        QVERIFY(run.standardError.endsWith("; replace it with the file of the tool's "
                                           "installation. Nothing was changed.\n"));
        // A refusal must leave every database exactly as in the fixtures.
        for (const QString &name : DbUpdateTool::databaseFileNames())
            QVERIFY(DbUpdateTool::fileContents(work + QLatin1Char('/') + name)
                    == DbUpdateTool::fileContents(fixtures + QLatin1Char('/') + name));
    }
    // Guards against every damaged copy being accepted, which would leave the refusal path
    // untested.
    QVERIFY2(refused > 0, "no damaged copy was refused");
}

void tst_DbUpdateProfile::translationThatIsThereIsUsedOrRefused_data()
{
    QTest::addColumn<QByteArray>("contents");
    // The size the file is given after its contents are written, when not -1: a sparse file.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<QString>("why");

    const QByteArray english = DbUpdateTool::fileContents(DbUpdateTool::englishTranslation());
    // These three lengths stay below the header size, which is at least 16 bytes.
    QTest::newRow("cut to 0 bytes")
        << QByteArray() << qint64(-1) << false
        << QStringLiteral("it is shorter than the header of a translation file (0 bytes)");
    QTest::newRow("cut to 8 bytes")
        << english.left(8) << qint64(-1) << false
        << QStringLiteral("it is shorter than the header of a translation file (8 bytes)");
    QTest::newRow("cut to 15 bytes")
        << english.left(15) << qint64(-1) << false
        << QStringLiteral("it is shorter than the header of a translation file (15 bytes)");
    QTest::newRow("an error page saved under its name")
        << QByteArray("<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n"
                      "<body><h1>Not Found</h1></body></html>\n")
        << qint64(-1) << false << QStringLiteral("it is not a translation file");
    // The contents are intact English. Only the file's permissions make it unreadable.
    QTest::newRow("a file this user may not read")
        << english << qint64(-1) << true
        << QStringLiteral("it cannot be read (%1)").arg(TestSystem::accessDeniedText());
    QTest::newRow("over 2 GiB") << english << (qint64(1) << 31) + 1 << false
                                << QStringLiteral("it is too large for a translation file "
                                                  "(2147483649 bytes)");
}

// A translation named on the command line that is there, but that Qt would pass over as if it
// were not, would leave the labels in profile.db untranslated for good: a later run with the right
// file does not correct them, since a plain insert does not overwrite a setting.
void tst_DbUpdateProfile::translationThatIsThereIsUsedOrRefused()
{
    QFETCH(QByteArray, contents);
    QFETCH(qint64, size);
    QFETCH(bool, unreadable);
    QFETCH(QString, why);

    QStringList launcher;
    if (unreadable) {
        bool available = false;
        // Reading is denied by running the tool as a different user, since a superuser would read
        // the file anyway.
        launcher = DbUpdateTool::asAnotherUser(&available);
        if (!available)
            QSKIP("running as the superuser without setpriv to become another user");
    }
    Workspace workspace;
    QVERIFY(workspace.isValid());
    const QString work = workspace.filePath(QStringLiteral("work"));
    QVERIFY(DbUpdateTool::makeLegacyFiles(work, 0));
    const QString translation = work + QStringLiteral("/labels.qm");
    QFile file(translation);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size());
    if (size >= 0)
        QVERIFY(file.resize(size));
    file.close();
    using TestSystem::Access;
    if (unreadable) {
        // The translation becomes write-only while both directories are opened up, so the other
        // user reaches everything else and only reading the translation fails.
        QVERIFY(TestSystem::setAccess(translation, Access::WriteOnly));
        QVERIFY(TestSystem::setAccess(workspace.path(), Access::ReadWrite));
        QVERIFY(TestSystem::setAccess(work, Access::ReadWrite));
    }
    // The contents are taken after the translation is written, so the comparison below covers only
    // what the run itself changes.
    QHash<QString, QByteArray> before;
    for (const QString &name : DbUpdateTool::databaseFileNames())
        before[name] = DbUpdateTool::fileContents(work + QLatin1Char('/') + name);

    const ToolRun run = DbUpdateTool::run(
        work, { QStringLiteral("up.log"), QStringLiteral("labels") }, QStringList(), launcher);
    QVERIFY(!run.crashed);
    // The whole standard error is compared, so the refusal must be its only output, with the
    // reason given in the row's own words.
    QCOMPARE(QString::fromUtf8(run.standardError),
             QStringLiteral("Can't use the translation %1: %2; replace it with the file of the "
                            "tool's installation. Nothing was changed.\n")
                 .arg(QDir::toNativeSeparators(QStringLiteral("./labels.qm")), why));
    QCOMPARE(run.exitCode, 1);
    // Exactly these files may remain, in name order. The log is written, but the run leaves no
    // other new file beside the databases.
    QCOMPARE(QDir(work).entryList(QDir::Files),
             (QStringList{ QStringLiteral("data.db"), QStringLiteral("labels.qm"),
                           QStringLiteral("profile.db"), QStringLiteral("qc.db"),
                           QStringLiteral("up.log") }));
    for (const QString &name : DbUpdateTool::databaseFileNames())
        QVERIFY2(DbUpdateTool::fileContents(work + QLatin1Char('/') + name) == before.value(name),
                 qPrintable(name));
}

// Creates a QCoreApplication without a GUI and runs every slot. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_DbUpdateProfile)
#include "tst_dbupdate_profile.moc"
