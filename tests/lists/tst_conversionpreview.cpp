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
#include "platform/gui/dialogs.h"
#include "platform/pdfdocument.h"
#include "testpage.h"

#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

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
        QCOMPARE(page->selectedFilename->text(), QString("The Current Selected File Name is twelve.pdf"));
        QCOMPARE(popupRows().size(), 12);
        QCOMPARE(page->viewpageno->currentText(), QString("1"));
        QVERIFY(page->viewpageno->isEnabled());
        QVERIFY(preview()->didclick);
        QCOMPARE(preview()->image().size(), QSize(612, 792)); // 72 dpi
        QVERIFY(shown().width() <= page->previewpic->width() &&
                shown().height() <= page->previewpic->height());

        preview()->goshow(row("photo.JFIF", 1));
        QCOMPARE(popupRows(), QStringList{"1"});
        QVERIFY(!page->viewpageno->isEnabled());
        // A thumbnail at most twice the viewer's width.
        QCOMPARE(preview()->image().width(), 2 * page->previewpic->width());

        preview()->goshow(row("small.png", 1));
        QCOMPARE(preview()->image().size(), QSize(100, 50));
        QCOMPARE(shown().size(), QSize(100, 50)); // never enlarged

        preview()->goshow(row("three.TIFF", 3));
        QCOMPARE(preview()->image().pixel(0, 0), qRgb(255, 0, 0));

        // ".JPE" is listed but has no preview: the popup is filled, the viewer empty, nothing said.
        const int lines = page->statusLines().size();
        preview()->goshow(row("photo.jpe", 1));
        QCOMPARE(popupRows(), QStringList{"1"});
        QVERIFY(page->previewpic->pixmap().isNull());
        QVERIFY(!preview()->didclick);
        QCOMPARE(page->statusLines().size(), lines);
        QVERIFY(messages.isEmpty());
    }

    void pageChoiceShowsThatPage()
    {
        preview()->goshow(row("three.TIFF", 3));
        page->viewpageno->setCurrentIndex(2);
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
        QCOMPARE(popupRows(), (QStringList{"1", "2", "3"}));
        page->viewpageno->setCurrentIndex(2);
        QCOMPARE(preview()->image().pixel(0, 0), qRgb(0, 255, 0));

        preview()->goshow(row("twelve.pdf", 12));
        const QImage first = preview()->image();
        page->viewpageno->setCurrentIndex(2);
        QVERIFY(preview()->image() != first);
        QCOMPARE(preview()->image(), platform::PdfDocument::open(path("twelve.pdf")).renderPage(2, 72));
    }

    // Choosing a page before anything was previewed, or of a row whose file is
    // gone, does nothing.
    void nothingHappensWithoutAPreviewedFile()
    {
        page->viewpageno->addItems({"1", "2"});
        page->viewpageno->setCurrentIndex(1);
        QVERIFY(preview()->image().isNull());
        QVERIFY(preview()->previewpic_ContextualMenuItemSelected("Enlarged View") == false);
        QVERIFY(!previewwindow::existing());
        QVERIFY(!preview()->ispreviewopen);
    }

    void missingFileIsReportedAndThePreviewEmptied()
    {
        preview()->goshow(row("twelve.pdf", 12));
        const QString remembered = preview()->thename;
        preview()->goshow(row("deleted.pdf", 4));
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
        QCOMPARE(preview()->image().size(), QSize(612, 792));
        QCOMPARE(preview()->thepass, QString("secret"));

        preview()->goshow(row("locked.pdf", 12, "stale"));
        QVERIFY(preview()->image().isNull());
        QVERIFY(!preview()->didclick);
        page->viewpageno->setCurrentIndex(3); // ignored: nothing shown yet

        preview()->goshow(row("huge.png", 1));
        QVERIFY(preview()->image().isNull());

        preview()->goshow(row("broken.tif", 1));
        QCOMPARE(page->statusLines().first(), QString("Unable to Read Image"));
        QVERIFY(preview()->image().isNull());
        preview()->goshow(row("huge.tif", 1));
        QCOMPARE(page->statusLines().mid(0, 2),
                 (QStringList{"Unable to Read Image", "Unable to Read Image"}));
        QVERIFY(messages.isEmpty());

        // A page of a TIFF that cannot be read keeps the picture before it.
        preview()->goshow(row("three.TIFF", 5));
        page->viewpageno->setCurrentIndex(4);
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
        page->viewpageno->setCurrentIndex(2);
        preview()->previewpic_ContextualMenuItemSelected("enlarged view");
        previewwindow *window = previewwindow::existing();
        QVERIFY(window);
        QVERIFY(preview()->ispreviewopen);
        QCOMPARE(window->windowTitle(), QString("Full Page View"));
        QCOMPARE(window->imagepreview->picture().size(), QSize(1224, 1584)); // 144 dpi
        const QImage third = window->imagepreview->picture();

        page->viewpageno->setCurrentIndex(5);
        QVERIFY(window->imagepreview->picture() != third);

        // A TIFF refreshes the small preview as well; a failed preview leaves the view.
        preview()->goshow(row("three.TIFF", 3));
        QCOMPARE(window->imagepreview->picture().pixel(0, 0), qRgb(255, 0, 0));
        preview()->goshow(row("broken.tif", 1));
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
        QVERIFY(!previewwindow::existing());
    }

    void fullPageTiffIsLimitedTo20000Pixels()
    {
        QVERIFY(docmaker::makeTiff(path("wide.tif"), {TiffPageSpec{.width = 30000, .height = 3}}));
        preview()->goshow(row("wide.tif", 1));
        QCOMPARE(preview()->image().width(), 5000);
        preview()->updatebigview(path("wide.tif"));
        QCOMPARE(preview()->image().width(), 20000);
        QVERIFY(previewwindow::existing());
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
        QVERIFY(list->qp);
        QVERIFY(QFile::remove(own.filePath("copy.pdf")));
        list->qp->showPage(12);
        QCOMPARE(list->qp->currentPage(), 12);
        QVERIFY(!list->qp->picture().isNull());
    }

    void quickPreviewShowsTheSelectedFile()
    {
        appendRow(page->Listbox1, row("twelve.pdf", 12));
        appendRow(page->Listbox1, row("gone.pdf", 1));
        page->Listbox1->topLevelItem(0)->setSelected(true);
        list->Listbox1_ContextualMenuItemSelected("Quick Preview");
        QVERIFY(list->qp);
        QCOMPARE(list->qp->thefile, path("twelve.pdf"));
        QCOMPARE(list->qp->numberOfPreviewItems(), 1);
        QCOMPARE(list->qp->previewItemAtIndex(7), path("twelve.pdf"));
        QCOMPARE(list->qp->pageCount(), 12);
        QVERIFY(!list->qp->picture().isNull());
        list->qp->nextButton->click();
        QCOMPARE(list->qp->currentPage(), 2);
        QVERIFY(!list->qp->picture().isNull());

        list->selcolumn = 2; // selected from another column: no preview, no message
        page->Listbox1->setCurrentItem(page->Listbox1->topLevelItem(1));
        list->Listbox1_ContextualMenuItemSelected("Quick Preview");
        QVERIFY(!list->qp);
        QVERIFY(messages.isEmpty());
    }
};

QTEST_MAIN(TestConversionPreview)
#include "tst_conversionpreview.moc"
