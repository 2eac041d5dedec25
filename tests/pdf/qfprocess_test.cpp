#include "pdf/qfprocess.h"

#include "lists/docmaker.h"
#include "pagehelper/helperbudget.h"
#include "platform/process.h"
#include "support/fakeqf.h"
#include "support/pdfbombs.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"
#include "support/workwriter.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using namespace pdf;

namespace
{

std::vector<const char *> argv(const QStringList &args, std::vector<QByteArray> &keep)
{
    keep.clear();
    keep.push_back("qf");
    for (const QString &a : args)
        keep.push_back(QFile::encodeName(a));
    std::vector<const char *> out;
    for (const QByteArray &k : keep)
        out.push_back(k.constData());
    return out;
}

// One qf answers a run's jobs in turn; one that is stopped or overruns
// answers that job so and is replaced at the next, which it answers in full.
TEST(QfSession, JobsFollowOneAnotherAndAnEndedQfIsReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("a.pdf"), 3));
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("b.pdf"), 1, {}, 200, 100));
    bool stop = false;
    QfLimits limits;
    QfSession session([&stop] { return stop; }, limits);
    const auto source = [&](const QString &name) {
        QfJob job;
        job.task = QfJob::Task::Source;
        job.plan = qfWords(dir.filePath(name)) + " =\n";
        return job;
    };
    const struct {
        const char *name;
        bool stopped;
        QfOutcome outcome;
        int pages;
    } steps[] = {
        {"a.pdf", false, QfOutcome::NoGain, 3},       {"b.pdf", false, QfOutcome::NoGain, 1},
        {"a.pdf", true, QfOutcome::Stopped, 0},       {"b.pdf", false, QfOutcome::NoGain, 1},
        {"missing.pdf", false, QfOutcome::NoGain, 0}, {"a.pdf", false, QfOutcome::NoGain, 3},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        stop = step.stopped;
        const QfResult result = session.run(source(step.name));
        EXPECT_EQ(result.outcome, step.outcome);
        EXPECT_EQ(result.said.count("\npage "), step.pages) << result.said.toStdString();
        EXPECT_EQ(result.said.contains("unopened 0 0 "), QByteArray(step.name) == "missing.pdf");
    }
}

} // namespace

// What the application builds is what qf reads: the job by its command line,
// the passwords (any characters, line ends too) by its standard input only.
TEST(QfProcess, TheJobCrossesByArgumentsAndThePasswordsByStandardInputOnly)
{
    QfJob job;
    job.task = QfJob::Task::Optimize;
    job.input = "/in/a b.pdf";
    job.output = "/out/.folvane-1-x.pdf";
    job.work = "/tmp/work-3.pdf";
    job.level = "7";
    job.versionindex = 4;
    job.memoryMb = 1024;
    job.ownerpassword = QString::fromUtf8("pa ss\n%0A \xc3\xa9");
    job.userpassword = "second";
    const QStringList args = qfArguments(job);
    for (const QString &a : args)
        for (const QString &secret : {job.ownerpassword, QString("pa ss"), job.userpassword})
            EXPECT_FALSE(a.contains(secret)) << a;

    std::vector<QByteArray> keep;
    const std::vector<const char *> v = argv(args, keep);
    const std::optional<QfJob> read = parseQfArguments(int(v.size()), v.data());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->task, job.task);
    EXPECT_EQ(read->input, job.input);
    EXPECT_EQ(read->output, job.output);
    EXPECT_EQ(read->work, job.work);
    EXPECT_EQ(read->level, job.level);
    EXPECT_EQ(read->versionindex, job.versionindex);
    EXPECT_EQ(read->memoryMb, job.memoryMb);
    EXPECT_TRUE(read->ownerpassword.isEmpty());
    QfJob withpasswords = *read;
    readQfPasswords(withpasswords, qfStandardInput(job));
    EXPECT_EQ(withpasswords.ownerpassword, job.ownerpassword);
    EXPECT_EQ(withpasswords.userpassword, job.userpassword);

    // The filter form and strange command lines are no job.
    for (const QStringList &other :
         {QStringList{"a.pdf", "qf.qfilter", "b.pdf"}, QStringList{"--job", "erase", "--input", "a.pdf"},
          QStringList{"--job", "compress", "--input", "a.pdf"},
          QStringList{"--job", "facts", "--input", "a.pdf", "--shell", "x"}}) {
        const std::vector<const char *> o = argv(other, keep);
        EXPECT_FALSE(parseQfArguments(int(o.size()), o.data())) << other.join(' ');
    }
}

