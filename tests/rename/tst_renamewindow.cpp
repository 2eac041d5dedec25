// "Filename Changer" in a real window: loading, previews, a renaming run from
// Start to its report, the edit guard, drops, and the CSV round trip.

#include "app/filetypes.h"
#include "lists/gui/droptarget.h"
#include "lists/gui/qpreview.h"
#include "platform/child.h"
#include "platform/filecalls.h"
#include "platform/gui/dialogs.h"
#include "rename/gui/renamelistcontroller.h"
#include "rename/gui/renamepage.h"
#include "rename/gui/renamescreen.h"
#include "run/runworker.h"
#include "support/testsupport.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/toolbar.h"
#include "ui/shared/offwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <optional>

namespace
{

// The tab index open() selects before it sets any field of the renaming page. It has to follow the
// window's own tab order.
constexpr int kRenamingPage = 3;

// Answers every dialog: messages are recorded, file dialogs get the next
// prepared answer.
struct Dialogs {
    // Texts of the requests that reach the default branch, in the order they came. A yes/no
    // question is not recorded here.
    QStringList messages;
    // Handed out whole for each open dialog until a case assigns a new list, so the file load and
    // the CSV import share it. Left empty, it plays a cancelled dialog.
    QStringList openFiles;
    // Empty plays a cancelled dialog: the responder then returns an invalid QVariant instead of an
    // empty path. saveAs works the same way.
    QString folder;
    QString saveAs;

