#pragma once
// How text is read as a number wherever the user types numbers or the lists
// and the stored options hold them as text: option fields, sliders' number
// fields, page counts, page ranges, page numbers, sort keys, stored values.
//
// The number a text begins with: white space at the start skipped, then an
// optional "+" or "-", decimal digits with at most one "." among them, at least
// one digit. Nothing more is read: no exponent ("1e3" is 1), no hexadecimal
// ("0x10" is 0), no grouping ("1,5" is 1), no digits other than 0 to 9. A text
// that does not begin so is 0. The whole-number forms take that value with its
// fraction cut off toward zero, and stop at the limits of their type.

#include <QStringView>
#include <QtGlobal>

namespace platform
{

// Whether the whole text is a decimal number: digits with at most one ".",
// at least one digit, an optional leading "+" or "-", nothing else (no blanks).
bool isNumeric(QStringView text);

// The value of the number at the start of the text; 0 when there is none.
// Beyond the range of a double it is plus or minus infinity.
double leadingValue(QStringView text);

// leadingValue cut toward zero, at most 9e18 either way.
qint64 leadingInteger(QStringView text);

// leadingValue cut toward zero, held within the range of int: for option
// fields, sliders and row indexes.
int leadingInt(QStringView text);

} // namespace platform
