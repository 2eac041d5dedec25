#pragma once
// How a call on a user's file or folder is made (platform/filecallprotocol.h
// says what is asked and answered): by the file-call helper
// (src/tools/filecalls), where a call that never returns can be let go, and
// by the application itself where the file lies on a mount that answers
// every call (platform/filecalls.h).
//
// A path is reached from the root one name at a time, links resolved here,
// and whenever the walk is about to ask anything of another mount it says
// which first (Channel::entering): should the next call not return, the
// application knows the share it sleeps on, however the path reached it, and
// a call made in the application stops short of a mount that may stop
// answering. A folder whose path holds no link and no ".." is reached in two
// calls at most instead: its mount's point from the root, each mount on the
// way said first, then the rest inside that mount (see reachAtOnce() in the
// source).
//
// Plain C++, no Qt (the helper links nothing else). One call at a time per
// Channel; calls with channels of their own may run side by side.

#include "platform/filecallprotocol.h"
#include "platform/mounttable.h"

#include <string>
#include <vector>

namespace platform::filecall
{

// Where a call's answers go, and who lets it go on into a mount.
class Channel
{
public:
    virtual ~Channel() = default;

    enum class Word {
        Go,    // the call goes on into the mount
        Gone,  // the mount is gone: the call ends, said to be gone
        Alone, // a placement handed over: it goes on, answering nothing
    };
    // The call is about to ask something of `mount` (-1: not known); a
    // share's mount that the call was not let into (`asks`) waits for the word.
    virtual Word entering(int mount, bool asks) = 0;
    // Whether the call may ask anything of `path` (the bytes of a path whose
    // links are resolved so far); not: the call ends as gone.
    virtual bool mayLook(const std::string &path) = 0;
    // Whether it may ask anything of the file open as `fd`.
    virtual bool mayLook(int fd) = 0;
    // Whether the table of mounts is known to hold every mount a path may
    // meet now, so that a folder is reached through the mounts on its way in
    // one call: where any of them could not be told apart, the rest of the
    // path is reached within its own mount alone.
    virtual bool everyMountKnown() const { return false; }

    // The answers. A descriptor given (-1: none) is the channel's.
    virtual void entries(const std::vector<Entry> &entries, int fd) = 0;
    virtual void data(const char *bytes, std::size_t size) = 0;
    virtual void done(const Done &done, int fd) = 0;

    // A placement looks, after each call that may have waited on the
    // target's share, whether the application let it go (true) or handed
    // it over (`alone` set: it goes on, answering nothing).
    virtual bool abandoned(bool &alone) = 0;
    // Ends a placement that was let go, once its work name is removed.
    [[noreturn]] virtual void endAbandoned() = 0;
};

// Whether another has the file open as `fd` open for writing: the errno of a
// read lease taken on it (given back at once), EAGAIN exactly while it is;
// 0 when the lease could be taken.
int readLeaseRefusal(int fd);

// Makes `request` (`attached`: the descriptor that came with it, or -1) and
// answers it through `channel`, with `mounts` as the system's table now and
// `root` the root's mount there.
void serve(const Request &request, int attached, const MountTable &mounts, int root, Channel &channel);

} // namespace platform::filecall
