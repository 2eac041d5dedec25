#pragma once
// Numbers typed into option fields: the decimal number a text begins with
// (after leading blanks, with an optional sign and fraction), truncated toward
// zero; 0 when the text begins with no number.

#include <QString>

namespace toolpage
{

int leadingNumber(const QString &text);

} // namespace toolpage