// How qf ended, as its caller reads it: its own result line (with the exit
// status that goes with it), else a deadline, a stop or an end without one.
TEST(QfProcess, OutcomesAreReadFromTheResultLineAndHowItEnded)
{
    struct Case {
        const char *what;
        platform::ProcessResult process;
        QfOutcome outcome;
    };
    const auto ended = [](int code, const QByteArray &out) {
        platform::ProcessResult p;
        p.started = true;
        p.exitCode = code;
        p.standardOutput = out;
        return p;
    };
    platform::ProcessResult timedout = ended(-1, "facts 2 0 1.4 -\n");
    timedout.timedOut = true;
    platform::ProcessResult stopped = ended(-1, {});
    stopped.abandoned = true;
    platform::ProcessResult stuck = ended(-1, "facts 2 0 1.4 -\n");
    stuck.stuck = true;
    for (const Case &c : std::vector<Case>{
             {"smaller", ended(0, "facts 2 1 1.6 1.6\noutput 2 1 1.6 1.6\nresult smaller\n"),
              QfOutcome::Smaller},
             {"no gain", ended(1, "result nogain\n"), QfOutcome::NoGain},
             {"refused on memory", ended(3, "facts 1 0 1.5 -\nresult refused\n"), QfOutcome::Refused},
             {"damaged", ended(4, "result damaged\n"), QfOutcome::Damaged},
             {"wrong password", ended(5, "result wrongpassword\n"), QfOutcome::WrongPassword},
             {"a word its status denies", ended(1, "result smaller\n"), QfOutcome::Ended},
             {"killed", ended(-1, "facts 2 0 1.4 -\n"), QfOutcome::Ended},
             {"timed out", timedout, QfOutcome::TimedOut},
             {"past its own time", ended(7, "facts 2 0 1.4 -\nresult timedout\n"), QfOutcome::TimedOut},
             {"stuck", stuck, QfOutcome::Stuck},
             {"stopped", stopped, QfOutcome::Stopped},
             {"never started", platform::ProcessResult{}, QfOutcome::Missing}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseQfResult(c.process).outcome, c.outcome);
    }
    const QfResult r =
        parseQfResult(ended(0, "facts 2 1 1.7.8 1.7.8\nwork\noutput 3 0 1.7 -\nresult smaller\n"));
    EXPECT_TRUE(r.facts.known);
    EXPECT_EQ(r.facts.pages, 2);
    EXPECT_TRUE(r.facts.encrypted);
    EXPECT_EQ(r.facts.version, "1.7.8");
    EXPECT_EQ(r.facts.versionfloor, "1.7.8");
    EXPECT_TRUE(r.workused);
    EXPECT_EQ(r.output.pages, 3);
    EXPECT_EQ(r.output.versionfloor, "");
    EXPECT_FALSE(r.facts.protection);

    // An encrypted file's facts carry what a reader is told of its
    // protection, for the rewrite's to be compared with.
    const qpdfencryptor::Protection rc4v4{
        4, 4, -3904, qpdfencryptor::Method::Rc4, qpdfencryptor::Method::Rc4, qpdfencryptor::Method::Rc4};
    const qpdfencryptor::Protection mixed{
        5, 6, -4, qpdfencryptor::Method::Aesv3, qpdfencryptor::Method::None, qpdfencryptor::Method::Unknown};
    const QfResult said = parseQfResult(
        ended(0, qfFactsLine("facts", {true, 2, true, "1.5", "1.5", rc4v4}) + '\n' +
                     qfFactsLine("output", {true, 2, true, "2.0", "1.7.8", mixed}) + "\nresult smaller\n"));
    EXPECT_EQ(said.outcome, QfOutcome::Smaller);
    EXPECT_EQ(said.facts.protection, rc4v4);
    EXPECT_EQ(said.output.protection, mixed);
    EXPECT_EQ(said.output.version, "2.0");
}

