#pragma once
// Which mount a file lies on, told without asking the file system that holds
// it: a share whose server went away answers no call, so a walk that must
// say where it sleeps, or a caller that must say which share a file is on,
// reads the system's table of mounts (/proc/self/mountinfo) and the kernel's
// record of an open descriptor (/proc/self/fdinfo) instead.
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

    // The id of the mount that a path lies on, for a path with no link,
    // "." or ".." left in it: the mount at the longest mount point above it
    // (of mounts stacked on one point, the last one mounted); -1 when none.
    int mountOf(const std::string &resolvedPath) const;
    bool empty() const { return m_mounts.empty(); }

private:
    std::vector<std::pair<std::string, int>> m_mounts; // mount point, id; in the table's order
};

// The id of the mount an open descriptor lies on, as the kernel recorded it
// when the descriptor was opened; -1 when it cannot be told.
int mountOfDescriptor(int fd);

} // namespace platform
