// SPDX-License-Identifier: MIT
#include <analysisresult.h>
#include <profile.h>

#include "libraryfixture.h"

#include <QLocale>
#include <QTest>

#include <functional>
#include <limits>
#include <type_traits>

using Change = std::function<void(AnalysisResult &)>;
// Registered as a metatype so that a Change can be a column of test data.
Q_DECLARE_METATYPE(Change)
using Exchange = std::function<void(AnalysisResult &, AnalysisResult &)>;
// Same for Exchange, used by the swap test's data.
Q_DECLARE_METATYPE(Exchange)
Q_DECLARE_METATYPE(AnalysisResult::ErrorCode)
Q_DECLARE_METATYPE(AnalysisResult::Format)

namespace {

// Sets the flags after construction, so the value alone decides the error code.
AnalysisResult withFlags(double value, int flags)
{
    AnalysisResult result(value);
    result.setFlags(flags);
    return result;
}

// Starts from an ordinary value; setting a text makes it an UnknownError, as
// errorTextAcrossChanges checks.
AnalysisResult withErrorText(const QString &text)
{
    AnalysisResult result(12.3);
    result.setErrorText(text);
    return result;
}

AnalysisResult withError(double value, AnalysisResult::ErrorCode error)
{
    AnalysisResult result(value);
    result.setError(error);
    return result;
}

// Every field, so that a change that leaks into another copy shows.
QString describe(const AnalysisResult &result)
{
    // The curve shows only by its size and the error by its number; a null result reads as error
    // 3.
    return QStringLiteral("id %1 value %2 od %3 flags %4 error %5 text '%6' curve %7 ch %8")
        .arg(result.id())
        .arg(result.value())
        .arg(result.od())
        .arg(result.flags())
        .arg(result.error())
        .arg(result.errorText())
        .arg(result.curve().size())
        .arg(result.ch());
}

} // namespace

// Containers and std::swap pick the cheap way only when it is declared not to throw.
static_assert(std::is_nothrow_move_constructible_v<AnalysisResult>);
static_assert(std::is_nothrow_move_assignable_v<AnalysisResult>);
// std::swap is only nothrow when the move operations are, so it is asserted alongside them.
static_assert(std::is_nothrow_swappable_v<AnalysisResult>);

class tst_AnalysisResult : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nullResult();
    void valueClassifiesTheResult_data();
    void valueClassifiesTheResult();
    void toString_data();
    void toString();
    void toStringTakesAnyPrecision_data();
    void toStringTakesAnyPrecision();
    void marks_data();
    void marks();
    void configuredTexts();
    void errorTexts_data();
    void errorTexts();
    void errorTextAcrossChanges();
    void copiesShareTheRecord();
    void moveTakesTheRecord_data();
    void moveTakesTheRecord();
    void swapExchangesTheRecords_data();
    void swapExchangesTheRecords();
    void everySetterDetaches_data();
    void everySetterDetaches();
    void flags();
    void curveIsShared();

private:
    // Gives each test function the library set up afresh, through init() and cleanup().
    LibraryFixture m_fixture;
};

void tst_AnalysisResult::init()
{
    // QtTest calls init() before every test function and every data row.
    QVERIFY(m_fixture.init());
}

void tst_AnalysisResult::cleanup()
{
    // cleanup() returns the problems it found; any text in that list fails the test.
    QVERIFY(m_fixture.cleanup().isEmpty());
}

void tst_AnalysisResult::nullResult()
{
    // A default-constructed result stands for no result: a NullResult error with a text of its
    // own, a zero value, invalidOD, no string and an invalid variant.
    const AnalysisResult result;
    QVERIFY(result.isNull());
    QVERIFY(!result.isValid());
    QCOMPARE(result.error(), AnalysisResult::NullResult);
    QCOMPARE(result.value(), 0.0);
    QCOMPARE(double(result), 0.0);
    QCOMPARE(result.od(), AnalysisResult::invalidOD);
    QCOMPARE(result.toString(AnalysisResult::Full, 'f', 2), QString());
    QVERIFY(!result.toVariant().isValid());
    QCOMPARE(result.errorText(), QStringLiteral("结果为空"));
    QCOMPARE(describe(result),
             QStringLiteral("id 0 value 0 od 0 flags 0 error 3 text '结果为空' curve 0 ch 0"));
    // Even the null result has a curve to read: an empty Raw one.
    QCOMPARE(result.curve().type(), ClotCurve::Raw);
    QVERIFY(result.curve().isEmpty());
    // Two separately default-constructed results count as copies of each other, so default
    // construction shares one null record.
    QVERIFY(result.isCopyOf(AnalysisResult()));
}

