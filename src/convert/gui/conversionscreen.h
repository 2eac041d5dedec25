#pragma once
// The "Control Center" screen: its page and conversion list, the run's option
// snapshot and run table, and the conversion run — its run value from Start
// until its end has been shown, the run state the workers `processallthread`
// (image outputs) and `processallpdfthread` (PDF outputs) report through, and
// the screen timer `updatetimer` that shows the status lines, the progress and
// the end. The option controls of "Preferences" feed the snapshot too; that
// page belongs to the settings screen and is lent here. Main thread, except
// the worker bodies, which read only the run value and write the run state.

#include "convert/conversionrun.h"
#include "lists/runtable.h"
#include "run/linefollower.h"
#include "run/runstate.h"
#include "ui/shared/screenframe.h"

#include <QList>
#include <QObject>
#include <memory>

class ControlCenterPage;
class PreferencesPage;
class QTimer;
class RunWorker;
namespace convert
{
struct SnapshotPolicy;
}
namespace lists::gui
{
class ConversionListController;
}
namespace platform
{
struct FolderRoom;
}

class ConversionScreen : public QObject
{
    Q_OBJECT
public:
    ConversionScreen(const ScreenFrame &frame, QObject *parent);
    // The page of the caption colour, the watermark and the sliders.
    void usePreferences(PreferencesPage *page) { preferences = page; }
    // The list's controller finds controls of other pages by name: it is made
    // once every page stands.
    void createList();

    ControlCenterPage *controlCenter = nullptr;
    PreferencesPage *preferences = nullptr; // lent by the settings screen
    // The conversion list with its preview; the list methods delegate to it.
    lists::gui::ConversionListController *conversionList = nullptr;

    // The options snapshot Start reads from the controls.
    RunOptions options;
    // The run table while a run is being started: Start fills it and hands it
    // to the run, which owns it from then on (with its passwords), so it is
    // empty between runs.
    lists::JobList filelist;
    qint64 llistcount = -1; // the last row index, -1 for no rows
    QList<qint64> pagesarray;

    // One run state for the image and the PDF conversion.
    RunState conversionRun;
    // The engines Start calls; an empty entry is a mode that cannot run yet.
    // Tests put stand-ins here.
    convert::ConversionEngines conversionEngines = convert::builtInEngines();
    // The run value of the run in progress, from Start until its end has been
    // shown; null otherwise.
    std::shared_ptr<const ConversionRun> conversionRunValue;
    // The screen side's follower of the run's status lines; a burst is shown
    // over several ticks, so that no tick holds the window up for long.
    static constexpr qsizetype kStatusLinesPerTick = 24;
    run::LineFollower conversionLines{conversionRun, kStatusLinesPerTick};
    QTimer *updatetimer = nullptr;
    RunWorker *processallthread = nullptr;
    RunWorker *processallpdfthread = nullptr;

    // The chosen paper in points, for the earlier run's paper rule.
    qint64 paperwidth = 0;
    qint64 paperheight = 0;

    void loadfiles();
    // Loads a folder with the file-type filter `loadfoldertype`.
    void loadfolders(const QString &loadfoldertype);
    void populatelist();
    void updateCount();
    void dragtimer_Action();
    // Clear List: the rows, preview picture, name line, status text, count and progress.
    void clearList();
    // Checks the page and starts the worker of the mode once the save folder
    // has answered; false when it is refused at once (the page said why). A
    // refusal of the folder, later, closes the run marked running.
    bool dostart();
    void updatetimer_Action();
    void upisnew();
    void startengine();
    void notYet();

    // Reads the option controls into the snapshot; Start takes
    // SnapshotPolicy::current().
    void populatesettings(const convert::SnapshotPolicy &policy);
    // The run value of the snapshot and the given run table: the caption
    // colour and watermark as they stand, the application's version.
    std::shared_ptr<ConversionRun> conversionRunFromWindow(lists::JobList jobs) const;
    // The earlier runs and snapshot, bound to no control, menu, timer or
    // thread: they work on the calling thread, on copies of the snapshot and
    // run table, and leave the conversion run state finished.
    void processallpdf1();
    void mpdfcompress();
    void processallorg();
    void getpaperdimension();

private:
    // The run of the page, started in `savein` as it answered.
    void askThenStart(const QString &savein);
    bool startIn(const QString &savein, const platform::FolderRoom &room);

    ScreenFrame m_frame;
};
