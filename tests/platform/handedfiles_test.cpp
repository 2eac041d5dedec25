// A file handed over by its handle: whoever takes a copy of the handle reads
// the file itself, and once every copy is closed the keeper closes the file.

#include "platform/handedfiles.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <QDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// Whether this process alone has the file open now (a write lease is taken
// only on a file no other descriptor holds), once `fd` is its own.
bool heldByNobodyElse(int fd)
{
    for (int look = 0; look < 600; ++look) {
        if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Whether `done` comes to hold within a bound far above what a busy machine
// takes.
template <typename Done> bool eventually(Done done)
{
    for (int look = 0; look < 1200; ++look) {
        if (done())
            return true;
        QThread::msleep(50);
    }
    return done();
}

class HandedFiles : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    QString path;
    int intake[2] = {-1, -1};
    std::thread keeper;
    int kept = -2;

    void SetUp() override
    {
        path = folder.filePath("doc.pdf");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("0123456789"), 10);
        file.close();
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, intake), 0);
        keeper = std::thread([this] { kept = platform::handed::keep(intake[1]); });
    }
    void TearDown() override
    {
        if (intake[0] >= 0)
            ::close(intake[0]);
        if (keeper.joinable())
            keeper.join();
        ::close(intake[1]);
    }

    int openFile() const { return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC); }
};

} // namespace

