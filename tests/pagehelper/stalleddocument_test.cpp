// A document whose reads stop answering costs the pool one stuck stretch, not
// one for every request: the helper found stuck on it is let go, the request
// fails as the document's fault, and the document's next requests fail at
// once, without a helper, until the one let go has ended. Other documents
// read as ever meanwhile.

#include "lists/docmaker.h"
#include "pagehelper/pagehelperpool.h"
#include "platform/child.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/handedfiles.h"
#include "platform/mounttable.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <optional>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using platform::ErrorKind;
using platform::PageHelperPool;

namespace
{

// A long document whose reads past its opening fail on the share, and a
// short one beside it.
class StalledDocument : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(docmaker::makePdf(stalled, 600));
        ASSERT_GT(QFileInfo(stalled).size(), 2 * 65536);
        ASSERT_TRUE(docmaker::makePdf(good, 2));
    }
    QTemporaryDir folder;
    const QString stalled = folder.filePath("stalled.pdf");
    const QString good = folder.filePath("good.pdf");
};

} // namespace

TEST_F(StalledDocument, IsLetGoOnceAndFailsAtOnceUntilItsReaderEnds)
{
    qputenv("FOLVANE_STUCK_MS", testsupport::kTestStuckMs);
    qputenv("FOLVANE_LET_GO_MS", "300");
    testsupport::FailingShare share(QStringLiteral("stalled.pdf"), 65536, true);
    PageHelperPool pool({PageHelperPool::bundledProgram(), 2, 1024});

    const auto first = pool.pageCount(stalled, {});
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.kind(), ErrorKind::Unanswered);
    EXPECT_EQ(first.message(), "Its file or folder stopped answering");
    // Not tried again in a fresh helper: one reader sleeps on it, let go.
    ASSERT_EQ(platform::childrenLetGo().size(), 1u);
    EXPECT_TRUE(pool.unanswering(stalled));

    // Its next requests fail at once: no helper is asked, none more is let go.
    const std::vector<int> helpers = pool.runningHelpers();
    const auto page = pool.page(stalled, {}, 0, 72, 1000);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.kind(), ErrorKind::Unanswered);
    EXPECT_EQ(pool.runningHelpers(), helpers);
    EXPECT_EQ(platform::childrenLetGo().size(), 1u);

    // Another document reads as ever.
    const auto other = pool.pageCount(good, {});
    ASSERT_TRUE(other.ok()) << other.message().toStdString();
    EXPECT_EQ(other.value(), 2);

    // The share answers again, with a read error: the reader let go ends, and
    // the document is read afresh and named as unreadable.
    share.release();
    for (int look = 0; look < 600 && pool.unanswering(stalled); ++look)
        QThread::msleep(100);
    EXPECT_FALSE(pool.unanswering(stalled));
    EXPECT_TRUE(platform::childrenLetGo().empty());
    const auto again = pool.pageCount(stalled, {});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.kind(), ErrorKind::Unreadable) << again.message().toStdString();
    qunsetenv("FOLVANE_STUCK_MS");
    qunsetenv("FOLVANE_LET_GO_MS");
}

// A reader found stuck on a document that ends when it is killed (one that
// waits on a page of the share's file, which the kill ends) leaves no helper
// asleep, but the share answers no better for it: while a run holds the
// pool, the document's next requests fail at once, none of them asleep on
// it for the stuck stretch again. Other documents read as ever.
TEST_F(StalledDocument, FoundStuckAndEndedIsNotAskedAgainWhileTheRunHoldsThePool)
{
    qputenv("FOLVANE_STUCK_MS", testsupport::kTestStuckMs);
    testsupport::FailingShare share(QStringLiteral("stalled.pdf"), 65536, true);
    qputenv("FOLVANE_FAIL_READS_MODE", "asleep");
    PageHelperPool pool({PageHelperPool::bundledProgram(), 2, 1024});
    {
        const auto run = pool.hold();
        const auto first = pool.pageCount(stalled, {});
        ASSERT_FALSE(first.ok());
        EXPECT_EQ(first.kind(), ErrorKind::Unanswered);
        EXPECT_TRUE(share.stalled());
        EXPECT_TRUE(platform::childrenLetGo().empty());

        share.forgetStalled();
        for (int page = 0; page < 3; ++page) {
            const auto again = pool.page(stalled, {}, page, 72, 1000);
            ASSERT_FALSE(again.ok());
            EXPECT_EQ(again.kind(), ErrorKind::Unanswered);
        }
        EXPECT_FALSE(share.stalled()) << "a reader slept on the document again";
        const auto other = pool.pageCount(good, {});
        ASSERT_TRUE(other.ok()) << other.message().toStdString();
        EXPECT_EQ(other.value(), 2);
    }
    // The run is over: the next one asks afresh.
    share.release();
    const auto afresh = pool.pageCount(stalled, {});
    EXPECT_EQ(afresh.kind(), ErrorKind::Unreadable) << afresh.message().toStdString();
    qunsetenv("FOLVANE_STUCK_MS");
}

