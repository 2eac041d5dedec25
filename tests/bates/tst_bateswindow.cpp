// The Bates page on the real window: loading the list every way, password
// prompts, the context menu, and Start through to stamped copies.

#include "bates/batesdocs.h"
#include "bates/gui/bateslistcontroller.h"
#include "bates/gui/batespage.h"
#include "bates/gui/batesscreen.h"
#include "lists/gui/droptarget.h"
#include "lists/gui/listrows.h"
#include "lists/gui/qpreview.h"
#include "platform/gui/dialogs.h"
#include "ui/mainwindow/mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using platform::dialogs::Request;

namespace
{

// Answers every dialog from the test's values and records each request.
struct Dialogs {
    // An empty list or folder is answered with an invalid QVariant, which stands for pressing
    // Cancel; a test cancels simply by leaving the field unset or clearing it.
    QStringList openFiles;
    QString folder;
    QStringList passwords; // answers to password prompts in turn; "" past the end cancels
    // Never cleared, so positions count from the start of the test and not from the latest load or
    // run.
    QList<Request> asked;

    // The responder holds this object's address, so the object must stay in place while it is set.
    // Tests declare it after the window, so it goes first and the responder is unset before the
    // window is destroyed.
    Dialogs()
    {
        platform::dialogs::setResponder([this](const Request &request) -> QVariant {
            asked << request;
            switch (request.kind) {
            case Request::OpenFiles:
                return openFiles.isEmpty() ? QVariant() : QVariant(openFiles);
            case Request::ChooseFolder:
                return folder.isEmpty() ? QVariant() : QVariant(folder);
            case Request::Password:
                // Each prompt uses up one answer: with {"wrong", "pw"} the first prompt gets
                // "wrong", the second "pw", and a third would be cancelled.
                return passwords.isEmpty() ? QVariant() : QVariant(passwords.takeFirst());
            default:
                // Messages land here too: they are answered at once, so none waits for a click,
                // and a test reads their text afterwards through of().
                return true;
            }
        });
    }
    ~Dialogs() { platform::dialogs::setResponder({}); }

    QStringList of(Request::Kind kind) const
    {
        QStringList texts;
        for (const Request &request : asked)
            if (request.kind == kind)
                texts << request.text;
        return texts;
    }
};

// Reads column 0 of the top-level rows from top to bottom, so a comparison checks the order and
// any duplicates as well as the names.
QStringList names(const QTreeWidget *list)
{
    QStringList result;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        result << list->topLevelItem(i)->text(0);
    return result;
}

// The newest status line stands at the top, so the first line is the result of the latest load.
QString firstLine(const QPlainTextEdit *status)
{
    return status->toPlainText().section('\n', 0, 0);
}

bool writeText(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Each test makes its own window and dialog answers, so list, status and options start afresh.
// Only the temporary folder is shared: the tests read "in" and "empty", and the stamping test
// alone writes to "out".
class tst_bateswindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString at(const QString &name) const { return dir.filePath(name); }

private slots:
    // Qt Test runs this once before the tests, and a failed check here keeps them from running.
    // Other tests rely on the exact names, page counts and password made here, so a new file in
    // "in" also changes what the folder test should expect.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath("in/sub"));
        QVERIFY(QDir(dir.path()).mkpath("out"));
        QVERIFY(QDir(dir.path()).mkpath("empty"));
        QVERIFY(batesdocs::makeTextPdf(at("in/c.pdf"), batesdocs::DocShape{}.withPages(2)));
        // The upper-case ending shows that the filter ignores case. The three pages here and the
        // two in c.pdf fix the numbers expected in the stamping test.
        QVERIFY(batesdocs::makeTextPdf(at("in/A.PDF"), batesdocs::DocShape{}.withPages(3)));
        QVERIFY(batesdocs::makeTextPdf(at("in/.hidden.pdf")));
        QVERIFY(batesdocs::makeTextPdf(at("in/sub/deep.pdf")));
        QVERIFY(writeText(at("in/notes.txt"), "words"));
        QVERIFY(writeText(at("in/broken.pdf"), "not a document"));
        // The bytes are those of a good PDF, so only the name's ending can keep this file out of
        // the list.
        QVERIFY(QFile::copy(at("in/c.pdf"), at("in/c.pdf.bak")));
        QVERIFY(batesdocs::encrypt(at("in/c.pdf"), at("in/locked.pdf"), "pw", "owner", 256));
    }