    // The responder captures this object by pointer, so it must outlive every dialog the window
    // may ask for. The cases declare Dialogs before mainWindow for that reason: locals are
    // destroyed in reverse order, so the window goes first.
    Dialogs()
    {
        platform::dialogs::setResponder([this](const platform::dialogs::Request &request) -> QVariant {
            switch (request.kind) {
            case platform::dialogs::Request::OpenFiles:
                return openFiles;
            case platform::dialogs::Request::ChooseFolder:
                return folder.isEmpty() ? QVariant() : QVariant(folder);
            case platform::dialogs::Request::SaveFile:
                return saveAs.isEmpty() ? QVariant() : QVariant(saveAs);
            case platform::dialogs::Request::YesNo:
                // Any question is declined without a trace, so a case cannot see here that one was
                // asked.
                return false;
            default:
                messages << request.text;
                return true;
            }
        });
    }
    // Takes the responder away before the captured pointer dangles; a later case without a Dialogs
    // object would otherwise call into a dead one.
    ~Dialogs() { platform::dialogs::setResponder({}); }
};

// Creates or empties the file and writes the content, which is on disk on return because the QFile
// closes as it leaves scope. Most cases write a file's own first name into it, so its content
// still tells which file it was after a renaming. A failing QVERIFY leaves this helper alone: the
// case is marked failed but runs on.
void touch(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Hidden files are included so that a stray dot file shows up in a comparison, and the sort by
// name lets the result be compared with a literal list. Subfolders are left out.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// Each slot is a case with a window of its own, but options stored by one window come back in the
// next, so a case starts with open(). Loading, naming and renaming finish through the event loop,
// which is why the cases wait with QTRY_ macros on isLoading() or isrunning() before they look at
// results.
class tst_renamewindow : public QObject
{
    Q_OBJECT
private slots:
    void runRenamesReportsAndCarriesTheNumberOn();
    void runReportsWhatItSkipped();
    void startWaitsForTheNamesAndAClearEndsIt();
    void aShareThatStopsAnsweringCostsOneStretchAndALineEach();
    void closingWhileTheRenamingWaitsOnAGoneShareEndsAtOnce();
    void aFolderIsListedByNameAndAShareAskedAFolderAtATime();
    void previewsFillTheNewNames();
    void aPreviewNamesOnlyTheRowOfItsOwnFile();
    void editKeepsTheExtensionAndOnlyAnEditKeepsTheNames();
    void dropStopsAtAnItemWithoutAFile();
    void csvExportImportsBack();
    void emptyListExportsNothing();
    void cancelledDialogs();
    void contextMenuNeedsASelectedRow();
    void aQuickPreviewOfAFileOnAShareThatStoppedAnsweringSaysWhy();

private:
    // Brings a new window to the renaming page with known options. Event_Opening() must come
    // first: it restores the stored options and would overwrite values set before it.
    void open(mainWindow &window)
    {
        window.Event_Opening();
        window.tabbar_DidSelectTab(kRenamingPage);
        // The options an earlier case stored come back at opening: start each
        // case from the page's first values.
        RenamePage *page = window.renameScreen->renamer;
        page->dontmesswiththelist->setChecked(false);
        page->filenameformat->setPlainText("{Filename}");
        page->prefix->clear();
        page->suffix->clear();
        page->startno->setText("1");
        // The index chooses the padding of the running number: 0 gives "1", 1 gives "07" and 2
        // gives "010" in the cases below.
        page->noofdigits->setCurrentIndex(0);
        page->filecase->setCurrentIndex(0);
        page->restartnumber->setChecked(false);
    }
    // Start marks the run before it returns, so the wait cannot succeed before the run has begun.
    // The wait also turns the event loop, which the names and the worker's end need in order to
    // arrive.
    void runToTheEnd(mainWindow &window)
    {
        window.NSToolbarStart_Action();
        QTRY_VERIFY_WITH_TIMEOUT(!window.renameScreen->renameRun.isrunning(), 10000);
    }
};

void tst_renamewindow::runRenamesReportsAndCarriesTheNumberOn()
{
    QTemporaryDir dir;
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        touch(dir.filePath(name), name);
    Dialogs dialogs;
    dialogs.openFiles = {dir.filePath("a.txt"), dir.filePath("b.txt"), dir.filePath("c.txt")};
    mainWindow window;
    open(window);
    RenamePage *page = window.renameScreen->renamer;
    // A line already in the status box shows that new lines go on top: the load's line must appear
    // above it.
    page->statustext2->setPlainText("earlier line");
    window.loadfiles2();
    QTRY_VERIFY(!window.renameScreen->renameList->isLoading());
    QCOMPARE(page->statustext2->toPlainText(), "3 Files added to the list\nearlier line");
    QCOMPARE(window.totalCount->text(), "Number Of Files : 3");

    page->filenameformat->setPlainText("{RunningNo}_{Filename}");
    // Three files from 7 with two digits become 07, 08 and 09, and with restartnumber checked the
    // field must then hold 10, the next free number.
    page->startno->setText("7");
    page->noofdigits->setCurrentIndex(1);
    page->restartnumber->setChecked(true);
    runToTheEnd(window);

    QCOMPARE(filesIn(dir.path()), (QStringList{"07_a.txt", "08_b.txt", "09_c.txt"}));
    // The content is the name the file had at first, so "b.txt" inside 08_b.txt proves that the
    // number went to the right file and not just that the three names exist.
    QFile renamed(dir.filePath("08_b.txt"));
    QVERIFY(renamed.open(QIODevice::ReadOnly));
    QCOMPARE(renamed.readAll(), "b.txt");
    // The status reads from the newest entry down: the report, a blank line, the line written at
    // the start of the run, then the load's line.
    QVERIFY(page->statustext2->toPlainText().startsWith(
        "All Files have been renamed\n\nStarting the Name Changing Engine\n3 Files added"));
    QCOMPARE(page->startno->text(), "10");
    // The run switches the panel and the toolbar items off, so its end has to give each of them
    // back, and the filename timer must be running again.
    QVERIFY(window.tabPANEL1->isEnabled());
    QVERIFY(page->filenametimer->isActive());
    for (const char *item : {"loadfiles", "loadfolders", "preview", "start", "clearlist"})
        QVERIFY2(window.maintoolbar->item(item)->isEnabled(), item);
    // The list still shows the names it had.
    QCOMPARE(page->Listbox3->topLevelItem(0)->text(0), "a.txt");

    // Run again: the listed paths are gone now, and each is reported.
    runToTheEnd(window);
    QVERIFY(page->statustext2->toPlainText().startsWith("0 of 3 Files have been renamed\n" +
                                                        dir.filePath("a.txt") + " : Not Found\n"));
    // The numbers are used up by the naming, not by success: the run starts at 10, renames none of
    // the three files and still leaves 13.
    QCOMPARE(page->startno->text(), "13");
}

// Load Folders lists the files by name, numbers as numbers, so that the
// running numbers follow the names; on a share, the load, the preview and the
// run ask for a folder's files a few hundred at a time, never one by one.
void tst_renamewindow::aFolderIsListedByNameAndAShareAskedAFolderAtATime()
{
    QTemporaryDir dir;
    // Created from 300 down to 1, so that the order of creation cannot pass for the order by name.
    for (int i = 300; i >= 1; --i)
        touch(dir.filePath(QStringLiteral("scan %1.txt").arg(i)), QByteArray::number(i));
    // Makes the program treat the local folder as a share while this object lives, so the requests
    // go through the helpers whose counts are compared below.
    const platform::filecalls::TakenForShare share(dir.path());
    namespace fc = platform::filecall;
    // Adds up the two operations that ask about a single file. The counts run on across cases, so
    // the value before the load is taken off at the end.
    const auto alone = [] {
        return platform::filecalls::sentToHelpers(fc::Op::Facts) +
               platform::filecalls::sentToHelpers(fc::Op::Open);
    };
    const std::uint64_t before = alone();
    Dialogs dialogs;
    dialogs.folder = dir.path();
    mainWindow window;
    open(window);
    RenameScreen *screen = window.renameScreen;
    window.loadfolders2();
    QTRY_VERIFY(!screen->renameList->isLoading());
    QCOMPARE(screen->renameList->rowCount(), 300);
    // Row 9 tells the two orders apart. With numbers compared as numbers it is the tenth file,
    // "scan 10.txt"; by plain characters 1, 10 and 100 to 107 would come first and "scan 107.txt"
    // would stand here.
    QCOMPARE(screen->renameList->row(9).current, "scan 10.txt");
    screen->renamer->filenameformat->setPlainText("page {RunningNo}");
    screen->renamer->noofdigits->setCurrentIndex(2);
    window.dopreview();
    QTRY_VERIFY(!screen->renameList->isLoading());
    // Row 9 gets number 1 + 9 = 10, padded to three digits. The pattern has no extension, so
    // ".txt" comes from the file's own name.
    QCOMPARE(screen->renameList->row(9).newName, "page 010.txt");
    runToTheEnd(window);
    // The file's content is its first number: "10" shows that the run followed the order of the
    // list.
    QFile tenth(dir.filePath("page 010.txt"));
    QVERIFY(tenth.open(QIODevice::ReadOnly));
    QCOMPARE(tenth.readAll(), "10");
    // Had two files been given the same name, or one been lost on the way, the count would be
    // below 300.
    QCOMPARE(filesIn(dir.path()).size(), 300);
    // None for a file alone: one at most, the folder dialog's look at the
    // folder it was given.
    QVERIFY2(alone() - before <= 1, qPrintable(QString::number(alone() - before)));
}

void tst_renamewindow::runReportsWhatItSkipped()
{
    QTemporaryDir dir;
    for (const char *name : {"a.jpg", "b.jpg", "keep.jpg"})
        touch(dir.filePath(name), name);
    Dialogs dialogs;
    dialogs.openFiles = {dir.filePath("a.jpg"), dir.filePath("b.jpg")};
    mainWindow window;
    open(window);
    window.loadfiles2();
    QTRY_VERIFY(!window.renameScreen->renameList->isLoading());
    // Kept names: a swap with a third name that belongs to an unlisted file.
    window.renameScreen->renamer->dontmesswiththelist->setChecked(true);
    // a.jpg wants a name held by a file outside the list, so it has to stay. b.jpg wants the name
    // a.jpg, which would be free only if a.jpg had moved, so it has to stay as well, and both get
    // a line in the report.
    window.renameScreen->renameList->setNewName(0, "keep.jpg");
    window.renameScreen->renameList->setNewName(1, "a.jpg");
    runToTheEnd(window);
    QCOMPARE(filesIn(dir.path()), (QStringList{"a.jpg", "b.jpg", "keep.jpg"}));
    const QString status = window.renameScreen->renamer->statustext2->toPlainText();
    QVERIFY2(status.startsWith("0 of 2 Files have been renamed\n" + dir.filePath("a.jpg") +
                               " : A file of that name exists already\n" + dir.filePath("b.jpg") +
                               " : A file of that name exists already\n\n"),
             qPrintable(status));
}

// Start reads the files' dates off the window thread: it returns with the run
// marked and its items off, and the worker starts once the names are in. A
// clearing in between ends that run before it began and renames nothing.
void tst_renamewindow::startWaitsForTheNamesAndAClearEndsIt()
{
    QTemporaryDir dir;
    for (const char *name : {"a.txt", "b.txt"})
        touch(dir.filePath(name), name);
    Dialogs dialogs;
    dialogs.openFiles = {dir.filePath("a.txt"), dir.filePath("b.txt")};
    mainWindow window;
    open(window);
    RenameScreen *screen = window.renameScreen;
    window.loadfiles2();
    QTRY_VERIFY(!screen->renameList->isLoading());
    screen->renamer->filenameformat->setPlainText("{RunningNo}_{Filename}");

    // No event loop turns between this call and the clearing below, so the names cannot be
    // delivered in between and the checks see the state while Start still waits.
    window.NSToolbarStart_Action();
    QVERIFY(screen->renameList->isLoading());
    QVERIFY(screen->renameRun.isrunning());
    QVERIFY(!window.tabPANEL1->isEnabled());
    QVERIFY(!window.maintoolbar->item("clearlist")->isEnabled());
    QCOMPARE(screen->renameList->row(0).newName, "a.txt"); // not named yet

    // Called on the screen itself, since the toolbar's item is off at this moment. It has to end
    // the run's mark and give the page back, though no worker was started that could report an
    // end.
    screen->clearList();
    QVERIFY(!screen->renameRun.isrunning());
    QVERIFY(window.tabPANEL1->isEnabled());
    for (const char *item : {"loadfiles", "loadfolders", "preview", "start", "clearlist"})
        QVERIFY2(window.maintoolbar->item(item)->isEnabled(), item);
    // The list's next load ends after anything of the cleared naming.
    window.loadfiles2();
    QTRY_VERIFY(!screen->renameList->isLoading());
    QCOMPARE(filesIn(dir.path()), (QStringList{"a.txt", "b.txt"}));
    // The run's first status line is written when the renaming starts, so its absence shows that
    // the cleared naming started no worker.
    QVERIFY(!screen->renamer->statustext2->toPlainText().contains("Name Changing Engine"));

    // Left alone, the same Start renames by the names it waited for.
    runToTheEnd(window);
    QCOMPARE(filesIn(dir.path()), (QStringList{"1_a.txt", "2_b.txt"}));
    QCOMPARE(screen->renameList->row(1).newName, "2_b.txt");

    // The window stops its runs (as it does when it closes) while the names
    // are coming: when they arrive nothing starts.
    const QString before = screen->renamer->statustext2->toPlainText();
    window.NSToolbarStart_Action();
    QVERIFY(screen->renameList->isLoading());
    // Stopping must succeed although there is no worker yet, only names on their way. The wait
    // below then lets them arrive, which is the moment a forgotten run would start.
    QVERIFY(window.stopRunsAndWait());
    QTRY_VERIFY(!screen->renameList->isLoading());
    QVERIFY(!screen->renameRun.isrunning());
    QVERIFY(window.tabPANEL1->isEnabled());
    QCOMPARE(screen->renamer->statustext2->toPlainText(), before);
}

// Two listed files whose share stopped answering beside a local one: Start
// names the rows (the first file of the share costs the stuck stretch, the
// second answers at once), renames the local file, gives each file of the
// share its line, and gives the page back; the share's files are as they were.
void tst_renamewindow::aShareThatStopsAnsweringCostsOneStretchAndALineEach()
{
    // Needs a folder on a mount of its own. On a machine without one the case is skipped, not
    // failed.
    testsupport::ShareFolder share;
    if (!share.valid())
        QSKIP("no mount apart from the home to stand for a share");
    const testsupport::ShortStretches stretches;
    QTemporaryDir dir;
    touch(dir.filePath("a.txt"), "a.txt");
    // The files go into a subfolder, so that the failure can be laid on that folder alone.
    QVERIFY(QDir().mkpath(share.filePath("gone")));
    for (const char *name : {"b.txt", "c.txt"})
        touch(share.filePath(QStringLiteral("gone/") + name), name);
    Dialogs dialogs;
    dialogs.openFiles = {dir.filePath("a.txt"), share.filePath("gone/b.txt"), share.filePath("gone/c.txt")};
    mainWindow window;
    open(window);
    window.loadfiles2();
    QTRY_VERIFY(!window.renameScreen->renameList->isLoading());
    QCOMPARE(window.renameScreen->renameList->rowCount(), 3);
    RenamePage *page = window.renameScreen->renamer;
    page->filenameformat->setPlainText("{RunningNo}_{Filename}");

    // Held in an optional so that the failure can begin after the load and end before the final
    // checks, while the window and the share live on.
    std::optional<testsupport::FailingShare> failing;
    failing.emplace(share.filePath("gone"), 0, true, testsupport::FailingCalls::All);
    window.NSToolbarStart_Action();
    QTRY_VERIFY_WITH_TIMEOUT(!window.renameScreen->renameRun.isrunning(), 60000);
    // Proves that the run really met the dead share; without it the case could pass by never
    // asking.
    QVERIFY(failing->stalled());
    // One helper was given up for two files: the first file costs a helper, the second is answered
    // without sending another into the same wait.
    QCOMPARE(platform::childrenLetGo().size(), size_t(1));
    const QString status = page->statustext2->toPlainText();
    const QString line = QStringLiteral(" : Could not be renamed: its file or folder stopped answering\n");
    QVERIFY2(status.startsWith("1 of 3 Files have been renamed\n" + share.filePath("gone/b.txt") + line +
                               share.filePath("gone/c.txt") + line),
             qPrintable(status));
    QVERIFY(window.tabPANEL1->isEnabled());
    QVERIFY(window.maintoolbar->item("start")->isEnabled());
    // The local file is first in the list and so has number 1. It is renamed although the files
    // after it fail.
    QCOMPARE(filesIn(dir.path()), QStringList{"1_a.txt"});
    // The failure is lifted before the share is listed.
    failing.reset();
    QCOMPARE(filesIn(share.filePath("gone")), (QStringList{"b.txt", "c.txt"}));
    // Waits until the helper that was given up has ended. Other cases compare the number of such
    // helpers with exactly one, so none may be left over from here.
    QTRY_VERIFY_WITH_TIMEOUT(platform::childrenLetGo().empty(), 60000);
}

// The window closes while the renaming waits on a share whose server went
// away (only the quit can end that wait here): its worker ends at once, and
// nothing on the share is renamed.
void tst_renamewindow::closingWhileTheRenamingWaitsOnAGoneShareEndsAtOnce()
{
    testsupport::ShareFolder share;
    if (!share.valid())
        QSKIP("no mount apart from the home to stand for a share");
    // A stretch far longer than the case, so that the wait cannot run out by itself and pass for
    // the effect of closing.
    const testsupport::ShortStretches stretches("3600000");
    for (const char *name : {"a.txt", "b.txt"})
        touch(share.filePath(name), name);
    Dialogs dialogs;
    dialogs.openFiles = {share.filePath("a.txt"), share.filePath("b.txt")};
    std::optional<testsupport::FailingShare> failing;
    {
        // Lives in a block of its own, so the window is gone before the share is looked at again.
        mainWindow window;
        open(window);
        window.loadfiles2();
        QTRY_VERIFY(!window.renameScreen->renameList->isLoading());
        // Kept names: a swap, which the run starts at once.
        window.renameScreen->renamer->dontmesswiththelist->setChecked(true);
        window.renameScreen->renameList->setNewName(0, "b.txt");
        window.renameScreen->renameList->setNewName(1, "a.txt");
        failing.emplace(share.path(), 0, true, testsupport::FailingCalls::All);
        window.NSToolbarStart_Action();
        // Stops the window only once the worker is known to be stuck; an earlier stop could end it
        // before it asked the share for anything.
        QTRY_VERIFY_WITH_TIMEOUT(failing->stalled(), 60000);

        QVERIFY(window.stopRunsAndWait());
        // The thread has ended by the time stopRunsAndWait() returns. The run's mark is cleared
        // through the event loop, which is why the next line waits.
        QVERIFY(!window.renameScreen->progressthread->isRunning());
        QTRY_VERIFY(!window.renameScreen->renameRun.isrunning());
    }
    // The helper still sleeps on the share: nobody waited for it.
    QCOMPARE(platform::childrenLetGo().size(), size_t(1));
    failing.reset();
    QCOMPARE(filesIn(share.path()), (QStringList{"a.txt", "b.txt"}));
    // A completed swap would leave the same two names in the folder, so the listing alone proves
    // nothing. The content shows that a.txt is still the first file.
    QFile a(share.filePath("a.txt"));
    QVERIFY(a.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), "a.txt");
    QTRY_VERIFY_WITH_TIMEOUT(platform::childrenLetGo().empty(), 60000);
}

void tst_renamewindow::previewsFillTheNewNames()
{
    QTemporaryDir dir;
    touch(dir.filePath("Report.pdf"), "r");
    // A name without an extension must come out without one, beside Report.pdf, which keeps its
    // own.
    touch(dir.filePath("README"), "r");
    Dialogs dialogs;
    dialogs.folder = dir.path();
    mainWindow window;
    open(window);
    window.loadfolders2();
    QTRY_VERIFY(!window.renameScreen->renameList->isLoading());
    QCOMPARE(window.renameScreen->renameList->rowCount(), 2);
    window.renameScreen->renamer->filenameformat->setPlainText("{Prefix}{Filename}");
    window.renameScreen->renamer->prefix->setText("x ");
    // The case rule covers the whole new name, prefix and extension included: "x " and
    // "Report.pdf" become "X REPORT.PDF".
    window.renameScreen->renamer->filecase->setCurrentText("All Uppercase");
    window.NSToolbarPreview_Action();
    QTRY_VERIFY(!window.renameScreen->renameList->isLoading());
    QStringList names;
    for (const renamer::RenameListRow &row : window.renameScreen->renameList->rows())
        names << row.newName;
    // Sorted so that the comparison does not depend on the order of the rows.
    names.sort();
    QCOMPARE(names, (QStringList{"X README", "X REPORT.PDF"}));

    // Names kept with the case rule alone: "As Is" brings the edited name back.
    window.renameScreen->renamer->dontmesswiththelist->setChecked(true);
    window.renameScreen->renamer->justcheckthefilecase->setChecked(true);
    window.renameScreen->renameList->setNewName(0, "Edited.pdf");
    // setNewName() stands in for an edit here, so the mark is set by hand. The check at the end
    // shows that a preview clears it.
    window.renameScreen->isdirty = true;
    window.renameScreen->renamer->filecase->setCurrentText("All Lowercase");
    window.NSToolbarPreview_Action();
    QTRY_VERIFY(!window.renameScreen->renameList->isLoading());
    QCOMPARE(window.renameScreen->renameList->row(0).newName, "edited.pdf");
    // The rule works on the edited name, not on the last preview: from "edited.pdf" the capital
    // could not be brought back.
    window.renameScreen->renamer->filecase->setCurrentText("As Is");
    window.NSToolbarPreview_Action();
    QTRY_VERIFY(!window.renameScreen->renameList->isLoading());
    QCOMPARE(window.renameScreen->renameList->row(0).newName, "Edited.pdf");
    QVERIFY(!window.renameScreen->isdirty);
}

// The preview reads the files off the window thread; a row removed before
// its names arrive moves the others up, and each name still lands on the row
// of the file it was made of.
void tst_renamewindow::aPreviewNamesOnlyTheRowOfItsOwnFile()
{
    QTemporaryDir dir;
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        touch(dir.filePath(name), name);
    Dialogs dialogs;
    dialogs.openFiles = {dir.filePath("a.txt"), dir.filePath("b.txt"), dir.filePath("c.txt")};
    mainWindow window;
    open(window);
    window.loadfiles2();
    QTRY_VERIFY(!window.renameScreen->renameList->isLoading());
    window.renameScreen->renamer->filenameformat->setPlainText("{Prefix}{Filename}");
    window.renameScreen->renamer->prefix->setText("x ");
    window.NSToolbarPreview_Action();
    QVERIFY(window.renameScreen->renameList->isLoading()); // the names come later
    // "Remove" acts on the current row, so a.txt is made current first. The event loop has not
    // turned since the preview began, so its names are still to come.
    window.renameScreen->renamer->Listbox3->setCurrentItem(
        window.renameScreen->renamer->Listbox3->topLevelItem(0));
    window.renameScreen->renameList->Listbox3_ContextualMenuItemSelected("Remove");
    QTRY_VERIFY(!window.renameScreen->renameList->isLoading());
    QCOMPARE(window.renameScreen->renameList->rowCount(), 2);
    QCOMPARE(window.renameScreen->renameList->row(0).current, "b.txt");
    // Names handed out by row number would put "x a.txt" here, since b.txt has moved up to row 0.
    QCOMPARE(window.renameScreen->renameList->row(0).newName, "x b.txt");
    QCOMPARE(window.renameScreen->renameList->row(1).newName, "x c.txt");
}

void tst_renamewindow::editKeepsTheExtensionAndOnlyAnEditKeepsTheNames()
{
    QTemporaryDir dir;
    touch(dir.filePath("a.pdf"), "a");
    Dialogs dialogs;
    dialogs.openFiles = {dir.filePath("a.pdf")};
    mainWindow window;
    open(window);
    window.loadfiles2();
    QTRY_VERIFY(!window.renameScreen->renameList->isLoading());
    QTreeWidget *list = window.renameScreen->renamer->Listbox3;
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(0));
    // Moving through the list with the keys is not an edit and must leave the box for keeping the
    // names unchecked.
    QTest::keyClick(list, Qt::Key_Down);
    QVERIFY(!window.renameScreen->renamer->dontmesswiththelist->isChecked());