void tst_AnalysisResult::valueClassifiesTheResult_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<AnalysisResult::ErrorCode>("error");
    QTest::addColumn<QVariant>("variant");

    // The value alone sets the error: 0.0 and -0.0 are null, 999.9 is NotClotted yet still gives a
    // variant, and a negative value is an ordinary result.
    QTest::newRow("a value") << 12.3 << AnalysisResult::NoError << QVariant(12.3);
    QTest::newRow("nullValue") << 0.0 << AnalysisResult::NullResult << QVariant();
    QTest::newRow("negative zero is nullValue") << -0.0 << AnalysisResult::NullResult << QVariant();
    QTest::newRow("notClottedValue") << 999.9 << AnalysisResult::NotClotted << QVariant(999.9);
    // The double just above 999.9 is an ordinary value, so the not-clotted comparison is exact and
    // not within a tolerance.
    QTest::newRow("next to notClottedValue")
        << 999.9000000000001 << AnalysisResult::NoError << QVariant(999.9000000000001);
    QTest::newRow("negative") << -1.5 << AnalysisResult::NoError << QVariant(-1.5);
}

void tst_AnalysisResult::valueClassifiesTheResult()
{
    QFETCH(double, value);
    QFETCH(AnalysisResult::ErrorCode, error);
    QFETCH(QVariant, variant);

    AnalysisResult constructed(value);
    QCOMPARE(constructed.error(), error);
    QCOMPARE(constructed.isValid(), error == AnalysisResult::NoError);
    QCOMPARE(constructed.toVariant(), variant);
    // Comparing the types as well makes sure the variant holds a double and not just something
    // equal to one.
    QCOMPARE(constructed.toVariant().userType(), variant.userType());
    QCOMPARE(constructed.value(), value);

    // Starts from an error code, so the check also covers setValue replacing an earlier
    // classification.
    AnalysisResult set(AnalysisResult::InvalidValue);
    set.setValue(value);
    QCOMPARE(set.error(), error);
}

