// SPDX-License-Identifier: MIT
// The client's view: <cmath> and the library's helpers in one translation unit, so that
// ::round(double) and round(double, int, char) are both callable.
#include <cmath>

#include <cgglobal.h>
#include <profile.h>

#include "libraryfixture.h"
#include "warninglog.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <limits>
#include <memory>
#include <vector>

Q_DECLARE_METATYPE(cg::SampleType)

class tst_NumberHelpers : public QObject
{
    Q_OBJECT

private slots:
    void fraction_data();
    void fraction();
    void fractionSpaceIsWhatQCharCallsSpace();
    void rounding_data();
    void rounding();
    void roundBesideTheStandardLibrary();
    void eval_data();
    void eval();
    void evalStartsAfreshEachCall();
    void evalRefuses_data();
    void evalRefuses();
    void evalAfterAStoppedScript();
    void evalStopsScriptsOnSeveralThreads();
    void evalWithoutTheApplicationObject_data();
    void evalWithoutTheApplicationObject();
    void evalEndsByItself_data();
    void evalEndsByItself();
    void evalWhileTheApplicationObjectGoes();
    void dilutionList();
    void samplePrefix_data();
    void samplePrefix();
    void configuredSamplePrefix();
};

// Each row gives an input text, the value fraction() must return and whether it must report a
// ratio as found. Together the rows pin down the rules: the first numerator and denominator joined
// by '/' or ':', signs allowed on either number, ASCII digits with an optional point, and no
// exponent.
void tst_NumberHelpers::fraction_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("result");
    QTest::addColumn<bool>("found");

    // IEEE division gives plus or minus infinity for a nonzero number over zero, and for a
    // numerator past double's range. Those rows still report the ratio as found.
    const double infinity = std::numeric_limits<double>::infinity();
    QTest::newRow("slash") << QStringLiteral("3/4") << 0.75 << true;
    QTest::newRow("colon with spaces") << QStringLiteral("1 : 10") << 0.1 << true;
    QTest::newRow("tab and newline") << QStringLiteral("1\t/\n4") << 0.25 << true;
    QTest::newRow("negative numerator") << QStringLiteral("-1/2") << -0.5 << true;
    QTest::newRow("negative denominator") << QStringLiteral("1/-2") << -0.5 << true;
    QTest::newRow("plus signs") << QStringLiteral("+1/+2") << 0.5 << true;
    QTest::newRow("decimal numerator") << QStringLiteral("1.5/3") << 0.5 << true;
    QTest::newRow("trailing point") << QStringLiteral("5./2") << 2.5 << true;
    // A point with no digit before it does not start a number, so the match begins at "5". That
    // makes 5/2 = 2.5, not 0.5/2.
    QTest::newRow("leading point is skipped") << QStringLiteral(".5/2") << 2.5 << true;
    // Only the first pair counts: "1/2/4" reads as 1/2 = 0.5, not as (1/2)/4 = 0.125.
    QTest::newRow("first ratio only") << QStringLiteral("1/2/4") << 0.5 << true;
    QTest::newRow("inside text") << QStringLiteral("dilute 1/10 now") << 0.1 << true;
    // The 'e' is not part of a number, so the ratio matched is "3/2" = 1.5, not 1000/2.
    QTest::newRow("no exponents") << QStringLiteral("1e3/2") << 1.5 << true;
    // The number conversion reads ASCII digits only; a match on others would give NaN.
    QTest::newRow("full-width digits are not read")
        << QStringLiteral("\uff11/\uff14") << 0.0 << false;
    QTest::newRow("Arabic-Indic digits are not read")
        << QStringLiteral("\u0661/\u0664") << 0.0 << false;
    // Only the ASCII '/' and ':' separate the numbers; the full-width colon leaves the text with
    // no ratio.
    QTest::newRow("full-width colon is no separator") << QStringLiteral("1\uff1a4") << 0.0 << false;
    // White space around the separator is what QChar::isSpace() says, as input methods type it.
    QTest::newRow("ideographic spaces") << QStringLiteral("1\u3000:\u30004") << 0.25 << true;
    QTest::newRow("no-break spaces") << QStringLiteral("1\u00a0/\u00a04") << 0.25 << true;
    QTest::newRow("thin spaces") << QStringLiteral("1\u2009:\u20094") << 0.25 << true;
    QTest::newRow("line and paragraph separators")
        << QStringLiteral("1\u2028/\u20294") << 0.25 << true;
    QTest::newRow("next line") << QStringLiteral("1\u0085:4") << 0.25 << true;
    // U+200B is not space by QChar::isSpace(), so it breaks the ratio. This agrees with the
    // exhaustive check in fractionSpaceIsWhatQCharCallsSpace.
    QTest::newRow("zero-width space is no space") << QStringLiteral("1\u200b/4") << 0.0 << false;
    // A text that is not valid UTF-16 still has its ratio found.
    QTest::newRow("unpaired high surrogate before")
        << QChar(0xd800) + QStringLiteral(" 3/4") << 0.75 << true;
    QTest::newRow("unpaired low surrogate after")
        << QStringLiteral("3/4 ") + QChar(0xdc00) << 0.75 << true;
    QTest::newRow("surrogates in the wrong order")
        << QString(QChar(0xdc00)) + QChar(0xd800) + QStringLiteral("1:2") << 0.5 << true;
    QTest::newRow("surrogate pair before") << QStringLiteral("\U0001f600 3/4") << 0.75 << true;
    // Outside the ratio, stray surrogates are ignored. Between the numerator and the separator, a
    // lone surrogate is neither space nor digit, so the ratio is not found.
    QTest::newRow("unpaired surrogate between the numbers")
        << QStringLiteral("3") + QChar(0xd800) + QStringLiteral("/4") << 0.0 << false;
    // 400 nines overflow double to infinity, yet the flag stays true. A found ratio may still be
    // non-finite.
    QTest::newRow("numerator past double's range")
        << QString(400, QLatin1Char('9')) + QStringLiteral("/1") << infinity << true;
    QTest::newRow("zero denominator") << QStringLiteral("1/0") << infinity << true;
    QTest::newRow("negative over zero") << QStringLiteral("-1/0") << -infinity << true;
    // 0/0 gives NaN. fraction() checks this row with std::isnan, since NaN never compares equal to
    // itself.
    QTest::newRow("zero over zero") << QStringLiteral("0/0") << qQNaN() << true;
    // Texts without a ratio must give 0.0 with the flag false, including the null QString and a
    // sign with no digits after it.
    QTest::newRow("no ratio") << QStringLiteral("10") << 0.0 << false;
    QTest::newRow("empty") << QString() << 0.0 << false;
    QTest::newRow("letters") << QStringLiteral("a/b") << 0.0 << false;
    QTest::newRow("sign without digits") << QStringLiteral("-/2") << 0.0 << false;
}

void tst_NumberHelpers::fraction()
{
    QFETCH(QString, text);
    QFETCH(double, result);
    QFETCH(bool, found);

    // The flag starts as the opposite of the expected answer. The comparison then proves
    // fraction() writes it on both outcomes rather than leaving it untouched.
    bool ok = !found;
    const double value = ::fraction(text, &ok);
    QCOMPARE(ok, found);
    // QCOMPARE on two NaNs would fail, so the NaN row is checked by type of value instead.
    if (std::isnan(result))
        QVERIFY(std::isnan(value));
    else
        QCOMPARE(value, result);

    // A null flag pointer must be accepted and must not change the value. NaN needs its own clause
    // because NaN == NaN is false.
    const double withoutFlag = ::fraction(text, nullptr);
    QVERIFY(withoutFlag == value || (std::isnan(withoutFlag) && std::isnan(value)));
}

