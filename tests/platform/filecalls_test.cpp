// Calls on a user's files made by the file-call helper: they answer as the
// system does; one that does not return (a share whose server went away,
// held as support/failingreads.cpp holds it) is let go after the stuck
// stretch, and every other call that reaches that share, however its path
// gets there, answers at once until the share answers again; a stop or a
// quit ends a wait at once.

#include "platform/child.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/filestate.h"
#include "platform/handedfiles.h"
#include "platform/mounttable.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{

using platform::ErrorKind;

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

template <typename Done> bool eventually(Done done)
{
    for (int look = 0; look < 600 && !done(); ++look)
        QThread::msleep(100);
    return done();
}

// The mount a folder of this machine lies on, as its open descriptor says.
int mountOf(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int mount = platform::mountOfDescriptor(fd);
    ::close(fd);
    return mount;
}

// Where the calls are made: in the calling thread where the path stays on
// mounts that answer every call, or by the helper, where every folder is
// taken for a share's.
enum class Route { Here, Helper };

class FileCalls : public ::testing::Test
{
protected:
    QTemporaryDir home;
    QString at(const QString &name) const { return home.filePath(name); }
    void expectTheFilesOfTheHomeAnswerAsEachAlone(Route route);
    void SetUp() override
    {
        ASSERT_TRUE(platform::filecalls::routed());
        ASSERT_TRUE(writeFile(at("doc.pdf"), "0123456789"));
        ASSERT_TRUE(QDir(home.path()).mkdir("folder"));
        ASSERT_TRUE(QFile::link(at("doc.pdf"), at("link.pdf")));
        ASSERT_TRUE(QFile::link(at("gone.pdf"), at("dangling.pdf")));
        ASSERT_EQ(::mkfifo(QFile::encodeName(at("pipe.pdf")).constData(), 0600), 0);
    }
};

} // namespace

