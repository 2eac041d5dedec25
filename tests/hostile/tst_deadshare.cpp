// Every run kind of the real window over a real share (a FUSE mount,
// support/deadshare.py) whose server stops answering in the middle of the
// run: nothing, not even a close, is answered from then on. Stop ends the
// run, no thread of the window's process is left waiting in the kernel, and
// Quit ends the process, all while the share still answers nothing.
//
// And every run kind left alone, Stop never pressed, ends by itself: the
// share costs it the stuck stretch once (shortened here), then the dead
// file gets its line, the other files their outputs, and the run its end,
// never waiting for the share to answer. The application's own work files
// lie on a local folder even where TMPDIR names one on the share.
//
// Each row runs the window in a process of its own (this program, started
// with "--drive <row> stop|alone"), which says what it measured on its standard output
// and then quits; the test measures how long the quit takes to end that
// process. A process holding a descriptor of a file on the share would wait
// in its close (or in the kernel's, at its end) until the share answered.
// The share is released after each row, whatever happened.
//
// A file dialog over the share, asked as the window asks it on an X display
// of the test's own (Xvfb), answered by a path typed there or let go: nothing
// of its process, which cannot end, stays on that display.

#include "automator/gui/automatorscreen.h"
#include "bates/gui/bateslistcontroller.h"
#include "bates/gui/batesscreen.h"
#include "convert/gui/conversionscreen.h"
#include "lists/docmaker.h"
#include "lists/filelistrow.h"
#include "lists/gui/conversionlistcontroller.h"
#include "optimizer/gui/optimizerlist.h"
#include "optimizer/gui/optimizerscreen.h"
#include "platform/child.h"
#include "platform/gui/filedialogs.h"
#include "platform/localtemporary.h"
#include "rename/gui/renamelistcontroller.h"
#include "rename/gui/renamescreen.h"
#include "run/runworker.h"
#include "support/pdfmaker.h"
#include "support/xclient.h"
#include "ui/shared/controlaccess.h"
#include "windowdriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <poll.h>
#include <unistd.h>

using namespace windowdriver;

