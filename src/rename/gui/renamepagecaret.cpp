/*
 * Works out where a pattern's caret may rest by looking ahead for the nearest brace of each kind;
 * moving the caret is the caller's part.
 */
#include "rename/gui/renamepagecaret.h"

#include <algorithm>

namespace toolpage
{

int caretOutsideToken(const QString &text, int caret)
{
    const qsizetype from = std::clamp<qsizetype>(caret, 0, text.size());
    const qsizetype close = text.indexOf(QLatin1Char('}'), from);
    const qsizetype open = text.indexOf(QLatin1Char('{'), from);
    if (close < 0 || open < 0)
        return int(text.size());
    // In "{A}-{B}" a caret at 1 finds "}" at 2 before "{" at 4 and moves to 3.
    if (close < open)
        return int(close + 1);
    return int(from);
}

} // namespace toolpage
