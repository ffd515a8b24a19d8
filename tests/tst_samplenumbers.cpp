// SPDX-License-Identifier: MIT
#include <cgglobal.h>

#include "libraryfixture.h"
#include "sqlitepeer.h"
#include "warninglog.h"

#include <QDate>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlRecord>
#include <QTest>

namespace {

// Tests sample numbering: nextSampleNo(date, ok) is expected to propose one more than the largest
// leading integer among the patients' sampleNo values stored on that date. It returns 0 with a
// warning when no number can be proposed or the table cannot be queried. setGeneratedValue() is
// expected to store a value in a record's named field and mark that field as generated. Each
// numbering case drops the patient table, recreates it from patientTable and fills it with its own
// inserts through LibraryFixture. WarningLog collects the warnings emitted while it is alive, and
// each case ends only if the fixture's cleanup() comes back empty.
const QString patientTable
    = QStringLiteral("create table patient (id integer primary key, sampleNo, date)");
const QDate day(2024, 5, 1);

// Builds the insert for one patient row. Both arguments are pasted into the SQL unchanged, so text
// values carry their own quotes, while a bare 3 is stored as an integer. The default date is the
// test day, written in the form the query is expected to match.
QString patient(const QString &sampleNo, const QString &date = QStringLiteral("'2024-05-01'"))
{
    return QStringLiteral("insert into patient (sampleNo, date) values (%1, %2)")
        .arg(sampleNo, date);
}

} // namespace

class tst_SampleNumbers : public QObject
{
    Q_OBJECT

private slots:
    void nextSampleNo_data();
    void nextSampleNo();
    void nextSampleNoWithoutPatientTable();
    void nextSampleNoUnderAnotherProgramsLock();
    void setGeneratedValue_data();
    void setGeneratedValue();
    void generatedFieldsAreWritten();
};

// Each row gives the inserts that fill the table, the date asked for, the number expected and the
// warnings that one call is expected to emit.
void tst_SampleNumbers::nextSampleNo_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("next");
    QTest::addColumn<QStringList>("warnings");

    QTest::newRow("day without patients") << QStringList() << day << 1 << QStringList();
    QTest::newRow("numbers stored as text")
        << QStringList{ patient(QStringLiteral("'1'")), patient(QStringLiteral("'2'")),
                        patient(QStringLiteral("'10'")) }
        << day << 11 << QStringList();
    QTest::newRow("numbers stored as integers")
        << QStringList{ patient(QStringLiteral("3")), patient(QStringLiteral("25")) } << day << 26
        << QStringList();
    QTest::newRow("leading integer of the text")
        << QStringList{ patient(QStringLiteral("'12A'")) } << day << 13 << QStringList();
    QTest::newRow("numbers without a leading digit")
        << QStringList{ patient(QStringLiteral("'S1'")), patient(QStringLiteral("'QC20'")) } << day
        << 1 << QStringList();
    // Only rows whose date text equals the date asked for, written the same way, count. The next
    // day and the same day written with slashes are both skipped, so '5' alone gives 6.
    QTest::newRow("other days do not count")
        << QStringList{ patient(QStringLiteral("'5'")),
                        patient(QStringLiteral("'40'"), QStringLiteral("'2024-05-02'")),
                        patient(QStringLiteral("'41'"), QStringLiteral("'2024/05/01'")) }
        << day << 6 << QStringList();
    // An invalid QDate matches no row, not even one whose date is null, so nothing counts and the
    // result is 1.
    QTest::newRow("null date matches no row")
        << QStringList{ patient(QStringLiteral("'5'"), QStringLiteral("null")) } << QDate() << 1
        << QStringList();
    // Numbers below 1 are no sample's; the next is 1, so that 0 only ever means a failure.
    QTest::newRow("negative numbers")
        << QStringList{ patient(QStringLiteral("'-5'")), patient(QStringLiteral("'-9'")) } << day
        << 1 << QStringList();
    QTest::newRow("minus one") << QStringList{ patient(QStringLiteral("'-1'")) } << day << 1
                               << QStringList();
    // 2147483646 leaves exactly one number at int's limit, so 2147483647 can still be proposed.
    QTest::newRow("largest int") << QStringList{ patient(QStringLiteral("'2147483646'")) } << day
                                 << 2147483647 << QStringList();
    // A number that is taken already is never proposed: 0, and a word why.
    QTest::newRow("no room above")
        << QStringList{ patient(QStringLiteral("'2147483647'")) } << day << 0
        << QStringList{ QStringLiteral("nextSampleNo: The largest sample number of 2024-05-01, "
                                       "2147483647, leaves no number above it") };
    // The largest qint64 leaves no int above it either. The same failure follows, and the warning
    // quotes the stored number as written.
    QTest::newRow("past int's range")
        << QStringList{ patient(QStringLiteral("'9223372036854775807'")) } << day << 0
        << QStringList{ QStringLiteral("nextSampleNo: The largest sample number of 2024-05-01, "
                                       "9223372036854775807, leaves no number above it") };
}

// Calls nextSampleNo() twice, with and without the ok flag. ok starts as the opposite of the
// expected outcome, so a call that leaves it untouched fails the check. Dropping the table first
// leaves only patientTable and the case's rows.
void tst_SampleNumbers::nextSampleNo()
{
    QFETCH(QStringList, rows);
    QFETCH(QDate, date);
    QFETCH(int, next);
    QFETCH(QStringList, warnings);
    LibraryFixture fixture;
    QVERIFY(fixture.init(QStringList{ QStringLiteral("drop table patient"), patientTable } + rows));
    QStringList written;
    {
        WarningLog log;
        bool ok = next == 0;
        QCOMPARE(::nextSampleNo(date, &ok), next);
        QCOMPARE(ok, next != 0);
        QCOMPARE(::nextSampleNo(date), next);
        written = log.warnings();
    }
    // Each of the two calls must warn alike, so the log holds the expected warnings twice over.
    QCOMPARE(written, warnings + warnings);
    QVERIFY(fixture.cleanup().isEmpty());
}

