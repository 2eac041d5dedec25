/*
 * Checks how finished bytes reach their final name: they go into a hidden work file in the
 * temporary folder, which is then placed at the target, either over what stands there or under the
 * next free name. The tests set up throwaway folders with the helpers at the top, run writeFile,
 * moveFile or a PendingFile, and compare names, bytes, modes and dates on disk as well as the
 * returned Result. Later tests kill separate writer processes and check which leftovers the
 * clean-up calls remove, judged by records in the application's data folder. The umask, the
 * temporary folder and those records outlive a single test, so checks on them depend on what else
 * has touched them.
 */
#include "platform/apppaths.h"
#include "platform/child.h"
#include "platform/filecalls.h"
#include "platform/process.h"
#include "platform/publisher.h"
#include "platform/workrecord.h"
#include "support/testsupport.h"
#include "support/workwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::Placement;
using platform::PublishOptions;

namespace
{

// Hidden is needed because work names begin with a dot; without it a leftover would go unseen.
// Sorting by name lets tests compare the result with a literal list.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Files, folders and links alike.
QStringList entriesIn(const QString &dir)
{
    // Hidden and System bring in dot names and links that lead nowhere, so a before-and-after
    // comparison also catches changes to those.
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                               QDir::Name);
}

// The pattern wants exactly one leading dot, so a name such as "..folvane-a-Xy12Zq.tif" is not
// counted here.
QStringList temporariesIn(const QString &dir)
{
    return QDir(dir).entryList({".folvane-*"}, QDir::Files | QDir::Hidden);
}

// The writers' records in this test's own home, but for this process's own.
QStringList records()
{
    // A record's file name is its writer's token, which is why this process's own record can be
    // dropped by comparing names.
    QStringList all =
        QDir(platform::appDataFolder(QStringLiteral(FOLVANE_APP_ID)) + "/worknames").entryList(QDir::Files);
    all.removeAll(QString::fromLatin1(platform::workrecord::ownToken()));
    return all;
}

