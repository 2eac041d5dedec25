#pragma once
// The document types that the lists accept as file drops and that the CSV
// export offers in its save dialog. Two fixed sets: FileTypes11 (the input
// documents) and csvfiletype (the rename-list export). The types are
// constants, so every accessor is usable from the first line of main() on and
// from any thread.

#include <QString>
#include <QStringList>

// Files are judged by their extension alone; the extensions are the listed
// rows of the file-kind table (platform/filekinds.h).
struct FileType {
    QString Name;           // drop acceptance and dialog filters refer to a type by it
    QStringList Extensions; // each with its leading dot, lower case
};

namespace FileTypes11
{
const FileType &ImageAll();
const FileType &Pdf();
const FileType &ImageXTiff();
const FileType &ImagePng();
const FileType &ImageTiff();
const FileType &ImageJpeg();
// The six type names in the order above, joined by ";".
QString All();
} // namespace FileTypes11

namespace csvfiletype
{
const FileType &csvfile();
} // namespace csvfiletype

namespace filetypes
{

// The type of the given name from either set, or nullptr.
const FileType *byName(const QString &name);

// Whether a file is of one of the types named in `typeNames` (names joined by
// ";", as FileTypes11::All() gives them), judged by its extension without
// regard to case. Unknown names are ignored.
bool accepts(const QString &typeNames, const QString &filePath);

// A file-dialog filter for the type: its name, then its extensions as
// wildcards in lower and upper case (the dialogs match names with case on
// this platform), e.g. "csvfile (*.csv *.CSV)".
QString dialogFilter(const FileType &type);

} // namespace filetypes
