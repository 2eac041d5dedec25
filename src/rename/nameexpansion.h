#pragma once
// The name-pattern language: a new file name from the options, the facts of
// one file and its row in the list. Pure functions, any thread.
//
// The passes run in a fixed order, each over the result of the one before:
// "{Date1}", "{Date2}", "{Filename}", "{Prefix}", "{Suffix}", "{RunningNo}"
// (tokens in any letter case); then the old extension goes back on, then the
// case rule applies to the whole name. A name without extension gets none
// back: no trailing ".".

#include "rename/renameoptions.h"

#include <QString>

namespace renamer
{

struct NameParts {
    QString base;      // the name without ".<extension>"
    QString extension; // after the last "."; empty when the name has none
};

// The extension is the part after the last "." when something stands before
// that "." and after it: ".bashrc", "name." and "name" have none.
NameParts splitName(const QString &name);
// The base with "." and the extension, or the base alone without extension.
QString joinName(const QString &base, const QString &extension);

// A date pattern with "{YYYY}", "{YY}", "{MM}", "{DD}", "{HH}", "{NN}" and
// "{SS}" filled from the date in local time; white space around it dropped.
QString expandDate(const QString &pattern, const QDateTime &date);

// The start number's leading whole number plus the row index, with "0" in
// front up to `digits` characters; never cut.
QString runningNumber(const QString &startno, qint64 row, int digits);

// The text with "0" in front up to ten characters; a longer text stays.
QString zeropad(const QString &text);
// A text that is a number as a whole ("12", "-3", "4.5") padded as zeropad
// does; in any other text every run of decimal digits is padded so, the
// characters around them kept ("scan7b12" -> "scan0000000007b0000000012").
QString padthis(const QString &text);

// "All Uppercase", "All Lowercase", "All Title Casing" (each blank-separated
// word's first letter upper, the rest lower); anything else leaves the name.
QString applyCase(const QString &name, const QString &rule);

// The new name of the file of row `row`.
QString expandName(const RenameOptions &options, const FileFacts &file, qint64 row);

// The case-only change of one row: `newName` is the new-name cell, `kept` the
// kept new name. While the names are edited by hand (`edited`) the edited name
// is kept first. "As Is" brings the kept name back when it holds anything
// besides white space.
void changeCaseOnly(QString &newName, QString &kept, bool edited, const QString &rule);

} // namespace renamer
