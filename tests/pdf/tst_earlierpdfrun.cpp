// The earlier options snapshot and the earlier PDF run through the real
// window: what the snapshot writes and keeps, a run over every input kind on
// the calling thread, and Start still running the current policy.

#include "convert/runsnapshot.h"
#include "lists/docmaker.h"
#include "lists/filelistrow.h"
#include "lists/gui/listrows.h"
#include "mainwindow/windowfixture.h"
#include "settings/gui/preferencespage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Once the object is built, a call to either settings hook does nothing, so the values a test puts
// in the controls are neither replaced nor stored through them.
class RunWindow : public mainWindow
{
public:
    void savesettings() override {}
    void loadsettings() override {}
};

struct Input {
    QString name;
    QString range;
    QString pages;
};

// Page counts and ranges go in as text, just as the cells hold them. The rows are appended in the
// order of `inputs`, and a merged file takes its pages in that order.
void addRows(mainWindow &window, const std::vector<Input> &inputs, const QString &folder)
{
    auto *list = window.findChild<QTreeWidget *>("Listbox1");
    for (const Input &input : inputs) {
        lists::FileListRow row;
        row.cells[lists::NameCell] = input.name;
        row.cells[lists::PageCountCell] = input.pages;
        row.cells[lists::PageRangeCell] = input.range;
        row.cells[lists::FolderCell] = folder;
        // The suffix alone decides this, and the comparison is case-sensitive: "a.pdf" gives yes,
        // while "a.PDF" would give no.
        row.cells[lists::IsPdfCell] = input.name.endsWith(".pdf") ? "yes" : "no";
        row.cells[lists::ImportRootCell] = lists::noImportRoot;
        row.tag = lists::tiledNo;
        lists::gui::appendRow(list, row);
    }
}

// Selects by the exact text of an entry, so a reworded entry fails here. QVERIFY2 returns from
// this helper only: the test is marked failed, but its caller carries on with the old choice.
void choose(mainWindow &window, const char *name, const QString &text)
{
    auto *box = window.findChild<QComboBox *>(name);
    QVERIFY2(box, name);
    const int row = box->findText(text);
    QVERIFY2(row >= 0, qPrintable(text));
    box->setCurrentIndex(row);
}

// The exit code is dropped and both streams are joined, so a tool's error message reaches the
// caller as ordinary text.
QString tool(const QString &program, const QStringList &args)
{
    const auto r = testsupport::runTool(program, args);
    return QString::fromUtf8(r.standardOutput + r.standardError);
}

// The value after "key:", or an empty string when no line has it. With a page given, pdfinfo
// prints that page's size under a padded label, so the key must carry the same spaces, as in "Page
// 2 size".
QString pdfinfo(const QString &pdf, const QString &key, int page = 0)
{
    QStringList args{pdf};
    if (page > 0)
        args = QStringList{"-f", QString::number(page), "-l", QString::number(page), pdf};
    for (const QString &line : tool("pdfinfo", args).split('\n'))
        if (line.startsWith(key + ":"))
            return line.mid(key.size() + 1).trimmed();
    return {};
}

// "w x h enc" of every picture, in page order.
QStringList pictures(const QString &pdf)
{
    QStringList seen;
    const QStringList lines = tool("pdfimages", {"-list", pdf}).split('\n', Qt::SkipEmptyParts);
    // The first two lines are the column titles and a rule. In a row the fields 3, 4 and 8 are
    // width, height and encoding, so "2 0 image 100 50 rgb 3 8 image" becomes "100x50 image".
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList c = lines[i].simplified().split(' ');
        if (c.size() > 8)
            seen << c[3] + "x" + c[4] + " " + c[8];
    }
    return seen;
}

// A picture stating `dpi` dots per inch.
bool makePicture(const QString &path, int width, int height, double dpi, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 30));
    // QImage holds whole dots per metre, so the figure is rounded: 300 / 0.0254 gives 11811, and
    // 72 / 0.0254 gives 2835.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    return image.save(path, format);
}

// A protected file also yields false here, since no password is passed. `started` is tested so
// that a qpdf that could not be launched does not count as a pass.
bool checks(const QString &pdf)
{
    const auto r = testsupport::runTool("qpdf", {"--check", pdf});
    return r.started && r.exitCode == 0;
}

} // namespace

class tst_earlierpdfrun : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void theSnapshotKeepsFiveMembersAndStoresTheVersionCode();
    void theEarlierRunTakesEveryInputKindOnTheCallingThread();
    void startStillRunsTheCurrentPolicy();