// Creates the file or empties an existing one first. The ASSERT leaves only this helper, not the
// calling test, so after a failed open the test still runs on, already marked as failed.
void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The "<missing>" marker keeps an absent or unreadable file apart from an empty one, and shows up
// plainly in a failed comparison.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Keeps the permission bits with setuid, setgid and sticky, and drops the file type. A path that
// cannot be examined gives 0, which matches none of the modes expected here.
mode_t modeOf(const QString &path)
{
    struct stat info {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Only the modification time changes; UTIME_OMIT leaves the access time as it was. The nanoseconds
// are set to 0, so the date can be compared in whole seconds.
void setModified(const QString &path, qint64 secondsAgo)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - secondsAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Sets the umask for a scope.
class Umask
{
public:
    // The umask belongs to the whole process, not to a thread, so files made by other threads
    // within the scope are affected too.
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    // Runs on an early return from a failed ASSERT as well, so a failing test does not pass its
    // mask on to the next one.
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// Offers the stem with a number put after it, up to 4, and an empty name beyond that to end the
// list. For "report.pdf", n = 2 gives "report.pdf2". The lambda captures by value because it is
// called after this function has returned.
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

    // With the target and number 2 both taken, the write has to pass over two names and land on
    // number 3.
    put(dir.filePath("report.pdf2"), "user's second");
    auto kept = platform::writeFile(target, "second", noReplace(dir.path(), "report.pdf"));
    ASSERT_TRUE(kept.ok()) << kept.message().toStdString();
    EXPECT_EQ(kept.value(), dir.filePath("report.pdf3"));
    EXPECT_EQ(contents(target), "first");
    EXPECT_EQ(contents(dir.filePath("report.pdf2")), "user's second");
    EXPECT_EQ(contents(dir.filePath("report.pdf3")), "second");

    // Without a nextName there is no other name to fall back on, so a taken target must be an
    // error and not an overwrite.
    PublishOptions only;
    only.placement = Placement::NoReplace;
    auto refused = platform::writeFile(target, "third", only);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.kind(), platform::ErrorKind::WriteFailed);
    EXPECT_EQ(refused.message(), "report.pdf could not be saved: a file of that name is already there");
    EXPECT_EQ(contents(target), "first");
    // The full listing also shows that neither the refused write nor the two that succeeded left a
    // work file beside the outputs.
    EXPECT_EQ(filesIn(dir.path()), (QStringList{"report.pdf", "report.pdf2", "report.pdf3"}));
}

// The work file is written in the temporary folder, never in the target's
// (which may lie on a share that stops answering): the file-call helper
// alone puts it in place.
TEST(Publisher, TheWorkFileIsHiddenInTheTemporaryFolderAndGoneWhenDropped)
{
    QTemporaryDir dir;
    // Declared outside the block so that the path can still be checked after the PendingFile has
    // been destroyed.
    QString temporaryPath;
    {
        // The space and the capitals are deliberate: the work name must keep the extension exactly
        // as given, ".JPG" and not ".jpg".
        platform::PendingFile file(dir.filePath("page 1.JPG"));
        ASSERT_TRUE(file.create().ok());
        temporaryPath = file.temporaryPath();
        const QFileInfo temporary(temporaryPath);
        EXPECT_EQ(temporary.absolutePath(), QDir(QDir::tempPath()).absolutePath());
        EXPECT_TRUE(temporary.fileName().startsWith(".folvane-" + platform::workrecord::ownToken() + "-"));
        EXPECT_TRUE(temporary.fileName().endsWith(".JPG"));
        ASSERT_TRUE(file.write("half").ok());
        EXPECT_TRUE(filesIn(dir.path()).isEmpty());
    }
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());
    EXPECT_FALSE(QFile::exists(temporaryPath));

    // The target's folder is missing, yet the write succeeds, because the bytes go to the
    // temporary folder. The error can only appear at publish, which must then remove the work file
    // too.
    platform::PendingFile nowhere(dir.filePath("missing/a.tif"));
    ASSERT_TRUE(nowhere.write("a page").ok());
    const QString work = nowhere.temporaryPath();
    const platform::Result<QString> placed = nowhere.publish();
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.message(), "a.tif could not be saved: its folder does not exist");
    EXPECT_FALSE(QFile::exists(work));
}

TEST(Publisher, EveryWayOfWritingGivesTheUmasksMode)
{
    // The masks give 0644, 0600 and 0664 in turn. None of them takes rights from the owner, so the
    // test can go on working in the folders it makes.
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
        // Removing the file and opening the path anew puts a different file with mode 0600 under
        // the work name. Publish must therefore set the mode on whatever stands at that path, not
        // on the file that create made. Mask 077 expects 0600 anyway, so it is the other two masks
        // that prove this.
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
        // NewFile must override the source's 0600; a plain rename would carry that mode over to
        // the output.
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
    // The source lies in /dev/shm and the destination in the usual temporary folder, so that a
    // rename cannot do the job and the bytes have to be copied.
    QTemporaryDir work;
    QTemporaryDir shm(QStringLiteral("/dev/shm/folvane-test-XXXXXX"));
    if (!shm.isValid())
        GTEST_SKIP() << "/dev/shm cannot be written here, so no second file system is at hand";
    const auto here = platform::fileIdentity(work.path());
    const auto there = platform::fileIdentity(shm.path());
    ASSERT_TRUE(here && there);
    // On one device the move could be a simple rename, and the copying path would pass without
    // having been run.
    if (here->device == there->device)
        GTEST_SKIP() << "/dev/shm and the test folder are on one file system here";

    for (const auto rule : {platform::ModeRule::KeepSource, platform::ModeRule::NewFile}) {
        const QString from = shm.filePath("scan.pdf");
        put(from, QByteArray(3 << 20, 'p'));
        ::chmod(QFile::encodeName(from).constData(), 0640);
        setModified(from, 86400 * 3);
        // Read back from the file instead of computed, so the expected value is what the source
        // really carries at the time of the move.
        const qint64 date = QFileInfo(from).lastModified().toSecsSinceEpoch();
        put(work.filePath("scan.pdf"), "someone else's");

        // Starts as true so that the later check proves the move itself reported the source as
        // gone.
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
        // The source has 0640: KeepSource must carry it across, while NewFile must give the mode
        // the umask allows.
        EXPECT_EQ(modeOf(landed),
                  rule == platform::ModeRule::KeepSource ? mode_t(0640) : platform::newFileMode());
        EXPECT_EQ(QFileInfo(landed).lastModified().toSecsSinceEpoch(), date);
        // The space sorts before the dot, hence "scan (n).pdf2" comes first. Exactly two names
        // also means that no partial copy stayed beside the target.
        EXPECT_EQ(filesIn(work.path()), (QStringList{"scan (n).pdf2", "scan.pdf"}));
        // Frees number 2 again; otherwise the second rule's turn would land on number 3.
        QFile::remove(landed);
    }
}

