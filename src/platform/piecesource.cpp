/*
 * Serves libqpdf's reads from one buffered window over the file, so that a seek only moves a
 * position and nearby reads cost no new system call. read() takes what the window holds and asks
 * the subclass's readAt() for the rest, never past endOffset(). A subclass can hand readAt() on to
 * readPieces(), which turns a failed read into an exception and keeps its errno.
 */
#include "platform/piecesource.h"

#include "platform/filenames.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

PieceInputSource::PieceInputSource(std::string name) : m_name(std::move(name))
{
}

qpdf_offset_t PieceInputSource::findAndSkipNextEOL()
{
    // The offset of the next line end, and the position after it and any
    // line ends that follow (the end of the file when there is none).
    char chunk[4096];
    for (;;) {
        const qpdf_offset_t at = m_position;
        const size_t got = read(chunk, sizeof chunk);
        if (got == 0)
            return m_position;
        const void *cr = std::memchr(chunk, '\r', got);
        const void *lf = std::memchr(chunk, '\n', got);
        // The nearer of the two wins: with "\r\n" at offset 10 this finds 10, and the loop below
        // leaves the position at 12.
        const char *end = static_cast<const char *>(!cr ? lf : !lf ? cr : std::min(cr, lf));
        if (!end)
            continue;
        const qpdf_offset_t found = at + (end - chunk);
        m_position = found + 1;
        char ch = 0;
        while (read(&ch, 1) == 1) {
            if (ch != '\r' && ch != '\n') {
                unreadCh(ch);
                break;
            }
        }
        return found;
    }
}

void PieceInputSource::seek(qpdf_offset_t offset, int whence)
{
    const qpdf_offset_t base = whence == SEEK_CUR ? m_position : whence == SEEK_END ? endOffset() : 0;
    // A position past the end is accepted; read() then gives 0 bytes.
    if (base + offset < 0)
        throw std::runtime_error("a seek before the start of the source file");
    m_position = base + offset;
}

size_t PieceInputSource::read(char *buffer, size_t length)
{
    last_offset = m_position;
    const qpdf_offset_t end = endOffset();
    if (m_position >= end)
        return 0;
    length = size_t(std::min<qpdf_offset_t>(qpdf_offset_t(length), end - m_position));
    if (m_buffer.empty())
        m_buffer.resize(size_t(documentReadPiece));
    size_t done = 0;
    while (done < length) {
        if (m_position >= m_bufferAt && m_position < m_bufferAt + qpdf_offset_t(m_buffered)) {
            const size_t from = size_t(m_position - m_bufferAt);
            const size_t n = std::min(length - done, m_buffered - from);
            std::memcpy(buffer + done, m_buffer.data() + from, n);
            done += n;
            m_position += qpdf_offset_t(n);
            continue;
        }
        // Large reads go straight through; small ones fill the buffer.
        if (length - done >= m_buffer.size()) {
            // Bypasses the window, which stays valid for its own offsets. readAt() comes up short
            // only at the file's end, so one call is enough.
            const size_t got = readAt(buffer + done, length - done, m_position);
            done += got;
            m_position += qpdf_offset_t(got);
            break;
        }
        m_buffered = readAt(m_buffer.data(),
                            size_t(std::min<qpdf_offset_t>(qpdf_offset_t(m_buffer.size()), end - m_position)),
                            m_position);
        m_bufferAt = m_position;
        // The file may have shrunk below endOffset(): stopping here returns the bytes gathered so
        // far instead of looping forever.
        if (m_buffered == 0)
            break;
    }
    return done;
}

void PieceInputSource::unreadCh(char)
{
    if (m_position > 0)
        --m_position;
}

void PieceInputSource::dropBuffer()
{
    m_buffer = {};
    // With no bytes counted, the window test in read() fails whatever m_bufferAt says, and the
    // next read that has bytes to fetch allocates again.
    m_buffered = 0;
}

size_t PieceInputSource::readPieces(int fd, char *buffer, size_t length, qpdf_offset_t offset)
{
    const qint64 got = readDocumentPieces(fd, buffer, qint64(length), qint64(offset));
    if (got < 0) {
        // Saved before the exception is built, since that may overwrite errno.
        m_readError = errno;
        throw std::runtime_error("the source file cannot be read");
    }
    return size_t(got);
}

DocumentInputSource::DocumentInputSource(const QString &path)
    : PieceInputSource(nativePath(path).toStdString())
{
    m_fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info {
    };
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
        // The destructor does not run for a constructor that throws, so the descriptor is closed
        // here.
        if (m_fd >= 0)
            ::close(m_fd);
        throw std::runtime_error("the source file cannot be opened");
    }
    m_size = qpdf_offset_t(info.st_size);
}

DocumentInputSource::~DocumentInputSource()
{
    ::close(m_fd);
}

size_t DocumentInputSource::readAt(char *buffer, size_t length, qpdf_offset_t offset)
{
    return readPieces(m_fd, buffer, length, offset);
}

} // namespace platform
