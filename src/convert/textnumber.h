#pragma once
// How text is read as a number wherever the user types or the list holds
// numbers as text (page counts, page ranges, page numbers, sort keys).

#include <QString>
#include <QtGlobal>

namespace textnumber
{

// Whether the whole text is a decimal number: digits with at most one ".",
// at least one digit, an optional leading "+" or "-", nothing else (no blanks).
bool isNumeric(const QString &text);

// The value of the number at the start of the text, leading blanks skipped
// (digits with an optional sign and fraction); 0 when the text does not start
// with a number.
double leadingValue(const QString &text);

// leadingValue with the fraction cut off toward zero.
qint64 leadingInteger(const QString &text);

} // namespace textnumber
