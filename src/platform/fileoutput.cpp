#include "platform/fileoutput.h"

#include "platform/filenames.h"
#include "platform/publisher.h"
#include "platform/writeall.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{

FileOutputPipeline::FileOutputPipeline(const QString &path) : Pipeline("output file", nullptr), m_path(path)
{
    // Never followed through a link: a name that became something else is not
    // written through. The application makes the file; a private one is made
    // where it did not.
    m_fd = ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        m_error = errno;
}

FileOutputPipeline::~FileOutputPipeline()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FileOutputPipeline::writeOut(unsigned char const *data, size_t length)
{
    if (m_error == 0)
        writeAll(m_fd, reinterpret_cast<const char *>(data), std::int64_t(length), &m_error);
}

void FileOutputPipeline::flush()
{
    const size_t held = m_held;
    m_held = 0;
    writeOut(m_block.data(), held);
}

void FileOutputPipeline::write(unsigned char const *data, size_t length)
{
    if (m_error != 0)
        return;
    if (m_block.empty())
        m_block.resize(kBlockBytes);
    if (m_held + length <= m_block.size()) {
        std::memcpy(m_block.data() + m_held, data, length);
        m_held += length;
        return;
    }
    flush();
    // A chunk as large as a block goes out as it is.
    if (length >= m_block.size()) {
        writeOut(data, length);
        return;
    }
    std::memcpy(m_block.data(), data, length);
    m_held = length;
}

void FileOutputPipeline::finish()
{
    // The application syncs the file when it publishes it.
    if (m_error == 0)
        flush();
}

QString FileOutputPipeline::reason() const
{
    return writeReasonFor(m_path, m_error);
}

} // namespace platform