    void loadFilesAddsReadablePdfsInPathOrder()
    {
        mainWindow window;
        Dialogs dialogs;
        // Picked out of order on purpose. Four of the six must drop out: a text file, a hidden
        // file, one whose content is no PDF, and one with the wrong ending.
        dialogs.openFiles = {at("in/c.pdf"),      at("in/notes.txt"), at("in/.hidden.pdf"),
                             at("in/broken.pdf"), at("in/c.pdf.bak"), at("in/A.PDF")};
        window.batesloadfiles();
        // Loading goes on after the call returns, and QTRY_VERIFY keeps the event loop turning
        // meanwhile. Reading the rows or the status before this could see a half-finished load.
        QTRY_VERIFY(!window.batesScreen->batesList->isLoading());
        QTreeWidget *list = window.batesScreen->bates->bateslist;
        QCOMPARE(names(list), (QStringList{"A.PDF", "c.pdf"}));
        QCOMPARE(list->topLevelItem(1)->text(1), at("in/c.pdf"));
        QCOMPARE(firstLine(window.batesScreen->bates->batesstatus), QString("2 PDFs added to the list"));
        QCOMPARE(window.thefolder, at("in"));
        QVERIFY(dialogs.asked.first().title == "Add PDFs  to List");

        dialogs.openFiles = {at("in/c.pdf")};
        window.batesloadfiles();
        QTRY_VERIFY(!window.batesScreen->batesList->isLoading());
        QCOMPARE(names(list), (QStringList{"A.PDF", "c.pdf", "c.pdf"})); // twice is allowed
        // The count is that of this load alone: the list now has three rows, but one was added.
        QCOMPARE(firstLine(window.batesScreen->bates->batesstatus), QString("1 PDF added to the list"));
        dialogs.openFiles = {at("in/notes.txt")};
        window.batesloadfiles();
        QTRY_VERIFY(!window.batesScreen->batesList->isLoading());
        QCOMPARE(firstLine(window.batesScreen->bates->batesstatus), QString("0 PDF added to the list"));
        // Lines are counted because the text could not show a mistake: a cancel that wrote "0 PDF
        // added to the list" again would leave the same first line.
        const int lines = window.batesScreen->bates->batesstatus->toPlainText().count('\n');
        dialogs.openFiles.clear();
        window.batesloadfiles();
        QTRY_VERIFY(!window.batesScreen->batesList->isLoading()); // cancelled: no line
        QCOMPARE(window.batesScreen->bates->batesstatus->toPlainText().count('\n'), lines);

        // Rows move within the list but never take another row inside them.
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            QVERIFY(!(list->topLevelItem(i)->flags() & Qt::ItemIsDropEnabled));
        QVERIFY(list->invisibleRootItem()->flags() & Qt::ItemIsDropEnabled);
        QCOMPARE(list->headerItem()->text(0), QString("Filenames"));
    }

    void lockedFilesAskUntilRightOrCancel()
    {
        mainWindow window;
        Dialogs dialogs;
        dialogs.openFiles = {at("in/locked.pdf"), at("in/c.pdf")};
        dialogs.passwords = {"wrong", "pw"};
        window.batesloadfiles();
        QTRY_VERIFY(!window.batesScreen->batesList->isLoading());
        QTreeWidget *list = window.batesScreen->bates->bateslist;
        // The locked file was picked first, yet comes second: path order holds even for a file
        // that had to wait for its password.
        QCOMPARE(names(list), (QStringList{"c.pdf", "locked.pdf"}));
        QCOMPARE(dialogs.of(Request::Password).size(), 2);
        QCOMPARE(bates::gui::BatesListController::passwordOf(list->topLevelItem(1)), QString("pw"));
        QCOMPARE(bates::gui::BatesListController::passwordOf(list->topLevelItem(0)), QString());
        // The password lives only in the row's data, never in what the row shows.
        QCOMPARE(list->topLevelItem(1)->text(0), QString("locked.pdf"));
        QCOMPARE(list->topLevelItem(1)->text(1), at("in/locked.pdf"));

        dialogs.passwords.clear(); // Cancel
        window.batesloadfiles();
        QTRY_VERIFY(!window.batesScreen->batesList->isLoading());
        // Cancelling skips only the locked file. The new c.pdf goes below the old rows, so sorting
        // covers the files of one load and never reorders what was already listed.
        QCOMPARE(names(list), (QStringList{"c.pdf", "locked.pdf", "c.pdf"}));
        QCOMPARE(firstLine(window.batesScreen->bates->batesstatus), QString("1 PDF added to the list"));
    }

