// A document on a share that stopped answering, between two good files in
// every run that reads sources: its reads past the first 64 KB never return,
// and its reader cannot be ended until the share answers again
// (support/failingreads.cpp holds it as the kernel would). Each run gives the
// file one line in the user's words and writes the good files as ever; it
// returns while the reader still sleeps, having let it go, and leaves no work
// file behind; the reader is reaped once the share answers. The same file
// whose reads fail with a read error is named as such, in one line.
//
// The stuck stretch and the let-go are shortened here (FOLVANE_STUCK_MS,
// FOLVANE_LET_GO_MS); nothing is timed: a run that waited for the reader
// would not return before the share is released, which the test does only
// after the run returned.

#include "convert/image/naming.h"
#include "hostile/runbench.h"
#include "lists/docmaker.h"
#include "lists/fileprobe.h"
#include "platform/child.h"
#include "platform/tiffreader.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace
{

enum class RunKind { List, MergedTiff, MergedPdf, Optimizer, Bates, HotFolder };

struct Case {
    const char *name;
    RunKind run;
    const char *line;      // the stalled file's one line, %1 its name
    const char *readError; // its one line when its reads fail
};

std::ostream &operator<<(std::ostream &out, const Case &c)
{
    return out << c.name;
}

constexpr char kStalled[] = "stalled.pdf";

// Lines that only say a file is being taken, not what became of it.
bool progressLine(const QString &line)
{
    return line.startsWith(QLatin1String("Now Adding Bates Numbering to")) ||
           line.startsWith(QLatin1String("Compressing ")) ||
           line.endsWith(QLatin1String("is being Processed"));
}

template <typename Done> bool eventually(Done done)
{
    for (int look = 0; look < 600 && !done(); ++look)
        QThread::msleep(100);
    return done();
}

class StalledShare : public ::testing::TestWithParam<Case>
{
protected:
    QTemporaryDir root;
    runbench::Bench bench{root.path()};
    const QStringList files{"good-1.pdf", kStalled, "good-2.pdf"};

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(bench.ready());
        bench.takeTemporaryFolder();
        ASSERT_TRUE(imagerunfixture::makeTextPdf(bench.in(files.front()), {"The first good page"}));
        ASSERT_TRUE(imagerunfixture::makeTextPdf(bench.in(files.back()), {"The second good page"}));
        // Its table and trailer lie past the first 64 KB: no reader of it
        // gets far without them.
        ASSERT_TRUE(docmaker::makePdf(bench.in(kStalled), 600));
        ASSERT_GT(QFileInfo(bench.in(kStalled)).size(), 2 * 65536);
        qputenv("FOLVANE_STUCK_MS", testsupport::kTestStuckMs);
        qputenv("FOLVANE_LET_GO_MS", "300");
    }
    void TearDown() override
    {
        qunsetenv("FOLVANE_STUCK_MS");
        qunsetenv("FOLVANE_LET_GO_MS");
    }

    QStringList list() const
    {
        QStringList lines;
        for (const QString &file : files) {
            const lists::FileFacts facts =
                lists::probeFile({bench.in(file), file}, lists::AddSource::FileDialogOrDrop);
            lines << (facts.accepted ? QStringLiteral("listed %1").arg(file) : facts.refusal);
        }
        return lines;
    }

    QStringList run(RunKind kind) const
    {
        switch (kind) {
        case RunKind::List:
            return list();
        case RunKind::MergedTiff:
            return bench.imageRun(convert::image::modes::merged, runbench::firstPages(files));
        case RunKind::MergedPdf:
            return bench.mergedPdf(runbench::firstPages(files));
        case RunKind::Optimizer:
            return bench.optimizer(files);
        case RunKind::Bates:
            return bench.bates(files);
        case RunKind::HotFolder:
            return bench.hotFolder();
        }
        return {};
    }

    // What the run said of the stalled file, but that it was taking it.
    static QStringList named(const QStringList &lines)
    {
        QStringList said;
        for (const QString &line : lines)
            if (line.contains(kStalled) && !progressLine(line))
                said << line;
        return said;
    }

    // Both good files came out of the run.
    bool goodsOut(RunKind run) const
    {
        const QString out = bench.folder("out");
        switch (run) {
        case RunKind::List:
            return true;
        case RunKind::MergedTiff:
            return platform::probeTiff(out + "/All.tif").pageCount == 2;
        case RunKind::MergedPdf:
            return testsupport::runTool("qpdf", {"--show-npages", out + "/All.pdf"})
                       .standardOutput.trimmed() == "2";
        default:
            return testsupport::holdsOutputOf(out, files.front()) &&
                   testsupport::holdsOutputOf(out, files.back());
        }
    }
};

} // namespace

