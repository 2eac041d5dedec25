#pragma once
// Where the caret of a renaming pattern may rest. A token runs from a "{" to
// the next "}"; the caret stays only where a "{" lies ahead of it before any
// "}": in front of a token or in literal text that a later token follows.

#include <QString>

namespace toolpage
{

// The position the caret at `caret` moves to: just behind the "}" when it
// stands inside a token, the end of the text when no "{" or no "}" lies at or
// after it, else where it is.
int caretOutsideToken(const QString &text, int caret);

} // namespace toolpage
