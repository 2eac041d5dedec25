// Every run kind of the real window over a real share (a FUSE mount,
// support/deadshare.py) whose server stops answering in the middle of the
// run: nothing, not even a close, is answered from then on. Stop ends the
// run, no thread of the window's process is left waiting in the kernel, and
// Quit ends the process, all while the share still answers nothing.
//
// Each row runs the window in a process of its own (this program, started
// with "--drive <row>"), which says what it measured on its standard output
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
#include "lists/gui/conversionlistcontroller.h"
#include "optimizer/gui/optimizerlist.h"
#include "optimizer/gui/optimizerscreen.h"
#include "platform/gui/filedialogs.h"
#include "rename/gui/renamelistcontroller.h"
#include "rename/gui/renamescreen.h"
#include "run/runworker.h"
#include "support/xclient.h"
#include "ui/shared/controlaccess.h"
#include "windowdriver.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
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

// The bytes a read of the dying file reaches before the share goes away:
// past its opening, in the middle of its reading.
constexpr const char *kDiesAt = "@65536";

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
};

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

// A conversion of a local file, the share's dying one and another local file
// into `saveIn`.
Row conversionRow(const char *name, Mode mode, const QString &dies, const QString &merged)
{
    Row row{name, kControlCenterPage, dies};
    row.prepare = [mode, merged](RunWindow &window, Answers &answers, const Paths &at) {
        if (!loadConversion(window, answers,
                            {at.local + "/in/a.pdf", at.share + "/in/m.pdf", at.local + "/in/c.pdf"}))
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
    all.push_back(load);

    all.push_back(conversionRow("a merged TIFF", MergedTiff, dying, "Combined.tif"));
    all.push_back(conversionRow("a merged PDF", MergedPdf, dying, "Combined.pdf"));
    // Every name of the share stops answering.
    all.push_back(conversionRow("a merged PDF, the whole share", MergedPdf, kDiesAt, "Combined.pdf"));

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
    all.push_back(output);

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

// One row, in the process that drives the window; says what it measured.
int drive(const QString &name)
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
    row.act(*window, answers, at);
    if (!await([&] { return holdsACall(at); }, kHeldMs))
        return failed("nothing waited on the share");
    say("held");
    if (row.stop) {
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
    const auto ask = [&](const QString &startDir) {
        if (!await([] { return platform::dialogs::readyProcess() > 0; }, kAnswerMs))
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

private slots:
    void initTestCase()
    {
        const QString script = qEnvironmentVariable("FOLVANE_SOURCE_DIR") + "/tests/support/deadshare.py";
        const bool fusepy =
            testsupport::runTool("/usr/bin/python3",
                                 {"-c", "import sys; sys.path.insert(0, '/usr/lib/python3/dist-packages'); "
                                        "import fusepy"})
                .ok();
        if (!QFile::exists("/dev/fuse") || QStandardPaths::findExecutable("fusermount3").isEmpty() || !fusepy)
            QSKIP("needs /dev/fuse and the packages fuse3 and python3-fusepy");
        m_root = QDir::homePath() + "/deadshare";
        m_source = m_root + "/source";
        m_at = {m_root + "/share", m_root + "/local", m_root + "/control"};
        QDir(m_root).removeRecursively();
        QVERIFY(QDir().mkpath(m_source) && QDir().mkpath(m_at.share) && QDir().mkpath(m_at.local));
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
                    QDir().mkpath(folder + "/hot") && QDir().mkpath(folder + "/moved"));
        }
        QVERIFY(docmaker::makePdf(m_at.local + "/in/a.pdf", 2));
        QVERIFY(docmaker::makePdf(m_at.local + "/in/c.pdf", 1));
        // Read past its opening by every reader: its cross-reference table
        // lies at its end, beyond the bytes the share answers.
        QVERIFY(docmaker::makePdf(m_source + "/in/m.pdf", 600));
        QVERIFY(QFileInfo(m_source + "/in/m.pdf").size() > 2 * 65536);
        QVERIFY(QFile::copy(m_source + "/in/m.pdf", m_source + "/hot/h.pdf"));
        QByteArray names;
        for (int n = 0; n < 4000; ++n)
            names += QByteArray("\"old name ") + QByteArray::number(n) + ".pdf\",\"new name " +
                     QByteArray::number(n) + ".pdf\"\n";
        QVERIFY(docmaker::writeBytes(m_source + "/in/names.csv", names));
        QVERIFY(docmaker::writeBytes(m_source + "/in/one.txt", "one"));
        QVERIFY(docmaker::writeBytes(m_source + "/in/two.txt", "two"));
    }

    void cleanup() { release(); }

    void everyRunKind_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("stops");
        for (const Row &row : rows())
            QTest::newRow(row.name) << QString(row.name) << bool(row.stop);
    }

    void everyRunKind()
    {
        QFETCH(QString, row);
        QFETCH(bool, stops);
        m_window = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("FOLVANE_DEAD_SHARE", m_at.share);
        environment.insert("FOLVANE_DEAD_LOCAL", m_at.local);
        environment.insert("FOLVANE_DEAD_CONTROL", m_at.control);
        m_window->setProcessEnvironment(environment);
        m_window->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_window->start(QCoreApplication::applicationFilePath(), {"--drive", row});
        QVERIFY(m_window->waitForStarted());

        // What the window's process says, up to its quit.
        QStringList said;
        const auto lineOf = [&said](const QString &start) {
            for (const QString &line : said)
                if (line.startsWith(start))
                    return line.mid(start.size()).trimmed();
            return QString();
        };
        while (!said.contains("quitting") && m_window->state() != QProcess::NotRunning) {
            if (!m_window->canReadLine() && !m_window->waitForReadyRead(kHeldMs + kStopBoundMs))
                break;
            while (m_window->canReadLine())
                said << QString::fromUtf8(m_window->readLine()).trimmed();
        }
        QVERIFY2(said.contains("quitting"), qPrintable("the window's process said: " + said.join(" / ")));
        QElapsedTimer quitting;
        quitting.start();
        // The share still answers nothing: the process ends all the same.
        const bool ended = m_window->waitForFinished(kQuitBoundMs);
        const qint64 quitMs = quitting.elapsed();
        qInfo().noquote() << row << "| stop:" << (stops ? lineOf("stopped ") + " ms" : QString("(none)"))
                          << "| quit:" << (ended ? QString::number(quitMs) + " ms" : QString("never"))
                          << "| threads left waiting:" << lineOf("waiting-threads ");
        QVERIFY2(ended, "Quit did not end the process while the share answered nothing");
        QCOMPARE(m_window->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_window->exitCode(), 0);
        QVERIFY2(said.contains("held"), qPrintable(said.join(" / ")));
        if (stops) {
            const QString stopMs = lineOf("stopped ");
            QVERIFY2(stopMs != "never" && !stopMs.isEmpty(), "Stop did not end the run");
        }
        QVERIFY2(
            lineOf("waiting-threads ").startsWith('0'),
            qPrintable("threads of the window's process wait on the share: " + lineOf("waiting-threads ")));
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
        client.press(testsupport::XClient::kEscape);
        QCOMPARE(next("answer ", kAnswerMs), QString("none"));
        QVERIFY(m_window->waitForFinished(kQuitBoundMs));
        QCOMPARE(m_window->exitCode(), 0);
    }
};

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--drive")
        return drive(QString::fromUtf8(argv[2]));
    if (argc == 3 && QByteArray(argv[1]) == "--dialogs")
        return askDialogs(QByteArray(argv[2]) == "let-go");
    tst_deadshare test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_deadshare.moc"
