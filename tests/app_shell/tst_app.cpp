// The application object: start-up, the menu bar and its commands, and the
// appearance followed by the splitters.

#include "app/gui/App.h"
#include "app/mashelper.h"
#include "convert/gui/controlcenterpage.h"
#include "convert/gui/conversionscreen.h"
#include "lists/gui/conversionlistcontroller.h"
#include "optimizer/gui/optimizerscreen.h"
#include "platform/apppaths.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/windowsplitter.h"
#include "settings/domain.h"
#include "settings/gui/preferencespage.h"
#include "settings/gui/preferencesscreen.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/menubar.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The tests share the one App made in main, with its window and menu bar, so timers, field texts
// and focus carry over from one test to the next. init and cleanup renew just the recorded texts,
// the dialog answers and the bundle setting; PATH and the palette are put back by the tests that
// change them.
class tst_app : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startupMakesTheAppDataFolderOnce_data();
    void startupMakesTheAppDataFolderOnce();
    void startupSwitchesRunTimersOffAndResetsProgress();
    void startupRestoresTheOptionsOnlyOnce();
    void menuBarHoldsItsMenusAndItems();
    void helpOpensTheDocumentWhenPresent_data();
    void helpOpensTheDocumentWhenPresent();
    void profileItemsReachTheWindow();
    void quitAsksAndNoKeepsRunning();
    void editItemsActOnTheFocusedField();
    void splittersFollowTheAppearance();

private:
    QStringList m_messages;
    QStringList m_questions;
    // Lives as long as the test object, so data rows share it and need separate bundle names or
    // must clear what an earlier row left.
    QTemporaryDir m_bundle;
};

// Qt Test runs this before each test function and again before each data row, so the recorded
// texts never mix between rows.
void tst_app::init()
{
    m_messages.clear();
    m_questions.clear();
    // Dialogs are answered here instead of being shown, since a modal one would block the run. The
    // text is kept for the test to compare.
    platform::dialogs::setResponder([this](const platform::dialogs::Request &request) -> QVariant {
        if (request.kind == platform::dialogs::Request::YesNo) {
            m_questions << request.text;
            // Answering No is what lets the quit test trigger FileQuit without ending the
            // application under the remaining tests.
            return false;
        }
        m_messages << request.text;
        return true;
    });
}

// Also runs after a failed test. Dropping the responder matters because profileItemsReachTheWindow
// installs one that refers to its own local variables, which are gone once it returns.
void tst_app::cleanup()
{
    platform::dialogs::setResponder({});
    qunsetenv("FOLVANE_BUNDLE_DIR");
}

void tst_app::startupMakesTheAppDataFolderOnce_data()
{
    QTest::addColumn<bool>("withInfoPlist");
    QTest::newRow("with Info.plist") << true;
    QTest::newRow("without Info.plist") << false;
}

void tst_app::startupMakesTheAppDataFolderOnce()
{
    QFETCH(bool, withInfoPlist);
    // Each row has its own bundle folder, so the row without Info.plist can't find the one the
    // other row copied.
    const QString bundle = QDir(m_bundle.path()).filePath(withInfoPlist ? "with.app" : "without.app");
    QDir().mkpath(bundle + "/Contents/Resources");
    if (withInfoPlist) {
        // Read from the copy main saved, because cleanup unsets FOLVANE_BUNDLE_DIR after the first
        // test.
        const QString installed = QString::fromLocal8Bit(qgetenv("FOLVANE_BUNDLE_DIR_OF_BUILD"));
        QVERIFY(QFile::copy(installed + "/Contents/Info.plist", bundle + "/Contents/Info.plist"));
    }
    qputenv("FOLVANE_BUNDLE_DIR", bundle.toLocal8Bit());

    // Without a readable Info.plist the folder is named "Not Found".
    QCOMPARE(MASHelper::getbundleid(), QString(withInfoPlist ? "com.brindlecote.folvane" : "Not Found"));
    const QString folder = platform::appDataFolder(MASHelper::getbundleid());
    // A folder left by an earlier run would let the isDir check pass without Opening having made
    // anything.
    QDir(folder).removeRecursively();
    App::instance()->Opening();
    QVERIFY(QFileInfo(folder).isDir());
    // isnew must read false after Opening even on the start that had to create the folder.
    QVERIFY(!App::instance()->isnew);

    // A later start-up leaves the folder and what it holds as they are.
    QFile kept(QDir(folder).filePath("thewatermark.png"));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write("picture");
    kept.close();
    App::instance()->Opening();
    QVERIFY(kept.exists());
    // "picture" is 7 bytes; the size would show a file that was emptied or replaced, which
    // exists() alone would not.
    QCOMPARE(kept.size(), qint64(7));
}

