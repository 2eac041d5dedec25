#pragma once
// The application's one main window: the tab bar, the page panel with the six
// tool pages, the toolbar built for the page in front and the status strip.
// Its plain state (option snapshots, run states, list and preview state) is
// inherited from the groups of runoptions.h and windowstate.h, so every
// member is reached by its own name. Main thread only, except the run states.
//
// Page controls are created by the page classes; the window reaches them by
// name (objectName) and does nothing where one is missing.

#include "convert/conversionrun.h"
#include "ui/mainwindow/runoptions.h"
#include "ui/mainwindow/windowstate.h"
#include "ui/shared/screenframe.h"

#include <QMainWindow>
#include <memory>

namespace convert
{
struct SnapshotPolicy;
}

class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QStackedWidget;
class QTimer;
class XUITabBar;
class NSToolbarMain;
class RunWorker;
class ControlCenterPage;
class PreferencesPage;
class RenamePage;
namespace lists::gui
{
class ConversionListController;
}
namespace settings
{
struct OptionHelpers;
}
namespace renamer::gui
{
class RenameListController;
}
namespace lists
{
struct DropBufferRow;
}
class BatesScreen;
class OptimizerScreen;
class AutomatorScreen;
struct AutomatorOptions;
namespace automator
{
class Wakeup;
}