// An output is written in the temporary folder and put in place by the
// file-call helper: renamed on one file system, copied beside the target
// across two. Either way it takes the first free name of NoReplace, past
// the names the publisher lists in one request, with the mode of a new file
// and the date asked for, and leaves no work file anywhere.
TEST(Publisher, AnOutputTakesItsPlaceOnTheSameOrAnotherFileSystemAlike)
{
    QTemporaryDir home;
    QTemporaryDir shm(QStringLiteral("/dev/shm/folvane-test-XXXXXX"));
    // Without a usable /dev/shm the test still runs, but covers the home folder alone.
    QStringList folders{home.path()};
    if (shm.isValid())
        folders << shm.path();
    for (const QString &folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        const QString target = QDir(folder).filePath("r.pdf");
        put(target, "taken");
        // Takes numbers 2 to 70, which with the plain name makes 70 files. The first free name is
        // then "r (71).pdf", and the folder holds 71 files after the write.
        for (int n = 2; n <= 70; ++n)
            put(QFile::decodeName(platform::numberedPath(QFile::encodeName(target), n)), "taken");
        // Compared with a second listing after the write. The folder is shared with other
        // programs, so a file that one of them adds or removes in between would show up as a
        // difference.
        const QStringList tempBefore = QDir::temp().entryList(QDir::Files | QDir::Hidden);
        PublishOptions options;
        options.placement = Placement::NoReplace;
        // This list has no end, unlike that of noReplace. It refers to target by reference, so
        // target must outlive the write.
        options.nextName = [&](int n) { return platform::numberedPath(QFile::encodeName(target), n); };
        options.modified = QDateTime::fromSecsSinceEpoch(1300000000);
        const auto written = platform::writeFile(target, QByteArray(1 << 20, 'w'), options);
        ASSERT_TRUE(written.ok()) << written.message().toStdString();
        EXPECT_EQ(QFileInfo(written.value()).fileName(), "r (71).pdf");
        EXPECT_EQ(contents(written.value()), QByteArray(1 << 20, 'w'));
        EXPECT_EQ(contents(target), "taken");
        EXPECT_EQ(modeOf(written.value()), platform::newFileMode());
        EXPECT_EQ(QFileInfo(written.value()).lastModified().toSecsSinceEpoch(), 1300000000);
        EXPECT_EQ(filesIn(folder).size(), 71);
        EXPECT_EQ(QDir::temp().entryList(QDir::Files | QDir::Hidden), tempBefore);
    }
}

