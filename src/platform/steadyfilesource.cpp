#include "platform/steadyfilesource.h"

#include "platform/filenames.h"
#include "platform/result.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

SteadyFileSource::SteadyFileSource(const QString &path, std::string name, int descriptor,
                                   const FileState &expected)
    : m_path(path), m_name(std::move(name)), m_given(descriptor), m_expected(expected)
{
    const FileState now = fileStateOf(descriptor, path);
    if (!m_expected.known())
        m_expected = now;
    m_changed = now != m_expected;
}

SteadyFileSource::~SteadyFileSource()
{
    release(true);
}

std::shared_ptr<SteadyFileSource> SteadyFileSource::held(const QString &path, std::string name)
{
    auto source = std::make_shared<SteadyFileSource>(path, std::move(name), -1, FileState{});
    source->stayOpen(true);
    return source;
}

bool SteadyFileSource::unchanged()
{
    if (!m_changed)
        m_changed = fileStateOf(m_given, m_path) != m_expected;
    return !m_changed;
}

QByteArray SteadyFileSource::digestNow()
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    std::vector<char> chunk(1 << 20);
    const bool held = m_stayOpen;
    m_stayOpen = true;
    bool read = true;
    try {
        for (qpdf_offset_t at = 0;;) {
            const size_t got = readAt(chunk.data(), chunk.size(), at);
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
    return read ? hash.result() : QByteArray();
}

bool SteadyFileSource::sameBytes(const QByteArray &digest)
{
    if (unchanged() && !digest.isEmpty() && digestNow() != digest)
        m_changed = true;
    return !m_changed;
}

void SteadyFileSource::stayOpen(bool open)
{
    m_stayOpen = open;
    release();
    // A run holds all its sources at once: one set aside keeps no buffer.
    if (!open) {
        m_buffer = {};
        m_buffered = 0;
    }
}

qpdf_offset_t SteadyFileSource::findAndSkipNextEOL()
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

void SteadyFileSource::seek(qpdf_offset_t offset, int whence)
{
    qpdf_offset_t base = 0;
    if (whence == SEEK_CUR) {
        base = m_position;
    } else if (whence == SEEK_END) {
        struct stat info {
        };
        const int fd = descriptor();
        const bool known = ::fstat(fd, &info) == 0;
        release();
        if (!known)
            throw std::runtime_error("the source file cannot be read");
        base = qpdf_offset_t(info.st_size);
    }
    if (base + offset < 0)
        throw std::runtime_error("a seek before the start of the source file");
    m_position = base + offset;
}

size_t SteadyFileSource::read(char *buffer, size_t length)
{
    last_offset = m_position;
    if (m_buffer.empty())
        m_buffer.resize(kBufferBytes);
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
            const size_t got = readAt(buffer + done, length - done, m_position);
            done += got;
            m_position += qpdf_offset_t(got);
            break;
        }
        m_buffered = readAt(m_buffer.data(), m_buffer.size(), m_position);
        m_bufferAt = m_position;
        if (m_buffered == 0)
            break;
    }
    return done;
}

void SteadyFileSource::unreadCh(char)
{
    if (m_position > 0)
        --m_position;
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
    if (m_own >= 0 && (always || !m_stayOpen)) {
        ::close(m_own);
        m_own = -1;
    }
}

size_t SteadyFileSource::readAt(char *buffer, size_t length, qpdf_offset_t offset)
{
    const int fd = descriptor();
    ssize_t got = -1;
    do
        got = ::pread(fd, buffer, length, off_t(offset));
    while (got < 0 && errno == EINTR);
    release();
    if (got < 0)
        throw std::runtime_error("the source file cannot be read");
    return size_t(got);
}

} // namespace platform