namespace
{

// Bounds far above what a busy machine takes: each wait ends as soon as what
// it waits for happens. The figures each row measured are printed.
constexpr int kLoadMs = 300000;
constexpr int kHeldMs = 300000;
constexpr int kStopBoundMs = 30000;
constexpr int kQuitBoundMs = 60000;
// A run left alone: the stretch, shortened for the rows, costs it once
// (its helper let go a few seconds later); a run that waits for the share
// never ends.
constexpr int kStuckMs = 4000;
constexpr int kAloneBoundMs = 180000;
// What a row's run takes beside the stretches it is bounded by: its local
// files, its outputs, the window's looks.
constexpr int kAloneWorkMs = 20000;

// The bytes a read of the dying file reaches before the share goes away:
// past its opening, in the middle of its reading.
constexpr const char *kDiesAt = "@65536";
// The bytes the share answers of the book of pictures once its run starts,
// at the pace of a far share (75 KB a second): its opening and a part of the
// pictures of the pages drawn at once, none whole, over about four seconds.
constexpr const char *kBookDiesAfter = "#307200/76800";
constexpr unsigned kBookPages = 40;
constexpr qint64 kBookPictureBytes = 300 * 1024; // each at least, about

struct Paths {
    QString share;   // the mount
    QString local;   // a folder on the local disk
    QString control; // the share's control file (support/deadshare.py)
};

Paths pathsFromEnvironment()
{
    return {qEnvironmentVariable("FOLVANE_DEAD_SHARE"), qEnvironmentVariable("FOLVANE_DEAD_LOCAL"),
            qEnvironmentVariable("FOLVANE_DEAD_CONTROL")};
}

// What a row does, in the process that drives the window.
struct Row {
    Row(const char *rowName, int rowPage, const QString &rowDies, bool before = false)
        : name(rowName), page(rowPage), dies(rowDies), diesBeforeLoad(before)
    {
    }
    const char *name;
    int page;
    // What the share's server stops answering on, and whether before the
    // row's action (a load, a start) or once the files are listed.
    QString dies;
    bool diesBeforeLoad = false;
    // Lists the files and sets the options; false when that did not go.
    std::function<bool(RunWindow &, Answers &, const Paths &)> prepare;
    // Starts what the share stops answering in.
    std::function<void(RunWindow &, Answers &, const Paths &)> act;
    // The run Stop ends, and how it is stopped; none where the page has no
    // Stop for it (a load, Bates, a renaming): Quit alone ends it.
    std::function<bool(RunWindow &)> running;
    std::function<void(RunWindow &)> stop;
    // Left alone (none: the row is taken with Stop only): whether the page
    // is at its end (the run over, the list loaded, the hot folder's line
    // given), and what it then says (its status and its messages).
    std::function<bool(RunWindow &, const Answers &)> ended;
    std::function<QString(RunWindow &, const Answers &)> said;
    // What the page says of the file the share dies on, and the outputs
    // the local Save In folder then holds ("name: kind pages").
    QString line;
    QStringList outputs;
    // TMPDIR names a folder on the share; the row then asks nothing of the
    // share at all.
    bool temporaryOnShare = false;
    // Left alone, the stuck stretch of the row, and the most the share may
    // cost its run in stretches, each with its let-go (0: none but
    // kAloneBoundMs).
    int stuckMs = kStuckMs;
    int stretches = 0;
    // Left alone, what the page shows while the share still holds the row
    // (none: nothing is asked): the files that answer, before the stretch.
    std::function<bool(RunWindow &)> early;
};

// What the window says on `status`, and its messages.
QString saidOn(RunWindow &window, const Answers &answers, const char *status)
{
    return window.status(status) + " | " + answers.messages.join(" | ");
}

// Left alone, the row ends with its run.
void endsWithItsRun(Row &row, const char *status, const QString &line, const QStringList &outputs)
{
    row.ended = [running = row.running](RunWindow &window, const Answers &) { return !running(window); };
    row.said = [status](RunWindow &window, const Answers &answers) {
        return saidOn(window, answers, status);
    };
    row.line = line;
    row.outputs = outputs;
}

QString deadSource(const QString &name)
{
    return name + " could not be read: its file or folder stopped answering";
}
const QString kDeadSource = deadSource("m.pdf");

void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// Waits for `done`, the window's events served meanwhile.
bool await(const std::function<bool()> &done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// The threads of this process that wait in the kernel without end: asleep
// uninterruptibly, or in a call of the share's file system, at each of
// several looks apart. Read from each thread's status and the kernel
// function it sleeps in, which answer whatever the thread waits for.
QStringList threadsWaitingForGood()
{
    const auto read = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QStringList waiting;
    for (int look = 0; look < 5; ++look) {
        QStringList now;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QByteArray status = read(tasks.filePath(task) + "/status");
            const QByteArray sleepsIn = read(tasks.filePath(task) + "/wchan");
            const qsizetype at = status.indexOf("\nState:\t");
            const bool uninterruptible = at >= 0 && status.mid(at + 8, 1) == "D";
            if (uninterruptible || sleepsIn.startsWith("fuse_") || sleepsIn == "request_wait_answer")
                now << task + ' ' + QString::fromUtf8(status.left(status.indexOf('\n')).mid(6)) + " (" +
                           QString::fromUtf8(sleepsIn) + ')';
        }
        if (look > 0) {
            const QSet<QString> before(waiting.begin(), waiting.end());
            now.removeIf([&before](const QString &thread) { return !before.contains(thread); });
        }
        waiting = now;
        if (waiting.isEmpty())
            return {};
        QTest::qWait(200);
    }
    return waiting;
}

RunState &conversionRun(RunWindow &window)
{
    return window.conversionScreen->conversionRun;
}

bool loadConversion(RunWindow &window, Answers &answers, const QStringList &files)
{
    answers.openFiles = files;
    window.NSToolbarLoadFiles_Action();
    return await([&] { return !window.conversionScreen->conversionList->isLoading(); }, kLoadMs) &&
           window.control<QTreeWidget>("Listbox1")->topLevelItemCount() == files.size();
}

// A conversion of a local file, the share's dying one (`shared`) and another
// local file into `saveIn`.
Row conversionRow(const char *name, Mode mode, const QString &dies, const QString &merged,
                  const QStringList &outputs = {}, const QString &shared = "m.pdf")
{
    Row row{name, kControlCenterPage, dies};
    row.prepare = [mode, merged, shared](RunWindow &window, Answers &answers, const Paths &at) {
        if (!loadConversion(window, answers,
                            {at.local + "/in/a.pdf", at.share + "/in/" + shared, at.local + "/in/c.pdf"}))
            return false;
        window.control<QComboBox>("imageformat")->setCurrentIndex(mode);
        controls::setText(&window, "combinefilename", merged);
        answers.folders = {at.local + "/out"};
        window.click("saveinbtn");
        return true;
    };
    row.act = [](RunWindow &window, Answers &, const Paths &) { window.NSToolbarStart_Action(); };
    row.running = [](RunWindow &window) { return conversionRun(window).isrunning(); };
    row.stop = [](RunWindow &window) { window.NSToolbarStop_Action(); };
    if (!outputs.isEmpty())
        endsWithItsRun(row, "statustext", deadSource(shared), outputs);
    return row;
}

bool kill(const Paths &at, const QString &text);

// A text run of a local file, the share's file and another local file, the
// whole share stopping to answer once the share's file is being read: every
// helper then asleep on it (a file-call helper taking its file from the
// keeper, a page helper letting go of it) holds the share gone, never the
// local disk, and the error list goes into the local Save In folder, which
// answers.
Row textRow()
{
    // Nothing stops answering as the run starts.
    Row row = conversionRow("a text run, the whole share", TextPerPage, QStringLiteral("no name holds this"),
                            {}, {"FOLV Error List.txt: TXT 1"});
    row.act = [start = row.act](RunWindow &window, Answers &answers, const Paths &at) {
        start(window, answers, at);
        if (await([&] { return window.status("statustext").contains("m.pdf is being Processed"); }, kLoadMs))
            kill(at, QString());
    };
    return row;
}

// A JPEG per page keeping the EXIF data of a picture on the share whose
// bytes past the picture never answer: the EXIF copy reads the picture
// whole, through the file the run opened, as exiftool would read it; the
// run ends by itself after one stretch, the picture's output saved with a
// line that says why it lacks its EXIF data.
constexpr qint64 kPadPictureMost = 200 * 1024;
constexpr qint64 kPadTail = 1024 * 1024;
const QString kPadDies = "pad.jpg%" + QString::number(kPadPictureMost + kPadTail / 2);

Row exifRow()
{
    Row row = conversionRow(
        "a JPEG per page with EXIF, a picture whose end does not answer", JpegPerPage, kPadDies, {},
        {"a Page 1.JPG: JPEG 1", "a Page 2.JPG: JPEG 1", "c.JPG: JPEG 1", "pad.JPG: JPEG 1"}, "pad.jpg");
    row.stretches = 1;
    row.prepare = [prepare = row.prepare](RunWindow &window, Answers &answers, const Paths &at) {
        if (!prepare(window, answers, at))
            return false;
        window.control<QCheckBox>("includeexif")->setChecked(true);
        return true;
    };
    row.said = [said = row.said](RunWindow &window, const Answers &answers) {
        QByteArray make;
        tool("exiftool", {"-s3", "-Make", pathsFromEnvironment().local + "/out/pad.JPG"}, &make);
        return said(window, answers) + " | Make of pad.JPG: " + QString::fromUtf8(make).trimmed();
    };
    row.line = "pad.JPG was kept without the EXIF data of pad.jpg (it could not be read: its file or folder "
               "stopped answering)";
    return row;
}

std::vector<Row> rows()
{
    const QString dying = "m.pdf" + QString(kDiesAt);
    std::vector<Row> all;

    Row load{"the list: Load Files", kControlCenterPage, dying, true};
    load.prepare = [](RunWindow &, Answers &, const Paths &) { return true; };
    load.act = [](RunWindow &window, Answers &answers, const Paths &at) {
        answers.openFiles = {at.local + "/in/a.pdf", at.share + "/in/m.pdf", at.local + "/in/c.pdf"};
        window.NSToolbarLoadFiles_Action();
    };
    load.ended = [](RunWindow &window, const Answers &) {
        return !window.conversionScreen->conversionList->isLoading();
    };
    load.said = [](RunWindow &window, const Answers &answers) {
        return "listed " + listColumn(window.control<QTreeWidget>("Listbox1"), lists::NameCell).join(", ") +
               " | " + saidOn(window, answers, "statustext");
    };
    load.line =
        "m.pdf could not be added to the list: it could not be read: its file or folder stopped answering";
    all.push_back(load);
    // The whole share stops answering as the dialog answers, with the book
    // of the share among the files chosen: before the load asks anything of
    // it, or once it has opened the book, at its first read. The files that
    // answer are listed at once, and the book is named within one stretch,
    // the one the application takes.
    for (const bool opened : {false, true}) {
        Row whole{opened ? "the list: Load Files, the whole share dying as its book is read"
                         : "the list: Load Files, the whole share dead as the dialog answers",
                  kControlCenterPage, opened ? "#0" : "", !opened};
        whole.prepare = load.prepare;
        whole.act = [](RunWindow &window, Answers &answers, const Paths &at) {
            answers.openFiles = {at.local + "/in/a.pdf", at.share + "/in/book.pdf", at.local + "/in/c.pdf"};
            window.NSToolbarLoadFiles_Action();
        };
        whole.ended = load.ended;
        whole.said = load.said;
        whole.line = "book.pdf could not be added to the list: it could not be read: its file or folder "
                     "stopped answering";
        whole.early = [](RunWindow &window) {
            return listColumn(window.control<QTreeWidget>("Listbox1"), lists::NameCell) ==
                   QStringList{"a.pdf", "c.pdf"};
        };
        whole.stuckMs = 30000;
        whole.stretches = 1;
        all.push_back(whole);
    }

    all.push_back(conversionRow("a merged TIFF", MergedTiff, dying, "Combined.tif",
                                {"Combined.tif: TIFF 3", "FOLV Error List.txt: TXT 1"}));
    all.push_back(conversionRow("a TIFF per file", TiffPerFile, dying, {},
                                {"FOLV Error List.txt: TXT 1", "a.TIF: TIFF 2", "c.TIF: TIFF 1"}));
    all.push_back(conversionRow("a merged PDF", MergedPdf, dying, "Combined.pdf",
                                {"Combined.pdf: PDF 3", "FOLV Error List.txt: TXT 1"}));
    // Every name of the share stops answering.
    all.push_back(conversionRow("a merged PDF, the whole share", MergedPdf, kDiesAt, "Combined.pdf",
                                {"Combined.pdf: PDF 3", "FOLV Error List.txt: TXT 1"}));
    // A book of pictures whose pages several helpers draw at once: every
    // name of the share stops answering while they wait for its bytes.
    // The share costs the run one stretch, however many of the book's
    // helpers sleep on it at once, never one for each of them or for each
    // page in turn: the stretch, the one the application takes, is long
    // beside the run's own work.
    for (Row book :
         {conversionRow("a merged TIFF of pictures, the whole share", MergedTiff, kBookDiesAfter,
                        "Combined.tif", {"Combined.tif: TIFF 3", "FOLV Error List.txt: TXT 1"}, "book.pdf"),
          conversionRow("a TIFF per file of pictures, the whole share", TiffPerFile, kBookDiesAfter, {},
                        {"FOLV Error List.txt: TXT 1", "a.TIF: TIFF 2", "c.TIF: TIFF 1"}, "book.pdf")}) {
        book.stuckMs = 30000;
        book.stretches = 1;
        all.push_back(book);
    }
    all.push_back(conversionRow("a PDF per file", PdfPerFile, dying, {},
                                {"FOLV Error List.txt: TXT 1", "a.pdf: PDF 2", "c.pdf: PDF 1"}));
    // The image kinds of a page each take one path.
    all.push_back(conversionRow(
        "a JPEG per page", JpegPerPage, dying, {},
        {"FOLV Error List.txt: TXT 1", "a Page 1.JPG: JPEG 1", "a Page 2.JPG: JPEG 1", "c.JPG: JPEG 1"}));
    all.push_back(textRow());
    all.push_back(exifRow());

    // The outputs go to the share, which stops answering on the first.
    Row output = conversionRow("a TIFF per file, Save In on the share", TiffPerFile, "a.TIF", {});
    output.prepare = [](RunWindow &window, Answers &answers, const Paths &at) {
        if (!loadConversion(window, answers, {at.local + "/in/a.pdf", at.local + "/in/c.pdf"}))
            return false;
        window.control<QComboBox>("imageformat")->setCurrentIndex(TiffPerFile);
        answers.folders = {at.share + "/out"};
        window.click("saveinbtn");
        return true;
    };
    endsWithItsRun(output, "statustext", "a.TIF could not be saved: its folder stopped answering", {});
    all.push_back(output);

    // The application's own work files: TMPDIR names a folder of the share,
    // which answers nothing from the start; the files are all local.
    Row temporary = conversionRow("a merged PDF, TMPDIR on the share", MergedPdf, QString(), "Combined.pdf");
    temporary.diesBeforeLoad = true;
    temporary.temporaryOnShare = true;
    temporary.prepare = [](RunWindow &window, Answers &answers, const Paths &at) {
        if (!loadConversion(window, answers,
                            {at.local + "/in/a.pdf", at.local + "/in/b.pdf", at.local + "/in/c.pdf"}))
            return false;
        window.control<QComboBox>("imageformat")->setCurrentIndex(MergedPdf);
        controls::setText(&window, "combinefilename", "Combined.pdf");
        answers.folders = {at.local + "/out"};
        window.click("saveinbtn");
        return true;
    };
    endsWithItsRun(temporary, "statustext", "All Done", {"Combined.pdf: PDF 603"});
    all.push_back(temporary);

    Row optimizer{"PDF Optimizer", kOptimizerPage, dying};
    optimizer.prepare = [](RunWindow &window, Answers &answers, const Paths &at) {
        answers.openFiles = {at.local + "/in/a.pdf", at.share + "/in/m.pdf"};
        window.NSToolbarLoadFiles_Action();
        if (!await([&] { return !window.optimizerScreen->optimizerList->isLoading(); }, kLoadMs))
            return false;
        answers.folders = {at.local + "/out"};
        window.click("selectfolderbtm");
        return window.control<QTreeWidget>("Listbox2")->topLevelItemCount() == 2;
    };
    optimizer.act = [](RunWindow &window, Answers &, const Paths &) { window.NSToolbarStart_Action(); };
    optimizer.running = [](RunWindow &window) { return window.optimizerScreen->optimizerRun.isrunning(); };
    optimizer.stop = [](RunWindow &window) { window.NSToolbarStop_Action(); };
    endsWithItsRun(optimizer, "statustext1", kDeadSource, {"a.pdf: PDF 2"});
    all.push_back(optimizer);

    Row bates{"Bates Numbering", pagegeometry::kBatesPage, dying};
    bates.prepare = [](RunWindow &window, Answers &answers, const Paths &at) {
        answers.openFiles = {at.local + "/in/a.pdf", at.share + "/in/m.pdf", at.local + "/in/c.pdf"};
        window.NSToolbarLoadFiles_Action();
        if (!await([&] { return !window.batesScreen->batesList->isLoading(); }, kLoadMs))
            return false;
        controls::setText(&window, "batesprefix", "DS");
        answers.folders = {at.local + "/out"};
        window.click("Button2");
        return window.control<QTreeWidget>("bateslist")->topLevelItemCount() == 3;
    };
    bates.act = [](RunWindow &window, Answers &, const Paths &) { window.NSToolbarStart_Action(); };
    // No Stop: Quit alone ends it.
    bates.running = [](RunWindow &window) { return window.batesScreen->batesRun.isrunning(); };
    endsWithItsRun(bates, "batesstatus", kDeadSource, {"a.pdf: PDF 2", "c.pdf: PDF 1"});
    all.push_back(bates);

    Row hot{"the hot folder on the share", kAutomatorPage, "h.pdf" + QString(kDiesAt)};
    hot.prepare = [](RunWindow &window, Answers &answers, const Paths &at) {
        answers.folders = {at.share + "/hot", at.local + "/out", at.local + "/moved"};
        window.click("ahotbtn");
        window.click("asavebtn");
        window.click("amovebtn");
        window.control<QComboBox>("AutoAfterProcessing")->setCurrentIndex(1); // Move Original
        return controls::text(&window, "AutoHotFolder") == at.share + "/hot/";
    };
    hot.act = [](RunWindow &window, Answers &, const Paths &) { window.click("autoStartbtn"); };
    hot.running = [](RunWindow &window) { return window.automatorScreen->autothread->isRunning(); };
    hot.stop = [](RunWindow &window) { window.click("autoStartbtn"); }; // Stop Process
    // The hot folder goes on watching: its end is the file's line.
    hot.line = "h.pdf cannot be converted now: its file or folder stopped answering";
    hot.said = [](RunWindow &window, const Answers &answers) {
        return saidOn(window, answers, "autostatus");
    };
    hot.ended = [said = hot.said, line = hot.line](RunWindow &window, const Answers &answers) {
        return said(window, answers).contains(line);
    };
    all.push_back(hot);

    Row csv{"the renamer: a CSV import", kRenamingPage, "names.csv" + QString(kDiesAt), true};
    csv.prepare = [](RunWindow &, Answers &, const Paths &) { return true; };
    csv.act = [](RunWindow &window, Answers &answers, const Paths &at) {
        answers.openFiles = {at.share + "/in/names.csv"};
        window.NSToolbarLoadCSV_Action();
    };
    all.push_back(csv);

    // The whole share stops answering as the renaming begins.
    Row renaming{"the renamer: a renaming", kRenamingPage, QString()};
    renaming.prepare = [](RunWindow &window, Answers &answers, const Paths &at) {
        answers.openFiles = {at.share + "/in/one.txt", at.share + "/in/two.txt"};
        window.NSToolbarLoadFiles_Action();
        if (!await([&] { return window.renameScreen->renameList->rowCount() == 2; }, kLoadMs)) {
            say("listed " + QByteArray::number(window.renameScreen->renameList->rowCount()) + ": " +
                answers.messages.join(" | ").toUtf8() + " / " + window.status("statustext2").toUtf8());
            return false;
        }
        controls::setText(&window, "filenameformat", "{RunningNo}_{Filename}");
        return await([&] { return !window.renameScreen->renameList->isLoading(); }, kLoadMs);
    };
    renaming.act = [](RunWindow &window, Answers &, const Paths &) { window.NSToolbarStart_Action(); };
    renaming.running = [](RunWindow &window) { return window.renameScreen->renameRun.isrunning(); };
    endsWithItsRun(renaming, "statustext2", "stopped answering", {});
    all.push_back(renaming);
    return all;
}

// The share's server stops answering on what `text` names.
bool kill(const Paths &at, const QString &text)
{
    QFile control(at.control);
    return control.open(QIODevice::WriteOnly | QIODevice::Truncate) && control.write(text.toUtf8()) >= 0;
}

bool holdsACall(const Paths &at)
{
    return QFileInfo(at.control + ".held").size() > 0;
}

// One row, in the process that drives the window, stopped or left alone;
// says what it measured.
int drive(const QString &name, bool alone)
{
    const Paths at = pathsFromEnvironment();
    std::vector<Row> all = rows();
    const auto found = std::find_if(all.begin(), all.end(), [&](const Row &row) { return name == row.name; });
    if (found == all.end())
        return 2;
    const Row &row = *found;
    Answers answers;
    answers.install();
    auto window = std::make_unique<RunWindow>();
    window->Event_Opening();
    window->show();
    window->tabbar_DidSelectTab(row.page);
    const auto failed = [](const QByteArray &why) {
        say("failed " + why);
        return 1;
    };
    if (row.diesBeforeLoad && !kill(at, row.dies))
        return failed("the share could not be told to stop answering");
    if (!row.prepare(*window, answers, at))
        return failed("the files could not be listed");
    if (!row.diesBeforeLoad && !kill(at, row.dies))
        return failed("the share could not be told to stop answering");
    QElapsedTimer started;
    started.start();
    row.act(*window, answers, at);
    if (!row.temporaryOnShare) {
        if (!await([&] { return holdsACall(at); }, kHeldMs))
            return failed("nothing waited on the share");
        say("held");
    }
    if (alone) {
        // Seen before the row's end, or not at all.
        QByteArray early = "never";
        const bool ended = await(
            [&] {
                const bool done = row.ended(*window, answers);
                if (row.early && early == "never" && !done && row.early(*window))
                    early = QByteArray::number(started.elapsed());
                return done;
            },
            kAloneBoundMs);
        say("ended " + (ended ? QByteArray::number(started.elapsed()) : QByteArray("never")));
        if (row.early)
            say("early " + early);
        say("said " + row.said(*window, answers).replace('\n', " / ").toUtf8());
    } else if (row.stop) {
        QElapsedTimer stopped;
        stopped.start();
        row.stop(*window);
        const bool ended = await([&] { return !row.running(*window); }, kStopBoundMs);
        say("stopped " + (ended ? QByteArray::number(stopped.elapsed()) : QByteArray("never")));
    }
    const QStringList waiting = threadsWaitingForGood();
    say("waiting-threads " + QByteArray::number(waiting.size()) + ' ' + waiting.join(", ").toUtf8());
    if (!answers.messages.isEmpty())
        say("messages " + answers.messages.join(" | ").toUtf8());
    // Quit, as the window's close asks it (its question answered yes): the
    // runs are abandoned and the process ends.
    say("quitting");
    window->close();
    window.reset();
    return 0;
}

// ---- A file dialog over the share --------------------------------------------

constexpr int kAnswerMs = 120000;
// What the next dialog takes to show on a busy machine (its process may
// still be starting), far above the fraction of a second it takes on a
// quiet one and the ten it took beside one busy process per core; a display
// held by a dialog that was done with kept the next from showing for good.
constexpr int kShownMs = 60000;
// A click or a key on a display that no client holds reaches its window at
// once; one held keeps it from the window for good.
constexpr int kInputMs = 10000;

// Waits until the dialog process that waits has built its dialog: its last
// step makes the dialog's window, unshown. A dialog asked before that is
// watched from the request, and a start that sleeps (a busy machine's, or
// one waiting on a session bus launched for the display) would pass the
// short stretch.
bool awaitDialogBuilt(testsupport::XClient &display)
{
    return await([&display] { return display.windowsMadeBy(platform::dialogs::readyProcess()) > 0; },
                 kAnswerMs);
}

// Serves the window's events until a line comes on the standard input.
void awaitLine()
{
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 0) != 0) {
            char line[64];
            if (!std::fgets(line, sizeof line, stdin))
                std::exit(3);
            return;
        }
        QTest::qWait(20);
    }
}