TEST(Publisher, AFolderThatCannotBeWrittenGetsNoFile)
{
    // Permission bits do not hold root back, so the write would succeed and the test would fail
    // for no good reason.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    QTemporaryDir dir;
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    put(QDir(locked).filePath("a.pdf"), "old");
    ::chmod(QFile::encodeName(locked).constData(), 0555);
    // Mode 0555 on the folder forbids adding or renaming names in it, although a.pdf itself stays
    // writable. The result is checked only after the mode is restored, so that a failed ASSERT
    // cannot leave a folder that QTemporaryDir is unable to empty.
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
    // The lambda confines FullDisk to the one write, so it has ended before the checks and the
    // removal of the folder begin. The 100000 bytes are far more than the 4096 it is given.
    const auto full = [&] {
        testsupport::FullDisk disk(4096);
        return platform::writeFile(dir.filePath("big.tif"), QByteArray(100000, 't'));
    }();
    ASSERT_FALSE(full.ok());
    // Only the start is compared; the rest is printed on failure but not tied to a wording.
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

    // Three cases that paths or bytes alone would get wrong: a linked folder and a hard link lead
    // to the same inode, while other.jpg has equal bytes but an inode of its own.
    EXPECT_TRUE(platform::sameFile(QDir(real).filePath("a.jpg"), dir.filePath("link/a.jpg")));
    EXPECT_TRUE(platform::sameFile(QDir(real).filePath("a.jpg"), dir.filePath("hard.jpg")));
    EXPECT_FALSE(platform::sameFile(QDir(real).filePath("a.jpg"), dir.filePath("other.jpg")));
    // A missing file has no device or inode, so it is not even the same as itself.
    EXPECT_FALSE(platform::sameFile(dir.filePath("none.jpg"), dir.filePath("none.jpg")));
}

// What a clean-up may remove in a folder: only the names whose writer token
// has a record that lists this folder and whose writer has ended. A killed
// writer's temporary goes; a running writer's stays; names that only look like
// ours stay however old they are (no record, an earlier version's form, a
// copy of a leftover in a folder its writer never wrote in, or not a file).
TEST(Publisher, OnlyTheLeftoversOfRecordedWritersThatHaveEndedAreRemoved)
{
    QTemporaryDir dir, elsewhere;
    testsupport::WorkWriter live({"publish", dir.filePath("live.pdf")});
    ASSERT_TRUE(live.ready());
    // Noted while the live writer's file is the only one there; afterwards the two writers' names
    // could not be told apart.
    const QString held = temporariesIn(dir.path()).value(0);
    ASSERT_TRUE(testsupport::killWorkWriter({"publish", dir.filePath("killed.pdf")}));
    QStringList written = temporariesIn(dir.path());
    written.removeOne(held);
    ASSERT_EQ(written.size(), 1);
    const QString killed = written[0];
    // Takes the part between the first and second dash, which is the token:
    // ".folvane-0123456789abcdef-Xy12Zq.pdf" would give "0123456789abcdef".
    const QString gone = killed.section('-', 1, 1);
    // The killed writer's leftover, copied where its writer never wrote.
    ASSERT_TRUE(QFile::copy(dir.filePath(killed), elsewhere.filePath(killed)));

    const QString lookAlikes[] = {
        QStringLiteral(".folvane-%1-x.pdf").arg(testsupport::finishedPid()), // an earlier version's form
        ".folvane-old.pdf",
        "..folvane-scan-Ab3dE1.tif",
        ".folvane-0123456789abcdef-Xy12Zq.pdf",  // a token no record knows
        QStringLiteral(".folvane-%1").arg(gone), // the token, but not the form
        "report.pdf",
    };
    for (const QString &name : lookAlikes) {
        put(dir.filePath(name), "user's");
        // An hour of age makes these names look abandoned, so a sweep that went by age would
        // wrongly take them.
        setModified(dir.filePath(name), 3600);
    }
    // The folder and the link below bear the ended writer's real token in this very folder, so
    // only their not being plain files can save them.
    QDir(dir.path()).mkdir(QStringLiteral(".folvane-%1-folder").arg(gone));
    QFile::link(dir.filePath("report.pdf"), dir.filePath(QStringLiteral(".folvane-%1-link.pdf").arg(gone)));
    // Taken once everything is in place, so the expected result is this list less the one killed
    // name.
    const QStringList before = entriesIn(dir.path());

    const QStringList removed = platform::removeStaleTemporaries(dir.path());
    EXPECT_EQ(removed, QStringList{dir.filePath(killed)});
    QStringList expected = before;
    expected.removeOne(killed);
    EXPECT_EQ(entriesIn(dir.path()), expected);
    for (const QString &name : lookAlikes)
        EXPECT_EQ(contents(dir.filePath(name)), "user's") << name.toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral(".folvane-%1-folder").arg(gone))).isDir());
    // The copy has a valid form and an ended writer's token; it stays because that writer's record
    // does not list this folder.
    EXPECT_TRUE(platform::removeStaleTemporaries(elsewhere.path()).isEmpty());
    EXPECT_EQ(entriesIn(elsewhere.path()), QStringList{killed});

    // This process's own temporary is not a leftover while it runs; the live
    // writer's is, once that has been killed.
    platform::PendingFile mine(dir.filePath("mine.pdf"));
    ASSERT_TRUE(mine.write("mine").ok());
    ASSERT_TRUE(live.kill());
    // The first killed writer's file is already gone, so the single removal must be the one that
    // was spared while its writer ran.
    EXPECT_EQ(platform::removeStaleTemporaries(dir.path()).size(), 1);
    EXPECT_TRUE(QFile::exists(mine.temporaryPath()));
}

