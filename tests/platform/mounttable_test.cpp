// Which mount a path lies on, the mounts on its way, and which mounts answer
// every call: a local disk or memory does, while a share, a FUSE mount, a
// removable or USB disk, a network block device, a loop device whose file
// lies on one of those, or a kind the table does not know may stop
// answering. The block devices' facts come from a sysfs folder made here.

#include "platform/localtemporary.h"
#include "platform/mounttable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace
{

const char *const kTable = "1 0 254:0 / / rw - ext4 /nodev/vda rw\n"
                           "2 1 0:23 / /dev/shm rw - tmpfs tmpfs rw\n"
                           "3 1 0:40 / /mnt/nfs rw shared:5 - nfs4 server:/export rw\n"
                           "4 1 0:41 / /mnt/fuse rw - fuse.sshfs me@far:/ rw\n"
                           "5 1 8:17 / /media/stick rw - vfat /nodev/sdb1 rw\n"
                           "6 1 7:0 / /home rw - ext4 /nodev/loop0 rw\n"
                           "7 1 7:1 / /mnt/image rw - ext4 /nodev/loop1 rw\n"
                           "8 1 8:33 / /mnt/card rw - ext4 /nodev/sdc1 rw\n"
                           "9 1 43:0 / /mnt/nbd rw - ext4 /nodev/nbd0 rw\n"
                           "10 1 0:50 / /mnt/odd rw - weirdfs none rw\n"
                           "11 3 0:51 / /mnt/nfs/inner rw - tmpfs tmpfs rw\n"
                           "12 1 0:52 / /mnt/under\\040blank rw - tmpfs tmpfs rw\n"
                           "13 1 0:53 / /dev/shm rw - tmpfs tmpfs rw\n";

// A sysfs of block devices: each "major:minor" of dev/block leads to the
// device's folder, as the kernel's links do.
class FakeSys
{
public:
    FakeSys()
    {
        device("254:0", "devices/pci0000:00/virtio1/block/vda", "0");
        device("8:17", "devices/pci0000:00/usb1/1-1/host6/block/sdb/sdb1", nullptr);
        file("devices/pci0000:00/usb1/1-1/host6/block/sdb/removable", "1");
        device("7:0", "devices/virtual/block/loop0", "0");
        file("devices/virtual/block/loop0/loop/backing_file", "/var/lib/home.img");
        device("7:1", "devices/virtual/block/loop1", "0");
        file("devices/virtual/block/loop1/loop/backing_file", "/mnt/nfs/disk.img");
        device("8:33", "devices/platform/card/block/sdc/sdc1", nullptr);
        file("devices/platform/card/block/sdc/removable", "1");
        device("43:0", "devices/virtual/block/nbd0", "0");
    }
    std::string path() const { return QFile::encodeName(m_root.path()).toStdString(); }

private:
    void device(const char *number, const QString &folder, const char *removable)
    {
        QDir(m_root.path()).mkpath(folder);
        QDir(m_root.path()).mkpath("dev/block");
        QFile::link(m_root.filePath(folder), m_root.filePath(QStringLiteral("dev/block/") + number));
        if (removable)
            file(folder + "/removable", removable);
    }
    void file(const QString &name, const char *text)
    {
        QDir(m_root.path()).mkpath(QFileInfo(m_root.filePath(name)).path());
        QFile out(m_root.filePath(name));
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray(text) + '\n');
    }
    QTemporaryDir m_root;
};

} // namespace

TEST(MountTable, TellsWhichMountsAnswerEveryCall)
{
    const FakeSys sys;
    const platform::MountTable table = platform::MountTable::fromText(kTable);
    const std::pair<int, bool> cases[] = {
        {1, true},   // the root's disk
        {2, true},   // memory
        {3, false},  // a network share
        {4, false},  // FUSE
        {5, false},  // a USB stick, removable
        {6, true},   // a loop device whose file lies on the root's disk
        {7, false},  // a loop device whose file lies on the network share
        {8, false},  // a removable card
        {9, false},  // a network block device
        {10, false}, // a kind the table does not know
        {11, true},  // memory mounted within a share
        {99, false}, // no such mount
    };
    for (const auto &[mount, stays] : cases) {
        SCOPED_TRACE(mount);
        EXPECT_EQ(table.staysLocal(mount, sys.path()), stays);
    }
    EXPECT_EQ(table.localMounts(sys.path()), (std::vector<int>{1, 2, 6, 11, 12, 13}));
}

