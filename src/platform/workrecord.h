#pragma once
// Our own record of the work names this application makes, so that a clean-up
// can prove that a leftover is ours before it removes or renames it.
//
// Every process of ours that makes work names (the hidden temporaries beside an
// output, the picture files of a PDF writer and the optimizer's work folder in
// the temporary folder, a file a renaming moves aside) has a writer token: 16 hex digits drawn at random once
// per process, carried in each of its work names. A record named by the token,
// in "worknames/" of the application-data folder, says who the writer is (its
// process id and that process's start time, the boot and the process namespace
// it ran in) and lists every folder where it made work names. A name is ours
// only when its token has a record that lists the very folder it lies in (by
// device and inode), and it is a leftover only when that writer no longer runs.
// A user's file that merely looks like ours has no record, however old it is;
// names that earlier versions of the application wrote (they kept no record)
// are left alone for the same reason.
//
// Why a record rather than the process id and start time in the name alone: a
// name proves nothing (anyone can make it, a copy carries it elsewhere), and a
// process id read from a name means another process in another namespace or
// after a reboot. The random token cannot be guessed, the record lies where only
// we write, and it holds what tells a live writer from a gone one.
//
// A file that a renaming sets aside is recorded too, with the names of the
// files it swaps names with (noteSetAside), so that whichever process meets
// it later may finish that renaming. Each such note lies in a file of its own
// beside the record ("<token>-<n>"), on disk before the step that sets the
// file aside (no note, no step), and is emptied once the renaming has ended:
// the record holds only what is under way, however long its process lives.
//
// A writer's record goes when the writer ends with none of its work names left;
// one that was killed keeps it until a later process has cleared its leftovers
// (removeLeftoversOfGoneWriters in publisher.h). Without a writable
// application-data folder nothing is recorded: the work goes on, and its
// leftovers, unproven, stay; only a renaming's step that would set a file
// aside is not taken.
//
// Paths are bytes as the file system holds them. Every function may run on any
// thread.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace platform::workrecord
{

// This process's writer token (made at the first call).
QByteArray ownToken();
// 16 lowercase hex digits: the form of a token.
bool isToken(const QByteArray &text);

// A folder as a record lists it: where it was, and which folder it was.
struct RecordedFolder {
    QByteArray path;
    quint64 device = 0;
    quint64 inode = 0;
};

// Records this process and `folder` (once per folder) before a work name is
// made there; the name is held until endWork(). A process ends without its
// record only when it holds no name and has left none behind.
void beginWork(const QByteArray &folder);
void beginWork(int folder); // the folder open as this descriptor
// The same for a folder that only the file-call helper may touch (it may lie
// on a share that stopped answering): `path` with its links resolved, and
// which folder it is, as the helper told them.
void beginWork(const QByteArray &path, quint64 device, quint64 inode);
void beginWork(const RecordedFolder &folder);
void endWork();
// This process may have left a work name that it cannot look for (a call on
// its folder did not return): its record stays when it ends, and a later
// start, or a later run in that folder, clears what is left.
void keepRecord();
// beginWork() and endWork() for a scope.
class HeldWork
{
public:
    explicit HeldWork(const QByteArray &folder) { beginWork(folder); }
    explicit HeldWork(int folder) { beginWork(folder); }
    explicit HeldWork(const RecordedFolder &folder) { beginWork(folder); }
    ~HeldWork() { endWork(); }
    HeldWork(const HeldWork &) = delete;
    HeldWork &operator=(const HeldWork &) = delete;
};
// Records `folder` for names whose life this process does not follow (a
// library's temporary file that goes by itself).
void noteFolder(const QByteArray &folder);

// What a renaming means to do with a file it sets aside: the names of the
// files whose names go round, in their order. The file of each name takes
// the next one's, the last one's takes the first; the file set aside is the
// first name's, and takes the second last, once the others have moved on
// (the last name's file first, the second's last).
struct SetAside {
    QList<QByteArray> names; // two or more
    bool through = false;    // the renaming's other steps have all been made
    // The steps that gave a file a new name beside an old one they could not
    // remove, on a share that cannot tell whether the two still name one
    // file (it shows each name of a file a number of its own): each as its
    // old name and its new one. Unnoted, a later run could not tell such
    // names from names whose files were changed since.
    QList<std::pair<QByteArray, QByteArray>> bothKept;
};
// Records that the name `name` in `folder` is a file set aside for `what`,
// with the folder itself, and syncs it: 0 when that is on disk, else the
// errno why not, or one of the two below, and the step that makes the name
// is not to be taken.
int noteSetAside(const RecordedFolder &folder, const QByteArray &name, const SetAside &what);
// No errno: the note would be larger than one may be (its names too many or
// too long), or the record has reached the size a record may have, however
// much room its disk has.
inline constexpr int noteTooLarge = -1;
inline constexpr int recordFull = -2;
// Why a note could not be written, in the user's words, with the folder it
// is written in: "the application-data folder /home/ann/.local/share/… is
// full", or the size that was reached.
QString whyNotNoted(int error);
// The other steps of the renaming that set `name` aside have all been made.
void noteThrough(const RecordedFolder &folder, const QByteArray &name);
// A step of the renaming that set `name` aside gave a file the name `to`
// beside `from`, which it could not remove, on a share that cannot tell
// whether the two still name one file (SetAside::bothKept). Synced; where it
// cannot be noted, the names are only told apart as well as the share can.
void noteBothKept(const RecordedFolder &folder, const QByteArray &name, const QByteArray &from,
                  const QByteArray &to);
// Nothing lies under `name` any more (it moved on, or was never made): its
// note goes.
void dropSetAside(const RecordedFolder &folder, const QByteArray &name);

enum class Writer {
    Unknown, // no record of the token lists this folder: not ours to touch
    Running, // ours, and its writer may still be at work (or cannot be told)
    Gone,    // ours, and its writer has ended: what it left is a leftover
};

// Tells the writers of the names met in one folder, reading each record once.
class FolderWriters
{
public:
    // `folder`: descriptor of the folder being looked through.
    explicit FolderWriters(int folder);
    // The folder by its device and inode, as the file-call helper told them.
    FolderWriters(quint64 device, quint64 inode);
    Writer writerOf(const QByteArray &token);
    // What the writer of `token` recorded of `name` set aside in this folder
    // (this process: what it noted, recorded or not); nothing from a record
    // that does not name it, as an earlier version's does not.
    std::optional<SetAside> setAsideOf(const QByteArray &token, const QByteArray &name);

private:
    struct Seen {
        Writer writer = Writer::Unknown;
        QHash<QByteArray, SetAside> asides; // as its record lists them
    };
    const Seen &seen(const QByteArray &token);

    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_known = false;
    QHash<QByteArray, Seen> m_seen;
};

// A descriptor of the recorded folder when its path still leads to that very
// folder, else -1. The caller closes it.
int openRecordedFolder(const RecordedFolder &folder);

// A writer that has ended, with the folders its record lists.
struct GoneWriter {
    QByteArray token;
    std::vector<RecordedFolder> folders;
};
std::vector<GoneWriter> goneWriters();
// Drops the record of a gone writer (once none of its names are left).
void forget(const GoneWriter &writer);

// Whether the folder open as `folder` holds a name that carries `token`
// (true when it cannot be read).
bool holdsNameOf(int folder, const QByteArray &token);

// Every name in the folder open as `folder` but "." and ".."; none when it
// cannot be read.
std::optional<QList<QByteArray>> namesIn(int folder);

} // namespace platform::workrecord
