#pragma once
// What a preview or a renaming run reads of the "Filename Changer" page, as
// values: the rename pattern, its prefix, suffix and running number, the case
// rule and the two date patterns with the file date each one uses. Taken from
// the page when Preview or Start is pressed; nothing here touches a widget.

#include <QDateTime>
#include <QString>

namespace renamer
{

struct RenameOptions {
    QString filenameformat = QStringLiteral("{Filename}");
    QString prefix;
    QString suffix;
    QString startno = QStringLiteral("1");
    int noofdigits = 1; // the least number of digits of "{RunningNo}"
    QString filecase = QStringLiteral("As Is");
    QString dateformat;
    QString dateformat2;
    bool date1IsModification = false; // "Date to Use" of "{Date1}" is "Modification Date"
    bool date2IsModification = false;
};

// What the name of one file is computed from. A date that is not valid (the
// file is gone) gives empty date fields.
struct FileFacts {
    QString name; // the name on disk, without its folder
    QDateTime created;
    QDateTime modified;
};

} // namespace renamer
