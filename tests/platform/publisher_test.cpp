#include "platform/publisher.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::Placement;
using platform::PublishOptions;

namespace
{

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

mode_t modeOf(const QString &path)
{
    struct stat info {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void setModified(const QString &path, qint64 secondsAgo)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - secondsAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Sets the umask for a scope.
class Umask
{
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// A process id that no process has now.
pid_t finishedPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

PublishOptions noReplace(const QString &folder, const QString &stem)
{
    PublishOptions options;
    options.placement = Placement::NoReplace;
    options.nextName = [=](int n) {
        return n > 4 ? QByteArray() : QFile::encodeName(QDir(folder).filePath(stem + QString::number(n)));
    };
    return options;
}

} // namespace

TEST(Publisher, ReplaceTakesTheNameAndNoReplaceTakesTheNextFreeOne)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("report.pdf");
    put(target, "user's");

    auto replaced = platform::writeFile(target, "first");
    ASSERT_TRUE(replaced.ok()) << replaced.message().toStdString();
    EXPECT_EQ(replaced.value(), target);
    EXPECT_EQ(contents(target), "first");

    put(dir.filePath("report.pdf2"), "user's second");
    auto kept = platform::writeFile(target, "second", noReplace(dir.path(), "report.pdf"));
    ASSERT_TRUE(kept.ok()) << kept.message().toStdString();
    EXPECT_EQ(kept.value(), dir.filePath("report.pdf3"));
    EXPECT_EQ(contents(target), "first");
    EXPECT_EQ(contents(dir.filePath("report.pdf2")), "user's second");
    EXPECT_EQ(contents(dir.filePath("report.pdf3")), "second");

    PublishOptions only;
    only.placement = Placement::NoReplace;
    auto refused = platform::writeFile(target, "third", only);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.kind(), platform::ErrorKind::WriteFailed);
    EXPECT_EQ(refused.message(), "report.pdf could not be saved: a file of that name is already there");
    EXPECT_EQ(contents(target), "first");
    EXPECT_EQ(filesIn(dir.path()), (QStringList{"report.pdf", "report.pdf2", "report.pdf3"}));
}

TEST(Publisher, TheTemporaryFileIsHiddenBesideTheTargetAndGoneWhenDropped)
{
    QTemporaryDir dir;
    {
        platform::PendingFile file(dir.filePath("page 1.JPG"));
        ASSERT_TRUE(file.create().ok());
        const QFileInfo temporary(file.temporaryPath());
        EXPECT_EQ(temporary.absolutePath(), QDir(dir.path()).absolutePath());
        EXPECT_TRUE(temporary.fileName().startsWith(QStringLiteral(".folvane-%1-").arg(::getpid())));
        EXPECT_TRUE(temporary.fileName().endsWith(".JPG"));
        ASSERT_TRUE(file.write("half").ok());
    }
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());

    platform::PendingFile nowhere(dir.filePath("missing/a.tif"));
    const platform::Status made = nowhere.create();
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.message(), "a.tif could not be saved: its folder does not exist");
}

TEST(Publisher, EveryWayOfWritingGivesTheUmasksMode)
{
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        Umask scoped(mask);
        const mode_t expected = 0666 & ~mask;
        ASSERT_EQ(platform::newFileMode(), expected);
        QTemporaryDir dir;
        SCOPED_TRACE(mask);

        ASSERT_TRUE(platform::writeFile(dir.filePath("bytes.txt"), "x").ok());
        EXPECT_EQ(modeOf(dir.filePath("bytes.txt")), expected);

        // A library that writes by path and makes its file anew, privately.
        platform::PendingFile byPath(dir.filePath("library.tif"));
        ASSERT_TRUE(byPath.create().ok());
        QFile::remove(byPath.temporaryPath());
        const int fd =
            ::open(QFile::encodeName(byPath.temporaryPath()).constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_TRUE(byPath.publish().ok());
        EXPECT_EQ(modeOf(dir.filePath("library.tif")), expected);

        // A private work file published as an output.
        const QString work = dir.filePath("work");
        put(work, "w");
        ::chmod(QFile::encodeName(work).constData(), 0600);
        ASSERT_TRUE(platform::moveFile(QFile::encodeName(work), QFile::encodeName(dir.filePath("moved.tif")),
                                       {}, platform::ModeRule::NewFile)
                        .ok());
        EXPECT_EQ(modeOf(dir.filePath("moved.tif")), expected);
    }
}