// File dialogs asked as the window asks them, on the display the test
// started, over a home whose Documents is a link into the share, which
// answers nothing: the first opened at the Documents folder, answered or
// let go by what the test types; the next, once a line comes on the
// standard input, at a local folder. Says which process shows each
// ("process <pid>"), when each was drawn ("shown <ms since it was asked>")
// and what it answered ("answer <path>" or "answer none"), and any line the
// window was given ("messages ...").
int askDialogs(bool letGo)
{
    const Paths at = pathsFromEnvironment();
    Answers answers;
    answers.install();
    // A dialog asleep on the share is let go after a short stretch.
    const std::unique_ptr<testsupport::ShortStretches> stretches =
        letGo ? std::make_unique<testsupport::ShortStretches>("2000") : nullptr;
    platform::dialogs::keepOneReady(nullptr);
    QElapsedTimer asked;
    platform::dialogs::setShownListener(
        [&asked](qint64) { say("shown " + QByteArray::number(asked.elapsed())); });
    testsupport::XClient display(qgetenv("DISPLAY"));
    const auto ask = [&](const QString &startDir) {
        if (!await([] { return platform::dialogs::readyProcess() > 0; }, kAnswerMs) ||
            !awaitDialogBuilt(display))
            return false;
        say("process " + QByteArray::number(platform::dialogs::readyProcess()));
        platform::dialogs::FileDialogRequest request;
        request.kind = platform::dialogs::FileDialogRequest::OpenFiles;
        request.title = "Load Files";
        request.startDirs = {startDir};
        request.filter = "PDF (*.pdf)";
        request.multiple = true;
        asked.start();
        const auto chosen = platform::dialogs::askFileDialog(request, nullptr);
        say("answer " + (chosen ? chosen->join('|').toUtf8() : QByteArray("none")));
        return true;
    };
    if (!ask(QDir::homePath() + "/Documents"))
        return 1;
    if (!answers.messages.isEmpty())
        say("messages " + answers.messages.join(" | ").toUtf8());
    awaitLine();
    if (!ask(at.local))
        return 1;
    platform::dialogs::keepNoneReady();
    return 0;
}

} // namespace

