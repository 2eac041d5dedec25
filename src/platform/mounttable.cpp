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
#include <map>
#include <poll.h>
#include <set>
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

// The pieces of `text` apart by `separator`, empty ones too.
std::vector<std::string> pieces(const std::string &text, char separator)
{
    std::vector<std::string> found;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        found.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return found;
        from = at + 1;
    }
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

// The kinds that keep their files in memory: their source names nothing.
bool memoryKind(const std::string &type)
{
    return type == "tmpfs" || type == "ramfs" || type == "devtmpfs" || type == "hugetlbfs";
}

// A layer's path as the overlay was told it: a '\' keeps the character
// after it.
std::string withoutEscapes(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\\' || ++i < text.size())
            out += text[i];
    return out;
}

// The folders an overlay stands on, from its options as the table writes
// them (each option's blanks, commas, '=' and backslashes as octal):
// "lowerdir=" lists its lower folders apart by ':' ("::" before folders of
// data only), a '\' keeping the character after it; "upperdir=" and
// "workdir=" name one folder each, escaped alike; "lowerdir+=" and
// "datadir+=" name one folder each as it stands.
std::vector<std::string> overlayLayers(const std::string &options)
{
    std::vector<std::string> layers;
    for (const std::string &written : pieces(options, ',')) {
        const std::string option = unescaped(written);
        const size_t equals = option.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = option.substr(0, equals);
        const std::string value = option.substr(equals + 1);
        if (key == "lowerdir") {
            std::string layer;
            for (size_t i = 0; i <= value.size(); ++i) {
                if (i == value.size() || value[i] == ':') {
                    if (!layer.empty())
                        layers.push_back(withoutEscapes(layer));
                    layer.clear();
                    continue;
                }
                if (value[i] == '\\' && i + 1 < value.size())
                    layer += value[i++];
                layer += value[i];
            }
        } else if (key == "upperdir" || key == "workdir") {
            layers.push_back(withoutEscapes(value));
        } else if (key == "lowerdir+" || key == "datadir+") {
            layers.push_back(value);
        }
    }
    return layers;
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
        const std::vector<std::string> fields = pieces(line, ' ');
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
            if (dash + 2 != fields.end() && dash + 3 != fields.end())
                mount.options = dash[3];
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

// What one look at the table has judged so far: each mount is judged once,
// and a mount met again while it is being judged (an overlay whose layer
// lies within itself, a loop device whose file lies on itself) is one that
// cannot be told to answer.
struct MountTable::Judging {
    std::string sys;
    std::map<int, bool> known;
    std::set<int> underWay;
};

bool MountTable::judged(const Mount &mount, Judging &judging) const
{
    const auto known = judging.known.find(mount.id);
    if (known != judging.known.end())
        return known->second;
    if (!judging.underWay.insert(mount.id).second)
        return false;
    const bool stays = staysLocal(mount, judging);
    judging.underWay.erase(mount.id);
    judging.known.emplace(mount.id, stays);
    return stays;
}

bool MountTable::staysLocal(int mount, const std::string &sys) const
{
    const Mount *found = find(mount);
    Judging judging{sys, {}, {}};
    return found && judged(*found, judging);
}

std::vector<int> MountTable::localMounts(const std::string &sys) const
{
    Judging judging{sys, {}, {}};
    std::vector<int> staying;
    for (const Mount &mount : m_mounts)
        if (judged(mount, judging))
            staying.push_back(mount.id);
    return staying;
}

bool MountTable::pathStaysLocal(const std::string &path, const std::string &sys) const
{
    Judging judging{sys, {}, {}};
    const std::string resolved = resolvedOnLocal(path, judging);
    if (resolved.empty() || !pathStays(resolved, judging))
        return false;
    // A look-up that crosses a share's folder to a mount on it asks the
    // share first.
    const std::vector<std::pair<int, std::string>> way = mountsOnTheWay(resolved);
    return std::all_of(way.begin(), way.end(), [&](const std::pair<int, std::string> &on) {
        const Mount *mount = find(on.first);
        return mount && judged(*mount, judging);
    });
}

bool MountTable::pathStays(const std::string &resolvedPath, Judging &judging) const
{
    // Of mounts stacked on one point, the one the kernel took when it was
    // told the path may be any that was on top then.
    const Mount *own = find(mountOf(resolvedPath));
    if (!own)
        return false;
    return std::all_of(m_mounts.begin(), m_mounts.end(), [&](const Mount &mount) {
        return mount.point != own->point || judged(mount, judging);
    });
}

std::string MountTable::resolvedOnLocal(const std::string &path, Judging &judging) const
{
    // As the kernel resolved it when it was named: each name looked up in
    // turn and each link followed. A mount point is a path without links, so
    // the walk starts at the deepest one the path begins with and asks
    // nothing of the mounts above it; every name it looks at lies on a mount
    // judged to answer.
    if (path.empty() || path.front() != '/')
        return {};
    std::string done;              // walked so far, without links; "" is the root
    std::vector<std::string> todo; // the names still to walk, the next last
    // Each name of `names` in turn before those still to walk.
    const auto walkFirst = [&todo](const std::string &names) {
        const std::vector<std::string> each = pieces(names, '/');
        todo.insert(todo.end(), each.rbegin(), each.rend());
    };
    const auto startAt = [&](const std::string &absolute) {
        std::string point = "/";
        for (const Mount &mount : m_mounts)
            if (under(absolute, mount.point) && mount.point.size() > point.size())
                point = mount.point;
        done = point == "/" ? std::string() : point;
        todo.clear();
        walkFirst(absolute.substr(done.size()));
    };
    startAt(path);
    int links = 0;
    while (!todo.empty()) {
        const std::string name = todo.back();
        todo.pop_back();
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            done.erase(done.empty() ? 0 : done.rfind('/'));
            continue;
        }
        const std::string next = done + "/" + name;
        const Mount *holder = find(mountOf(next));
        if (!holder || !judged(*holder, judging))
            return {};
        struct stat st {
        };
        if (::lstat(next.c_str(), &st) != 0)
            return {};
        if (S_ISLNK(st.st_mode)) {
            // As many links as the kernel follows in one look-up.
            char target[PATH_MAX];
            const ssize_t length = ::readlink(next.c_str(), target, sizeof target);
            if (++links > 40 || length <= 0 || size_t(length) >= sizeof target)
                return {};
            const std::string to(target, size_t(length));
            if (to.front() == '/') {
                std::string absolute = to;
                for (auto later = todo.rbegin(); later != todo.rend(); ++later)
                    absolute += "/" + *later;
                startAt(absolute);
            } else {
                walkFirst(to);
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode) &&
            std::any_of(todo.begin(), todo.end(), [](const std::string &later) { return !later.empty(); }))
            return {};
        done = next;
    }
    return done.empty() ? "/" : done;
}

