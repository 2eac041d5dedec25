// The rename that takes no name from another file, on a file system that
// does not know RENAME_NOREPLACE (a FUSE share, many network file systems):
// a second name and the old one removed where the file system takes hard
// links, a look and a rename where it does not. Whatever fails on the way,
// no file is lost or replaced, and the answer says where the file is.

#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/noreplace.h"
#include "platform/publisher.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// What a name holds: a file's bytes, a folder's one file's bytes; empty when
// the name is free.
QByteArray held(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {};
    QFile file(info.isDir() ? path + "/f" : path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The rename made in a process of its own, over the file system the
// settings make: its errno, and why the file kept its old name beside the
// new one (0: it did not), as "<errno> <why>".
QString renamedOver(const QString &from, const QString &to, const QStringList &settings)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", FOLVANE_FLAGLESS_FS);
    for (const QString &setting : settings)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    probe.setProcessEnvironment(env);
    probe.start(FOLVANE_RENAME_PROBE, {from, to});
    if (!probe.waitForFinished(120000) || probe.exitCode() != 0)
        return QStringLiteral("no answer");
    return QString::fromLatin1(probe.readAllStandardOutput().trimmed());
}

constexpr int kNotToldApart = platform::kNamesNotToldApart;

QString errnoSetting(const char *name, int error, const char *more = "")
{
    return QString("%1=%2%3").arg(name).arg(error).arg(more);
}

} // namespace

