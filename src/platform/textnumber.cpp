#include "platform/textnumber.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform
{

namespace
{

// Length of the number that starts at `from` (sign, digits, one "."), and
// whether it holds a digit at all.
qsizetype numberLength(QStringView text, qsizetype from, bool *hasDigit)
{
    qsizetype i = from;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    bool dot = false;
    *hasDigit = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9')
            *hasDigit = true;
        else if (c == u'.' && !dot)
            dot = true;
        else
            break;
    }
    return i - from;
}

} // namespace

bool isNumeric(QStringView text)
{
    bool hasDigit = false;
    return numberLength(text, 0, &hasDigit) == text.size() && hasDigit;
}

double leadingValue(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace())
        ++start;
    bool hasDigit = false;
    const qsizetype length = numberLength(text, start, &hasDigit);
    if (!hasDigit)
        return 0;
    // A number too large for a double reads as infinity (the conversion says
    // "not ok" then); one too small for it reads as 0.
    bool ok = false;
    const double value = text.mid(start, length).toDouble(&ok);
    return ok || std::isinf(value) ? value : 0;
}

qint64 leadingInteger(QStringView text)
{
    constexpr double limit = 9.0e18;
    return qint64(std::clamp(std::trunc(leadingValue(text)), -limit, limit));
}

int leadingInt(QStringView text)
{
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    return int(std::clamp(std::trunc(leadingValue(text)), lowest, highest));
}

} // namespace platform
