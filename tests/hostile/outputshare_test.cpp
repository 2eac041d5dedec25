// A Save In folder on a share whose server went away: every call under it
// (looking a name up, stat, making, writing, syncing, renaming, removing a
// file, making a folder) waits until the share answers again
// (support/failingreads.cpp, FailingCalls::Output, holds the file-call
// helper there as the kernel would). The good inputs lie on the test's home.
// A merged TIFF, a merged PDF and one TIFF per file each (and the hot
// folder's TIFFs, gone while written or before it starts):
//   - gone while written (the folder itself answers, what lies in it does
//     not): each output gets one line saying its folder stopped answering,
//     after one stuck stretch however many outputs (one helper sleeps on
//     the share);
//   - gone before Start (the folder itself does not answer either): the run
//     says the folder stopped answering, never that it does not exist;
//   - a Stop, or the window's Quit, while a call waits there: the run ends
//     at once (the stuck stretch is far longer than the test here: only the
//     Stop or the Quit can end it).
// Once the share answers, no work file of ours is left in the folder or in
// the temporary folder, and whatever lies there under a real name is a whole
// TIFF or PDF.

#include "convert/image/naming.h"
#include "hostile/runbench.h"
#include "platform/child.h"
#include "platform/filecalls.h"
#include "platform/tiffreader.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace
{

using runbench::outputNames;
using runbench::progressLine;
using runbench::RunKind;

enum class Gone { WhileWritten, BeforeStart, Stop, Quit };

struct Case {
    const char *name;
    RunKind run;
    Gone gone;
};

std::ostream &operator<<(std::ostream &out, const Case &c)
{
    return out << c.name;
}

class OutputShare : public ::testing::TestWithParam<Case>
{
protected:
    QTemporaryDir root;
    runbench::Bench bench{root.path()};
    testsupport::ShareFolder shareFolder;
    // A Stop or a Quit alone may end the wait: the stretch outlasts the test.
    const bool ending = GetParam().gone == Gone::Stop || GetParam().gone == Gone::Quit;
    const testsupport::ShortStretches stretches{ending ? "600000" : testsupport::kTestStuckMs};
    QString out;

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(bench.ready());
        if (!shareFolder.valid())
            GTEST_SKIP() << "no mount apart from the home to stand for a share";
        bench.takeTemporaryFolder();
        out = shareFolder.filePath("outdir");
        ASSERT_TRUE(QDir().mkpath(out));
        bench.saveIn(out);
        ASSERT_TRUE(imagerunfixture::makeTextPdf(bench.in("good-1.pdf"), {"The first good page"}));
        ASSERT_TRUE(imagerunfixture::makeTextPdf(bench.in("good-2.pdf"), {"The second good page"}));
    }

    // Everything under a real name in the Save In folder is whole.
    void expectWholeOutputs() const
    {
        for (const QFileInfo &file : QDir(out).entryInfoList(QDir::Files | QDir::Hidden)) {
            SCOPED_TRACE(file.fileName().toStdString());
            if (file.fileName().endsWith(".pdf")) {
                EXPECT_EQ(testsupport::runTool("qpdf", {"--check", file.filePath()}).exitCode, 0);
            } else {
                const platform::ProcessResult info = testsupport::runTool("tiffinfo", {file.filePath()});
                EXPECT_EQ(info.exitCode, 0) << info.standardError.toStdString();
                EXPECT_GT(platform::probeTiff(file.filePath()).pageCount, 0);
            }
        }
    }
};

} // namespace