class tst_deadshare : public QObject
{
    Q_OBJECT

    QString m_root;
    Paths m_at;
    QString m_source; // the share's files, as its server keeps them
    QProcess m_server;
    std::unique_ptr<QProcess> m_window;

    bool mounted() const
    {
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        return table.open(QIODevice::ReadOnly) &&
               table.readAll().contains(' ' + QFile::encodeName(m_at.share) + ' ');
    }

    // How many calls the share holds now.
    int holding() const
    {
        QFile count(m_at.control + ".holding");
        return count.open(QIODevice::ReadOnly) ? count.readAll().trimmed().toInt() : 0;
    }

    // The share answers again, whatever the row left: every call it held
    // returns (those of the helpers the window's process let go too) before
    // the next row.
    void release()
    {
        QFile(m_at.control + ".release").open(QIODevice::WriteOnly);
        if (m_window && m_window->state() != QProcess::NotRunning &&
            !m_window->waitForFinished(kQuitBoundMs)) {
            m_window->kill();
            m_window->waitForFinished(kQuitBoundMs);
        }
        m_window.reset();
        QTRY_COMPARE_WITH_TIMEOUT(holding(), 0, kQuitBoundMs);
        for (const char *file : {"", ".held", ".holding", ".release"})
            QFile::remove(m_at.control + file);
    }

