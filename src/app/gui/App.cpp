#include "app/gui/App.h"

#include "app/appdata.h"
#include "app/gui/about.h"
#include "app/gui/updatecheckui.h"
#include "convert/gui/conversionscreen.h"
#include "lists/gui/conversionlistcontroller.h"
#include "optimizer/gui/optimizerscreen.h"
#include "platform/apppaths.h"
#include "platform/desktop.h"
#include "platform/gui/applicationlook.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/filedialogs.h"
#include "platform/publisher.h"
#include "settings/gui/preferencespage.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/menubar.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QProgressBar>
#include <QThreadPool>
#include <QTimer>

namespace
{

constexpr int kUpdateCheckDelayMs = 1000;

// Why the help document did not open, for the message that says so.
QString reasonNotOpened(platform::OpenFailure why)
{
    switch (why) {
    case platform::OpenFailure::NoTools:
        return QStringLiteral(
            "the desktop's tools that open documents (xdg-open and xdg-mime, of the package "
            "xdg-utils) are not installed");
    case platform::OpenFailure::ToolsFailed:
        return QStringLiteral(
            "the desktop's tools that open documents (xdg-open and xdg-mime) did not answer");
    case platform::OpenFailure::NoProgram:
        break;
    }
    return QStringLiteral("no program for PDF documents is installed");
}

} // namespace

App::App(int &argc, char **argv) : QApplication(argc, argv)
{
    platform::useApplicationLook();
    setApplicationVersion(Version());
    // The pages keep the chosen watermark picture here, where the runs find it.
    PreferencesPage::shareWatermark(&thewatermark);
    // Every menu bar gets the menu handlers; the first is built at once.
    MainMenuBar::setItemBinder([this](MainMenuBar *bar) { _ApplicationAddMenuHandlers(bar); });
    MainMenuBar::instance();
}

App::~App()
{
    platform::dialogs::keepNoneReady();
    delete m_window;
    MainMenuBar::setItemBinder({});
    PreferencesPage::shareWatermark(nullptr);
}

App *App::instance()
{
    return qobject_cast<App *>(QCoreApplication::instance());
}

mainWindow *App::window()
{
    if (!m_window) {
        m_window = new mainWindow();
        m_window->Event_Opening();
    }
    return m_window;
}

void App::Opening()
{
    setQuitOnLastWindowClosed(true);
    // The window's opening has restored the options already; nothing has
    // changed them since, so the preferences and the Secret Service are not
    // asked a second time.
    mainWindow *main = window();
    main->conversionScreen->conversionList->dragtimer->stop();
    main->conversionScreen->updatetimer->stop();
    main->optimizerScreen->processtimer->stop();
    main->ProgressBar1->setValue(0);
    appdata::ensureFolder();
    // What crashed processes of ours left (temporaries in save folders,
    // picture files and the optimizer's work folders in the temporary
    // folder) goes, off the window thread.
    QThreadPool::globalInstance()->start([] { platform::removeLeftoversOfGoneWriters(); });
    // A file dialog's process waits for the first click, started once the
    // window has been drawn.
    platform::dialogs::keepOneReady(main);
    isnew = false;
    // The update check waits a second without holding the window still.
    QTimer::singleShot(kUpdateCheckDelayMs, this, [this] { CheckforUpdates(false); });
}

void App::CheckforUpdates(bool showResult)
{
    ::checkForUpdates(m_window, showResult);
}

bool App::_FileAbout_Action()
{
    showAboutWindow(window());
    return true;
}

bool App::_HelpFolvaneHelp_Action()
{
    const QString help = QDir(platform::resourcesDir()).filePath("folvane.pdf");
    if (!QFileInfo::exists(help))
        return true;
    platform::openDocument(
        help, QStringLiteral("application/pdf"), this, [this, help](platform::OpenFailure why) {
            platform::dialogs::message(
                window(), QStringLiteral("The help document could not be opened, because ") +
                              reasonNotOpened(why) + QStringLiteral(".\n\nThe document is ") + help);
        });
    return true;
}

bool App::_FileLoadSettingsProfile_Action()
{
    window()->loadfromxml();
    return true;
}

bool App::_FileSaveSettingsProfile_Action()
{
    window()->savetoxml();
    return true;
}

bool App::_Checkforupdatesitem_Action()
{
    CheckforUpdates(true);
    return true;
}

void App::_ApplicationAddMenuHandlers(QMenuBar *menuBar)
{
    const std::pair<const char *, bool (App::*)()> handlers[] = {
        {"FileAbout", &App::_FileAbout_Action},
        {"HelpFolvaneHelp", &App::_HelpFolvaneHelp_Action},
        {"FileLoadSettingsProfile", &App::_FileLoadSettingsProfile_Action},
        {"FileSaveSettingsProfile", &App::_FileSaveSettingsProfile_Action},
        {"Checkforupdatesitem", &App::_Checkforupdatesitem_Action},
    };
    for (const auto &[name, handler] : handlers) {
        if (QAction *item = menuBar->findChild<QAction *>(QString::fromLatin1(name)))
            connect(item, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    }
}
