#pragma once
// Who wrote a work file or folder, as a part of its name: this process's id
// and the moment it started (clock ticks since the machine started, as
// /proc/<pid>/stat gives it). A process id alone is given to a new process
// once its writer is gone; with its start it names one process. A clean-up
// removes what such a name names only once that process is gone.
//
// Any thread.

#include <QString>

namespace platform
{

// "<pid>-<start>": this process's.
QString writerTag();

// Whether the process a tag names is gone: there is no process of that id,
// or the one there started at another moment. False for a text that is not a
// tag, and whenever the system cannot tell: what may be someone's is kept.
bool writerGone(const QString &tag);

} // namespace platform
