#pragma once
// The rules a new name meets before a file gets it: the extension guard of a
// hand edit, the extension rule of a CSV import, and the check that a name is
// one plain file name in the file's own folder. Pure functions, any thread.

#include <QString>

namespace renamer
{

// A name typed into the new-name cell of a file whose extension is
// `fileExtension` (not empty): the file's extension goes back on when the
// typed one differs, letter case aside ("b.txt" -> "b.pdf", "b" -> "b.pdf",
// "b.PDF" stays). An emptied cell stays empty: the run refuses it by name.
QString guardExtension(const QString &typed, const QString &fileExtension);

// The new name a CSV line gives the file `current`: the current name when the
// line's new name is empty; else the new name with the current file's
// extension, or with none when the current file has none ("memo.txt" for
// "notes" becomes "memo").
QString csvNewName(const QString &current, const QString &newName);

// Whether `name` names one entry of a folder by itself: not empty, no folder
// part, not "." or "..". Any other character may stand in an existing file's
// name, line ends included.
bool namesOneEntry(const QString &name);

// Whether `name` can stand for a file in a folder as its plain name (no folder
// part, nothing that is not a name, no control character but those of
// `current`, the name it replaces); the reason in the user's words, or empty.
QString plainNameProblem(const QString &name, const QString &current = {});

// Why a file named `current` cannot be given `newName`, or empty when it can:
// the plain-name check, at most 255 bytes as the file system holds them, and
// something before the extension (a file that is not hidden does not become
// hidden: ".pdf"). A new name made from the old one may keep the old name's
// line end; the user's own text adds none.
QString newNameProblem(const QString &current, const QString &newName);

} // namespace renamer
