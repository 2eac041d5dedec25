#include "platform/steadyfilesource.h"

#include "platform/filenames.h"
#include "platform/result.h"

#include <QCryptographicHash>
#include <algorithm>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace platform
{

SteadyFileSource::SteadyFileSource(const QString &path, std::string name, int descriptor,
                                   const FileState &expected)
    : PieceInputSource(std::move(name)), m_path(path), m_given(descriptor), m_expected(expected)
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
        for (qpdf_offset_t at = 0; at < endOffset();) {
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
        release();
        throw;
    }
}

qpdf_offset_t SteadyFileSource::endOffset()
{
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

} // namespace platform