TEST_P(StalledShare, CostsOnlyItsOwnFileInOneLine)
{
    const Case &c = GetParam();
    const auto before = bench.digests();
    testsupport::FailingShare share(QStringLiteral("/in/") + kStalled, 65536, true);
    const QStringList lines = run(c.run);
    const std::string said = lines.join(" | ").toStdString();
    // The run is over while the reader still sleeps: nobody waited for it.
    EXPECT_TRUE(share.stalled()) << said;
    EXPECT_FALSE(platform::childrenLetGo().empty()) << said;
    EXPECT_EQ(named(lines), QStringList{QString::fromUtf8(c.line).arg(kStalled)}) << said;
    EXPECT_TRUE(goodsOut(c.run)) << said;
    EXPECT_EQ(bench.digests(), before) << "no input changed";
    EXPECT_EQ(bench.workFilesLeft(), QStringList()) << "nothing of ours left behind";

    // The share answers again (with an error): the readers end and are reaped.
    share.release();
    EXPECT_TRUE(eventually([] { return platform::childrenLetGo().empty(); }));
}

// A share that gives up with a read error: the file's line says that it could
// not be read, as every run says it.
TEST_P(StalledShare, AReadErrorIsNamedAsOne)
{
    const Case &c = GetParam();
    const auto before = bench.digests();
    testsupport::FailingShare share(QStringLiteral("/in/") + kStalled, 65536, false);
    const QStringList lines = run(c.run);
    const std::string said = lines.join(" | ").toStdString();
    EXPECT_EQ(named(lines), QStringList{QString::fromUtf8(c.readError).arg(kStalled)}) << said;
    EXPECT_TRUE(goodsOut(c.run)) << said;
    EXPECT_EQ(bench.digests(), before) << "no input changed";
    EXPECT_EQ(bench.workFilesLeft(), QStringList()) << "nothing of ours left behind";
}