void tst_AnalysisResult::toString_data()
{
    QTest::addColumn<AnalysisResult>("result");
    QTest::addColumn<AnalysisResult::Format>("format");
    QTest::addColumn<char>("numberFormat");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("text");

    const auto full = AnalysisResult::Full;
    const auto valueOnly = AnalysisResult::ValueOnly;
    // With ValueOnly only the formatted number is written, here 12.3 with two decimals as 12.30.
    QTest::newRow("value only") << AnalysisResult(12.3) << valueOnly << 'f' << 2
                                << QStringLiteral("12.30");
    QTest::newRow("full without marks")
        << AnalysisResult(5.0) << full << 'f' << 1 << QStringLiteral("5.0");
    // Prefix marks go before the number and suffix marks after it, each separated by one space: "<
    // 5.0 ↑".
    QTest::newRow("prefix and suffix") << withFlags(5.0, cg::BelowReportLimit | cg::AboveMarkLimit)
                                       << full << 'f' << 1 << QStringLiteral("< 5.0 ↑");
    QTest::newRow("prefix only") << withFlags(5.0, cg::AboveReportLimit) << full << 'f' << 1
                                 << QStringLiteral("> 5.0");
    QTest::newRow("suffix only") << withFlags(5.0, cg::BelowMarkLimit) << full << 'f' << 1
                                 << QStringLiteral("5.0 ↓");
    QTest::newRow("marks left out of value only")
        << withFlags(5.0, cg::BelowReportLimit | cg::AboveMarkLimit) << valueOnly << 'f' << 1
        << QStringLiteral("5.0");
    // Format(7) is no declared format; every format other than Full leaves the marks out.
    QTest::newRow("any format but Full is value only")
        << withFlags(5.0, cg::BelowReportLimit) << AnalysisResult::Format(7) << 'f' << 1
        << QStringLiteral("5.0");
    // The character and precision go on to the number formatting unchanged: 1234.5678 with 'E' and
    // 2 gives 1.23E+03.
    QTest::newRow("exponent format")
        << AnalysisResult(1234.5678) << full << 'E' << 2 << QStringLiteral("1.23E+03");
    QTest::newRow("general format")
        << AnalysisResult(0.000012345) << full << 'g' << 3 << QStringLiteral("1.23e-05");
    // A not-clotted result shows the configured not-clotted text in place of any number.
    QTest::newRow("not clotted") << AnalysisResult(999.9) << full << 'f' << 1
                                 << QStringLiteral("不凝");
    QTest::newRow("not clotted by code")
        << AnalysisResult(AnalysisResult::NotClotted) << full << 'f' << 1 << QStringLiteral("不凝");
    // The value 999.9 wins over the error code: even with InvalidValue set, the not-clotted text
    // is shown.
    QTest::newRow("another error with the not-clotted value")
        << withError(999.9, AnalysisResult::InvalidValue) << full << 'f' << 1
        << QStringLiteral("不凝");
    // Any error text or error code, even one the enum does not name, shows the
    // cannot-be-calculated text, in either format.
    QTest::newRow("error text") << withErrorText(QStringLiteral("试剂不足")) << full << 'f' << 1
                                << QStringLiteral("---.-");
    QTest::newRow("error code") << AnalysisResult(AnalysisResult::NoStandardCurve) << valueOnly
                                << 'f' << 1 << QStringLiteral("---.-");
    QTest::newRow("error code the library does not know")
        << AnalysisResult(AnalysisResult::ErrorCode(42)) << full << 'f' << 1
        << QStringLiteral("---.-");
    // A null result formats as an empty string, whether it was made from 0.0 or from the
    // NullResult code.
    QTest::newRow("null") << AnalysisResult(0.0) << full << 'f' << 1 << QString();
    QTest::newRow("null by code") << AnalysisResult(AnalysisResult::NullResult) << full << 'f' << 1
                                  << QString();
}

void tst_AnalysisResult::toString()
{
    QFETCH(AnalysisResult, result);
    QFETCH(AnalysisResult::Format, format);
    QFETCH(char, numberFormat);
    QFETCH(int, precision);
    QTEST(result.toString(format, numberFormat, precision), "text");
}

