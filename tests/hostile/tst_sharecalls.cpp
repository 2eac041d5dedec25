// Every run kind of the real window, its documents and its outputs on a
// folder that stands for a share: the window's own process makes no call on
// that folder; the file-call helper, the page helpers, qf and the other
// programs it starts make them all. The test runs with the call watch
// preloaded into it (support/callwatch.cpp, registered in extra.cmake), which
// writes every call this process makes on the folder to its log, with the
// stack that made it; after each row the log must be empty. A descriptor of a
// file there must not pass through the process either: the watch writes
// each one received, sent on or closed, and after each row the process may
// hold none.
//
// The test's own process asks nothing of the folder either: it makes the
// documents in a folder beside it and a child program (mkdir, cp, mv) puts
// them in, and what it learns of the outputs (their names, kinds, pages,
// digests) child programs tell it. So every line of the log is the
// application's.

#include "automator/gui/automatorscreen.h"
#include "bates/batesdocs.h"
#include "bates/gui/bateslistcontroller.h"
#include "bates/gui/batesscreen.h"
#include "convert/gui/conversionscreen.h"
#include "lists/docmaker.h"
#include "lists/filelistrow.h"
#include "lists/gui/conversionlistcontroller.h"
#include "optimizer/gui/optimizerlist.h"
#include "optimizer/gui/optimizerscreen.h"
#include "platform/gui/dialogs.h"
#include "rename/gui/renamelistcontroller.h"
#include "rename/gui/renamescreen.h"
#include "run/runworker.h"
#include "support/testsupport.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/shared/controlaccess.h"
#include "ui/shared/pagegeometry.h"
#include "windowdriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <unistd.h>

using namespace windowdriver;

namespace
{

// A bound on a run or a load, far above what a busy machine takes: every
// wait ends as soon as the application says it is done.
constexpr int kRunMs = 600000;

// The digests of the files of a folder: the sources a run only reads.
QByteArray digestsIn(const QString &folder, const QStringList &files)
{
    QStringList paths;
    for (const QString &file : files)
        paths << folder + '/' + file;
    QByteArray sums;
    tool("sha256sum", paths, &sums);
    return sums;
}

} // namespace

class tst_sharecalls : public QObject
{
    Q_OBJECT

    QString m_share;   // the watched folder, standing for a share
    QString m_staging; // beside it: the documents are made here
    QString m_log;
    int m_rows = 0;
    Answers m_answers;
    std::unique_ptr<RunWindow> m_window;

    // A fresh folder of the share for a row, with `sources` of the staging
    // folder copied into its "in" folder and `folders` made beside it.
    QString rowFolder(const QStringList &sources, const QStringList &folders = {})
    {
        const QString row = m_share + QStringLiteral("/row%1").arg(++m_rows, 2, 10, QChar('0'));
        QStringList made{row + "/in"};
        for (const QString &folder : folders)
            made << row + '/' + folder;
        if (!tool("mkdir", QStringList{"-p"} + made))
            return {};
        QStringList copied{"-p", "-t", row + "/in"};
        for (const QString &source : sources)
            copied << m_staging + '/' + source;
        if (!sources.isEmpty() && !tool("cp", copied))
            return {};
        return row;
    }

    RunWindow &openWindow(int page)
    {
        m_window = std::make_unique<RunWindow>();
        m_window->Event_Opening();
        m_window->show();
        m_window->tabbar_DidSelectTab(page);
        return *m_window;
    }