    // What the window's process of a row said, and how long its quit took
    // once it said so (-1: the process did not end).
    struct Driven {
        QStringList said;
        qint64 quitMs = -1;

        QString lineOf(const QString &start) const
        {
            for (const QString &line : said)
                if (line.startsWith(start))
                    return line.mid(start.size()).trimmed();
            return QString();
        }
    };

    // Runs the row in a window's process of its own, stopped or left alone,
    // up to its quit while the share still answers nothing.
    void drive(const QString &row, bool alone, Driven &driven)
    {
        m_window = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("FOLVANE_DEAD_SHARE", m_at.share);
        environment.insert("FOLVANE_DEAD_LOCAL", m_at.local);
        environment.insert("FOLVANE_DEAD_CONTROL", m_at.control);
        for (const Row &each : rows()) {
            if (row != each.name)
                continue;
            if (alone)
                environment.insert("FOLVANE_STUCK_MS", QString::number(each.stuckMs));
            if (each.temporaryOnShare)
                environment.insert("TMPDIR", m_at.share + "/tmp");
        }
        m_window->setProcessEnvironment(environment);
        m_window->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_window->start(QCoreApplication::applicationFilePath(), {"--drive", row, alone ? "alone" : "stop"});
        QVERIFY(m_window->waitForStarted());

        // What the window's process says, up to its quit.
        while (!driven.said.contains("quitting") && m_window->state() != QProcess::NotRunning) {
            if (!m_window->canReadLine() && !m_window->waitForReadyRead(kHeldMs + kAloneBoundMs))
                break;
            while (m_window->canReadLine())
                driven.said << QString::fromUtf8(m_window->readLine()).trimmed();
        }
        QVERIFY2(driven.said.contains("quitting"),
                 qPrintable("the window's process said: " + driven.said.join(" / ")));
        QElapsedTimer quitting;
        quitting.start();
        // The share still answers nothing: the process ends all the same.
        if (m_window->waitForFinished(kQuitBoundMs))
            driven.quitMs = quitting.elapsed();
    }

