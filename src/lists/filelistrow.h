#pragma once
// The rows of the conversion list and the hand-over rows of incoming files.

#include <QString>
#include <array>

namespace lists
{

// The cells of a conversion-list row. Cells 0 to 9 are shown; 10 to 15 never.
enum Cell {
    NameCell = 0,       // the file's name, extension included
    PageCountCell,      // decimal page count, at least 1
    PageRangeCell,      // "1" or "1-" and the count; editable
    UserPasswordCell,   // per-file PDF user password for PDF output; editable, shown masked
    MasterPasswordCell, // per-file PDF master password; editable, shown masked
    TitleCell,
    SubjectCell,
    KeywordsCell,
    AuthorCell,
    FolderCell,         // the folder that holds the file
    UnlockPasswordCell, // the password that opened an encrypted PDF; never shown
    IsPdfCell,          // "yes" for a PDF that opened, else "no"
    AllPagesCell,       // "yes" while the range runs from page 1 to the last page
    ImportRootCell,     // the folder of the folder load, or noImportRoot
    CreatorCell,
    UnusedCell,
    CellCount
};

inline constexpr const char *noImportRoot = "^N..A^";
inline constexpr const char *tiledYes = "tiled~yes";
inline constexpr const char *tiledNo = "tiled~no";

struct FileListRow {
    std::array<QString, CellCount> cells;
    QString tag; // tiledYes or tiledNo
};

// One incoming file: its full path and its name in its folder.
struct DropBufferRow {
    QString path;
    QString name;
};

} // namespace lists
