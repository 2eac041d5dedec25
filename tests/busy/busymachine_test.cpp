// The list and the runs on a loaded or faulty machine, one table: each case
// makes its run on a quiet machine first, then once more on the same files
// with the machine in its condition, and both must come out the same: the
// same lines in the same order, the same output files by name with the same
// pages (TIFF: each page's pixel size and pixels; PDF: its page count and
// text), no input changed and no work file left. The conditions:
//   Busy                  every core held by three CPU-bound processes of
//                         the test's own, the test and all it starts niced
//                         to 10;
//   HelperPaused          the first page helper of the run stopped (SIGSTOP)
//                         the moment it is there, before it has drawn its
//                         own page, for 10 s, then let go on;
//   HelperKilledAtStart   the first page helper of the run held still the
//                         moment it is there, before it has drawn its own
//                         page, and killed;
//   QfPaused              the first qf of the run stopped for 30 s.
// Each case asserts that its condition came about within the run: the
// helper or qf really was stopped (or killed), before it had done any work
// where that is the point, and the run was still going when it was let go.
// Every limit counts work, never the clock: a condition makes a run slower,
// never different. Bates reads no page in a page helper, so its cases are
// the busy machine and a paused qf; the list, the merged TIFF and the hot
// folder start no qf.
//
// The busy cases hold every core: ctest runs them alone (extra.cmake).

#include "convert/image/naming.h"
#include "hostile/runbench.h"
#include "lists/docmaker.h"
#include "lists/listloader.h"
#include "pagehelper/helperbudget.h"
#include "pagehelper/pagehelperpool.h"
#include "platform/tiffreader.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <sched.h>
#include <set>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

enum class RunKind { List, MergedTiff, MergedPdf, Bates, HotFolder };
enum class Machine { Busy, HelperPaused, HelperKilledAtStart, QfPaused };

struct Case {
    const char *name;
    RunKind run;
    Machine machine;
};

std::ostream &operator<<(std::ostream &out, const Case &c)
{
    return out << c.name;
}

// How long a paused program stays stopped: a page helper longer than any
// start check of the clock once was, a qf longer than any deadline of the
// clock it once had for a small file.
constexpr auto kHelperPause = std::chrono::seconds(10);
constexpr auto kQfPause = std::chrono::seconds(30);
// The busy machine: this many CPU-bound processes on each core, and the test
// with all it starts at this priority below them.
constexpr int kSpinnersPerCore = 3;
constexpr int kNice = 10;

// ---- The machine's conditions ---------------------------------------------

// The cores this process may run on.
int cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return std::max(1, int(::sysconf(_SC_NPROCESSORS_ONLN)));
    return std::max(1, CPU_COUNT(&set));
}