// Every character between the numerator and the sign, the ASCII digits and the point aside, which
// continue the numerator.
void tst_NumberHelpers::fractionSpaceIsWhatQCharCallsSpace()
{
    QStringList differing;
    // Walks every code point from 0 to 0x10FFFF, about 1.1 million calls to fraction(), each on
    // "1", the character and "/4".
    for (uint c = 0; c <= 0x10ffff; ++c) {
        // A surrogate code point is no character on its own. Digits and '.' would extend the
        // numerator, for example "15/4", so they are left out.
        if (QChar::isSurrogate(c) || (c >= '0' && c <= '9') || c == '.')
            continue;
        QString text = QStringLiteral("1");
        // Code points above 0xFFFF take two UTF-16 units. For example, 0x1F600 becomes the pair
        // 0xD83D, 0xDE00.
        if (QChar::requiresSurrogates(c))
            text += QChar(QChar::highSurrogate(c)) + QChar(QChar::lowSurrogate(c));
        else
            text += QChar(c);
        text += QStringLiteral("/4");
        bool ok = false;
        ::fraction(text, &ok);
        // The ratio must be found exactly when QChar::isSpace() holds. '/', ':' and the signs are
        // not space, so "1//4" or "1-/4" must give no ratio.
        if (ok != QChar::isSpace(c))
            differing << QString::number(c, 16);
    }
    // Differing code points are gathered in hex instead of failing at the first one, so a failure
    // lists every disagreement at once.
    QCOMPARE(differing, QStringList());
}

// Each row is a value, a precision and a format character for the library's round(). The expected
// result is the double that the formatted text reads back as.
void tst_NumberHelpers::rounding_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<char>("format");
    QTest::addColumn<double>("result");

    QTest::newRow("fixed") << 1234.5678 << 2 << 'f' << 1234.57;
    // The nearest double to 2.675 lies slightly below it, so two decimals give 2.67. A decimal
    // half-up rule would give 2.68.
    QTest::newRow("2.675 lies below the midpoint") << 2.675 << 2 << 'f' << 2.67;
    QTest::newRow("1.005 lies below the midpoint") << 1.005 << 2 << 'f' << 1.0;
    QTest::newRow("negative") << -1234.5678 << 1 << 'f' << -1234.6;
    // 2.5 is an exact double and zero decimals give 3, not the even neighbour 2.
    QTest::newRow("no decimals") << 2.5 << 0 << 'f' << 3.0;
    // 'g' counts significant digits: 99.96 to three of them is "100".
    QTest::newRow("general") << 99.96 << 3 << 'g' << 100.0;
    QTest::newRow("general, upper case") << 99.96 << 3 << 'G' << 100.0;
    // 'e' counts digits after the point of the mantissa: 1.2345678e3 to three digits is 1.235e3,
    // which is 1235.
    QTest::newRow("exponent") << 1234.5678 << 3 << 'e' << 1235.0;
    QTest::newRow("exponent, upper case") << 1234.5678 << 3 << 'E' << 1235.0;
    // 1.23456e-4 keeps two mantissa decimals, giving 1.23e-4.
    QTest::newRow("tiny") << 0.000123456 << 2 << 'e' << 0.000123;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 2 << 'f'
                              << std::numeric_limits<double>::infinity();

    // Beyond the digits a double can show, the value itself, at once, whatever the precision.
    // The last bit counts: 0.1 + 0.2 shows its 17th significant digit, the smallest double its
    // 324th digit after the point.
    const double seventeenDigits = 0.1 + 0.2;
    const double smallest = std::numeric_limits<double>::denorm_min();
    const double largest = std::numeric_limits<double>::max();
    const int intMax = std::numeric_limits<int>::max();
    QTest::newRow("f, 324 digits show the smallest double") << smallest << 324 << 'f' << smallest;
    // The smallest subnormal is about 4.94e-324. With only 323 decimals it rounds to 0.
    QTest::newRow("f, 323 digits do not") << smallest << 323 << 'f' << 0.0;
    // A precision far past what a double can show returns the value at once, without formatting a
    // billion digits.
    QTest::newRow("f, a billion digits") << 1.0 << 1000000000 << 'f' << 1.0;
    QTest::newRow("f, INT_MAX digits") << 0.1 << intMax << 'f' << 0.1;
    QTest::newRow("f, INT_MAX digits, smallest double") << smallest << intMax << 'f' << smallest;
    // In 'f' format the largest double already has 309 digits before the point. With INT_MAX
    // decimals the negated value must still come back unchanged.
    QTest::newRow("f, INT_MAX digits, largest double") << -largest << intMax << 'f' << -largest;
    QTest::newRow("e, 16 digits show 17 significant")
        << seventeenDigits << 16 << 'e' << seventeenDigits;
    // 0.1 + 0.2 needs 17 significant digits. In 'e' format 15 decimals are 16 significant digits,
    // which read back as 0.3.
    QTest::newRow("e, 15 digits do not") << seventeenDigits << 15 << 'e' << 0.3;
    QTest::newRow("e, INT_MAX digits") << seventeenDigits << intMax << 'e' << seventeenDigits;
    QTest::newRow("E, INT_MAX digits") << seventeenDigits << intMax << 'E' << seventeenDigits;
    QTest::newRow("e, INT_MAX digits, smallest double") << smallest << intMax << 'e' << smallest;
    QTest::newRow("g, 17 significant digits") << seventeenDigits << 17 << 'g' << seventeenDigits;
    // In 'g' format the precision counts significant digits directly, so 16 of them give 0.3 and
    // 17 give the value back.
    QTest::newRow("g, 16 do not") << seventeenDigits << 16 << 'g' << 0.3;
    QTest::newRow("g, INT_MAX digits") << seventeenDigits << intMax << 'g' << seventeenDigits;
    QTest::newRow("G, INT_MAX digits") << seventeenDigits << intMax << 'G' << seventeenDigits;
    QTest::newRow("g, INT_MAX digits, largest double") << largest << intMax << 'g' << largest;
    QTest::newRow("not a number, INT_MAX digits") << qQNaN() << intMax << 'f' << qQNaN();
    // Any other character formats as 'f'.
    QTest::newRow("another character is 'f'") << 1234.5678 << 2 << 'x' << 1234.57;
    QTest::newRow("another character, INT_MAX digits") << smallest << intMax << 'x' << smallest;
    // A negative precision is the formatting's: the shortest text that reads back as the value
    // for QLocale::FloatingPointShortest, 6 for any other.
    const int shortest = QLocale::FloatingPointShortest;
    const int intMin = std::numeric_limits<int>::min();
    // Six decimals of 1.23456789 are 1.234568 in both 'f' and 'e'. 'g' keeps six significant
    // digits, 1.23457.
    QTest::newRow("f, -1 digits are 6") << 1.23456789 << -1 << 'f' << 1.234568;
    QTest::newRow("f, INT_MIN digits are 6") << 1.23456789 << intMin << 'f' << 1.234568;
    QTest::newRow("f, shortest") << 1.23456789 << shortest << 'f' << 1.23456789;
    QTest::newRow("e, -1 digits are 6") << 1.23456789 << -1 << 'e' << 1.234568;
    QTest::newRow("e, INT_MIN digits are 6") << 1.23456789 << intMin << 'e' << 1.234568;
    QTest::newRow("e, shortest") << 1.23456789 << shortest << 'e' << 1.23456789;
    QTest::newRow("g, -1 digits are 6") << 1.23456789 << -1 << 'g' << 1.23457;
    QTest::newRow("g, INT_MIN digits are 6") << 1.23456789 << intMin << 'g' << 1.23457;
    QTest::newRow("g, shortest") << 1.23456789 << shortest << 'g' << 1.23456789;
}