TEST(NoReplace, TakesNoNameWhereTheFileSystemLacksTheFlag)
{
    enum Target { Free, Taken, SameFile };
    const struct {
        const char *what;
        bool folder;
        Target target;
        QStringList settings;
        int answer;
        int kept;          // why the old name stays beside the new one; 0: it does not
        const char *old;   // what the old name holds after; nullptr: free
        const char *moved; // what the new name holds after
    } cases[] = {
        {"hard links: the name is free", false, Free, {}, 0, 0, nullptr, "mine"},
        {"hard links: the name is taken", false, Taken, {}, EEXIST, 0, "mine", "theirs"},
        {"hard links: the name is another of the file's own", false, SameFile, {}, EEXIST, 0, "mine", "mine"},
        {"hard links: another program takes the old name away after the link",
         false,
         Free,
         {"FOLVANE_OLD_NAME_TAKEN=1"},
         0,
         0,
         nullptr,
         "mine"},
        {"hard links: another program puts its file under the old name after the link",
         false,
         Free,
         {"FOLVANE_OLD_NAME_REPLACED=1"},
         EBUSY,
         EEXIST,
         "theirs",
         "mine"},
        // Once the link made the new name it is never taken back: another
        // program may put its file under the old name at any moment.
        {"hard links: the old name cannot go",
         false,
         Free,
         {errnoSetting("FOLVANE_UNLINK_FAILS", EBUSY)},
         EBUSY,
         EBUSY,
         "mine",
         "mine"},
        {"hard links: the old name cannot go without the permission to",
         false,
         Free,
         {errnoSetting("FOLVANE_UNLINK_FAILS", EPERM)},
         EPERM,
         EPERM,
         "mine",
         "mine"},
        {"hard links: the old name cannot go, and another program puts its file there a moment later",
         false,
         Free,
         {errnoSetting("FOLVANE_UNLINK_FAILS", EBUSY), "FOLVANE_REFUSED_NAME_REPLACED=2"},
         EBUSY,
         EBUSY,
         "theirs",
         "mine"},
        {"hard links: neither name can go",
         false,
         Free,
         {errnoSetting("FOLVANE_UNLINK_FAILS", EBUSY, ":2")},
         EBUSY,
         EBUSY,
         "mine",
         "mine"},
        {"a number per name: the name is free",
         false,
         Free,
         {"FOLVANE_NUMBER_PER_NAME=1"},
         0,
         0,
         nullptr,
         "mine"},
        {"a number per name: another program puts its file under the old name after the link",
         false,
         Free,
         {"FOLVANE_NUMBER_PER_NAME=1", "FOLVANE_OLD_NAME_REPLACED=1"},
         EBUSY,
         EEXIST,
         "theirs",
         "mine"},
        {"hard links: another program puts its file under the old name as its removal is refused",
         false,
         Free,
         {errnoSetting("FOLVANE_UNLINK_FAILS", EBUSY), "FOLVANE_REFUSED_NAME_REPLACED=1"},
         EBUSY,
         EEXIST,
         "theirs",
         "mine"},
        // Whether the old name still holds the file cannot be told where the
        // names of one file show different numbers: where it cannot go, the
        // new name, which may be the file's last, stays too.
        {"a number per name: the old name cannot go",
         false,
         Free,
         {"FOLVANE_NUMBER_PER_NAME=1", errnoSetting("FOLVANE_UNLINK_FAILS", EBUSY)},
         EBUSY,
         EBUSY | kNotToldApart,
         "mine",
         "mine"},
        {"a number per name: neither name can go",
         false,
         Free,
         {"FOLVANE_NUMBER_PER_NAME=1", errnoSetting("FOLVANE_UNLINK_FAILS", EBUSY, ":2")},
         EBUSY,
         EBUSY | kNotToldApart,
         "mine",
         "mine"},
        {"a number per name: another program puts its file under the old name as its removal is refused",
         false,
         Free,
         {"FOLVANE_NUMBER_PER_NAME=1", errnoSetting("FOLVANE_UNLINK_FAILS", EBUSY),
          "FOLVANE_REFUSED_NAME_REPLACED=1"},
         EBUSY,
         EBUSY | kNotToldApart,
         "theirs",
         "mine"},
        {"a number each name keeps: another program puts its file under the old name after the link, and "
         "the old name cannot go",
         false,
         Free,
         {"FOLVANE_NUMBER_PER_NAME=2", "FOLVANE_OLD_NAME_REPLACED=1",
          errnoSetting("FOLVANE_UNLINK_FAILS", EBUSY)},
         EBUSY,
         EBUSY | kNotToldApart,
         "theirs",
         "mine"},
        {"a number each name keeps: the name is free",
         false,
         Free,
         {"FOLVANE_NUMBER_PER_NAME=2"},
         0,
         0,
         nullptr,
         "mine"},
        {"a share that keeps what its names showed: the name is free",
         false,
         Free,
         {"FOLVANE_CACHED_LOOKS=1"},
         0,
         0,
         nullptr,
         "mine"},
        {"a share that keeps what its names showed: another program puts its file under the old name after "
         "the link",
         false,
         Free,
         {"FOLVANE_CACHED_LOOKS=1", "FOLVANE_OLD_NAME_REPLACED=1"},
         EBUSY,
         EEXIST,
         "theirs",
         "mine"},
        {"a share that keeps what its names showed: another program puts its file under the new name after "
         "the link",
         false,
         Free,
         {"FOLVANE_CACHED_LOOKS=1", "FOLVANE_NEW_NAME_REPLACED=1"},
         EEXIST,
         0,
         "mine",
         "theirs"},
        // Where a look cannot tell files apart, the old name is not asked of
        // the share itself, which would leave it longer for another program
        // to put its file under: what was kept of it is asked, and another
        // program's file put there unseen goes, as on any share that can
        // rename only by replacing.
        {"a share that keeps what its names showed, a number per name: another program puts its file under "
         "the old name after the link",
         false,
         Free,
         {"FOLVANE_CACHED_LOOKS=1", "FOLVANE_NUMBER_PER_NAME=1", "FOLVANE_OLD_NAME_REPLACED=1"},
         0,
         0,
         nullptr,
         "mine"},
        {"a link that fails as a failing share does is no rename",
         false,
         Free,
         {errnoSetting("FOLVANE_LINK_FAILS", EIO)},
         EIO,
         0,
         "mine",
         nullptr},
        {"no hard links: the name is free",
         false,
         Free,
         {errnoSetting("FOLVANE_LINK_FAILS", EPERM)},
         0,
         0,
         nullptr,
         "mine"},
        {"no hard links: the name is taken",
         false,
         Taken,
         {errnoSetting("FOLVANE_LINK_FAILS", EOPNOTSUPP)},
         EEXIST,
         0,
         "mine",
         "theirs"},
        {"a link refused as read-only by a FUSE file system without links",
         false,
         Free,
         {errnoSetting("FOLVANE_LINK_FAILS", EROFS)},
         0,
         0,
         nullptr,
         "mine"},
        {"a folder: the name is free", true, Free, {}, 0, 0, nullptr, "mine"},
        {"a folder: the name is taken", true, Taken, {}, EEXIST, 0, "mine", "theirs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString from = dir.filePath(c.folder ? "scans" : "a.pdf");
        const QString to = dir.filePath(c.folder ? "renamed" : "b.pdf");
        if (c.folder) {
            ASSERT_TRUE(QDir().mkdir(from));
            write(from + "/f", "mine");
        } else {
            write(from, "mine");
        }
        if (c.target == Taken)
            write(to, "theirs");
        if (c.target == SameFile) {
            ASSERT_EQ(::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
        }

        EXPECT_EQ(renamedOver(from, to, c.settings), QString("%1 %2").arg(c.answer).arg(c.kept));
        EXPECT_EQ(held(from), QByteArray(c.old));
        EXPECT_EQ(held(to), QByteArray(c.moved));
        // Nothing else is left beside them.
        EXPECT_LE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
                  2);
    }
}

// The renames the application asks of its file-call helper, one at a time
// or a folder's steps in one call, say where the file kept its old name
// beside the new one, and why, as the rename made here does.
TEST(NoReplace, TheHelperSaysWhereTheOldNameStayed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write(dir.filePath("a.pdf"), "mine");
    write(dir.filePath("c.pdf"), "also mine");
    std::vector<platform::NameChange> changes;
    {
        qputenv("LD_PRELOAD", FOLVANE_FLAGLESS_FS);
        qputenv("FOLVANE_OLD_NAME_REPLACED", "1");
        const platform::filecalls::TakenForShare everyFolder(QStringLiteral("/"));
        platform::filecalls::dropIdleHelpers();
        changes.push_back(platform::renameNoReplace(dir.filePath("a.pdf"), dir.filePath("b.pdf")));
        const std::vector<platform::NameChange> each =
            platform::renameEachNoReplace(dir.path(), {{"c.pdf", "d.pdf"}});
        changes.insert(changes.end(), each.begin(), each.end());
        qunsetenv("LD_PRELOAD");
        qunsetenv("FOLVANE_OLD_NAME_REPLACED");
        platform::filecalls::dropIdleHelpers();
    }
    ASSERT_EQ(changes.size(), 2u);
    for (const platform::NameChange &change : changes) {
        EXPECT_EQ(change.error, EBUSY);
        EXPECT_EQ(change.oldNameKept, EEXIST);
        EXPECT_FALSE(change.made());
    }
    EXPECT_EQ(held(dir.filePath("a.pdf")), "theirs");
    EXPECT_EQ(held(dir.filePath("b.pdf")), "mine");
    EXPECT_EQ(held(dir.filePath("c.pdf")), "theirs");
    EXPECT_EQ(held(dir.filePath("d.pdf")), "also mine");
}

// An output put in place on a share that refuses to remove the work name it
// was written under, whether it numbers its names or tells its files apart:
// the output has its name, the one the run took where the first was taken,
// and the run says it was saved under it; the work name, ours, stays beside
// it for the clean-up of leftovers.
TEST(NoReplace, AnOutputWhoseWorkNameCannotGoIsInPlace)
{
    const struct {
        const char *what;
        const char *numbers; // FOLVANE_NUMBER_PER_NAME; "" : the files' own
        bool taken;          // another file has the name out.pdf already
        const char *placed;
    } cases[] = {
        {"a share that numbers its names", "2", false, "out.pdf"},
        {"a share that tells its files apart", "", false, "out.pdf"},
        {"a share that tells its files apart, the name taken", "", true, "out (2).pdf"},
        {"a share that numbers its names, the name taken", "2", true, "out (2).pdf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (c.taken)
            write(dir.filePath("out.pdf"), "theirs");
        platform::Result<QString> placed = QString();
        {
            qputenv("LD_PRELOAD", FOLVANE_FLAGLESS_FS);
            if (*c.numbers)
                qputenv("FOLVANE_NUMBER_PER_NAME", c.numbers);
            qputenv("FOLVANE_UNLINK_FAILS", QByteArray::number(EBUSY));
            const platform::filecalls::TakenForShare everyFolder(QStringLiteral("/"));
            platform::filecalls::dropIdleHelpers();
            platform::PendingFile output(dir.filePath("out.pdf"));
            ASSERT_TRUE(output.write(QByteArray("the output")).ok());
            platform::PublishOptions options;
            options.placement = platform::Placement::NoReplace;
            options.nextName = [&dir](int n) {
                return QFile::encodeName(dir.filePath(QString("out (%1).pdf").arg(n)));
            };
            placed = output.publish(options);
            qunsetenv("LD_PRELOAD");
            qunsetenv("FOLVANE_NUMBER_PER_NAME");
            qunsetenv("FOLVANE_UNLINK_FAILS");
            platform::filecalls::dropIdleHelpers();
        }
        ASSERT_TRUE(placed.ok()) << placed.message().toStdString();
        EXPECT_EQ(placed.value(), dir.filePath(c.placed));
        EXPECT_EQ(held(dir.filePath(c.placed)), "the output");
        EXPECT_EQ(held(dir.filePath("out.pdf")), c.taken ? "theirs" : "the output");
    }
}