// While it lives, `count` processes of the test's own spin without end. They
// end with it, and with the test process if it dies first.
class Spinners
{
public:
    explicit Spinners(int count)
    {
        const pid_t parent = ::getpid();
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                // Only calls that are safe in the child of a process with threads.
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent)
                    ::_exit(0);
                std::atomic<unsigned long> turns{0};
                for (;;)
                    turns.fetch_add(1, std::memory_order_relaxed);
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~Spinners()
    {
        for (const pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : m_pids)
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
    Spinners(const Spinners &) = delete;
    Spinners &operator=(const Spinners &) = delete;
    size_t count() const { return m_pids.size(); }

private:
    std::vector<pid_t> m_pids;
};

// Every thread of this process but `except` at `nice` at least (nice is a
// thread's own on Linux); threads and programs started from them from now on
// inherit it.
bool niceEveryThread(int nice, pid_t except = 0)
{
    bool all = true;
    for (const QString &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const id_t tid = id_t(task.toInt());
        if (pid_t(tid) == except)
            continue;
        errno = 0;
        const int now = ::getpriority(PRIO_PROCESS, tid);
        if (errno == 0 && now >= nice)
            continue;
        // A thread that ended meanwhile is no failure.
        all = (::setpriority(PRIO_PROCESS, tid, nice) == 0 || errno == ESRCH) && all;
    }
    return all;
}

// Ends the page helpers the quiet run left idle, so that the next run starts
// its own, as the quiet one did: asking the budget for all of it ends every
// helper that holds a share without work.
bool endIdleHelpers()
{
    platform::HelperBudget &budget = platform::HelperBudget::process();
    const qint64 taken = budget.take(budget.total());
    budget.give(taken);
    return platform::PageHelperPool::forRuns().runningHelpers().empty();
}

// The qf programs this process started that are alive now.
std::vector<int> qfChildren()
{
    std::vector<int> alive;
    for (const int pid : testsupport::children("qf"))
        if (const char state = testsupport::processState(pid); state != 'Z' && state != '?')
            alive.push_back(pid);
    return alive;
}

// Whether a program we started is still starting: the page helper and qf
// set their own address-space limit before they read anything, so one that
// still has ours has done none of its work yet.
bool stillStarting(int pid)
{
    rlimit ours{};
    rlimit theirs{};
    return ::getrlimit(RLIMIT_AS, &ours) == 0 && ::prlimit(pid, RLIMIT_AS, nullptr, &theirs) == 0 &&
           theirs.rlim_cur == ours.rlim_cur && theirs.rlim_max == ours.rlim_max;
}

// What was done to a process, and when it was over.
struct Deed {
    bool done = false;    // it was done as meant
    bool atStart = false; // the process was caught before it had done any work
    std::chrono::steady_clock::time_point over;
};

// On a thread of its own, looks for the first process that `find` names and
// `act` takes (it passes over one it does not want), and does `act` to it,
// once. The end waits for `act` to be done.
class FirstProcess
{
public:
    using Act = std::function<std::optional<Deed>(int)>;
    FirstProcess(std::function<std::vector<int>()> find, Act act, std::chrono::microseconds every)
        : m_thread([this, find = std::move(find), act = std::move(act), every] {
              m_tid = pid_t(::syscall(SYS_gettid));
              std::set<int> passedOver;
              while (!m_looking.load()) {
                  for (const int pid : find()) {
                      if (passedOver.count(pid))
                          continue;
                      if (const std::optional<Deed> deed = act(pid)) {
                          m_deed = *deed;
                          return;
                      }
                      passedOver.insert(pid);
                  }
                  if (every.count() > 0)
                      std::this_thread::sleep_for(every);
                  else
                      std::this_thread::yield();
              }
          })
    {
    }
    ~FirstProcess() { stop(); }
    FirstProcess(const FirstProcess &) = delete;
    FirstProcess &operator=(const FirstProcess &) = delete;

    // The looking thread's id, once it is there.
    pid_t thread() const
    {
        while (m_tid.load() == 0)
            std::this_thread::yield();
        return m_tid.load();
    }