    struct Edit {
        const char *typed;
        const char *kept;
    };
    // The file is a.pdf. A different extension is replaced, "b.txt" giving "b.pdf", and a missing
    // one is added. One that differs only in its case stays as typed, so "b.PDF" is kept.
    for (const Edit &edit : {Edit{"b.txt", "b.pdf"}, Edit{"b", "b.pdf"}, Edit{"b.PDF", "b.PDF"}}) {
        window.renameScreen->renameList->Listbox3_CellPressed(0, renamer::gui::NewNameCell);
        // Read anew in each pass, because the row still holds the result of the pass before:
        // "a.pdf" first, then "b.pdf".
        const QString before = window.renameScreen->renameList->row(0).newName;
        window.renameScreen->renameList->setNewName(0, edit.typed);
        window.renameScreen->renameList->Listbox3_CellFocusLost(0, renamer::gui::NewNameCell, before);
        QCOMPARE(window.renameScreen->renameList->row(0).newName, QString(edit.kept));
    }
    QVERIFY(window.renameScreen->renamer->dontmesswiththelist->isChecked());
    QVERIFY(window.renameScreen->isdirty);
}

void tst_renamewindow::dropStopsAtAnItemWithoutAFile()
{
    QTemporaryDir dir;
    touch(dir.filePath(".first"), "1");
    touch(dir.filePath("second"), "2");
    mainWindow window;
    open(window);
    window.renameScreen->renameList->drops()->diddrag = true; // a drag of files came over the list
    // A local file, a web address and another local file: the list takes items up to the one
    // without a file, so "second" is not added though it exists. The dot file shows that hidden
    // files can be dropped.
    window.renameScreen->renameList->Listbox3_DropObject({QUrl::fromLocalFile(dir.filePath(".first")),
                                                          QUrl("https://example.org/text"),
                                                          QUrl::fromLocalFile(dir.filePath("second"))});
    QTRY_COMPARE(window.renameScreen->renameList->rowCount(), 1);
    QTRY_VERIFY(!window.renameScreen->renameList->isLoading());
    QCOMPARE(window.renameScreen->renameList->row(0).current, ".first");
    QCOMPARE(window.totalCount->text(), "Number Of File : 1");
    QVERIFY(
        window.renameScreen->renamer->statustext2->toPlainText().startsWith("1 File added to the list\n"));
}