class mainWindow : public QMainWindow,
                   public RunOptions,
                   public RunHandoff,
                   public RunTable,
                   public ListLoadState,
                   public RenameRunState
{
    Q_OBJECT
public:
    explicit mainWindow(QWidget *parent = nullptr);
    ~mainWindow() override;

    // Frame and status strip.
    QFrame *RoundRectangle1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *totalCount = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    XUITabBar *tabbar = nullptr;
    QStackedWidget *tabPANEL1 = nullptr; // its current index is the page in front

    ControlCenterPage *controlCenter = nullptr;
    PreferencesPage *preferences = nullptr;
    RenamePage *renamer = nullptr;

    // The conversion list of "Control Center" with its preview; the window's
    // list methods delegate to it.
    lists::gui::ConversionListController *conversionList = nullptr;
    // The rename list of "Filename Changer"; the renaming methods use it.
    renamer::gui::RenameListController *renameList = nullptr;

    // Timers of the screen side.
    QTimer *updatetimer = nullptr;
    QTimer *progresstimer = nullptr;
    QTimer *perquatimer = nullptr;

    // Worker threads.
    RunWorker *processallthread = nullptr;
    RunWorker *processallpdfthread = nullptr;
    RunWorker *progressthread = nullptr;
    RunWorker *progressthread1 = nullptr;
    RunWorker *progressthread2 = nullptr;

    // The toolbar installed last.
    NSToolbarMain *maintoolbar = nullptr;

    // A conversion or optimizer run is in progress: the list, Start and
    // settings commands of the toolbar hold back.
    bool isrunning() const;
    // 0 "Control Center" to 5 "PDF to TIFF Automator".
    int pageInFront() const;

    // Window events.
    void Event_Opening();
    void Event_Activated();
    // True keeps the window open.
    bool Event_CancelClosing(bool appQuitting);
    void Event_Resizing();
    void Label1_Opening();

    // Page switching.
    void tabbar_Opening();
    void tabbar_DidSelectTab(int index);
    // Switches every item with this identifier (any letter case) on or off.
    // Items switched off stay off on the toolbars built after this one until
    // they are switched on again.
    void toggletoolbar(const QString &identifier, bool enabled);
    // A new toolbar for the page in front replaces the installed one.
    void installToolbar();

    // Toolbar commands.
    void NSToolbarLoadFiles_Action();
    void NSToolbarLoadFolders_Action();
    void NSToolbarClearList_Action();
    void NSToolbarStop_Action();
    void NSToolbarStart_Action();
    void NSToolbarSaveSettings_Action();
    void NSToolbarLoadSettings_Action();
    void NSToolbarPreview_Action();
    void NSToolbarLoadCSV_Action();
    void NSToolbarSaveCSV_Action();

    // The file-type filter menu of Load Folders on the conversion pages, while
    // it is shown.
    QMenu *folderTypeMenu() const { return m_folderTypeMenu; }

    // Features of the pages. Each run starter (dostart, populatelist1,
    // processnamechange, batespopulatelist) is called with its run state
    // already marked running (begin()) and returns whether it started the
    // run; on false the mark is taken back. A started run stays marked until
    // its screen side has shown the end and calls close() on its run state.
    virtual void loadfiles();
    virtual void loadfolders();
    virtual void populatelist();
    virtual void updateCount();
    virtual bool dostart();
    virtual void loadfiles1();
    virtual void loadfolders1();
    virtual bool populatelist1();
    // Empties the "PDF Optimizer" list, its run table, drop buffer, status
    // text and the progress bar, unless a run is marked running.
    void ClearList();
    virtual void loadfiles2();
    virtual void loadfolders2();
    virtual void docount();
    virtual void dopreview();
    // The run's own pass of the preview, done before its start reads the names.
    void previewBeforeRun();
    virtual void changecaseonly();
    // Text helpers of the name patterns (src/rename/nameexpansion.h).
    static QString zeropad(const QString &text);
    static QString padthis(const QString &text);
    virtual bool processnamechange();
    virtual void loadcsv();
    virtual void savecsv();
    void thecsvparser_newLine(qint64 line, const CSVParser::Fields &fields);
    virtual void batesloadfiles();
    virtual void batesloadfolders();
    virtual bool batespopulatelist();
    virtual void savesettings();
    virtual void loadsettings();
    virtual void loadfromxml();
    virtual void savetoxml();
    virtual void upisnew();
    virtual void startengine();

    // Screen-side timer actions.
    virtual void dragtimer_Action();
    virtual void updatetimer_Action();
    virtual void dragtimer1_Action();
    virtual void processtimer_Action();
    virtual void progresstimer_Action();
    virtual void perquatimer_Action();

    // Engines, run on the worker threads.
    virtual void processall();
    virtual void processallpdf();
    virtual void processall1();
    virtual void DoNameChange(int share);
    void processallthread_Run();
    void processallpdfthread_Run();
    void processthread_Run();
    void progressthread_Run();
    void progressthread1_Run();
    void progressthread2_Run();

    // The conversion run (src/convert/gui/). The engines Start calls; an
    // empty entry is a mode that cannot run yet. Tests put stand-ins here.
    convert::ConversionEngines conversionEngines = convert::builtInEngines();
    // The run value of the conversion run in progress, from Start until its
    // end has been shown; null otherwise.
    std::shared_ptr<const ConversionRun> conversionRunValue;
    // Reads the option controls into the run's snapshot; Start takes
    // SnapshotPolicy::current().
    void populatesettings(const convert::SnapshotPolicy &policy);
    // The earlier PDF output run and the earlier options snapshot
    // (src/pdf/gui/): bound to no control, menu, timer or thread. The run works
    // on the calling thread, on copies of the window's snapshot and run table,
    // and leaves the conversion run state finished.
    void processallpdf1();
    void mpdfcompress();
    // The run value of the window's snapshot and the given run table: the
    // caption colour and watermark as they stand, the application's version.
    std::shared_ptr<ConversionRun> conversionRunFromWindow(lists::JobList jobs) const;

    // The earlier image conversion run (src/convert/gui/processallorg.cpp):
    // bound to no control; runs on the calling thread on copies of the
    // snapshot and the run table, and leaves `conversionRun` finished.
    void processallorg();
    // The chosen paper in points, for the earlier run's paper rule.
    void getpaperdimension();
    qint64 paperwidth = 0;
    qint64 paperheight = 0;
    // What the screen side has shown of the run state: the last status line
    // and the change count.
    qint64 conversionLinesShown = 0;
    qint64 conversionChangesShown = -1;

    // "PDF Optimizer".
    // Adds the PDFs of a hand-over table (path, name) to Listbox2; answers the
    // rows added.
    void addtolist1(const std::vector<lists::DropBufferRow> &table);
    static QString getfilesize(const QString &path);

    // PDF to TIFF automator. Any thread: a time-stamped line on top of its log.
    void statusupdate(const QString &message);
    void autoStartbtn_Pressed();
    // The automator's worker body: the hot-folder loop over `options`.
    void autothread_Run(const AutomatorOptions &options, automator::Wakeup &wakeup);

    // Asks every run to stop and waits until all workers have ended; a worker
    // removes its work files on its way out.
    void stopRunsAndWait();

    virtual void batesendtimer_Action();

    // The feature screens, one per page (each in its feature's gui/ folder):
    // they own their page, list, run state, workers and timers.
    BatesScreen *batesScreen = nullptr;
    OptimizerScreen *optimizerScreen = nullptr;
    AutomatorScreen *automatorScreen = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void createNonVisualMembers();
    void createPages();
    ScreenFrame screenFrame();
    // The run states of every screen, for stopping them all.
    std::vector<RunState *> runStates();
    void shareLastFolder();
    void createRenameList();
    // The helpers that restoring options runs once the values are in.
    settings::OptionHelpers optionHelpers();
    void connectToolbar();
    void chooseFolderType();
    bool launch(RunState &run, bool (mainWindow::*starter)());
    void startConversion();
    void startOptimizer();
    void startRenaming();
    void startBates();
    void notYet();
    void launchAutothread();

    QString m_year;                 // of the maker's notice, taken at creation
    QStringList m_itemsSwitchedOff; // lower-case identifiers, see toggletoolbar()
    QMenu *m_folderTypeMenu = nullptr;
    bool m_closing = false;
};
