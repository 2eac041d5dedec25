/*
 * One scan measures the number at a given position: the whole-text test compares that length with
 * the text's, and the value readers convert just the measured part.
 */
#include "convert/textnumber.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace textnumber
{

namespace
{

// Length of the number that starts at `from` (sign, digits, one "."), and
// whether it holds a digit at all.
qsizetype numberLength(const QString &text, qsizetype from, bool *hasDigit)
{
    qsizetype i = from;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    bool dot = false;
    *hasDigit = false;
    // A second "." ends the number, so "1.2.3" measures 3 characters and its leading value is 1.2.
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= '0' && c <= '9')
            *hasDigit = true;
        else if (c == '.' && !dot)
            dot = true;
        else
            break;
    }
    return i - from;
}

} // namespace

bool isNumeric(const QString &text)
{
    bool hasDigit = false;
    return numberLength(text, 0, &hasDigit) == text.size() && hasDigit;
}

double leadingValue(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace())
        ++start;
    bool hasDigit = false;
    const qsizetype length = numberLength(text, start, &hasDigit);
    if (!hasDigit)
        return 0;
    bool ok = false;
    const double value = text.mid(start, length).toDouble(&ok);
    return ok ? value : 0;
}

qint64 leadingInteger(const QString &text)
{
    const double value = std::trunc(leadingValue(text));
    // Stays below 2^63 (about 9.22e18), since casting a double outside qint64's range is
    // undefined.
    constexpr double limit = 9.0e18;
    if (!std::isfinite(value))
        return 0;
    return qint64(std::clamp(value, -limit, limit));
}

} // namespace textnumber