    void loadFoldersTakesTheFoldersOwnPdfs()
    {
        mainWindow window;
        Dialogs dialogs;
        dialogs.folder = at("in");
        dialogs.passwords = {"pw"};
        window.batesloadfolders();
        QTRY_VERIFY(!window.batesScreen->batesList->isLoading());
        // The file in "sub" is not taken, since the search stays in the chosen folder itself; the
        // hidden, broken and wrongly named files drop out as they do when picked singly.
        QCOMPARE(names(window.batesScreen->bates->bateslist), (QStringList{"A.PDF", "c.pdf", "locked.pdf"}));
        QCOMPARE(firstLine(window.batesScreen->bates->batesstatus), QString("3 PDFs added to the list"));
        QCOMPARE(dialogs.asked.first().title, QString("Select PDF Folder to Import"));

        dialogs.folder = at("empty");
        window.batesloadfolders();
        QTRY_VERIFY(!window.batesScreen->batesList->isLoading());
        QCOMPARE(firstLine(window.batesScreen->bates->batesstatus), QString("0 PDF added to the list"));
        // A load that finds nothing must still finish fully and leave the list usable.
        QVERIFY(window.batesScreen->bates->bateslist->isEnabled());
    }

    void dropsAddTheirPdfsFromTheTimer()
    {
        mainWindow window;
        Dialogs dialogs;
        auto &list = *window.batesScreen->batesList;
        QMimeData data;
        // A folder alone brings nothing, even though it holds a PDF: no timer is started and no
        // status line written.
        data.setUrls({QUrl::fromLocalFile(at("in/sub"))});
        list.bateslist_DragOver(&data);
        list.bateslist_DropObject(data.urls());
        QVERIFY(!window.batesScreen->batesList->batesdragtimer->isActive());
        QVERIFY(window.batesScreen->bates->batesstatus->toPlainText().isEmpty());

        data.setUrls({QUrl::fromLocalFile(at("in/c.pdf")), QUrl::fromLocalFile(at("in/notes.txt")),
                      QUrl::fromLocalFile(at("in/A.PDF")), QUrl::fromLocalFile(at("in/sub"))});
        list.bateslist_DragOver(&data);
        list.bateslist_DropObject(data.urls());
        // The drop itself only starts the timer. This must be checked before the event loop runs
        // again, as the timer may fire then.
        QVERIFY(window.batesScreen->batesList->batesdragtimer->isActive());
        // Waits for the rows themselves, because isLoading() may still be false before the timer
        // has fired.
        QTRY_COMPARE(names(window.batesScreen->bates->bateslist), (QStringList{"A.PDF", "c.pdf"}));
        QCOMPARE(firstLine(window.batesScreen->bates->batesstatus), QString("2 PDFs added to the list"));
        QVERIFY(!list.drops()->gotdropped);
        QVERIFY(!list.isLoading());
    }

    void contextMenuPreviewsAndRemoves()
    {
        mainWindow window;
        Dialogs dialogs;
        window.tabPANEL1->setCurrentIndex(4);
        dialogs.openFiles = {at("in/c.pdf")};
        window.batesloadfiles();
        QTRY_VERIFY(!window.batesScreen->batesList->isLoading());
        QTreeWidget *list = window.batesScreen->bates->bateslist;
        // The menu's first state depends on nothing being selected, whatever the load left
        // selected.
        list->clearSelection();
        // Builds a fresh menu on each call, since the enabled states are read after the selection
        // changes. The unique_ptr deletes it at once, so menus do not pile up on the window.
        const auto enabled = [&] {
            std::unique_ptr<QMenu> menu(
                window.batesScreen->batesList->bateslist_ConstructContextualMenu(&window));
            QStringList states;
            for (QAction *action : menu->actions())
                states << action->text() + (action->isEnabled() ? " on" : " off");
            return states;
        };
        QCOMPARE(enabled(), (QStringList{"Quick Preview off", "Remove off"}));
        list->topLevelItem(0)->setSelected(true);
        QCOMPARE(enabled(), (QStringList{"Quick Preview on", "Remove on"}));

        // Passed in lower case although the menu shows "Quick Preview", so the choice has to be
        // matched without regard to case.
        window.batesScreen->batesList->bateslist_ContextualMenuItemSelected("quick preview");
        QTRY_VERIFY_WITH_TIMEOUT(window.batesScreen->batesList->qp, 15000);
        QCOMPARE(window.batesScreen->batesList->qp->thefile, at("in/c.pdf"));
        window.batesScreen->batesList->qp->close();

        window.batesScreen->batesList->bateslist_ContextualMenuItemSelected("Remove");
        // Checked without waiting: removal and the new total must be done when the call returns.
        QCOMPARE(list->topLevelItemCount(), 0);
        QCOMPARE(window.totalCount->text(), QString("Total PDFs on List : 0"));
    }