private:
    std::unique_ptr<RunWindow> window;
    std::unique_ptr<DialogLog> dialogs;
    std::unique_ptr<QTemporaryDir> dir;
    QString in() const { return dir->filePath("in"); }
    QString out() const { return dir->filePath("out"); }
    // A 300 x 150 pixel JPEG stating 300 dpi.
    void makeScan() { QVERIFY(makePicture(in() + "/scan.jpg", 300, 150, 300, "JPEG")); }
};

void tst_earlierpdfrun::init()
{
    // Runs before each test. The old window is destroyed while its log still exists, and the new
    // log is made before the new window, so it is already there during the window's constructor.
    window.reset();
    dialogs.reset();
    dialogs = std::make_unique<DialogLog>();
    window = std::make_unique<RunWindow>();
    dir = std::make_unique<QTemporaryDir>();
    QDir().mkpath(in());
    QDir().mkpath(out());
    controls::setText(window.get(), "savein", out());
}

void tst_earlierpdfrun::theSnapshotKeepsFiveMembersAndStoresTheVersionCode()
{
    choose(*window, "pdfversionnumber", "PDF/A 3u");
    choose(*window, "watermarkresizeto", "Same Size As Page");
    choose(*window, "jpegcolorspace", "Grayscale");
    controls::setText(window.get(), "pdfcreatortag", "Scanner");
    controls::setText(window.get(), "pdftitle", "  Annual report ");
    window->findChild<QCheckBox *>("keeptree")->setChecked(true);
    window->findChild<QCheckBox *>("allowannotation")->setChecked(true);
    window->preferences->setCaptionColor(QColor(10, 20, 30));
    // The five members get values that differ from what the controls now hold, so a write to one
    // of them by mpdfcompress would show.
    window->mpdfcreator = "sentinel creator";
    window->mwatermarksizep = "sentinel size";
    window->mkeeptree = false;
    window->mjpegcolorspace = "sentinel space";
    window->mallowannotation = false;

    window->mpdfcompress();
    // One choice, two forms: PDF/A 3u is held as 22 with the flag set here, and as 14 with the
    // flag clear after the current snapshot. The number means nothing without mpdfversioniscode.
    QCOMPARE(window->mpdfversionnumber, qint64(22));
    QVERIFY(window->mpdfversioniscode);
    QCOMPARE(window->mwatermarksize, qint64(10));
    QCOMPARE(window->mpdftitle, QString("Annual report"));
    // Red and blue were given different values, so swapped channels would fail.
    QCOMPARE(window->mtextred, qint64(10));
    QCOMPARE(window->mtextblue, qint64(30));
    QCOMPARE(window->mpdfcreator, QString("sentinel creator"));
    QCOMPARE(window->mwatermarksizep, QString("sentinel size"));
    QVERIFY(!window->mkeeptree);
    QCOMPARE(window->mjpegcolorspace, QString("sentinel space"));
    QVERIFY(!window->mallowannotation);

    // The current snapshot writes all five and stores the row.
    window->populatesettings(convert::SnapshotPolicy::current());
    QCOMPARE(window->mpdfversionnumber, qint64(14));
    QVERIFY(!window->mpdfversioniscode);
    QCOMPARE(window->mpdfcreator, QString("Scanner"));
    QCOMPARE(window->mwatermarksizep, QString("Same Size As Page"));
    QVERIFY(window->mkeeptree);
    QCOMPARE(window->mjpegcolorspace, QString("Grayscale"));
    QVERIFY(window->mallowannotation);
}