    // Stops looking and waits for what is being done; what was done.
    Deed stop()
    {
        m_looking = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_deed;
    }

private:
    std::atomic<bool> m_looking = false;
    std::atomic<pid_t> m_tid = 0;
    Deed m_deed; // written by the thread, read once it has ended
    std::thread m_thread;
};

// Stopped for the whole of `pause`, still there at its end, then let go on.
Deed pauseFor(int pid, std::chrono::seconds pause)
{
    Deed deed;
    if (!testsupport::holdStill(pid))
        return deed;
    deed.atStart = stillStarting(pid);
    std::this_thread::sleep_for(pause);
    const bool heldThroughout = testsupport::processState(pid) == 'T';
    deed.done = ::kill(pid, SIGCONT) == 0 && heldThroughout;
    deed.over = std::chrono::steady_clock::now();
    return deed;
}

// A page helper held still before it has done any work; one caught later
// is let go on and passed over.
bool heldAtStart(int pid)
{
    if (!testsupport::holdStill(pid))
        return false;
    if (stillStarting(pid))
        return true;
    ::kill(pid, SIGCONT);
    return false;
}

std::optional<Deed> pauseHelperAtStart(int pid)
{
    if (!heldAtStart(pid))
        return std::nullopt;
    return pauseFor(pid, kHelperPause);
}

std::optional<Deed> killHelperAtStart(int pid)
{
    if (!heldAtStart(pid))
        return std::nullopt;
    Deed deed;
    deed.atStart = stillStarting(pid);
    deed.done = ::kill(pid, SIGKILL) == 0 && testsupport::hasEnded(pid);
    deed.over = std::chrono::steady_clock::now();
    return deed;
}

std::optional<Deed> pauseQf(int pid)
{
    return pauseFor(pid, kQfPause);
}

// The programs a run starts work at the test's own low priority, among its
// spinners.
std::optional<Deed> runsNiced(int pid)
{
    Deed deed;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(pid));
    deed.done = errno == 0 && nice >= kNice;
    deed.over = std::chrono::steady_clock::now();
    return deed;
}

std::vector<int> runHelpers()
{
    return platform::PageHelperPool::forRuns().runningHelpers();
}

// The page helpers and the qf programs of the run.
std::vector<int> runChildren()
{
    std::vector<int> pids = runHelpers();
    const std::vector<int> qf = qfChildren();
    pids.insert(pids.end(), qf.begin(), qf.end());
    return pids;
}

// ---- What a run made ------------------------------------------------------

// The pages of a TIFF as tiffinfo reads them: each one's pixel size, and the
// digest of its pixels as the run's own reader decodes them.
QStringList tiffPages(const QString &path)
{
    QStringList pages;
    const auto info = testsupport::runTool("tiffinfo", {path});
    static const QRegularExpression size(QStringLiteral("Image Width: (\\d+) Image Length: (\\d+)"));
    auto it = size.globalMatch(QString::fromUtf8(info.standardOutput));
    for (int n = 0; it.hasNext(); ++n) {
        const auto match = it.next();
        const QImage image = platform::readTiffPage(path, n, 0).image;
        pages << QStringLiteral("%1x%2 %3")
                     .arg(match.captured(1), match.captured(2),
                          QString::fromLatin1(
                              QCryptographicHash::hash(QByteArrayView(image.constBits(), image.sizeInBytes()),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(16)));
    }
    return pages;
}

// One output file as the checkers read it, and its page count.
struct Output {
    QString facts;
    int pages = 0;
};

Output outputOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    if (name.endsWith(".tif")) {
        const QStringList pages = tiffPages(path);
        return {name + ": " + pages.join(", "), int(pages.size())};
    }
    if (name.endsWith(".pdf")) {
        const auto info = testsupport::runTool("pdfinfo", {path});
        static const QRegularExpression count(QStringLiteral("\\nPages:\\s+(\\d+)"));
        const int pages = count.match(QString::fromUtf8(info.standardOutput)).captured(1).toInt();
        const auto text = testsupport::runTool("pdftotext", {"-layout", path, "-"});
        return {QStringLiteral("%1: %2 pages, text \"%3\"")
                    .arg(name)
                    .arg(pages)
                    .arg(QString::fromUtf8(text.standardOutput).simplified()),
                pages};
    }
    return {QStringLiteral("%1: %2 bytes").arg(name).arg(QFileInfo(path).size()), 0};
}

// What a run said and made, as two runs on different benches compare.
struct Outcome {
    QStringList lines;
    QStringList outputs; // by name, or the list's rows in order
    int pages = 0;       // of every output, or of every row
    qint64 ms = 0;
    std::chrono::steady_clock::time_point ended;
    bool inputsKept = false;
    QStringList workFilesLeft;
};

// The list's rows as they came, each cell but the folder the file is in.
struct Listed {
    QStringList rows;
    int pages = 0;
    QStringList notes;
};

