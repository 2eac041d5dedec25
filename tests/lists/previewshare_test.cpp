// A preview of a document whose whole share stops answering once its first
// page is shown: each page chosen after that waits for the one helper asleep
// on the share rather than put another to sleep beside it, and once that
// helper is found stuck the share is held gone and every later choice is
// answered at once. The Control Center's preview (its page pop-up) and the
// other pages' preview window (its next button) alike.

#include "docmaker.h"
#include "lists/filelistrow.h"
#include "lists/gui/conversionpreview.h"
#include "lists/gui/qpreview.h"
#include "platform/child.h"
#include "platform/filecalls.h"
#include "platform/mounttable.h"
#include "support/testsupport.h"
#include "testpage.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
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

    TestPage page;
    page.root.show();
    lists::gui::ConversionPreview preview(&page.root);
    std::unique_ptr<qpreview> window;
    std::function<bool()> busy;
    std::function<bool()> showsAPage;
    std::function<void()> next;
    if (GetParam() == Preview::ControlCenter) {
        lists::FileListRow row;
        row.cells[lists::NameCell] = "book.pdf";
        row.cells[lists::PageCountCell] = "12";
        row.cells[lists::FolderCell] = alive;
        row.tag = lists::tiledNo;
        preview.goshow(row);
        busy = [&] { return preview.busy(); };
        showsAPage = [&] { return !preview.image().isNull(); };
        next = [&] { page.viewpageno->setCurrentIndex(page.viewpageno->currentIndex() + 1); };
    } else {
        window = std::make_unique<qpreview>();
        window->thefile = book;
        window->Show();
        busy = [&] { return window->busy(); };
        showsAPage = [&] { return !window->picture().isNull(); };
        next = [&] { window->nextButton->click(); };
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !busy(); }, kWaitMs));
    ASSERT_TRUE(showsAPage());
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
                         ::testing::Values(Preview::ControlCenter, Preview::Window),
                         [](const ::testing::TestParamInfo<Preview> &info) {
                             return info.param == Preview::ControlCenter ? std::string("ControlCenter")
                                                                         : std::string("Window");
                         });