TEST(MountTable, SaysTheMountsOnAPathsWay)
{
    const platform::MountTable table = platform::MountTable::fromText(kTable);
    using Way = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(table.mountsOnTheWay("/home/me/doc.pdf"), (Way{{1, "/"}, {6, "/home"}}));
    EXPECT_EQ(table.mountsOnTheWay("/homeless/doc.pdf"), (Way{{1, "/"}}));
    EXPECT_EQ(table.mountsOnTheWay("/mnt/nfs/inner/x"),
              (Way{{1, "/"}, {3, "/mnt/nfs"}, {11, "/mnt/nfs/inner"}}));
    EXPECT_EQ(table.mountsOnTheWay("/mnt/nfs"), (Way{{1, "/"}, {3, "/mnt/nfs"}}));
    // Of two mounts on one point, the later one holds it.
    EXPECT_EQ(table.mountsOnTheWay("/dev/shm/f"), (Way{{1, "/"}, {13, "/dev/shm"}}));
    EXPECT_EQ(table.mountOf("/dev/shm/f"), 13);
    EXPECT_EQ(table.mountOf("/mnt/under blank/f"), 12);
    EXPECT_EQ(table.mountOf("/mnt/nfs/inner"), 11);
}

// A mount that stands on folders or a file of other mounts answers only
// when each of them does: an overlay's lower, upper and work folders (their
// links followed, as the kernel followed them), an image mounted straight
// from its file. The folders are real ones here, the mounts the table's.
TEST(MountTable, TakesAMountOnOthersForLocalOnlyWhenEachOfThemIs)
{
    const FakeSys sys;
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    const QString base = QDir(made.path()).canonicalPath();
    // Every folder a layer names exists, on the share too: only the table
    // tells a share's from a local one.
    for (const char *folder : {"low", "up", "work", "share/x", "share/up", "share/work", "share/data",
                               "stack/x", "lo:w", "sp ace,x", "back\\slash", "bind"})
        ASSERT_TRUE(QDir(base).mkpath(folder));
    for (const char *file : {"image.erofs", "share/image.erofs"}) {
        QFile image(base + "/" + file);
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(base + "/share/x", base + "/into-share"));
    ASSERT_TRUE(QFile::link("up/../low", base + "/to-low")); // relative
    ASSERT_TRUE(QFile::link(base + "/ring-b", base + "/ring-a"));
    ASSERT_TRUE(QFile::link(base + "/ring-a", base + "/ring-b"));

    const std::string b = QFile::encodeName(base).toStdString();
    const auto overlay = [&b](int id, const std::string &point, const std::string &options) {
        return std::to_string(id) + " 1 0:" + std::to_string(id + 100) + " / " + b + "/" + point +
               " rw - overlay overlay rw," + options + "\n";
    };
    const std::string plain = "lowerdir=" + b + "/low,upperdir=" + b + "/up,workdir=" + b + "/work";
    std::string text = "1 0 254:0 / / rw - ext4 /nodev/vda rw\n"
                       "20 1 0:60 / " +
                       b +
                       "/share rw - fuse.sshfs me@far:/ rw\n"
                       "21 1 0:61 / " +
                       b +
                       "/stack rw - fuse.sshfs me@far:/ rw\n"
                       "22 21 0:62 / " +
                       b +
                       "/stack rw - tmpfs tmpfs rw\n"
                       "23 1 254:0 " +
                       b + "/low " + b +
                       "/bind rw - ext4 /nodev/vda rw\n"
                       "24 23 0:63 / " +
                       b +
                       "/bind/share rw - fuse.sshfs me@far:/ rw\n"
                       "25 1 0:64 / " +
                       b + "/image rw - erofs " + b +
                       "/image.erofs ro\n"
                       "26 1 0:65 / " +
                       b + "/far-image rw - erofs " + b + "/share/image.erofs ro\n";
    text += overlay(30, "o30", plain);
    text += overlay(31, "o31", "lowerdir=" + b + "/share/x:" + b + "/low");
    text +=
        overlay(32, "o32", "lowerdir=" + b + "/low,upperdir=" + b + "/share/up,workdir=" + b + "/share/work");
    text += overlay(33, "o33", "lowerdir=" + b + "/into-share");
    text +=
        overlay(34, "o34", "lowerdir=" + b + "/to-low:" + b + "/./up/../low," + "upperdir=" + b + "/up//");
    text += overlay(35, "o35", "lowerdir=low,upperdir=" + b + "/up,workdir=" + b + "/work");
    text += overlay(36, "o36", "lowerdir=" + b + "/gone");
    // As the table writes them: "lo\:w" and "sp ace\,x", each escaped for
    // the overlay and then for the table.
    text += overlay(37, "o37", "lowerdir=" + b + "/lo\\134:w:" + b + "/sp\\040ace\\134\\054x");
    // One folder each, taken as it stands: the backslash is the name's.
    text += overlay(38, "o38", "lowerdir+=" + b + "/back\\134slash,datadir+=" + b + "/low");
    text += overlay(39, "o39", "lowerdir=" + b + "/low::" + b + "/share/data");
    text += overlay(40, "o40", "lowerdir=" + b + "/o30:" + b + "/low");
    text += overlay(41, "o41", "lowerdir=" + b + "/o31");
    text += overlay(42, "o42", "lowerdir=" + b + "/o42/inner");
    text += overlay(43, "o43", "lowerdir=" + b + "/stack/x");
    text += overlay(44, "o44", "lowerdir=" + b + "/ring-a");
    text += overlay(45, "o45", "rw");
    const platform::MountTable table = platform::MountTable::fromText(text);

    const std::pair<int, bool> cases[] = {
        {1, true},   // the root's disk
        {20, false}, // the share
        {22, true},  // memory mounted over another share
        {23, true},  // a local folder bound elsewhere
        {24, false}, // the share mounted within it
        {25, true},  // an image mounted from a local file
        {26, false}, // an image mounted from a file on the share
        {30, true},  // an overlay of local folders
        {31, false}, // a lower folder on the share
        {32, false}, // its upper and work folders on the share
        {33, false}, // a lower folder through a link into the share
        {34, true},  // links, "." and ".." that stay local
        {35, false}, // a relative folder: where it was is not known
        {36, false}, // a folder that is no longer there
        {37, true},  // names with ':', ',' and a blank
        {38, true},  // one folder each, a backslash in its name
        {39, false}, // a folder of data only on the share
        {40, true},  // over another overlay that stays local
        {41, false}, // over another that does not
        {42, false}, // a folder within itself
        {43, false}, // a folder where a share lies below the mount on top
        {44, false}, // links in a ring
        {45, false}, // no folder named at all
    };
    std::vector<int> staying;
    for (const auto &[mount, stays] : cases) {
        SCOPED_TRACE(mount);
        EXPECT_EQ(table.staysLocal(mount, sys.path()), stays);
        if (stays)
            staying.push_back(mount);
    }
    EXPECT_EQ(table.localMounts(sys.path()), staying);
    EXPECT_EQ(table.mountOf(b + "/bind/share/f"), 24);
}

