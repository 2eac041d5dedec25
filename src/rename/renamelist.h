#pragma once
// The rename list as values, apart from its widget: what a row holds, which
// files may be listed, the rows of a folder, and the rows of a CSV import and
// the lines of a CSV export. Any thread; the list widget lives in gui/.

#include "rename/csvparser.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace renamer
{

// One row of the rename list: the current name, the new name, the file's path
// and the kept new name (a CSV import's or a hand edit's, for "As Is").
struct RenameListRow {
    QString current;
    QString newName;
    QString path;
    QString kept;
};

// A file that can be listed: anything but a plain folder, readable; a link
// is listed as itself, whatever it points to.
bool isListable(const QString &path);
// isListable() of each of `paths`, those that lie in one folder one after
// another asked for together.
std::vector<bool> listable(const QStringList &paths);

// A row for the file at `path`, its name in both name cells.
RenameListRow rowFor(const QString &path);

// The listable direct children of `folder` in the order of their names, as
// the conversion list sorts by name (numbers as numbers: "scan 9" before
// "scan 10"), without the names that begin with ".".
std::vector<RenameListRow> folderRows(const QString &folder);

// ---- CSV ---------------------------------------------------------------------

constexpr qint64 kCsvImportLimit = 64 * 1024 * 1024;

// The bytes of a CSV file to import, without a UTF-8 byte-order mark at its
// start (so a quoted first name is still read as quoted). Empty, with the
// reason in the user's words, when the file is too large or cannot be read.
QByteArray csvImportBytes(const QString &path, QString *error);

// The text of a field of a rename-list CSV file, white space around it
// removed. Its bytes are a name as the file system holds it (bytes that are
// no UTF-8 too, as the export writes them); a NUL names no file: the text is
// then empty.
QString csvFieldText(const QByteArray &field);

// The two texts of an imported line: the first two fields, trimmed.
struct CsvPair {
    QString current;
    QString newName;
};
CsvPair csvPair(const CSVParser::Fields &fields);

// The rows a CSV import adds: one per pair whose current name names a file in
// `folder` (links included; line ends and other control characters in the
// name are the file's own), the new name by the extension rule.
std::vector<RenameListRow> csvImportRows(const std::vector<CsvPair> &pairs, const QString &folder);

// Writes one line per pair into a new or replaced file through a save file,
// so the old file stays whole until the new one is complete. Names go in as
// the file system's bytes, so the import finds the same files again. False with the
// reason when it could not be written.
bool exportCsv(const QString &path, const std::vector<CsvPair> &pairs, QString *error);

} // namespace renamer
