#pragma once
// The "Filename Changer" screen: its page and list, the list loaders and the
// count, the two previews, the CSV import and export, and the renaming run —
// its work list, copied from the list at Start into the body of its one worker
// `progressthread` (renamer::run), the start number it carries on, how many
// rows it renamed, and the screen timer `progresstimer` that shows its end.
// Main thread; the worker reads only its own work list and writes only the
// run state and the count it shares with the screen.

#include "rename/csvparser.h"
#include "rename/renameplan.h"
#include "run/linefollower.h"
#include "run/runstate.h"
#include "ui/shared/screenframe.h"

#include <QObject>
#include <atomic>
#include <memory>
#include <vector>

class QTimer;
class RenamePage;
class RunWorker;
namespace renamer::gui
{
class RenameListController;
}

class RenameScreen : public QObject
{
    Q_OBJECT
public:
    RenameScreen(const ScreenFrame &frame, QObject *parent);

    RenamePage *renamer = nullptr;
    renamer::gui::RenameListController *renameList = nullptr;
    // Counts the rows done (`nowvalue`); its lines are the skipped files.
    RunState renameRun;
    qint64 thelistcount = 0; // the last row index of the run's work list
    qint64 therunningno = 0;
    // Written by the worker, read once it has ended.
    std::shared_ptr<std::atomic<qint64>> renamedCount;
    bool isdirty = false; // the new names were edited by hand
    CSVParser thecsvparser;
    RunWorker *progressthread = nullptr;
    RunWorker *progressthread1 = nullptr;
    RunWorker *progressthread2 = nullptr;
    QTimer *progresstimer = nullptr;

    void loadfiles2();
    void loadfolders2();
    void docount();
    void dopreview();
    void changecaseonly();
    // Copies the list into the work list and starts the worker; false when
    // nothing started (the page is given back). Unless the names are kept as
    // they stand, the rows are named first, off the window thread, and the
    // worker starts once their names are in (true meanwhile; should nothing
    // start then, the page is given back and the run's mark taken back).
    bool processnamechange();
    void progresstimer_Action();
    void thecsvparser_newLine(qint64 line, const CSVParser::Fields &fields);
    void loadcsv();
    void savecsv();
    // Clear List: the rows, the status text and the progress bar.
    void clearList();

private:
    // The worker over this work list, the run's own copy of the rows (the
    // list may change while it runs); false when nothing started (the page
    // is given back).
    bool startRenaming(std::vector<renamer::RenameWorkRow> work);
    void giveBackRenamingPage();
    QString &lastFolder() { return *m_frame.thefolder; }

    ScreenFrame m_frame;
    // A Start waits for its rows' new names.
    bool m_namingBeforeRun = false;
    run::LineFollower renameLines{renameRun};
};