TEST(Publisher, PictureFilesOfEndedWritersGoAndOthersStay)
{
    QTemporaryDir temp;
    ASSERT_TRUE(testsupport::killWorkWriter({"picture", temp.path()}));
    const QStringList killed = filesIn(temp.path());
    ASSERT_EQ(killed.size(), 1);
    EXPECT_TRUE(killed[0].startsWith("folvane-pages-"));
    // Stands for a running writer: it carries this process's token, and the sweep must leave it
    // alone.
    QTemporaryFile mine(platform::pictureFilePattern(temp.path()));
    ASSERT_TRUE(mine.open());
    EXPECT_TRUE(QFileInfo(mine.fileName())
                    .fileName()
                    .startsWith("folvane-pages-" + platform::workrecord::ownToken() + "-"));
    // A number in place of a token, no token at all, and another prefix: none of them leads to a
    // record, so all three must stay.
    const QString others[] = {QStringLiteral("folvane-pages-%1-Ab12Cd").arg(testsupport::finishedPid()),
                              "folvane-pages-Qw12Er", "other-Qw12Er"};
    for (const QString &name : others) {
        put(temp.filePath(name), "p");
        setModified(temp.filePath(name), 3600);
    }

    EXPECT_EQ(platform::removeStalePictureFiles(temp.path()), QStringList{temp.filePath(killed[0])});
    QStringList expected(std::begin(others), std::end(others));
    expected << QFileInfo(mine.fileName()).fileName();
    // The random part of mine's name is not known beforehand, so the list is sorted to match the
    // order filesIn returns.
    expected.sort();
    EXPECT_EQ(filesIn(temp.path()), expected);
}

TEST(Publisher, TheFirstWriteIntoAFolderClearsWhatAKilledWriterLeftThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::killWorkWriter({"publish", dir.filePath("out.pdf")}));
    ASSERT_EQ(temporariesIn(dir.path()).size(), 1);
    // The two leading dots keep this name out of the recognised form, so it must survive the write
    // although it is an hour old.
    const QString older = dir.filePath(QStringLiteral("..folvane-a-Xy12Zq.tif"));
    put(older, "half a page");
    setModified(older, 3600);
    // The folder is new, so this is the process's first write into it and the one that triggers
    // the clean-up. The leftover came from a writer with the same target, out.pdf, and must not
    // get in the way.
    ASSERT_TRUE(platform::writeFile(dir.filePath("out.pdf"), "x").ok());
    EXPECT_EQ(filesIn(dir.path()), (QStringList{"..folvane-a-Xy12Zq.tif", "out.pdf"}));
}