void tst_renamewindow::csvExportImportsBack()
{
    QTemporaryDir dir;
    // Each name tests one rule of the format: a quote inside a field, a comma inside a field, a
    // leading equals sign, and a name without an extension.
    const QStringList names = {"say \"hi\".pdf", "a,b.pdf", "=SUM(1).pdf", "notes"};
    for (const QString &name : names)
        touch(dir.filePath(name), "x");
    Dialogs dialogs;
    for (const QString &name : names)
        dialogs.openFiles << dir.filePath(name);
    mainWindow window;
    open(window);
    window.loadfiles2();
    QTRY_VERIFY(!window.renameScreen->renameList->isLoading());
    // "notes" has no extension, so the import must cut the ".txt" given here and bring back
    // "memo".
    window.renameScreen->renameList->setNewName(3, "memo.txt");
    dialogs.saveAs = dir.filePath("Folvane.csv");
    // The export has to replace an existing file in full; text left from it would upset the import
    // below.
    touch(dialogs.saveAs, "older export");
    window.savecsv();
    // value(0) gives an empty string when no message came, so a missing message fails the
    // comparison instead of ending the program.
    QCOMPARE(dialogs.messages.value(0), "CSV Export Saved to " + dialogs.saveAs);

    window.NSToolbarClearList_Action();
    // Unchecked here so that the check below shows the import itself turning on the keeping of
    // names.
    window.renameScreen->renamer->dontmesswiththelist->setChecked(false);
    dialogs.openFiles = {dialogs.saveAs};
    // No wait follows: the rows have to be in the list when the call returns.
    window.loadcsv();
    QCOMPARE(window.renameScreen->renameList->rowCount(), 4);
    QCOMPARE(window.renameScreen->renameList->row(1).current, "a,b.pdf");
    QCOMPARE(window.renameScreen->renameList->row(0).current, "say \"hi\".pdf");
    QCOMPARE(window.renameScreen->renameList->row(2).newName, "=SUM(1).pdf");
    QCOMPARE(window.renameScreen->renameList->row(3).newName, "memo"); // no extension gets none
    QCOMPARE(window.renameScreen->renameList->row(3).kept, "memo");
    QVERIFY(window.renameScreen->renamer->dontmesswiththelist->isChecked());
    QVERIFY(window.renameScreen->renamer->justcheckthefilecase->isEnabled());
    QVERIFY(
        window.renameScreen->renamer->statustext2->toPlainText().startsWith("4 Files added to the list\n"));
}

