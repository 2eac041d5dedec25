#pragma once
// The application's one main window: the tab bar, the page panel with the six
// tool pages, the toolbar built for the page in front and the status strip.
// Each page belongs to its feature's screen (src/<feature>/gui/), which owns
// the page, its list, its run state, workers, timers and option snapshot; the
// window keeps the features' method and handler names as one-line forwarders
// to the screens (forwarders.cpp) and holds no feature state of its own. Its
// header names no engine type beyond a forward declaration. Main thread only.
//
// Page controls are created by the page classes; the window reaches them by
// name (objectName) and does nothing where one is missing.

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <vector>

class QByteArray;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QStackedWidget;
class QTimer;
class XUITabBar;
class NSToolbarMain;
class RunState;
struct ScreenFrame;
class ConversionScreen;
class PreferencesScreen;
class OptimizerScreen;
class RenameScreen;
class BatesScreen;
class AutomatorScreen;
struct AutomatorOptions;
namespace automator
{
class Wakeup;
}
namespace convert
{
struct SnapshotPolicy;
}
namespace lists
{
struct DropBufferRow;
}

class mainWindow : public QMainWindow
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

    // The feature screens, one per page, in the pages' order.
    ConversionScreen *conversionScreen = nullptr;
    PreferencesScreen *preferencesScreen = nullptr;
    OptimizerScreen *optimizerScreen = nullptr;
    RenameScreen *renameScreen = nullptr;
    BatesScreen *batesScreen = nullptr;
    AutomatorScreen *automatorScreen = nullptr;

    // Shared by every page's file and folder dialogs: the last folder chosen;
    // empty is "not set".
    QString thefolder;
    // The file-type filter chosen for the next folder load of the conversion list.
    QString loadfoldertype;

    // The slider follower of "Preferences" and the automator, from creation
    // until the application quits.
    QTimer *perquatimer = nullptr;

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

    // Features of the pages, each handing over to its screen. Each run starter (dostart, populatelist1,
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
    virtual void changecaseonly();
    // Text helpers of the name patterns (src/rename/nameexpansion.h).
    static QString zeropad(const QString &text);
    static QString padthis(const QString &text);
    virtual bool processnamechange();
    virtual void loadcsv();
    virtual void savecsv();
    void thecsvparser_newLine(qint64 line, const QList<QByteArray> &fields);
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

    // The conversion run. Reads the option controls into the run's snapshot;
    // Start takes SnapshotPolicy::current().
    void populatesettings(const convert::SnapshotPolicy &policy);
    // The earlier runs and options snapshot: bound to no control, menu, timer
    // or thread; they work on the calling thread, on copies of the screen's
    // snapshot and run table, and leave the conversion run state finished.
    void processallpdf1();
    void mpdfcompress();
    void processallorg();
    // The chosen paper in points, for the earlier run's paper rule.
    void getpaperdimension();

    // "PDF Optimizer".
    // Adds the PDFs of a hand-over table (path, name) to Listbox2 through the
    // list's loader; the rows come later.
    void addtolist1(const std::vector<lists::DropBufferRow> &table);
    static QString getfilesize(const QString &path);

    // PDF to TIFF automator. Any thread: a time-stamped line on top of its log.
    void statusupdate(const QString &message);
    void autoStartbtn_Pressed();

    // Asks every run to stop at once and waits until all workers have ended,
    // a few seconds at most (run::kStopWait); a worker removes its work files
    // on its way out. False when some worker still runs as it gives up.
    bool stopRunsAndWait();
    // Ends the lists' loads, the runs and every call on a file that waits.
    void quitEveryCall();

    virtual void batesendtimer_Action();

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
    void connectToolbar();
    void chooseFolderType();
    bool launch(RunState &run, bool (mainWindow::*starter)());
    void startConversion();
    void startOptimizer();
    void startRenaming();
    void startBates();

    QString m_year;                 // of the maker's notice, taken at creation
    QStringList m_itemsSwitchedOff; // lower-case identifiers, see toggletoolbar()
    QMenu *m_folderTypeMenu = nullptr;
    bool m_closing = false;
};