Listed listFiles(const runbench::Bench &bench, const QStringList &files)
{
    Listed listed;
    lists::ListLoader loader;
    lists::LoadJob job;
    for (auto file = files.crbegin(); file != files.crend(); ++file)
        job.files.push_back({bench.in(*file), *file});
    job.sortByPath = true;
    job.rows = [&](std::vector<lists::LoadedFile> &&batch) {
        for (const lists::LoadedFile &loaded : batch) {
            QStringList cells;
            for (int cell = 0; cell < lists::CellCount; ++cell)
                if (cell != lists::FolderCell)
                    cells << loaded.row.cells[size_t(cell)];
            listed.rows.insert(listed.rows.size() - qsizetype(loaded.later),
                               loaded.file.name + ": " + cells.join(" | ") + " | " + loaded.row.tag);
            listed.pages += loaded.row.cells[lists::PageCountCell].toInt();
        }
        return int(batch.size());
    };
    job.done = [&](int, const QStringList &notes) { listed.notes = notes; };
    QSignalSpy idle(&loader, &lists::ListLoader::idle);
    loader.load(std::move(job));
    // A bound far above what the most loaded machine needs; a hang ends here.
    for (int second = 0; second < 600 && idle.isEmpty(); ++second)
        idle.wait(1000);
    EXPECT_FALSE(loader.isBusy()) << "the list is still loading after 10 minutes";
    return listed;
}

// ---- The table ------------------------------------------------------------

class BusyMachine : public ::testing::TestWithParam<Case>
{
protected:
    QTemporaryDir root;
    // The files every run of the case is given, made once.
    QString made() const { return root.filePath("made"); }

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(made()));
        // Small good files: pages with a text layer, and a picture document
        // whose pages differ in size.
        ASSERT_TRUE(imagerunfixture::makeTextPdf(made() + "/a-letter.pdf", {"A letter of one page"}));
        ASSERT_TRUE(imagerunfixture::makeTextPdf(
            made() + "/b-report.pdf", {"The report, first page", "Second page", "Third and last"}));
        docmaker::TiffPageSpec wide;
        wide.width = 120;
        wide.height = 90;
        docmaker::TiffPageSpec tall;
        tall.width = 90;
        tall.height = 120;
        tall.colour = Qt::blue;
        ASSERT_TRUE(docmaker::makeTiff(made() + "/c-scan.tif", {wide, tall}));
        // The list's note for a file it leaves out is said alike.
        ASSERT_TRUE(docmaker::writeBytes(made() + "/d-broken.pdf", "%PDF-1.4 not really"));
    }

    // The run's files, with the pages each has.
    static runbench::Sources sources(RunKind run)
    {
        switch (run) {
        case RunKind::List:
            return {"a-letter.pdf", "b-report.pdf", "c-scan.tif", "d-broken.pdf"};
        case RunKind::MergedTiff:
        case RunKind::MergedPdf:
            return {{"a-letter.pdf", 1}, {"b-report.pdf", 3}, {"c-scan.tif", 2}};
        case RunKind::Bates:
        case RunKind::HotFolder:
            return {{"a-letter.pdf", 1}, {"b-report.pdf", 3}};
        }
        return {};
    }

    // The run on a bench of its own below the root, on the files made once;
    // each file has the same times on every bench (the hot folder takes them
    // in the order of their times).
    Outcome runOn(const QString &name, RunKind run)
    {
        Outcome outcome;
        const runbench::Bench bench(root.filePath(name));
        EXPECT_TRUE(bench.ready());
        const runbench::Sources files = sources(run);
        QStringList names;
        for (const runbench::Source &file : files) {
            names << file.name;
            EXPECT_TRUE(QFile::copy(made() + '/' + file.name, bench.in(file.name)));
            QFile copy(bench.in(file.name));
            EXPECT_TRUE(copy.open(QIODevice::ReadWrite) &&
                        copy.setFileTime(QFileInfo(made() + '/' + file.name).lastModified(),
                                         QFileDevice::FileModificationTime));
        }
        bench.takeTemporaryFolder();
        const QList<QByteArray> before = bench.digests();

        QElapsedTimer clock;
        clock.start();
        switch (run) {
        case RunKind::List: {
            const Listed listed = listFiles(bench, names);
            outcome.lines = listed.notes;
            outcome.outputs = listed.rows;
            outcome.pages = listed.pages;
            break;
        }
        case RunKind::MergedTiff:
            outcome.lines = bench.imageRun(convert::image::modes::merged, files);
            break;
        case RunKind::MergedPdf:
            outcome.lines = bench.mergedPdf(files);
            break;
        case RunKind::Bates:
            outcome.lines = bench.bates(names);
            break;
        case RunKind::HotFolder:
            // Its files are converted side by side, and each file's lines
            // come as one block once it is done: which comes first is the
            // machine's to tell, the blocks are not.
            outcome.lines = bench.hotFolder();
            outcome.lines.sort();
            break;
        }
        outcome.ms = clock.elapsed();
        outcome.ended = std::chrono::steady_clock::now();

        if (run != RunKind::List) {
            for (const QFileInfo &file :
                 QDir(bench.folder("out")).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
                const Output output = outputOf(file.filePath());
                outcome.outputs << output.facts;
                outcome.pages += output.pages;
            }
        }
        // The folder the bench lies in is no part of what was said.
        outcome.lines.replaceInStrings(bench.root(), QStringLiteral("<bench>"));
        outcome.inputsKept = bench.digests() == before;
        outcome.workFilesLeft = bench.workFilesLeft();
        return outcome;
    }
};