void tst_NumberHelpers::rounding()
{
    QFETCH(double, value);
    QFETCH(int, precision);
    QFETCH(char, format);
    QFETCH(double, result);
    // Every bit: QCOMPARE takes doubles within a relative 1e-12 for equal, and anything near 0
    // for 0.
    QCOMPARE(QByteArray::number(::round(value, precision, format), 'g', 17),
             QByteArray::number(result, 'g', 17));
}

namespace {

// Calls as a client writes them, unqualified.
QList<double> clientRoundings()
{
    // Unqualified round(2.5) must still find the one-argument ::round from <cmath>, which gives 3
    // for the tie. The three-argument call picks the library's overload. The list proves the two
    // overloads live side by side without ambiguity.
    return { round(2.5), std::round(-2.5), round(2.675, 2, 'f') };
}

} // namespace

void tst_NumberHelpers::roundBesideTheStandardLibrary()
{
    QCOMPARE(clientRoundings(), (QList<double>{ 3.0, -3.0, 2.67 }));
}

namespace {

// QList of Qt 5 has no constructor for n copies.
QVariantList copies(int count, const QVariant &value)
{
    QVariantList list;
    // Reserving first avoids regrowth when the list is asked for 99,999 items.
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list << value;
    return list;
}

} // namespace

// Each row is a script and the QVariant that eval() must return for it, with no warning logged.
void tst_NumberHelpers::eval_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("result");

    // JavaScript numbers are doubles, so even 1 + 2 comes back as a double 3.0 and never as an
    // int.
    QTest::newRow("sum of whole numbers is a double") << QStringLiteral("1+2") << QVariant(3.0);
    QTest::newRow("division") << QStringLiteral("1/4") << QVariant(0.25);
    QTest::newRow("math") << QStringLiteral("Math.max(2, 7) * 10") << QVariant(70.0);
    QTest::newRow("beyond int") << QStringLiteral("Math.pow(2, 40)") << QVariant(1099511627776.0);
    // Negative zero must survive the conversion. eval() checks its sign with std::signbit, since
    // -0.0 == 0.0.
    QTest::newRow("negative zero") << QStringLiteral("-0") << QVariant(-0.0);
    QTest::newRow("string") << QStringLiteral("'a' + 'b'") << QVariant(QStringLiteral("ab"));
    QTest::newRow("truth value") << QStringLiteral("2 > 1") << QVariant(true);
    // An empty program has no completion value and gives an invalid QVariant.
    QTest::newRow("empty program") << QString() << QVariant();
    QTest::newRow("last statement counts") << QStringLiteral("var a = 4; a * a") << QVariant(16.0);
    // null and undefined are no value, at any depth; numbers are doubles at any depth.
    QTest::newRow("null") << QStringLiteral("null") << QVariant();
    QTest::newRow("undefined") << QStringLiteral("undefined") << QVariant();
    QTest::newRow("array") << QStringLiteral("[1, 2.5, null, 'x', [3, undefined], true]")
                           << QVariant(QVariantList{ 1.0, 2.5, QVariant(), QStringLiteral("x"),
                                                     QVariantList{ 3.0, QVariant() }, true });
    QTest::newRow("object") << QStringLiteral("({ a: 1, b: null, c: [2], d: { e: 'f' } })")
                            << QVariant(QVariantMap{ { QStringLiteral("a"), 1.0 },
                                                     { QStringLiteral("b"), QVariant() },
                                                     { QStringLiteral("c"), QVariantList{ 2.0 } },
                                                     { QStringLiteral("d"),
                                                       QVariantMap{ { QStringLiteral("e"),
                                                                      QStringLiteral("f") } } } });
    // A Date becomes a QDateTime; Date(0) is the epoch.
    QTest::newRow("date") << QStringLiteral("new Date(0)")
                          << QVariant(QDateTime::fromMSecsSinceEpoch(0));
    // An error is an object: a map of its enumerable properties, never a number or a text.
    QTest::newRow("thrown error") << QStringLiteral("throw new Error('boom')")
                                  << QVariant(QVariantMap());
    // A syntax error comes back the same way as a thrown error: an empty map.
    QTest::newRow("syntax error") << QStringLiteral("1 +") << QVariant(QVariantMap());
    QTest::newRow("error with a property")
        << QStringLiteral("var e = new Error('m'); e.code = 3; e")
        << QVariant(QVariantMap{ { QStringLiteral("code"), 3.0 } });
    QTest::newRow("function") << QStringLiteral("(function () { return 1; })") << QVariant();
    // The regular expression becomes a QRegularExpression with the pattern "ab" only; the 'g' flag
    // is not in the expected value.
    QTest::newRow("regular expression")
        << QStringLiteral("/ab/g") << QVariant(QRegularExpression(QStringLiteral("ab")));
    // An ArrayBuffer becomes a QByteArray of its bytes. A typed array over it becomes a map keyed
    // by index texts, with double values.
    QTest::newRow("array buffer") << QStringLiteral("new Uint8Array([1, 2]).buffer")
                                  << QVariant(QByteArray("\x01\x02", 2));
    QTest::newRow("typed array") << QStringLiteral("new Uint8Array([1, 2])")
                                 << QVariant(QVariantMap{ { QStringLiteral("0"), 1.0 },
                                                          { QStringLiteral("1"), 2.0 } });
    QTest::newRow("string object, enumerable properties only")
        << QStringLiteral("new String('ab')")
        << QVariant(QVariantMap{ { QStringLiteral("0"), QStringLiteral("a") },
                                 { QStringLiteral("1"), QStringLiteral("b") } });
    // The engine's own conversion crashes on a symbol; like a function, it is no value.
    QTest::newRow("symbol") << QStringLiteral("Symbol('s')") << QVariant();
    QTest::newRow("symbols inside")
        << QStringLiteral("[Symbol('s'), { a: Symbol() }]")
        << QVariant(QVariantList{ QVariant(), QVariantMap{ { QStringLiteral("a"), QVariant() } } });
    // Holes become invalid QVariants, and the list keeps the array's length of 3.
    QTest::newRow("sparse array") << QStringLiteral("var a = []; a[2] = 1; a")
                                  << QVariant(QVariantList{ QVariant(), QVariant(), 1.0 });
    // Where an array or object recurs inside itself it is empty, as the engine converts it.
    QTest::newRow("object inside itself")
        << QStringLiteral("var o = { a: 1 }; o.self = o; o")
        << QVariant(QVariantMap{ { QStringLiteral("a"), 1.0 },
                                 { QStringLiteral("self"), QVariantMap() } });
    QTest::newRow("array inside itself") << QStringLiteral("var a = [1]; a.push(a); a")
                                         << QVariant(QVariantList{ 1.0, QVariantList() });
    // An array that appears twice but does not contain itself is converted in full at both places.
    // Only recursion empties a value, not sharing.
    QTest::newRow("one array in two places")
        << QStringLiteral("var s = [1]; [s, s]")
        << QVariant(QVariantList{ QVariantList{ 1.0 }, QVariantList{ 1.0 } });
    // Read twice, the getter would give 100,000 levels the second time.
    QTest::newRow("a getter is read once")
        << QStringLiteral("var n = 0; ({ get a() { var d = [];"
                          " for (var i = n++ ? 100000 : 1; i > 0; --i) d = [d]; return d; } })")
        << QVariant(QVariantMap{ { QStringLiteral("a"), QVariantList{ QVariantList() } } });
    // The limits themselves.
    QVariant levels = QVariantList();
    // The outer list plus 1023 wraps makes 1024 arrays, matching the script's innermost [] wrapped
    // 1023 times. This is exactly the depth limit; the 1025-levels row in evalRefuses_data goes
    // one past it.
    for (int level = 1; level < 1024; ++level)
        levels = QVariantList{ levels };
    QTest::newRow("1024 levels") << QStringLiteral(
        "var a = []; for (var i = 1; i < 1024; ++i) a = [a]; a")
                                 << levels;
    // Met again 20 levels below itself, 40 levels down: empty there, as at the top.
    QVariant chain = QVariantList();
    // The script makes top hold nodes[0], each nodes[k] hold nodes[k + 1], and nodes[59] also hold
    // nodes[39]. Here chain is nodes[60] down to the empty nodes[99], built with one wrap per
    // level from 98 to 60.
    for (int level = 98; level >= 60; --level)
        chain = QVariantList{ chain };
    // nodes[59] holds the full nodes[60] and an empty list where nodes[39] recurs. The 59 wraps
    // that follow rebuild nodes[58] up to nodes[0], and the final wrap is top.
    QVariant cut = QVariantList{ chain, QVariantList() };
    for (int level = 58; level >= 0; --level)
        cut = QVariantList{ cut };
    QTest::newRow("array met again inside itself, deep down")
        << QStringLiteral("var top = [], a = top, nodes = [];"
                          " for (var i = 0; i < 100; ++i) { var b = []; a.push(b); nodes.push(b);"
                          " a = b; } nodes[59].push(nodes[39]); top")
        << QVariant(QVariantList{ cut });
    // Within both limits: 98 arrays of 1,000 levels each, 98,001 values in all.
    QVariant thousandLevels = QVariantList();
    for (int level = 1; level < 1000; ++level)
        thousandLevels = QVariantList{ thousandLevels };
    QTest::newRow("98,000 arrays 1,000 levels deep")
        << QStringLiteral("var r = []; for (var j = 0; j < 98; ++j) { var a = [];"
                          " for (var i = 1; i < 1000; ++i) a = [a]; r.push(a); } r")
        << QVariant(copies(98, thousandLevels));
    // 99,999 holes plus the array itself are 100,000 values, exactly the limit. The
    // 100,000-element row in evalRefuses_data goes one over.
    QTest::newRow("100,000 values")
        << QStringLiteral("new Array(99999)") << QVariant(copies(99999, QVariant()));
    // The built-ins that check the size they are asked for, at ordinary sizes.
    QTest::newRow("repeat") << QStringLiteral("'ab'.repeat(3)")
                            << QVariant(QStringLiteral("ababab"));
    QTest::newRow("padStart") << QStringLiteral("'5'.padStart(3, '0')")
                              << QVariant(QStringLiteral("005"));
    QTest::newRow("padEnd") << QStringLiteral("'5'.padEnd(3)") << QVariant(QStringLiteral("5  "));
    QTest::newRow("concat") << QStringLiteral("'a'.concat('b', 1, null)")
                            << QVariant(QStringLiteral("ab1null"));
    // In join, null becomes an empty text, so two separators meet: "1-2.5--x".
    QTest::newRow("join") << QStringLiteral("[1, 2.5, null, 'x'].join('-')")
                          << QVariant(QStringLiteral("1-2.5--x"));
    QTest::newRow("an array as text")
        << QStringLiteral("String([1, [2, 3]])") << QVariant(QStringLiteral("1,2,3"));
    QTest::newRow("fill") << QStringLiteral("new Array(3).fill(7)")
                          << QVariant(QVariantList{ 7.0, 7.0, 7.0 });
    QTest::newRow("Array.from") << QStringLiteral(
        "Array.from('ab')") << QVariant(QVariantList{ QStringLiteral("a"), QStringLiteral("b") });
    QTest::newRow("typed array of a length")
        << QStringLiteral("new Float64Array(3).length") << QVariant(3.0);
    // An 8-byte buffer from offset 2 leaves 6 bytes, which is three 16-bit elements.
    QTest::newRow("typed array over a buffer")
        << QStringLiteral("new Uint16Array(new ArrayBuffer(8), 2).length") << QVariant(3.0);
    QTest::newRow("typed array is an instance")
        << QStringLiteral("new Int32Array(1) instanceof Int32Array") << QVariant(true);
    // from() gives 2 elements, and BYTES_PER_ELEMENT of Uint8Array is 1: 2 + 1 = 3.
    QTest::newRow("typed array's static members")
        << QStringLiteral("Uint8Array.from([1, 2]).length + Uint8Array.BYTES_PER_ELEMENT")
        << QVariant(3.0);
    // An instance's constructor property must be the global Uint8Array itself. The refusal through
    // that property in evalRefuses_data reaches it this way.
    QTest::newRow("typed array's constructor")
        << QStringLiteral("new Uint8Array(1).constructor === Uint8Array") << QVariant(true);
}