void tst_AnalysisResult::toStringTakesAnyPrecision_data()
{
    QTest::addColumn<AnalysisResult>("result");
    QTest::addColumn<AnalysisResult::Format>("format");
    QTest::addColumn<char>("numberFormat");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("text");

    constexpr int intMax = std::numeric_limits<int>::max();
    const double smallest = std::numeric_limits<double>::denorm_min();
    const double seventeenDigits = 0.1 + 0.2;
    const auto full = AnalysisResult::Full;
    const auto valueOnly = AnalysisResult::ValueOnly;
    // The most decimals an 'f' result shows here is 324: for 1.0 that is "1." followed by 324
    // zeros.
    const QString oneWith324Zeros = QStringLiteral("1.") + QString(324, QLatin1Char('0'));
    // Beyond the digits a double can show, the text of the largest precision that shows them.
    QTest::newRow("f, INT_MAX") << AnalysisResult(1.0) << valueOnly << 'f' << intMax
                                << oneWith324Zeros;
    QTest::newRow("f, 325") << AnalysisResult(1.0) << valueOnly << 'f' << 325 << oneWith324Zeros;
    QTest::newRow("f, INT_MAX, with marks")
        << withFlags(1.0, cg::BelowReportLimit | cg::AboveMarkLimit) << full << 'f' << intMax
        << QStringLiteral("< ") + oneWith324Zeros + QStringLiteral(" ↑");
    // The smallest positive double, about 4.94e-324, written with 324 decimals rounds to 323 zeros
    // and a final 5.
    QTest::newRow("f, INT_MAX, smallest double")
        << AnalysisResult(smallest) << valueOnly << 'f' << intMax
        << QStringLiteral("0.") + QString(323, QLatin1Char('0')) + QLatin1Char('5');
    // A format character other than e, E, g and G gives the same text as 'f' in these rows.
    QTest::newRow("any other character, INT_MAX")
        << AnalysisResult(1.0) << valueOnly << 'x' << intMax << oneWith324Zeros;
    // 0.1 + 0.2 is 0.30000000000000004, which needs 17 significant digits, so 'e' writes 16
    // decimals no matter how many more are asked for.
    QTest::newRow("e, INT_MAX") << AnalysisResult(seventeenDigits) << valueOnly << 'e' << intMax
                                << QStringLiteral("3.0000000000000004e-01");
    QTest::newRow("E, INT_MAX") << AnalysisResult(seventeenDigits) << valueOnly << 'E' << intMax
                                << QStringLiteral("3.0000000000000004E-01");
    QTest::newRow("e, 17") << AnalysisResult(seventeenDigits) << valueOnly << 'e' << 17
                           << QStringLiteral("3.0000000000000004e-01");
    QTest::newRow("g, INT_MAX") << AnalysisResult(seventeenDigits) << valueOnly << 'g' << intMax
                                << QStringLiteral("0.30000000000000004");
    // A huge value with 'G' keeps its 17 significant digits and the "M " prefix of a manual input.
    QTest::newRow("G, INT_MAX, with marks")
        << withFlags(1e300 / 3, cg::ManualInput) << full << 'G' << intMax
        << QStringLiteral("M 3.3333333333333335E+299");
    // For 'g' the precision counts significant digits, and 17 of them are enough, so 18 writes the
    // same text.
    QTest::newRow("g, 18") << AnalysisResult(seventeenDigits) << valueOnly << 'g' << 18
                           << QStringLiteral("0.30000000000000004");
    // Up to there, the precision asked for.
    QTest::newRow("f, 324") << AnalysisResult(1.0) << valueOnly << 'f' << 324 << oneWith324Zeros;
    QTest::newRow("e, 16") << AnalysisResult(seventeenDigits) << valueOnly << 'e' << 16
                           << QStringLiteral("3.0000000000000004e-01");
    QTest::newRow("g, 17") << AnalysisResult(seventeenDigits) << valueOnly << 'g' << 17
                           << QStringLiteral("0.30000000000000004");
    // With 16 significant digits the sum rounds to 0.3, which shows that the precision asked for
    // is honoured below the cap.
    QTest::newRow("g, 16") << AnalysisResult(seventeenDigits) << valueOnly << 'g' << 16
                           << QStringLiteral("0.3");
    // A negative precision is the formatting's own.
    QTest::newRow("shortest") << AnalysisResult(seventeenDigits) << valueOnly << 'f'
                              << int(QLocale::FloatingPointShortest)
                              << QStringLiteral("0.30000000000000004");
    // Any other negative precision falls back to the default of six decimals, as "0.300000".
    QTest::newRow("negative") << AnalysisResult(seventeenDigits) << valueOnly << 'f' << -1
                              << QStringLiteral("0.300000");
}

// A precision as large as an int holds is formatted at once, without running out of memory.
void tst_AnalysisResult::toStringTakesAnyPrecision()
{
    // Each row's call must come back at once with the capped text; a formatter that grew its
    // buffer to INT_MAX digits would run out of memory.
    QFETCH(AnalysisResult, result);
    QFETCH(AnalysisResult::Format, format);
    QFETCH(char, numberFormat);
    QFETCH(int, precision);
    QTEST(result.toString(format, numberFormat, precision), "text");
}

