#pragma once
// The copy of the conversion list that a run owns: one typed row per list row,
// in list order. Made when the run starts; the run reads only this copy, so
// later changes to the list never reach it. The rows carry the file's
// passwords as values: the run drops its copy when it ends.

#include "lists/filelistrow.h"

#include <QString>
#include <vector>

namespace lists
{

struct ConversionJobRow {
    QString name; // the file's name in its folder, extension included
    qint64 pagecount = 0;
    QString pagerange; // as the list holds it (page range syntax)
    QString title;
    QString subject;
    QString keywords; // joined with ","
    QString author;
    QString creator;
    QString folder;         // the folder that holds the file
    QString unlockpassword; // the password that opened an encrypted PDF; empty when none was needed
    bool ispdf = false;     // a PDF that opened when it was added
    bool allpages = false;  // the range runs from page 1 to the last page
    QString importroot;     // the folder of the folder load that brought it in; empty otherwise
    QString userpassword;   // per-file PDF passwords of the output
    QString masterpassword;
    bool tiled = false; // its first TIFF image is stored in tiles

    // The folder and the name joined.
    QString path() const;
};

using JobList = std::vector<ConversionJobRow>;

// Copies the rows: texts unchanged, the page count read as a number, the
// yes/no cells and the row tag as flags, the "no folder load" marker as an
// empty import folder.
JobList copyToRunTable(const std::vector<FileListRow> &rows);

} // namespace lists