void tst_NumberHelpers::eval()
{
    QFETCH(QString, text);
    QFETCH(QVariant, result);
    WarningLog log;
    const QVariant value = ::eval(text);
    // No accepted row may log any warning. Refusals are covered by evalRefuses, which expects
    // exactly one.
    QCOMPARE(log.warnings(), QStringList());
    // QVariant's == takes an int and a double for equal; the debug text shows every type.
    QString seen;
    QString expected;
    // Comparing debug texts catches a difference in type that QVariant == would hide, such as int
    // 3 against double 3.0.
    QDebug(&seen) << value;
    QDebug(&expected) << result;
    QCOMPARE(seen, expected);
    QCOMPARE(value, result);
    // Only for doubles does the sign of zero matter. "negative zero" is the row this check
    // decides.
    if (value.userType() == QMetaType::Double)
        QCOMPARE(std::signbit(value.toDouble()), std::signbit(result.toDouble()));
}

void tst_NumberHelpers::evalStartsAfreshEachCall()
{
    // Assigning to an undeclared x creates a global in the script's engine.
    QCOMPARE(::eval(QStringLiteral("x = 5")), QVariant(5.0));
    // The next call must not see that global. Reading x there throws, and the error comes back as
    // a map, like the thrown-error rows.
    const QVariant next = ::eval(QStringLiteral("x"));
    QVERIFY(next != QVariant(5.0));
    // An error is no number: callers tell a usable result by its type.
    QVERIFY(next.userType() != QMetaType::Double);
    // A syntax error likewise never yields a double, so a caller can tell failure from a number by
    // the result's type alone.
    QVERIFY(::eval(QStringLiteral("1 +")).userType() != QMetaType::Double);
}

namespace {

// The warning eval() logs when the 1000 ms watchdog stops a script. Several tests expect this
// exact text.
const QString scriptStopped
    = QStringLiteral("eval: The script ran past its time limit of 1000 ms and was stopped");

} // namespace

