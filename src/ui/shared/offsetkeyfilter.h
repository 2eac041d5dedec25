#pragma once
// The key filter of the four "X Padding" / "Y Padding" fields: only the keys of
// a signed decimal number and a few editing keys are typed in. Text that
// arrives otherwise (pasting, restored settings) is not filtered; the run takes
// the number the text begins with.

#include <QChar>
#include <QString>

class QLineEdit;

namespace offsetkeys
{

// Editing keys by the character codes the filter knows them by.
inline constexpr char16_t kBackspace = 8;
inline constexpr char16_t kLeftArrow = 28;
inline constexpr char16_t kRightArrow = 29;
inline constexpr char16_t kUpArrow = 30;
inline constexpr char16_t kDownArrow = 31;
inline constexpr char16_t kForwardDelete = 127;

// True when `key`, typed into a field holding `text` (the whole text, a
// selection included) with its selection or caret starting at `selectionStart`,
// is swallowed: anything but the digits, "." and "-" and the editing keys
// backspace, forward delete and the left, right and up arrows; a second "." or
// "-"; a "-" anywhere but at the start.
bool swallowed(QChar key, const QString &text, int selectionStart);

// Applies the rule to the keys typed into `field`. Focus keys (Tab) and
// shortcuts (copy, paste, select all, undo) pass as usual.
void install(QLineEdit *field);

} // namespace offsetkeys
