/*
 * Turns typed text into an int: a regular expression picks out the numeric prefix, which is then
 * converted as a double and cut to the int range.
 */
#include "ui/mainwindow/pages/toolpagenumber.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

namespace toolpage
{

int leadingNumber(const QString &text)
{
    static const QRegularExpression number(
        QStringLiteral("^\\s*[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return 0;
    const double value = std::trunc(match.captured(0).trimmed().toDouble());
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    if (std::isnan(value))
        return 0;
    // Clamped before the cast, which is undefined for a double outside int's range: "1e12" gives
    // 2147483647.
    return int(std::clamp(value, lowest, highest));
}

} // namespace toolpage