TEST_F(FileCalls, AnswerAsTheSystemDoes)
{
    const struct {
        const char *name;
        bool exists, isFile, isFolder, link;
        qint64 size;
    } facts[] = {
        {"doc.pdf", true, true, false, false, 10},    {"folder", true, false, true, false, -1},
        {"link.pdf", true, true, false, true, 10},    {"dangling.pdf", false, false, false, true, -1},
        {"none.pdf", false, false, false, false, -1}, {"pipe.pdf", true, false, false, false, -1},
    };
    for (const auto &c : facts) {
        SCOPED_TRACE(c.name);
        const platform::PathFacts found = platform::pathFacts(at(c.name));
        EXPECT_FALSE(found.unanswered || found.stopped);
        EXPECT_EQ(found.exists, c.exists);
        EXPECT_EQ(found.isFile, c.isFile);
        EXPECT_EQ(found.isFolder, c.isFolder);
        EXPECT_EQ(found.link, c.link);
        EXPECT_EQ(found.size, c.size);
        // When it was made, as statx tells it, where the file system keeps it.
        struct statx born {
        };
        const bool kept =
            ::statx(AT_FDCWD, QFile::encodeName(at(c.name)).constData(), 0, STATX_BTIME, &born) == 0 &&
            (born.stx_mask & STATX_BTIME);
        EXPECT_EQ(found.bornKnown, kept);
        if (kept) {
            EXPECT_EQ(found.bornNs, qint64(born.stx_btime.tv_sec) * 1000000000 + born.stx_btime.tv_nsec);
        }
    }

    // Only a regular file opens, a pipe without waiting for a writer.
    const struct {
        const char *name;
        std::optional<ErrorKind> refused;
        const char *line;
    } opens[] = {
        {"doc.pdf", std::nullopt, ""},
        {"link.pdf", std::nullopt, ""},
        {"folder", ErrorKind::Unsupported, "folder is a folder, not a document"},
        {"pipe.pdf", ErrorKind::Unsupported, "pipe.pdf is not a document file (a pipe or a device)"},
        {"none.pdf", ErrorKind::NotFound, "none.pdf could not be found"},
    };
    for (const auto &c : opens) {
        SCOPED_TRACE(c.name);
        const auto opened = platform::openDocument(at(c.name), c.name);
        ASSERT_EQ(opened.ok(), !c.refused.has_value());
        if (!opened) {
            EXPECT_EQ(opened.kind(), *c.refused);
            EXPECT_EQ(opened.message(), c.line);
            continue;
        }
        EXPECT_EQ(opened->state.size, 10);
        EXPECT_EQ(::fcntl(opened->fd, F_GETFL) & O_NONBLOCK, 0);
        const auto bytes = platform::readFileBytes(opened->fd, 3, 4, c.name);
        ASSERT_TRUE(bytes.ok());
        EXPECT_EQ(bytes.value(), "3456");
        const platform::FileState state = platform::fileStateOf(opened->fd);
        EXPECT_EQ(state, platform::fileStateOf(at("doc.pdf")));
        EXPECT_EQ(state.size, 10);
        ::close(opened->fd);
    }

    const auto listed = platform::listFolder(home.path());
    ASSERT_TRUE(listed.ok());
    std::map<QString, platform::FolderEntry::Kind> kinds;
    for (const platform::FolderEntry &entry : listed.value())
        kinds[entry.name] = entry.kind;
    const std::map<QString, platform::FolderEntry::Kind> expected{
        {"doc.pdf", platform::FolderEntry::File},   {"folder", platform::FolderEntry::Folder},
        {"link.pdf", platform::FolderEntry::Link},  {"dangling.pdf", platform::FolderEntry::Link},
        {"pipe.pdf", platform::FolderEntry::Other},
    };
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(platform::listFolder(at("none")).kind(), ErrorKind::NotFound);

    // With each name's facts: a link as itself and as what it leads to.
    const auto withFacts = platform::listFolder(home.path(), true);
    ASSERT_TRUE(withFacts.ok());
    std::map<QString, platform::FolderEntry> byName;
    for (const platform::FolderEntry &entry : withFacts.value())
        byName[entry.name] = entry;
    ASSERT_EQ(byName.size(), expected.size());
    for (const auto &[name, entry] : byName) {
        SCOPED_TRACE(name.toStdString());
        struct stat own {
        };
        ASSERT_EQ(::lstat(QFile::encodeName(at(name)).constData(), &own), 0);
        EXPECT_TRUE(entry.known);
        EXPECT_EQ(entry.mode, own.st_mode);
        EXPECT_EQ(entry.inode, own.st_ino);
        EXPECT_EQ(entry.size, own.st_size);
    }
    EXPECT_TRUE(S_ISREG(byName["link.pdf"].targetMode));
    EXPECT_EQ(byName["dangling.pdf"].targetMode, 0u);
    EXPECT_EQ(byName["doc.pdf"].targetMode, 0u);

    EXPECT_EQ(platform::canonicalPath(home.path() + "/folder/../link.pdf"),
              QDir(home.path()).canonicalPath() + "/doc.pdf");
    EXPECT_TRUE(platform::canonicalPath(at("dangling.pdf")).isEmpty());
    EXPECT_FALSE(platform::removeFile(at("folder")));
    EXPECT_TRUE(platform::removeFile(at("link.pdf")));
    EXPECT_TRUE(QFile::exists(at("doc.pdf")));
    EXPECT_FALSE(QFileInfo(at("link.pdf")).isSymLink());
}