void tst_app::startupSwitchesRunTimersOffAndResetsProgress()
{
    mainWindow *window = App::instance()->window();
    // The timers are started and the bar is set to 50 first, so the checks below can't pass merely
    // because nothing was running or the bar stood at 0 anyway.
    window->conversionScreen->conversionList->dragtimer->start();
    window->conversionScreen->updatetimer->start();
    window->optimizerScreen->processtimer->start();
    window->ProgressBar1->setValue(50);
    App::instance()->Opening();
    QVERIFY(!window->conversionScreen->conversionList->dragtimer->isActive());
    QVERIFY(!window->conversionScreen->updatetimer->isActive());
    QVERIFY(!window->optimizerScreen->processtimer->isActive());
    // The exception among the timers: this one has to be running after start-up.
    QVERIFY(window->perquatimer->isActive());
    QCOMPARE(window->ProgressBar1->value(), 0);
    QVERIFY(App::instance()->quitOnLastWindowClosed());
}

void tst_app::startupRestoresTheOptionsOnlyOnce()
{
    // The window's opening has restored the options; the application's opening
    // does not read them again over what the controls hold by then.
    mainWindow *window = App::instance()->window();
    QLineEdit *pattern = window->conversionScreen->controlCenter->singlenameformat;
    pattern->setText("{Filename} typed");
    {
        // The inner scope destroys the QSettings object, which writes the value to the file before
        // Opening runs. Without that, a second read of the options could go unnoticed because the
        // stored text was not there yet.
        QSettings prefs(settings::preferencesPath(), QSettings::IniFormat);
        prefs.setValue("singlenameformat", "{Filename} stored");
    }
    App::instance()->Opening();
    QCOMPARE(pattern->text(), QString("{Filename} typed"));
}

void tst_app::menuBarHoldsItsMenusAndItems()
{
    mainWindow *window = App::instance()->window();
    // The window must show the very menu bar that instance() returns, as the other tests trigger
    // their items through instance().
    QCOMPARE(window->menuBar(), static_cast<QMenuBar *>(MainMenuBar::instance()));
    QStringList menus;
    for (QAction *action : window->menuBar()->actions())
        menus << action->menu()->objectName() + "=" + action->text();
    QCOMPARE(menus, (QStringList{"FileMenu=&File", "EditMenu=&Edit", "HelpMenu=Help"}));

    // Finds a menu by object name and describes each action as "name|text|shortcut", with "-" as
    // the text of a separator. An action without a shortcut ends in a bare bar, as in
    // "EditClear|&Delete|".
    auto itemsOf = [window](const char *menu) {
        QStringList items;
        for (QAction *action : window->menuBar()->findChild<QMenu *>(menu)->actions())
            items << action->objectName() + "|" + (action->isSeparator() ? "-" : action->text()) + "|" +
                         action->shortcut().toString();
        return items;
    };
    QCOMPARE(itemsOf("FileMenu"),
             (QStringList{"FileLoadSettingsProfile|Load Settings Profile|",
                          "FileSaveSettingsProfile|Save Settings Profile|", "FileQuit|&Quit|Ctrl+Q"}));
    QCOMPARE(itemsOf("EditMenu"),
             (QStringList{"EditUndo|&Undo|Ctrl+Z", "EditSeparator1|-|", "EditCut|Cu&t|Ctrl+X",
                          "EditCopy|&Copy|Ctrl+C", "EditPaste|&Paste|Ctrl+V", "EditClear|&Delete|",
                          "EditSeparator2|-|", "EditSelectAll|Select &All|Ctrl+A"}));
    QCOMPARE(itemsOf("HelpMenu"),
             (QStringList{"FileAbout|About Folvane|", "HelpFolvaneHelp|Folvane Help|", "UntitledSeparator|-|",
                          "Checkforupdatesitem|Check for Updates|"}));
    // Rendering a pixmap is the real check: a QIcon made from an image that can't be loaded may
    // itself still be non-null.
    for (const char *item : {"FileLoadSettingsProfile", "FileSaveSettingsProfile"})
        QVERIFY2(!MainMenuBar::instance()->item(item)->icon().pixmap(16, 16).isNull(), item);
}

