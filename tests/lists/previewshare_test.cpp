// A preview of a document whose whole share stops answering once its first
// page is shown: each page chosen after that waits for the one helper asleep
// on the share rather than put another to sleep beside it, and once that
// helper is found stuck the share is held gone and every later choice is
// answered at once. The Control Center's preview (its page pop-up) and the
// other pages' preview window (its next button) alike; on a folder standing
// for a share whose calls the test's failing share holds, and on a real
// share (a FUSE mount of support/deadshare.py, read through the page cache
// as an NFS mount is) whose server stops answering.

#include "docmaker.h"
#include "lists/filelistrow.h"
#include "lists/gui/conversionpreview.h"
#include "lists/gui/qpreview.h"
#include "platform/child.h"
#include "platform/filecalls.h"
#include "platform/mounttable.h"
#include "support/pdfmaker.h"
#include "support/testsupport.h"
#include "testpage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace
{

enum class Preview { ControlCenter, Window };

// What every path of the share holds once it has stopped answering.
constexpr char kGone[] = "went-away";
// The bound of a wait for what a busy machine only makes slower.
constexpr int kWaitMs = 60000;

class APreviewOfADeadShare : public ::testing::TestWithParam<Preview>
{
};

// A preview of either kind over `book`, and how the test drives it.
struct Shown {
    TestPage page;
    lists::gui::ConversionPreview preview{&page.root};
    std::unique_ptr<qpreview> window;
    std::function<bool()> busy;
    std::function<bool()> showsAPage;
    std::function<void()> next;

    Shown(Preview kind, const QString &book, int pages)
    {
        page.root.show();
        if (kind == Preview::ControlCenter) {
            lists::FileListRow row;
            row.cells[lists::NameCell] = QFileInfo(book).fileName();
            row.cells[lists::PageCountCell] = QString::number(pages);
            row.cells[lists::FolderCell] = QFileInfo(book).path();
            row.tag = lists::tiledNo;
            preview.goshow(row);
            busy = [this] { return preview.busy(); };
            showsAPage = [this] { return !preview.image().isNull(); };
            next = [this] { page.viewpageno->setCurrentIndex(page.viewpageno->currentIndex() + 1); };
        } else {
            window = std::make_unique<qpreview>();
            window->thefile = book;
            window->Show();
            busy = [this] { return window->busy(); };
            showsAPage = [this] { return !window->picture().isNull(); };
            next = [this] { window->nextButton->click(); };
        }
    }
    bool settled() const
    {
        return QTest::qWaitFor([this] { return !busy(); }, kWaitMs);
    }
};

std::string nameOf(const ::testing::TestParamInfo<Preview> &info)
{
    return info.param == Preview::ControlCenter ? "ControlCenter" : "Window";
}

// The children of this process asleep on a share that answers nothing, as
// the kernel tells them at one look: a thread in the file system's wait, or
// in a call of a FUSE mount's; the share's own server (`server`) apart.
QSet<int> asleepNow(qint64 server)
{
    QSet<int> asleep;
    for (const int child : testsupport::children()) {
        if (child == server)
            continue;
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(child));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(task) + "/stat");
            QFile wchan(tasks.filePath(task) + "/wchan");
            const QByteArray state = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
            const QByteArray waitsIn = wchan.open(QIODevice::ReadOnly) ? wchan.readAll() : QByteArray();
            const qsizetype end = state.lastIndexOf(')');
            if ((end > 0 && state.mid(end + 2, 1) == "D") || waitsIn.startsWith("fuse_") ||
                waitsIn == "request_wait_answer")
                asleep.insert(child);
        }
    }
    return asleep;
}

// Those asleep so at each of several looks apart: a child that waits for
// the disk a moment (its start) is not among them.
int asleepForGood(qint64 server)
{
    QSet<int> asleep = asleepNow(server);
    for (int look = 1; look < 5 && !asleep.isEmpty(); ++look) {
        QTest::qWait(200);
        asleep.intersect(asleepNow(server));
    }
    return int(asleep.size());
}

// A real share: support/deadshare.py's FUSE mount of a folder holding a book
// of a dozen large pictures, no page of which the first page read reads
// ahead.
class APreviewOfARealDeadShare : public ::testing::TestWithParam<Preview>
{
protected:
    void SetUp() override
    {
        const QString script = testsupport::deadShareScript();
        if (script.isEmpty())
            GTEST_SKIP() << "needs /dev/fuse and the packages fuse3 and python3-fusepy";
        const QString root = QDir::homePath() + "/deadshare";
        source = root + "/source";
        share = root + "/share";
        control = root + "/control";
        ASSERT_TRUE(QDir().mkpath(source) && QDir().mkpath(share));
        std::vector<pdfmaker::Picture> pictures;
        for (unsigned page = 0; page < kPages; ++page)
            pictures.push_back({pdfmaker::Space::Rgb, pdfmaker::Filter::Jpeg90, 1200, 1600, 100 + page});
        pdfmaker::write(source + "/book.pdf", pictures);
        server.setProcessChannelMode(QProcess::ForwardedChannels);
        server.start("/usr/bin/python3", {script, source, share, control});
        ASSERT_TRUE(server.waitForStarted());
        ASSERT_TRUE(
            testsupport::eventually([&] { return mounted() || server.state() == QProcess::NotRunning; }));
        if (!mounted())
            GTEST_SKIP() << "the share could not be mounted (FUSE refused)";
    }