TEST(Publisher, AKeptDateIsTheOutputsDate)
{
    QTemporaryDir dir;
    PublishOptions options;
    options.modified = QDateTime::fromSecsSinceEpoch(1300000000);
    ASSERT_TRUE(platform::writeFile(dir.filePath("a.pdf"), "x", options).ok());
    EXPECT_EQ(QFileInfo(dir.filePath("a.pdf")).lastModified().toSecsSinceEpoch(), 1300000000);
}

TEST(Publisher, AMoveAcrossFileSystemsKeepsModeAndDateAndLeavesNoCopyBehind)
{
    QTemporaryDir work;
    QTemporaryDir shm(QStringLiteral("/dev/shm/folvane-test-XXXXXX"));
    if (!shm.isValid())
        GTEST_SKIP() << "/dev/shm cannot be written here, so no second file system is at hand";
    const auto here = platform::fileIdentity(work.path());
    const auto there = platform::fileIdentity(shm.path());
    ASSERT_TRUE(here && there);
    if (here->device == there->device)
        GTEST_SKIP() << "/dev/shm and the test folder are on one file system here";

    for (const auto rule : {platform::ModeRule::KeepSource, platform::ModeRule::NewFile}) {
        const QString from = shm.filePath("scan.pdf");
        put(from, QByteArray(3 << 20, 'p'));
        ::chmod(QFile::encodeName(from).constData(), 0640);
        setModified(from, 86400 * 3);
        const qint64 date = QFileInfo(from).lastModified().toSecsSinceEpoch();
        put(work.filePath("scan.pdf"), "someone else's");

        bool remains = true;
        const auto moved =
            platform::moveFile(QFile::encodeName(from), QFile::encodeName(work.filePath("scan.pdf")),
                               noReplace(work.path(), "scan (n).pdf"), rule, &remains);
        ASSERT_TRUE(moved.ok()) << moved.message().toStdString();
        const QString landed = QFile::decodeName(moved.value());
        EXPECT_EQ(QFileInfo(landed).fileName(), "scan (n).pdf2");
        EXPECT_FALSE(remains);
        EXPECT_FALSE(QFileInfo::exists(from));
        EXPECT_EQ(contents(landed), QByteArray(3 << 20, 'p'));
        EXPECT_EQ(contents(work.filePath("scan.pdf")), "someone else's");
        EXPECT_EQ(modeOf(landed),
                  rule == platform::ModeRule::KeepSource ? mode_t(0640) : platform::newFileMode());
        EXPECT_EQ(QFileInfo(landed).lastModified().toSecsSinceEpoch(), date);
        EXPECT_EQ(filesIn(work.path()), (QStringList{"scan (n).pdf2", "scan.pdf"}));
        QFile::remove(landed);
    }
}

TEST(Publisher, AFolderThatCannotBeWrittenGetsNoFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    QTemporaryDir dir;
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    put(QDir(locked).filePath("a.pdf"), "old");
    ::chmod(QFile::encodeName(locked).constData(), 0555);
    const auto refused = platform::writeFile(QDir(locked).filePath("a.pdf"), "new");
    ::chmod(QFile::encodeName(locked).constData(), 0755);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "a.pdf could not be saved: there is no permission to write in its folder");
    EXPECT_EQ(filesIn(locked), QStringList{"a.pdf"});
    EXPECT_EQ(contents(QDir(locked).filePath("a.pdf")), "old");
}

TEST(Publisher, ADiskThatFillsUpMidWriteLeavesNoFileUnderAnyName)
{
    QTemporaryDir dir;
    put(dir.filePath("big.tif"), "old");
    const auto full = [&] {
        testsupport::FullDisk disk(4096);
        return platform::writeFile(dir.filePath("big.tif"), QByteArray(100000, 't'));
    }();
    ASSERT_FALSE(full.ok());
    EXPECT_TRUE(full.message().startsWith("big.tif could not be saved: ")) << full.message().toStdString();
    EXPECT_EQ(filesIn(dir.path()), QStringList{"big.tif"});
    EXPECT_EQ(contents(dir.filePath("big.tif")), "old");
}

