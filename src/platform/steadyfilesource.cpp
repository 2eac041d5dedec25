/*
 * Gives libqpdf the bytes of a file and keeps track of whether it is still the file first read.
 * Each read asks descriptor() for the caller's descriptor or for the path, opened and compared
 * with m_expected; release() then closes the path's unless it is held open. m_changed and m_unread
 * are never cleared, so after either is set unchanged() stays false without another look.
 */
#include "platform/steadyfilesource.h"

#include "platform/filenames.h"
#include "platform/result.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace platform
{

SteadyFileSource::SteadyFileSource(const QString &path, std::string name, int descriptor,
                                   const FileState &expected)
    : PieceInputSource(std::move(name)), m_path(path), m_given(descriptor), m_expected(expected)
{
    // With a known state, a file that changed before construction is marked at once; otherwise the
    // present state becomes the one to compare with.
    if (m_expected.known())
        note(checkState(descriptor, path, m_expected));
    else
        m_expected = fileStateOf(descriptor, path);
}

void SteadyFileSource::note(const StateCheck &check)
{
    using Standing = StateCheck::Standing;
    m_changed = m_changed || check.changed();
    // A failure without an error number is stored as EIO, because 0 in m_unread means that none
    // was met.
    if (check.standing == Standing::Unreadable || check.standing == Standing::Unanswered ||
        check.standing == Standing::Stopped)
        m_unread = check.error != 0 ? check.error : EIO;
}

SteadyFileSource::~SteadyFileSource()
{
    release(true);
}

std::shared_ptr<SteadyFileSource> SteadyFileSource::held(const QString &path, std::string name)
{
    // Nothing is opened for reading here; the first read opens the path and stayOpen keeps it.
    auto source = std::make_shared<SteadyFileSource>(path, std::move(name), -1, FileState{});
    source->stayOpen(true);
    return source;
}

bool SteadyFileSource::unchanged()
{
    if (!m_changed && m_unread == 0)
        note(checkState(m_given, m_path, m_expected));
    return !m_changed && m_unread == 0;
}

QByteArray SteadyFileSource::digestNow()
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    std::vector<char> chunk(1 << 20);
    const bool held = m_stayOpen;
    // Set directly so that the path is not reopened for every piece; stayOpen() would also release
    // or drop the buffer when set back.
    m_stayOpen = true;
    bool read = true;
    try {
        for (qpdf_offset_t at = 0; at < endOffset();) {
            // A file of 2,500,000 bytes is read as two pieces of 1,048,576 and one of 402,848.
            const size_t got =
                readAt(chunk.data(),
                       size_t(std::min<qpdf_offset_t>(qpdf_offset_t(chunk.size()), endOffset() - at)), at);
            if (got == 0)
                break;
            hash.addData(QByteArrayView(chunk.data(), qsizetype(got)));
            at += qpdf_offset_t(got);
        }
    } catch (const std::exception &) {
        read = false;
    }
    m_stayOpen = held;
    release();
    // Even an empty file has a 20-byte SHA-1 digest, so an empty result can only mean a failed
    // read.
    return read ? hash.result() : QByteArray();
}

bool SteadyFileSource::sameBytes(const QByteArray &digest)
{
    if (unchanged() && !digest.isEmpty()) {
        // Bytes that could not be read again are no sign of a change.
        const QByteArray now = digestNow();
        if (now.isEmpty())
            m_unread = readError() != 0 ? readError() : EIO;
        else if (now != digest)
            m_changed = true;
    }
    return !m_changed && m_unread == 0;
}

void SteadyFileSource::stayOpen(bool open)
{
    m_stayOpen = open;
    release();
    // A run holds all its sources at once: one set aside keeps no buffer.
    if (!open)
        dropBuffer();
}

size_t SteadyFileSource::readAt(char *buffer, size_t length, qpdf_offset_t offset)
{
    const int fd = descriptor();
    try {
        const size_t got = readPieces(fd, buffer, length, offset);
        release();
        return got;
    } catch (const std::exception &) {
        // Closes the path's descriptor on failure too, unless it is held open.
        release();
        throw;
    }
}

qpdf_offset_t SteadyFileSource::endOffset()
{
    // Taken from the first state, so bytes appended later are not read; a negative size counts as
    // 0.
    return qpdf_offset_t(std::max<qint64>(0, m_expected.size));
}

int SteadyFileSource::descriptor()
{
    if (m_given >= 0)
        return m_given;
    if (m_own >= 0)
        return m_own;
    if (m_changed)
        throw std::runtime_error("the source file changed");
    const Result<int> opened = openDocumentFile(m_path, QString());
    // A file that could not be opened for its disk's or its share's sake,
    // or whose opening a Stop ended, is not said to have changed.
    if (!opened && (bytesNotRead(opened.kind()) || opened.kind() == ErrorKind::Stopped)) {
        m_unread = EIO;
        throw std::runtime_error("the source file could not be read");
    }
    // The state is taken from the opened descriptor, so a rename after the opening cannot mislead
    // the comparison. On a mismatch it is closed here, as m_own does not hold it yet.
    if (!opened || fileStateOf(opened.value()) != m_expected) {
        if (opened)
            ::close(opened.value());
        m_changed = true;
        throw std::runtime_error("the source file changed");
    }
    m_own = opened.value();
    return m_own;
}

void SteadyFileSource::release(bool always)
{
    // Only the path's own descriptor is closed, never the caller's; -1 makes the next read open
    // the path anew.
    if (m_own >= 0 && (always || !m_stayOpen)) {
        ::close(m_own);
        m_own = -1;
    }
}

} // namespace platform