// A qf that is stuck (asleep without any work) is killed, and one whose run
// stops at once; neither leaves a temporary file of its own beside the output.
TEST(QfProcess, AStuckQfIsKilledAndSoIsOneWhoseRunStops)
{
    qputenv("FOLVANE_STUCK_MS", "300");
    const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_STUCK_MS"); });
    QTemporaryDir dir;
    // A writer of ours in qf's place: it is killed holding a temporary file,
    // as a qf killed while it wrote would leave it.
    testsupport::FakeQf qf("exec '" + QFile::encodeName(testsupport::workWriterProgram()) + "' publish '" +
                           QFile::encodeName(dir.filePath("left.pdf")) + "'");
    QfJob job;
    job.input = dir.filePath("in.pdf");
    job.output = dir.filePath("out.pdf");
    struct Case {
        const char *what;
        std::function<bool()> stopped;
        QfOutcome outcome;
    };
    for (const Case &c : std::vector<Case>{{"stuck", {}, QfOutcome::Stuck},
                                           {"stop", [] { return true; }, QfOutcome::Stopped}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runQf(job, c.stopped).outcome, c.outcome);
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// A qf that ends without its answer, alone or in a session, is replaced and
// its job tried once more before that is the answer; one that answered, one
// that ends with its own answer and one whose run stopped are not tried again.
TEST(QfProcess, AJobWhoseQfEndedWithoutItsAnswerIsTriedOnceMore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("a.pdf"), 3));
    QfJob job;
    job.task = QfJob::Task::Source;
    job.plan = qfWords(dir.filePath("a.pdf")) + " =\n";
    // Each start of the job's qf leaves a line in "tries" first.
    const QByteArray tried =
        "[ \"$2\" = source ] || [ \"$2\" = serve ] && echo >> \"$(dirname \"$0\")/tries\"\n";
    const struct {
        const char *what;
        QByteArray body;
        bool stop; // the run stops once qf has started
        QfOutcome outcome;
        int tries;
    } cases[] = {
        {"killed on its first job", testsupport::FakeQf::onFirst("kill -KILL $$"), false, QfOutcome::NoGain,
         2},
        {"killed every time", "kill -KILL $$", false, QfOutcome::Ended, 2},
        // Alone, its exit status denies the word it said (see above).
        {"answered, then killed", "printf 'result nogain\\n'; kill -KILL $$", false, QfOutcome::NoGain, 1},
        {"refused on memory", "printf 'result refused\\n'; exit 3", false, QfOutcome::Refused, 1},
        {"stopped", "exec sleep 30", true, QfOutcome::Stopped, 1},
    };
    for (const auto &c : cases) {
        for (const bool session : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (session ? " in a session" : " alone"));
            testsupport::FakeQf qf(tried + "if [ \"$2\" = source ] || [ \"$2\" = serve ]; then\n" + c.body +
                                   "\nfi");
            // The run stops once qf's line is in "tries": the shell makes the
            // file before it writes the line, and a stop between the two
            // would end qf before its line.
            const auto stopped = [&] { return c.stop && qf.linesIn("tries") > 0; };
            QfResult result;
            if (session) {
                QfSession qfs(stopped);
                result = qfs.run(job);
            } else {
                result = runQf(job, stopped);
            }
            const bool denied = !session && std::string(c.what) == "answered, then killed";
            EXPECT_EQ(result.outcome, denied ? QfOutcome::Ended : c.outcome) << result.said.toStdString();
            if (c.outcome == QfOutcome::NoGain && c.tries == 2) {
                EXPECT_EQ(result.said.count("\npage "), 3) << result.said.toStdString();
            }
            // A job refused for memory alone is tried once more with the
            // whole budget; a session's qf keeps its own limit.
            const bool alone = !session && c.outcome == QfOutcome::Refused;
            EXPECT_EQ(qf.linesIn("tries"), alone ? 2 : c.tries);
        }
    }
}

// Every qf, alone or in a session, starts with glibc's wish for a heap on
// huge pages, beside the tunables the environment sets; one that sets that
// tunable itself keeps its own value.
TEST(QfProcess, EveryQfAsksForItsHeapOnHugePages)
{
    QTemporaryDir dir;
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("a.pdf"), 1));
    QfJob job;
    job.task = QfJob::Task::Source;
    job.plan = qfWords(dir.filePath("a.pdf")) + " =\n";
    const QByteArray before = qgetenv("GLIBC_TUNABLES");
    const auto restore = qScopeGuard([&before] {
        if (before.isNull())
            qunsetenv("GLIBC_TUNABLES");
        else
            qputenv("GLIBC_TUNABLES", before);
    });
    const struct {
        const char *set; // nullptr: none
        QByteArray seen;
    } cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},
    };
    for (const auto &c : cases) {
        for (const bool session : {false, true}) {
            SCOPED_TRACE(std::string(c.set ? c.set : "none") + (session ? " in a session" : " alone"));
            if (c.set)
                qputenv("GLIBC_TUNABLES", c.set);
            else
                qunsetenv("GLIBC_TUNABLES");
            testsupport::FakeQf qf("printf '%s' \"$GLIBC_TUNABLES\" > \"$(dirname \"$0\")/tunables\"");
            const QfResult result = session ? QfSession().run(job) : runQf(job);
            EXPECT_EQ(result.outcome, QfOutcome::NoGain) << result.said.toStdString();
            QFile seen(qf.file("tunables"));
            ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
            EXPECT_EQ(seen.readAll(), c.seen);
        }
    }
}

