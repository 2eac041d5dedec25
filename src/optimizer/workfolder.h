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

namespace pdfoptimizer
{

class WorkFolder
{
public:
    // Makes a work folder in `tempFolder`; it goes with its files when this
    // is destroyed.
    explicit WorkFolder(const QString &tempFolder);
    ~WorkFolder();
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    // Whether the folder could be made; why not, as an errno.
    bool isValid() const { return !m_path.isEmpty(); }
    int error() const { return m_error; }
    QString path() const { return m_path; }

private:
    // Held from before the folder is made until after it is removed.
    platform::workrecord::HeldWork m_held;
    QString m_path;
    int m_error = 0;
};

} // namespace pdfoptimizer
