#pragma once
// The calls on a user's files and folders that may never return, made where
// they can be let go.
//
// A share whose server went away answers nothing: looking a name up, stat,
// open(), listing a folder and reading all wait in the kernel until it comes
// back, which may be never, and a thread that waits there can be neither
// ended nor left behind (a process with such a thread cannot even exit). So
// the application makes no such call on a user's file in its own threads: a
// small helper of its own (src/tools/filecalls) makes it, and the
// application waits for its answer as it waits for any child of its own:
// without a clock, until the helper is stuck (asleep without any work for the
// stuck stretch, platform/childwork.h), then lets it go (platform/child.h).
// The call ends Unanswered.
//
// One stretch per share. The helper says which mount it is in as it walks a
// path, so a helper let go is known to sleep on that mount, however the path
// reached it (a link into a share). Until it ends, that share is gone: a
// call that reaches it, and a page reader or qf asked for a file on it,
// answers Unanswered at once (GoneShares). Once the share answers again,
// the helper's call returns, it ends and is reaped, and the share is asked
// again.
//
// Stop and Quit end a wait at once: a thread that runs a job names its stop
// test for the calls it makes (StopScope), and quitAll() ends every wait
// there is. A helper that is left so is let go at once.
//
// Only a call that may never return needs the helper. A file on a local
// disk or in memory (platform/mounttable.h: staysLocal) answers every call
// in the end, and a round trip to another process costs far more than the
// call itself on a busy machine, where each trip waits for the scheduler
// twice. So a call whose walk stays on such mounts is made in the calling
// thread, by the helper's own code (platform/filecallserver.h), which stops
// before it asks anything of a mount that may stop answering (a share, a
// FUSE mount, a removable disk, a link that leads there): that call, having
// changed nothing, goes to the helper.
//
// The platform calls of platform/filenames.h and platform/filestate.h go
// through here in the application. The helper programs (the page helper,
// qf) make their calls themselves: they are the ones that may be let go
// (callDirectly()). Where the helper cannot be started the call is made
// directly, as before.
//
// Thread-safe; each call blocks its caller.

#include "platform/childwork.h"
#include "platform/filecallprotocol.h"

#include <QString>