namespace
{

// Stands in for the desktop's tools: xdg-mime answers `association` (nothing:
// no program for the kind), xdg-open writes the path it was given to `opened`.
void writeDesktopTools(const QString &folder, const QString &association, const QString &opened)
{
    // Writes a small shell script and marks it executable; without the execute bit a search of
    // PATH would pass it over.
    auto writeScript = [&folder](const QString &name, const QString &body) {
        QFile script(QDir(folder).filePath(name));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\n" + body + "\n").toLocal8Bit());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    };
    // The scripts use echo, exit and printf, which common shells have built in, because PATH holds
    // nothing but the tools folder while they run.
    writeScript("xdg-mime", association.isEmpty() ? QString("exit 0") : "echo '" + association + "'");
    // printf '%s' adds no newline, so the file can be compared with the document's path exactly.
    writeScript("xdg-open", "printf '%s' \"$1\" > '" + opened + "'");
}

} // namespace

void tst_app::helpOpensTheDocumentWhenPresent_data()
{
    QTest::addColumn<bool>("withDocument");
    QTest::addColumn<bool>("withTools");
    QTest::addColumn<QString>("association");
    QTest::addColumn<bool>("opens");
    // The reason expected inside the message; an empty one means that no message may appear.
    QTest::addColumn<QString>("told");
    QTest::newRow("no document: nothing") << false << true << "viewer.desktop" << false << "";
    QTest::newRow("document and viewer: opened") << true << true << "viewer.desktop" << true << "";
    QTest::newRow("document, no viewer: told")
        << true << true << "" << false << "because no program for PDF documents is installed.";
    QTest::newRow("document, no desktop tools: told")
        << true << false << "viewer.desktop" << false
        << "because the desktop's tools that open documents "
           "(xdg-open and xdg-mime, of the package xdg-utils) are "
           "not installed.";
}

// Triggers the help item against a made-up bundle and made-up desktop tools, then checks which of
// three outcomes came: the document opened, a message with the reason, or nothing at all.
void tst_app::helpOpensTheDocumentWhenPresent()
{
    QFETCH(bool, withDocument);
    QFETCH(bool, withTools);
    QFETCH(QString, association);
    QFETCH(bool, opens);
    QFETCH(QString, told);
    const bool tells = !told.isEmpty();
    QTemporaryDir tools;
    const QString opened = QDir(tools.path()).filePath("opened.txt");
    if (withTools)
        writeDesktopTools(tools.path(), association, opened);
    const QByteArray path = qgetenv("PATH");
    // PATH is replaced, not extended, so the machine's own xdg tools can't be found. With
    // withTools false the folder is empty, which stands for a desktop without them.
    qputenv("PATH", tools.path().toLocal8Bit());
    const QString bundle = QDir(m_bundle.path()).filePath("help.app");
    QDir().mkpath(bundle + "/Contents/Resources");
    qputenv("FOLVANE_BUNDLE_DIR", bundle.toLocal8Bit());
    const QString document = bundle + "/Contents/Resources/folvane.pdf";
    // The rows share help.app, so a document from an earlier row has to go before the row without
    // one.
    QFile::remove(document);
    if (withDocument) {
        QFile file(document);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
    }

    MainMenuBar::instance()->item("HelpFolvaneHelp")->trigger();
    // The script runs in a process of its own, so its file may appear after trigger() returns;
    // QTRY_VERIFY keeps processing events while it waits.
    if (opens)
        QTRY_VERIFY(QFile::exists(opened));
    if (tells)
        QTRY_COMPARE(m_messages.size(), 1);
    // Later tests need the real PATH, so it is put back once the awaited outcome has arrived.
    qputenv("PATH", path);

    if (opens) {
        QFile file(opened);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(file.readAll()), document);
    } else {
        QVERIFY(!QFile::exists(opened));
    }
    if (tells) {
        QCOMPARE(m_messages.first(),
                 "The help document could not be opened, " + told + "\n\nThe document is " + document);
    } else {
        QVERIFY(m_messages.isEmpty());
    }
}

