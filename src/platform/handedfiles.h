#pragma once
// Files on shares, held where a close that never returns can be let go.
//
// On a share whose server answers nothing, close() waits for the server
// (FUSE's flush, NFSv4's CLOSE, SMB's close on a hard mount), and nothing
// ends that wait, not even SIGKILL; the kernel's own closes at exec and at
// exit wait alike. A process that held such a descriptor, even to pass it
// on, could be held by it: a thread that closes it, a quit, a child forked
// with a copy of it. So the application never holds a descriptor of a file
// that its file-call helper opened (platform/filecalls.h). The helper gives
// each such file to the keeper, a process of its own (the file-call program
// started with "keep"), and the application gets a handle in its place: one
// end of a packet socket whose other end the keeper holds beside the file.
//
// A handle is passed where the descriptor was: to a page helper, to qf, to
// a file-call helper that reads or looks at it. The process that receives
// it takes the file from the keeper (take()) and reads as before; the
// application only passes it on and closes it, which waits on nothing. Once
// every copy of a handle is closed the keeper closes the file on a thread
// of its own, so a close that never returns holds that thread alone.
//
// A handle is never read by the application: it is a socket opened
// non-blocking, so a read of it by mistake fails at once rather than wait.
//
// Plain C++, no Qt: the file-call helper links it. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <sys/types.h>
#include <vector>

namespace platform::handed
{

// ---- In the application ----------------------------------------------------

// `handle`, received from a file-call helper, stands for a file on `mount`.
void remember(int handle, int mount);
// Whether `fd` is such a handle: calls on it go to a file-call helper.
bool isHandle(int fd);
// The mount of the file a handle stands for; -1 when `fd` is no handle.
int mountOf(int fd);

// ---- In the file-call helper -------------------------------------------------

// Gives the open file `file` to the keeper listening on `keeper` and makes
// a handle for it: the handle, or -1 when the keeper did not take it (`file`
// stays the caller's either way).
int handOver(int file, int keeper);

// ---- In a process a handle is passed to ----------------------------------------

// Puts the file a handle stands for under the handle's own number, so that
// the descriptor reads as the file itself from now on; a descriptor that is
// no handle is left as it is. False, with errno set, when the keeper did not
// give the file (it has gone): the descriptor stays the handle.
bool take(int fd);

// The same, for a process that is handed one file request after request (a
// page helper: the pages of one document): the file of the handle taken
// last is kept, and a copy of that handle is given it again without asking
// the keeper. One thread.
class TakenFiles
{
public:
    TakenFiles() = default;
    ~TakenFiles();
    TakenFiles(const TakenFiles &) = delete;
    TakenFiles &operator=(const TakenFiles &) = delete;

    bool take(int fd);
    // The file kept is let go (its document is done with).
    void forget();

private:
    ino_t m_handle = 0; // the socket of the handle taken last
    int m_file = -1;    // its file
};

// ---- The keeper ------------------------------------------------------------------

// Closes the files whose handles are gone on threads of its own. A close
// that waits for a server that answers nothing holds its thread alone: once
// a close has run for the stuck stretch, the files waiting behind it get a
// thread of their own. The files of a mount where a close is stuck wait for
// it instead of taking a thread each (their closes would only wait beside
// it). So its threads number the closes stuck plus a few, and a thread left
// without a file for a while ends. Never destroyed while its threads run.
class Closer
{
public:
    struct Calls {
        std::function<void(int)> close;
        std::function<int(int)> mountOf; // must not wait on the file's mount
    };
    static constexpr int kStuckMs = 500;
    static constexpr int kIdleMs = 2000;
    // Threads that close at once where no close is stuck.
    static constexpr int kFew = 4;

    Closer(); // the system's close; the mount as /proc tells it
    explicit Closer(Calls calls, int stuckMs = kStuckMs, int idleMs = kIdleMs);
    Closer(const Closer &) = delete;
    Closer &operator=(const Closer &) = delete;

    void close(int file);
    // Looks again at the closes under way, which may have become stuck
    // since: a file they keep waiting gets a thread. True while files wait
    // (the caller looks again a while later).
    bool look();

private:
    using Clock = std::chrono::steady_clock;
    struct Busy {
        int mount;
        Clock::time_point since;
        pid_t thread;
    };
    void run();
    bool stuck(const Busy &busy, Clock::time_point now) const;
    // The mounts where a close is stuck.
    std::vector<int> heldMounts(Clock::time_point now) const;
    // The first waiting file whose mount no stuck close holds.
    std::deque<std::pair<int, int>>::iterator takeable(Clock::time_point now);
    void grow(Clock::time_point now);

    const Calls m_calls;
    const std::chrono::milliseconds m_stuck;
    const std::chrono::milliseconds m_idle;
    std::mutex m_mutex;
    std::condition_variable m_more;
    std::deque<std::pair<int, int>> m_files; // file, mount
    std::map<unsigned long, Busy> m_busy;    // by the thread's number
    unsigned long m_nextThread = 0;
    int m_free = 0;     // threads waiting for a file to close
    int m_starting = 0; // threads started that have not yet looked for one
};

// Keeps the files given on `intake` until their handles are all closed, and
// gives each to whoever asks through its handle; returns once `intake` ends
// (the application has gone).
int keep(int intake);

} // namespace platform::handed