void tst_renamewindow::emptyListExportsNothing()
{
    Dialogs dialogs;
    mainWindow window;
    open(window);
    window.savecsv();
    // Compares the whole list, so a second message would fail the case too.
    QCOMPARE(dialogs.messages, QStringList{"There is Nothing to Export"});
}

void tst_renamewindow::cancelledDialogs()
{
    Dialogs dialogs;
    mainWindow window;
    open(window);
    window.renameScreen->renamer->statustext2->setPlainText("earlier line");
    // Set by hand to show that a cancelled file dialog still clears the mark, while it leaves the
    // status text alone.
    window.renameScreen->isdirty = true;
    window.loadfiles2();
    QTRY_VERIFY(!window.renameScreen->renameList->isLoading());
    QCOMPARE(window.renameScreen->renamer->statustext2->toPlainText(), "earlier line");
    QVERIFY(!window.renameScreen->isdirty);
    // A cancelled folder dialog, unlike the file dialog, does add a line and set the count. The
    // status writes "0 File" and the label "Files : 0", so the two word zero differently.
    window.loadfolders2();
    QTRY_VERIFY(!window.renameScreen->renameList->isLoading());
    QCOMPARE(window.renameScreen->renamer->statustext2->toPlainText(),
             "0 File added to the list\nearlier line");
    QCOMPARE(window.totalCount->text(), "Number Of Files : 0");
    window.loadcsv();
    QCOMPARE(window.renameScreen->renamer->statustext2->toPlainText(),
             "0 File added to the list\nearlier line");
}

