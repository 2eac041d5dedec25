#include "platform/localtemporary.h"

#include "platform/mounttable.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

// Where Qt and the C library take the temporary folder from when TMPDIR is
// not set.
constexpr const char *kSystemDefault = "/tmp";

// A folder this process can make its files in, on mounts that stay local:
// only then is it looked at.
bool usable(const MountTable &table, const std::string &folder, const std::string &sys)
{
    if (!table.pathStaysLocal(folder, sys))
        return false;
    struct stat st {
    };
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(folder.c_str(), W_OK | X_OK) == 0;
}

} // namespace

TemporaryChoice localTemporaryFolder(const MountTable &table, const std::string &asked,
                                     const std::vector<std::string> &others, const std::string &sys)
{
    const std::string named = asked.empty() ? std::string(kSystemDefault) : asked;
    // The one asked for stands where it stays local, whatever else is wrong
    // with it: a full or read-only one is said as such by the writes.
    if (table.pathStaysLocal(named, sys))
        return {named, false};
    for (const std::string &other : others)
        if (other != named && usable(table, other, sys))
            return {other, true};
    return {};
}

const std::vector<std::string> &systemTemporaryFolders()
{
    static const std::vector<std::string> folders{"/tmp", "/var/tmp"};
    return folders;
}

void keepTemporaryFolderLocal()
{
    const char *set = std::getenv("TMPDIR");
    const std::string asked = set ? set : "";
    const MountTable table = MountTable::read();
    const TemporaryChoice choice = localTemporaryFolder(table, asked, systemTemporaryFolders());
    if (!choice.moved)
        return;
    ::setenv("TMPDIR", choice.folder.c_str(), 1);
    std::fprintf(stderr,
                 "Folvane: the temporary folder %s is not on a local disk that answers every call (a share, "
                 "a removable disk, or gone); the application keeps its work files in %s instead\n",
                 asked.empty() ? kSystemDefault : asked.c_str(), choice.folder.c_str());
}

} // namespace platform
