#pragma once
// The application object: brings the system up (Opening), owns the main
// window and answers the menu commands. The splitters follow a change between
// the light and the dark appearance by themselves.
// It also holds the watermark picture that the pages and the runs share and
// the start-up mark. Main thread only: a run takes copies of what it needs.

#include <QApplication>
#include <QImage>
#include <QString>

class QMenuBar;
class mainWindow;

class App : public QApplication
{
    Q_OBJECT
public:
    App(int &argc, char **argv);
    ~App() override;

    static App *instance();

    // The main window, created (and opened) on first use.
    mainWindow *window();

    // The second half of start-up, once the main window is open (its opening
    // has restored the options): run timers, progress bar, application-data
    // folder, then, one second later, the silent update check.
    void Opening();

    void CheckforUpdates(bool showResult);

    // Menu handlers; each returns true (handled).
    bool _FileAbout_Action();
    bool _HelpFolvaneHelp_Action();
    bool _FileLoadSettingsProfile_Action();
    bool _FileSaveSettingsProfile_Action();
    bool _Checkforupdatesitem_Action();
    // Binds the handlers above to the items of a menu bar by their names.
    void _ApplicationAddMenuHandlers(QMenuBar *menuBar);

    // The version the build gives, which Info.plist carries too: shown after
    // "v" in the About window and written into profiles.
    static QString Version() { return QStringLiteral(FOLVANE_VERSION); }

    // The watermark picture chosen on "Preferences". Runs take a copy.
    QImage thewatermark;
    // True until start-up has finished.
    bool isnew = true;

private:
    mainWindow *m_window = nullptr;
};
