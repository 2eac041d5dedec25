#pragma once
// The state of a file as a value: what a reader compares to know that a file
// is still the one it first read. Plain values, any thread.

#include "platform/filecallprotocol.h"

#include <QString>
#include <QtGlobal>
#include <sys/stat.h>

namespace platform
{

// How a source file stood when it was read: which file (device and inode),
// its size and modification time, and the time its inode last changed. A
// run compares the file with what it read at its start, so a source replaced
// or changed part way through is never read as a mix of the two. The change
// time is what no one can set back: a file rewritten in place with its
// modification time put back (as copying tools do) still differs there.
struct FileState {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1; // -1: not known, nothing to compare
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    bool known() const { return size >= 0; }
    bool operator==(const FileState &) const = default;
};
// The state stat() gave, or the file-call helper told (platform/filecalls.h).
FileState fileStateFrom(const struct stat &info);
FileState fileStateFrom(const filecall::Stat &stat);

// The state of an open descriptor, or of the file a path names (links
// followed); unknown when there is none.
FileState fileStateOf(int descriptor);
FileState fileStateOf(const QString &path);
// Through the descriptor when there is one (>= 0), else by the path.
FileState fileStateOf(int descriptor, const QString &path);

// How a file stands now beside the state a reader first read it in: the
// same, changed (another file, or gone from its name), or not told: its call
// did not return (its share stopped answering), the work's stop ended the
// asking, or the call failed with the system's `error` (the disk or the
// share failed). Only a state that really differs is a change.
struct StateCheck {
    enum class Standing { Same, Changed, Unanswered, Stopped, Unreadable };
    Standing standing = Standing::Same;
    int error = 0; // Unreadable: the errno
    bool changed() const { return standing == Standing::Changed; }
};
// Through the descriptor when there is one (>= 0), else by the path.
StateCheck checkState(int descriptor, const QString &path, const FileState &first);

// While it lives, fileStateOf() in this thread takes the state the
// descriptor was opened with (platform::OpenedDocument) rather than ask
// again: a caller that hands a document just opened to a reader spares the
// reader's own call.
class OpenedState
{
public:
    OpenedState(int descriptor, const FileState &state);
    ~OpenedState();
    OpenedState(const OpenedState &) = delete;
    OpenedState &operator=(const OpenedState &) = delete;

private:
    int m_descriptor;
    FileState m_state;
    const OpenedState *m_outer;
    friend FileState fileStateOf(int descriptor);
    friend StateCheck checkState(int descriptor, const QString &path, const FileState &first);
};

} // namespace platform
