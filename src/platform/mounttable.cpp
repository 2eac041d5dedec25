#include "platform/mounttable.h"

#include "platform/handedfiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform
{

namespace
{

// The whole of a small file of /proc (they cannot be sized beforehand).
std::string readProcFile(const char *path)
{
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, size_t(got));
    }
    ::close(fd);
    return text;
}

// A mount point as the table writes it: blanks, tabs, line ends and
// backslashes as three octal digits after a backslash.
std::string unescaped(const std::string &field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && std::strspn(field.c_str() + i + 1, "01234567") >= 3) {
            out += char(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Whether `path` lies at or below the mount point `point`.
bool under(const std::string &path, const std::string &point)
{
    if (point == "/")
        return !path.empty() && path.front() == '/';
    return path.compare(0, point.size(), point) == 0 &&
           (path.size() == point.size() || path[point.size()] == '/');
}

// The file systems that keep their files in memory or on a disk of the
// machine: they answer every call in the end.
bool localKind(const std::string &type)
{
    static const char *const kinds[] = {
        "tmpfs", "ramfs",   "devtmpfs", "hugetlbfs", "ext2",     "ext3",  "ext4",  "xfs",    "btrfs",
        "f2fs",  "jfs",     "reiserfs", "nilfs2",    "bcachefs", "vfat",  "msdos", "exfat",  "ntfs3",
        "hfs",   "hfsplus", "udf",      "iso9660",   "squashfs", "erofs", "zfs",   "overlay"};
    return std::any_of(std::begin(kinds), std::end(kinds),
                       [&type](const char *kind) { return type == kind; });
}

std::string firstLine(const std::string &path)
{
    std::string text = readProcFile(path.c_str());
    const size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

std::string resolved(const std::string &path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

} // namespace

MountTable MountTable::read()
{
    return fromText(readProcFile("/proc/self/mountinfo"));
}

MountTable MountTable::fromText(const std::string &text)
{
    MountTable table;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // "<id> <parent> <major:minor> <root> <mount point> <options>
        // [<optional fields>] - <type> <source> <super options>"
        std::vector<std::string> fields;
        size_t from = 0;
        while (from < line.size()) {
            size_t blank = line.find(' ', from);
            if (blank == std::string::npos)
                blank = line.size();
            fields.push_back(line.substr(from, blank - from));
            from = blank + 1;
        }
        if (fields.size() < 5)
            continue;
        char *rest = nullptr;
        const long id = std::strtol(fields[0].c_str(), &rest, 10);
        if (!rest || *rest || id < 0)
            continue;
        Mount mount;
        mount.id = int(id);
        mount.point = unescaped(fields[4]);
        unsigned major = 0;
        unsigned minor = 0;
        if (std::sscanf(fields[2].c_str(), "%u:%u", &major, &minor) == 2) {
            mount.major = major;
            mount.minor = minor;
        }
        const auto dash = std::find(fields.begin() + 5, fields.end(), "-");
        if (dash != fields.end() && dash + 1 != fields.end()) {
            mount.type = dash[1];
            if (dash + 2 != fields.end())
                mount.source = unescaped(dash[2]);
        }
        table.m_mounts.push_back(std::move(mount));
    }
    return table;
}

int MountTable::mountOf(const std::string &resolvedPath) const
{
    int found = -1;
    size_t longest = 0;
    for (const Mount &mount : m_mounts) {
        if (!under(resolvedPath, mount.point))
            continue;
        if (found < 0 || mount.point.size() >= longest) {
            found = mount.id;
            longest = mount.point.size();
        }
    }
    return found;
}

std::vector<std::pair<int, std::string>> MountTable::mountsOnTheWay(const std::string &resolvedPath) const
{
    // Each mount point above the path, the one that holds it last: the
    // longest such point is the path's own mount.
    std::vector<std::pair<int, std::string>> way;
    for (const Mount &mount : m_mounts) {
        if (!under(resolvedPath, mount.point))
            continue;
        const auto same = std::find_if(way.begin(), way.end(),
                                       [&mount](const auto &step) { return step.second == mount.point; });
        if (same != way.end())
            same->first = mount.id;
        else
            way.emplace_back(mount.id, mount.point);
    }
    std::sort(way.begin(), way.end(),
              [](const auto &a, const auto &b) { return a.second.size() < b.second.size(); });
    return way;
}

const MountTable::Mount *MountTable::find(int id) const
{
    const auto it =
        std::find_if(m_mounts.begin(), m_mounts.end(), [id](const Mount &m) { return m.id == id; });
    return it == m_mounts.end() ? nullptr : &*it;
}

bool MountTable::staysLocal(int mount, const std::string &sys) const
{
    const Mount *found = find(mount);
    return found && staysLocal(*found, sys, 0);
}

std::vector<int> MountTable::localMounts(const std::string &sys) const
{
    std::vector<int> staying;
    for (const Mount &mount : m_mounts)
        if (staysLocal(mount, sys, 0))
            staying.push_back(mount.id);
    return staying;
}

namespace
{

// Whether the block device whose sysfs folder is `device` stays: not on USB,
// not removable, not a network block device, and each device it stands on
// (a loop device's file, a mapped device's disks) stays too.
bool blockDeviceStays(const std::string &device, int depth,
                      const std::function<bool(const std::string &, int)> &fileStays)
{
    if (device.empty() || depth > 4 || device.find("/usb") != std::string::npos)
        return false;
    const std::string name = device.substr(device.rfind('/') + 1);
    if (name.compare(0, 3, "nbd") == 0)
        return false;
    // A partition's own folder has no "removable": its disk's has.
    std::string removable = firstLine(device + "/removable");
    if (removable.empty())
        removable = firstLine(device.substr(0, device.rfind('/')) + "/removable");
    if (removable == "1")
        return false;
    const std::string backing = firstLine(device + "/loop/backing_file");
    if (!backing.empty() && !fileStays(backing, depth + 1))
        return false;
    if (DIR *slaves = ::opendir((device + "/slaves").c_str())) {
        bool stays = true;
        while (const dirent *entry = ::readdir(slaves)) {
            const std::string slave = entry->d_name;
            if (slave != "." && slave != ".." &&
                !blockDeviceStays(resolved(device + "/slaves/" + slave), depth + 1, fileStays))
                stays = false;
        }
        ::closedir(slaves);
        return stays;
    }
    return true;
}

} // namespace

bool MountTable::staysLocal(const Mount &mount, const std::string &sys, int depth) const
{
    if (!localKind(mount.type))
        return false;
    unsigned major = mount.major;
    unsigned minor = mount.minor;
    struct stat source {
    };
    if (mount.source.compare(0, 5, "/dev/") == 0 && ::stat(mount.source.c_str(), &source) == 0 &&
        S_ISBLK(source.st_mode)) {
        major = ::major(source.st_rdev);
        minor = ::minor(source.st_rdev);
    }
    // Memory, and a local kind on no block device of its own (a pool, an
    // overlay of local folders), has nothing more to tell.
    if (major == 0)
        return true;
    const std::string device =
        resolved(sys + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
    if (device.empty())
        return true;
    return blockDeviceStays(device, depth, [this, &sys](const std::string &file, int deeper) {
        const Mount *holder = find(mountOf(file));
        return holder && staysLocal(*holder, sys, deeper);
    });
}

int mountOfDescriptor(int fd)
{
    if (fd < 0)
        return -1;
    // A handle's file lies where the helper opened it, not among sockets.
    if (const int handed = handed::mountOf(fd); handed >= 0)
        return handed;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    const std::string text = readProcFile(path);
    const size_t at = text.find("mnt_id:");
    if (at == std::string::npos)
        return -1;
    char *rest = nullptr;
    const long id = std::strtol(text.c_str() + at + 7, &rest, 10);
    return rest != text.c_str() + at + 7 && id >= 0 ? int(id) : -1;
}

MountChanges::MountChanges() : m_fd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC))
{
}

MountChanges::~MountChanges()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool MountChanges::seen()
{
    pollfd look{m_fd, POLLPRI, 0};
    return m_fd >= 0 && ::poll(&look, 1, 0) > 0 && (look.revents & (POLLPRI | POLLERR));
}

} // namespace platform
