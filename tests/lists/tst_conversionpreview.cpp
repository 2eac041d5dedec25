// The preview beside the conversion list: first page, page choice, the
// full-page view with its zoom, the quick preview window, and what happens on
// missing, locked and broken files.
#include "docmaker.h"
#include "lists/gui/conversionlistcontroller.h"
#include "lists/gui/conversionpreview.h"
#include "lists/gui/listrows.h"
#include "lists/gui/previewwindow.h"
#include "lists/gui/qpreview.h"
#include "lists/gui/zoomview.h"
#include "pagehelper/pagehelperpool.h"
#include "platform/child.h"
#include "platform/filecalls.h"
#include "platform/gui/dialogs.h"
#include "platform/pdfdocument.h"
#include "support/testsupport.h"
#include "testpage.h"
#include "ui/shared/offwindow.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// Pages load off the window thread: wait until the preview has its answer.
#define SETTLE() QTRY_VERIFY_WITH_TIMEOUT(!preview()->busy(), 20000)

using namespace lists;
using namespace lists::gui;
using docmaker::TiffPageSpec;

class TestConversionPreview : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<TestPage> page;
    std::unique_ptr<ConversionListController> list;
    QStringList messages;

    QString path(const QString &name) const { return dir.filePath(name); }
    ConversionPreview *preview() const { return list->preview(); }

    FileListRow row(const QString &name, int pages, const QString &password = {},
                    const QString &folder = {}) const
    {
        FileListRow r;
        r.cells[NameCell] = name;
        r.cells[PageCountCell] = QString::number(pages);
        r.cells[FolderCell] = QDir::toNativeSeparators(folder.isEmpty() ? dir.path() : folder);
        r.cells[UnlockPasswordCell] = password;
        r.tag = tiledNo;
        return r;
    }
    QStringList popupRows() const
    {
        QStringList rows;
        for (int i = 0; i < page->viewpageno->count(); ++i)
            rows << page->viewpageno->itemText(i);
        return rows;
    }
    QImage shown() const { return page->previewpic->pixmap().toImage(); }
    bool fitsViewer(const QImage &image) const
    {
        return !image.isNull() && image.width() <= page->previewpic->width() &&
               image.height() <= page->previewpic->height();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(docmaker::makePdf(path("twelve.pdf"), 12));
        QVERIFY(docmaker::encryptPdf(path("twelve.pdf"), path("locked.pdf"), "secret", "owner", 256));
        std::vector<TiffPageSpec> tiff(3);
        tiff[0].colour = Qt::red;
        tiff[1].colour = Qt::green;
        tiff[2].colour = Qt::blue;
        QVERIFY(docmaker::makeTiff(path("three.TIFF"), tiff));
        QVERIFY(docmaker::makeImage(path("photo.JFIF"), 1200, 900, Qt::darkYellow, "JPEG"));
        QVERIFY(docmaker::makeImage(path("photo.jpe"), 100, 100, Qt::darkYellow, "JPEG"));
        QVERIFY(docmaker::makeImage(path("small.png"), 100, 50, Qt::cyan, "PNG"));
        QVERIFY(docmaker::writeBytes(path("broken.tif"), "II*\0not really"));
        QVERIFY(docmaker::writeBytes(path("huge.png"), docmaker::pngDeclaring(100000, 100000)));
        QVERIFY(docmaker::writeBytes(path("huge.tif"), docmaker::tiffDeclaring(100000, 100000)));
    }

    void init()
    {
        page = std::make_unique<TestPage>();
        page->root.show();
        list = std::make_unique<ConversionListController>(&page->root);
        messages.clear();
        platform::dialogs::setResponder([this](const platform::dialogs::Request &r) -> QVariant {
            messages << r.text;
            return true;
        });
    }

    void cleanup()
    {
        if (previewwindow *window = previewwindow::existing())
            delete window;
        list.reset();
        page.reset();
        platform::dialogs::setResponder({});
    }

    void firstPageOfEachKind()
    {
        preview()->goshow(row("twelve.pdf", 12));
        SETTLE();
        QCOMPARE(page->selectedFilename->text(), QString("The Current Selected File Name is twelve.pdf"));
        QCOMPARE(popupRows().size(), 12);
        QCOMPARE(page->viewpageno->currentText(), QString("1"));
        QVERIFY(page->viewpageno->isEnabled());
        QVERIFY(preview()->didclick);
        // Rendered at the size it is shown at, the page's proportions kept.
        QVERIFY(fitsViewer(preview()->image()));
        const QSize pdf = preview()->image().size();
        QVERIFY(pdf.width() == page->previewpic->width() || pdf.height() == page->previewpic->height());
        QVERIFY(qAbs(pdf.width() * 792.0 / 612 - pdf.height()) <= 1.5);
        QVERIFY(fitsViewer(shown()));

        preview()->goshow(row("photo.JFIF", 1));
        SETTLE();
        QCOMPARE(popupRows(), QStringList{"1"});
        QVERIFY(!page->viewpageno->isEnabled());
        // Decoded at the viewer's size, the picture whole.
        QVERIFY(fitsViewer(preview()->image()));
        QCOMPARE(preview()->image().width(), page->previewpic->width());

        preview()->goshow(row("small.png", 1));
        SETTLE();
        QCOMPARE(preview()->image().size(), QSize(100, 50));
        QCOMPARE(shown().size(), QSize(100, 50)); // never enlarged

        preview()->goshow(row("three.TIFF", 3));
        SETTLE();
        QCOMPARE(preview()->image().pixel(0, 0), qRgb(255, 0, 0));

        // ".JPE" is listed but has no preview: the popup is filled, the viewer empty, nothing said.
        const int lines = page->statusLines().size();
        preview()->goshow(row("photo.jpe", 1));
        SETTLE();
        QCOMPARE(popupRows(), QStringList{"1"});
        QVERIFY(page->previewpic->pixmap().isNull());
        QVERIFY(!preview()->didclick);
        QCOMPARE(page->statusLines().size(), lines);
        QVERIFY(messages.isEmpty());
    }

    void pageChoiceShowsThatPage()
    {
        preview()->goshow(row("three.TIFF", 3));
        SETTLE();
        page->viewpageno->setCurrentIndex(2);
        SETTLE();
        QCOMPARE(page->viewpageno->currentText(), QString("3"));
        QCOMPARE(preview()->image().pixel(0, 0), qRgb(0, 0, 255));

        // A tiled file offers every one of its pages.
        std::vector<TiffPageSpec> tiled(3);
        for (auto &spec : tiled)
            spec.tiled = true;
        tiled[2].colour = Qt::green;
        QVERIFY(docmaker::makeTiff(path("tiled.tif"), tiled));
        FileListRow tiledRow = row("tiled.tif", 3);
        tiledRow.tag = tiledYes;
        preview()->goshow(tiledRow);
        SETTLE();
        QCOMPARE(popupRows(), (QStringList{"1", "2", "3"}));
        page->viewpageno->setCurrentIndex(2);
        SETTLE();
        QCOMPARE(preview()->image().pixel(0, 0), qRgb(0, 255, 0));

        preview()->goshow(row("twelve.pdf", 12));
        SETTLE();
        const QImage first = preview()->image();
        page->viewpageno->setCurrentIndex(2);
        SETTLE();
        QVERIFY(preview()->image() != first);
        QCOMPARE(preview()->image().size(), first.size());
    }

    // Choosing a page before anything was previewed, or of a row whose file is
    // gone, does nothing.
    void nothingHappensWithoutAPreviewedFile()
    {
        page->viewpageno->addItems({"1", "2"});
        page->viewpageno->setCurrentIndex(1);
        SETTLE();
        QVERIFY(preview()->image().isNull());
        QVERIFY(preview()->previewpic_ContextualMenuItemSelected("Enlarged View") == false);
        QVERIFY(!previewwindow::existing());
        QVERIFY(!preview()->ispreviewopen);
    }

    void missingFileIsReportedAndThePreviewEmptied()
    {
        preview()->goshow(row("twelve.pdf", 12));
        SETTLE();
        const QString remembered = preview()->thename;
        preview()->goshow(row("deleted.pdf", 4));
        SETTLE();
        QCOMPARE(messages, QStringList{"This File has been moved or deleted"});
        QCOMPARE(page->selectedFilename->text(), QString("The Current Selected File Name is deleted.pdf"));
        QVERIFY(page->previewpic->pixmap().isNull());
        QCOMPARE(page->viewpageno->count(), 0);
        QVERIFY(!page->viewpageno->isEnabled());
        QCOMPARE(preview()->thename, remembered);
    }

    // Locked with the right password, locked with a wrong one, broken, huge:
    // never a crash; only an unreadable TIFF says "Unable to Read Image".
    void lockedBrokenAndHugeFiles()
    {
        preview()->goshow(row("locked.pdf", 12, "secret"));
        SETTLE();
        QVERIFY(fitsViewer(preview()->image()));
        QCOMPARE(preview()->thepass, QString("secret"));

        preview()->goshow(row("locked.pdf", 12, "stale"));
        SETTLE();
        QVERIFY(preview()->image().isNull());
        QVERIFY(!preview()->didclick);
        page->viewpageno->setCurrentIndex(3); // ignored: nothing shown yet

        preview()->goshow(row("huge.png", 1));
        SETTLE();
        QVERIFY(preview()->image().isNull());

        preview()->goshow(row("broken.tif", 1));
        SETTLE();
        QCOMPARE(page->statusLines().first(), QString("Unable to Read Image"));
        QVERIFY(preview()->image().isNull());
        preview()->goshow(row("huge.tif", 1));
        SETTLE();
        QCOMPARE(page->statusLines().mid(0, 2),
                 (QStringList{"Unable to Read Image", "Unable to Read Image"}));
        QVERIFY(messages.isEmpty());

        // A page of a TIFF that cannot be read keeps the picture before it.
        preview()->goshow(row("three.TIFF", 5));
        SETTLE();
        page->viewpageno->setCurrentIndex(4);
        SETTLE();
        QCOMPARE(page->statusLines().first(), QString("Unable to Read Image"));
        QCOMPARE(preview()->image().pixel(0, 0), qRgb(255, 0, 0));
        QVERIFY(!page->previewpic->pixmap().isNull());
    }

    void enlargedViewFollowsPreviewsAndPageChoices()
    {
        page->Listbox1->clear();
        appendRow(page->Listbox1, row("twelve.pdf", 12));
        std::unique_ptr<QMenu> menu(preview()->previewpic_ConstructContextualMenu(nullptr));
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions()[0]->text(), QString("Enlarged View"));
        QVERIFY(!menu->actions()[0]->isEnabled());
        page->Listbox1->topLevelItem(0)->setSelected(true);
        menu.reset(preview()->previewpic_ConstructContextualMenu(nullptr));
        QVERIFY(menu->actions()[0]->isEnabled());

        preview()->goshow(row("twelve.pdf", 12));
        SETTLE();
        page->viewpageno->setCurrentIndex(2);
        SETTLE();
        preview()->previewpic_ContextualMenuItemSelected("enlarged view");
        SETTLE();
        previewwindow *window = previewwindow::existing();
        QVERIFY(window);
        QVERIFY(preview()->ispreviewopen);
        QCOMPARE(window->windowTitle(), QString("Full Page View"));
        QCOMPARE(window->imagepreview->picture().size(), QSize(1224, 1584)); // 144 dpi
        const QImage third = window->imagepreview->picture();

        page->viewpageno->setCurrentIndex(5);
        SETTLE();
        QVERIFY(window->imagepreview->picture() != third);

        // A TIFF refreshes the small preview as well; a failed preview leaves the view.
        preview()->goshow(row("three.TIFF", 3));
        SETTLE();
        QCOMPARE(window->imagepreview->picture().pixel(0, 0), qRgb(255, 0, 0));
        preview()->goshow(row("broken.tif", 1));
        SETTLE();
        QCOMPARE(window->imagepreview->picture().pixel(0, 0), qRgb(255, 0, 0));

        // Zoom buttons step until the view can go no further; then they do nothing.
        const double start = window->imagepreview->scale();
        window->pubup->click();
        QVERIFY(window->imagepreview->scale() > start);
        for (int i = 0; i < 60; ++i)
            window->pubup->click();
        QVERIFY(!window->imagepreview->canZoomIn());
        const double top = window->imagepreview->scale();
        window->pubup->click();
        QCOMPARE(window->imagepreview->scale(), top);
        for (int i = 0; i < 80; ++i)
            window->pubdown->click();
        QVERIFY(!window->imagepreview->canZoomOut());

        window->close();
        QTRY_VERIFY(!previewwindow::existing());
        QVERIFY(!preview()->ispreviewopen);
        preview()->goshow(row("twelve.pdf", 12));
        SETTLE();
        QVERIFY(!previewwindow::existing());
    }

    // The small preview holds a picture of its own size; the full-page view
    // one no larger than its side, and closing the view lets it go.
    void picturesAreNoLargerThanTheirView()
    {
        QVERIFY(docmaker::makeTiff(path("wide.tif"), {TiffPageSpec{.width = 30000, .height = 3}}));
        preview()->goshow(row("wide.tif", 1));
        SETTLE();
        QCOMPARE(preview()->image().width(), page->previewpic->width());
        preview()->updatebigview(path("wide.tif"));
        SETTLE();
        previewwindow *window = previewwindow::existing();
        QVERIFY(window);
        QCOMPARE(window->imagepreview->picture().width(), lists::fullPageSide);
        QVERIFY(preview()->image().width() <= 2 * page->previewpic->width());
        window->close();
        QTRY_VERIFY(!previewwindow::existing());
    }

    // Three quick selections: the last one asked for is shown, whatever the
    // order the answers come in; a hostile page among them is stopped.
    void theNewestSelectionWins()
    {
        QVERIFY(docmaker::writeBytes(path("paths.pdf"), docmaker::pathBombPdf(100)));
        preview()->goshow(row("paths.pdf", 1));
        QVERIFY(preview()->busy());
        preview()->goshow(row("twelve.pdf", 12));
        preview()->goshow(row("small.png", 1));
        SETTLE();
        QCOMPARE(preview()->image().size(), QSize(100, 50));
        QCOMPARE(page->selectedFilename->text(), QString("The Current Selected File Name is small.png"));
        QVERIFY(!page->ProgressWheel1->isVisible());
        QVERIFY(page->statusLines().isEmpty() || page->statusLines().first() != "Unable to Read Image");
    }

    // The page helpers are held while a page is asked for, so that they keep
    // the document between the pages of a burst, and let go once none is.
    void theHelpersAreHeldWhileAPageIsPending()
    {
        const platform::PageHelperPool &pool = platform::PageHelperPool::shared();
        QVERIFY(!pool.held());
        preview()->goshow(row("twelve.pdf", 12));
        QVERIFY(preview()->busy());
        QVERIFY(pool.held());
        SETTLE();
        QVERIFY(!pool.held());
        page->viewpageno->setCurrentIndex(4);
        page->viewpageno->setCurrentIndex(7);
        QVERIFY(pool.held());
        SETTLE();
        QCOMPARE(page->viewpageno->currentText(), QString("8"));
        QVERIFY(!pool.held());
        // A file that went away drops the pending page, and once the loader
        // found it gone (off the window's thread), the hold with it.
        page->viewpageno->setCurrentIndex(2);
        QVERIFY(pool.held());
        preview()->goshow(row("deleted.tif", 1));
        SETTLE();
        QVERIFY(!preview()->busy());
        QVERIFY(!pool.held());
        QCOMPARE(messages.last(), QString("This File has been moved or deleted"));
    }

    // Emptying the page pop-up for a missing file chooses no page: no stray
    // "Unable to Read Image" after a TIFF preview.
    void aMissingFileAfterATiffAddsNoStatusLine()
    {
        preview()->goshow(row("three.TIFF", 3));
        SETTLE();
        QVERIFY(preview()->didclick);
        const QStringList before = page->statusLines();
        preview()->goshow(row("deleted.tif", 1));
        SETTLE();
        QCOMPARE(page->statusLines(), before);
        QCOMPARE(messages, QStringList{"This File has been moved or deleted"});
    }

    // "Remove" takes the selected row; the selection that moves on to the
    // next row is not a choice of the user's, so the preview stays.
    void removeKeepsThePreview()
    {
        appendRow(page->Listbox1, row("twelve.pdf", 12));
        appendRow(page->Listbox1, row("small.png", 1));
        list->selcolumn = 0;
        page->Listbox1->setCurrentItem(page->Listbox1->topLevelItem(0));
        SETTLE();
        QCOMPARE(preview()->thename, path("twelve.pdf"));
        list->Listbox1_ContextualMenuItemSelected("Remove");
        SETTLE();
        QCOMPARE(page->Listbox1->topLevelItemCount(), 1);
        QCOMPARE(preview()->thename, path("twelve.pdf"));
        QCOMPARE(page->selectedFilename->text(), QString("The Current Selected File Name is twelve.pdf"));
        QVERIFY(fitsViewer(preview()->image()));
    }

    // The quick preview opens a PDF once and turns its pages in that same
    // document: a file that goes away once shown still pages on.
    void quickPreviewKeepsTheDocumentItOpened()
    {
        QTemporaryDir own;
        QVERIFY(QFile::copy(path("twelve.pdf"), own.filePath("copy.pdf")));
        appendRow(page->Listbox1, row("copy.pdf", 12, {}, own.path()));
        page->Listbox1->topLevelItem(0)->setSelected(true);
        list->Listbox1_ContextualMenuItemSelected("Quick Preview");
        QTRY_VERIFY_WITH_TIMEOUT(list->qp, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!list->qp->busy(), 20000);
        QVERIFY(QFile::remove(own.filePath("copy.pdf")));
        list->qp->showPage(12);
        QTRY_VERIFY_WITH_TIMEOUT(!list->qp->busy(), 20000);
        QCOMPARE(list->qp->currentPage(), 12);
        QVERIFY(!list->qp->picture().isNull());
    }

    void quickPreviewShowsTheSelectedFile()
    {
        appendRow(page->Listbox1, row("twelve.pdf", 12));
        appendRow(page->Listbox1, row("gone.pdf", 1));
        page->Listbox1->topLevelItem(0)->setSelected(true);
        list->Listbox1_ContextualMenuItemSelected("Quick Preview");
        QTRY_VERIFY_WITH_TIMEOUT(list->qp, 20000);
        QCOMPARE(list->qp->thefile, path("twelve.pdf"));
        QCOMPARE(list->qp->numberOfPreviewItems(), 1);
        QCOMPARE(list->qp->previewItemAtIndex(7), path("twelve.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(!list->qp->busy(), 20000);
        QCOMPARE(list->qp->pageCount(), 12);
        QVERIFY(!list->qp->picture().isNull());
        list->qp->nextButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!list->qp->busy(), 20000);
        QCOMPARE(list->qp->currentPage(), 2);
        QVERIFY(!list->qp->picture().isNull());

        list->selcolumn = 2; // selected from another column: no preview, no message
        page->Listbox1->setCurrentItem(page->Listbox1->topLevelItem(1));
        list->Listbox1_ContextualMenuItemSelected("Quick Preview");
        QTRY_COMPARE_WITH_TIMEOUT(offwindow::askers().activeThreadCount(), 0, 20000);
        QCoreApplication::processEvents();
        QVERIFY(!list->qp);
        QVERIFY(messages.isEmpty());
    }

    // A quick preview of a file on a share that stopped answering keeps no
    // window waiting: the look at the file waits off the window's thread,
    // and once the share is found gone nothing opens, and the list's status
    // says which file could not be read and why, as a run would; no box.
    void quickPreviewOfAFileOnAShareThatStoppedAnsweringHoldsNoWindow()
    {
        testsupport::ShareFolder share;
        if (!share.valid())
            QSKIP("no mount apart from the home to stand for a share");
        QVERIFY(QFile::copy(path("twelve.pdf"), share.filePath("gone.pdf")));
        const testsupport::ShortStretches stretches("2000");
        testsupport::FailingShare failing(share.filePath("gone.pdf"), 0, true,
                                          testsupport::FailingCalls::All);
        appendRow(page->Listbox1, row("gone.pdf", 12, {}, share.path()));
        page->Listbox1->topLevelItem(0)->setSelected(true);
        const QStringList before = page->statusLines();
        list->Listbox1_ContextualMenuItemSelected("Quick Preview");
        // Back on the window's thread while the look still waits.
        QCOMPARE(offwindow::askers().activeThreadCount(), 1);
        QCOMPARE(page->statusLines(), before);
        QTRY_COMPARE_WITH_TIMEOUT(offwindow::askers().activeThreadCount(), 0, 60000);
        QCoreApplication::processEvents();
        QVERIFY(!list->qp);
        QCOMPARE(page->statusLines(),
                 QStringList{"gone.pdf could not be read: its file or folder stopped answering"} + before);
        QVERIFY(messages.isEmpty());
        failing.release();
        QTRY_VERIFY_WITH_TIMEOUT(platform::childrenLetGo().empty(), 60000);
    }

    // A quick preview's look that still waits on a share that stopped
    // answering ends at once when its list goes, or at a Quit: nothing waits
    // out the stuck stretch for an answer nobody hears, and a look ended so
    // says nothing of the file.
    void quickPreviewLookEndsWithItsListOrAQuit_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::newRow("the list goes") << false;
        QTest::newRow("quit") << true;
    }
    void quickPreviewLookEndsWithItsListOrAQuit()
    {
        QFETCH(bool, quit);
        testsupport::ShareFolder share;
        if (!share.valid())
            QSKIP("no mount apart from the home to stand for a share");
        QVERIFY(QFile::copy(path("twelve.pdf"), share.filePath("gone.pdf")));
        // Far longer than the look takes to end where it is ended.
        const testsupport::ShortStretches stretches("120000");
        testsupport::FailingShare failing(share.filePath("gone.pdf"), 0, true,
                                          testsupport::FailingCalls::All);
        appendRow(page->Listbox1, row("gone.pdf", 12, {}, share.path()));
        list->selcolumn = 2; // the quick preview alone looks at the file
        page->Listbox1->topLevelItem(0)->setSelected(true);
        const QStringList before = page->statusLines();
        list->Listbox1_ContextualMenuItemSelected("Quick Preview");
        QTRY_VERIFY_WITH_TIMEOUT(failing.stalled(), 60000);
        if (quit)
            platform::filecalls::quitAll();
        else
            list.reset();
        QTRY_COMPARE_WITH_TIMEOUT(offwindow::askers().activeThreadCount(), 0, 60000);
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(page->statusLines(), before);
        QVERIFY(messages.isEmpty());
        if (list)
            QVERIFY(!list->qp);
        failing.release();
        QTRY_VERIFY_WITH_TIMEOUT(platform::childrenLetGo().empty(), 60000);
    }
};

QTEST_MAIN(TestConversionPreview)
#include "tst_conversionpreview.moc"