namespace
{

namespace fc = platform::filecall;

fc::Request requestFor(fc::Op op, const QString &path, bool noFollow, std::vector<std::int32_t> gone = {})
{
    fc::Request request;
    request.op = op;
    request.flags = noFollow ? fc::noFollow : 0;
    request.path = QFile::encodeName(path).toStdString();
    request.goneMounts = std::move(gone);
    return request;
}

class Routed
{
public:
    explicit Routed(Route route)
    {
        if (route == Route::Helper)
            m_everyFolder.emplace(QStringLiteral("/"));
    }

private:
    std::optional<platform::filecalls::TakenForShare> m_everyFolder;
};

const char *nameOf(Route route)
{
    return route == Route::Here ? "made here" : "made by the helper";
}

// What a call answers for a path, beside what the system answers for it
// called here: the facts of the path and of what it leads to, its
// canonical path, and the file it opens, or each one's errno; and whether
// it was made here, when `route` says.
void expectAnswersAsTheSystem(const QString &path, bool noFollow, std::optional<Route> route = {})
{
    const QByteArray native = QFile::encodeName(path);
    SCOPED_TRACE(native.toStdString() + (noFollow ? " (last name not followed)" : ""));
    struct stat own {
    };
    const int ownError = ::lstat(native.constData(), &own) == 0 ? 0 : errno;
    struct stat target {
    };
    const int targetError = ::stat(native.constData(), &target) == 0 ? 0 : errno;

    const platform::filecalls::Reply facts =
        platform::filecalls::ask(requestFor(fc::Op::Facts, path, noFollow));
    ASSERT_EQ(facts.end, platform::filecalls::End::Answered);
    EXPECT_FALSE(facts.done.gone);
    if (route) {
        EXPECT_EQ(facts.madeHere, *route == Route::Here);
    }
    EXPECT_EQ(facts.done.error, ownError);
    if (!ownError) {
        const bool link = S_ISLNK(own.st_mode);
        EXPECT_EQ(facts.done.isLink, link);
        const bool follows = link && !noFollow;
        EXPECT_EQ(facts.done.targetError, follows ? targetError : 0);
        const struct stat &expected = follows ? target : own;
        if (!follows || !targetError) {
            EXPECT_EQ(facts.done.stat.inode, expected.st_ino);
            EXPECT_EQ(facts.done.stat.mode, expected.st_mode);
        }
    }

    const int fd = ::open(native.constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0));
    const int openError = fd < 0 ? errno : 0;
    struct stat opened {
    };
    if (fd >= 0) {
        ASSERT_EQ(::fstat(fd, &opened), 0);
        ::close(fd);
    }
    const platform::filecalls::Reply open =
        platform::filecalls::ask(requestFor(fc::Op::Open, path, noFollow));
    ASSERT_EQ(open.end, platform::filecalls::End::Answered);
    if (open.fd >= 0)
        ::close(open.fd);
    EXPECT_EQ(open.done.error, openError);
    EXPECT_EQ(open.fd >= 0, !openError && S_ISREG(opened.st_mode));
    if (!openError) {
        EXPECT_EQ(open.done.stat.inode, opened.st_ino);
    }

    if (noFollow)
        return;
    char resolved[PATH_MAX];
    const bool canonical = ::realpath(native.constData(), resolved) != nullptr;
    const int canonicalError = canonical ? 0 : errno;
    const platform::filecalls::Reply named =
        platform::filecalls::ask(requestFor(fc::Op::Canonical, path, false));
    ASSERT_EQ(named.end, platform::filecalls::End::Answered);
    EXPECT_EQ(named.done.error, canonicalError);
    if (canonical) {
        EXPECT_EQ(named.done.text, std::string(resolved));
    }
}

} // namespace

// However a path leads to its file (links on the way or as its last name,
// "." and "..", a name missing or not a folder, links that never end), the
// helper answers as the system does.
TEST_F(FileCalls, PathsAnswerAsTheSystemResolvesThem)
{
    ASSERT_TRUE(QDir(home.path()).mkpath("real/inner"));
    ASSERT_TRUE(writeFile(at("real/inner/f.pdf"), "abc"));
    ASSERT_TRUE(QFile::link("real", at("mid")));
    ASSERT_TRUE(QFile::link(at("real"), at("absolute")));
    ASSERT_TRUE(QFile::link("mid/inner", at("chain")));
    ASSERT_TRUE(QFile::link("loop2", at("loop1")));
    ASSERT_TRUE(QFile::link("loop1", at("loop2")));
    ASSERT_TRUE(QFile::link("inner/f.pdf", at("real/last.pdf")));
    const char *paths[] = {
        "doc.pdf",
        "real/inner/f.pdf",
        "mid/inner/f.pdf",
        "absolute/inner/f.pdf",
        "chain/f.pdf",
        "mid/last.pdf",
        "real/last.pdf",
        "link.pdf",
        "dangling.pdf",
        "mid",
        "chain",
        "folder/../doc.pdf",
        "real/inner/../inner/./f.pdf",
        "mid/../doc.pdf",
        "mid/inner/../../link.pdf",
        "real/..",
        ".",
        "folder/.",
        "none/doc.pdf",
        "doc.pdf/x",
        "doc.pdf/..",
        "loop1/x",
        "loop1",
        "pipe.pdf",
        "folder",
        "../../../../../../../../../..",
    };
    for (const Route route : {Route::Here, Route::Helper}) {
        SCOPED_TRACE(nameOf(route));
        const Routed routed(route);
        for (const char *path : paths)
            for (const bool noFollow : {false, true})
                expectAnswersAsTheSystem(at(path), noFollow, route);
    }
}

