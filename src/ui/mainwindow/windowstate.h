#pragma once
// The plain state of the main window besides its option snapshots: the Bates
// and automator options, the run states, the run table, the source page in
// work, list loading, the renaming page and the preview. Every member keeps
// its initial value until the feature that owns it writes it.
//
// What a worker thread and the screen side share lives in the RunState
// objects (one per kind of run), never in the plain members: a run works on
// its own copies of the rest.

#include "app/runstate.h"
#include "lists/runtable.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>

struct BatesOptions {
    qint64 mbstartingno = 0;
    qint64 mbnoofdigits = 0;
    QString mbprefix;
    QString mbsuffix;
    QString mbalignment; // "Top Left", "Top Right", "Bottom Left" or "Bottom Right"
    QString mbfonttype;
    qint64 mbfontsize = 0;
    QColor mbfontcolor = QColor(0, 0, 0);
    QString mbsavein;
    qint64 mbpagemanipulation = 0; // row index
    QString mbstatus;
};

struct AutomatorOptions {
    std::atomic<bool> autostart{false}; // the automator thread loops while it is set
    QString adpi;
    QString atiffcompression;
    qint64 aquality = 0;
    bool a48bitcolor = false;
    QString ahotfolder;
    qint64 aafterprocessing = 0; // 0 "Delete Original", 1 "Move Original"
    QString amovefolder;
    QString asavein;
    QStringList cstatus; // the automator's log, newest first
};

// One run state per kind of run. The conversion state serves both the image
// and the PDF conversion; the renaming state counts the rows done (its
// `nowvalue`) and lists the skipped files (its `errorlist`).
struct RunHandoff {
    RunState conversionRun;
    RunState optimizerRun;
    RunState renameRun;
    RunState batesRun;
    RunState automatorRun;
};

// The run table of the conversion list while a run is being started: Start
// fills it and hands it to the run, which owns it from then on (with its
// passwords), so it is empty between runs.
struct RunTable {
    lists::JobList filelist;
    qint64 llistcount = -1; // the last row index, -1 for no rows
    QList<qint64> pagesarray;
};

struct SourcePageState {
    QImage image;
    bool toosmall = false;
    qint64 totalpage = 0;
    bool multipagetiff = false;
    QString exifdata;
    bool ispdf = false;
    qint64 dpi = 0;
    qint64 paperwidth = 0;
    qint64 paperheight = 0;
    bool ispdfcolor = false;
};

struct SourceMetadata {
    QString otitle;
    QString ocopyright;
};

// Folders are kept as paths; an empty path is "not set".
// The conversion list's own loading state lives in its controller; the window
// keeps what every page's dialogs and the toolbar share.
struct ListLoadState {
    QString thefolder;      // last folder of any file or folder dialog
    QString loadfoldertype; // file-type filter of the next folder load
};

struct RenameRunState {
    qint64 thelistcount = 0;
    qint64 therunningno = 0;
    QString folderselect;
    bool isdirty = false;
    bool isediting = false;
    QString orgfileextension;
};

struct PreviewState {
    qint64 theid = 0;
    QString thename;
    QString thepass;
    bool didclick = false;
    bool ispreviewopen = false;
    qint64 selcolumn = 0;
    QPointer<QWidget> qp;  // the quick preview window of the lists
    QPointer<QWidget> qpa; // the optimizer list's panel of the compressed PDF
};
