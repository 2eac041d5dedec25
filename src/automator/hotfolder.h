#pragma once
// Looking at the hot folder: which entries are PDFs to take, and when a PDF has
// finished arriving.
//
// A candidate is a regular file (no link, folder, FIFO or device: checked with
// lstat, so nothing outside the folder is reached) whose name ends in ".pdf"
// in any letter case and does not begin with "." (hidden names are our own
// temporary files and the partial files of copy tools). A candidate has
// settled when two looks a settle delay apart saw the same file, size and
// modification time, and no process holds it open for writing where the
// kernel can tell (a read lease).
//
// A folder, FIFO, device or socket under such a name is no candidate but is
// told apart, so the loop can say what it is; it is never opened. So is a
// link that leads to one of them, or to nothing (it dangles, it loops): what
// it leads to is looked at, never opened. A link to a regular file is passed
// over as it is.
//
// Every look goes through the file-call helper (platform/filenames.h): a
// folder or file on a share that stopped answering is said to be so, never
// waited for in the calling thread beyond the stuck stretch, and a stop of
// the calling thread's work ends the look at once.
//
// Pure functions and a small value tracker; any thread.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <optional>
#include <sys/types.h>

namespace automator
{

struct FileSignature {
    dev_t dev = 0;
    ino_t ino = 0;
    qint64 size = -1;
    qint64 mtimeNs = 0;
    friend bool operator==(const FileSignature &, const FileSignature &) = default;
};
size_t qHash(const FileSignature &signature, size_t seed = 0);

struct Candidate {
    QByteArray name; // as the file system holds it
    QByteArray path;
    FileSignature signature;
    // When the looks first saw this signature (the caller's clock, ms): the
    // file has not changed since, as far as the looks can tell.
    qint64 unchangedSince = 0;
};

// A folder, FIFO, device or socket under a candidate's name, or a link to one
// of them or to nothing. `dev` and `ino` are the entry's own (a link's, not
// its target's).
struct NotADocument {
    enum class What {
        Folder,
        Special, // a FIFO, a device or a socket
        Nothing  // a link that leads to no file
    };
    QByteArray name;
    dev_t dev = 0;
    ino_t ino = 0;
    What what = What::Special;
    friend bool operator==(const NotADocument &, const NotADocument &) = default;
};
size_t qHash(const NotADocument &entry, size_t seed = 0);

struct FolderLook {
    bool found = false; // the folder exists and could be listed
    // Nothing could be told: the folder did not answer (its share stopped
    // answering), or the look was stopped.
    bool unanswered = false;
    bool stopped = false;
    QList<Candidate> files;
    QList<NotADocument> notDocuments;
};

bool isCandidateName(const QByteArray &name);
FolderLook lookAt(const QByteArray &folder);

// The signature of the entry at `path` without following a link: size -1
// when it is gone or not a regular file; none when that cannot be told (it
// did not answer, or the look was stopped).
std::optional<FileSignature> signatureOf(const QByteArray &path);

// Remembers the last look and tells which candidates have not changed since.
class SettleTracker
{
public:
    // The candidates of `look` that the previous look saw unchanged, oldest
    // modification first (then by name), each with the time `nowMs` of the
    // look that first saw it as it is now.
    QList<Candidate> settled(const QList<Candidate> &look, qint64 nowMs = 0);
    // Whether the last look held candidates that had not settled yet.
    bool waiting() const { return m_waiting; }
    void reset();

private:
    struct Seen {
        FileSignature signature;
        qint64 since = 0;
    };
    QHash<QByteArray, Seen> m_previous;
    bool m_waiting = false;
};

} // namespace automator
