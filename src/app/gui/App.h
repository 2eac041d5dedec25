#pragma once
// The application object: brings the system up (Opening), owns the main
// window and answers the menu commands. The splitters follow a change between
// the light and the dark appearance by themselves.
// It also holds the few values that the list adders, the password prompt and
// the engines share. Main thread only.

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

    // Version data.
    static constexpr int MajorVersion = 4;
    static constexpr int MinorVersion = 8;
    static constexpr int BugVersion = 1;
    static constexpr int NonReleaseVersion = 789;
    static constexpr int StageCode = 3; // release
    // The short version, the long version text (shown after "v" in the About
    // window, written into produced files and profiles) and the description.
    static QString Version() { return QStringLiteral("4.8.1"); }
    static QString Copyright() { return QStringLiteral("4.8.1"); }
    static QString Description() { return QStringLiteral("4810"); }

    // Answer of the password prompt and per-file add result:
    // "good", "bad", "nogood", "try", "cancel".
    QString jj;
    // Unlock password of the encrypted PDF in hand.
    QString filepassword;
    // The watermark picture chosen on "Preferences". Runs take a copy.
    QImage thewatermark;
    // True until start-up has finished.
    bool isnew = true;

private:
    mainWindow *m_window = nullptr;
};
