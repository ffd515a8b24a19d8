// SPDX-License-Identifier: MIT
#include "docexamples.h"

#include "warninglog.h"
#include "workspace.h"

#include <QFile>
#include <QTest>

#include <memory>

// The front page's examples, run against the library in a workspace holding what the front page
// says it holds, each compared with the output the front page shows. They run in the front page's
// order, in one process, as an application would call them.
class tst_DocExamples : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void examples_data();
    void examples();

private:
    std::unique_ptr<Workspace> m_workspace;
};

using Example = void (*)(QTextStream &);
Q_DECLARE_METATYPE(Example)

void tst_DocExamples::initTestCase()
{
    m_workspace.reset(new Workspace);
    QVERIFY(m_workspace->isValid());
    QVERIFY(m_workspace->createDatabaseFiles());
    // The application's tables of data.db, and the two samples of 1 May 2024 that the sample
    // number example counts on.
    QVERIFY(Workspace::execute(
        QStringLiteral("data.db"),
        { QStringLiteral("alter table patient add column date"),
          QStringLiteral("insert into patient (sampleNo, date) values ('1', '2024-05-01'), "
                         "('2', '2024-05-01'), ('7', '2024-04-30')"),
          QStringLiteral("create table curve (patientId integer, item text, curve blob)") }));
}

void tst_DocExamples::examples_data()
{
    QTest::addColumn<Example>("example");
    QTest::addColumn<QString>("outputFile");

    QTest::newRow("settings") << Example(settingsExample) << QStringLiteral("settings.out");
    QTest::newRow("result text") << Example(resultTextExample) << QStringLiteral("resulttext.out");
    QTest::newRow("curve") << Example(curveExample) << QStringLiteral("curve.out");
    QTest::newRow("sample number")
        << Example(sampleNumberExample) << QStringLiteral("samplenumber.out");
}

void tst_DocExamples::examples()
{
    QFETCH(Example, example);
    QFETCH(QString, outputFile);

    QFile expected(QStringLiteral(DOC_SNIPPETS_DIR "/") + outputFile);
    QVERIFY2(expected.open(QIODevice::ReadOnly), qPrintable(expected.fileName()));

    QString output;
    WarningLog log;
    {
        QTextStream out(&output);
        example(out);
    }
    QCOMPARE(output, QString::fromUtf8(expected.readAll()));
    QCOMPARE(log.warnings(), QStringList());
}

QTEST_MAIN(tst_DocExamples)
#include "tst_docexamples.moc"
