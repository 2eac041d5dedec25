#include "bates/savefilepipeline.h"

#include <QSaveFile>

namespace bates
{

SaveFilePipeline::SaveFilePipeline(QSaveFile &file) : Pipeline("save file", nullptr), m_file(file)
{
}

void SaveFilePipeline::write(unsigned char const *data, size_t len)
{
    while (len > 0 && !m_failed) {
        const qint64 written = m_file.write(reinterpret_cast<const char *>(data), qint64(len));
        if (written <= 0) {
            m_failed = true;
            m_file.cancelWriting();
            break;
        }
        data += written;
        len -= size_t(written);
    }
}

void SaveFilePipeline::finish()
{
    if (!m_failed && !m_file.flush()) {
        m_failed = true;
        m_file.cancelWriting();
    }
}

} // namespace bates