INSTANTIATE_TEST_SUITE_P(
    EveryRun, StalledShare,
    ::testing::Values(
        Case{"List", RunKind::List,
             "%1 could not be added to the list: it could not be read: its file or folder stopped answering",
             "%1 could not be added to the list: it could not be read: input/output error"},
        Case{"MergedTiff", RunKind::MergedTiff, "%1 could not be read: its file or folder stopped answering",
             "%1 could not be read: input/output error"},
        Case{"MergedPdf", RunKind::MergedPdf, "%1 could not be read: its file or folder stopped answering",
             "%1 could not be read: input/output error"},
        Case{"Optimizer", RunKind::Optimizer, "%1 could not be read: its file or folder stopped answering",
             "%1 could not be read: input/output error"},
        Case{"Bates", RunKind::Bates, "%1 could not be read: its file or folder stopped answering",
             "%1 could not be read: input/output error"},
        Case{"HotFolder", RunKind::HotFolder,
             "%1 cannot be converted now: its file or folder stopped answering. It stays in the Hot Folder "
             "and is "
             "tried again later.",
             "%1 cannot be converted now: it could not be read: input/output error. It stays in the Hot "
             "Folder and "
             "is tried again later."}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// A stop while the reader sleeps ends the run at once, before the reader is
// found stuck: it is let go, and nothing half-written is left under a real
// name or as a work file.
struct StopCase {
    const char *name;
    std::function<void(const runbench::Bench &, const QStringList &, RunState &)> run;
};

std::ostream &operator<<(std::ostream &out, const StopCase &c)
{
    return out << c.name;
}

class StopOnAStalledShare : public ::testing::TestWithParam<StopCase>
{
};

TEST_P(StopOnAStalledShare, EndsAtOnceAndLeavesNothingHalfWritten)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    runbench::Bench bench(root.path());
    ASSERT_TRUE(bench.ready());
    bench.takeTemporaryFolder();
    const QStringList files{kStalled, "good.pdf"};
    ASSERT_TRUE(docmaker::makePdf(bench.in(kStalled), 600));
    ASSERT_TRUE(imagerunfixture::makeTextPdf(bench.in("good.pdf"), {"A good page"}));
    // Never found stuck while the test runs: only the stop ends the wait.
    qputenv("FOLVANE_STUCK_MS", "3600000");
    testsupport::FailingShare share(QStringLiteral("/in/") + kStalled, 65536, true);
    RunState state;
    ASSERT_TRUE(state.begin());
    std::thread stopper([&] {
        eventually([&] { return share.stalled(); });
        state.pleasestop = true;
        state.abandon = true;
    });
    GetParam().run(bench, files, state);
    stopper.join();
    qunsetenv("FOLVANE_STUCK_MS");
    EXPECT_TRUE(share.stalled());
    EXPECT_FALSE(platform::childrenLetGo().empty());
    EXPECT_EQ(bench.workFilesLeft(), QStringList());
    EXPECT_FALSE(testsupport::holdsOutputOf(bench.folder("out"), kStalled));
    share.release();
    EXPECT_TRUE(eventually([] { return platform::childrenLetGo().empty(); }));
}

INSTANTIATE_TEST_SUITE_P(
    EveryRun, StopOnAStalledShare,
    ::testing::Values(
        StopCase{"MergedTiff",
                 [](const runbench::Bench &bench, const QStringList &files, RunState &state) {
                     ConversionRun run =
                         imagerunfixture::conversion(convert::image::modes::merged, bench.folder("out"));
                     for (const QString &file : files)
                         run.jobs.push_back(imagerunfixture::job(bench.folder("in"), file, 1, "1"));
                     convert::image::processall(run, state, convert::ImageRunPolicy::current());
                 }},
        StopCase{"MergedPdf",
                 [](const runbench::Bench &bench, const QStringList &files, RunState &state) {
                     ConversionRun run = imagerunfixture::mergedPdfRun(bench.folder("out"));
                     for (const QString &file : files) {
                         lists::ConversionJobRow row = imagerunfixture::job(bench.folder("in"), file, 1, "1");
                         row.ispdf = true;
                         run.jobs.push_back(row);
                     }
                     pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
                 }},
        StopCase{"Bates",
                 [](const runbench::Bench &bench, const QStringList &files, RunState &state) {
                     std::vector<bates::BatesJob> jobs;
                     for (const QString &file : files)
                         jobs.push_back({bench.in(file), file, {}});
                     bates::batesprocessall(batestest::optionsWith(bench.folder("out")), jobs, state, [] {});
                 }},
        StopCase{"Optimizer",
                 [](const runbench::Bench &bench, const QStringList &files, RunState &state) {
                     pdfoptimizer::OptimizerJobs jobs;
                     for (const QString &file : files)
                         jobs.push_back({qint64(jobs.size()), bench.in(file), {}});
                     pdfoptimizer::OptimizerResults results;
                     pdfoptimizer::run({bench.folder("out"), 9, 0, false}, jobs, state, results);
                 }}),
    [](const ::testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });
