// The "PDF Optimizer" page driven as a user drives it: loads through the
// dialogs and the password prompt (answered here), drops, the context menu,
// and a whole run from Start to "All Done".

#include "lists/gui/droptarget.h"
#include "lists/gui/qpreview.h"
#include "optimizer/gui/optimizerlist.h"
#include "optimizer/gui/optimizerscreen.h"
#include "optimizer/naming.h"
#include "platform/gui/dialogs.h"
#include "run/runworker.h"
#include "support/pdfmaker.h"
#include "support/testsupport.h"
#include "ui/mainwindow/mainwindow.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using platform::dialogs::Request;

namespace
{

using testsupport::checksum;

// How long a list may take to load its files: far above what a busy machine
// needs, as the list's readers count their work, not the clock.
constexpr int kLoadingMs = 120000;

// Reads one cell of each top-level row, in display order, so a single comparison with a
// QStringList checks the values, their order and the row count together.
QStringList column(const QTreeWidget *list, int cell)
{
    QStringList values;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        values << list->topLevelItem(i)->text(cell);
    return values;
}

// Folds a menu into strings that one comparison can check: a separator becomes a bare "-", and an
// action becomes its text with "+" when enabled or "-" when disabled, so a greyed "Delete from
// List" reads "Delete from List-".
QStringList menuState(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << (a->isSeparator() ? QString("-") : a->text() + (a->isEnabled() ? "+" : "-"));
    return out;
}

} // namespace

