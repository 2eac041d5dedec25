#pragma once
// Starting a child program and ending it, for the programs the application
// keeps (page helpers, qf, exiftool) and runs (runProgram).
//
// Ending. A child is killed and then reaped. But a child asleep in the kernel
// on a read that does not return (a document on a share whose server went
// away, a FUSE mount that stopped answering) cannot end, even killed, until
// that read returns, which may be never; whoever waited to reap it (a run,
// Stop, Quit) would wait as long. So a killed child that stays asleep for
// letGoMs after its kill is let go: the reaper reaps it whenever it ends, on
// a thread of its own, and its caller goes on. Only the time the child is
// seen asleep counts (as platform/childwork.h counts it): one that is
// runnable, as a child being torn down on a busy machine is, is waited for
// however long that takes, so a busy machine makes an end slower, never a
// let-go.
//
// What the caller lent a child that was let go (memory it may still write
// in) must stay apart until it is reaped: `whenReaped` tells, on the
// reaper's thread.
//
// Thread-safe.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace platform
{

// What a started child's standard channels are, and what it inherits.
struct ChildSetup {
    // Descriptors that become the child's standard input, output and error
    // (-1: /dev/null).
    int standardInput = -1;
    int standardOutput = -1;
    int standardError = -1;
    // Open descriptors the child inherits under the same numbers (every other
    // descriptor of this process stays closed to it, as each is opened
    // close-on-exec).
    std::vector<int> inherited;
    // Its environment; none: this process's own.
    std::optional<QProcessEnvironment> environment;
    // The most address space it may map (RLIMIT_AS), without core files;
    // 0: no bound. For a program of others that cannot bound itself: set as
    // it starts, before it is asked anything.
    qint64 addressSpaceBytes = 0;
};

// Starts `program` (an absolute path) with `arguments`, each given as its
// exact bytes (platform/filenames.h: a name that is not UTF-8 too). The
// child starts with no signal blocked, and a broken pipe ending it as by
// default, whatever this thread and process have set. The process id, or -1
// when it could not be started.
pid_t spawnChild(const QString &program, const QStringList &arguments, const ChildSetup &setup);

struct ChildEnd {
    bool letGo = false;        // it did not end: the reaper reaps it when it does
    std::optional<int> status; // its wait status, when it ended on its own (not by our kill)
};

// Ends a child of this process: reaped at once when it has ended, else
// killed and reaped, or let go (above). One that is `dying` (it closed its
// end of the conversation) is first given a moment to end by itself, so
// that its own exit status is read rather than our kill. Where nobody waits
// for how it ends (a stop, a quit), it is not `patient`: one that does not
// end at once is let go at once. `whenReaped` runs once the child is
// reaped, here or on the reaper's thread.
ChildEnd endChild(pid_t pid, bool dying = false, std::function<void()> whenReaped = {}, bool patient = true);

// Lets a child go without ending it, for one that ends by itself once what
// it does returns (a file-call helper that finishes or abandons a placement
// on a share that stopped answering): reaped now when it has ended, else by
// the reaper whenever it does.
ChildEnd letGoUnended(pid_t pid, std::function<void()> whenReaped = {});

// How long a killed child may stay asleep before it is let go; tests shorten
// it with FOLVANE_LET_GO_MS.
int letGoMs();

// The children let go and not reaped yet (for tests and diagnostics).
std::vector<pid_t> childrenLetGo();

} // namespace platform