// Without a patient table the query fails: ok is cleared, 0 comes back, and two warnings are
// expected, the first carrying the database's message about the missing table.
void tst_SampleNumbers::nextSampleNoWithoutPatientTable()
{
    LibraryFixture fixture;
    QVERIFY(fixture.init({ QStringLiteral("drop table patient"),
                           QStringLiteral("create table curve (patientId)") }));
    QStringList warnings;
    {
        WarningLog log;
        bool ok = true;
        QCOMPARE(::nextSampleNo(day, &ok), 0);
        QVERIFY(!ok);
        warnings = log.warnings();
    }
    QCOMPARE(warnings.size(), 2);
    QVERIFY2(warnings[0].startsWith(QStringLiteral(".\\cgglobal(145): QSqlError(\"")),
             qPrintable(warnings[0]));
    QVERIFY2(warnings[0].contains(QLatin1String("no such table: patient")),
             qPrintable(warnings[0]));
    QVERIFY2(warnings[1].startsWith(QStringLiteral(".\\cgglobal(148): QSqlError(\"")),
             qPrintable(warnings[1]));
    QVERIFY(fixture.cleanup().isEmpty());
}

// Another program holds data.db's lock past the busy timeout, after storing the day's samples 1
// and 2: the number the table could not be asked for is not proposed. Once the lock is gone, the
// next number is 3.
void tst_SampleNumbers::nextSampleNoUnderAnotherProgramsLock()
{
    LibraryFixture fixture;
    QVERIFY(fixture.init({ QStringLiteral("drop table patient"), patientTable,
                           patient(QStringLiteral("'1'")), patient(QStringLiteral("'2'")) }));
    QStringList warnings;
    {
        // The peer holds an exclusive lock on data.db for this block's lifetime only, so the lock
        // is gone once the block ends.
        SqlitePeer holder(SqlitePeer::lock(QStringLiteral("data.db"), QStringLiteral("exclusive")));
        QVERIFY(holder.isReady());
        WarningLog log;
        bool ok = true;
        QCOMPARE(::nextSampleNo(day, &ok), 0);
        QVERIFY(!ok);
        warnings = log.warnings();
    }
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].startsWith(QStringLiteral(".\\cgglobal(148): QSqlError(\"5\"")),
             qPrintable(warnings[0]));
    QVERIFY2(warnings[0].contains(QLatin1String("database is locked")), qPrintable(warnings[0]));

    // With the lock released, the same call succeeds and proposes 3, above the stored 1 and 2.
    bool ok = false;
    QCOMPARE(::nextSampleNo(day, &ok), 3);
    QVERIFY(ok);
    QVERIFY(fixture.cleanup().isEmpty());
}

// Field names are matched regardless of case. A name the record lacks, or an empty name, must
// leave the record exactly as it was.
void tst_SampleNumbers::setGeneratedValue_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("field");

    QTest::newRow("exact name") << QStringLiteral("sampleNo") << 1;
    QTest::newRow("name in other case") << QStringLiteral("SAMPLENO") << 1;
    QTest::newRow("name the record lacks") << QStringLiteral("age") << -1;
    QTest::newRow("empty name") << QString() << -1;
}

void tst_SampleNumbers::setGeneratedValue()
{
    QFETCH(QString, name);
    QFETCH(int, field);
    QSqlRecord record;
    record.append(QSqlField(QStringLiteral("id"), QVariant::Int));
    record.append(QSqlField(QStringLiteral("sampleNo"), QVariant::String));
    // Both fields start as not generated, so the test can see that only the named field becomes
    // generated while the id keeps its null value.
    record.setGenerated(0, false);
    record.setGenerated(1, false);
    const QSqlRecord before = record;

    ::setGeneratedValue(record, name, QStringLiteral("S12"));
    if (field < 0) {
        QCOMPARE(record, before);
        return;
    }
    QCOMPARE(record.value(field), QVariant(QStringLiteral("S12")));
    QVERIFY(record.isGenerated(field));
    QVERIFY(!record.isGenerated(0));
    QVERIFY(record.isNull(0));
}

// Checks the result through the database driver. With every field of the patient record marked not
// generated, setting 'SampleNo' must yield an insert that names only that one column, spelled as
// the table spells it.
void tst_SampleNumbers::generatedFieldsAreWritten()
{
    // Only generated fields reach the statements the SQL layer builds from a record.
    LibraryFixture fixture;
    QVERIFY(fixture.init());
    const QSqlDatabase db = Profile::instance().dataDatabase();
    QSqlRecord record = db.record(QStringLiteral("patient"));
    for (int i = 0; i < record.count(); ++i)
        record.setGenerated(i, false);
    ::setGeneratedValue(record, QStringLiteral("SampleNo"), QStringLiteral("7"));
    QCOMPARE(db.driver()->sqlStatement(QSqlDriver::InsertStatement, QStringLiteral("patient"),
                                       record, false),
             QStringLiteral("INSERT INTO \"patient\" (\"sampleNo\") VALUES ('7')"));
    QVERIFY(fixture.cleanup().isEmpty());
}

QTEST_MAIN(tst_SampleNumbers)
#include "tst_samplenumbers.moc"