    QByteArray watchLog() const
    {
        QFile log(m_log);
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
    void clearWatchLog() const
    {
        QFile log(m_log);
        if (log.exists())
            QVERIFY(log.resize(0));
    }

    // The calls the watch saw since it was last asked, named in the failure;
    // a call made after its row ended counts in the next.
    void expectNoCalls() const
    {
        const QByteArray seen = watchLog();
        clearWatchLog();
        if (seen.isEmpty())
            return;
        QByteArray shown = seen.split('\n').mid(0, 60).join('\n');
        const platform::ProcessResult named = testsupport::runTool("c++filt", {}, shown);
        if (named.ok())
            shown = named.standardOutput;
        QTest::qFail(QByteArray("the window's own process made " + QByteArray::number(seen.count("\n\n")) +
                                " call(s) on the share; the watch's log begins:\n" + shown)
                         .constData(),
                     __FILE__, __LINE__);
    }

    // The descriptors this process holds now on the share, as the kernel
    // names them: none may be held, not even to be passed on (the watch
    // sees every one received or closed on the way).
    void expectNoDescriptors() const
    {
        QStringList held;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
            // Read as the kernel names it: nothing is asked of the file.
            char link[4096];
            const ssize_t length =
                ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), link, sizeof link - 1);
            const QString target = QFile::decodeName(QByteArray(link, length > 0 ? int(length) : 0));
            if (target == m_share || target.startsWith(m_share + '/'))
                held << fd + " -> " + target;
        }
        QVERIFY2(held.isEmpty(),
                 qPrintable("the window's own process holds descriptors on the share:\n" + held.join('\n')));
    }

    // Loads `files` of the row's "in" folder into the conversion list with
    // Load Files, as the page's dialog would give them.
    void loadConversionList(RunWindow &window, const QString &row, const QStringList &files)
    {
        m_answers.openFiles.clear();
        for (const QString &file : files)
            m_answers.openFiles << row + "/in/" + file;
        window.NSToolbarLoadFiles_Action();
        QTRY_VERIFY_WITH_TIMEOUT(!window.conversionScreen->conversionList->isLoading(), kRunMs);
        QCOMPARE(listColumn(window.control<QTreeWidget>("Listbox1"), lists::NameCell), files);
    }

    // Start on the page in front; the run is marked at once, its checks
    // answer off the window's thread and it ends on its own.
    void startAndAwait(RunWindow &window, const RunState &run)
    {
        window.NSToolbarStart_Action();
        QVERIFY2(m_answers.messages.isEmpty(), qPrintable(m_answers.messages.join('\n')));
        QVERIFY(run.isrunning());
        QTRY_VERIFY_WITH_TIMEOUT(!run.isrunning(), kRunMs);
        QVERIFY2(m_answers.messages.isEmpty(), qPrintable(m_answers.messages.join('\n')));
    }

    // Waits for `done`, asking it (and so a child program) now and then.
    template <typename Done> bool awaitFiles(Done done)
    {
        for (int waited = 0; waited < kRunMs; waited += 500) {
            if (done())
                return true;
            QTest::qWait(500);
        }
        return done();
    }

