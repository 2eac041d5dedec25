#pragma once
// What the hot folder remembers from one start of the application to the
// next: the PDFs it converted and could not take out of the hot folder (their
// name there could not be removed, or they could not be moved), which it
// does not convert again while they stay as they are, and those whose TIFF is
// saved while their move or removal got no answer, of which only that is
// left to do. Without it, every start would convert them again.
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
// Entries go once their file is gone from the hot folder or has changed
// (keepOnly()), and the file holds at most kMostEntries of them in
// kMostBytes, the oldest going first. It is written whole, under a
// temporary name moved into place (platform/publisher.h), each time over
// what the file holds then, so the entries of other hot folders stay; it is
// read through the file calls (platform/filenames.h), as a home on a share
// may stop answering: what cannot be read is not written over.
//
// Thread-safe; a call that writes blocks its caller until the file is in
// place.

#include "automator/hotfolder.h"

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
        Alone,    // converted; it stays in the hot folder and is not converted again
        Converted // its TIFF is saved; its move or removal is left to do
    };

    static constexpr int kMostEntries = 4000;
    static constexpr qint64 kMostBytes = 1024 * 1024;

    // The record of the hot folder `hotFolder` (its path as the options give
    // it), kept in `file`: by default the application-data folder's.
    explicit KeptRecord(QByteArray hotFolder, QString file = defaultFile());
    static QString defaultFile();

    // Reads what the file holds for the hot folder; false when it could not
    // be read (not when it is not there yet), and nothing is known then.
    bool load();
    bool loaded() const;
    // What is kept of `file` as the look saw it; none when nothing, or when
    // it changed since.
    std::optional<Left> find(const Candidate &file) const;
    // Keeps `file` as the look saw it, or what is left of it to do.
    void keep(const Candidate &file, Left left);
    // Forgets `file`, taken out of the hot folder now.
    void forget(const Candidate &file);
    // Forgets every file of the hot folder that is not among `present` as it
    // is there now, in a look that listed the folder.
    void keepOnly(const QList<Candidate> &present);

private:
    struct Entry {
        QByteArray hotFolder;
        QByteArray name;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        quint64 number = 0; // 0: not kept, where the hot folder lies on a share
        Left left = Left::Alone;
        qint64 keptAt = 0; // seconds since the epoch: the oldest go first
    };
    // The entries the file holds; none when it could not be read.
    std::optional<QList<Entry>> read() const;
    static bool matches(const Entry &entry, const Candidate &file);
    // Writes the file anew: the other hot folders' entries as the file holds
    // them now, and this one's.
    void write();

    const QByteArray m_hot;
    const QString m_file;
    mutable QMutex m_mutex;
    bool m_loaded = false;
    QHash<QByteArray, Entry> m_entries; // this hot folder's, by name
};

} // namespace automator
