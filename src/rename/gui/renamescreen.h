#pragma once
// The "Filename Changer" screen: its page and list, the list loaders and the
// count, the two previews, the CSV import and export, and the renaming run —
// its work list copied from the list at Start and read by its one worker
// `progressthread`, the start number it carries on, how many rows it renamed,
// and the screen timer `progresstimer` that shows its end. Main thread, except
// DoNameChange (the worker), which reads only the work list and writes only
// the run state and `renamedCount`.

#include "app/runstate.h"
#include "rename/csvparser.h"
#include "rename/renameplan.h"
#include "ui/shared/screenframe.h"

#include <QObject>
#include <atomic>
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
    RunState renameRun; // counts the rows done (`nowvalue`), lists the skipped files (`errorlist`)
    std::vector<renamer::RenameWorkRow> renameWork;
    qint64 thelistcount = 0; // the last row index of renameWork
    qint64 therunningno = 0;
    std::atomic<qint64> renamedCount{0}; // written by the worker, read at the end
    bool isdirty = false;                // the new names were edited by hand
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
    // nothing started (the page is given back).
    bool processnamechange();
    void DoNameChange(int share);
    void progresstimer_Action();
    void thecsvparser_newLine(qint64 line, const CSVParser::Fields &fields);
    void loadcsv();
    void savecsv();
    // Clear List: the rows, the status text and the progress bar.
    void clearList();

private:
    void giveBackRenamingPage();
    QString &lastFolder() { return *m_frame.thefolder; }

    ScreenFrame m_frame;
};