TEST_P(OutputShare, SaysSoOnceAndLeavesNothingBehind)
{
    const Case &c = GetParam();
    const auto before = bench.digests();
    // Gone before Start: the folder itself; else only what lies in it.
    std::optional<testsupport::FailingShare> share;
    share.emplace(c.gone == Gone::BeforeStart ? out : out + "/", 0, true, testsupport::FailingCalls::Output);
    std::atomic<bool> over{false};
    QStringList lines;
    std::thread run([&] {
        lines = bench.run(c.run, {"good-1.pdf", "good-2.pdf"});
        over = true;
    });
    if (ending) {
        // Once a helper sleeps on the share, the Stop or the Quit comes.
        EXPECT_TRUE(testsupport::eventually([&] { return share->stalled() || over; }));
        // The window's Quit ends every wait and abandons the run.
        if (c.gone == Gone::Quit)
            platform::filecalls::quitAll();
        EXPECT_TRUE(bench.stop(c.gone == Gone::Quit));
    }
    const bool ended = testsupport::eventually([&] { return over.load(); });
    if (!ended)
        share->release();
    run.join();
    ASSERT_TRUE(ended) << "the run waited on the share";
    const std::string said = lines.join(" | ").toStdString();
    EXPECT_TRUE(share->stalled()) << said;

    // A folder that did not answer, or whose look a Stop or a Quit ended,
    // is never said not to exist.
    EXPECT_FALSE(lines.join('\n').contains("does not exist")) << said;
    const QStringList outputs = outputNames(c.run);
    if (c.run == RunKind::HotFolder) {
        // The hot folder names its Save In folder once, and its PDFs stay.
        EXPECT_EQ(lines.filter("stopped answering"),
                  QStringList{"The Save In Folder " + out +
                              " cannot be used: it stopped answering. The PDFs stay in the Hot Folder."})
            << said;
        EXPECT_EQ(platform::childrenLetGo().size(), 1u) << said;
        EXPECT_TRUE(QFile::exists(bench.in("good-1.pdf")) && QFile::exists(bench.in("good-2.pdf")));
    } else if (c.gone == Gone::WhileWritten) {
        // One line for each output, in its run's words, and one helper
        // asleep on the share.
        const QString why = c.run == RunKind::Bates ? " could not be stamped: the copy cannot be written: "
                                                    : " could not be saved: ";
        for (const QString &output : outputs)
            EXPECT_EQ(lines.filter(output).filter("could not"),
                      QStringList{output + why + "its folder stopped answering"})
                << said;
        EXPECT_EQ(platform::childrenLetGo().size(), 1u) << said;
    } else if (c.gone == Gone::BeforeStart) {
        EXPECT_EQ(lines.filter(QRegularExpression("stopped answering")).size(), outputs.size()) << said;
        EXPECT_EQ(platform::childrenLetGo().size(), 1u) << said;
    } else {
        EXPECT_TRUE(lines.filter("has been Saved").isEmpty()) << said;
        // Whatever the run began and did not write has its one line, in
        // words that blame no folder: every output a line names, and the
        // first (but the optimizer's: it looks at the folder to plan its
        // names before it takes a file, and the stop comes there).
        EXPECT_TRUE(lines.filter("cannot be made").isEmpty()) << said;
        for (const QString &output : outputs) {
            const QStringList named = lines.filter(output);
            if ((output == outputs.front() && c.run != RunKind::Optimizer) || !named.isEmpty()) {
                EXPECT_EQ(named.filter(" could not be ").size(), 1) << output.toStdString() << ": " << said;
            }
        }
    }
    EXPECT_EQ(bench.digests(), before) << "no input changed";

    // The share answers again: the helpers end, and nothing of ours stays.
    share->release();
    EXPECT_TRUE(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));
    QStringList left;
    EXPECT_TRUE(testsupport::eventually([&] {
        left = bench.workFilesLeft();
        return left.isEmpty();
    })) << left.join(", ").toStdString()
        << " | " << said;
    EXPECT_EQ(testsupport::workNamesBelow({out}), QStringList());
    // An output whose placement a Stop handed over is put in place whole.
    const QString handedOver =
        " could not be saved: its folder did not answer before the run was stopped; it is "
        "put in place once the folder answers again";
    for (const QString &output : outputs) {
        if (lines.contains(output + handedOver)) {
            EXPECT_TRUE(testsupport::eventually([&] { return QFile::exists(out + "/" + output); }))
                << output.toStdString();
        }
    }
    // The checkers are started once the share is a share no more.
    share.reset();
    expectWholeOutputs();
}

INSTANTIATE_TEST_SUITE_P(
    EveryOutput, OutputShare,
    ::testing::Values(Case{"MergedTiffGoneWhileWritten", RunKind::MergedTiff, Gone::WhileWritten},
                      Case{"MergedPdfGoneWhileWritten", RunKind::MergedPdf, Gone::WhileWritten},
                      Case{"OneTiffEachGoneWhileWritten", RunKind::OneTiffEach, Gone::WhileWritten},
                      Case{"MergedTiffGoneBeforeStart", RunKind::MergedTiff, Gone::BeforeStart},
                      Case{"MergedPdfGoneBeforeStart", RunKind::MergedPdf, Gone::BeforeStart},
                      Case{"OneTiffEachGoneBeforeStart", RunKind::OneTiffEach, Gone::BeforeStart},
                      Case{"MergedTiffStop", RunKind::MergedTiff, Gone::Stop},
                      Case{"MergedPdfStop", RunKind::MergedPdf, Gone::Stop},
                      Case{"OneTiffEachStop", RunKind::OneTiffEach, Gone::Stop},
                      Case{"MergedTiffQuit", RunKind::MergedTiff, Gone::Quit},
                      Case{"MergedPdfQuit", RunKind::MergedPdf, Gone::Quit},
                      Case{"OneTiffEachQuit", RunKind::OneTiffEach, Gone::Quit},
                      Case{"OptimizerGoneWhileWritten", RunKind::Optimizer, Gone::WhileWritten},
                      Case{"OptimizerGoneBeforeStart", RunKind::Optimizer, Gone::BeforeStart},
                      Case{"OptimizerStop", RunKind::Optimizer, Gone::Stop},
                      Case{"OptimizerQuit", RunKind::Optimizer, Gone::Quit},
                      Case{"BatesGoneWhileWritten", RunKind::Bates, Gone::WhileWritten},
                      Case{"BatesGoneBeforeStart", RunKind::Bates, Gone::BeforeStart},
                      Case{"BatesStop", RunKind::Bates, Gone::Stop},
                      Case{"BatesQuit", RunKind::Bates, Gone::Quit},
                      Case{"HotFolderGoneWhileWritten", RunKind::HotFolder, Gone::WhileWritten},
                      Case{"HotFolderGoneBeforeStart", RunKind::HotFolder, Gone::BeforeStart}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });
