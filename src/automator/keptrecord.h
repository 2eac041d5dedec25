#pragma once
// What the hot folder remembers from one start of the application to the
// next: the PDFs whose TIFF is saved, or is being placed, and that are still
// to be taken out of the hot folder (removed, or moved), because their
// removal or move was refused, got no answer or was stopped, or because they
// stand in the move folder already and only their name in the hot folder
// could not be removed. Such a PDF is not converted again at a later start:
// that start only takes it out. Without the record, every start would
// convert them again.
//
// It is the application's own, not the user's: a file of the
// application-data folder (app/appdata.h), apart from the preferences, so
// that no settings profile carries it, and never a file in the hot folder.
// One file serves every hot folder. An entry names its hot folder, the PDF's
// name there and what the file said of itself: its size, its modification
// time, and its number where the hot folder lies on a local disk or in
// memory, which keeps one number for a file as long as it lives. A share may
// number its names rather than its files, and number them anew once it is
// mounted again: there a file of the same name, size and modification time
// (to the nanosecond) is taken for the same file. No device number is kept:
// it may be another at the next start. A file that changes is a new drop.
//
// What a file says of itself can be put back (a copy over it of the same
// size, its time set to the old one's), so an entry also keeps its Proof:
// the SHA-256 of the bytes converted, and the TIFF's name, size and SHA-256.
// The loop takes a PDF out, or leaves it to a copy in the move folder, only
// where the bytes read then have that digest; a file that has not is a new
// drop, and its entry goes.
//
// The file holds one line an entry, in the order they were kept, each with
// its place in that order (one past the last the record held, never a time
// of the clock, which may be set back). The first word says what is left:
// "placing" (its TIFF is being put in place: it was kept before, so that a
// kill at any moment leaves no TIFF unrecorded; the loop takes it for
// converted only where the save folder holds that TIFF), "converted" (its
// TIFF is saved: its removal or move is left), "alone" (it stands in the
// move folder as well, so only its name in the hot folder is left). Each
// line has ten fields; lines of other words or fields are passed over. The
// version before wrote seven fields and no digest: its lines prove nothing,
// so they are passed over too, and their PDFs are converted again as new
// drops (a second TIFF, never a file lost); it passes over the lines of this
// one alike, and leaves them out of the file it writes.
//
// Entries go once their file is gone from the hot folder or has changed
// (keepOnly()), and the file holds at most kMostEntries of them in
// kMostBytes, the earliest kept going first. It is written whole, under a
// temporary name moved into place (platform/publisher.h), each time over
// what the file holds then, so the entries of other hot folders stay; it is
// read through the file calls (platform/filenames.h), as a home on a share
// may stop answering. Only a record that is not there ("no such file") is an
// empty one: a record that cannot be read (no permission to read it, a
// symbolic link, a folder or a pipe under its name, a failing disk) is never
// written over, and says why. Its calls finish what they began when the run
// is stopped (platform/filecalls.h SparedScope): a record left unwritten
// would have a later start convert again a PDF whose TIFF stands.
//
// Thread-safe; a call that writes blocks its caller until the file is in
// place.

#include "automator/hotfolder.h"
#include "platform/result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <optional>

namespace automator
{

class KeptRecord
{
public:
    enum class Left {
        Alone,     // it stands in the move folder too: only its name in the hot folder is to go
        Converted, // its TIFF is saved: its removal or its move is left
        Placing    // its TIFF is being put in place: converted only where it stands
    };
    // What tells the PDF converted and its TIFF from any other file.
    struct Proof {
        QByteArray digest;   // SHA-256 of the PDF's bytes as converted
        QByteArray tiffName; // in the save folder, as it was to be placed (a numbered one may be taken)
        qint64 tiffSize = -1;
        QByteArray tiffDigest;
        bool operator==(const Proof &) const = default;
    };
    struct Kept {
        Left left = Left::Alone;
        Proof proof;
    };

    static constexpr int kMostEntries = 4000;
    static constexpr qint64 kMostBytes = 1024 * 1024;

    // The record of the hot folder `hotFolder` (its path as the options give
    // it), kept in `file`: by default the application-data folder's.
    explicit KeptRecord(QByteArray hotFolder, QString file = defaultFile());
    static QString defaultFile();
    QString file() const { return m_file; }

    // The calls below fail with ErrorKind::Unreadable where the file could not
    // be read (then it was not written either), or ErrorKind::WriteFailed
    // where it could not be written; the message is why, in the user's words
    // ("there is no permission to read it", "it is a symbolic link", "the
    // disk is full", "its file or folder stopped answering").

    // Reads what the file holds for the hot folder, and looks at the hot
    // folder (which a look listed just now) to tell whether its files keep
    // their numbers. Nothing is known while it could not be read; a file that
    // is not there holds nothing.
    platform::Status load();
    bool loaded() const;
    // What is kept of `file` as the look saw it; none when nothing, or when
    // it changed since. Its bytes are still to be compared with the proof.
    std::optional<Kept> find(const Candidate &file) const;
    // Keeps `file` as the look saw it, what is left of it to do and its
    // proof. It is kept in memory whether the file could be written or not;
    // a file kept so already fails as the last write did.
    platform::Status keep(const Candidate &file, Left left, const Proof &proof);
    // Forgets `file`, taken out of the hot folder now.
    platform::Status forget(const Candidate &file);
    // Forgets every file of the hot folder that is not among `present` as it
    // is there now, in a look that listed the folder.
    platform::Status keepOnly(const QList<Candidate> &present);

private:
    struct Entry {
        QByteArray hotFolder;
        QByteArray name;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        quint64 number = 0; // 0: not kept, where the hot folder lies on a share
        Left left = Left::Alone;
        Proof proof;
        // Its place in the order the entries were kept: the earliest go
        // first. -1: kept since the file was last written, to take the next.
        qint64 order = -1;
    };
    // The entries the file holds, in its order.
    platform::Result<QList<Entry>> read() const;
    static bool matches(const Entry &entry, const Candidate &file);
    // Writes the file anew: the other hot folders' entries as the file holds
    // them now, and this one's.
    platform::Status write();

    const QByteArray m_hot;
    const QString m_file;
    mutable QMutex m_mutex;
    bool m_loaded = false;
    bool m_numbered = false;            // the hot folder keeps a file's number: told as it is loaded
    QHash<QByteArray, Entry> m_entries; // this hot folder's, by name
    platform::Status m_written;         // the last write: whether the file holds them
};

} // namespace automator