private slots:
    void initTestCase()
    {
        m_share = qEnvironmentVariable("FOLVANE_WATCH_FOLDER");
        m_log = qEnvironmentVariable("FOLVANE_WATCH_LOG");
        QVERIFY2(!m_share.isEmpty() && !m_log.isEmpty() &&
                     qEnvironmentVariable("FOLVANE_SHARE_FOLDERS") == m_share,
                 "runs with the call watch on its share (tests/hostile/extra.cmake)");
        m_staging = QFileInfo(m_share).path() + "/staging";
        QVERIFY(tool("rm", {"-rf", m_share, m_staging}));
        QVERIFY(tool("mkdir", {"-p", m_share, m_staging}));

        // The watch sees this process's own call on the share, and only that.
        clearWatchLog();
        QCOMPARE(::access(QFile::encodeName(m_share).constData(), F_OK), 0);
        const QByteArray seen = watchLog();
        QVERIFY2(seen.startsWith("access " + QFile::encodeName(m_share) + " (thread "), seen.constData());
        QCOMPARE(seen.count("\n\n"), 1);
        clearWatchLog();

        // The documents, made beside the share.
        const auto at = [this](const char *name) { return m_staging + '/' + QLatin1String(name); };
        docmaker::TiffPageSpec grey;
        grey.samplesPerPixel = 1;
        QVERIFY(docmaker::makeTiff(at("a.tif"), {docmaker::TiffPageSpec{}, grey}));
        QVERIFY(docmaker::makeImage(at("b.jpg"), 40, 30, Qt::blue, "JPEG"));
        QVERIFY(docmaker::makeImage(at("c.png"), 30, 40, Qt::darkGreen, "PNG"));
        QVERIFY(batesdocs::makeTextPdf(at("d.pdf"), batesdocs::DocShape{}.withPages(2)));
        QVERIFY(batesdocs::makeTextPdf(at("e.pdf")));
        QVERIFY(docmaker::makeImage(at("photo.jpg"), 40, 30, Qt::red, "JPEG"));
        QVERIFY(tool("exiftool", {"-q", "-overwrite_original", "-Make=Watchmaker", "-Model=Share Watch",
                                  at("photo.jpg")}));
        for (const char *name : {"one.txt", "two.txt", "three.txt"})
            QVERIFY(docmaker::writeBytes(at(name), name));
        QVERIFY(docmaker::writeBytes(at("names.csv"), "one.txt,first.txt\ntwo.txt,second.txt\n"));
    }

    void init()
    {
        m_answers = {};
        m_answers.install();
    }

    // After each row, with its window gone: the log must be empty.
    void cleanup()
    {
        expectNoDescriptors();
        m_window.reset();
        platform::dialogs::setResponder({});
        expectNoDescriptors();
        expectNoCalls();
    }
    // What a row's work made after its row ended.
    void cleanupTestCase() { expectNoCalls(); }

    // ---- The conversion list ------------------------------------------------

    void theList_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("rows"); // "name pages"
        QTest::newRow("Load Files") << "files" << QStringList{"a.tif 2", "b.jpg 1", "c.png 1", "d.pdf 2"};
        QTest::newRow("Load Folders, sub-folders too")
            << "folders" << QStringList{"a.tif 2", "b.jpg 1", "c.png 1", "d.pdf 2", "e.pdf 1"};
        QTest::newRow("a drop on the list")
            << "drop" << QStringList{"a.tif 2", "b.jpg 1", "c.png 1", "d.pdf 2"};
    }
    void theList()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, rows);
        const QStringList sources{"a.tif", "b.jpg", "c.png", "d.pdf"};
        const QString row = rowFolder(sources, {"in/sub"});
        QVERIFY(!row.isEmpty());
        QVERIFY(tool("cp", {m_staging + "/e.pdf", row + "/in/sub/"}));
        RunWindow &window = openWindow(kControlCenterPage);
        auto *list = window.control<QTreeWidget>("Listbox1");
        if (how == "files") {
            for (const QString &source : sources)
                m_answers.openFiles << row + "/in/" + source;
            window.NSToolbarLoadFiles_Action();
        } else if (how == "folders") {
            m_answers.folders = {row + "/in"};
            window.NSToolbarLoadFolders_Action();
            QVERIFY(window.folderTypeMenu());
            window.folderTypeMenu()->hide(); // every supported type
            QTRY_VERIFY(!window.folderTypeMenu());
        } else {
            QList<QUrl> urls;
            for (const QString &source : sources)
                urls << QUrl::fromLocalFile(row + "/in/" + source);
            QMimeData mime;
            mime.setUrls(urls);
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &drop);
        }
        QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), rows.size(), kRunMs);
        QTRY_VERIFY_WITH_TIMEOUT(!window.conversionScreen->conversionList->isLoading(), kRunMs);
        QStringList shown;
        for (int at = 0; at < list->topLevelItemCount(); ++at)
            shown << list->topLevelItem(at)->text(lists::NameCell) + ' ' +
                         list->topLevelItem(at)->text(lists::PageCountCell);
        shown.sort();
        QCOMPARE(shown, rows);
        QVERIFY2(m_answers.messages.isEmpty(), qPrintable(m_answers.messages.join('\n')));
    }

    // ---- Control Center: every output mode ----------------------------------

    void outputModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("ownFolder"); // Save In: the sources' own folder, else one of its own
        QTest::addColumn<QStringList>("outputs");
        const auto both = [](const char *name, int mode, const QStringList &apart, const QStringList &own) {
            QTest::newRow(qPrintable(QString(name) + ", a folder of its own")) << mode << false << apart;
            QTest::newRow(qPrintable(QString(name) + ", the sources' folder")) << mode << true << own;
        };
        // A page of its own for each page of a.tif (2 pages) and d.pdf (2
        // pages, text), one for b.jpg and c.png; an output whose name a
        // source of the folder has already (letter case aside) takes "_new".
        const QStringList pages{"a Page 1", "a Page 2", "b", "c", "d Page 1", "d Page 2"};
        const auto each = [](const QStringList &names, const QString &ending, const QString &kind) {
            QStringList outputs;
            for (const QString &name : names)
                outputs << name + ending + ": " + kind + " 1";
            return outputs;
        };
        both("merged TIFF", MergedTiff, {"Combined.tif: TIFF 6"}, {"Combined.tif: TIFF 6"});
        both("a TIFF per file", TiffPerFile,
             {"a.TIF: TIFF 2", "b.TIF: TIFF 1", "c.TIF: TIFF 1", "d.TIF: TIFF 2"},
             {"a_new.TIF: TIFF 2", "b.TIF: TIFF 1", "c.TIF: TIFF 1", "d.TIF: TIFF 2"});
        both("a TIFF per page", TiffPerPage, each(pages, ".TIF", "TIFF"), each(pages, ".TIF", "TIFF"));
        both("merged PDF", MergedPdf, {"Combined.pdf: PDF 6"}, {"Combined.pdf: PDF 6"});
        both("a PDF per file", PdfPerFile, {"a.pdf: PDF 2", "b.pdf: PDF 1", "c.pdf: PDF 1", "d.pdf: PDF 2"},
             {"a.pdf: PDF 2", "b.pdf: PDF 1", "c.pdf: PDF 1", "d_new.pdf: PDF 2"});
        const QStringList pdfPages{"a Page 1", "a Page 2", "b Page 1", "c Page 1", "d Page 1", "d Page 2"};
        both("a PDF per page", PdfPerPage, each(pdfPages, ".pdf", "PDF"), each(pdfPages, ".pdf", "PDF"));
        QStringList jpegOwn = pages, pngOwn = pages;
        jpegOwn[2] = "b_new";
        pngOwn[3] = "c_new";
        both("a JPEG per page", JpegPerPage, each(pages, ".JPG", "JPEG"), each(jpegOwn, ".JPG", "JPEG"));
        both("a PNG per page", PngPerPage, each(pages, ".PNG", "PNG"), each(pngOwn, ".PNG", "PNG"));
        // Colour and grey pages alike as JPEG, the page's first formats.
        both("the custom page format", CustomPerPage, each(pages, ".JPG", "JPEG"),
             each(jpegOwn, ".JPG", "JPEG"));
        // Only d.pdf holds text.
        both("text", TextPerPage, {"d.TXT: TXT 1"}, {"d.TXT: TXT 1"});
        both("HEIC", HeicPerPage, each(pages, ".HEIC", "HEIC"), each(pages, ".HEIC", "HEIC"));
    }
    void outputModes()
    {
        QFETCH(int, mode);
        QFETCH(bool, ownFolder);
        QFETCH(QStringList, outputs);
        const QStringList sources{"a.tif", "b.jpg", "c.png", "d.pdf"};
        const QString row = rowFolder(sources, {"out"});
        QVERIFY(!row.isEmpty());
        const QString saveIn = ownFolder ? row + "/in" : row + "/out";
        const QByteArray before = digestsIn(row + "/in", sources);
        RunWindow &window = openWindow(kControlCenterPage);
        loadConversionList(window, row, sources);
        window.control<QComboBox>("imageformat")->setCurrentIndex(mode);
        controls::setText(&window, "combinefilename", mode == MergedPdf ? "Combined.pdf" : "Combined.tif");
        m_answers.folders = {saveIn};
        window.click("saveinbtn");
        QCOMPARE(controls::text(&window, "savein"), saveIn + '/');
        startAndAwait(window, window.conversionScreen->conversionRun);
        const QString status = window.status("statustext");
        QVERIFY2(status.startsWith("\nAll Done\n"), qPrintable(status));
        QCOMPARE(outputsIn(saveIn, ownFolder ? sources : QStringList()), outputs);
        QCOMPARE(digestsIn(row + "/in", sources), before);
    }

    // A JPEG run that keeps its source's EXIF data.
    void jpegWithItsExif()
    {
        const QString row = rowFolder({"photo.jpg"}, {"out"});
        QVERIFY(!row.isEmpty());
        RunWindow &window = openWindow(kControlCenterPage);
        loadConversionList(window, row, {"photo.jpg"});
        window.control<QComboBox>("imageformat")->setCurrentIndex(JpegPerPage);
        window.control<QCheckBox>("includeexif")->setChecked(true);
        m_answers.folders = {row + "/out"};
        window.click("saveinbtn");
        startAndAwait(window, window.conversionScreen->conversionRun);
        QCOMPARE(outputsIn(row + "/out"), QStringList{"photo.JPG: JPEG 1"});
        const QMap<QString, QString> tags = testsupport::exiftoolTags(row + "/out/photo.JPG");
        QCOMPARE(tags.value("IFD0:Make"), QString("Watchmaker"));
        QCOMPARE(tags.value("IFD0:Model"), QString("Share Watch"));
    }

    // ---- PDF Optimizer and Bates Numbering ----------------------------------

    void optimizer()
    {
        const QString row = rowFolder({"d.pdf", "e.pdf"}, {"out"});
        QVERIFY(!row.isEmpty());
        RunWindow &window = openWindow(kOptimizerPage);
        m_answers.openFiles = {row + "/in/d.pdf", row + "/in/e.pdf"};
        window.NSToolbarLoadFiles_Action();
        QTRY_VERIFY_WITH_TIMEOUT(!window.optimizerScreen->optimizerList->isLoading(), kRunMs);
        QCOMPARE(window.control<QTreeWidget>("Listbox2")->topLevelItemCount(), 2);
        m_answers.folders = {row + "/out"};
        window.click("selectfolderbtm");
        QCOMPARE(controls::text(&window, "savein1"), row + "/out/");
        startAndAwait(window, window.optimizerScreen->optimizerRun);
        QVERIFY2(window.status("statustext1").startsWith("All Done\n"),
                 qPrintable(window.status("statustext1")));
        QCOMPARE(outputsIn(row + "/out"), (QStringList{"d.pdf: PDF 2", "e.pdf: PDF 1"}));
        QVERIFY(tool("qpdf", {"--check", row + "/out/d.pdf"}));
    }

    void batesNumbering()
    {
        const QString row = rowFolder({"d.pdf", "e.pdf"}, {"out"});
        QVERIFY(!row.isEmpty());
        RunWindow &window = openWindow(kBatesPage);
        m_answers.openFiles = {row + "/in/d.pdf", row + "/in/e.pdf"};
        window.NSToolbarLoadFiles_Action();
        QTRY_VERIFY_WITH_TIMEOUT(!window.batesScreen->batesList->isLoading(), kRunMs);
        QCOMPARE(listColumn(window.control<QTreeWidget>("bateslist"), 0), (QStringList{"d.pdf", "e.pdf"}));
        controls::setText(&window, "batesprefix", "SW");
        controls::setText(&window, "batesstartnumber", "1");
        m_answers.folders = {row + "/out"};
        window.click("Button2");
        QCOMPARE(controls::text(&window, "batessavein"), row + "/out/");
        startAndAwait(window, window.batesScreen->batesRun);
        QVERIFY2(window.status("batesstatus").startsWith("All Done\n"),
                 qPrintable(window.status("batesstatus")));
        QCOMPARE(outputsIn(row + "/out"), (QStringList{"d.pdf: PDF 2", "e.pdf: PDF 1"}));
        QByteArray text;
        QVERIFY(tool("pdftotext", {row + "/out/e.pdf", "-"}, &text));
        QVERIFY2(text.contains("SW000003"), text.constData());
    }

    // ---- The hot folder ------------------------------------------------------

    void hotFolder()
    {
        const QString row = rowFolder({}, {"hot", "save", "moved", "coming"});
        QVERIFY(!row.isEmpty());
        QVERIFY(tool("cp", {m_staging + "/d.pdf", row + "/coming/h.pdf"}));
        RunWindow &window = openWindow(kAutomatorPage);
        m_answers.folders = {row + "/hot", row + "/save", row + "/moved"};
        window.click("ahotbtn");
        window.click("asavebtn");
        window.click("amovebtn");
        QCOMPARE(controls::text(&window, "AutoHotFolder"), row + "/hot/");
        QCOMPARE(controls::text(&window, "autosavein"), row + "/save/");
        QCOMPARE(controls::text(&window, "autoMovetoFolder"), row + "/moved/");
        window.control<QComboBox>("AutoAfterProcessing")->setCurrentIndex(1); // Move Original
        window.click("autoStartbtn");
        QTRY_VERIFY_WITH_TIMEOUT(window.automatorScreen->autothread->isRunning(), kRunMs);
        // Put in whole, by a rename of the share's own.
        QVERIFY(tool("mv", {row + "/coming/h.pdf", row + "/hot/h.pdf"}));
        QVERIFY2(awaitFiles([&] {
                     return filesBelow(row) == QStringList{"moved/h.pdf", "save/h.tif"};
                 }),
                 qPrintable(filesBelow(row).join(' ') + "\n" + window.status("autostatus")));
        window.click("autoStartbtn"); // Stop Process
        QTRY_VERIFY_WITH_TIMEOUT(!window.automatorScreen->autothread->isRunning(), kRunMs);
        QCOMPARE(outputsIn(row + "/save"), QStringList{"h.tif: TIFF 2"});
        QVERIFY2(m_answers.messages.isEmpty(), qPrintable(m_answers.messages.join('\n')));
    }

    // ---- Filename Changer -----------------------------------------------------

    void renaming_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("Load Files") << "files" << QStringList{"1_one.txt", "2_three.txt", "3_two.txt"};
        // A folder's files come in the folder's own order: a number each.
        QTest::newRow("Load Folders") << "folders" << QStringList{"N_one.txt", "N_three.txt", "N_two.txt"};
        QTest::newRow("a CSV import")
            << "csv" << QStringList{"first.txt", "names.csv", "second.txt", "three.txt"};
    }
    void renaming()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, after);
        QStringList sources{"one.txt", "two.txt", "three.txt"};
        if (how == "csv")
            sources << "names.csv";
        const QString row = rowFolder(sources);
        QVERIFY(!row.isEmpty());
        RunWindow &window = openWindow(kRenamingPage);
        if (how == "files") {
            for (const char *name : {"one.txt", "three.txt", "two.txt"})
                m_answers.openFiles << row + "/in/" + name;
            window.NSToolbarLoadFiles_Action();
        } else if (how == "folders") {
            m_answers.folders = {row + "/in"};
            window.NSToolbarLoadFolders_Action();
        } else {
            m_answers.openFiles = {row + "/in/names.csv"};
            window.NSToolbarLoadCSV_Action();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!window.renameScreen->renameList->isLoading(), kRunMs);
        QCOMPARE(window.renameScreen->renameList->rowCount(), how == "csv" ? 2 : 3);
        if (how != "csv")
            controls::setText(&window, "filenameformat", "{RunningNo}_{Filename}");
        startAndAwait(window, window.renameScreen->renameRun);
        QVERIFY2(window.status("statustext2").startsWith("All Files have been renamed\n"),
                 qPrintable(window.status("statustext2")));
        QStringList names = filesBelow(row + "/in");
        if (how == "folders") {
            QStringList numbers;
            for (QString &name : names) {
                numbers << name.section('_', 0, 0);
                name = "N_" + name.section('_', 1);
            }
            numbers.sort();
            QCOMPARE(numbers, (QStringList{"1", "2", "3"}));
            names.sort();
        }
        QCOMPARE(names, after);
    }
};

QTEST_MAIN(tst_sharecalls)
#include "tst_sharecalls.moc"