    // What every row asserts of the window's process: it quit, and no thread
    // of it waited on the share.
    static void checkQuit(const QProcess &window, const Driven &driven)
    {
        QVERIFY2(driven.quitMs >= 0, "Quit did not end the process while the share answered nothing");
        QCOMPARE(window.exitStatus(), QProcess::NormalExit);
        QCOMPARE(window.exitCode(), 0);
        QVERIFY2(driven.lineOf("waiting-threads ").startsWith('0'),
                 qPrintable("threads of the window's process wait on the share: " +
                            driven.lineOf("waiting-threads ")));
    }

private slots:
    void initTestCase()
    {
        const QString script = testsupport::deadShareScript();
        if (script.isEmpty())
            QSKIP("needs /dev/fuse and the packages fuse3 and python3-fusepy");
        m_root = QDir::homePath() + "/deadshare";
        m_source = m_root + "/source";
        m_at = {m_root + "/share", m_root + "/local", m_root + "/control"};
        QDir(m_root).removeRecursively();
        QVERIFY(QDir().mkpath(m_source) && QDir().mkpath(m_at.share) && QDir().mkpath(m_at.local));
        // A book whose pages are each one large picture, made once: no page
        // is read whole before the share stops answering (kBookDiesAfter).
        std::vector<pdfmaker::Picture> pictures;
        for (unsigned page = 0; page < kBookPages; ++page)
            pictures.push_back({pdfmaker::Space::Rgb, pdfmaker::Filter::Jpeg90, 1200, 1600, 100 + page});
        pdfmaker::write(m_root + "/book.pdf", pictures);
        QVERIFY(QFileInfo(m_root + "/book.pdf").size() > kBookPages * kBookPictureBytes);
        m_server.setProcessChannelMode(QProcess::ForwardedChannels);
        m_server.start("/usr/bin/python3", {script, m_source, m_at.share, m_at.control});
        QVERIFY(m_server.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(mounted() || m_server.state() == QProcess::NotRunning, 60000);
        if (!mounted())
            QSKIP("the share could not be mounted (FUSE refused)");
    }

    void cleanupTestCase()
    {
        release();
        if (!m_at.share.isEmpty() && mounted() &&
            !testsupport::runTool("fusermount3", {"-u", m_at.share}).ok())
            testsupport::runTool("fusermount3", {"-uz", m_at.share});
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(10000))
                m_server.kill();
        }
    }

    void init()
    {
        // Each row's files afresh: the share's in its server's folder, the
        // local ones beside it.
        for (const QString &folder : {m_source, m_at.local}) {
            QDir(folder).removeRecursively();
            QVERIFY(QDir().mkpath(folder + "/in") && QDir().mkpath(folder + "/out") &&
                    QDir().mkpath(folder + "/hot") && QDir().mkpath(folder + "/moved") &&
                    QDir().mkpath(folder + "/tmp"));
        }
        QVERIFY(docmaker::makePdf(m_at.local + "/in/a.pdf", 2));
        QVERIFY(docmaker::makePdf(m_at.local + "/in/c.pdf", 1));
        // Read past its opening by every reader: its cross-reference table
        // lies at its end, beyond the bytes the share answers.
        QVERIFY(docmaker::makePdf(m_source + "/in/m.pdf", 600));
        QVERIFY(QFileInfo(m_source + "/in/m.pdf").size() > 2 * 65536);
        QVERIFY(QFile::copy(m_root + "/book.pdf", m_source + "/in/book.pdf"));
        QVERIFY(QFile::copy(m_source + "/in/m.pdf", m_source + "/hot/h.pdf"));
        // A local one that takes a while.
        QVERIFY(QFile::copy(m_source + "/in/m.pdf", m_at.local + "/in/b.pdf"));
        QByteArray names;
        for (int n = 0; n < 4000; ++n)
            names += QByteArray("\"old name ") + QByteArray::number(n) + ".pdf\",\"new name " +
                     QByteArray::number(n) + ".pdf\"\n";
        QVERIFY(docmaker::writeBytes(m_source + "/in/names.csv", names));
        QVERIFY(docmaker::writeBytes(m_source + "/in/one.txt", "one"));
        QVERIFY(docmaker::writeBytes(m_source + "/in/two.txt", "two"));
        // A picture with EXIF data, and bytes past it that no reader of
        // either has any need of.
        const QString pad = m_source + "/in/pad.jpg";
        QImage picture(600, 400, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x * y) % 256));
        QVERIFY(picture.save(pad, "JPEG", 95));
        QVERIFY(tool("exiftool", {"-q", "-overwrite_original", "-Make=Pad Cam", pad}));
        QVERIFY(QFileInfo(pad).size() < kPadPictureMost);
        QFile padded(pad);
        QVERIFY(padded.open(QIODevice::Append) && padded.write(QByteArray(kPadTail, '\0')) == kPadTail);
    }

    void cleanup() { release(); }

    void everyRunKind_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("stops");
        QTest::addColumn<bool>("waits"); // on the share
        for (const Row &row : rows())
            QTest::newRow(row.name) << QString(row.name) << bool(row.stop) << !row.temporaryOnShare;
    }

    void everyRunKind()
    {
        QFETCH(QString, row);
        QFETCH(bool, stops);
        QFETCH(bool, waits);
        Driven driven;
        drive(row, false, driven);
        if (QTest::currentTestFailed())
            return;
        qInfo().noquote() << row
                          << "| stop:" << (stops ? driven.lineOf("stopped ") + " ms" : QString("(none)"))
                          << "| quit:"
                          << (driven.quitMs >= 0 ? QString::number(driven.quitMs) + " ms" : "never")
                          << "| threads left waiting:" << driven.lineOf("waiting-threads ");
        checkQuit(*m_window, driven);
        if (waits)
            QVERIFY2(driven.said.contains("held"), qPrintable(driven.said.join(" / ")));
        if (stops) {
            const QString stopMs = driven.lineOf("stopped ");
            QVERIFY2(stopMs != "never" && !stopMs.isEmpty(), "Stop did not end the run");
        }
    }

    // Stop is never pressed: each run ends by itself, the share costing it
    // the stretch once, with the dead file's line and the other files'
    // outputs.
    void endsByItself_data()
    {
        if (qEnvironmentVariableIsSet("FOLVANE_ENDS_APART"))
            QSKIP("run by a test of its own");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("outputs");
        for (const Row &row : rows())
            if (row.ended)
                QTest::newRow(row.name) << QString(row.name) << row.line << row.outputs;
    }

    void endsByItself()
    {
        QFETCH(QString, row);
        QFETCH(QString, line);
        QFETCH(QStringList, outputs);
        Driven driven;
        drive(row, true, driven);
        if (QTest::currentTestFailed())
            return;
        const QString endedMs = driven.lineOf("ended ");
        qInfo().noquote() << row << "| ended by itself:" << endedMs << "ms after its start"
                          << (driven.lineOf("early ").isEmpty()
                                  ? QString()
                                  : "| what answers shown: " + driven.lineOf("early ") + " ms")
                          << "| quit:"
                          << (driven.quitMs >= 0 ? QString::number(driven.quitMs) + " ms" : "never")
                          << "| threads left waiting:" << driven.lineOf("waiting-threads ");
        QVERIFY2(endedMs != "never" && !endedMs.isEmpty(),
                 qPrintable("the run did not end by itself: " + driven.said.join(" / ")));
        for (const Row &each : rows()) {
            if (row == each.name && each.stretches > 0) {
                const int most = each.stretches * (each.stuckMs + platform::letGoMs()) + kAloneWorkMs;
                QVERIFY2(endedMs.toInt() <= most,
                         qPrintable(QString("the run took more than %1 stuck stretches: %2 ms, past %3 ms")
                                        .arg(each.stretches)
                                        .arg(endedMs)
                                        .arg(most)));
            }
            // Shown while the share still held the row, before its stretch
            // could have passed.
            if (row == each.name && each.early) {
                const QString earlyMs = driven.lineOf("early ");
                QVERIFY2(earlyMs != "never" && !earlyMs.isEmpty() && earlyMs.toInt() < each.stuckMs,
                         qPrintable("what answers was not shown before the stretch: " + earlyMs + " ms | " +
                                    driven.said.join(" / ")));
            }
        }
        QVERIFY2(driven.lineOf("said ").contains(line), qPrintable(driven.lineOf("said ")));
        checkQuit(*m_window, driven);
        // The outputs as the share left them, read once the window's
        // process has ended.
        QStringList written = outputsIn(m_at.local + "/out");
        // The error list's name carries its time.
        written.replaceInStrings(QRegularExpression("^FOLV Error List [-0-9 ]+\\.txt"),
                                 "FOLV Error List.txt");
        QVERIFY2(written == outputs, qPrintable(written.join(", ") + " | said: " + driven.lineOf("said ")));
    }

    // A file dialog over a home whose Documents is a link into the share,
    // which answers nothing: the dialog's process cannot end, its threads
    // asleep on the share. Once it has answered (a path typed while the path
    // completer's list shows, which holds the mouse and the keyboard), or
    // once it is let go (its window's thread asleep on the share), nothing
    // of it stays on the display: another client takes a click and a key,
    // and the next dialog shows.
    void aDialogOverTheShareLeavesNothingOnTheDisplay_data()
    {
        QTest::addColumn<bool>("letGo");
        QTest::newRow("answered by a typed path") << false;
        QTest::newRow("let go as it waits on the share") << true;
    }

    void aDialogOverTheShareLeavesNothingOnTheDisplay()
    {
        QFETCH(bool, letGo);
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty())
            QSKIP("needs Xvfb (the package xvfb)");
        QProcess server;
        server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
        QVERIFY(server.waitForReadyRead(60000));
        const QByteArray display = ':' + server.readLine().trimmed();
        const auto endServer = qScopeGuard([&server] {
            server.kill();
            server.waitForFinished();
        });
        const QString documents = QDir::homePath() + "/Documents";
        QFile::remove(documents);
        QVERIFY(QFile::link(m_at.share, documents));
        const auto unlink = qScopeGuard([&documents] { QFile::remove(documents); });
        QVERIFY(kill(m_at, QString()));

        // A window of the test's own, away from the dialog, which stands in
        // the middle of the screen.
        testsupport::XClient client(display);
        QVERIFY(client.valid());
        QVERIFY(client.showWindow(0, 0, 120, 120));

        m_window = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("FOLVANE_DEAD_LOCAL", m_at.local);
        environment.insert("DISPLAY", QString::fromLatin1(display));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        m_window->setProcessEnvironment(environment);
        m_window->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_window->start(QCoreApplication::applicationFilePath(),
                        {"--dialogs", letGo ? "let-go" : "answered"});
        QVERIFY(m_window->waitForStarted());
        // The next line the window's process says that starts so, without
        // its start; "(none)" when it ended first or said nothing that long.
        const auto next = [this](const QByteArray &start, int ms) {
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < ms) {
                while (m_window->canReadLine()) {
                    const QByteArray line = m_window->readLine().trimmed();
                    if (line.startsWith(start))
                        return QString::fromUtf8(line.mid(start.size()));
                    qInfo().noquote() << "said:" << line;
                }
                if (m_window->state() == QProcess::NotRunning)
                    break;
                m_window->waitForReadyRead(100);
            }
            return QStringLiteral("(none)");
        };

        const pid_t dialog = next("process ", kAnswerMs).toInt();
        QVERIFY(dialog > 0);
        QVERIFY(next("shown ", kAnswerMs) != "(none)");
        // Its window is drawn before the display has given it the keyboard:
        // keys typed meanwhile go elsewhere.
        QVERIFY(QTest::qWaitFor([&] { return client.focusIsWith(dialog); }, kAnswerMs));
        const QString typed = m_at.local + "/in/a.pdf";
        if (letGo) {
            // Its window's thread asks the share about the link as it is
            // typed, and sleeps there.
            client.type(documents + "/inner");
        } else {
            client.type(typed);
            // The completer's list shows beside the dialog, holding the
            // mouse and the keyboard.
            QVERIFY(QTest::qWaitFor([&] { return client.windowsShownBy(dialog) >= 2; }, kAnswerMs));
            client.press(testsupport::XClient::kReturn);
        }
        QCOMPARE(next("answer ", kAnswerMs), letGo ? QString("none") : typed);
        QVERIFY2(client.takesAClick(kInputMs), "a click did not reach another client's window");
        QVERIFY2(client.takesAKey(kInputMs), "a key did not reach another client's window");
        QCOMPARE(client.windowsShownBy(dialog), 0);
        if (letGo)
            QVERIFY(next("messages ", kAnswerMs).startsWith("The dialog stopped answering"));

        // The next dialog shows, and takes a key.
        m_window->write("next\n");
        const pid_t nextDialog = next("process ", kAnswerMs).toInt();
        QVERIFY(nextDialog > 0 && nextDialog != dialog);
        const QString shownMs = next("shown ", kShownMs);
        qInfo().noquote() << "the next dialog shown in" << shownMs << "ms";
        QVERIFY2(shownMs != "(none)", "the next dialog did not show");
        QVERIFY(QTest::qWaitFor([&] { return client.focusIsWith(nextDialog); }, kAnswerMs));
        client.press(testsupport::XClient::kEscape);
        QCOMPARE(next("answer ", kAnswerMs), QString("none"));
        QVERIFY(m_window->waitForFinished(kQuitBoundMs));
        QCOMPARE(m_window->exitCode(), 0);
    }
};

int main(int argc, char *argv[])
{
    // As the application's own main() does.
    if (argc > 1 && QByteArray(argv[1]) == "--drive")
        platform::keepTemporaryFolderLocal();
    QApplication application(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--drive")
        return drive(QString::fromUtf8(argv[2]), QByteArray(argv[3]) == "alone");
    if (argc == 3 && QByteArray(argv[1]) == "--dialogs")
        return askDialogs(QByteArray(argv[2]) == "let-go");
    tst_deadshare test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_deadshare.moc"
