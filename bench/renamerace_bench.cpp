// The rename that takes no name from another file, on a share that knows no
// RENAME_NOREPLACE (bench/linkshare.py), raced by another program: each try
// renames <mount>/a, which holds "mine<n>", to <mount>/x, while another
// program, woken by the link, puts its own file ("theirs<n>") under a
// through the same mount ("mount"), or through another client of the share,
// the source folder ("client"); with "share", the share itself does that
// (linkshare.py --replace-after-link, or a moment after it refused the
// removal of a: --replace-after-refusal). Counts the tries renamed, those that
// kept both names, and those whose other program's file or whose own file
// is no longer anywhere in the share.
//   renamerace_bench <mount> <source folder> <tries> mount|client|share
#include "platform/noreplace.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace
{

bool put(const std::string &path, const std::string &bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    if (fd >= 0)
        ::close(fd);
    return written;
}

// The bytes of every file of the folder, each followed by '|'.
std::string everyFile(const std::string &folder)
{
    std::string all;
    DIR *listing = ::opendir(folder.c_str());
    while (const dirent *entry = listing ? ::readdir(listing) : nullptr) {
        if (entry->d_name[0] == '.')
            continue;
        char bytes[256];
        const int fd = ::open((folder + "/" + entry->d_name).c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t got = fd >= 0 ? ::read(fd, bytes, sizeof bytes) : -1;
        if (fd >= 0)
            ::close(fd);
        if (got > 0)
            all += std::string(bytes, size_t(got)) + "|";
    }
    if (listing)
        ::closedir(listing);
    return all;
}

// Empties the folder through the mount: each file is first renamed, as a
// name the share refuses to remove may be in it.
void empty(const std::string &folder)
{
    DIR *listing = ::opendir(folder.c_str());
    while (const dirent *entry = listing ? ::readdir(listing) : nullptr) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string gone = folder + "/.gone";
        ::rename((folder + "/" + entry->d_name).c_str(), gone.c_str());
        ::unlink(gone.c_str());
    }
    if (listing)
        ::closedir(listing);
}

// Waits for `name` to be made in the folder `watch` watches (two seconds at
// most), then puts `theirs` under `under`.
void putOnceMade(int watch, const char *name, const std::string &theirs, const std::string &under)
{
    alignas(inotify_event) char events[4096];
    pollfd ready{watch, POLLIN, 0};
    while (::poll(&ready, 1, 2000) > 0) {
        const ssize_t got = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            if (event->len && std::strcmp(event->name, name) == 0) {
                ::rename(theirs.c_str(), under.c_str());
                return;
            }
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    const std::string mount = argv[1], source = argv[2], who = argv[4];
    const int tries = std::atoi(argv[3]);
    if (who != "mount" && who != "client" && who != "share")
        return 2;
    const std::string through = who == "client" ? source : mount;
    int renamed = 0, keptBoth = 0, theirsGone = 0, mineGone = 0;
    for (int n = 0; n < tries; ++n) {
        empty(mount);
        const std::string mine = "mine" + std::to_string(n), theirs = "theirs" + std::to_string(n);
        if (!put(mount + "/a", mine) || (who != "share" && !put(through + "/t", theirs))) {
            std::perror("put");
            return 1;
        }
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ::inotify_add_watch(watch, mount.c_str(), IN_CREATE);
        std::thread other;
        if (who != "share")
            other = std::thread(putOnceMade, watch, "x", through + "/t", through + "/a");
        int kept = 0;
        const int error = platform::renameNoReplace(AT_FDCWD, (mount + "/a").c_str(), AT_FDCWD,
                                                    (mount + "/x").c_str(), &kept);
        if (other.joinable())
            other.join();
        ::close(watch);
        // The share's other client may put its file a moment after it
        // refused a removal: it has, before the files are counted.
        if (who == "share")
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string left = everyFile(source);
        renamed += error == 0;
        keptBoth += kept != 0;
        theirsGone += left.find(theirs + "|") == std::string::npos;
        mineGone += left.find(mine + "|") == std::string::npos;
    }
    std::printf("%d tries: %d renamed, %d kept both names; the other program's file removed in %d, the "
                "renamed file lost in %d\n",
                tries, renamed, keptBoth, theirsGone, mineGone);
    return 0;
}