// qf holds itself to the processor time of its job: past it, it says so and
// ends, and its job answers TimedOut. A file that claims thirty million
// objects keeps a rewrite busy for many seconds before its memory runs out;
// a session's source job refuses such a file before it reads the table, and
// answers its next job.
TEST(QfProcess, AJobPastItsProcessorTimeEndsItselfAndSaysSo)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf");
    ASSERT_TRUE(pdfbombs::xrefSizeBomb(in, 30000000));
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("good.pdf"), 2));
    QfJob job;
    job.task = QfJob::Task::Optimize;
    job.input = in;
    job.output = dir.filePath("out.pdf");
    job.level = "5";
    const QfLimits small{4096, 0.01, 0};
    const QfResult alone = runQf(job, {}, small);
    EXPECT_EQ(alone.outcome, QfOutcome::TimedOut) << alone.said.toStdString();
    EXPECT_EQ(qfEndedReason(alone.outcome, "rewrites"), "it needs more processor time than a file may take");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"good.pdf", "in.pdf"}));

    QfSession session({}, small);
    QfJob source;
    source.task = QfJob::Task::Source;
    source.inputbytes = 0;
    source.plan = qfWords(in) + " =\n";
    EXPECT_EQ(session.run(source).outcome, QfOutcome::Refused);
    source.plan = qfWords(dir.filePath("good.pdf")) + " =\n";
    const QfResult good = session.run(source);
    EXPECT_EQ(good.outcome, QfOutcome::NoGain) << good.said.toStdString();
    EXPECT_TRUE(good.said.contains("\npage ")) << good.said.toStdString();
}

// A file whose rewrite needs more memory than qf may take, even alone with
// the whole budget, ends in qf: its failed allocation is said as a refusal,
// and the temporary files it had begun are gone when runQf returns. Here a
// picture within the picture budget is held whole while it becomes a JPEG.
TEST(QfProcess, AFileThatNeedsMoreThanTheLimitIsRefusedAndLeavesNothing)
{
    // The whole budget is the 300 MB qf is given. A budget of the case's
    // own: the process's is made at its first use, by whichever case ran
    // first, and a larger one would take the file on the try alone.
    platform::HelperBudget budget(qint64(300) << 20);
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf");
    ASSERT_TRUE(pdfbombs::pictureBomb(in, 196));
    QfJob job;
    job.task = QfJob::Task::Optimize;
    job.input = in;
    job.output = dir.filePath("out.pdf");
    job.level = "5";
    const QfResult r = runQf(job, {}, QfLimits{300, 25, 0}, budget);
    EXPECT_EQ(r.outcome, QfOutcome::Refused);
    EXPECT_TRUE(r.facts.known) << "said before the rewrite began";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"in.pdf"});
}

// A drawing of 60 MB without a picture is rewritten within a limit of 300 MB
// and the deadline of a small file: its content is unpacked and deflated as a
// stream, never tokenized (which held it many times over and took minutes),
// neither to move inline pictures out nor to find where pictures are drawn.
TEST(QfProcess, ADrawingHeavyFileIsRewrittenWithinASmallLimit)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf");
    ASSERT_TRUE(pdfbombs::contentBomb(in, qint64(60) << 20));
    struct Case {
        QfJob::Task task;
        const char *level;
        QfOutcome outcome;
    };
    for (const Case &c : {Case{QfJob::Task::Optimize, "5", QfOutcome::Smaller},
                          Case{QfJob::Task::Compress, "1", QfOutcome::NoGain}}) {
        SCOPED_TRACE(c.level);
        QfJob job;
        job.task = c.task;
        job.input = in;
        job.output = dir.filePath("out.pdf");
        job.level = c.level;
        const QfResult r = runQf(job, {}, QfLimits{300, 25, 0});
        EXPECT_EQ(r.outcome, c.outcome) << r.said.toStdString();
        if (c.outcome == QfOutcome::Smaller) {
            EXPECT_TRUE(r.output.known);
            EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", job.output}).ok());
        }
        QFile::remove(job.output);
    }
}

// Files at once are bounded by the memory their limits would take together.
TEST(QfProcess, FilesAtOnceKeepTheirLimitsWithinHalfTheMemory)
{
    const qint64 megabytes = qint64(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE) / (1024 * 1024);
    const QfLimits limits;
    const int atonce = qfFilesAtOnce(limits);
    EXPECT_GE(atonce, 1);
    if (megabytes / 2 >= limits.memoryMb) {
        EXPECT_LE(atonce * limits.memoryMb, megabytes / 2);
    }
    EXPECT_EQ(qfFilesAtOnce(QfLimits{long(megabytes), 1, 0}), 1);
}
