// Which mount a path lies on, the mounts on its way, and which mounts answer
// every call: a local disk or memory does, while a share, a FUSE mount, a
// removable or USB disk, a network block device, a loop device whose file
// lies on one of those, or a kind the table does not know may stop
// answering. The block devices' facts come from a sysfs folder made here.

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
    EXPECT_EQ(table.mountsOnTheWay("/mnt/nfs/inner/x"), (Way{{1, "/"}, {3, "/mnt/nfs"}, {11, "/mnt/nfs/inner"}}));
    EXPECT_EQ(table.mountsOnTheWay("/mnt/nfs"), (Way{{1, "/"}, {3, "/mnt/nfs"}}));
    // Of two mounts on one point, the later one holds it.
    EXPECT_EQ(table.mountsOnTheWay("/dev/shm/f"), (Way{{1, "/"}, {13, "/dev/shm"}}));
    EXPECT_EQ(table.mountOf("/dev/shm/f"), 13);
    EXPECT_EQ(table.mountOf("/mnt/under blank/f"), 12);
    EXPECT_EQ(table.mountOf("/mnt/nfs/inner"), 11);
}
