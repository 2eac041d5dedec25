#pragma once
// A file read by libqpdf through one descriptor, in pieces kept across the
// library's seeks (platform/piecesource.h), so that no other reader of the
// descriptor moves what this one reads and no read or seek of the library's
// costs a system call of its own.
//
// The descriptor is one the caller holds (the one a run opened at its start,
// which stays with the file it named then whatever is renamed over its
// name), or the path opened for each read and closed after it (unless held
// open), as libqpdf's ClosedFileInputSource does, so that a merge of
// thousands of files keeps few descriptors, and then only while it is the
// file first read. Either way the file is compared with what was first read
// (its state, change time included) before it is read and whenever
// unchanged() asks, so a file replaced or changed part way through is found
// out rather than taken as a mix of two files.
//
// A read that fails throws, as libqpdf's own sources do. Used by one thread
// at a time.

#include "platform/filestate.h"
#include "platform/piecesource.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <string>

namespace platform
{

class SteadyFileSource : public PieceInputSource
{
public:
    // `descriptor` (>= 0) is read through and stays the caller's; `expected`
    // is the file's state as the run first read it (unknown: as it is now).
    // `name` is what libqpdf's messages call the file.
    SteadyFileSource(const QString &path, std::string name, int descriptor, const FileState &expected);
    ~SteadyFileSource() override;
    // A file read by its path as it stands now, held open from the first
    // read for as long as the source lives: a file this process wrote, read
    // back, or one a job reads whole.
    static std::shared_ptr<SteadyFileSource> held(const QString &path, std::string name);
    SteadyFileSource(const SteadyFileSource &) = delete;
    SteadyFileSource &operator=(const SteadyFileSource &) = delete;

    bool changed() const { return m_changed; }
    // The system's error (an errno) met where the file's state or bytes
    // were read again to compare them: its disk or share failed, so whether
    // it changed cannot be told, and it is not said to have; 0 when none was.
    int unreadState() const { return m_unread; }
    FileState state() const { return m_expected; }
    // Whether the file stands as first read now: false once it changed, or
    // once its state could not be read (unreadState()).
    bool unchanged();
    // A digest of the file's bytes as they stand now, read through the
    // descriptor past any buffer; empty when they cannot be read.
    QByteArray digestNow();
    // Whether the file stands as first read and, when `digest` is given,
    // still holds the bytes it gave then; once not, it is changed (or, where
    // they could not be read again, unreadState() says why). Its
    // state alone tells a change but for one within the clock's tick of the
    // first read; the bytes are read again only when asked.
    bool sameBytes(const QByteArray &digest);
    // Holds a file read by its path open between reads (or lets it go; one
    // let go keeps no buffer either).
    void stayOpen(bool open);

protected:
    size_t readAt(char *buffer, size_t length, qpdf_offset_t offset) override;
    // The file as first read: one that changed since is refused whatever it
    // holds now.
    qpdf_offset_t endOffset() override;

private:
    // The descriptor to read through: the given one, or the path opened as
    // the file first read (else the read fails and the file is changed).
    int descriptor();
    void release(bool always = false);
    // Takes what a look at the file's state found.
    void note(const StateCheck &check);

    QString m_path;
    int m_given = -1; // the caller's descriptor
    int m_own = -1;   // the path's, while it is open
    FileState m_expected;
    bool m_stayOpen = false;
    bool m_changed = false;
    int m_unread = 0;
};

} // namespace platform