void tst_AnalysisResult::marks_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");

    // Prefix marks join with no space in a fixed order: M for a manual input, ! for a diluted
    // result, then < or >. When both report limits are set, only < is shown.
    QTest::newRow("none") << 0 << QString() << QString();
    QTest::newRow("all prefix flags")
        << int(cg::ManualInput | cg::DilutedResult | cg::BelowReportLimit | cg::AboveReportLimit)
        << QStringLiteral("M!<") << QString();
    QTest::newRow("manual input and above the report limit")
        << int(cg::ManualInput | cg::AboveReportLimit) << QStringLiteral("M>") << QString();
    QTest::newRow("diluted") << int(cg::DilutedResult) << QStringLiteral("!") << QString();
    // With both mark limits set, the suffix is ↓ alone, so the lower mark wins over the upper one.
    QTest::newRow("both mark limits")
        << int(cg::BelowMarkLimit | cg::AboveMarkLimit) << QString() << QStringLiteral("↓");
    QTest::newRow("above the mark limit")
        << int(cg::AboveMarkLimit) << QString() << QStringLiteral("↑");
    QTest::newRow("manual test has no mark") << int(cg::ManualTest) << QString() << QString();
    // Bits outside the library's marks give no mark and come back from flags() unchanged.
    QTest::newRow("the application's own bits")
        << int(0x1 | 0x40 | 0x100000) << QString() << QString();
}

void tst_AnalysisResult::marks()
{
    QFETCH(int, flags);
    // A fixed ordinary value, so that only the flags decide the marks.
    const AnalysisResult result = withFlags(5.0, flags);
    QTEST(result.prefix(), "prefix");
    QTEST(result.suffix(), "suffix");
    QCOMPARE(result.flags(), flags);
}

void tst_AnalysisResult::configuredTexts()
{
    // Each text is read with its default, changed, used and then written back; the second argument
    // of the setters is false in every call here.
    Profile &profile = Profile::instance();
    const QString manual = profile.manual_input_flag(QStringLiteral("M"));
    const QString lowerMark = profile.lower_mark_limit_flag(QStringLiteral("↓"));
    const QString notClotted = profile.result_not_clotted(QStringLiteral("不凝"));
    const QString notCalculated = profile.result_can_not_be_calculated(QStringLiteral("---.-"));

    profile.set_manual_input_flag(QStringLiteral("手"), false);
    profile.set_lower_mark_limit_flag(QStringLiteral("L"), false);
    profile.set_result_not_clotted(QStringLiteral("NC"), false);
    profile.set_result_can_not_be_calculated(QStringLiteral("***"), false);

    // The configured texts replace the built-in ones both as marks and as the not-clotted and
    // cannot-be-calculated texts.
    QCOMPARE(
        withFlags(2.5, cg::ManualInput | cg::BelowMarkLimit).toString(AnalysisResult::Full, 'f', 1),
        QStringLiteral("手 2.5 L"));
    QCOMPARE(AnalysisResult(999.9).toString(AnalysisResult::Full, 'f', 1), QStringLiteral("NC"));
    QCOMPARE(AnalysisResult(AnalysisResult::InvalidValue).toString(AnalysisResult::Full, 'f', 1),
             QStringLiteral("***"));

    // The old texts are written back so that later test functions format with the defaults again.
    profile.set_manual_input_flag(manual, false);
    profile.set_lower_mark_limit_flag(lowerMark, false);
    profile.set_result_not_clotted(notClotted, false);
    profile.set_result_can_not_be_calculated(notCalculated, false);
}

void tst_AnalysisResult::errorTexts_data()
{
    QTest::addColumn<AnalysisResult::ErrorCode>("error");
    QTest::addColumn<QString>("text");

    // NoError and NotClotted have no error text, and neither has a code outside the enum, such as
    // -1.
    QTest::newRow("NoError") << AnalysisResult::NoError << QString();
    QTest::newRow("InvalidValue") << AnalysisResult::InvalidValue << QStringLiteral("无效的值");
    QTest::newRow("UnknownError") << AnalysisResult::UnknownError << QStringLiteral("未知错误");
    QTest::newRow("NullResult") << AnalysisResult::NullResult << QStringLiteral("结果为空");
    QTest::newRow("NoStandardCurve")
        << AnalysisResult::NoStandardCurve << QStringLiteral("无标准曲线");
    QTest::newRow("InvalidStandardCurve")
        << AnalysisResult::InvalidStandardCurve << QStringLiteral("标准曲线无效");
    QTest::newRow("StandardCurveSettingError")
        << AnalysisResult::StandardCurveSettingError << QStringLiteral("标准曲线设置错误");
    QTest::newRow("InvalidCalculationMethod")
        << AnalysisResult::InvalidCalculationMethod << QStringLiteral("无效的计算方法");
    QTest::newRow("MissingParameter")
        << AnalysisResult::MissingParameter << QStringLiteral("计算所需的参数不存在");
    QTest::newRow("NotClotted") << AnalysisResult::NotClotted << QString();
    QTest::newRow("a code the library does not know") << AnalysisResult::ErrorCode(-1) << QString();
}

