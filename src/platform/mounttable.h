#pragma once
// Which mount a file lies on, told without asking the file system that holds
// it: a share whose server went away answers no call, so a walk that must
// say where it sleeps, or a caller that must say which share a file is on,
// reads the system's table of mounts (/proc/self/mountinfo) and the kernel's
// record of an open descriptor (/proc/self/fdinfo) instead.
//
// The table also tells which mounts may stop answering: a network share, a
// FUSE mount, a removable disk, a loop device whose file lies on one of
// those, or a kind of file system it does not know. A local disk or memory
// answers, slowly at worst, and fails a call rather than hold it for good.
// A mount that stands on folders or files of other mounts (an overlay's
// layers, an image mounted straight from its file) answers only when each
// of those does: the kernel goes on asking them for as long as it stands.
//
// Plain C++, no Qt (the file-call helper links nothing else). A table is a
// value; any thread.

#include <string>
#include <utility>
#include <vector>

namespace platform
{

class MountTable
{
public:
    // This process's mounts as the system lists them now; empty when the
    // table cannot be read.
    static MountTable read();
    // The table that `mountinfo` holds, in /proc/self/mountinfo's form.
    static MountTable fromText(const std::string &mountinfo);

    // The id of the mount that a path lies on, for a path with no link,
    // "." or ".." left in it: the mount at the longest mount point above it
    // (of mounts stacked on one point, the last one mounted); -1 when none.
    int mountOf(const std::string &resolvedPath) const;
    // The mounts such a path goes through from the root to its own, in that
    // order, each with its mount point; the root's first.
    std::vector<std::pair<int, std::string>> mountsOnTheWay(const std::string &resolvedPath) const;
    bool empty() const { return m_mounts.empty(); }
    // Whether the table lists the mount (a pipe's or a socket's is none).
    bool lists(int mount) const { return find(mount) != nullptr; }

    // Whether a mount answers every call in the end, as a local disk or
    // memory does; false for one that may stop answering, and for a mount
    // the table does not hold. `sys` is where the kernel's sysfs lies (the
    // block devices' facts: removable, USB, a loop device's file). The
    // folders a mount names as its layers are looked up (their links
    // followed) on mounts that answer only: one that cannot be told so, or
    // that is named by a relative path, counts as one that may not answer.
    bool staysLocal(int mount, const std::string &sys = "/sys") const;
    // Every mount that does.
    std::vector<int> localMounts(const std::string &sys = "/sys") const;
    // Whether a path as a program names it (its links followed, where they
    // lie on mounts that answer; nothing is asked of one that may not)
    // reaches its place through mounts that all stay local, its own too.
    // False for a relative path, one that is not there, or one that cannot
    // be told so.
    bool pathStaysLocal(const std::string &path, const std::string &sys = "/sys") const;

private:
    struct Mount {
        int id = -1;
        std::string point;
        unsigned major = 0;
        unsigned minor = 0;
        std::string type;
        std::string source;
        std::string options; // the file system's own, as the table writes them
    };
    struct Judging;
    bool judged(const Mount &mount, Judging &judging) const;
    bool staysLocal(const Mount &mount, Judging &judging) const;
    bool pathStays(const std::string &resolvedPath, Judging &judging) const;
    std::string resolvedOnLocal(const std::string &path, Judging &judging) const;
    const Mount *find(int id) const;

    std::vector<Mount> m_mounts; // in the table's order
};

// The id of the mount an open descriptor lies on, as the kernel recorded it
// when the descriptor was opened (for a handle of a file on a share, the
// file's: platform/handedfiles.h); -1 when it cannot be told.
int mountOfDescriptor(int fd);

// Whether the system's mounts changed since the last look, one poll a look:
// the kernel tells a change once, to the one look that sees it. A watch that
// cannot be had says no change.
class MountChanges
{
public:
    MountChanges();
    ~MountChanges();
    MountChanges(const MountChanges &) = delete;
    MountChanges &operator=(const MountChanges &) = delete;
    bool seen();

private:
    int m_fd = -1;
};

} // namespace platform
