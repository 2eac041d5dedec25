#pragma once
// The folder the application's own work files lie in: every output before
// it is placed, a PDF writer's pictures, the optimizer's work folder, and
// those of the helpers and of qf, which inherit the process's environment.
// None of them is a user's file, and none is handed to the file-call
// helper: a call on them is made in the thread that needs it. So they may
// never lie on a mount that may stop answering (a home folder on NFS, and a
// temporary folder in it): a close or a readlink there waits for good, and
// Stop and Quit with it.
//
// The folder TMPDIR names is kept when it lies, its links followed, on
// mounts that stay local (platform/mounttable.h); else the first of the
// system's own (/tmp, /var/tmp) that does, where this process may write. It
// is told from the table of mounts alone, asking nothing of a share: a link
// is followed only where it lies on a mount that answers.

#include <string>
#include <vector>

namespace platform
{
class MountTable;

struct TemporaryChoice {
    std::string folder; // the folder to use; empty: keep the one asked for (none stays local)
    bool moved = false; // whether it is another than the one asked for
};

// The choice for `asked` (TMPDIR's value; empty when it is not set: the
// system's /tmp) among `others`, in that order, by `table`. `sys` as
// MountTable::staysLocal() takes it.
TemporaryChoice localTemporaryFolder(const MountTable &table, const std::string &asked,
                                     const std::vector<std::string> &others, const std::string &sys = "/sys");

// The system's own temporary folders, in the order they are tried.
const std::vector<std::string> &systemTemporaryFolders();

// Sets TMPDIR for the whole process (and the programs it starts) to the
// folder chosen, and says once on the standard error where a folder other
// than the one asked for is used. First thing in main(), before any thread
// and before the application object, which may read it.
void keepTemporaryFolderLocal();

} // namespace platform
