#pragma once
// The options of a Bates run as the page held them when Start was pressed.
// A run gets its own copy; nothing changes it while the run works.

#include <QColor>
#include <QString>

struct BatesOptions {
    qint64 mbstartingno = 0;
    qint64 mbnoofdigits = 0;
    QString mbprefix;
    QString mbsuffix;
    QString mbalignment; // "Top Left", "Top Right", "Bottom Left" or "Bottom Right"
    QString mbfonttype;  // a row of the font popup, e.g. "Helvetica Bold"
    qint64 mbfontsize = 0;
    QColor mbfontcolor = QColor(0, 0, 0);
    QString mbsavein;              // the save folder, ending in "/"
    qint64 mbpagemanipulation = 0; // row index: 0 None, 1 pad the corner, 2 pad and keep the size
    QString mbstatus;              // the page's status text when the run started
};
