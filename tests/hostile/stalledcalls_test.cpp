// Documents on a share whose server went away, where not only reads but
// every call waits (looking a name up, stat, open()), or open() alone: in
// every run that reads sources and in the list, a file so held between two
// good files gets one line in the user's words and the good files are
// written; a folder of several such files on one share costs one stuck
// stretch, not one each: a single helper sleeps on the share and the other
// files are named at once. A stop while a call waits ends the run at once
// (only the stop can: the stuck stretch is far longer than the test).
//
// The share stands on a mount of its own (testsupport::ShareFolder): a share
// that stops answering takes every file on it out of the run until it
// answers again, and the good files lie on the test's home.

#include "convert/image/naming.h"
#include "hostile/runbench.h"
#include "lists/docmaker.h"
#include "lists/fileprobe.h"
#include "platform/child.h"
#include "platform/filecalls.h"
#include "platform/tiffreader.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace
{

using testsupport::FailingCalls;

using runbench::progressLine;
using runbench::RunKind;

struct RunCase {
    const char *name;
    RunKind run;
};

std::ostream &operator<<(std::ostream &out, const RunCase &c)
{
    return out << c.name;
}

const char *callsName(FailingCalls calls)
{
    return calls == FailingCalls::All ? "EveryCall" : "Open";
}

// The line of a file whose calls did not return, as each run says it.
QString unansweredLine(RunKind run, const QString &name)
{
    return run == RunKind::List ? name + " could not be added to the list: it could not be read: its file or "
                                         "folder stopped answering"
                                : name + " could not be read: its file or folder stopped answering";
}

class Share : public ::testing::Test
{
protected:
    QTemporaryDir root;
    runbench::Bench bench{root.path()};
    testsupport::ShareFolder shareFolder;
    const testsupport::ShortStretches stretches;

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(bench.ready());
        if (!shareFolder.valid())
            GTEST_SKIP() << "no mount apart from the home to stand for a share";
        bench.useShare(shareFolder.path());
        bench.takeTemporaryFolder();
        ASSERT_TRUE(imagerunfixture::makeTextPdf(bench.in("good-1.pdf"), {"The first good page"}));
        ASSERT_TRUE(imagerunfixture::makeTextPdf(bench.in("good-2.pdf"), {"The second good page"}));
    }

    QStringList run(RunKind kind, const QStringList &files) const { return bench.run(kind, files); }

    // The lines that name a file of `names`, but that it was being taken.
    static QStringList naming(const QStringList &lines, const QStringList &names)
    {
        QStringList said;
        for (const QString &line : lines)
            for (const QString &name : names)
                if (line.contains(name) && !progressLine(line))
                    said << line;
        return said;
    }

    // Both good files came out of the run.
    bool goodsOut(RunKind run) const { return bench.outputsOf(run, "good-1.pdf", "good-2.pdf"); }
};

class StalledCalls : public Share, public ::testing::WithParamInterface<std::tuple<RunCase, FailingCalls>>
{
};

} // namespace

// One file whose calls do not return: one line, the good files as ever, and
// the run returned while the helper still sleeps on the share.
TEST_P(StalledCalls, OneFileCostsOneLine)
{
    const auto [c, calls] = GetParam();
    ASSERT_TRUE(docmaker::makePdf(bench.in("share/stalled.pdf"), 60));
    const auto before = bench.digests();
    testsupport::FailingShare share(bench.in("share/stalled.pdf"), 0, true, calls);
    const QStringList lines = run(c.run, {"good-1.pdf", "share/stalled.pdf", "good-2.pdf"});
    const std::string said = lines.join(" | ").toStdString();
    EXPECT_TRUE(share.stalled()) << said;
    EXPECT_EQ(platform::childrenLetGo().size(), 1u) << said;
    EXPECT_EQ(naming(lines, {"stalled.pdf"}), QStringList{unansweredLine(c.run, "stalled.pdf")}) << said;
    EXPECT_TRUE(goodsOut(c.run)) << said;
    EXPECT_EQ(naming(lines, {"good-1.pdf", "good-2.pdf"}).filter("could not"), QStringList()) << said;
    EXPECT_EQ(bench.digests(), before) << "no input changed";
    EXPECT_EQ(bench.workFilesLeft(), QStringList()) << "nothing of ours left behind";

    share.release();
    EXPECT_TRUE(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));
    EXPECT_TRUE(platform::goneshares::mounts().empty());
}

// Four files in a folder of a share that went away: the first costs the
// stuck stretch, and the share then answers the others at once, with their
// lines; one helper sleeps on it, whatever the number of files.
TEST_P(StalledCalls, AShareOfManyFilesCostsOneStretch)
{
    const auto [c, calls] = GetParam();
    const QStringList gone{"share/gone/a.pdf", "share/gone/b.pdf", "share/gone/c.pdf", "share/gone/d.pdf"};
    ASSERT_TRUE(QDir().mkpath(bench.in("share/gone")));
    for (const QString &file : gone)
        ASSERT_TRUE(docmaker::makePdf(bench.in(file), 2));
    testsupport::FailingShare share(bench.in("share/gone/"), 0, true, calls);
    const QStringList lines = run(c.run, QStringList{"good-1.pdf"} + gone + QStringList{"good-2.pdf"});
    const std::string said = lines.join(" | ").toStdString();
    EXPECT_EQ(platform::childrenLetGo().size(), 1u) << said;
    QStringList expected;
    for (const QString &file : gone)
        expected << unansweredLine(c.run, QFileInfo(file).fileName());
    EXPECT_EQ(naming(lines, {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}), expected) << said;
    EXPECT_TRUE(goodsOut(c.run)) << said;
    EXPECT_EQ(bench.workFilesLeft(), QStringList()) << "nothing of ours left behind";
    share.release();
    EXPECT_TRUE(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));
}

INSTANTIATE_TEST_SUITE_P(EveryRun, StalledCalls,
                         ::testing::Combine(::testing::Values(RunCase{"List", RunKind::List},
                                                              RunCase{"MergedTiff", RunKind::MergedTiff},
                                                              RunCase{"OneTiffEach", RunKind::OneTiffEach},
                                                              RunCase{"MergedPdf", RunKind::MergedPdf},
                                                              RunCase{"Optimizer", RunKind::Optimizer},
                                                              RunCase{"Bates", RunKind::Bates}),
                                            ::testing::Values(FailingCalls::Open, FailingCalls::All)),
                         [](const ::testing::TestParamInfo<std::tuple<RunCase, FailingCalls>> &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    callsName(std::get<1>(info.param));
                         });
