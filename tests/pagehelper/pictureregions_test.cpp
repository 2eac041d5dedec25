// The application's side of recycled picture memory, without a helper: what
// a region must be to be read, and when it waits to be lent again.

#include "pagehelper/pictureregions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace protocol = platform::pagehelper;
using platform::PictureRegions;

namespace
{

// A region as the helper makes it: its size sealed, still writable.
int region(qint64 bytes, int seals = F_SEAL_SHRINK | F_SEAL_GROW)
{
    const int fd = ::memfd_create("test-region", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ::ftruncate(fd, bytes) != 0 || ::fcntl(fd, F_ADD_SEALS, seals) != 0)
        return -1;
    return fd;
}

protocol::Answer grey(int width, int height)
{
    protocol::Answer answer;
    answer.ok = true;
    answer.width = width;
    answer.height = height;
    answer.bytesPerLine = (width + 3) / 4 * 4;
    answer.format = QImage::Format_Grayscale8;
    return answer;
}

} // namespace

TEST(PictureRegions, ARegionIsReadOnlyWhenItHoldsWhatTheAnswerSays)
{
    {
        PictureRegions regions(1, {});
        // A region whose size could still change under the mapping is refused.
        EXPECT_TRUE(regions.adopt(0, 1, region(4096, 0), grey(64, 64)).isNull());
        EXPECT_TRUE(regions.held(0).isEmpty());
        // So is an answer larger than the region, or misdescribing its rows
        // (the region itself may be lent again).
        EXPECT_TRUE(regions.adopt(0, 2, region(4096), grey(64, 65)).isNull());
        protocol::Answer shortRows = grey(64, 8);
        shortRows.bytesPerLine = 32;
        EXPECT_TRUE(regions.adopt(0, 3, region(4096), shortRows).isNull());
    }
    PictureRegions regions(1, {});
    QImage picture = regions.adopt(0, 4, region(4096), grey(64, 64));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(regions.held(0), QList<quint64>({4}));
    // Still held while a copy lives; waiting once the last goes.
    QImage copy = picture;
    picture = QImage();
    EXPECT_EQ(regions.waiting(), 0);
    copy = QImage();
    EXPECT_EQ(regions.waiting(), 1);
    EXPECT_EQ(PictureRegions::idOf(regions.lend(0)), 4u);
    EXPECT_EQ(regions.lend(0), nullptr);
}

TEST(PictureRegions, WaitingRegionsAreBoundedAndGivenBackWhenIdle)
{
    {
        PictureRegions regions(1, {2, qint64(1) << 30, 8, 60 * 60 * 1000});
        std::vector<QImage> pictures;
        for (quint64 id = 1; id <= 3; ++id)
            pictures.push_back(regions.adopt(0, id, region(4096), grey(64, 64)));
        pictures.clear();
        EXPECT_EQ(regions.waiting(), 2);
        EXPECT_EQ(regions.held(0).size(), 2);
        // A helper holding as many regions as it may makes no more.
        for (quint64 id = 10; id < 16; ++id)
            pictures.push_back(regions.adopt(0, id, region(4096), grey(64, 64)));
        EXPECT_EQ(regions.newId(0), 0u);
    }
    PictureRegions regions(1, {2, qint64(1) << 30, 8, 0});
    regions.adopt(0, 1, region(4096), grey(64, 64));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (regions.waiting() > 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    EXPECT_EQ(regions.waiting(), 0);
    EXPECT_TRUE(regions.held(0).isEmpty());
}
