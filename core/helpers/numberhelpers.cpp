// SPDX-License-Identifier: MIT
#include "cgglobal.h"
#include "numberprecision_p.h"

#include <QRegularExpression>

namespace {

// PCRE refuses to search a text that is not valid UTF-16, so one unpaired surrogate anywhere
// would hide every ratio in it. Each becomes U+FFFD, which keeps every other character where it
// was; a text without one is not copied.
QString withoutUnpairedSurrogates(const QString &text)
{
    QString result = text;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else
            result[i] = QChar::ReplacementCharacter;
    }
    return result;
}

} // namespace

double fraction(const QString &text, bool *ok)
{
    // Compiled once; matching does not change it, so it is safe to share. Without Unicode
    // properties \d means ASCII digits, the only ones the number conversion below reads. The
    // white space around the sign is what QChar::isSpace() calls space: \t to \r, NEL and
    // Unicode's separators, among them the no-break space and the ideographic space (U+3000)
    // that Chinese input methods type.
    static const QRegularExpression pattern(
        QStringLiteral("([+-]?\\d+(?:\\.\\d*)?)[\\t-\\r\\x{85}\\p{Z}]*[:/]"
                       "[\\t-\\r\\x{85}\\p{Z}]*([+-]?\\d+(?:\\.\\d*)?)"));
    const QRegularExpressionMatch match = pattern.match(withoutUnpairedSurrogates(text));
    if (ok)
        *ok = match.hasMatch();
    if (!match.hasMatch())
        return 0.0;
    return match.capturedView(1).toDouble() / match.capturedView(2).toDouble();
}

namespace {

// The precision beyond which the formatting shows nothing new of a double. 17 significant
// digits read back as the double they came from; 'e' counts one of them before the point. 'f'
// (and any other character, which formats as 'f') counts digits after the point: the text is
// then within half of 1e-324 of the value, less than half the smallest distance between two
// doubles, 2^-1074 (about 4.9e-324). A billion digits take seconds and gigabytes.
int largestPrecision(char format)
{
    switch (format) {
    case 'e':
    case 'E':
        return 16;
    case 'g':
    case 'G':
        return 17;
    default:
        return 324;
    }
}

} // namespace

int shownPrecision(int precision, char format)
{
    return qMin(precision, largestPrecision(format));
}

double round(double value, int precision, char format)
{
    return QString::number(value, format, shownPrecision(precision, format)).toDouble();
}

QStringList dilutionList()
{
    return { QStringLiteral("1/1"),   QStringLiteral("1/2"),   QStringLiteral("1/4"),
             QStringLiteral("1/5"),   QStringLiteral("1/8"),   QStringLiteral("1/10"),
             QStringLiteral("1/16"),  QStringLiteral("1/20"),  QStringLiteral("1/30"),
             QStringLiteral("1/40"),  QStringLiteral("1/50"),  QStringLiteral("1/80"),
             QStringLiteral("1/100"), QStringLiteral("1/160"), QStringLiteral("1/320"),
             QStringLiteral("2/5"),   QStringLiteral("3/4"),   QStringLiteral("3/5"),
             QStringLiteral("4/5") };
}
