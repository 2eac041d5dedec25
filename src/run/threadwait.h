#pragma once
// Waiting for threads to end without waiting for ever: the window's Stop and
// close ask every run to end at once, then wait a bounded time while the event
// loop keeps serving the screen timers (which show the runs' ends) but not the
// user's input, and go on whether or not every thread has ended.
//
// Main thread.

#include <QList>
#include <chrono>

class QThread;

namespace run
{

// How long the window waits for its runs when it stops them all: a run that
// was asked to abandon its work ends within a page or a program's deadline.
constexpr std::chrono::milliseconds kStopWait{3000};

// True when every thread has ended within `limit`; false when some still run
// as it gives up. Threads that are not running count as ended.
bool waitForThreads(const QList<QThread *> &threads, std::chrono::milliseconds limit);

} // namespace run