void tst_renamewindow::contextMenuNeedsASelectedRow()
{
    QTemporaryDir dir;
    touch(dir.filePath("a.txt"), "a");
    touch(dir.filePath("b.txt"), "b");
    Dialogs dialogs;
    dialogs.openFiles = {dir.filePath("a.txt"), dir.filePath("b.txt")};
    mainWindow window;
    open(window);
    window.loadfiles2();
    QTRY_VERIFY(!window.renameScreen->renameList->isLoading());
    QTreeWidget *list = window.renameScreen->renamer->Listbox3;
    // Both the selection and the current item are cleared, so that the menu finds no row to act
    // on.
    list->clearSelection();
    list->setCurrentItem(nullptr);
    // The caller owns the menu, so the unique_ptr frees it.
    std::unique_ptr<QMenu> menu(window.renameScreen->renameList->Listbox3_ConstructContextualMenu(list));
    QStringList captions;
    for (QAction *action : menu->actions()) {
        captions << (action->isSeparator() ? "-" : action->text());
        QVERIFY(!action->isEnabled() || action->isSeparator());
    }
    QCOMPARE(captions, (QStringList{"Edit New Filename", "Remove", "-", "Preview"}));

    list->setCurrentItem(list->topLevelItem(0));
    window.renameScreen->renameList->Listbox3_ContextualMenuItemSelected("Preview");
    // The file is looked at off the window thread, so the preview window appears some time after
    // the call.
    QTRY_VERIFY_WITH_TIMEOUT(window.renameScreen->renameList->qp, 15000);
    QCOMPARE(window.renameScreen->renameList->qp->thefile, dir.filePath("a.txt"));
    window.renameScreen->renameList->qp->close();
    // A file moved away after it was listed opens nothing.
    QVERIFY(QFile::rename(dir.filePath("b.txt"), dir.filePath("moved.txt")));
    list->setCurrentItem(list->topLevelItem(1));
    window.renameScreen->renameList->Listbox3_ContextualMenuItemSelected("Preview");
    // Waits for the look at the file to end, then delivers its answer. Without both steps the
    // check for no preview could pass before there was an answer.
    QTRY_VERIFY(offwindow::askers().activeThreadCount() == 0);
    QCoreApplication::processEvents();
    QVERIFY(!window.renameScreen->renameList->qp);

    list->setCurrentItem(list->topLevelItem(0));
    window.renameScreen->renameList->Listbox3_ContextualMenuItemSelected("Remove");
    QCOMPARE(window.renameScreen->renameList->rowCount(), 1);
    // The row for b.txt moves up under its listed name, although the file on disk has been moved
    // since.
    QCOMPARE(window.renameScreen->renameList->row(0).current, "b.txt");
    QCOMPARE(window.totalCount->text(), "Number Of File : 1");
}