// A folder on a mount of its own that answers every call (memory) is reached
// from that mount's point in the process and by the helper alike, and its
// files answer as the system's.
TEST_F(FileCalls, AnotherMountThatAnswersEveryCallAnswersAsTheSystem)
{
    QTemporaryDir other(QStringLiteral("/dev/shm/folvane-other-XXXXXX"));
    if (!other.isValid() || mountOf(other.path()) == mountOf(home.path()))
        GTEST_SKIP() << "no mount apart from the home";
    ASSERT_TRUE(QDir(other.path()).mkpath("a/b"));
    ASSERT_TRUE(writeFile(other.filePath("a/b/f.pdf"), "abc"));
    ASSERT_TRUE(QFile::link(other.filePath("a"), at("into-other")));
    for (const Route route : {Route::Here, Route::Helper}) {
        SCOPED_TRACE(nameOf(route));
        const Routed routed(route);
        for (const QString &path : {other.filePath("a/b/f.pdf"), other.filePath("a/b"), other.path(),
                                    other.filePath("a/none.pdf"), at("into-other/b/f.pdf")})
            expectAnswersAsTheSystem(path, false, route);
    }
}

// A path that crosses into another mount, by its own names or through a
// link, still says that mount: named gone, the walk stops there and the call
// is unanswered; the root's mount named gone stops every walk.
TEST_F(FileCalls, APathIntoAnotherMountSaysItsMount)
{
    testsupport::ShareFolder share;
    if (!share.valid())
        GTEST_SKIP() << "no mount apart from the home to stand for a share";
    ASSERT_TRUE(writeFile(share.filePath("other.pdf"), "other"));
    ASSERT_TRUE(QDir(share.path()).mkdir("sub"));
    ASSERT_TRUE(QFile::link(share.filePath("other.pdf"), at("into-share.pdf")));
    ASSERT_TRUE(QFile::link(share.path(), at("share")));
    const QString paths[] = {share.filePath("other.pdf"), share.filePath("sub/../other.pdf"),
                             at("into-share.pdf"), at("share/other.pdf"), share.path()};
    const int shareMount = mountOf(share.path());
    const int rootMount = platform::MountTable::read().mountOf("/");
    for (const QString &path : paths) {
        // The share's calls are the helper's, however the path gets there.
        expectAnswersAsTheSystem(path, false, Route::Helper);
        SCOPED_TRACE(path.toStdString());
        for (const fc::Op op : {fc::Op::Facts, fc::Op::Open, fc::Op::Canonical}) {
            SCOPED_TRACE(int(op));
            const platform::filecalls::Reply reply =
                platform::filecalls::ask(requestFor(op, path, false, {shareMount}));
            EXPECT_EQ(reply.end, platform::filecalls::End::Unanswered);
            EXPECT_LT(reply.fd, 0);
        }
    }
    // A listing whose link leads into the share is the helper's too, and
    // tells what the link leads to.
    const platform::filecalls::Reply listed =
        platform::filecalls::ask(requestFor(fc::Op::ListFacts, home.path(), false));
    ASSERT_EQ(listed.end, platform::filecalls::End::Answered);
    EXPECT_FALSE(listed.madeHere);
    struct stat shared {
    };
    ASSERT_EQ(::stat(QFile::encodeName(share.filePath("other.pdf")).constData(), &shared), 0);
    const auto intoShare =
        std::find_if(listed.entries.begin(), listed.entries.end(),
                     [](const fc::Entry &entry) { return entry.name == "into-share.pdf"; });
    ASSERT_NE(intoShare, listed.entries.end());
    EXPECT_EQ(intoShare->targetError, 0);
    EXPECT_EQ(intoShare->target.inode, shared.st_ino);
    for (const QString &path : {at("doc.pdf"), at("folder/../doc.pdf"), QString("/")}) {
        SCOPED_TRACE(path.toStdString());
        const platform::filecalls::Reply facts =
            platform::filecalls::ask(requestFor(fc::Op::Facts, path, false, {rootMount}));
        EXPECT_EQ(facts.end, platform::filecalls::End::Unanswered);
    }
}