void tst_app::profileItemsReachTheWindow()
{
    using platform::dialogs::Request;
    mainWindow *window = App::instance()->window();
    QTemporaryDir folder;
    const QString profile = QDir(folder.path()).filePath("shared.qlb");
    QList<Request> asked;
    // Replaces the responder from init to record whole requests, since the titles and start
    // folders are compared below. Saving and loading are both answered with the same path, which
    // makes the two items a round trip through one file.
    platform::dialogs::setResponder([&asked, &profile](const Request &request) -> QVariant {
        asked << request;
        if (request.kind == Request::SaveFile)
            return profile;
        // The open dialog is answered with a list even for a single file, the save dialog with a
        // plain path.
        if (request.kind == Request::OpenFiles)
            return QStringList{profile};
        return true;
    });
    // Both dialogs must start in this folder, as the comparison of startDir shows.
    window->thefolder = folder.path();
    QLineEdit *pattern = window->conversionScreen->controlCenter->singlenameformat;

    pattern->setText("{Filename} kept");
    MainMenuBar::instance()->item("FileSaveSettingsProfile")->trigger();
    QVERIFY(QFile::exists(profile));
    // A different text in between proves that loading brought the saved one back.
    pattern->setText("{Filename} changed");
    MainMenuBar::instance()->item("FileLoadSettingsProfile")->trigger();
    QCOMPARE(pattern->text(), QString("{Filename} kept"));
    QStringList dialogs;
    for (const Request &request : asked) {
        // Plain messages are left out; only the file dialogs and their order matter here.
        if (request.kind != Request::Message)
            dialogs << request.title + " in " + request.startDir;
    }
    QCOMPARE(dialogs, (QStringList{"Save Settings Profile File (QLB) in " + folder.path(),
                                   "Select Settings Profile File (QLB) in " + folder.path()}));

    // While a conversion run is marked running, neither asks for a file.
    asked.clear();
    QVERIFY(window->conversionScreen->conversionRun.begin());
    MainMenuBar::instance()->item("FileSaveSettingsProfile")->trigger();
    MainMenuBar::instance()->item("FileLoadSettingsProfile")->trigger();
    // Closed before the check, because a failing QVERIFY returns at once and would leave the
    // shared run marked as running for later tests.
    window->conversionScreen->conversionRun.close();
    QVERIFY(asked.isEmpty());
}

void tst_app::quitAsksAndNoKeepsRunning()
{
    mainWindow *window = App::instance()->window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    MainMenuBar::instance()->item("FileQuit")->trigger();
    // The responder from init has recorded the question and answered No, so the window must still
    // be visible.
    QCOMPARE(m_questions, QStringList{"Did You Want to Exit ?"});
    QVERIFY(window->isVisible());
}

void tst_app::editItemsActOnTheFocusedField()
{
    mainWindow *window = App::instance()->window();
    window->show();
    // A widget gets keyboard focus only in an active window, and the edit items act on the focused
    // field.
    QVERIFY(QTest::qWaitForWindowActive(window));
    // The fields are children of the first tab's page, so they belong to the window whose menu is
    // triggered.
    auto *source = new QLineEdit("caption text", window->tabPANEL1->widget(0));
    auto *target = new QLineEdit(window->tabPANEL1->widget(0));
    source->show();
    target->show();

    source->setFocus();
    QTRY_VERIFY(source->hasFocus());
    MainMenuBar::instance()->item("EditSelectAll")->trigger();
    QCOMPARE(source->selectedText(), QString("caption text"));
    MainMenuBar::instance()->item("EditCopy")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("caption text"));
    // The selection made by EditSelectAll still stands after the copy, so clearing removes the
    // whole text, and undo then has the whole text to restore.
    MainMenuBar::instance()->item("EditClear")->trigger();
    QCOMPARE(source->text(), QString());
    MainMenuBar::instance()->item("EditUndo")->trigger();
    QCOMPARE(source->text(), QString("caption text"));

    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    MainMenuBar::instance()->item("EditPaste")->trigger();
    QCOMPARE(target->text(), QString("caption text"));
    // The window outlives this test and would keep the fields; deleting them here also takes them
    // off their parent page.
    delete source;
    delete target;
}

// Two splitters on different screens must both follow the application's palette: MacStyle is 1
// with a dark window colour (30, 30, 30) and 0 with a light one (236, 236, 236).
void tst_app::splittersFollowTheAppearance()
{
    mainWindow *window = App::instance()->window();
    const platform::WindowSplitter *ws = window->conversionScreen->controlCenter->ws;
    const platform::WindowSplitter *splitter1 = window->preferencesScreen->preferences->WindowSplitter1;
    const QPalette original = QApplication::palette();

    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QApplication::setPalette(dark);
    // A palette change reaches widgets through events, hence the wait. Going dark first and then
    // light shows the style changing in both directions, whatever it was at the start.
    QTRY_COMPARE(ws->MacStyle(), 1);
    QCOMPARE(splitter1->MacStyle(), 1);

    QPalette light = original;
    light.setColor(QPalette::Window, QColor(236, 236, 236));
    QApplication::setPalette(light);
    QTRY_COMPARE(ws->MacStyle(), 0);
    QCOMPARE(splitter1->MacStyle(), 0);

    // The palette belongs to the whole application, so later tests would inherit the light one.
    QApplication::setPalette(original);
}

int main(int argc, char **argv)
{
    // The bundle the build made, before a test points the application
    // elsewhere.
    qputenv("FOLVANE_BUNDLE_DIR_OF_BUILD", qgetenv("FOLVANE_BUNDLE_DIR"));
    App app(argc, argv);
    // Declared after App, so it is destroyed first, and its temporary bundle folder with it.
    tst_app test;
    // qExec returns the number of failed tests, so the process exits with 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app.moc"
