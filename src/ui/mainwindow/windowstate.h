#pragma once
// The plain state of the main window besides its option snapshots: the Bates
// and automator options, the run states, the run table, list loading and the
// renaming page. Every member keeps its initial value until the feature that
// owns it writes it. The preview keeps its own state (its controller), and a
// run its source pages.
//
// What a worker thread and the screen side share lives in the RunState
// objects (one per kind of run), never in the plain members: a run works on
// its own copies of the rest.

#include "app/runstate.h"
#include "lists/runtable.h"
#include "rename/csvparser.h"
#include "rename/renameplan.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <vector>

// One run state per kind of run. The conversion state serves both the image
// and the PDF conversion; the renaming state counts the rows done (its
// `nowvalue`) and lists the skipped files (its `errorlist`).
struct RunHandoff {
    RunState conversionRun;
    RunState renameRun;
};

// The run table of the conversion list while a run is being started: Start
// fills it and hands it to the run, which owns it from then on (with its
// passwords), so it is empty between runs.
struct RunTable {
    lists::JobList filelist;
    qint64 llistcount = -1; // the last row index, -1 for no rows
    QList<qint64> pagesarray;
};

// Folders are kept as paths; an empty path is "not set".
// The conversion list's own loading state lives in its controller; the window
// keeps what every page's dialogs and the toolbar share.
struct ListLoadState {
    QString thefolder;      // last folder of any file or folder dialog
    QString loadfoldertype; // file-type filter of the next folder load
};

// The renaming run's own values: its work list, copied from the rename list
// at Start and read by its one worker; the start number it carries on; how
// many rows it renamed. The rename list's edit record lives with the list.
struct RenameRunState {
    std::vector<renamer::RenameWorkRow> renameWork;
    qint64 thelistcount = 0; // the last row index of renameWork
    qint64 therunningno = 0;
    std::atomic<qint64> renamedCount{0}; // written by the worker, read at the end
    bool isdirty = false;                 // the new names were edited by hand
    CSVParser thecsvparser;
};