// The files of one folder asked for at once answer as each asked alone, but
// for a link, which is left to a call of its own.
TEST_F(FileCalls, TheFilesOfAFolderAskedAtOnceAnswerAsEachAlone)
{
    for (const Route route : {Route::Here, Route::Helper}) {
        SCOPED_TRACE(nameOf(route));
        const Routed routed(route);
        expectTheFilesOfTheHomeAnswerAsEachAlone(route);
    }
}

// The files of one folder asked for at once answer as each asked alone, but
// for a link, which is left to a call of its own.
void FileCalls::expectTheFilesOfTheHomeAnswerAsEachAlone(Route route)
{
    const QStringList names{"doc.pdf",  "folder",   "link.pdf", "dangling.pdf",
                            "none.pdf", "pipe.pdf", "doc.pdf"};
    std::vector<platform::FolderFile> facts = platform::filesInFolder(home.path(), names, names, false);
    std::vector<platform::FolderFile> opened = platform::filesInFolder(home.path(), names, names, true);
    ASSERT_EQ(facts.size(), size_t(names.size()));
    ASSERT_EQ(opened.size(), size_t(names.size()));
    for (qsizetype k = 0; k < names.size(); ++k) {
        SCOPED_TRACE(names[k].toStdString());
        const bool link = names[k].contains("link") || names[k] == "dangling.pdf";
        ASSERT_EQ(facts[size_t(k)].facts.has_value(), !link);
        ASSERT_EQ(opened[size_t(k)].opened.has_value(), !link);
        EXPECT_FALSE(facts[size_t(k)].opened || opened[size_t(k)].facts);
        if (link)
            continue;
        const platform::PathFacts alone = platform::pathFacts(at(names[k]));
        const platform::PathFacts &together = *facts[size_t(k)].facts;
        EXPECT_FALSE(together.unanswered || together.stopped || together.link);
        EXPECT_EQ(together.exists, alone.exists);
        EXPECT_EQ(together.isFile, alone.isFile);
        EXPECT_EQ(together.isFolder, alone.isFolder);
        EXPECT_EQ(together.size, alone.size);
        EXPECT_EQ(together.inode, alone.inode);
        EXPECT_EQ(together.modifiedNs, alone.modifiedNs);

        const auto openedAlone = platform::openDocument(at(names[k]), names[k]);
        const auto &openedTogether = *opened[size_t(k)].opened;
        ASSERT_EQ(openedTogether.ok(), openedAlone.ok());
        if (!openedAlone) {
            EXPECT_EQ(openedTogether.kind(), openedAlone.kind());
            EXPECT_EQ(openedTogether.message(), openedAlone.message());
            continue;
        }
        EXPECT_EQ(openedTogether->state, openedAlone->state);
        // Made here, the file itself, read as any; by the helper, its handle.
        EXPECT_EQ(platform::handed::isHandle(openedTogether->fd), route == Route::Helper);
        EXPECT_EQ(::fcntl(openedTogether->fd, F_GETFL) & O_NONBLOCK, route == Route::Here ? 0 : O_NONBLOCK);
        EXPECT_NE(::fcntl(openedTogether->fd, F_GETFD) & FD_CLOEXEC, 0);
        const auto bytes = platform::readFileBytes(openedTogether->fd, 3, 4, names[k]);
        ASSERT_TRUE(bytes.ok());
        EXPECT_EQ(bytes.value(), "3456");
        ::close(openedAlone->fd);
    }
    // Each document opened once, each descriptor its own.
    EXPECT_NE(opened[0].opened->value().fd, opened[6].opened->value().fd);
    platform::closeUntaken(opened);

    // A folder that is not there answers nothing: each file is asked alone.
    for (const platform::FolderFile &file : platform::filesInFolder(at("none"), names, names, true))
        EXPECT_FALSE(file.opened || file.facts);
}