// The application's own work files lie where TMPDIR says only when that
// folder, its links followed, lies on mounts that stay local; else in the
// first of the others that does and can be written in. Nothing on a share
// is looked at: the share's folders named here do not exist at all.
TEST(MountTable, KeepsTheTemporaryFolderOnALocalMount)
{
    const FakeSys sys;
    const platform::MountTable table = platform::MountTable::fromText(kTable);
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    const QString base = QDir(made.path()).canonicalPath();
    for (const char *folder : {"own", "other"})
        ASSERT_TRUE(QDir(base).mkpath(folder));
    QFile plain(base + "/plain"); // a file, no folder
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link("/mnt/nfs/tmp", base + "/into-share"));
    ASSERT_TRUE(QFile::link(base + "/own", base + "/to-own"));
    const auto at = [&base](const char *name) { return QFile::encodeName(base + "/" + name).toStdString(); };
    const std::vector<std::string> others{"/mnt/fuse/tmp", at("missing"), at("plain"), at("other")};
    const auto choice = [&](const std::string &asked, const std::vector<std::string> &tried) {
        const platform::TemporaryChoice chosen =
            platform::localTemporaryFolder(table, asked, tried, sys.path());
        return std::make_pair(chosen.folder, chosen.moved);
    };
    using Chosen = std::pair<std::string, bool>;
    EXPECT_EQ(choice(at("own"), others), (Chosen{at("own"), false}));
    EXPECT_EQ(choice(at("to-own"), others), (Chosen{at("to-own"), false}));
    EXPECT_EQ(choice("", others), (Chosen{"/tmp", false}));
    // The share's, named or reached through a link; a FUSE mount; a
    // removable disk; a mount whose own kind answers but that stands in a
    // share's folder.
    for (const std::string &asked :
         {std::string("/mnt/nfs/tmp"), at("into-share"), std::string("/mnt/fuse/x"),
          std::string("/media/stick/tmp"), std::string("/mnt/nfs/inner")})
        EXPECT_EQ(choice(asked, others), (Chosen{at("other"), true})) << asked;
    EXPECT_EQ(choice("/mnt/nfs/tmp", {"/mnt/fuse/tmp", at("plain")}), (Chosen{"", false}));
    // The system's own folders, in order.
    EXPECT_EQ(platform::systemTemporaryFolders(), (std::vector<std::string>{"/tmp", "/var/tmp"}));
}