namespace
{

// Whether the block device whose sysfs folder is `device` stays: not on USB,
// not removable, not a network block device, and each device it stands on
// (a loop device's file, a mapped device's disks) stays too.
bool blockDeviceStays(const std::string &device, int depth,
                      const std::function<bool(const std::string &)> &fileStays)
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
    if (!backing.empty() && !fileStays(backing))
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

bool MountTable::staysLocal(const Mount &mount, Judging &judging) const
{
    if (!localKind(mount.type))
        return false;
    if (mount.type == "overlay") {
        const std::vector<std::string> layers = overlayLayers(mount.options);
        return !layers.empty() && std::all_of(layers.begin(), layers.end(), [&](const std::string &layer) {
            const std::string resolved = resolvedOnLocal(layer, judging);
            return !resolved.empty() && pathStays(resolved, judging);
        });
    }
    unsigned major = mount.major;
    unsigned minor = mount.minor;
    struct stat source {
    };
    const bool device = mount.source.compare(0, 5, "/dev/") == 0 &&
                        ::stat(mount.source.c_str(), &source) == 0 && S_ISBLK(source.st_mode);
    if (device) {
        major = ::major(source.st_rdev);
        minor = ::minor(source.st_rdev);
    }
    if (major == 0) {
        // A disk's kind on no block device, with a path for its source: an
        // image mounted straight from its file, which the kernel reads for
        // as long as it stands.
        if (!memoryKind(mount.type) && !device && !mount.source.empty() && mount.source.front() == '/') {
            const std::string file = resolvedOnLocal(mount.source, judging);
            return !file.empty() && pathStays(file, judging);
        }
        // Memory, and a local kind on no block device of its own (a pool),
        // has nothing more to tell.
        return true;
    }
    const std::string folder =
        resolved(judging.sys + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
    if (folder.empty())
        return true;
    // A loop device's file as the kernel names it: a path without links.
    return blockDeviceStays(folder, 0,
                            [this, &judging](const std::string &file) { return pathStays(file, judging); });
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