TEST(Publisher, OneFileIsKnownByDeviceAndInodeWhateverPathLeadsToIt)
{
    QTemporaryDir dir;
    const QString real = dir.filePath("real");
    QDir().mkdir(real);
    put(QDir(real).filePath("a.jpg"), "a");
    QFile::link(real, dir.filePath("link"));
    ::link(QFile::encodeName(QDir(real).filePath("a.jpg")).constData(),
           QFile::encodeName(dir.filePath("hard.jpg")).constData());
    put(dir.filePath("other.jpg"), "a");

    EXPECT_TRUE(platform::sameFile(QDir(real).filePath("a.jpg"), dir.filePath("link/a.jpg")));
    EXPECT_TRUE(platform::sameFile(QDir(real).filePath("a.jpg"), dir.filePath("hard.jpg")));
    EXPECT_FALSE(platform::sameFile(QDir(real).filePath("a.jpg"), dir.filePath("other.jpg")));
    EXPECT_FALSE(platform::sameFile(dir.filePath("none.jpg"), dir.filePath("none.jpg")));
}

TEST(Publisher, LeftoversOfGoneWritersAreRemovedAndLiveOnesKept)
{
    QTemporaryDir dir;
    const pid_t gone = finishedPid();
    const QString mine = QStringLiteral(".folvane-%1-abc.pdf").arg(::getpid());
    const QString crashed = QStringLiteral(".folvane-%1-abc.pdf").arg(gone);
    const QString live = QStringLiteral(".folvane-%1-abc.pdf").arg(::getppid());
    const struct {
        QString name;
        qint64 secondsAgo;
        bool removed;
    } cases[] = {
        {mine, 3600, false},                 // this process is writing it
        {crashed, 0, true},                  // its writer is gone
        {live, 3600, false},                 // another running process may be writing it
        {".folvane-Xy12Zq.pdf", 3600, true}, // an older writer's name, long untouched
        {"..folvane-scan-Ab3dE1.tif", 3600, true},
        {".folvane-Xy12Zq.pdf.new", 5, false}, // too fresh to tell
        {"report.pdf", 3600, false},           // not ours
        {".folvane", 3600, false},
        {"folvane-pages-1-abc", 3600, false}, // not in a save folder
    };
    for (const auto &c : cases) {
        put(dir.filePath(c.name), "");
        setModified(dir.filePath(c.name), c.secondsAgo);
    }
    const QStringList removed = platform::removeStaleTemporaries(dir.path());
    for (const auto &c : cases)
        EXPECT_EQ(QFileInfo::exists(dir.filePath(c.name)), !c.removed) << c.name.toStdString();
    EXPECT_EQ(removed.size(), 3);

    QTemporaryDir temp;
    const QString pictures[] = {QStringLiteral("folvane-pages-%1-Ab12Cd").arg(gone),
                                QStringLiteral("folvane-pages-%1-Ab12Cd").arg(::getpid()),
                                QStringLiteral("folvane-pages-Qw12Er"), QStringLiteral("other-Qw12Er")};
    for (const QString &name : pictures) {
        put(temp.filePath(name), "p");
        setModified(temp.filePath(name), 3600);
    }
    platform::removeStalePictureFiles(temp.path());
    EXPECT_EQ(filesIn(temp.path()),
              (QStringList{QStringLiteral("folvane-pages-%1-Ab12Cd").arg(::getpid()), "other-Qw12Er"}));
    EXPECT_TRUE(QFileInfo(platform::pictureFilePattern(temp.path()))
                    .fileName()
                    .startsWith(QStringLiteral("folvane-pages-%1-").arg(::getpid())));
}

TEST(Publisher, TheFirstWriteIntoAFolderClearsWhatACrashedRunLeftThere)
{
    QTemporaryDir dir;
    const QString crashed = dir.filePath(QStringLiteral(".folvane-%1-Ab12Cd.pdf").arg(finishedPid()));
    const QString older = dir.filePath(QStringLiteral("..folvane-a-Xy12Zq.tif"));
    put(crashed, "");
    put(older, "half a page");
    setModified(older, 3600);
    ASSERT_TRUE(platform::writeFile(dir.filePath("out.pdf"), "x").ok());
    EXPECT_EQ(filesIn(dir.path()), QStringList{"out.pdf"});
}