// A file the helper opens never comes to this process: its handle does, and
// is read, looked at and passed on as the file. Once the handle is closed
// nobody holds the file.
TEST_F(FileCalls, AFileTheHelperOpensComesAsItsHandle)
{
    const Routed routed(Route::Helper);
    const auto opened = platform::openDocument(at("doc.pdf"), "doc.pdf");
    ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
    const int handle = opened->fd;
    struct stat info {
    };
    ASSERT_EQ(::fstat(handle, &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_TRUE(platform::handed::isHandle(handle));
    EXPECT_EQ(platform::mountOfDescriptor(handle), mountOf(home.path()));

    const platform::FileState state = platform::fileStateOf(handle);
    EXPECT_EQ(state, opened->state);
    struct stat file {
    };
    ASSERT_EQ(::stat(QFile::encodeName(at("doc.pdf")).constData(), &file), 0);
    EXPECT_EQ(state.inode, quint64(file.st_ino));
    const auto bytes = platform::readFileBytes(handle, 2, 5, "doc.pdf");
    ASSERT_TRUE(bytes.ok()) << bytes.message().toStdString();
    EXPECT_EQ(bytes.value(), "23456");

    // Whether another has it open for writing is asked of the file itself.
    EXPECT_FALSE(platform::openForWriting(handle));
    {
        QFile writer(at("doc.pdf"));
        ASSERT_TRUE(writer.open(QIODevice::Append));
        EXPECT_TRUE(platform::openForWriting(handle));
    }
    EXPECT_FALSE(platform::openForWriting(handle));

    // A check opens and closes the file where it was opened.
    EXPECT_TRUE(platform::checkDocumentFile(at("doc.pdf"), "doc.pdf").ok());
    EXPECT_TRUE(platform::isReadable(at("doc.pdf")));
    EXPECT_FALSE(platform::checkDocumentFile(at("folder"), "folder").ok());

    ::close(handle);
    const int mine = ::open(QFile::encodeName(at("doc.pdf")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(mine, 0);
    EXPECT_TRUE(eventually([mine] {
        if (::fcntl(mine, F_SETLEASE, F_WRLCK) != 0)
            return false;
        ::fcntl(mine, F_SETLEASE, F_UNLCK);
        return true;
    })) << "the file is still held once its handle is closed";
    ::close(mine);
}

// A name the file system holds that is not UTF-8 goes and comes back as its bytes.
TEST_F(FileCalls, ANameThatIsNotUtf8KeepsItsBytes)
{
    const QByteArray native = QFile::encodeName(home.path()) + "/r\xE9sum\xE9.pdf";
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    const QString path = platform::pathFromNative(native);
    EXPECT_EQ(platform::pathFacts(path).size, 3);
    const auto listed = platform::listFolder(home.path());
    ASSERT_TRUE(listed.ok());
    bool found = false;
    for (const platform::FolderEntry &entry : listed.value())
        found = found || platform::nativePath(entry.name) == "r\xE9sum\xE9.pdf";
    EXPECT_TRUE(found);
}

class StalledShare : public FileCalls
{
protected:
    testsupport::ShareFolder share;
    void SetUp() override
    {
        FileCalls::SetUp();
        if (!share.valid())
            GTEST_SKIP() << "no mount apart from the home to stand for a share";
        ASSERT_TRUE(writeFile(share.filePath("stalled.pdf"), "stalled"));
        ASSERT_TRUE(writeFile(share.filePath("other.pdf"), "other"));
        ASSERT_TRUE(QFile::link(share.filePath("other.pdf"), at("into-share.pdf")));
        qputenv("FOLVANE_LET_GO_MS", "300");
    }
    void TearDown() override
    {
        qunsetenv("FOLVANE_LET_GO_MS");
        qunsetenv("FOLVANE_STUCK_MS");
    }
};

TEST_F(StalledShare, ACallThatDoesNotReturnCostsItsShareOneStretch)
{
    qputenv("FOLVANE_STUCK_MS", "1500");
    const int shareMount = mountOf(share.path());
    for (const testsupport::FailingCalls calls :
         {testsupport::FailingCalls::Open, testsupport::FailingCalls::All}) {
        SCOPED_TRACE(int(calls));
        testsupport::FailingShare failing("stalled.pdf", 0, true, calls);
        // An open() that does not return; with every call stalled, so does a stat.
        const auto opened = platform::openDocument(share.filePath("stalled.pdf"), "stalled.pdf");
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.kind(), ErrorKind::Unanswered);
        EXPECT_EQ(opened.message(), "stalled.pdf could not be read: its file or folder stopped answering");
        EXPECT_TRUE(failing.stalled());
        ASSERT_EQ(platform::childrenLetGo().size(), 1u);
        EXPECT_EQ(platform::goneshares::mounts(), std::vector<int>{shareMount});

        // Every call that reaches the share answers at once, by its own path
        // or through a link in the home: no second helper sleeps on it.
        EXPECT_EQ(platform::openDocument(share.filePath("other.pdf"), "other.pdf").kind(),
                  ErrorKind::Unanswered);
        EXPECT_TRUE(platform::pathFacts(share.filePath("other.pdf")).unanswered);
        EXPECT_TRUE(platform::pathFacts(at("into-share.pdf")).unanswered);
        EXPECT_EQ(platform::listFolder(share.path()).kind(), ErrorKind::Unanswered);
        EXPECT_EQ(platform::childrenLetGo().size(), 1u);
        // The home answers as ever.
        const auto local = platform::openDocument(at("doc.pdf"), "doc.pdf");
        ASSERT_TRUE(local.ok());
        ::close(local->fd);
        EXPECT_TRUE(platform::pathFacts(at("folder")).isFolder);

        // Once the share answers, its helper ends and the share is asked again.
        failing.release();
        ASSERT_TRUE(eventually([] { return platform::childrenLetGo().empty(); }));
        EXPECT_TRUE(platform::goneshares::mounts().empty());
        const auto again = platform::openDocument(share.filePath("other.pdf"), "other.pdf");
        ASSERT_TRUE(again.ok());
        ::close(again->fd);
    }
}

// The files of a folder asked for at once, one of which does not open, cost
// the share one stretch and one helper: each of them is answered as one that
// did not answer, and each asked alone answers at once.
TEST_F(StalledShare, TheFilesOfAFolderAskedAtOnceCostTheShareOneStretch)
{
    qputenv("FOLVANE_STUCK_MS", "1500");
    testsupport::FailingShare failing("stalled.pdf", 0, true, testsupport::FailingCalls::Open);
    const QStringList names{"other.pdf", "stalled.pdf"};
    std::vector<platform::FolderFile> opened = platform::filesInFolder(share.path(), names, names, true);
    ASSERT_EQ(opened.size(), 2u);
    for (const platform::FolderFile &file : opened) {
        ASSERT_TRUE(file.opened);
        EXPECT_EQ(file.opened->kind(), ErrorKind::Unanswered);
    }
    EXPECT_TRUE(failing.stalled());
    EXPECT_EQ(platform::childrenLetGo().size(), 1u);
    EXPECT_EQ(platform::goneshares::mounts(), std::vector<int>{mountOf(share.path())});
    EXPECT_EQ(platform::openDocument(share.filePath("other.pdf"), "other.pdf").kind(), ErrorKind::Unanswered);
    for (const platform::FolderFile &file : platform::filesInFolder(share.path(), names, names, false)) {
        ASSERT_TRUE(file.facts);
        EXPECT_TRUE(file.facts->unanswered);
        EXPECT_FALSE(file.facts->exists);
    }
    EXPECT_EQ(platform::childrenLetGo().size(), 1u);
    failing.release();
    ASSERT_TRUE(eventually([] { return platform::childrenLetGo().empty(); }));
}

// A stop, and a quit, end a call that sleeps: only they can, as the stuck
// stretch is far longer than the test. The helper is let go; the share is
// not called gone, as nothing was learnt of it, but the helper holds its
// turn: the next call on the share waits for it rather than sleep beside it,
// and a quit ends that wait too.
TEST_F(StalledShare, AStopEndsAWaitAtOnceAndAQuitEndsEveryWait)
{
    qputenv("FOLVANE_STUCK_MS", "600000");
    testsupport::FailingShare failing("stalled.pdf", 0, true, testsupport::FailingCalls::All);
    std::atomic<bool> stop{false};
    platform::PathFacts facts;
    std::thread caller([&] {
        platform::filecalls::StopScope scope(&stop);
        facts = platform::pathFacts(share.filePath("stalled.pdf"));
    });
    ASSERT_TRUE(eventually([&] { return failing.stalled(); }));
    stop = true;
    caller.join();
    EXPECT_TRUE(facts.stopped);
    EXPECT_FALSE(facts.exists);
    EXPECT_EQ(platform::childrenLetGo().size(), 1u);
    EXPECT_TRUE(platform::goneshares::mounts().empty());

    // A quit ends a wait no stop scope names.
    const QString second = share.filePath("stalled.pdf");
    platform::Result<platform::OpenedDocument> opened = platform::unansweredFile("x");
    failing.forgetStalled();
    std::thread other([&] { opened = platform::openDocument(second, "stalled.pdf"); });
    ASSERT_TRUE(eventually([&] { return platform::filecalls::callsWaitingForAShare() == 1; }));
    platform::filecalls::quitAll();
    other.join();
    EXPECT_EQ(opened.kind(), ErrorKind::Stopped);
    EXPECT_FALSE(failing.stalled()) << "a second helper went to sleep on the share";
    EXPECT_EQ(platform::childrenLetGo().size(), 1u);
    EXPECT_TRUE(platform::goneshares::mounts().empty());
}

// The application's end ends its file-call helpers at once, however they
// stand: idle, or asleep on a share that stopped answering in a look-up or
// placing an output there (which such a helper would otherwise undo only
// once the share answered, if ever). Only one that it handed a placement
// over to finishes it alone once the share answers, then ends. The
// application, a stand-in that leaves its helpers so, is killed; each
// helper's end is awaited through its process descriptor, with no bound
// but the test's own.
TEST_F(StalledShare, TheApplicationsEndEndsItsHelpersButOneFinishingAPlacementHandedOver)
{
    // Nothing is let go for being stuck while the test looks.
    qputenv("FOLVANE_STUCK_MS", "600000");
    const struct {
        const char *asleep; // how the helper asleep on the share stands
        bool handedOver;
    } cases[] = {{"looking", false}, {"placing", false}, {"handed", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asleep);
        // Only the call on its target sleeps: those on the rest of the
        // folder answer, as a run's look at its Save In folder does.
        const QString target = share.filePath(QString::fromLatin1(c.asleep) + ".pdf");
        testsupport::FailingShare failing(target, 0, true, testsupport::FailingCalls::Output);
        QProcess probe;
        probe.start(FOLVANE_FILECALLS_PROBE, {c.asleep, share.path(), home.path()});
        ASSERT_TRUE(probe.waitForStarted());
        QByteArray said;
        while (!said.contains('\n') && probe.waitForReadyRead(60000))
            said += probe.readAllStandardOutput();
        const QList<QByteArray> words = said.trimmed().split(' ');
        ASSERT_EQ(words.size(), 3) << said.toStdString() << " exit " << probe.exitCode();
        ASSERT_EQ(words[0], "ready");
        // Each helper's process descriptor, readable once it has ended.
        const int asleep = int(::syscall(SYS_pidfd_open, words[1].toInt(), 0));
        const int idle = int(::syscall(SYS_pidfd_open, words[2].toInt(), 0));
        const auto ended = [](int helper) {
            pollfd watch{helper, POLLIN, 0};
            return ::poll(&watch, 1, 0) == 1;
        };
        const auto cleanUp = qScopeGuard([&] {
            // Whatever outlived its application goes now.
            for (const int helper : {asleep, idle}) {
                if (helper >= 0 && !ended(helper))
                    ::syscall(SYS_pidfd_send_signal, helper, SIGKILL, nullptr, 0);
                ::close(helper);
            }
        });
        ASSERT_GE(asleep, 0);
        ASSERT_GE(idle, 0);

        ::kill(pid_t(probe.processId()), SIGKILL);
        probe.waitForFinished();
        if (c.handedOver) {
            EXPECT_TRUE(testsupport::eventually([&] { return ended(idle); }));
            EXPECT_FALSE(ended(asleep)) << "its placement waits for the share";
            failing.release();
        }
        EXPECT_TRUE(testsupport::eventually([&] { return ended(asleep) && ended(idle); }));
        failing.release();
        // What was handed over is in place; what was not left nothing.
        QFile placed(target);
        EXPECT_EQ(placed.open(QIODevice::ReadOnly) ? placed.readAll() : QByteArray(),
                  c.handedOver ? QByteArray("a whole output") : QByteArray());
        EXPECT_TRUE(QDir(share.path()).entryList({".folvane-*"}, QDir::Files | QDir::Hidden).isEmpty());
    }
}
