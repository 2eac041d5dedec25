// Every output is written in the process's temporary folder before it is put
// in its Save In folder (platform/publisher.h): a temporary folder that is
// full, or that cannot be written in, fails each output of every run with a
// line that names that folder by its path, never the Save In folder, and
// leaves nothing behind. A folder made unchangeable stands for the read-only
// one (the superuser writes through a folder's mode, not through an
// immutable folder); a file-size limit for the full one (whose line names
// the limit it passed), for the run and the programs it starts alike
// (testsupport::FullDisk), where the outputs are
// the run's largest files: the runs that write in qf (the page helpers'
// pictures of the image runs and the hot folder are larger than their TIFFs,
// and would fail first).

#include "convert/image/naming.h"
#include "hostile/runbench.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace
{

using runbench::outputNames;
using runbench::RunKind;

enum class Fault { Full, ReadOnly };

struct Case {
    const char *name;
    RunKind run;
    Fault fault;
};

std::ostream &operator<<(std::ostream &out, const Case &c)
{
    return out << c.name;
}

class TemporaryFolder : public ::testing::TestWithParam<Case>
{
protected:
    QTemporaryDir root;
    runbench::Bench bench{root.path()};

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(bench.ready());
        bench.takeTemporaryFolder();
        ASSERT_TRUE(imagerunfixture::makeTextPdf(bench.in("good-1.pdf"), {"The first good page"}));
        ASSERT_TRUE(imagerunfixture::makeTextPdf(bench.in("good-2.pdf"), {"The second good page"}));
    }
};

} // namespace

TEST_P(TemporaryFolder, IsNamedInEachOutputsLine)
{
    const Case &c = GetParam();
    const auto before = bench.digests();
    const QString temporary = bench.folder("tmp");
    QStringList lines;
    {
        std::optional<testsupport::FullDisk> full;
        if (c.fault == Fault::Full) {
            full.emplace(4096);
        } else {
            ASSERT_TRUE(testsupport::makeUnchangeable(temporary, true));
        }
        lines = bench.run(c.run, {"good-1.pdf", "good-2.pdf"});
        if (c.fault == Fault::ReadOnly) {
            ASSERT_TRUE(testsupport::makeUnchangeable(temporary, false));
        }
    }
    const std::string said = lines.join(" | ").toStdString();
    const QString why = c.fault == Fault::Full ? "a file in the temporary folder " + temporary +
                                                     " grew past the file-size limit that Folvane was started with"
                                               : "the temporary folder " + temporary + " is read-only";
    if (c.run == RunKind::Optimizer && c.fault == Fault::ReadOnly) {
        // Its work folder is the first thing it makes there.
        EXPECT_TRUE(lines.contains("The compression cannot start: its work files cannot be made: " + why))
            << said;
    } else if (c.run == RunKind::HotFolder) {
        // Said once for the folder; the PDFs stay.
        EXPECT_EQ(lines.filter(why).size(), 1) << said;
        EXPECT_EQ(lines.filter(why).filter(" cannot be written: ").size(), 1) << said;
        EXPECT_TRUE(QFile::exists(bench.in("good-1.pdf")) && QFile::exists(bench.in("good-2.pdf")));
    } else {
        for (const QString &output : outputNames(c.run))
            EXPECT_EQ(lines.filter(output).filter(why).size(), 1) << output.toStdString() << ": " << said;
    }
    // The Save In folder is never blamed.
    EXPECT_TRUE(lines.filter(bench.folder("out")).isEmpty()) << said;
    EXPECT_TRUE(lines.filter("the disk is").isEmpty()) << said;
    EXPECT_EQ(QDir(bench.folder("out")).entryList(QDir::Files | QDir::Hidden), QStringList()) << said;
    EXPECT_EQ(bench.digests(), before) << "no input changed";
    EXPECT_EQ(bench.workFilesLeft(), QStringList()) << "nothing of ours left behind";
}

INSTANTIATE_TEST_SUITE_P(EveryRun, TemporaryFolder,
                         ::testing::Values(Case{"MergedTiffReadOnly", RunKind::MergedTiff, Fault::ReadOnly},
                                           Case{"OneTiffEachReadOnly", RunKind::OneTiffEach, Fault::ReadOnly},
                                           Case{"MergedPdfFull", RunKind::MergedPdf, Fault::Full},
                                           Case{"MergedPdfReadOnly", RunKind::MergedPdf, Fault::ReadOnly},
                                           Case{"OptimizerFull", RunKind::Optimizer, Fault::Full},
                                           Case{"OptimizerReadOnly", RunKind::Optimizer, Fault::ReadOnly},
                                           Case{"BatesFull", RunKind::Bates, Fault::Full},
                                           Case{"BatesReadOnly", RunKind::Bates, Fault::ReadOnly},
                                           Case{"HotFolderReadOnly", RunKind::HotFolder, Fault::ReadOnly}),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });
