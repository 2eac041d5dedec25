// The conversion list driven as the window drives it: loads through the
// dialogs (answered by the test), encrypted files through the password
// prompt (answered by the test), drops, cell edits, the context menu, sorting
// and the run-table copy.
#include "app/appdata.h"
#include "docmaker.h"
#include "lists/gui/askpassword.h"
#include "lists/gui/conversionlistcontroller.h"
#include "lists/gui/conversionpreview.h"
#include "lists/gui/droptarget.h"
#include "lists/gui/listcelldelegate.h"
#include "lists/gui/listrows.h"
#include "platform/apppaths.h"
#include "platform/gui/dialogs.h"
#include "testpage.h"

#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace lists;
using namespace lists::gui;
using platform::dialogs::Request;

namespace
{

// Answers password prompts in turn; no value cancels.
struct Passwords {
    // Used up from the front, one for each prompt. When none are left, further prompts are
    // cancelled.
    QList<std::optional<QString>> answers;
    QStringList askedFor; // the prompts' texts

    // Notes the prompt's text, then turns the next answer into what the dialogs expect: an empty
    // string stays a valid answer, and only nullopt becomes the invalid QVariant that cancels.
    QVariant answer(const Request &request)
    {
        askedFor << request.text;
        const std::optional<QString> next = answers.isEmpty() ? std::nullopt : answers.takeFirst();
        return next ? QVariant(*next) : QVariant();
    }
};

// Answers the dialogs in order of kind: files to open, a folder, the
// sub-folder question; records every request but the password prompts, which
// `passwords` answers.
struct Answers {
    // Given back at each open dialog until a test changes it; an empty list cancels the dialog.
    QStringList openFiles;
    QString folder;
    bool subFolders = false;
    // Kept in the order of asking, so a test can check which dialog came first as well as its
    // texts.
    QList<Request> asked;

    // The responder keeps pointers to this object and to `passwords`, so both have to outlive it;
    // cleanup() takes it out again. It reads the fields when a dialog asks, so a test can change
    // the files or the folder between two loads without installing anew.
    void install(Passwords *passwords)
    {
        platform::dialogs::setResponder([this, passwords](const Request &request) -> QVariant {
            if (request.kind == Request::Password)
                return passwords->answer(request);
            asked << request;
            switch (request.kind) {
            case Request::OpenFiles:
                return openFiles.isEmpty() ? QVariant() : QVariant(openFiles);
            case Request::ChooseFolder:
                return folder.isEmpty() ? QVariant() : QVariant(folder);
            case Request::YesNo:
                return subFolders;
            default:
                return true;
            }
        });
    }
};

// Reads through cellText and not the item's own text, because a password cell shows something
// other than what it holds.
QStringList column(const QTreeWidget *list, int cell)
{
    QStringList values;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        values << cellText(list->topLevelItem(i), cell);
    return values;
}

} // namespace

// Tests set the answers in `dialogs` and `passwords`, start a load or a drop, and then wait with
// QTRY_VERIFY, which keeps events running until the load has ended. Only after that wait are the
// rows, the status text and the count settled enough to compare.
class TestConversionList : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests and filled once in initTestCase(). Tests that need other files on disk
    // make a folder of their own, so the ones in here stay as they are.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

    // A fresh page and controller for each test.
    std::unique_ptr<TestPage> page;
    // Declared after the page, so it is also destroyed before the page whose widgets it works on.
    std::unique_ptr<ConversionListController> list;
    Answers dialogs;
    Passwords passwords;

private slots:
    // b.pdf has 12 pages and document details, z.pdf has one page and none, and a.tif holds two
    // images. Both locked files are made from b.pdf but open with different passwords, so a
    // password that lands on the wrong row can be told from the right one.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(docmaker::makePdf(path("b.pdf"), 12, {"B title", "", "k1, k2", "B author", "B creator"}));
        QVERIFY(docmaker::makePdf(path("z.pdf"), 1));
        QVERIFY(docmaker::makeTiff(path("a.tif"), {docmaker::TiffPageSpec{}, docmaker::TiffPageSpec{}}));
        QVERIFY(docmaker::encryptPdf(path("b.pdf"), path("locked.pdf"), "secret", "owner", 256));
        QVERIFY(docmaker::encryptPdf(path("b.pdf"), path("locked2.pdf"), "other", "owner", 128));
    }

    // The answers are emptied by assignment, which keeps the two members where they are, so the
    // pointers held by the responder stay valid. The root is shown because later tests click into
    // the list and its header.
    void init()
    {
        page = std::make_unique<TestPage>();
        page->root.show();
        list = std::make_unique<ConversionListController>(&page->root);
        dialogs = {};
        passwords = {};
        dialogs.install(&passwords);
    }

    void cleanup()
    {
        // The controller goes before the page it works on. Qt Test calls this after a failed test
        // too, so a responder set by one test does not answer the dialogs of the next.
        list.reset();
        page.reset();
        platform::dialogs::setResponder({});
    }

    void openingSetsHeadingsAndHidesTheHiddenCells()
    {
        QTreeWidget *l = page->Listbox1;
        QCOMPARE(l->columnCount(), 16);
        QCOMPARE(l->headerItem()->text(0), QString("Filenames"));
        QCOMPARE(l->headerItem()->text(3), QString("PDF User Password"));
        QCOMPARE(l->headerItem()->text(9), QString("File Path"));
        // Cells from 10 up, among them the unlock password, the import root and the creator, are
        // kept with the row for the run but not shown.
        for (int c = 0; c < 16; ++c)
            QCOMPARE(l->isColumnHidden(c), c >= 10);
        QCOMPARE(l->columnWidth(0), 350);
        QCOMPARE(l->topLevelItemCount(), 0);
        // Page range (2) to author (8) can be typed into. Name (0), page count (1) and folder (9)
        // describe the file itself and stay fixed.
        for (int c = 0; c < 16; ++c)
            QCOMPARE(ListCellDelegate::isEditableColumn(c), c >= 2 && c <= 8);
    }

    void loadFilesAddsInPathOrderAndReports()
    {
        // Chosen out of order on purpose: z, b, a has to be listed as a, b, z.
        dialogs.openFiles = {path("z.pdf"), path("b.pdf"), path("a.tif")};
        list->loadfiles();
        // The load goes on after loadfiles() has returned, so nothing can be compared before it
        // ends.
        QTRY_VERIFY(!list->isLoading());
        QCOMPARE(column(page->Listbox1, NameCell), (QStringList{"a.tif", "b.pdf", "z.pdf"}));
        QCOMPARE(column(page->Listbox1, PageCountCell), (QStringList{"2", "12", "1"}));
        // A new row covers the whole document. A single page is written as 1, not as 1-1.
        QCOMPARE(column(page->Listbox1, PageRangeCell), (QStringList{"1-2", "1-12", "1"}));
        // Files picked one by one come from no import folder, so the cell holds the marker and not
        // an empty text.
        QCOMPARE(column(page->Listbox1, ImportRootCell),
                 (QStringList{noImportRoot, noImportRoot, noImportRoot}));
        QCOMPARE(column(page->Listbox1, CreatorCell), (QStringList{"", "B creator", ""}));
        // The keywords were stored as "k1, k2"; the space after the comma is gone in the list.
        QCOMPARE(column(page->Listbox1, KeywordsCell), (QStringList{"", "k1,k2", ""}));
        QCOMPARE(page->statusLines().first(), QString("3 Documents and Images added to the list"));
        // A report goes above the older text, so the hint the page started with is still the last
        // line.
        QCOMPARE(page->statusLines().last(), QString("usage hint"));
        QCOMPARE(page->totalCount->text(), QString("Total Files On List : 3"));
        QCOMPARE(list->lastFolder(), dir.path());
        // The hand-over buffer still holds the files once the load is over, in list order and not
        // in the order they were chosen.
        QCOMPARE(list->thelist.size(), size_t(3));
        QCOMPARE(list->thelist.front().name, QString("a.tif"));
        QVERIFY(!list->isloading);
        QVERIFY(page->ProgressWheel1->isHidden());
        QCOMPARE(dialogs.asked.first().title, QString("Add PDFs, TIFFs, JPG & PNG to List"));
        QCOMPARE(dialogs.asked.first().acceptLabel, QString("Add PDFs, TIFFs, JPG & PNG to List"));
        QVERIFY(dialogs.asked.first().filter.contains("*.jfif"));
        // The controller is new and knows no last folder yet, so the first dialog starts in the
        // documents folder.
        QCOMPARE(dialogs.asked.first().startDir, platform::documentsFolder());

        // The next dialog starts where the last file was; a cancel changes nothing.
        dialogs.openFiles.clear();
        list->loadfiles();
        QTRY_VERIFY(!list->isLoading());
        QCOMPARE(dialogs.asked.last().startDir, dir.path());
        QCOMPARE(page->Listbox1->topLevelItemCount(), 3);
        // One report and the hint: a cancelled dialog adds no line of its own, not even one that
        // reports 0 files.
        QCOMPARE(page->statusLines().size(), 2);
    }

    // A wrong password asks again, cancel gives up on that file only, and the
    // load goes on with the next file.
    void encryptedFilesAskUntilRightOrCancelled()
    {
        // The first two answers go to locked.pdf, wrong and then right, and the third cancels
        // locked2.pdf. This gives the three prompts compared below, two of them for the same file.
        passwords.answers = {QString("wrong"), QString("secret"), std::nullopt};
        dialogs.openFiles = {path("locked.pdf"), path("locked2.pdf"), path("z.pdf")};
        list->loadfiles();
        QTRY_VERIFY(!list->isLoading());
        QCOMPARE(passwords.askedFor,
                 (QStringList{askpassword::promptFor("locked.pdf"), askpassword::promptFor("locked.pdf"),
                              askpassword::promptFor("locked2.pdf")}));
        QCOMPARE(column(page->Listbox1, NameCell), (QStringList{"locked.pdf", "z.pdf"}));
        const FileListRow unlocked = rowOf(page->Listbox1->topLevelItem(0));
        QCOMPARE(unlocked.cells[UnlockPasswordCell], QString("secret"));
        QCOMPARE(unlocked.cells[PageCountCell], QString("12"));
        // The creator is expected empty here, although loading b.pdf, from which this file was
        // made, gives "B creator".
        QCOMPARE(unlocked.cells[CreatorCell], QString());
        // The password is held, never shown: the hidden cell shows nothing readable.
        QVERIFY(!page->Listbox1->topLevelItem(0)->text(UnlockPasswordCell).contains("secret"));
        QCOMPARE(page->statusLines().first(), QString("2 Documents and Images added to the list"));
    }

    void loadFoldersWithFiltersAndSubFolders()
    {
        QTemporaryDir tree;
        const QString root = tree.path();
        QVERIFY(QDir(root).mkpath("sub/deep"));
        QVERIFY(QFile::copy(path("b.pdf"), root + "/one.pdf"));
        // The suffix is in capitals, so the file is found only if the search ignores case.
        QVERIFY(QFile::copy(path("a.tif"), root + "/sub/two.TIF"));
        QVERIFY(QFile::copy(path("z.pdf"), root + "/sub/deep/three.pdf"));
        QVERIFY(docmaker::makeImage(root + "/four.jfif", 10, 10, Qt::red, "JPEG"));
        // The link leads back to the top of the tree. A walk that followed it would go round in
        // circles or list files again.
        QVERIFY(QFile::link(root, root + "/sub/deep/back-to-top"));

        dialogs.folder = root;
        // three.pdf is a PDF as well, but it lies two folders down. With this filter and no
        // sub-folders, only one.pdf is left of the four documents.
        list->loadfoldertype = "Include Only PDF Documents";
        dialogs.subFolders = false;
        list->loadfolders();
        QTRY_VERIFY(!list->isLoading());
        QCOMPARE(column(page->Listbox1, NameCell), (QStringList{"one.pdf"}));
        // A folder load words its report in its own way: "Document" for 0 or 1 and "Documents"
        // from 2, while a load of chosen files says "Documents and Images" even for one.
        QCOMPARE(page->statusLines().first(), QString("1 Document added to the list"));
        // The chosen folder becomes the import root, written with the separators of the platform.
        QCOMPARE(column(page->Listbox1, ImportRootCell), (QStringList{QDir::toNativeSeparators(root)}));
        // one.pdf is a copy of b.pdf, whose creator is listed when it is chosen as a file. A
        // folder load leaves the cell empty.
        QCOMPARE(column(page->Listbox1, CreatorCell), (QStringList{""}));
        // The folder is chosen first and the question about sub-folders comes second, hence the
        // indexes 0 and 1.
        QCOMPARE(dialogs.asked.at(0).text, QString("Select the Folder to Import From ..."));
        QCOMPARE(dialogs.asked.at(1).title, QString("Load All Sub Folders"));
        // The question and its explanation stand apart.
        QCOMPARE(dialogs.asked.at(1).text,
                 QString("Do You Want to Load All Supported Documents in All Sub Folders?"));
        QCOMPARE(
            dialogs.asked.at(1).explanation,
            QString(
                "By selecting 'Yes', All Supported PDF and TIFF from the Sub Folders would be included in "
                "the list."));

        // A load adds to what is listed, so the list is emptied to see the next result alone.
        page->Listbox1->clear();
        // An empty filter takes every supported type, here PDF, TIFF and JFIF.
        list->loadfoldertype = "";
        dialogs.subFolders = true;
        list->loadfolders();
        QTRY_VERIFY(!list->isLoading());
        // Each file appears once, so the link back to the top was not followed. The order is that
        // of the paths: sub/deep/three.pdf comes before sub/two.TIF.
        QCOMPARE(column(page->Listbox1, NameCell),
                 (QStringList{"four.jfif", "one.pdf", "three.pdf", "two.TIF"}));
        QCOMPARE(page->statusLines().first(), QString("4 Documents added to the list"));
        QCOMPARE(list->lastFolder(), root);

        page->Listbox1->clear();
        // Sub-folders are still included from the load before, and there is no PNG in the whole
        // tree. A load that finds nothing still ends and reports 0.
        list->loadfoldertype = "Include Only PNG Images";
        list->loadfolders();
        QTRY_VERIFY(!list->isLoading());
        QCOMPARE(page->Listbox1->topLevelItemCount(), 0);
        QCOMPARE(page->statusLines().first(), QString("0 Document added to the list"));

        // Counted before the cancel, because a cancelled choice has to write no line at all,
        // unlike the load above that found nothing.
        const int lines = page->statusLines().size();
        dialogs.folder.clear();
        list->loadfolders();
        QTRY_VERIFY(!list->isLoading());
        QCOMPARE(page->statusLines().size(), lines);
        // The cancel has to leave no trace of a load: the wheel is hidden and the flag is off, or
        // later edits of a page range would stay untidied.
        QVERIFY(page->ProgressWheel1->isHidden());
        QVERIFY(!list->isloading);
    }

    // A folder chosen through a link: the file's folder and the import root
    // come from one form, so the root is found at the start of the folder.
    void aLinkedFolderGivesOneFormOfItsPaths()
    {
        QTemporaryDir tree;
        QVERIFY(QDir(tree.path()).mkpath("real/sub"));
        QVERIFY(QFile::copy(path("b.pdf"), tree.path() + "/real/sub/one.pdf"));
        QVERIFY(QFile::link(tree.path() + "/real", tree.path() + "/link"));
        dialogs.folder = tree.path() + "/link";
        dialogs.subFolders = true;
        list->loadfolders();
        QTRY_VERIFY(!list->isLoading());
        QCOMPARE(page->Listbox1->topLevelItemCount(), 1);
        const FileListRow added = rowOf(page->Listbox1->topLevelItem(0));
        const QString root = QDir::fromNativeSeparators(added.cells[ImportRootCell]);
        // Both cells are brought to forward slashes first, so that the comparison with root + "/"
        // works on any platform.
        const QString folder = QDir::fromNativeSeparators(added.cells[FolderCell]);
        QVERIFY2(folder.startsWith(root + "/"), qPrintable(folder + " | " + root));
        // Compared by canonical path, since either form, the link or the real folder, is fine as
        // long as both cells use the same one.
        QCOMPARE(QFileInfo(root).canonicalFilePath(), QFileInfo(tree.path() + "/real").canonicalFilePath());
    }

    // Goes through the real drag events: the enter event is accepted, the drop fills a buffer, and
    // a timer hands the buffer to the loader later.
    void dropsTakeAcceptedFilesAndAddThemFromTheTimer()
    {
        QTemporaryDir drop;
        // All of these hold just "x", so whether a file is taken from the drop can depend only on
        // its name.
        for (const char *name :
             {"scan.tif", "SCAN.TIFF", "a.jpe", "b.Jpeg", "c.png", "e.jfif", "f.gif", "notes.txt"})
            QVERIFY(docmaker::writeBytes(drop.filePath(name), "x"));
        QVERIFY(QFile::copy(path("b.pdf"), drop.filePath("d.pdf")));
        QVERIFY(QDir(drop.path()).mkdir("folder.pdf"));
        QList<QUrl> urls;
        for (const char *name : {"scan.tif", "SCAN.TIFF", "a.jpe", "e.jfif", "b.Jpeg", "folder.pdf", "c.png",
                                 "f.gif", "d.pdf", "notes.txt"})
            urls << QUrl::fromLocalFile(drop.filePath(name));

        auto mime = std::make_unique<QMimeData>();
        mime->setUrls(urls);
        // A scrolling view gets its drag events on the viewport, so they are sent there and not to
        // the list itself.
        QWidget *viewport = page->Listbox1->viewport();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QVERIFY(enter.isAccepted());
        // Set by the accepted enter event. Tests that call Listbox1_DropObject directly skip that
        // event and set the flag by hand.
        QVERIFY(list->drops()->diddrag);
        QDropEvent dropEvent(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &dropEvent);

        // The folder named like a PDF is passed over by the loader, off the
        // window's thread.
        QCOMPARE(list->drops()->thelist.size(), size_t(7));
        QCOMPARE(list->drops()->thelist[0].name, QString("scan.tif"));
        QCOMPARE(list->drops()->thelist[6].name, QString("d.pdf"));
        // Marks the buffer as waiting for the timer.
        QVERIFY(list->drops()->gotdropped);
        // Nothing is opened inside the drop event itself.
        QCOMPARE(page->Listbox1->topLevelItemCount(), 0);

        // isLoading() alone could be false straight away, before the timer has picked up the
        // buffer, so the wait covers the flag too.
        QTRY_VERIFY(!list->drops()->gotdropped && !list->isLoading());
        // The two broken TIFFs (named .tif but holding "x") are refused by the adder.
        QCOMPARE(column(page->Listbox1, NameCell), (QStringList{"a.jpe", "b.Jpeg", "c.png", "d.pdf"}));
        QCOMPARE(page->statusLines().first(), QString("4 Documents and Images added to the list"));
        QCOMPARE(page->totalCount->text(), QString("Total Files On List : 4"));
        // The timer stops once the buffer has been taken, and does not keep firing on an empty
        // one.
        QVERIFY(!list->dragtimer->isActive());

        // A drop of nothing acceptable arms nothing and keeps the buffer.
        QList<QUrl> refused{QUrl::fromLocalFile(drop.filePath("f.gif")),
                            QUrl::fromLocalFile(drop.filePath("notes.txt"))};
        mime->setUrls(refused);
        QDragEnterEvent enter2(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter2);
        QDropEvent drop2(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop2);
        QVERIFY(!list->drops()->gotdropped);
        QVERIFY(!list->dragtimer->isActive());
        QCOMPARE(list->thelist.size(), size_t(7));
    }

    // A drop that arrives while an add hands its rows over in batches
    // replaces the hand-over buffer and is added after the first add. Neither
    // loses nor repeats a file, and each reports the rows it added itself.
    void aDropDuringAnAddLosesAndRepeatsNothing()
    {
        // Builds names such as early007.png. No such files are made on disk, so the counts below
        // rely on pictures being listed without being opened.
        const auto urls = [&](const QString &prefix, int count) {
            QList<QUrl> result;
            for (int i = 0; i < count; ++i)
                result << QUrl::fromLocalFile(
                    path(QString("%1%2.png").arg(prefix).arg(i, 3, 10, QChar('0'))));
            return result;
        };
        // The second drop is posted once the first add is under way; it
        // arrives when the add next lets events through.
        bool dropped = false;
        connect(page->Listbox1->model(), &QAbstractItemModel::rowsInserted, list.get(), [&] {
            // With 230 rows in the list the first add has handed over everything, and a drop from
            // then on would no longer overlap with it.
            if (dropped || page->Listbox1->topLevelItemCount() >= 230)
                return;
            // Queued, because a drop made right here would run inside the insertion that sent the
            // signal.
            QMetaObject::invokeMethod(
                list.get(),
                [&] {
                    // More than one call can be waiting before the first one runs, as the flag is
                    // set only below. The later ones have to do nothing.
                    if (dropped)
                        return;
                    dropped = true;
                    list->drops()->diddrag = true;
                    list->Listbox1_DropObject(urls("late", 3));
                },
                Qt::QueuedConnection);
        });
        list->drops()->diddrag = true;
        list->Listbox1_DropObject(urls("early", 230));
        QTRY_VERIFY(dropped && !list->drops()->gotdropped && !list->isLoading());

        QStringList names = column(page->Listbox1, NameCell);
        // 230 and 3 make 233, so a smaller number means a lost file. One lost and one repeated
        // would also give 233, which is why the names are counted again without duplicates.
        QCOMPARE(names.size(), 233);
        names.removeDuplicates();
        QCOMPARE(names.size(), 233);
        // Looked for anywhere in the status text, so the order of the reports does not matter. The
        // second has to say 3, its own rows, and not the 233 of the whole list.
        QVERIFY(page->statusLines().contains("230 Documents and Images added to the list"));
        QVERIFY(page->statusLines().contains("3 Documents and Images added to the list"));
        QCOMPARE(page->totalCount->text(), QString("Total Files On List : 233"));
    }

    // An encrypted file dropped while another is being asked for keeps its own
    // password: passwords travel with their rows.
    void eachDroppedFileKeepsItsOwnPassword()
    {
        // In the order of the paths, not of the drop: locked2.pdf is dropped first, but locked.pdf
        // is asked for first, as "." sorts before "2".
        passwords.answers = {QString("secret"), QString("other")};
        list->drops()->diddrag = true;
        list->Listbox1_DropObject(
            {QUrl::fromLocalFile(path("locked2.pdf")), QUrl::fromLocalFile(path("locked.pdf"))});
        QTRY_VERIFY(!list->drops()->gotdropped && !list->isLoading());
        QCOMPARE(column(page->Listbox1, UnlockPasswordCell), (QStringList{"secret", "other"}));
        // The copy for the run has to carry the same pairing as the list, or a document would be
        // opened with the password of another.
        const JobList table = list->populatelist();
        QCOMPARE(table[0].unlockpassword, QString("secret"));
        QCOMPARE(table[1].unlockpassword, QString("other"));
    }

    // Clear List while a load waits for a password: the load ends there,
    // nothing of it comes after the clear, and the next load runs.
    void clearListStopsALoadPartWay()
    {
        bool cleared = false;
        // Takes the place of the common responder for this test, since the answer to the password
        // prompt has to act on the list as well.
        platform::dialogs::setResponder([&](const Request &request) -> QVariant {
            if (request.kind == Request::OpenFiles)
                return dialogs.openFiles;
            if (request.kind == Request::Password) {
                // Clears from inside the prompt and still gives the right password afterwards. The
                // load has to stop even though this answer would open the file.
                list->clearList();
                cleared = true;
                return QString("secret");
            }
            return {};
        });
        dialogs.openFiles = {path("a.tif"), path("locked.pdf"), path("z.pdf")};
        list->loadfiles();
        // Waits for the prompt first, since a load that ended without one would prove nothing
        // about the clear.
        QTRY_VERIFY(cleared);
        QTRY_VERIFY(!list->isLoading());
        // One more round of events, so that rows or a report still queued by the stopped load
        // would arrive before the checks.
        QCoreApplication::processEvents();
        // a.tif comes before locked.pdf and may have been handed over already; it has to be gone
        // too.
        QCOMPARE(page->Listbox1->topLevelItemCount(), 0);
        QVERIFY(page->statusLines().isEmpty() || !page->statusLines().first().contains("added"));
        // The list has to take input again although the load ended early.
        QVERIFY(page->Listbox1->isEnabled());

        dialogs.openFiles = {path("z.pdf")};
        list->loadfiles();
        QTRY_VERIFY(!list->isLoading());
        QCOMPARE(column(page->Listbox1, NameCell), QStringList{"z.pdf"});
        QCOMPARE(page->statusLines().first(), QString("1 Documents and Images added to the list"));
    }

    void pageRangeEditsAreTidiedAndSetTheAllPagesFlag()
    {
        dialogs.openFiles = {path("b.pdf"), path("a.tif")};
        list->loadfiles();
        QTRY_VERIFY(!list->isLoading());
        // Rows: a.tif (2 pages, not a PDF), b.pdf (12 pages).
        auto *delegate = qobject_cast<ListCellDelegate *>(page->Listbox1->itemDelegate());
        QVERIFY(delegate);
        // Does by hand what the view does for an edit: it makes the editor, fills it and lets the
        // delegate write to the model. The tidying is therefore tested where it happens, without
        // any key presses.
        const auto edit = [&](int row, int cell, const QString &typed) {
            const QModelIndex index = page->Listbox1->model()->index(row, cell);
            std::unique_ptr<QWidget> editor(delegate->createEditor(page->Listbox1->viewport(), {}, index));
            QVERIFY(editor);
            qobject_cast<QLineEdit *>(editor.get())->setText(typed);
            delegate->setModelData(editor.get(), page->Listbox1->model(), index);
        };
        QTreeWidgetItem *pdf = page->Listbox1->topLevelItem(1);
        QTreeWidgetItem *tif = page->Listbox1->topLevelItem(0);
        // The spaces go and both parts stay. Pages 2 to 5 are not the whole document, so the flag
        // turns to no.
        edit(1, PageRangeCell, " 2 - 4 , 5 ");
        QCOMPARE(cellText(pdf, PageRangeCell), QString("2-4,5"));
        QCOMPARE(cellText(pdf, AllPagesCell), QString("no"));
        // Both ends are brought into the document: 0 becomes 1 and 99 becomes 12. That is every
        // page again, so the flag goes back to yes.
        edit(1, PageRangeCell, "0-99");
        QCOMPARE(cellText(pdf, PageRangeCell), QString("1-12"));
        QCOMPARE(cellText(pdf, AllPagesCell), QString("yes"));
        // Page 7 is beyond the end of a file with 2 pages and becomes the last page, 2.
        edit(0, PageRangeCell, "7");
        QCOMPARE(cellText(tif, PageRangeCell), QString("2"));
        // The flag of a row that is no PDF is left alone.
        QCOMPARE(cellText(tif, AllPagesCell), QString("yes"));
        // Only the page range is tidied; a title keeps its outer spaces.
        edit(1, TitleCell, "  New title ");
        QCOMPARE(cellText(pdf, TitleCell), QString("  New title "));

        // While a load is in progress an edit stays as typed.
        list->isloading = true;
        edit(1, PageRangeCell, "abc");
        QCOMPARE(cellText(pdf, PageRangeCell), QString("abc"));
        list->isloading = false;

        // Passwords are edited in a masked field and shown masked.
        const QModelIndex userCell = page->Listbox1->model()->index(1, UserPasswordCell);
        std::unique_ptr<QWidget> field(delegate->createEditor(page->Listbox1->viewport(), {}, userCell));
        QCOMPARE(qobject_cast<QLineEdit *>(field.get())->echoMode(), QLineEdit::Password);
        edit(1, UserPasswordCell, "p@ss word");
        QCOMPARE(cellText(pdf, UserPasswordCell), QString("p@ss word"));
        QVERIFY(!pdf->text(UserPasswordCell).contains("p@ss"));
        // The mask has one sign for each character, and "p@ss word" has nine.
        QCOMPARE(pdf->text(UserPasswordCell).size(), 9);
        // No editor at all is what keeps a cell fixed: the delegate returns null for the name, and
        // below for the folder.
        QVERIFY(!delegate->createEditor(page->Listbox1->viewport(), {},
                                        page->Listbox1->model()->index(1, NameCell)));
        QVERIFY(!delegate->createEditor(page->Listbox1->viewport(), {},
                                        page->Listbox1->model()->index(1, FolderCell)));

        // The run needs the password as it was typed, so the table has to be filled from what the
        // cell holds and not from its mask.
        const JobList table = list->populatelist();
        QCOMPARE(table[1].userpassword, QString("p@ss word"));
        QCOMPARE(table[1].title, QString("  New title "));
        QVERIFY(QFileInfo(appdata::folder()).isDir());
    }

    // "Remove" takes the selected row, not the one last previewed.
    void removeTakesTheSelectedRow()
    {
        dialogs.openFiles = {path("a.tif"), path("b.pdf"), path("z.pdf")};
        list->loadfiles();
        QTRY_VERIFY(!list->isLoading());
        QTreeWidget *l = page->Listbox1;
        // The rectangles below are in viewport coordinates, so the first row has to be in view for
        // the click to hit it.
        l->scrollToTop();
        const QRect first = l->visualItemRect(l->topLevelItem(0));
        // The rectangle belongs to the whole row, so its centre may lie in another column. Taking
        // off half the width less 20 puts the click about 20 pixels from the left edge, well
        // inside the name column of 350.
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {},
                          first.center() - QPoint(first.width() / 2 - 20, 0));
        QCOMPARE(list->selcolumn, 0);
        QCOMPARE(page->selectedFilename->text(), QString("The Current Selected File Name is a.tif"));

        // Select z.pdf through its page-range cell: no preview.
        const QRect rangeCell = l->visualRect(l->model()->index(2, PageRangeCell));
        // From here on the selected row (z.pdf) and the previewed one (a.tif) differ, which is the
        // case the test is about.
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, rangeCell.center());
        QCOMPARE(list->selcolumn, int(PageRangeCell));
        QCOMPARE(l->selectedItems().first()->text(NameCell), QString("z.pdf"));
        QCOMPARE(page->selectedFilename->text(), QString("The Current Selected File Name is a.tif"));

        // The caller owns the returned menu, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(list->Listbox1_ConstructContextualMenu(nullptr));
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions()[0]->text(), QString("Quick Preview"));
        QVERIFY(menu->actions()[1]->isEnabled());
        // The entry is passed on by its text. z.pdf has to go, and a.tif, still shown in the
        // preview, has to stay.
        list->Listbox1_ContextualMenuItemSelected("Remove");
        QCOMPARE(column(l, NameCell), (QStringList{"a.tif", "b.pdf"}));
        QCOMPARE(page->totalCount->text(), QString("Total Files On List : 2"));
        // The picture may arrive some time after the click, so it is waited for. Removing another
        // row must not blank it.
        QTRY_VERIFY2(!page->previewpic->pixmap().isNull(), "the preview keeps what it showed");

        l->clearSelection();
        // Without a selection both entries are still there but disabled, so there is no row for
        // them to act on.
        std::unique_ptr<QMenu> none(list->Listbox1_ConstructContextualMenu(nullptr));
        QVERIFY(!none->actions()[0]->isEnabled());
        QVERIFY(!none->actions()[1]->isEnabled());
    }

    void sortingByNameUsesTheNameOrder()
    {
        QTemporaryDir names;
        for (const char *name : {"10 b.png", "2 a.png", "x.png", "1 c.png"})
            QVERIFY(docmaker::writeBytes(names.filePath(name), "x"));
        dialogs.openFiles = {names.filePath("10 b.png"), names.filePath("2 a.png"), names.filePath("x.png"),
                             names.filePath("1 c.png")};
        list->loadfiles();
        QTRY_VERIFY(!list->isLoading());
        // The load puts the names in plain text order, where "10 b" comes before "2 a" because the
        // characters are compared one by one.
        QCOMPARE(column(page->Listbox1, NameCell), (QStringList{"1 c.png", "10 b.png", "2 a.png", "x.png"}));
        // Ten pixels into the first section, which keeps clear of the edge where a press would
        // resize the column.
        const int at = page->Listbox1->header()->sectionViewportPosition(0) + 10;
        QTest::mouseClick(page->Listbox1->header()->viewport(), Qt::LeftButton, {}, QPoint(at, 5));
        // The name order goes by the value of the leading number: 1, 2, 10. A name without a
        // number comes before them.
        QCOMPARE(column(page->Listbox1, NameCell), (QStringList{"x.png", "1 c.png", "2 a.png", "10 b.png"}));
        // A second press, not a double press, turns the order round.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 20);
        QTest::mouseClick(page->Listbox1->header()->viewport(), Qt::LeftButton, {}, QPoint(at, 5));
        QCOMPARE(column(page->Listbox1, NameCell), (QStringList{"10 b.png", "2 a.png", "1 c.png", "x.png"}));
        // A row added after a sort goes to the end.
        dialogs.openFiles = {path("a.tif")};
        list->loadfiles();
        QTRY_VERIFY(!list->isLoading());
        QCOMPARE(column(page->Listbox1, NameCell).last(), QString("a.tif"));
    }

    void countFollowsThePageInFront()
    {
        // Nothing has counted yet, so the label still has the text it was made with.
        QCOMPARE(page->totalCount->text(), QString("Files On List : 0"));
        list->updateCount();
        QCOMPARE(page->totalCount->text(), QString("Total Files On List : 0"));
        // Only this list has a row. The 1 on page 2 therefore comes from Listbox2, and the zeros
        // on pages 3 and 4 show that it is not counted there.
        page->Listbox2->addTopLevelItem(new QTreeWidgetItem({"x.pdf"}));
        page->tabPANEL1->setCurrentIndex(2);
        list->updateCount();
        QCOMPARE(page->totalCount->text(), QString("Total PDFs on List : 1"));
        page->tabPANEL1->setCurrentIndex(3);
        list->updateCount();
        QCOMPARE(page->totalCount->text(), QString("Total Files On List : 0"));
        page->tabPANEL1->setCurrentIndex(4);
        list->updateCount();
        QCOMPARE(page->totalCount->text(), QString("Total PDFs on List : 0"));
        // Page 5 counts the conversion list again. Four digits show that the number is written
        // without a thousands separator.
        for (int i = 0; i < 1234; ++i)
            appendRow(page->Listbox1, FileListRow{});
        page->tabPANEL1->setCurrentIndex(5);
        list->updateCount();
        QCOMPARE(page->totalCount->text(), QString("Total Files On List : 1234"));
    }

    // A loaded batch's rows land where putting each in turn `later` rows
    // above the end puts it, and the rows that land side by side go in as one
    // insertion: the view, and a screen reader watching it, hear of a run
    // once rather than of each row.
    void loadedRowsGoInPlaceWithOneInsertionForEachRun_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("batch");
        // For each row of the batch, the number of rows below it at the moment it is put in. 0
        // means the end of the list.
        QTest::addColumn<QList<int>>("later");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("insertions");
        QTest::newRow("every row at the end")
            << QStringList{"a", "b"} << QStringList{"c", "d", "e"} << QList<int>{0, 0, 0}
            << QStringList{"a", "b", "c", "d", "e"} << 1;
        // b goes in with d and e below it, giving a b d e; c, again with 2 below, lands right
        // after b. f and g go to the end. These are two runs, b c and f g, so two insertions.
        QTest::newRow("a run above rows handed over before it, then rows at the end")
            << QStringList{"a", "d", "e"} << QStringList{"b", "c", "f", "g"} << QList<int>{2, 2, 0, 0}
            << QStringList{"a", "b", "c", "d", "e", "f", "g"} << 2;
        // b has 2 rows below it (c, e), d has 1 (e) and f has none. No two of them end up side by
        // side, so each needs an insertion of its own.
        QTest::newRow("each row between rows handed over before")
            << QStringList{"a", "c", "e"} << QStringList{"b", "d", "f"} << QList<int>{2, 1, 0}
            << QStringList{"a", "b", "c", "d", "e", "f"} << 3;
        // A count equal to the length of the list, 4 here, means the very top.
        QTest::newRow("a row above every other")
            << QStringList{"b", "c", "d", "e"} << QStringList{"a"} << QList<int>{4}
            << QStringList{"a", "b", "c", "d", "e"} << 1;
    }

    void loadedRowsGoInPlaceWithOneInsertionForEachRun()
    {
        QFETCH(QStringList, listed);
        QFETCH(QStringList, batch);
        QFETCH(QList<int>, later);
        QFETCH(QStringList, after);
        QFETCH(int, insertions);
        QTreeWidget *l = page->Listbox1;
        // Returns a bare pointer, because the tree takes over its items when they are added.
        const auto rowNamed = [](const QString &name) {
            FileListRow row;
            row.cells[NameCell] = name;
            return new FileListItem(row);
        };
        for (const QString &name : listed)
            l->addTopLevelItem(rowNamed(name));
        std::vector<std::pair<QTreeWidgetItem *, size_t>> rows;
        for (qsizetype i = 0; i < batch.size(); ++i)
            rows.emplace_back(rowNamed(batch[i]), size_t(later[i]));
        // Made after the listed rows are in, so it counts only the insertions that addRows causes.
        QSignalSpy inserted(l->model(), &QAbstractItemModel::rowsInserted);
        addRows(l, rows);
        QCOMPARE(column(l, NameCell), after);
        QCOMPARE(inserted.size(), insertions);
    }

    // Bad files are left out and the load goes on; nothing crashes.
    void badInputIsLeftOutAndTheLoadGoesOn()
    {
        QTemporaryDir bad;
        QVERIFY(docmaker::writeBytes(bad.filePath("empty.pdf"), {}));
        QVERIFY(docmaker::writeBytes(bad.filePath("empty.tif"), {}));
        // Both pictures declare 100000 by 100000 pixels. Decoding one just to list it would ask
        // for gigabytes, so the load has to do without.
        QVERIFY(docmaker::writeBytes(bad.filePath("huge.tif"), docmaker::tiffDeclaring(100000, 100000)));
        QVERIFY(docmaker::writeBytes(bad.filePath("huge.png"), docmaker::pngDeclaring(100000, 100000)));
        QVERIFY(docmaker::writeBytes(bad.filePath("truncated.pdf"), "%PDF-1.4\n1 0 obj <<"));
        QVERIFY(QFile::copy(path("z.pdf"), bad.filePath("good.pdf")));
        // gone.pdf was never written. It stands in for a file that disappears between being chosen
        // and being loaded.
        dialogs.openFiles = {bad.filePath("empty.pdf"), bad.filePath("empty.tif"),
                             bad.filePath("good.pdf"),  bad.filePath("huge.png"),
                             bad.filePath("huge.tif"),  bad.filePath("truncated.pdf"),
                             bad.filePath("gone.pdf")};
        list->loadfiles();
        QTRY_VERIFY(!list->isLoading());
        // The giant pictures are listed (nothing is decoded when listing); the
        // empty, truncated and missing files are not.
        QCOMPARE(column(page->Listbox1, NameCell), (QStringList{"good.pdf", "huge.png", "huge.tif"}));
        // Seven files were chosen but the report says 3: it counts the rows added, not the files
        // asked for.
        QCOMPARE(page->statusLines().first(), QString("3 Documents and Images added to the list"));
    }
};

QTEST_MAIN(TestConversionList)
#include "tst_conversionlist.moc"
