#include "optimizer/workfolder.h"

#include "platform/filenames.h"
#include "platform/publisher.h"

namespace pdfoptimizer
{

WorkFolder::WorkFolder(const QString &tempFolder)
    : m_held(platform::nativePath(tempFolder)), m_folder(platform::workFolderPattern(tempFolder))
{
}

} // namespace pdfoptimizer
