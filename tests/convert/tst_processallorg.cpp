// The earlier image run reached through the window: it works on copies of the
// window's snapshot and run table on the calling thread, leaves the run state
// finished, and Start still runs the current engine.

#include "convert/gui/conversionscreen.h"
#include "lists/docmaker.h"
#include "lists/filelistrow.h"
#include "lists/gui/listrows.h"
#include "mainwindow/windowfixture.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Calls processallorg() on a window whose options and file table are set by hand, then checks the
// run state, the window and the TIFF on disk, using exiftool and tiffinfo. The call returns when
// the work is done, so those checks need no waiting, while the last test goes through Start and
// has to wait. The input and output folders are shared by all the tests, so init() renews the
// window and empties the output before each one.
class RunWindow : public mainWindow
{
public:
    void savesettings() override {}
    void loadsettings() override {}
};

// With -s3 exiftool prints the bare value, such as "595x842", and trimming takes off the line end.
QString imageSize(const QString &path)
{
    const auto result = testsupport::runTool("exiftool", {"-s3", "-ImageSize", path});
    return QString::fromUtf8(result.standardOutput).trimmed();
}

// The name must stay that of the PDF made by init(), which lies in the folder passed here.
lists::ConversionJobRow letterRow(const QString &folder)
{
    lists::ConversionJobRow row;
    row.folder = folder;
    row.name = QStringLiteral("letter.pdf");
    row.pagecount = 1;
    row.pagerange = QStringLiteral("1");
    return row;
}

// The window's snapshot as Start would have left it: one Letter page to a
// single-page TIFF at 300 dpi, resized to A4 paper.
void setSnapshot(mainWindow &window, const QString &saveIn)
{
    window.conversionScreen->options.mimageformat = QStringLiteral("Extract to Multiple Single Page TIFF");
    window.conversionScreen->options.msavein = saveIn + u'/';
    window.conversionScreen->options.mdotperinch = 300;
    window.conversionScreen->options.mzoomfactor = 1;
    window.conversionScreen->options.mresizingmethod = QStringLiteral("By Paper Size");
    window.conversionScreen->options.mpapersize = QStringLiteral("A4");
    window.conversionScreen->options.mtiffcompression = 5;
    // The single page still comes out as letter.TIF, without the page part of this pattern, and
    // the tests look for it under that name.
    window.conversionScreen->options.msinglenameformat = QStringLiteral("{Filename} Page {PageNo}");
    window.conversionScreen->options.mzeropadding = 1;
    window.conversionScreen->options.mtextalignment = QStringLiteral("None");
    window.conversionScreen->options.mwatermarkalignment = QStringLiteral("None");
}

} // namespace

class tst_processallorg : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void theEarlierRunWorksOnCopiesAndEndsFinished();
    void aRunInProgressKeepsTheRunStateToItself();
    void startStillRunsTheCurrentEngine();

private:
    std::unique_ptr<RunWindow> window;
    std::unique_ptr<DialogLog> dialogs;
    QTemporaryDir in, out;
};

void tst_processallorg::init()
{
    window.reset();
    dialogs.reset();
    dialogs = std::make_unique<DialogLog>();
    window = std::make_unique<RunWindow>();
    // The PDF is made once and serves all the tests, as the input folder lives as long as the test
    // object.
    if (!QFile::exists(in.filePath("letter.pdf")))
        QVERIFY(docmaker::makePdf(in.filePath("letter.pdf"), 1));
    // Two tests write the same letter.TIF and a third expects an empty folder, so a file left over
    // could pass for a result or fail that check.
    for (const QString &name : QDir(out.path()).entryList(QDir::Files))
        QVERIFY(QFile::remove(out.filePath(name)));
}

void tst_processallorg::theEarlierRunWorksOnCopiesAndEndsFinished()
{
    setSnapshot(*window, out.path());
    window->conversionScreen->filelist = {letterRow(in.path())};
    window->conversionScreen->llistcount = 0;
    window->processallorg();

    QVERIFY(!window->conversionScreen->conversionRun.isrunning());
    QVERIFY(window->conversionScreen->conversionRun.boliao());
    QVERIFY(window->conversionScreen->conversionRun.texttoadd().startsWith("letter.TIF has been Saved\n"));
    QVERIFY(window->conversionScreen->conversionRun.texttoadd().contains(
        "Resizing letter.pdf from 612x792 to 595x842\n"));
    // The paper in points, on the window and on the page; the run's 300 dpi is
    // only stamped.
    QCOMPARE(window->conversionScreen->paperwidth, 595);
    QCOMPARE(window->conversionScreen->paperheight, 842);
    QCOMPARE(imageSize(out.filePath("letter.TIF")), QString("595x842"));
    const auto info = testsupport::runTool("tiffinfo", {out.filePath("letter.TIF")});
    QVERIFY(QString::fromUtf8(info.standardOutput).contains("Resolution: 300, 300"));
    // The window keeps its table and snapshot.
    QCOMPARE(window->conversionScreen->filelist.size(), size_t(1));
    QCOMPARE(window->conversionScreen->options.mresizingmethod, QString("By Paper Size"));
}

// begin() stands for a run already under way. processallorg() must then return without writing a
// file, adding a line or closing the run, so the test still finds it running and closes it itself.
void tst_processallorg::aRunInProgressKeepsTheRunStateToItself()
{
    setSnapshot(*window, out.path());
    window->conversionScreen->filelist = {letterRow(in.path())};
    QVERIFY(window->conversionScreen->conversionRun.begin());
    window->conversionScreen->conversionRun.prependtexttoadd("a run of its own");
    window->processallorg();
    QVERIFY(window->conversionScreen->conversionRun.isrunning());
    QCOMPARE(window->conversionScreen->conversionRun.texttoadd(), QString("a run of its own\n"));
    QVERIFY(QDir(out.path()).entryList(QDir::Files).isEmpty());
    window->conversionScreen->conversionRun.close();
}

void tst_processallorg::startStillRunsTheCurrentEngine()
{
    auto *list = window->findChild<QTreeWidget *>("Listbox1");
    lists::FileListRow row;
    row.cells[lists::NameCell] = "letter.pdf";
    row.cells[lists::PageCountCell] = "1";
    row.cells[lists::PageRangeCell] = "1";
    row.cells[lists::FolderCell] = in.path();
    row.tag = lists::tiledNo;
    lists::gui::appendRow(list, row);
    auto *mode = window->findChild<QComboBox *>("imageformat");
    // findText() gives -1 for a missing entry, which would leave the box without a selection.
    mode->setCurrentIndex(mode->findText("Extract to Multiple Single Page TIFF"));
    auto *dpi = window->findChild<QComboBox *>("dotperinch");
    dpi->setCurrentIndex(dpi->findText("300"));
    QVERIFY(dpi->currentText() == "300");
    controls::setText(window.get(), "savein", out.path() + "/");
    window->NSToolbarStart_Action();
    QTRY_VERIFY_WITH_TIMEOUT(!window->conversionScreen->conversionRun.isrunning(), 60000);
    // Letter is 8.5 by 11 inches, which at 300 dpi makes 2550 by 3300 pixels. The earlier run
    // gives 595x842 under the same file name, so the size tells which engine worked.
    QCOMPARE(imageSize(out.filePath("letter.TIF")), QString("2550x3300"));
}

QTEST_MAIN(tst_processallorg)
#include "tst_processallorg.moc"