    void TearDown() override
    {
        if (share.isEmpty() || !mounted())
            return;
        // The share answers again: whatever sleeps on it ends.
        QFile(control + ".release").open(QIODevice::WriteOnly);
        EXPECT_TRUE(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));
        if (!testsupport::runTool("fusermount3", {"-u", share}).ok())
            testsupport::runTool("fusermount3", {"-uz", share});
        server.terminate();
        if (!server.waitForFinished(10000))
            server.kill();
    }

    bool mounted() const
    {
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        return table.open(QIODevice::ReadOnly) &&
               table.readAll().contains(' ' + QFile::encodeName(share) + ' ');
    }
    int asleep() const { return asleepForGood(server.processId()); }
    // The server answers nothing on any path from now on.
    bool kill() const
    {
        QFile file(control);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }

    static constexpr unsigned kPages = 12;
    QString source, share, control;
    QProcess server;
};

} // namespace

TEST_P(APreviewOfADeadShare, HoldsOneHelperAsleepThereWhateverPageIsChosen)
{
    testsupport::ShareFolder share;
    if (!share.valid())
        GTEST_SKIP() << "needs a mount apart from the home (/dev/shm)";
    const QString alive = share.filePath("book");
    ASSERT_TRUE(QDir().mkpath(alive));
    const QString book = alive + "/book.pdf";
    ASSERT_TRUE(docmaker::makePdf(book, 12));
    const int shareMount =
        platform::MountTable::read().mountOf(QFile::encodeName(share.path()).toStdString());
    ASSERT_GE(shareMount, 0);
    // Long beside the page choices below: each is made before the share is
    // found gone.
    const testsupport::ShortStretches stretches("8000");
    // Every call on a path that holds the text stalls, its caller unending
    // until released, in the helpers started from now on.
    testsupport::FailingShare failing(QString::fromLatin1(kGone), 0, true, testsupport::FailingCalls::All);

    Shown shown(GetParam(), book, 12);
    const auto busy = shown.busy;
    const auto next = shown.next;
    ASSERT_TRUE(shown.settled());
    ASSERT_TRUE(shown.showsAPage());
    ASSERT_FALSE(failing.stalled());

    // The whole share stops answering: the book's folder, by its name as
    // through the file opened for its first page, lies under a path that
    // holds the text.
    ASSERT_TRUE(QDir().rename(alive, share.filePath(kGone)));
    ASSERT_EQ(::symlink(kGone, QFile::encodeName(alive).constData()), 0);

    // Pages chosen one after another, each once the one before it reached
    // the share or waits for the helper asleep there.
    int asleep = 0;
    for (int choice = 0; choice < 5; ++choice) {
        next();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return failing.stalled() || platform::filecalls::callsWaitingForAShare() > 0 || !busy(); },
            kWaitMs));
        if (failing.stalled()) {
            ++asleep;
            failing.forgetStalled();
        }
        QTest::qWait(300);
    }
    // The first choice's reader sleeps there; no later one beside it.
    EXPECT_EQ(asleep, 1) << "each page chosen put one more helper to sleep on the share";
    EXPECT_LE(platform::childrenLetGo().size(), 1u);

    // The one asleep is found stuck: the share is held gone, and a page
    // chosen then is answered at once, nothing asleep beside it.
    EXPECT_TRUE(testsupport::eventually([&] { return platform::goneshares::holds(shareMount); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !busy(); }, kWaitMs));
    next();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !busy(); }, kWaitMs));
    EXPECT_FALSE(failing.stalled());
    EXPECT_LE(platform::childrenLetGo().size(), 1u);

    failing.release();
    EXPECT_TRUE(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));
}

INSTANTIATE_TEST_SUITE_P(Previews, APreviewOfADeadShare,
                         ::testing::Values(Preview::ControlCenter, Preview::Window), nameOf);

// The preview shows page 2 of the book; the whole share stops answering;
// pages 3 to 7 are chosen one after another. One helper sleeps on the share
// whatever is chosen, and none more once it is found stuck.
TEST_P(APreviewOfARealDeadShare, HoldsOneHelperAsleepThereWhateverPageIsChosen)
{
    const QString book = share + "/book.pdf";
    const int shareMount = platform::MountTable::read().mountOf(QFile::encodeName(share).toStdString());
    ASSERT_GE(shareMount, 0);
    // Long beside the page choices below.
    const testsupport::ShortStretches stretches("8000");
    Shown shown(GetParam(), book, int(kPages));
    ASSERT_TRUE(shown.settled());
    shown.next();
    ASSERT_TRUE(shown.settled());
    ASSERT_TRUE(shown.showsAPage());
    ASSERT_EQ(asleep(), 0);

    ASSERT_TRUE(kill());
    for (int choice = 0; choice < 5; ++choice) {
        const qsizetype before = asleepNow(server.processId()).size();
        shown.next();
        // Each once the one before it sleeps on the share, or waits for the
        // helper asleep there.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return asleepNow(server.processId()).size() > before ||
                       platform::filecalls::callsWaitingForAShare() > 0 || !shown.busy();
            },
            kWaitMs));
        QTest::qWait(300);
    }
    EXPECT_EQ(asleep(), 1) << "each page chosen put one more helper to sleep on the share";

    EXPECT_TRUE(testsupport::eventually([&] { return platform::goneshares::holds(shareMount); }));
    ASSERT_TRUE(shown.settled());
    shown.next();
    ASSERT_TRUE(shown.settled());
    EXPECT_EQ(asleep(), 1);
}

INSTANTIATE_TEST_SUITE_P(Previews, APreviewOfARealDeadShare,
                         ::testing::Values(Preview::ControlCenter, Preview::Window), nameOf);