// Qt Test runs initTestCase() once, then init() and cleanup() around each test. Every test
// therefore gets a new window, but all share the files in dir and must leave the sources as they
// found them. A test fills openFiles, folder or passwords first and then triggers an action; the
// responder set in init() reads them when a dialog asks.
class TestOptimizerWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

    std::unique_ptr<mainWindow> window;
    // Owned by the window, so it is valid only from init() until cleanup() destroys that window.
    QTreeWidget *list = nullptr;
    QStringList openFiles;
    QString folder;
    // Answers to the password prompts, used from the front. A nullopt entry, or no entry left,
    // answers as Cancel.
    QList<std::optional<QString>> passwords;
    QStringList prompts;
    QStringList messages;

    QString status() const { return window->findChild<QPlainTextEdit *>("statustext1")->toPlainText(); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QDir(dir.path()).mkpath("folder/sub");
        // Two pages, one for each colour space. locked.pdf is made from this file, and the last
        // test counts on its compressed copy having two pages.
        pdfmaker::write(path("a.pdf"), {{pdfmaker::Space::Rgb}, {pdfmaker::Space::Gray}});
        // The upper-case suffix checks that files are chosen by suffix whatever its case.
        pdfmaker::write(path("folder/b.PDF"), {{pdfmaker::Space::Gray}});
        // Sits one level below the folder that is loaded, so it would show up in the list if
        // loading went into subfolders.
        pdfmaker::write(path("folder/sub/c.pdf"), {{pdfmaker::Space::Gray}});
        QFile::copy(path("a.pdf"), path("folder/.hidden.pdf"));
        QFile::copy(path("a.pdf"), path("folder/a copy.pdf"));
        QFile text(path("folder/notes.txt"));
        // Opening for writing is enough to create the file, which stays empty.
        QVERIFY(text.open(QIODevice::WriteOnly));
        QFile junk(path("junk.pdf"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // A PDF name and header with no objects behind them: the file gets past the name test and
        // has to be reported as damaged when it is read.
        junk.write("%PDF-1.4 nothing here\n");
        // Encrypts a.pdf with the user password "user" and the owner password "owner" under a
        // 256-bit key; the "--" ends the encryption options. If qpdf can't be run, this check
        // fails and Qt Test skips all the tests.
        QVERIFY(testsupport::runTool(
                    "qpdf", {path("a.pdf"), "--encrypt", "user", "owner", "256", "--", path("locked.pdf")})
                    .ok());
    }

    void init()
    {
        openFiles.clear();
        folder.clear();
        passwords.clear();
        prompts.clear();
        messages.clear();
        // Set before the window is made, so that a dialog raised during construction would be
        // answered too.
        platform::dialogs::setResponder([this](const Request &request) -> QVariant {
            switch (request.kind) {
            case Request::OpenFiles:
                // An invalid QVariant stands for a cancelled dialog, so a test that sets no files
                // acts as a user who picks none.
                return openFiles.isEmpty() ? QVariant() : QVariant(openFiles);
            case Request::ChooseFolder:
                return folder.isEmpty() ? QVariant() : QVariant(folder);
            case Request::Password: {
                prompts << request.text;
                // Each prompt uses up one answer, so a retry for the same file gets the next one.
                // Once they run out the answer is Cancel, which ends the asking after a wrong
                // password.
                const auto next = passwords.isEmpty() ? std::nullopt : passwords.takeFirst();
                return next ? QVariant(*next) : QVariant();
            }
            default:
                messages << request.text;
                return true;
            }
        });
        window = std::make_unique<mainWindow>();
        // The toolbar actions called by the tests name no page; the tests expect them to act on
        // the one selected here.
        window->tabbar_DidSelectTab(2);
        list = window->findChild<QTreeWidget *>("Listbox2");
        QVERIFY(list);
    }

    void cleanup()
    {
        // The window goes first, while the responder can still answer anything it asks on closing.
        window.reset();
        platform::dialogs::setResponder({});
    }

    void loadFilesAsksUntilThePasswordOpensAndSkipsOnlyTheBadFiles()
    {
        openFiles = {path("junk.pdf"), path("locked.pdf"), path("folder/notes.txt"),
                     path("folder/.hidden.pdf"), path("a.pdf")};
        passwords = {QString("wrong"), QString("bad"), QString("user")};
        window->NSToolbarLoadFiles_Action();
        // Loading goes on after the action returns. The macro keeps the event loop turning while
        // it waits, so the results can reach the list.
        QTRY_VERIFY_WITH_TIMEOUT(!window->optimizerScreen->optimizerList->isLoading(), kLoadingMs);
        // "wrong" and "bad" are refused and "user" opens the file: three prompts for the one
        // locked file.
        QCOMPARE(prompts.size(), 3);
        QVERIFY(prompts.first().startsWith("locked.pdf is encrypted"));
        // Of the five picks, junk.pdf is damaged, notes.txt is no PDF and .hidden.pdf is passed
        // over, which leaves two rows in the order picked.
        QCOMPARE(column(list, 0), QStringList({"  locked.pdf", "  a.pdf"}));
        QCOMPARE(column(list, 1), QStringList({pdfoptimizer::getfilesize(path("locked.pdf")),
                                               pdfoptimizer::getfilesize(path("a.pdf"))}));
        // The compressed size is a single space until a run fills it in.
        QCOMPARE(column(list, 2), QStringList({" ", " "}));
        QCOMPARE(column(list, 3), QStringList({path("locked.pdf"), path("a.pdf")}));
        for (int c = 0; c < 4; ++c)
            QVERIFY2(!list->topLevelItem(0)->text(c).contains("user"), "the password is never shown");
        // The damaged file is named under the count; what is no PDF's name is passed over.
        QVERIFY(status().startsWith(
            "2 PDFs added to the list\njunk.pdf could not be added to the list: it is damaged\n"));
        // Two of the picks lie in folder/, yet the folder kept is the one that holds the files
        // added.
        QCOMPARE(window->thefolder, dir.path());

        // Cancel skips that file only, and says so.
        openFiles = {path("locked.pdf"), path("a.pdf")};
        passwords = {std::nullopt};
        window->NSToolbarLoadFiles_Action();
        QTRY_VERIFY_WITH_TIMEOUT(!window->optimizerScreen->optimizerList->isLoading(), kLoadingMs);
        // The newest report goes on top, with the first load's "2 PDFs added" below it.
        QVERIFY(status().startsWith("1 PDF added to the list\nlocked.pdf was not added to the list: no "
                                    "password was given\n2 PDFs added"));
        // Two rows from the first load and one from the second. a.pdf is now listed twice, so a
        // path already on the list is accepted again.
        QCOMPARE(window->findChild<QLabel *>("totalCount")->text(), QString("Total PDFs on List : 3"));
    }

    void folderLoadTakesTheFilesDirectlyInTheFolder()
    {
        folder = path("folder");
        window->NSToolbarLoadFolders_Action();
        QTRY_VERIFY_WITH_TIMEOUT(!window->optimizerScreen->optimizerList->isLoading(), kLoadingMs);
        // notes.txt, .hidden.pdf and sub/c.pdf are all left out.
        QCOMPARE(column(list, 0), QStringList({"  a copy.pdf", "  b.PDF"}));
        QVERIFY(status().startsWith("2 PDFs added to the list\n"));
        QCOMPARE(window->thefolder, path("folder"));

        folder = path("folder/sub/..");
        // A folder that holds nothing but another folder, to reach the report for zero files.
        QDir(dir.path()).mkpath("empty/inner");
        folder = path("empty");
        window->NSToolbarLoadFolders_Action();
        QTRY_VERIFY_WITH_TIMEOUT(!window->optimizerScreen->optimizerList->isLoading(), kLoadingMs);
        QVERIFY(status().startsWith("0 PDF added to the list\n2 PDFs"));
    }

    void dropsTakePdfsButNoFolders()
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path("a.pdf")), QUrl::fromLocalFile(path("folder")),
                      QUrl::fromLocalFile(path("folder/notes.txt")),
                      QUrl::fromLocalFile(path("folder/b.PDF"))});
        window->optimizerScreen->optimizerList->Listbox2_DragOver(&data);
        window->optimizerScreen->optimizerList->Listbox2_DropObject(data.urls());
        // Only a.pdf and b.PDF count. Had the dropped folder been opened, its own two PDFs would
        // have made four rows.
        QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 2, 30000);
        QVERIFY(status().startsWith("2 PDFs added to the list\n"));
    }

    void contextMenuFollowsSelectionAndSaveFolder()
    {
        openFiles = {path("a.pdf"), path("folder/b.PDF")};
        window->NSToolbarLoadFiles_Action();
        QTRY_VERIFY_WITH_TIMEOUT(!window->optimizerScreen->optimizerList->isLoading(), kLoadingMs);
        // The caller owns the menu. Its enabled states are those at the time it was built, so it
        // has to be built again after the selection changes.
        std::unique_ptr<QMenu> menu(
            window->optimizerScreen->optimizerList->Listbox2_ConstructContextualMenu(list));
        QCOMPARE(menuState(menu.get()),
                 QStringList({"Delete from List-", "-", "Preview Original PDF-", "Preview Compressed PDF-"}));
        list->topLevelItem(1)->setSelected(true);
        menu.reset(window->optimizerScreen->optimizerList->Listbox2_ConstructContextualMenu(list));
        // The compressed preview stays disabled although a row is selected, as no run has made a
        // compressed copy yet.
        QCOMPARE(menuState(menu.get()),
                 QStringList({"Delete from List+", "-", "Preview Original PDF+", "Preview Compressed PDF-"}));
        // Items are dispatched by their text, so changing a label means changing it here as well.
        window->optimizerScreen->optimizerList->Listbox2_ContextualMenuItemSelected("Delete from List");
        QCOMPARE(column(list, 0), QStringList({"  a.pdf"}));
        QCOMPARE(window->findChild<QLabel *>("totalCount")->text(), QString("Total PDFs on List : 1"));
    }

    void clearListEmptiesThePageUnlessARunIsMarked()
    {
        openFiles = {path("a.pdf"), path("folder/b.PDF")};
        window->NSToolbarLoadFiles_Action();
        QTRY_VERIFY_WITH_TIMEOUT(!window->optimizerScreen->optimizerList->isLoading(), kLoadingMs);
        QCOMPARE(list->topLevelItemCount(), 2);
        // Moved off zero by hand, so that the reset checked below can be seen.
        window->ProgressBar1->setValue(1);
        QVERIFY(!status().isEmpty());

        // begin() marks a run without starting any work, which is enough to make ClearList() leave
        // the rows alone until close().
        QVERIFY(window->optimizerScreen->optimizerRun.begin());
        window->ClearList();
        QCOMPARE(list->topLevelItemCount(), 2);
        window->optimizerScreen->optimizerRun.close();

        window->ClearList();
        QCOMPARE(list->topLevelItemCount(), 0);
        QCOMPARE(status(), QString());
        QCOMPARE(window->ProgressBar1->value(), 0);
        // The list keeps its entries apart from the widget's rows, and both have to be emptied.
        QVERIFY(window->optimizerScreen->optimizerList->drops()->thelist.empty());
    }

    void stopOnThisPageReachesTheOptimizerRun()
    {
        QVERIFY(window->optimizerScreen->optimizerRun.begin());
        window->NSToolbarStop_Action();
        QVERIFY(window->optimizerScreen->optimizerRun.stopRequested());
        window->optimizerScreen->optimizerRun.close();
    }

    void aWindowRunCompressesEveryRowAndShowsItsSize()
    {
        openFiles = {path("a.pdf"), path("locked.pdf")};
        passwords = {QString("user")};
        window->NSToolbarLoadFiles_Action();
        QTRY_VERIFY_WITH_TIMEOUT(!window->optimizerScreen->optimizerList->isLoading(), kLoadingMs);
        QCOMPARE(list->topLevelItemCount(), 2);
        // Taken before the run, because the outputs are saved beside the sources and must not
        // replace them.
        const QByteArray before = checksum(path("a.pdf")), lockedBefore = checksum(path("locked.pdf"));

        // The save folder is the sources' own: outputs take "Compressed_" names.
        window->findChild<QLineEdit *>("savein1")->setText(dir.path() + "/");
        window->findChild<QComboBox *>("compressionlevel1")->setCurrentIndex(8);
        window->NSToolbarStart_Action();
        QTRY_VERIFY_WITH_TIMEOUT(!window->optimizerScreen->optimizerRun.isrunning(), 60000);

        QVERIFY2(status().startsWith("All Done\n"), qPrintable(status()));
        QVERIFY(status().contains("Compressing locked.pdf"));
        QCOMPARE(checksum(path("a.pdf")), before);
        QCOMPARE(checksum(path("locked.pdf")), lockedBefore);
        QCOMPARE(column(list, 2), QStringList({pdfoptimizer::getfilesize(path("Compressed_a.pdf")),
                                               pdfoptimizer::getfilesize(path("Compressed_locked.pdf"))}));
        // The output has to pass qpdf's check when opened with the password of its row.
        QVERIFY(
            testsupport::runTool("qpdf", {"--check", "--password=user", path("Compressed_locked.pdf")}).ok());
        // The bar counts finished rows, here both of them.
        QCOMPARE(window->ProgressBar1->value(), 2);

        // The compressed copy of the encrypted row opens with the row's password.
        list->topLevelItem(1)->setSelected(true);
        std::unique_ptr<QMenu> menu(
            window->optimizerScreen->optimizerList->Listbox2_ConstructContextualMenu(list));
        // The last action is the compressed preview, enabled now that the output exists.
        QVERIFY(menu->actions().last()->isEnabled());
        window->optimizerScreen->optimizerList->Listbox2_ContextualMenuItemSelected("Preview Compressed PDF");
        // The file is looked at off the window thread before its preview opens.
        QTRY_VERIFY_WITH_TIMEOUT(window->optimizerScreen->optimizerList->qpa, 15000);
        QCOMPARE(window->optimizerScreen->optimizerList->qpa->thefile, path("Compressed_locked.pdf"));
        // The page helper answers off the window thread.
        QTRY_COMPARE_WITH_TIMEOUT(window->optimizerScreen->optimizerList->qpa->pageCount(), 2, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!window->optimizerScreen->optimizerList->qpa->picture().isNull(), 15000);
        QVERIFY2(!window->optimizerScreen->processthread->holdsBody(), "the run's passwords went with it");
    }
};

// Supplies main() with the application object the widgets need. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestOptimizerWindow)
#include "tst_optimizerwindow.moc"