// A document of a share, held open by the helper that read it, and one of a
// disk that answers; the share stops answering as the helper lets go of
// its document (a read of it then stalls, and its reader cannot be ended,
// until released), after a stuck stretch of the test's choosing.
class ShareDocumentHeldOpen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!share.valid())
            GTEST_SKIP() << "needs a mount apart from the home (/dev/shm)";
        ASSERT_TRUE(local.isValid());
        ASSERT_TRUE(docmaker::makePdf(held, 1));
        ASSERT_TRUE(docmaker::makePdf(good, 1));
    }
    // The stretch, the failing share and the files opened: the held one as
    // a run opens a file of a share, its handle alone coming here.
    void prepare(const char *stuckMs)
    {
        stretches.emplace(stuckMs);
        failing.emplace(QStringLiteral("sticks"), 0, true);
        const auto opened = platform::openDocumentFile(held, {});
        ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
        heldFile = opened.value();
        ASSERT_TRUE(platform::handed::isHandle(heldFile));
        goodFile = ::open(QFile::encodeName(good).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(goodFile, 0);
        shareMount = platform::mountOfDescriptor(heldFile);
        localMount = platform::mountOfDescriptor(goodFile);
        ASSERT_NE(shareMount, localMount);
    }
    // The local folder answers, and nothing of it is held gone.
    void localAnswers() const
    {
        EXPECT_FALSE(platform::goneshares::holds(localMount));
        const platform::PathFacts there = platform::pathFacts(local.path());
        EXPECT_FALSE(there.unanswered);
        EXPECT_TRUE(there.isFolder);
    }
    void TearDown() override
    {
        if (failing) {
            failing->release();
            EXPECT_TRUE(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));
        }
        for (const int fd : {goodFile, heldFile})
            if (fd >= 0)
                ::close(fd);
    }

    testsupport::ShareFolder share;
    QTemporaryDir local;
    const QString held = share.filePath("sticks.pdf");
    const QString good = local.filePath("good.pdf");
    std::optional<testsupport::ShortStretches> stretches;
    std::optional<testsupport::FailingShare> failing;
    int heldFile = -1;
    int goodFile = -1;
    int shareMount = -1;
    int localMount = -1;
};

// Asked for a document of a disk that answers once the share has stopped
// answering, the helper sleeps on the share letting go of the first. It is
// that document's reader let go, and holds that share gone; the other
// document is read by a fresh helper, and its folder answers.
TEST_F(ShareDocumentHeldOpen, IsLetGoOfByItsOwnHelperAndTheNextDocumentIsRead)
{
    prepare(testsupport::kTestStuckMs);
    PageHelperPool pool({FOLVANE_FAKE_HELPER, 1, 1024});
    const auto run = pool.hold();
    ASSERT_TRUE(pool.page(held, {}, 0, 72, 300, nullptr, heldFile).ok());
    const auto page = pool.page(good, {}, 0, 72, 300, nullptr, goodFile);
    EXPECT_TRUE(page.ok()) << page.message().toStdString();
    EXPECT_TRUE(failing->stalled());
    EXPECT_EQ(platform::childrenLetGo().size(), 1u);
    EXPECT_TRUE(platform::goneshares::holds(shareMount));
    localAnswers();
    // The held document's next request fails at once, as its share's.
    const auto again = pool.page(held, {}, 0, 72, 300, nullptr, heldFile);
    EXPECT_EQ(again.kind(), ErrorKind::Unanswered);
}