// Each returns within the library's limits: no value, and a warning that names the limit.
void tst_NumberHelpers::evalRefuses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("warning");

    // Warning for a result nested past 1024 levels. tooMany is the one for a result of more than
    // 100,000 values.
    const QString tooDeep = QStringLiteral("eval: The result nests arrays or objects deeper than "
                                           "the limit of 1024 levels; refused");
    const QString tooMany
        = QStringLiteral("eval: The result holds more than the limit of 100000 values; refused");
    QTest::newRow("endless loop") << QStringLiteral("while (true) {}") << scriptStopped;
    // The endless loop runs inside a callback that native sort() calls, and it is still stopped.
    QTest::newRow("endless loop called by the engine")
        << QStringLiteral("[2, 1].sort(function () { for (;;) {} })") << scriptStopped;
    // The getter runs while the result is being converted, after the script itself has ended. The
    // time limit still applies there.
    QTest::newRow("endless getter in the result")
        << QStringLiteral("({ a: 1, get b() { for (;;) {} } })") << scriptStopped;
    QTest::newRow("endless listing of a proxy's properties")
        << QStringLiteral("new Proxy({}, { ownKeys: function () { for (;;) {} } })")
        << scriptStopped;
    QTest::newRow("arrays nested 100,000 deep")
        << QStringLiteral("var a = []; for (var i = 0; i < 100000; ++i) a = [a]; a") << tooDeep;
    QTest::newRow("objects nested 100,000 deep")
        << QStringLiteral("var o = {}; for (var i = 0; i < 100000; ++i) o = { o: o }; o")
        << tooDeep;
    QTest::newRow("1025 levels") << QStringLiteral(
        "var a = []; for (var i = 1; i < 1025; ++i) a = [a]; a")
                                 << tooDeep;
    QTest::newRow("100,001 values") << QStringLiteral("new Array(100000)") << tooMany;
    // Holes count as values, so an empty array of length 2^32 - 1 is over the value limit without
    // any element stored.
    QTest::newRow("array of length 2^32 - 1")
        << QStringLiteral("var a = []; a.length = 4294967295; a") << tooMany;
    // The same array is counted at each place it appears. Twenty doublings make a tree of about
    // two million entries from a few objects.
    QTest::newRow("one array twice at every level, 2^21 values")
        << QStringLiteral("var a = []; for (var i = 0; i < 20; ++i) a = [a, a]; a") << tooMany;
    // Counting the outer array, Array(99990) with its elements and the 100-byte typed array with
    // its entries gives 1 + 99,991 + 101 = 100,093 values.
    QTest::newRow("an object's properties count as well")
        << QStringLiteral("[new Array(99990), new Uint8Array(100)]") << tooMany;
    // Sizes a built-in is refused before it runs: Qt's containers would abort the process.
    const QString refused = QStringLiteral("eval: %1 asked for %2, beyond the limit of 16777216 "
                                           "characters, elements or bytes; refused");
    QTest::newRow("repeat") << QStringLiteral("'x'.repeat(1 << 30)")
                            << refused.arg(QStringLiteral("String.prototype.repeat"),
                                           QStringLiteral("1073741824"));
    QTest::newRow("padStart") << QStringLiteral("'x'.padStart(2 ** 30)")
                              << refused.arg(QStringLiteral("String.prototype.padStart"),
                                             QStringLiteral("1073741824"));
    QTest::newRow("padEnd") << QStringLiteral("'x'.padEnd(2 ** 31)")
                            << refused.arg(QStringLiteral("String.prototype.padEnd"),
                                           QStringLiteral("2147483648"));
    // The size is reported when the running total first crosses the limit. Here that is 'ab' plus
    // two texts of 2^23: 2 + 16,777,216 = 16,777,218, before the third is added.
    QTest::newRow("concat") << QStringLiteral("var s = 'x'.repeat(1 << 23); 'ab'.concat(s, s, s)")
                            << refused.arg(QStringLiteral("String.prototype.concat"),
                                           QStringLiteral("16777218"));
    QTest::newRow("join of 2^32 - 1 elements")
        << QStringLiteral("var a = []; a.length = 4294967295; a.join('x')")
        << refused.arg(QStringLiteral("Array.prototype.join"), QStringLiteral("4294967295"));
    // Likewise s, a comma, s and the next comma make 2^23 + 1 + 2^23 + 1 = 16,777,218 before the
    // third text is joined.
    QTest::newRow("join of long texts")
        << QStringLiteral("var s = 'x'.repeat(1 << 23); [s, s, s].join()")
        << refused.arg(QStringLiteral("Array.prototype.join"), QStringLiteral("16777218"));
    // Turning an array into text goes through join, so the refusal names Array.prototype.join. The
    // size reported is 2^25.
    QTest::newRow("an array as text")
        << QStringLiteral("String(new Array(1 << 25))")
        << refused.arg(QStringLiteral("Array.prototype.join"), QStringLiteral("33554432"));
    QTest::newRow("fill") << QStringLiteral("new Array(1e9).fill(0)")
                          << refused.arg(QStringLiteral("Array.prototype.fill"),
                                         QStringLiteral("1000000000"));
    QTest::newRow("Array.from") << QStringLiteral("Array.from({ length: 2 ** 27 })")
                                << refused.arg(QStringLiteral("Array.from"),
                                               QStringLiteral("134217728"));
    QTest::newRow("ArrayBuffer") << QStringLiteral("new ArrayBuffer(2 ** 31)")
                                 << refused.arg(QStringLiteral("ArrayBuffer"),
                                                QStringLiteral("2147483648"));
    // Typed arrays are measured in bytes: 2^28 eight-byte elements are 2^31 = 2,147,483,648 bytes.
    QTest::newRow("typed array") << QStringLiteral("new Float64Array(2 ** 28)")
                                 << refused.arg(QStringLiteral("Float64Array"),
                                                QStringLiteral("2147483648"));
    QTest::newRow("typed array through its constructor property")
        << QStringLiteral("new (new Uint8Array(1).constructor)(2 ** 30)")
        << refused.arg(QStringLiteral("Uint8Array"), QStringLiteral("1073741824"));
    // An array-like of length 2^30 asks for 2^30 four-byte elements, 4,294,967,296 bytes, before
    // any element is read.
    QTest::newRow("typed array of a large array-like")
        << QStringLiteral("new Int32Array({ length: 2 ** 30 })")
        << refused.arg(QStringLiteral("Int32Array"), QStringLiteral("4294967296"));
    // The script's catch does not turn a refusal into a value: the result is still none, and the
    // warning is still logged.
    QTest::newRow("a refusal the script catches")
        << QStringLiteral("try { 'x'.repeat(2 ** 30) } catch (e) { 1 }")
        << refused.arg(QStringLiteral("String.prototype.repeat"), QStringLiteral("1073741824"));
}

void tst_NumberHelpers::evalRefuses()
{
    QFETCH(QString, text);
    QFETCH(QString, warning);
    WarningLog log;
    const QVariant value = ::eval(text);
    // Exactly one warning, the expected one, and nothing else.
    QCOMPARE(log.warnings(), QStringList{ warning });
    QCOMPARE(value, QVariant());
}

// Each call has an engine of its own; the one the watchdog stopped is gone with its call.
void tst_NumberHelpers::evalAfterAStoppedScript()
{
    WarningLog log;
    // The watchdog stops this loop. The two calls after it must work normally with engines of
    // their own.
    QCOMPARE(::eval(QStringLiteral("for (;;) {}")), QVariant());
    QCOMPARE(::eval(QStringLiteral("6 * 7")), QVariant(42.0));
    QCOMPARE(
        ::eval(QStringLiteral("[1, { a: 'b' }]")),
        QVariant(QVariantList{ 1.0, QVariantMap{ { QStringLiteral("a"), QStringLiteral("b") } } }));
    // The stop is logged once, for the first call only.
    QCOMPARE(log.warnings(), QStringList{ scriptStopped });
}

// One watchdog keeps every thread's script: two endless ones are stopped, short ones on a third
// thread meanwhile are not.
void tst_NumberHelpers::evalStopsScriptsOnSeveralThreads()
{
    WarningLog log;
    // Each result starts as "not run", so a thread that never assigns its result fails the
    // comparison below.
    QVariantList endless = copies(2, QStringLiteral("not run"));
    std::vector<std::unique_ptr<QThread>> threads;
    // Each thread writes through a reference into endless. The list is not resized while the
    // threads run, so those references stay valid.
    for (QVariant &result : endless) {
        threads.emplace_back(QThread::create(
            [&result] { result = ::eval(QStringLiteral("var i = 0; for (;;) { ++i; }")); }));
        threads.back()->start();
    }
    QVariantList shortOnes;
    // These twenty short scripts run on the main thread while both endless loops run. Each must
    // return its double without being stopped.
    for (int i = 0; i < 20; ++i)
        shortOnes << ::eval(QStringLiteral("%1 * 2").arg(i));
    // wait() without a timeout returns only once the thread ends, and the endless threads end only
    // when their scripts are stopped.
    for (const auto &thread : threads)
        QVERIFY(thread->wait());
    QCOMPARE(endless, copies(2, QVariant()));
    QVariantList doubled;
    for (int i = 0; i < 20; ++i)
        doubled << double(i * 2);
    QCOMPARE(shortOnes, doubled);
    // Exactly two stops are logged, one per endless script, none for the short ones.
    QCOMPARE(log.warnings(), (QStringList{ scriptStopped, scriptStopped }));
}

void tst_NumberHelpers::evalWithoutTheApplicationObject_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("output");

    // The engine's first use, or one after another in main().
    QTest::newRow("first call at exit")
        << QStringLiteral("eval-at-exit") << QStringLiteral("<none>");
    QTest::newRow("called in main before")
        << QStringLiteral("eval-in-main-and-at-exit") << QStringLiteral("42\n<none>");
}

// A static object of the application evaluates an expression in its destructor, when the
// QCoreApplication is gone: refused with a word, instead of a crash in the engine.
void tst_NumberHelpers::evalWithoutTheApplicationObject()
{
    QFETCH(QString, command);
    // runProbe runs a separate process with the command and the expression "6 * 7". Its exit code,
    // standard output and error text come back in ProbeRun.
    const ProbeRun run = runProbe({ command, QStringLiteral("6 * 7") });
    // Exit code 0 shows the process ended normally after the refused evaluation, rather than
    // crashing in the engine.
    QCOMPARE(run.exitCode, 0);
    QTEST(run.output, "output");
    QCOMPARE(run.errors.trimmed(),
             QStringLiteral("eval: No QCoreApplication, which the script engine needs; the script "
                            "was not run"));
}