#include <atomic>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform
{

namespace filecalls
{

enum class End {
    Answered,   // the helper answered (the call may have failed: its error says)
    Unanswered, // the call did not return, or its share is gone
    Stopped,    // the caller's stop or quit ended the wait
    NotMade,    // no helper: the caller makes the call itself
};

struct Reply {
    End end = End::NotMade;
    filecall::Done done;
    // List, FactsEach, OpenEach, RenameEach; a RenameEach that did not end
    // answered keeps the steps it made.
    std::vector<filecall::Entry> entries;
    std::string data;          // Read
    int fd = -1;               // Open: the caller's to close
    std::vector<int> entryFds; // OpenEach: each entry's descriptor or -1, the caller's to close
    // Place ended Stopped: the helper was asleep on the target's share and
    // finishes the placement alone, once the share answers.
    bool handedOver = false;
    // Made in the calling thread, every mount on its way one that answers
    // every call.
    bool madeHere = false;
};

// Makes the call in a helper; `attached` goes with it (FactsOf, Read).
Reply ask(filecall::Request request, int attached = -1);

// The calls that wait for another's to end before they go into its share
// (for tests and diagnostics).
int callsWaitingForAShare();
// How many calls of `op` this process has sent to a helper (the benchmarks
// count them).
std::uint64_t sentToHelpers(filecall::Op op);

// Ends the idle helpers: the next call starts one with this process's
// environment as it is then (tests change it).
void dropIdleHelpers();

// Whether calls go through the helper in this process.
bool routed();
// For the helper programs: this process makes its own calls.
void callDirectly();

// While it lives, this thread makes its calls itself: it reads a work file
// of this process's own, which this process wrote itself in its temporary
// folder, and reads it as it wrote it (a file the helper opened would come
// as a handle, which is never read here: platform/handedfiles.h).
class OwnFiles
{
public:
    OwnFiles();
    ~OwnFiles();
    OwnFiles(const OwnFiles &) = delete;
    OwnFiles &operator=(const OwnFiles &) = delete;
};

// Ends every call that waits now, at once: the application is quitting.
void quitAll();

// A turn in a share's mount for a reader that is no call of the helper's (a
// preview's page helper request), taken as a call takes it: one at a time
// goes into the mount, and none while a child let go there by a stop may
// still sleep in it (goneshares::holdTurn()). A reader waiting for such a
// child watches it as a stuck child is watched: found stuck, it holds the
// share gone, and the turn ends Gone.
class MountTurn
{
public:
    enum class Entry {
        In,      // the turn is this one's until it goes
        Gone,    // the share is held gone: its reader answers at once
        Stopped, // the wait was ended by `stopped`, this thread's stop or a quit
        Taken,   // tryTake(): another is in the mount
    };
    // Waits for the turn.
    MountTurn(int mount, std::function<bool()> stopped);
    // Never waits.
    static MountTurn tryTake(int mount);
    MountTurn(MountTurn &&other) noexcept;
    MountTurn &operator=(MountTurn &&) = delete;
    MountTurn(const MountTurn &) = delete;
    ~MountTurn();

    Entry entry() const { return m_entry; }
    int mount() const { return m_mount; }

private:
    MountTurn(int mount, Entry entry) : m_mount(mount), m_entry(entry) {}
    int m_mount;
    Entry m_entry;
};

// While it lives, the calls on `folder` and on what lies in it are made by
// the helper, as a share's are, whatever its mount: a folder standing for a
// share in tests and benchmarks ("/" takes every folder). The environment's
// FOLVANE_SHARE_FOLDERS names such folders (apart by ':') for a whole
// process.
class TakenForShare
{
public:
    explicit TakenForShare(const QString &folder);
    ~TakenForShare();
    TakenForShare(const TakenForShare &) = delete;
    TakenForShare &operator=(const TakenForShare &) = delete;

private:
    std::string m_folder;
};

// The stop test of the calls this thread makes while the scope lives
// (scopes nest: a call ends when any of them says so).
// A run's calls on the folder it writes into (`spared`, and what lies in
// it) finish what the run has begun: only a quit ends them.
class StopScope
{
public:
    explicit StopScope(std::function<bool()> stopped, const QString &spared = {});
    explicit StopScope(const std::atomic<bool> *stopped, const QString &spared = {});
    ~StopScope();
    StopScope(const StopScope &) = delete;
    StopScope &operator=(const StopScope &) = delete;

    // Whether the calls of this thread are to end now; with the path a call
    // is about, whether that one is.
    static bool stopRequested();
    static bool stopRequested(const std::string &path);

private:
    std::function<bool()> m_stopped;
    std::string m_spared; // the folder's bytes, with a '/' at its end
    const StopScope *m_outer;
};

// While it lives, the calls this thread makes are spared by the stops of its
// scopes as a run's calls on its own folder are, whatever they are about (a
// descriptor too): they finish what the run has begun to keep, such as the
// application's own record of what the run did. A quit ends them, and so
// does a stop once a call's helper is seen asleep on a few looks in a row (a
// share that stopped answering). Scopes nest.
class SparedScope
{
public:
    SparedScope();
    ~SparedScope();
    SparedScope(const SparedScope &) = delete;
    SparedScope &operator=(const SparedScope &) = delete;
};

} // namespace filecalls

// The shares (mounts) that stopped answering: each is gone while a child let
// go on it lives. Thread-safe.
namespace goneshares
{

// `mount` is gone until `pid` (a child let go on it) is reaped; released()
// ends that, and platform/child.h calls it for every child it reaps. A
// negative mount is not one.
void hold(int mount, pid_t pid);
void released(pid_t pid);
// The same for a child already ended as platform/child.h ends it: held only
// while it is let go and not reaped yet.
void holdWhileLetGo(int mount, pid_t pid);
bool holds(int mount);
// The gone mounts now.
std::vector<int> mounts();
// The mount a file's open descriptor lies on (platform/mounttable.h), when
// that is gone; -1 when it is not (or cannot be told).
int goneMountOf(int fd);

// A child let go at once by a stop (nobody waited for how it ended) while it
// read or called in a share's `mount`: it may sleep there, or may only be
// ending. Until it is reaped it holds the mount's turn (filecalls::MountTurn,
// and the helper's calls): the next one waits for it, and finds the share
// gone should it be stuck, rather than sleep beside it. One reaped already
// holds nothing.
void holdTurn(int mount, pid_t pid);
// The child that holds the mount's turn so; -1 when none does.
pid_t turnHeldBy(int mount);

} // namespace goneshares

// How a child that reads a file on `mount` (-1: none known) is watched
// (platform/childwork.h): on a mount that may stop answering, a wait in its
// file system ('D') is sleep as any other. A read through the page cache
// there waits on its page's lock while the share holds the read ahead that
// fills it, and a hard NFS mount's reader waits so for its server: a wait
// that, counted as work, would hold the run until the share answers. On a
// local disk such a wait is the disk's (a page read back from swap), and
// work. So is a child that inherits `descriptors`, one of them of a file on
// such a mount.
ChildWork::Waits readerWaits(int mount, const std::vector<int> &descriptors = {});

struct ChildEnd;
// Ends a child that reads a file on `mount` (-1: none known), as
// platform/child.h ends a child: one let go holds its share gone until it
// is reaped.
ChildEnd endShareReader(pid_t pid, int mount, bool patient, bool dying = false,
                        std::function<void()> whenReaped = {});

} // namespace platform