// The pages each run makes of its files on any machine: the list's rows,
// the merged files' pages, each copy's or TIFF's.
int expectedPages(RunKind run)
{
    switch (run) {
    case RunKind::List:
    case RunKind::MergedTiff:
    case RunKind::MergedPdf:
        return 6;
    case RunKind::Bates:
    case RunKind::HotFolder:
        return 4;
    }
    return 0;
}

TEST_P(BusyMachine, SameOutcomeAsOnAQuietMachine)
{
    const Case &c = GetParam();
    const Outcome quiet = runOn("quiet", c.run);
    const std::string quietSaid = quiet.lines.join(" | ").toStdString();
    // The quiet run itself went through: a run that failed alike twice would
    // compare equal.
    ASSERT_EQ(quiet.pages, expectedPages(c.run)) << quietSaid;
    ASSERT_TRUE(quiet.inputsKept);
    ASSERT_EQ(quiet.workFilesLeft, QStringList());
    if (c.run == RunKind::List) {
        EXPECT_EQ(quiet.lines.size(), 1) << "d-broken.pdf's note: " << quietSaid;
    }

    // The next run starts its own helpers, in the machine's condition.
    ASSERT_TRUE(endIdleHelpers());
    Outcome loaded;
    Deed deed;
    switch (c.machine) {
    case Machine::Busy: {
        const Spinners spinners(kSpinnersPerCore * cores());
        ASSERT_EQ(spinners.count(), size_t(kSpinnersPerCore * cores()));
        ASSERT_TRUE(niceEveryThread(kNice));
        // Looked for now and then: a look without end would take the run's
        // own share of the processors.
        FirstProcess first(runChildren, runsNiced, std::chrono::milliseconds(1));
        loaded = runOn("loaded", c.run);
        deed = first.stop();
        break;
    }
    case Machine::HelperPaused:
    case Machine::HelperKilledAtStart: {
        FirstProcess first(runHelpers,
                           c.machine == Machine::HelperPaused ? pauseHelperAtStart : killHelperAtStart,
                           std::chrono::microseconds(0));
        // The run's threads, and the helpers they start, a step below the
        // one that looks for a helper, so that it sees one before it is
        // under way however busy the machine is.
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, 0);
        ASSERT_EQ(errno, 0);
        ASSERT_TRUE(niceEveryThread(std::min(nice + 5, 19), first.thread()));
        loaded = runOn("loaded", c.run);
        deed = first.stop();
        break;
    }
    case Machine::QfPaused: {
        FirstProcess first(qfChildren, pauseQf, std::chrono::milliseconds(1));
        loaded = runOn("loaded", c.run);
        deed = first.stop();
        break;
    }
    }
    std::printf("%s: quiet %lld ms, loaded %lld ms\n", c.name, quiet.ms, loaded.ms);
    if (qEnvironmentVariableIsSet("BUSY_DEBUG"))
        std::printf("lines:\n  %s\noutputs:\n  %s\nloaded lines:\n  %s\n",
                    qPrintable(quiet.lines.join("\n  ")), qPrintable(quiet.outputs.join("\n  ")),
                    qPrintable(loaded.lines.join("\n  ")));

    // The condition came about, within the run.
    switch (c.machine) {
    case Machine::Busy:
        EXPECT_TRUE(deed.done) << "a program of the run worked at the test's low priority among the spinners";
        break;
    case Machine::HelperPaused:
    case Machine::HelperKilledAtStart:
        EXPECT_TRUE(deed.done) << "the run's first page helper was "
                               << (c.machine == Machine::HelperPaused ? "stopped for the whole pause"
                                                                      : "killed");
        EXPECT_TRUE(deed.atStart) << "before it had drawn its own page";
        EXPECT_TRUE(loaded.ended >= deed.over) << "while the run went on";
        break;
    case Machine::QfPaused:
        EXPECT_TRUE(deed.done) << "the run's first qf was stopped for the whole pause";
        EXPECT_TRUE(loaded.ended >= deed.over) << "while the run went on";
        break;
    }

    const std::string said = loaded.lines.join(" | ").toStdString();
    EXPECT_EQ(loaded.lines, quiet.lines) << said;
    EXPECT_EQ(loaded.outputs, quiet.outputs) << said;
    EXPECT_TRUE(loaded.inputsKept) << "no input changed";
    EXPECT_EQ(loaded.workFilesLeft, QStringList()) << "nothing of ours left behind";
}