// A hold's helpers carry on into the next hold whatever disk its documents
// lie on, as a list's into the run started after it: one that holds a
// document of a share open lets go of it when the hold ends, nobody waiting
// for that, and the next hold's requests take it; none is ended and none
// started for them.
class HeldHelpers : public ::testing::TestWithParam<bool>
{
};

TEST_P(HeldHelpers, CarryOnIntoTheNextHoldFromAShareAsFromTheLocalDisk)
{
    const bool onShare = GetParam();
    testsupport::ShareFolder share;
    QTemporaryDir local;
    if (onShare && !share.valid())
        GTEST_SKIP() << "needs a mount apart from the home (/dev/shm)";
    ASSERT_TRUE(local.isValid());
    const QString folder = onShare ? share.path() : local.path();
    std::vector<QString> files;
    std::vector<int> opened;
    for (int k = 0; k < 4; ++k) {
        files.push_back(QDir(folder).filePath(QStringLiteral("doc-%1.pdf").arg(k)));
        ASSERT_TRUE(docmaker::makePdf(files.back(), 2));
        // Opened as the list and the runs open them: a share's as its handle.
        const auto file = platform::openDocumentFile(files.back(), {});
        ASSERT_TRUE(file.ok()) << file.message().toStdString();
        EXPECT_EQ(platform::handed::isHandle(file.value()), onShare);
        opened.push_back(file.value());
    }
    PageHelperPool pool({PageHelperPool::bundledProgram(), 4, 1024});
    std::vector<int> listed;
    {
        const auto list = pool.hold();
        for (size_t k = 0; k < files.size(); ++k) {
            const auto count = pool.pageCount(files[k], {}, nullptr, opened[k]);
            ASSERT_TRUE(count.ok()) << count.message().toStdString();
            EXPECT_EQ(count.value(), 2);
        }
        listed = pool.runningHelpers();
    }
    ASSERT_FALSE(listed.empty());
    {
        const auto run = pool.hold();
        for (size_t k = 0; k < files.size(); ++k)
            for (int page = 0; page < 2; ++page) {
                const auto drawn = pool.page(files[k], {}, page, 72, 300, nullptr, opened[k]);
                ASSERT_TRUE(drawn.ok()) << drawn.message().toStdString();
            }
        EXPECT_EQ(pool.runningHelpers(), listed) << "a helper was ended or started for the next hold";
    }
    for (const int fd : opened)
        ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Disks, HeldHelpers, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Share") : std::string("LocalDisk");
                         });

// A hold ends while its helper holds a document of a share that has
// stopped answering: letting go of it, the helper sleeps there. Nobody waits
// for it: a run of local documents started meanwhile is served at once, two
// pages side by side, by fresh helpers rather than the one asleep. That one
// is found stuck after one stretch and let go, its share held gone, never
// the local disk, and the held document's next request fails at once.
TEST_F(ShareDocumentHeldOpen, IsLetGoOfWithoutAnybodyWaitingAndCostsOneStretch)
{
    // Long beside what two local pages take on a busy machine.
    prepare("10000");
    PageHelperPool pool({FOLVANE_FAKE_HELPER, 2, 1024});
    {
        const auto run = pool.hold();
        ASSERT_TRUE(pool.page(held, {}, 0, 72, 300, nullptr, heldFile).ok());
    }
    {
        const auto run = pool.hold();
        bool otherDrawn = false;
        std::thread other([&] { otherDrawn = pool.page(good, {}, 0, 72, 300, nullptr, goodFile).ok(); });
        EXPECT_TRUE(pool.page(good, {}, 0, 72, 300, nullptr, goodFile).ok());
        other.join();
        EXPECT_TRUE(otherDrawn);
        // Within the stretch: nothing waited for the helper asleep.
        EXPECT_FALSE(platform::goneshares::holds(shareMount));
    }
    EXPECT_TRUE(testsupport::eventually([&] { return platform::goneshares::holds(shareMount); }))
        << "the helper asleep letting go of the share's document was never found stuck";
    EXPECT_TRUE(failing->stalled());
    EXPECT_TRUE(testsupport::eventually([] { return !platform::childrenLetGo().empty(); }));
    EXPECT_EQ(platform::childrenLetGo().size(), 1u);
    localAnswers();
    const auto again = pool.page(held, {}, 0, 72, 300, nullptr, heldFile);
    EXPECT_EQ(again.kind(), ErrorKind::Unanswered);
}