void tst_AnalysisResult::errorTexts()
{
    QFETCH(AnalysisResult::ErrorCode, error);
    // Made from a code alone, the result has a zero value whatever the code.
    const AnalysisResult result(error);
    QCOMPARE(result.error(), error);
    QCOMPARE(result.value(), 0.0);
    QTEST(result.errorText(), "text");
    // Only NoError and NotClotted still give a valid variant; every other code makes it invalid.
    QCOMPARE(result.toVariant().isValid(),
             error == AnalysisResult::NoError || error == AnalysisResult::NotClotted);
}

void tst_AnalysisResult::errorTextAcrossChanges()
{
    // A custom text turns the error into UnknownError and hides the value from toVariant().
    AnalysisResult result(12.3);
    result.setErrorText(QStringLiteral("试剂不足"));
    QCOMPARE(result.error(), AnalysisResult::UnknownError);
    QCOMPARE(result.errorText(), QStringLiteral("试剂不足"));
    QVERIFY(!result.toVariant().isValid());

    // setValue reclassifies the error as NoError but keeps the custom text.
    result.setValue(7.0);
    QCOMPARE(result.error(), AnalysisResult::NoError);
    QCOMPARE(result.errorText(), QStringLiteral("试剂不足"));

    // Setting a code replaces a custom text with the code's own text.
    result.setError(AnalysisResult::InvalidValue);
    QCOMPARE(result.errorText(), QStringLiteral("无效的值"));

    result.setErrorText(QStringLiteral("x"));
    // Clearing the text keeps the UnknownError code and brings back that code's built-in text.
    result.clearErrorText();
    QCOMPARE(result.error(), AnalysisResult::UnknownError);
    QCOMPARE(result.errorText(), QStringLiteral("未知错误"));

    // Made from the NotClotted code, the value is 0.0, and that is what the variant holds.
    QCOMPARE(AnalysisResult(AnalysisResult::NotClotted).toVariant(), QVariant(0.0));
}

void tst_AnalysisResult::copiesShareTheRecord()
{
    const AnalysisResult first(12.3);
    // A copy shares the original's record until one of them changes; isCopyOf tells whether the
    // records are the same.
    AnalysisResult copy = first;
    QVERIFY(copy.isCopyOf(first));
    // The setter detaches the copy, so the original keeps 12.3.
    copy.setValue(4.0);
    QVERIFY(!copy.isCopyOf(first));
    QCOMPARE(first.value(), 12.3);
    QCOMPARE(copy.value(), 4.0);

    AnalysisResult assigned;
    assigned = first;
    QVERIFY(assigned.isCopyOf(first));
    QCOMPARE(assigned.value(), 12.3);

    // The sole owner of its record assigned to itself must not free the record first.
    AnalysisResult only(7.0);
    const AnalysisResult &alias = only;
    only = alias;
    QCOMPARE(only.value(), 7.0);

    // Setting an id on a null result gives it a record of its own; the shared null record keeps id
    // 0 for every later default result.
    AnalysisResult nullOne;
    nullOne.setId(5);
    QVERIFY(!nullOne.isCopyOf(AnalysisResult()));
    QCOMPARE(AnalysisResult().id(), 0);
}

void tst_AnalysisResult::moveTakesTheRecord_data()
{
    QTest::addColumn<AnalysisResult>("source");

    QTest::newRow("value") << AnalysisResult(12.3);
    QTest::newRow("error text") << withErrorText(QStringLiteral("溶血"));
    QTest::newRow("flags") << withFlags(4.5, cg::DilutedResult);
    QTest::newRow("null") << AnalysisResult();
}

// A move hands the record on without copying it; what is left behind is a null result that can
// be read, changed, copied and assigned like any other, and a change to it reaches no one else.
void tst_AnalysisResult::moveTakesTheRecord()
{
    // Every row ends with source unchanged, which describe() compares before and after.
    QFETCH(AnalysisResult, source);
    const QString before = describe(source);

    AnalysisResult movedFrom = source;
    // The moved-to result must hold the very record the source holds, so no copy was made.
    const AnalysisResult constructed(std::move(movedFrom));
    QVERIFY(constructed.isCopyOf(source));

    AnalysisResult assignedFrom = source;
    AnalysisResult assigned(7.0);
    // Holds the assigned result's old record, which the move assignment must leave whole for its
    // other owner.
    const AnalysisResult formerRecord = assigned;
    assigned = std::move(assignedFrom);
    QVERIFY(assigned.isCopyOf(source));
    QCOMPARE(formerRecord.value(), 7.0);

    for (AnalysisResult *left : { &movedFrom, &assignedFrom }) {
        // Each moved-from result has to act like a fresh default result in every way checked here.
        QVERIFY(left->isNull());
        QVERIFY(left->isCopyOf(AnalysisResult()));
        QCOMPARE(describe(*left), describe(AnalysisResult()));
        const AnalysisResult copyOfLeft = *left;
        QVERIFY(copyOfLeft.isCopyOf(AnalysisResult()));
        // A change to a moved-from result detaches it and reaches neither its copy nor the shared
        // null record.
        left->setValue(2.0);
        QCOMPARE(left->value(), 2.0);
        QVERIFY(copyOfLeft.isNull());
        *left = std::move(*left);
        QCOMPARE(left->value(), 2.0);
        *left = source;
        QVERIFY(left->isCopyOf(source));
    }
    QCOMPARE(describe(source), before);
    QCOMPARE(describe(constructed), before);
    QCOMPARE(describe(assigned), before);
    QVERIFY(AnalysisResult().isNull());
}

void tst_AnalysisResult::swapExchangesTheRecords_data()
{
    QTest::addColumn<Exchange>("exchange");

    // The member swap, the free swap found by argument-dependent lookup, and std::swap must all
    // exchange the records.
    QTest::newRow("member") << Exchange([](AnalysisResult &a, AnalysisResult &b) { a.swap(b); });
    // The free function Qt's shared value classes have, found by argument-dependent lookup.
    QTest::newRow("free") << Exchange([](AnalysisResult &a, AnalysisResult &b) { swap(a, b); });
    QTest::newRow("std::swap") << Exchange(
        [](AnalysisResult &a, AnalysisResult &b) { std::swap(a, b); });
}

void tst_AnalysisResult::swapExchangesTheRecords()
{
    QFETCH(Exchange, exchange);
    const AnalysisResult first(1.5);
    const AnalysisResult second = withErrorText(QStringLiteral("溶血"));
    AnalysisResult a = first;
    AnalysisResult b = second;

    exchange(a, b);
    // After the exchange each side holds the other's record, not a copy of it.
    QVERIFY(a.isCopyOf(second));
    QVERIFY(b.isCopyOf(first));
    QCOMPARE(describe(a), describe(second));
    QCOMPARE(describe(b), describe(first));
}

void tst_AnalysisResult::everySetterDetaches_data()
{
    QTest::addColumn<Change>("change");

    // One row per setter; each must detach the result it is called on before changing it.
    QTest::newRow("setValue") << Change([](AnalysisResult &r) { r.setValue(1.0); });
    QTest::newRow("setOD") << Change([](AnalysisResult &r) { r.setOD(0.5); });
    QTest::newRow("setCurve") << Change([](AnalysisResult &r) {
        ClotCurve curve;
        curve.append(0.0, 0.1, { 1.0 });
        r.setCurve(curve);
    });
    QTest::newRow("setId") << Change([](AnalysisResult &r) { r.setId(9); });
    QTest::newRow("setCh") << Change([](AnalysisResult &r) { r.setCh(3); });
    QTest::newRow("setFlags") << Change([](AnalysisResult &r) { r.setFlags(0x40); });
    QTest::newRow("setFlag") << Change(
        [](AnalysisResult &r) { r.setFlag(cg::DilutedResult, true); });
    QTest::newRow("setManualTest") << Change([](AnalysisResult &r) { r.setManualTest(true); });
    QTest::newRow("setError") << Change(
        [](AnalysisResult &r) { r.setError(AnalysisResult::NoStandardCurve); });
    QTest::newRow("setErrorText") << Change(
        [](AnalysisResult &r) { r.setErrorText(QStringLiteral("e")); });
    // Clearing the text of a result that has none must still give it a record of its own.
    QTest::newRow("clearErrorText") << Change([](AnalysisResult &r) { r.clearErrorText(); });
}

void tst_AnalysisResult::everySetterDetaches()
{
    QFETCH(Change, change);
    AnalysisResult original(12.3);
    // A custom text as well as a value, so a setter that leaks into the shared record changes what
    // describe() shows.
    original.setErrorText(QStringLiteral("原来"));
    const QString before = describe(original);

    AnalysisResult copy = original;
    change(copy);
    QVERIFY(!copy.isCopyOf(original));
    QCOMPARE(describe(original), before);

    // Running the same setter on a default result must leave the shared null record untouched.
    AnalysisResult fromNull;
    change(fromNull);
    QVERIFY(!fromNull.isCopyOf(AnalysisResult()));
    QVERIFY(AnalysisResult().isNull());
    // Default results made later still read as the plain null result.
    QCOMPARE(describe(AnalysisResult()),
             QStringLiteral("id 0 value 0 od 0 flags 0 error 3 text '结果为空' curve 0 ch 0"));
}

void tst_AnalysisResult::flags()
{
    AnalysisResult result(1.0);
    // 0x40000 stands for a bit outside the library's flags that has to be kept.
    result.setFlags(int(cg::BelowMarkLimit) | 0x40000);
    // testFlag with a combined mask is true when any of its bits is set: BelowMarkLimit alone is
    // enough here.
    QVERIFY(result.testFlag(cg::ResultFlag(cg::BelowMarkLimit | cg::AboveMarkLimit)));
    QVERIFY(!result.testFlag(cg::AboveMarkLimit));
    // setFlag with a combined mask sets every bit of it and leaves the other bits as they are.
    result.setFlag(cg::ResultFlag(cg::DilutedResult | cg::ManualInput), true);
    QCOMPARE(result.flags(),
             int(cg::BelowMarkLimit | cg::DilutedResult | cg::ManualInput) | 0x40000);
    result.setFlag(cg::BelowMarkLimit, false);
    QCOMPARE(result.flags(), int(cg::DilutedResult | cg::ManualInput) | 0x40000);

    result.setFlags(0);
    // The manual-test mark is the bit 0x1000, and it gives no prefix.
    result.setManualTest(true);
    QVERIFY(result.isManualTest());
    QCOMPARE(result.flags(), 0x1000);
    QCOMPARE(result.prefix(), QString());
    result.setManualTest(false);
    QCOMPARE(result.flags(), 0);
}

void tst_AnalysisResult::curveIsShared()
{
    ClotCurve curve;
    curve.append(0.0, 0.1, { 1.0, 2.0 });
    AnalysisResult result(3.0);
    result.setCurve(curve);
    // The same data pointer shows that setCurve shares the curve's values and does not copy them.
    QCOMPARE(result.curve().segments().at(0).values.constData(),
             curve.segments().at(0).values.constData());
    const AnalysisResult copy = result;
    // A copy of the result sees the curve with its two values.
    QCOMPARE(copy.curve().size(), 2);
}

// Builds a main() that creates the test object and runs every slot in turn, with init() and
// cleanup() around each one.
QTEST_MAIN(tst_AnalysisResult)
#include "tst_analysisresult.moc"
