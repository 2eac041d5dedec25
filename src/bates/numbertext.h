#pragma once
// The text of one Bates number, and its bytes for a WinAnsiEncoding font.

#include <QByteArray>
#include <QString>
#include <optional>

namespace bates
{

// The number in decimal, left-padded with "0" to `digits`; a longer number is
// never cut. A negative number keeps its sign in front of the padding.
QString paddedNumber(qint64 number, qint64 digits);

// Prefix, padded number and suffix, as typed.
QString numberText(const QString &prefix, qint64 number, qint64 digits, const QString &suffix);

// The text in WinAnsiEncoding, or none when a character has no code there (or
// is a control character, which a standard font cannot show either).
std::optional<QByteArray> toWinAnsi(const QString &text);

// The distinct characters of the text that WinAnsiEncoding cannot show, in
// the order they first appear; empty when every one can be shown.
QString unshowableCharacters(const QString &text);

} // namespace bates
