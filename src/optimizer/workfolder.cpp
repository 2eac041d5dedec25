#include "optimizer/workfolder.h"

#include "platform/filenames.h"
#include "platform/publisher.h"

#include <QDir>

#include <cerrno>
#include <cstdlib>

namespace pdfoptimizer
{

WorkFolder::WorkFolder(const QString &tempFolder) : m_held(platform::nativePath(tempFolder))
{
    // Made here rather than by QTemporaryDir: why it could not be made is
    // the user's to know (a full or read-only temporary folder).
    QByteArray pattern = platform::nativePath(platform::workFolderPattern(tempFolder));
    if (::mkdtemp(pattern.data()))
        m_path = platform::pathFromNative(pattern);
    else
        m_error = errno;
}

WorkFolder::~WorkFolder()
{
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

} // namespace pdfoptimizer