// At the start of the application, every ended writer's leftovers go wherever
// it wrote, and its record with them; a writer that ended cleanly leaves no
// record at all.
TEST(Publisher, TheStartSweepClearsEndedWritersAndTheirRecords)
{
    QTemporaryDir saveIn, temp;
    ASSERT_TRUE(testsupport::killWorkWriter({"publish", saveIn.filePath("a.pdf")}));
    ASSERT_TRUE(testsupport::killWorkWriter({"picture", temp.path()}));
    // An exact count: a record left in the home by any other writer would fail the test here,
    // before the sweep is tried.
    ASSERT_EQ(records().size(), 2);
    ASSERT_EQ(filesIn(saveIn.path()).size() + filesIn(temp.path()).size(), 2u);

    // One file from each of the two folders. No folder is passed in, so the sweep has to find both
    // through the records.
    EXPECT_EQ(platform::removeLeftoversOfGoneWriters().size(), 2);
    EXPECT_TRUE(filesIn(saveIn.path()).isEmpty());
    EXPECT_TRUE(filesIn(temp.path()).isEmpty());
    EXPECT_TRUE(records().isEmpty());

    // The same helper program, this time allowed to finish, shows the other ending: its output
    // stays and no record is left to sweep.
    const auto ended = platform::runProgram(testsupport::workWriterProgram(),
                                            {"finish", saveIn.filePath("done.pdf")}, {}, 10000);
    EXPECT_TRUE(ended.ok());
    EXPECT_EQ(filesIn(saveIn.path()), QStringList{"done.pdf"});
    EXPECT_TRUE(records().isEmpty());
}

// A placement whose share stops answering once its work name is being made
// beside the target (every call on our work names there stalls): let go
// after the stuck stretch, the output gets its line; the helper is not
// killed, and once the share answers it removes its work name itself. A
// Stop that spares the folder hands the same placement over instead: the
// helper finishes it alone once the share answers, and the output stands
// whole under its name.
TEST(Publisher, APlacementOnAShareThatStopsAnsweringIsUndoneOrFinishedByItsHelper)
{
    testsupport::ShareFolder share;
    if (!share.valid())
        GTEST_SKIP() << "no mount apart from the home to stand for a share";
    const testsupport::ShortStretches stretches("1500");
    const QByteArray bytes(1 << 20, 'o');
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "let go");
        const QString target = share.filePath(stopped ? "handed.pdf" : "undone.pdf");
        const QStringList tempBefore = QDir::temp().entryList(QDir::Files | QDir::Hidden);
        // Held in an optional so that the simulated failure can be ended within the turn, before
        // the share is listed.
        std::optional<testsupport::FailingShare> failing;
        failing.emplace(share.filePath(".folvane-"), 0, true, testsupport::FailingCalls::Output);
        std::atomic<bool> stop{false};
        // Starts as a success, so a write that never stored its result would be caught by the
        // check for failure.
        platform::Result<QString> written = QString();
        // The write blocks while the share is stalled, so it needs a thread of its own to let this
        // one set the stop meanwhile.
        std::thread writer([&] {
            const platform::filecalls::StopScope scope(&stop, share.path());
            written = platform::writeFile(target, bytes);
        });
        if (stopped) {
            // The stop must come when the placement is already stuck; set earlier, it could end
            // the write before there was anything to hand over.
            ASSERT_TRUE(testsupport::eventually([&] { return failing->stalled(); }));
            stop = true;
        }
        // In the first turn nothing sets the stop, so this waits until the write gives up by
        // itself. The result is not locked and may be read only after the join.
        writer.join();
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.kind(), stopped ? platform::ErrorKind::Stopped : platform::ErrorKind::Unanswered);
        EXPECT_EQ(
            written.message(),
            QFileInfo(target).fileName() +
                (stopped ? " could not be saved: its folder did not answer before the run was stopped; it is "
                           "put in place once the folder answers again"
                         : " could not be saved: its folder stopped answering"));
        EXPECT_TRUE(failing->stalled());
        // The write has returned, yet its helper is still listed: it was let go and not killed,
        // which both endings depend on.
        EXPECT_EQ(platform::childrenLetGo().size(), 1u);

        failing->release();
        // The list empties once the helper is done, so the share is looked at only after it has
        // either removed its work name or placed the output.
        EXPECT_TRUE(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));
        failing.reset();
        EXPECT_EQ(filesIn(share.path()), stopped ? QStringList{"handed.pdf"} : QStringList());
        if (stopped) {
            EXPECT_EQ(contents(target), bytes);
        }
        EXPECT_EQ(QDir::temp().entryList(QDir::Files | QDir::Hidden), tempBefore);
        // Clears handed.pdf from the share; in the first turn there is no output, and the call has
        // nothing to remove.
        QFile::remove(target);
    }
}