void tst_NumberHelpers::evalEndsByItself_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("warning");

    // The debug text of an invalid QVariant, which is what the probe prints when eval() returns
    // nothing.
    const QString none = QStringLiteral("QVariant(Invalid)");
    const QString refused = QStringLiteral("eval: %1 asked for %2, beyond the limit of 16777216 "
                                           "characters, elements or bytes; refused");
    // Warning for a built-in that recurses natively past 1024 levels. %1 is the built-in's name.
    const QString tooDeep = QStringLiteral("eval: %1 asked for 1025 levels, beyond the limit of "
                                           "1024 levels of nesting; refused");
    // A size given as an object that answers small when first asked and large after: the
    // built-in is handed the value measured.
    QTest::newRow("repeat, valueOf answering twice")
        << QStringLiteral("var n = 0; 'x'.repeat({ valueOf: function () {"
                          " return n++ ? 2 ** 30 : 2; } })")
        << QStringLiteral("QVariant(QString, \"xx\")") << QString();
    QTest::newRow("padEnd, valueOf answering twice")
        << QStringLiteral("var n = 0; 'x'.padEnd({ valueOf: function () {"
                          " return n++ ? 2 ** 30 : 3; } }).length")
        << QStringLiteral("QVariant(double, 3)") << QString();
    QTest::newRow("padStart, toString answering twice")
        << QStringLiteral("var n = 0; 'x'.padStart({ toString: function () {"
                          " return n++ ? '1e9' : '2'; } })")
        << QStringLiteral("QVariant(QString, \" x\")") << QString();
    QTest::newRow("typed array, a length getter answering twice")
        << QStringLiteral("var n = 0; new Uint8Array({ get length() {"
                          " return n++ ? 2 ** 30 : 2; } }).length")
        << QStringLiteral("QVariant(double, 2)") << QString();
    QTest::newRow("String.prototype.repeat.call, toString answering twice")
        << QStringLiteral("var n = 0; String.prototype.repeat.call({ toString: function () {"
                          " return n++ ? 'x'.repeat(1 << 20) : 'ab'; } }, 1 << 10).length")
        << QStringLiteral("QVariant(double, 2048)") << QString();
    // The length is read once as 2, so only indices 0 and 1 get 7. o[2] stays undefined and joins
    // as empty text: "7,7,".
    QTest::newRow("fill of an array-like, a length getter answering twice")
        << QStringLiteral("var n = 0; var o = { get length() { return n++ ? 4294967295 : 2; } };"
                          " Array.prototype.fill.call(o, 7); [o[0], o[1], o[2]].join()")
        << QStringLiteral("QVariant(QString, \"7,7,\")") << QString();
    // The proxy's length answers 1 first, then 2^32 - 1. The call ends in a TypeError the script
    // catches, not in a fill of 2^32 - 1 elements.
    QTest::newRow("fill of a proxy of an array, its length answering twice")
        << QStringLiteral("var n = 0; var p = new Proxy([], { get: function (t, k) {"
                          " return k === 'length' ? (n++ ? 4294967295 : 1) : t[k]; } });"
                          " try { p.fill(0); } catch (e) { e instanceof TypeError }")
        << QStringLiteral("QVariant(bool, true)") << QString();
    // The spreadable flag is read once as false, so the array-like object is added as a single
    // element, giving length 1.
    QTest::newRow("concat, spreadable answering twice")
        << QStringLiteral("var n = 0; [].concat({ length: 2 ** 32 - 1,"
                          " get [Symbol.isConcatSpreadable]() { return n++ > 0; } }).length")
        << QStringLiteral("QVariant(double, 1)") << QString();
    QTest::newRow("repeat, valueOf answering large")
        << QStringLiteral("'x'.repeat({ valueOf: function () { return 2 ** 30; } })") << none
        << refused.arg(QStringLiteral("String.prototype.repeat"), QStringLiteral("1073741824"));
    // Strings built by a replacement, and indentation that grows with the depth.
    QTest::newRow("replace, a large replacement of a large string")
        << QStringLiteral("var s = 'x'.repeat(1 << 23); s.replace('x', s + s)") << none
        << refused.arg(QStringLiteral("String.prototype.replace"), QStringLiteral("25165823"));
    // 2^13 matches, each replaced by 2^12 copies of the match, would make 2^25 characters. The
    // refusal comes at 2^24 + 1, where the limit is first passed.
    QTest::newRow("replace, references multiplying the subject")
        << QStringLiteral("'x'.repeat(1 << 13).replace(/x/g, '$&'.repeat(1 << 12))") << none
        << refused.arg(QStringLiteral("String.prototype.replace"), QStringLiteral("16777217"));
    // 'a' plus the function's 2^24 characters is 16,777,217.
    QTest::newRow("replace, a function's large replacement")
        << QStringLiteral("'ab'.replace('b', function () { return 'y'.repeat(1 << 24); })") << none
        << refused.arg(QStringLiteral("String.prototype.replace"), QStringLiteral("16777217"));
    // $1 and $& give "a" and $$ gives "$". $2 names no group and stays literal. $01 is group 1,
    // and $10 is $1 followed by "0". $` and $' are the texts before and after the match, and a
    // lone $ is kept. At the first match this gives "[aa$$2aa0-b-a$]".
    QTest::newRow("replace, references")
        << QStringLiteral("'a-b-a'.replace(/(a)/g, \"[$1$&$$$2$01$10$`$'$]\")")
        << QStringLiteral("QVariant(QString, \"[aa$$2aa0-b-a$]-b-[aa$$2aa0a-b-$]\")") << QString();
    QTest::newRow("JSON.stringify, indentation 1000 levels deep")
        << QStringLiteral(
               "var a = []; for (var i = 0; i < 1000; ++i) a = [a]; JSON.stringify(a, null, 10)")
        << none << refused.arg(QStringLiteral("JSON.stringify"), QStringLiteral("16872683"));
    QTest::newRow("JSON.stringify, indentation and a property list")
        << QStringLiteral("JSON.stringify({ a: [1, { b: 2, c: 3 }], d: new Number(4) },"
                          " ['a', 'b', 'd'], 1)")
        << QStringLiteral("QVariant(QString, \"{\\n \\\"a\\\": [\\n  1,\\n  {\\n   \\\"b\\\": "
                          "2\\n  }\\n ],\\n \\\"d\\\": 4\\n}\")")
        << QString();
    // The replacer is called with this set to the holder of the key. For key 'a' that holder is o,
    // so the value becomes true.
    QTest::newRow("JSON.stringify, a replacer given its holder")
        << QStringLiteral("var o = { a: 1 }; JSON.stringify({ o: o }, function (k, v) {"
                          " return k === 'a' ? this === o : v; })")
        << QStringLiteral("QVariant(QString, \"{\\\"o\\\":{\\\"a\\\":true}}\")") << QString();
    // Native recursion within the script.
    QTest::newRow("JSON.stringify, arrays nested 30,000 deep")
        << QStringLiteral("var a = []; for (var i = 0; i < 30000; ++i) a = [a]; JSON.stringify(a)")
        << none << tooDeep.arg(QStringLiteral("JSON.stringify"));
    // 1024 levels stringify to 1024 '[' and 1024 ']', 2048 characters, and are accepted.
    QTest::newRow("JSON.stringify, 1024 levels")
        << QStringLiteral(
               "var a = []; for (var i = 1; i < 1024; ++i) a = [a]; JSON.stringify(a).length")
        << QStringLiteral("QVariant(double, 2048)") << QString();
    QTest::newRow("regular expression of 30,000 nested groups")
        << QStringLiteral("new RegExp('('.repeat(30000) + ')'.repeat(30000))") << none
        << tooDeep.arg(QStringLiteral("RegExp"));
    // 1024 nested non-capturing groups are within the limit, and the pattern matches "a".
    QTest::newRow("regular expression of 1024 nested groups")
        << QStringLiteral("new RegExp('(?:'.repeat(1024) + 'a' + ')'.repeat(1024)).test('a')")
        << QStringLiteral("QVariant(bool, true)") << QString();
    // A pattern inside code the script compiles is checked as well, and the refusal names eval or
    // Function.
    QTest::newRow("regular expression written in code compiled by the script")
        << QStringLiteral("eval('/' + '('.repeat(30000) + ')'.repeat(30000) + '/')") << none
        << tooDeep.arg(QStringLiteral("eval"));
    QTest::newRow("regular expression written in a function's code")
        << QStringLiteral("Function('return /' + '('.repeat(3000) + ')'.repeat(3000) + '/')")
        << none << tooDeep.arg(QStringLiteral("Function"));
    QTest::newRow("regular expression, a pattern given to match")
        << QStringLiteral("'a'.match('('.repeat(2000) + ')'.repeat(2000))") << none
        << tooDeep.arg(QStringLiteral("RegExp"));
    // Nesting in the script's own source is refused before it runs, with a warning of its own.
    QTest::newRow("parentheses 10,000 deep in the script")
        << QString(10000, QLatin1Char('(')) + QString(10000, QLatin1Char(')')) << none
        << QStringLiteral("eval: The script nests parentheses deeper than the limit of 1024 "
                          "levels; refused");
    QTest::newRow("copyWithin of a huge array-like")
        << QStringLiteral("Array.prototype.copyWithin.call({ length: 2 ** 32 - 1 }, 0, 1)") << none
        << refused.arg(QStringLiteral("Array.prototype.copyWithin"), QStringLiteral("4294967295"));
    QTest::newRow("proxies of proxies")
        << QStringLiteral("var p = {}; for (var i = 0; i < 100000; ++i) p = new Proxy(p, {}); p.x")
        << none << tooDeep.arg(QStringLiteral("Proxy"));
    QTest::newRow("functions bound from bound ones")
        << QStringLiteral("var f = function () {};"
                          " for (var i = 0; i < 100000; ++i) f = f.bind(null); f()")
        << none << tooDeep.arg(QStringLiteral("Function.prototype.bind"));
    // The engine's own depth error here is a RangeError the script can catch. The result is true
    // and no warning is logged.
    QTest::newRow("arrays nested 100,000 deep as text")
        << QStringLiteral("var a = []; for (var i = 0; i < 100000; ++i) a = [a];"
                          " try { String(a) } catch (e) { e instanceof RangeError }")
        << QStringLiteral("QVariant(bool, true)") << QString();
    QTest::newRow("an array inside itself as text")
        << QStringLiteral("var a = [1]; a.push(a); try { String(a) } catch (e) {"
                          " e instanceof RangeError }")
        << QStringLiteral("QVariant(bool, true)") << QString();
    QTest::newRow("calls 100,000 deep")
        << QStringLiteral("function f(n) { return n ? f(n - 1) + 1 : 0; }"
                          " try { f(100000) } catch (e) { e instanceof RangeError }")
        << QStringLiteral("QVariant(bool, true)") << QString();
    // A long but flat expression of 4,000 terms is accepted and sums to 4000.
    QTest::newRow("a sum of 4,000 terms")
        << QStringLiteral("1") + QStringLiteral(" + 1").repeated(3999)
        << QStringLiteral("QVariant(double, 4000)") << QString();
    // Walks of array-likes: refused beyond the limit, stopped in time within it.
    QTest::newRow("indexOf of an array-like of length 2^32 - 1")
        << QStringLiteral("Array.prototype.indexOf.call({ length: 2 ** 32 - 1 }, 1)") << none
        << refused.arg(QStringLiteral("Array.prototype.indexOf"), QStringLiteral("4294967295"));
    QTest::newRow("forEach of an array of length 2^32 - 1")
        << QStringLiteral("var a = []; a.length = 2 ** 32 - 1; a.forEach(function () {})") << none
        << refused.arg(QStringLiteral("Array.prototype.forEach"), QStringLiteral("4294967295"));
    QTest::newRow("JSON.stringify of an array of length 2^32 - 1")
        << QStringLiteral("var a = []; a.length = 2 ** 32 - 1; JSON.stringify(a)") << none
        << refused.arg(QStringLiteral("JSON.stringify"), QStringLiteral("4294967295"));
    // A value made of each element, character or match, one at a time.
    const QString tooManyValues = QStringLiteral("eval: %1 asked for %2 values, beyond the limit "
                                                 "of 100000 values; refused");
    QTest::newRow("Object.assign from an array of 300,000 elements")
        << QStringLiteral("Object.assign({}, new Array(300000).fill(0))") << none
        << tooManyValues.arg(QStringLiteral("Object.assign"), QStringLiteral("300000"));
    QTest::newRow("Object.keys of a typed array of 2^24 elements")
        << QStringLiteral("Object.keys(new Uint8Array(1 << 24)).length") << none
        << tooManyValues.arg(QStringLiteral("Object.keys"), QStringLiteral("16777216"));
    QTest::newRow("split into 2^24 characters")
        << QStringLiteral("'x'.repeat(1 << 24).split('').length") << none
        << tooManyValues.arg(QStringLiteral("String.prototype.split"), QStringLiteral("16777216"));
    // A separator that never occurs yields one element, however long the text.
    QTest::newRow("split at a separator that is not there")
        << QStringLiteral("'x'.repeat(1 << 20).split(',').length")
        << QStringLiteral("QVariant(double, 1)") << QString();
    QTest::newRow("every match of 2^24 characters")
        << QStringLiteral("'x'.repeat(1 << 24).match(/x/g).length") << none
        << tooManyValues.arg(QStringLiteral("RegExp.prototype[Symbol.match]"),
                             QStringLiteral("16777217"));
    // A length of 2^24 is exactly the limit, so the walk runs and finds nothing, giving false.
    QTest::newRow("includes of an array-like of length 2^24")
        << QStringLiteral("Array.prototype.includes.call({ length: 2 ** 24 }, 1)")
        << QStringLiteral("QVariant(bool, false)") << QString();
    // The walk begins at the last index, so it reaches the getter at index 0 only at the end. The
    // watchdog then stops the endless getter.
    QTest::newRow("lastIndexOf of an array-like with an endless getter")
        << QStringLiteral("Array.prototype.lastIndexOf.call({ length: 2 ** 24,"
                          " get 0() { for (;;) {} } }, 1)")
        << none << scriptStopped;
}