TEST_F(HandedFiles, ATakenHandleReadsAsTheFileAndTheLastCloseLetsTheFileGo)
{
    const int file = openFile();
    ASSERT_GE(file, 0);
    const int handle = platform::handed::handOver(file, intake[0]);
    ASSERT_GE(handle, 0);
    ::close(file);

    // The handle is no file: it is never read by mistake, nor waited on.
    struct stat info {
    };
    ASSERT_EQ(::fstat(handle, &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    char byte = 0;
    EXPECT_EQ(::read(handle, &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);

    // Two receivers, each with a copy, take the file.
    const int first = ::dup(handle);
    const int second = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    ::close(handle);
    for (const int copy : {first, second}) {
        ASSERT_TRUE(platform::handed::take(copy));
        ASSERT_EQ(::fstat(copy, &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        char bytes[5] = {};
        ASSERT_EQ(::pread(copy, bytes, 4, 3), 4);
        EXPECT_STREQ(bytes, "3456");
        // Taken once, it is the file: taking it again changes nothing.
        EXPECT_TRUE(platform::handed::take(copy));
    }
    EXPECT_EQ(::fcntl(first, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(second, F_GETFD) & FD_CLOEXEC, 0);
    ::close(first);
    ::close(second);

    // Every copy closed: the keeper holds the file no more.
    const int mine = openFile();
    EXPECT_TRUE(heldByNobodyElse(mine));
    ::close(mine);

    // The application gone, the keeper ends.
    ::close(std::exchange(intake[0], -1));
    keeper.join();
    EXPECT_EQ(kept, 0);
}

TEST_F(HandedFiles, AHandleWhoseKeeperIsGoneIsLeftAsItIs)
{
    const int file = openFile();
    const int handle = platform::handed::handOver(file, intake[0]);
    ASSERT_GE(handle, 0);
    ::close(file);
    ::close(std::exchange(intake[0], -1));
    keeper.join();

    EXPECT_FALSE(platform::handed::take(handle));
    EXPECT_EQ(errno, EIO);
    struct stat info {
    };
    ASSERT_EQ(::fstat(handle, &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    ::close(handle);

    // A descriptor that is no handle is taken as it is.
    const int plain = openFile();
    EXPECT_TRUE(platform::handed::take(plain));
    ::close(plain);
    EXPECT_FALSE(platform::handed::take(-1));
    // Nor does a keeper that is gone take a file: no handle is made.
    const int another = openFile();
    EXPECT_EQ(platform::handed::handOver(another, intake[1]), -1);
    ::close(another);
}

// The requests of one document bring copies of one handle: the file is taken
// from the keeper once, and is there for the next copy even once the keeper
// has gone; another handle's file is taken afresh.
TEST_F(HandedFiles, TheSameHandleAgainIsTakenWithoutTheKeeper)
{
    const int file = openFile();
    const int handle = platform::handed::handOver(file, intake[0]);
    ASSERT_GE(handle, 0);
    ::close(file);
    platform::handed::TakenFiles taken;
    const int first = ::dup(handle);
    ASSERT_TRUE(taken.take(first));
    ::close(first);

    ::close(std::exchange(intake[0], -1));
    keeper.join();
    const int again = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    ASSERT_TRUE(taken.take(again));
    char bytes[3] = {};
    ASSERT_EQ(::pread(again, bytes, 2, 8), 2);
    EXPECT_STREQ(bytes, "89");
    EXPECT_NE(::fcntl(again, F_GETFD) & FD_CLOEXEC, 0);
    ::close(again);

    // Another handle, whose keeper is gone: nothing to take.
    int other[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, other), 0);
    ::close(other[1]);
    EXPECT_FALSE(taken.take(other[0]));
    ::close(other[0]);
    ::close(handle);
}

// Thousands of files let go at once are closed by a few threads, which end
// once they have nothing more to close.
TEST_F(HandedFiles, ABurstOfFilesLetGoTakesAFewClosersThatEndOnceIdle)
{
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = files.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    std::atomic<bool> sampling{true};
    std::atomic<int> most{0};
    std::thread sampler([&] {
        while (sampling) {
            most = std::max(most.load(), threadCount());
            ::usleep(200);
        }
    });
    const int before = threadCount();
    std::vector<int> handles;
    for (int i = 0; i < 3000; ++i) {
        const int file = openFile();
        ASSERT_GE(file, 0);
        handles.push_back(platform::handed::handOver(file, intake[0]));
        ::close(file);
        ASSERT_GE(handles.back(), 0);
    }
    most = before;
    for (const int handle : handles)
        ::close(handle);
    const int mine = openFile();
    EXPECT_TRUE(heldByNobodyElse(mine));
    ::close(mine);
    sampling = false;
    sampler.join();
    EXPECT_LE(most.load(), before + platform::handed::Closer::kFew);
    EXPECT_TRUE(eventually([&] { return threadCount() <= before - 1; })) << threadCount() << " threads";
}

// A close that waits for a share that answers nothing holds its thread: the
// files of other mounts are closed beside it at once, and those of its own
// mount wait for it rather than take a thread each.
TEST(KeeperCloses, FilesOfAMountWhoseCloseIsStuckWaitWhileOthersAreClosed)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool answering = false;
    std::set<int> closed;
    constexpr int kShare = 1;
    constexpr int kDisk = 2;
    const auto mountOf = [](int file) { return file < 1000 ? kShare : kDisk; };
    platform::handed::Closer::Calls calls{[&](int file) {
                                              std::unique_lock lock(mutex);
                                              if (mountOf(file) == kShare)
                                                  changed.wait(lock, [&] { return answering; });
                                              closed.insert(file);
                                          },
                                          mountOf};
    const int before = threadCount();
    // Never destroyed: its threads may outlive a failed test.
    auto &closer = *new platform::handed::Closer(calls, 100, 300);
    for (int file = 0; file < 200; ++file)
        closer.close(file);
    for (int file = 1000; file < 1200; ++file)
        closer.close(file);
    const auto count = [&](int mount) {
        std::lock_guard lock(mutex);
        return std::count_if(closed.begin(), closed.end(), [&](int file) { return mountOf(file) == mount; });
    };
    // Looked at again as the keeper does while files wait.
    EXPECT_TRUE(eventually([&] {
        closer.look();
        return count(kDisk) == 200;
    }));
    EXPECT_EQ(count(kShare), 0);
    EXPECT_LE(threadCount(), before + 2 * platform::handed::Closer::kFew);

    {
        std::lock_guard lock(mutex);
        answering = true;
    }
    changed.notify_all();
    EXPECT_TRUE(eventually([&] {
        closer.look();
        return count(kShare) == 200;
    }));
    EXPECT_TRUE(eventually([&] { return threadCount() <= before; })) << threadCount() << " threads";
}

TEST(HandedFileHandles, AreKnownByTheirSocketWhateverItsCopy)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    EXPECT_FALSE(platform::handed::isHandle(pair[0]));
    platform::handed::remember(pair[0], 77);
    const int copy = ::dup(pair[0]);
    EXPECT_TRUE(platform::handed::isHandle(copy));
    EXPECT_EQ(platform::handed::mountOf(copy), 77);
    EXPECT_FALSE(platform::handed::isHandle(pair[1]));
    EXPECT_EQ(platform::handed::mountOf(pair[1]), -1);
    EXPECT_EQ(platform::handed::mountOf(-1), -1);
    ::close(copy);
    ::close(pair[0]);
    ::close(pair[1]);
}