void tst_earlierpdfrun::theEarlierRunTakesEveryInputKindOnTheCallingThread()
{
    QVERIFY(docmaker::makePdf(in() + "/a.pdf", 1));
    docmaker::TiffPageSpec tiffPage;
    tiffPage.width = 100;
    tiffPage.height = 50;
    tiffPage.xResolution = 200;
    QVERIFY(docmaker::makeTiff(in() + "/two.tif", {tiffPage, tiffPage}));
    QVERIFY(makePicture(in() + "/pic.png", 60, 40, 72, "PNG"));
    makeScan();
    addRows(*window,
            {{"a.pdf", "1", "1"}, {"two.tif", "1-2", "2"}, {"pic.png", "1", "1"}, {"scan.jpg", "1", "1"}},
            in());
    choose(*window, "imageformat", "Merge All Documents to a Single PDF File");
    choose(*window, "pdfversionnumber", "PDF 1.5");
    controls::setText(window.get(), "combinefilename", "Earlier.pdf");
    choose(*window, "pdfpasswordoptions", "Use Default Passwords");
    controls::setText(window.get(), "pdfuserpassword", "secret");

    // The snapshot copies the controls at the moment of the call, so it has to follow the last
    // choice made above; a later change would not reach the members it fills.
    window->mpdfcompress();
    window->populatelist();
    window->processallpdf1();

    // No event loop turns between the call and these checks, so the run must be over by the time
    // processallpdf1 returns.
    QVERIFY(window->conversionRun.boliao());
    QVERIFY(!window->conversionRun.isrunning());
    QVERIFY(window->mpdfuserpassword.isEmpty()); // the run took its own copy
    const QString merged = out() + "/Earlier.pdf";
    QVERIFY2(QFile::exists(merged), qPrintable(window->conversionRun.texttoadd()));
    QVERIFY(!checks(merged)); // protected: qpdf needs the password
    const auto checked = testsupport::runTool("qpdf", {"--check", "--password=secret", merged});
    QCOMPARE(checked.exitCode, 0);
    QFile file(merged);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The header can be read without the password, because PDF encryption covers strings and
    // streams, not this line.
    QCOMPARE(file.read(8), QByteArray("%PDF-1.6")); // 1.5 asked, raised for the protection
    // The pdfinfo and pdfimages helpers pass no password, so they are given a decrypted copy.
    const QString decrypted = out() + "/plain.pdf";
    QVERIFY(testsupport::runTool("qpdf", {"--password=secret", "--decrypt", merged, decrypted}).exitCode ==
            0);
    // One page from a.pdf, two from the TIFF and one from each picture, in list order: the TIFF
    // has pages 2 and 3, the PNG 4 and the JPEG 5.
    QCOMPARE(pdfinfo(decrypted, "Pages"), QString("5"));
    // The TIFF at 200 dpi, the PNG at 72 and the JPEG at 300: pages at the
    // size their resolution gives, every picture at its own pixels.
    QCOMPARE(pdfinfo(decrypted, "Page    2 size", 2), QString("36 x 18 pts"));
    // Points are pixels / dpi * 72: the PNG gives 60 / 72 * 72 = 60, the JPEG 300 / 300 * 72 = 72,
    // and the TIFF above 100 / 200 * 72 = 36.
    QCOMPARE(pdfinfo(decrypted, "Page    4 size", 4), QString("60 x 40 pts"));
    QCOMPARE(pdfinfo(decrypted, "Page    5 size", 5), QString("72 x 36 pts"));
    // Four pictures for five pages, as the page from a.pdf holds none. The JPEG is still listed as
    // jpeg.
    QCOMPARE(pictures(decrypted),
             (QStringList{"100x50 image", "100x50 image", "60x40 image", "300x150 jpeg"}));
    const QString status = window->conversionRun.texttoadd();
    QVERIFY(status.contains("scan.jpg Page 1 is being Processed"));
    QVERIFY(status.contains("two.tif Page 2 is being Processed"));
    QVERIFY(status.contains("Merging All PDF Files"));

    // A second call while a run is marked running does nothing.
    QVERIFY(window->conversionRun.begin());
    // The first run's file has to go, or it would fail the check below whatever the second call
    // did.
    QFile::remove(merged);
    window->processallpdf1();
    QVERIFY(!QFile::exists(merged));
    // The test itself called begin, with no run behind it to end it, so it closes it too.
    window->conversionRun.close();
}

void tst_earlierpdfrun::startStillRunsTheCurrentPolicy()
{
    makeScan();
    addRows(*window, {{"scan.jpg", "1", "1"}}, in());
    controls::setText(window.get(), "combinefilename", "Current.pdf");
    // Only the merge takes its name from the combinefilename field; the other two build theirs
    // from scan.jpg. The three names differ, so a file left by one mode cannot satisfy the check
    // of the next.
    const std::pair<const char *, QString> modes[] = {
        {"Merge All Documents to a Single PDF File", "Current.pdf"},
        {"Extract One File to One PDF File", "scan.pdf"},
        {"Extract to Multiple Single Page PDF Files", "scan Page 1.pdf"},
    };
    for (const auto &[mode, name] : modes) {
        choose(*window, "imageformat", mode);
        window->NSToolbarStart_Action();
        // Unlike the earlier run, this one is waited for: QTRY_VERIFY keeps processing events
        // until the run has ended or its timeout passes.
        QTRY_VERIFY(!window->conversionRun.isrunning());
        const QString output = out() + "/" + name;
        QVERIFY2(QFile::exists(output), qPrintable(QDir(out()).entryList().join(", ")));
        // This size tells the policies apart. The same 300 dpi scan measures 72 x 36 pts in the
        // earlier run, by its resolution, but one point per pixel here.
        QCOMPARE(pdfinfo(output, "Page size"), QString("300 x 150 pts"));
        QVERIFY(checks(output));
    }
}

// QTEST_MAIN sets up the QApplication that the window's widgets need. The moc output is included
// below because the Q_OBJECT class is declared in this source.
QTEST_MAIN(tst_earlierpdfrun)
#include "tst_earlierpdfrun.moc"
