#pragma once
// A document's bytes as libqpdf reads them: read at the offsets asked
// (pread), in pieces of documentReadPiece (platform/filenames.h), into a
// buffer that outlives libqpdf's seeks. libqpdf goes back and forth over the
// same few kilobytes while it reads a document's tables (a seek before each
// entry of a cross-reference table), and on a slow share (a network share, a
// FUSE mount that bypasses the page cache) every read again costs as much as
// the first: the buffer serves them. Nothing is asked past the file's end,
// where such a share may take as long to say there is nothing as to give a
// piece.
//
// Whatever parses a user's PDF with libqpdf reads it so (platform/steadyfilesource.h).
// One thread at a time.

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <QString>
#include <qpdf/InputSource.hh>

#include <string>
#include <vector>

namespace platform
{

class PieceInputSource : public InputSource
{
public:
    // `name` names the reading in libqpdf's messages.
    explicit PieceInputSource(std::string name);

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const &getName() const override { return m_name; }
    qpdf_offset_t tell() override { return m_position; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { m_position = 0; }
    size_t read(char *buffer, size_t length) override;
    void unreadCh(char) override;
    // The error (errno) the last read that failed met, 0 when none failed:
    // the file's bytes could not be read, whatever they hold.
    int readError() const { return m_readError; }

protected:
    // Up to `length` bytes from `offset`, fewer only at the file's end;
    // throws when the file cannot be read.
    virtual size_t readAt(char *buffer, size_t length, qpdf_offset_t offset) = 0;
    // The file's size, past which nothing is read.
    virtual qpdf_offset_t endOffset() = 0;
    // Lets the buffer go until the next read.
    void dropBuffer();
    // readAt() through a descriptor, in pieces.
    size_t readPieces(int fd, char *buffer, size_t length, qpdf_offset_t offset);

private:
    std::string m_name;
    qpdf_offset_t m_position = 0;
    std::vector<char> m_buffer; // from the first read
    qpdf_offset_t m_bufferAt = 0;
    size_t m_buffered = 0;
    int m_readError = 0;
};

// A document file opened by its path for as long as the source lives. The
// constructor throws, as libqpdf's own file source does, when the file cannot
// be opened or told.
class DocumentInputSource : public PieceInputSource
{
public:
    explicit DocumentInputSource(const QString &path);
    ~DocumentInputSource() override;
    DocumentInputSource(const DocumentInputSource &) = delete;
    DocumentInputSource &operator=(const DocumentInputSource &) = delete;

protected:
    size_t readAt(char *buffer, size_t length, qpdf_offset_t offset) override;
    qpdf_offset_t endOffset() override { return m_size; }

private:
    int m_fd = -1;
    qpdf_offset_t m_size = 0;
};

} // namespace platform
