// SPDX-License-Identifier: MIT
#include "namedsettings.h"
#include "workspace.h"

#include <analysisresult.h>
#include <cgglobal.h>

#include <QCoreApplication>
#include <QTest>
#include <QTranslator>

#include <memory>

// The defaults that the table of the named settings documents, against those that the library's
// own readers pass. A getter keeps the first default it is given, so once every reader of the
// library has run, each getter returns the library's default for a setting the library reads,
// and the test's own for one it does not. With CORE_TRANSLATION naming core_en.qm, the readers
// translate their defaults, and the documented ones are compared through the same translation.
class tst_NamedSettingDefaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void defaults_data();
    void defaults();

private:
    QTranslator m_translator;
    std::unique_ptr<Workspace> m_workspace;
    // By key: what the getter returned after the library's readers ran, given the test's default.
    QVariantMap m_returned;
    QVariantMap m_testDefaults;
};

namespace {

// A default that no reader of the library passes, in each setting's type.
template<typename T>
T testDefault();
template<>
QString testDefault<QString>()
{
    return QStringLiteral("(the test's default)");
}
template<>
QColor testDefault<QColor>()
{
    return QColor(1, 2, 3);
}
template<>
int testDefault<int>()
{
    return -271828;
}
template<>
bool testDefault<bool>()
{
    return true;
}

} // namespace

void tst_NamedSettingDefaults::initTestCase()
{
    const QString translation = qEnvironmentVariable("CORE_TRANSLATION");
    if (!translation.isEmpty()) {
        QVERIFY2(m_translator.load(translation), qPrintable(translation));
        QVERIFY(QCoreApplication::installTranslator(&m_translator));
    }
    m_workspace.reset(new Workspace);
    QVERIFY(m_workspace->isValid());
    QVERIFY(m_workspace->createDatabaseFiles());

    // Every reader of the library, through every mark and text it shows; a result shows the mark
    // of a lower limit or that of the upper one, so one result is below and another above.
    samplePrefix(cg::StatimSample);
    samplePrefix(cg::QcSample);
    const int below
        = cg::ManualInput | cg::DilutedResult | cg::BelowReportLimit | cg::BelowMarkLimit;
    const int above = cg::AboveReportLimit | cg::AboveMarkLimit;
    for (int flags : { below, above }) {
        AnalysisResult marked(5.0);
        marked.setFlags(flags);
        marked.toString();
    }
    AnalysisResult(AnalysisResult::notClottedValue).toString();
    AnalysisResult(AnalysisResult::InvalidValue).toString();

    Profile &profile = Profile::instance();
#define READ_WITH_TEST_DEFAULT(key, Type)                                                  \
    m_testDefaults.insert(QStringLiteral(#key), QVariant::fromValue(testDefault<Type>())); \
    m_returned.insert(QStringLiteral(#key), QVariant::fromValue(profile.key(testDefault<Type>())));
    CORE_PROFILE_NAMED_SETTINGS(READ_WITH_TEST_DEFAULT)
#undef READ_WITH_TEST_DEFAULT
}

void tst_NamedSettingDefaults::cleanupTestCase()
{
    m_workspace.reset();
}

void tst_NamedSettingDefaults::defaults_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");

    for (const NamedSetting &setting : namedSettings) {
        const QString key = QString::fromLatin1(setting.key);
        QVariant expected = m_testDefaults.value(key);
        if (setting.defaultIsTranslated())
            expected = QCoreApplication::translate("Profile", setting.defaultValue);
        else if (setting.readByLibrary())
            expected = QString::fromUtf8(setting.defaultValue);
        QTest::newRow(setting.key) << key << expected;
    }
}

void tst_NamedSettingDefaults::defaults()
{
    QFETCH(QString, key);
    QFETCH(QVariant, expected);

    QCOMPARE(m_returned.value(key), expected);
}

QTEST_MAIN(tst_NamedSettingDefaults)
#include "tst_namedsettingdefaults.moc"
