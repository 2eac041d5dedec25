/*
 * Hands blocks on until a write fails; later ones are dropped, so the first error is the one kept.
 */
#include "bates/savefilepipeline.h"

namespace bates
{

SaveFilePipeline::SaveFilePipeline(platform::PendingFile &file) : Pipeline("save file", nullptr), m_file(file)
{
}

void SaveFilePipeline::write(unsigned char const *data, size_t len)
{
    if (m_status.ok())
        m_status = m_file.write(reinterpret_cast<const char *>(data), qint64(len));
}

void SaveFilePipeline::finish()
{
}

} // namespace bates