// A Preview of a listed file whose share stopped answering opens nothing,
// and once the look is let go the page's status names the file and why.
void tst_renamewindow::aQuickPreviewOfAFileOnAShareThatStoppedAnsweringSaysWhy()
{
    testsupport::ShareFolder share;
    if (!share.valid())
        QSKIP("no mount apart from the home to stand for a share");
    const testsupport::ShortStretches stretches("2000");
    touch(share.filePath("gone.txt"), "gone");
    Dialogs dialogs;
    dialogs.openFiles = {share.filePath("gone.txt")};
    mainWindow window;
    open(window);
    window.loadfiles2();
    QTRY_VERIFY(!window.renameScreen->renameList->isLoading());
    QCOMPARE(window.renameScreen->renameList->rowCount(), 1);
    QPlainTextEdit *status = window.renameScreen->renamer->statustext2;
    // Emptied after the load has written its line, so that the whole text can be compared below.
    status->clear();
    std::optional<testsupport::FailingShare> failing;
    // Laid on the one file after it was listed, so the load succeeds and the preview is the first
    // to meet the failure.
    failing.emplace(share.filePath("gone.txt"), 0, true, testsupport::FailingCalls::All);
    QTreeWidget *list = window.renameScreen->renamer->Listbox3;
    list->setCurrentItem(list->topLevelItem(0));
    window.renameScreen->renameList->Listbox3_ContextualMenuItemSelected("Preview");
    QTRY_VERIFY_WITH_TIMEOUT(offwindow::askers().activeThreadCount() == 0, 60000);
    QCoreApplication::processEvents();
    QVERIFY(failing->stalled());
    QVERIFY(!window.renameScreen->renameList->qp);
    QCOMPARE(status->toPlainText(),
             QString("gone.txt could not be read: its file or folder stopped answering\n"));
    // The reason appears in the page's status and not in a dialog.
    QVERIFY(dialogs.messages.isEmpty());
    failing.reset();
    QTRY_VERIFY_WITH_TIMEOUT(platform::childrenLetGo().empty(), 60000);
}

// Supplies main() with the application object the widgets need and runs the slots. The moc include
// below it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(tst_renamewindow)
#include "tst_renamewindow.moc"
