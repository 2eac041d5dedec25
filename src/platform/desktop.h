#pragma once
// Opening a document with the program the desktop associates with its kind.
// The desktop's own tools decide (xdg-mime, xdg-open); they are started with an
// argument list and their output is discarded, so nothing reaches the terminal.
// Main thread; nothing here waits: the answer comes back through the event loop.

#include <QString>
#include <functional>

class QObject;

namespace platform
{

// Asks which program opens `mimeType` and, when there is one, starts it on
// `path` without waiting for it. `failed` is called on `context`'s thread when
// no program is associated with the kind or the desktop's tools are missing;
// it is not called once the program has been started. Nothing is called when
// `context` is gone before the answer.
void openDocument(const QString &path, const QString &mimeType, QObject *context,
                  std::function<void()> failed);

} // namespace platform