// Each case in a process of its own, which must end by itself, normally, within the wait of
// runProbe: a crash or a hang of the script engine fails the case, not the test run.
void tst_NumberHelpers::evalEndsByItself()
{
    QFETCH(QString, text);
    // Each row runs in a separate process. Standard output carries the result's debug text, and
    // the error text carries any warning, empty when there is none.
    const ProbeRun run = runProbe({ QStringLiteral("eval"), text });
    QCOMPARE(run.exitCode, 0);
    QTEST(run.output, "output");
    QTEST(run.errors.trimmed(), "warning");
}

// Four threads evaluate while the main thread destroys the QCoreApplication: each evaluation
// runs to its end, is stopped or is refused, and nothing aborts.
void tst_NumberHelpers::evalWhileTheApplicationObjectGoes()
{
    // The only lines the process may write to its error output. Any other line, such as a crash
    // report, fails the run and is shown by QVERIFY2.
    const QStringList allowed{
        QStringLiteral("eval: No QCoreApplication, which the script engine needs; the script was "
                       "not run"),
        scriptStopped,
        QStringLiteral("eval: The script was stopped, as the QCoreApplication is being destroyed"),
    };
    // Ten runs, since the timing between the threads and the application's destruction varies, and
    // each run may meet a different allowed outcome.
    for (int i = 0; i < 10; ++i) {
        const ProbeRun run = runProbe({ QStringLiteral("eval-while-the-application-goes") });
        QCOMPARE(run.exitCode, 0);
        // "ended" shows the probe reached its end after the application object was destroyed.
        QCOMPARE(run.output, QStringLiteral("ended"));
        for (const QString &line : run.errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(allowed.contains(line), qPrintable(line));
    }
}

void tst_NumberHelpers::dilutionList()
{
    // Nineteen ratios in a fixed order, whole dilutions first and then 2/5 to 4/5.
    QStringList list = ::dilutionList();
    QCOMPARE(list,
             QStringList({ QStringLiteral("1/1"), QStringLiteral("1/2"), QStringLiteral("1/4"),
                           QStringLiteral("1/5"), QStringLiteral("1/8"), QStringLiteral("1/10"),
                           QStringLiteral("1/16"), QStringLiteral("1/20"), QStringLiteral("1/30"),
                           QStringLiteral("1/40"), QStringLiteral("1/50"), QStringLiteral("1/80"),
                           QStringLiteral("1/100"), QStringLiteral("1/160"),
                           QStringLiteral("1/320"), QStringLiteral("2/5"), QStringLiteral("3/4"),
                           QStringLiteral("3/5"), QStringLiteral("4/5") }));
    // Every entry must parse with fraction() as a found, positive ratio.
    for (const QString &ratio : list) {
        bool ok = false;
        QVERIFY(::fraction(ratio, &ok) > 0.0);
        QVERIFY(ok);
    }
    // Changing the returned list must not change what later calls return: still 19 entries, the
    // first still "1/1".
    list[0] = QStringLiteral("changed");
    list.removeLast();
    QCOMPARE(::dilutionList().size(), 19);
    QCOMPARE(::dilutionList().first(), QStringLiteral("1/1"));
}

void tst_NumberHelpers::samplePrefix_data()
{
    QTest::addColumn<cg::SampleType>("type");
    QTest::addColumn<QString>("prefix");

    // Routine samples have no prefix, and numbers outside the known types give an empty prefix
    // too.
    QTest::newRow("routine") << cg::RoutineSample << QString();
    QTest::newRow("statim") << cg::StatimSample << QStringLiteral("S");
    QTest::newRow("quality control") << cg::QcSample << QStringLiteral("QC");
    QTest::newRow("another type") << cg::SampleType(7) << QString();
    QTest::newRow("negative type") << cg::SampleType(-1) << QString();
}

void tst_NumberHelpers::samplePrefix()
{
    // The fixture prepares the library before the call. cleanup() returns a list that must be
    // empty.
    LibraryFixture fixture;
    QVERIFY(fixture.init());
    QFETCH(cg::SampleType, type);
    QTEST(::samplePrefix(type), "prefix");
    QVERIFY(fixture.cleanup().isEmpty());
}

void tst_NumberHelpers::configuredSamplePrefix()
{
    LibraryFixture fixture;
    QVERIFY(fixture.init());
    Profile &profile = Profile::instance();
    // Reads the current statim prefix, "S" if none is set, so it can be put back at the end.
    const QString statim = profile.statim_sample_prefix(QStringLiteral("S"));
    profile.set_statim_sample_prefix(QStringLiteral("急"), false);
    // The configured statim prefix is used, and the QC prefix is left as it was.
    QCOMPARE(::samplePrefix(cg::StatimSample), QStringLiteral("急"));
    QCOMPARE(::samplePrefix(cg::QcSample), QStringLiteral("QC"));
    // Restores the earlier prefix so the tests that follow see it.
    profile.set_statim_sample_prefix(statim, false);
    QVERIFY(fixture.cleanup().isEmpty());
}

// Creates the application object, which the eval tests need, and runs every private slot. The moc
// include is required because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_NumberHelpers)
#include "tst_numberhelpers.moc"