const Case kCases[] = {
    {"List_Busy", RunKind::List, Machine::Busy},
    {"List_HelperPaused", RunKind::List, Machine::HelperPaused},
    {"List_HelperKilledAtStart", RunKind::List, Machine::HelperKilledAtStart},
    {"MergedTiff_Busy", RunKind::MergedTiff, Machine::Busy},
    {"MergedTiff_HelperPaused", RunKind::MergedTiff, Machine::HelperPaused},
    {"MergedTiff_HelperKilledAtStart", RunKind::MergedTiff, Machine::HelperKilledAtStart},
    {"MergedPdf_Busy", RunKind::MergedPdf, Machine::Busy},
    {"MergedPdf_HelperPaused", RunKind::MergedPdf, Machine::HelperPaused},
    {"MergedPdf_HelperKilledAtStart", RunKind::MergedPdf, Machine::HelperKilledAtStart},
    {"MergedPdf_QfPaused", RunKind::MergedPdf, Machine::QfPaused},
    {"Bates_Busy", RunKind::Bates, Machine::Busy},
    {"Bates_QfPaused", RunKind::Bates, Machine::QfPaused},
    {"HotFolder_Busy", RunKind::HotFolder, Machine::Busy},
    {"HotFolder_HelperPaused", RunKind::HotFolder, Machine::HelperPaused},
    {"HotFolder_HelperKilledAtStart", RunKind::HotFolder, Machine::HelperKilledAtStart},
};

INSTANTIATE_TEST_SUITE_P(EveryRun, BusyMachine, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
