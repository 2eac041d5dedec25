#pragma once
// What the hot folder remembers from one start of the application to the
// next: the PDFs whose TIFF is saved and that are still to be taken out of
// the hot folder (removed, or moved), because their removal or move was
// refused, got no answer or was stopped, or because they stand in the move
// folder already and only their name in the hot folder could not be removed.
// Such a PDF is not converted again at a later start: that start only takes
// it out. Without the record, every start would convert them again.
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
// The file holds one line an entry, in the order they were kept, each with
// its place in that order (one past the last the record held, never a time
// of the clock, which may be set back). The version before took that number
// for seconds of the clock and sorted by it, which keeps that order; it reads
// the lines as they are. The first word says what is left, and it is one that
// version understands: "converted" (its removal or move is left; it did so
// too), "alone" (it stands in the move folder as well, so only its name in
// the hot folder is left; that version left such a file alone, and does not
// move it again). Lines of other words or fields are passed over.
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
        Alone,    // it stands in the move folder too: only its name in the hot folder is to go
        Converted // its TIFF is saved: its removal or its move is left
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
    // it changed since.
    std::optional<Left> find(const Candidate &file) const;
    // Keeps `file` as the look saw it, and what is left of it to do. It is
    // kept in memory whether the file could be written or not; a file kept
    // so already fails as the last write did.
    platform::Status keep(const Candidate &file, Left left);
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
