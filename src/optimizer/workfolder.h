#pragma once
// The optimizer's work folder in the temporary folder: its pictures' work
// files live there while a run works. Its name carries this process's writer
// token ("folvane-optimizer-<token>-XXXXXX", platform::workFolderPattern), and
// the temporary folder is recorded before the folder is made and held while
// it lives (platform/workrecord.h). The folder of a run that was killed is
// cleared at the next start of the application, with the other leftovers of
// gone writers (platform::removeLeftoversOfGoneWriters); no folder of a run
// still at work, nor anything a user made, ever is.
//
// Any thread.

#include "platform/workrecord.h"

#include <QString>
#include <QTemporaryDir>

namespace pdfoptimizer
{

class WorkFolder
{
public:
    // Makes a work folder in `tempFolder`; it goes with its files when this
    // is destroyed.
    explicit WorkFolder(const QString &tempFolder);
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    // Whether the folder could be made.
    bool isValid() const { return m_folder.isValid(); }
    QString path() const { return m_folder.path(); }

private:
    // Held from before the folder is made until after it is removed.
    platform::workrecord::HeldWork m_held;
    QTemporaryDir m_folder;
};

} // namespace pdfoptimizer
