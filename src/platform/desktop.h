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

// Why a document was not opened.
enum class OpenFailure {
    NoTools,     // xdg-mime or xdg-open (the package xdg-utils) is not installed
    ToolsFailed, // they are there but could not be started, or gave no answer in time
    NoProgram,   // no program is associated with the document's kind
};

// Asks which program opens `mimeType` and, when there is one, starts it on
// `path` without waiting for it. `failed` is called on `context`'s thread with
// the reason when it cannot be done; it is not called once the program has
// been started. Nothing is called when `context` is gone before the answer.
void openDocument(const QString &path, const QString &mimeType, QObject *context,
                  std::function<void(OpenFailure)> failed);

} // namespace platform