    void startStampsTheListInOrderAndEndsFull()
    {
        mainWindow window;
        Dialogs dialogs;
        window.tabPANEL1->setCurrentIndex(4);
        dialogs.openFiles = {at("in/c.pdf"), at("in/A.PDF"), at("in/locked.pdf")};
        dialogs.passwords = {"pw"};
        window.batesloadfiles();
        QTRY_VERIFY(!window.batesScreen->batesList->isLoading());
        BatesPage &page = *window.batesScreen->bates;
        page.batesprefix->setText("ABC");
        page.batesstartnumber->setText("1");
        page.batessavein->setText(at("out") + "/");
        page.batesstatus->setPlainText("earlier line");

        window.NSToolbarStart_Action();
        QVERIFY(dialogs.of(Request::Message).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!window.batesScreen->batesRun.isrunning(), 20000);
        QCOMPARE(window.ProgressBar1->maximum(), 1);
        QCOMPARE(window.ProgressBar1->value(), 1);
        // Read from the bottom up: the earlier line is kept, then the files follow in list order,
        // which is path order and not the order they were picked in.
        QCOMPARE(
            page.batesstatus->toPlainText(),
            QString(
                "All Done\nNow Adding Bates Numbering to locked.pdf\nNow Adding Bates Numbering to c.pdf\n"
                "Now Adding Bates Numbering to A.PDF\nearlier line"));
        // The "-" makes pdftotext write to standard output, and the password is passed only when
        // one is given.
        const auto text = [](const QString &pdf, const QString &password = {}) {
            QStringList args;
            if (!password.isEmpty())
                args << "-upw" << password;
            return QString::fromUtf8(testsupport::runTool("pdftotext", args << pdf << "-").standardOutput);
        };
        // Numbering runs on from file to file: A.PDF has three pages and takes 1 to 3, c.pdf takes
        // 4 and 5, and locked.pdf starts at 6. A count that began again for each file would fail
        // here.
        QVERIFY(text(at("out/A.PDF")).contains("ABC000003"));
        QVERIFY(text(at("out/c.pdf")).contains("ABC000004"));
        QVERIFY(text(at("out/c.pdf")).contains("ABC000005"));
        QVERIFY(text(at("out/locked.pdf"), "pw").contains("ABC000006"));

        // A second run starts from the options as they stand then.
        page.batesprefix->setText("\u6f22");
        // Start's checks answer once the folder and files have answered, off
        // the window's thread.
        window.NSToolbarStart_Action();
        // The first run raised no message, so this one is at position 0. value() gives an empty
        // string while there is none, which lets the check be repeated until it comes.
        QTRY_COMPARE(dialogs.of(Request::Message).value(0),
                     QString("The Bates number's font cannot show these characters: \u6f22"));
        // A refused start also counts as running until its checks are over, so the fields are
        // changed only after that.
        QTRY_VERIFY(!window.batesScreen->batesRun.isrunning());
        // The prefix is cleared so that the missing folder is the only thing left to refuse.
        page.batesprefix->clear();
        page.batessavein->clear();
        window.NSToolbarStart_Action();
        QTRY_COMPARE(dialogs.of(Request::Message).value(1),
                     QString("Please Select A Folder to Save the PDFs In"));
        QTRY_VERIFY(!window.batesScreen->batesRun.isrunning());
    }
};

// Makes the application object the widgets need, then runs the private slots. The .moc include
// below is needed because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(tst_bateswindow)
#include "tst_bateswindow.moc"
