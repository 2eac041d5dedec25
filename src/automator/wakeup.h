#pragma once
// The automator loop's waits: a pause that Stop ends at once and that a change
// in the watched folder may end early. The folder is watched with inotify on
// the loop's own thread, so no event loop is needed there; where the kernel
// reports nothing (network folders) the loop's periodic look still finds every
// file.
//
// Threading: wake() from any thread; watch() and wait() on the loop's thread.

#include <QByteArray>
#include <atomic>
#include <sys/types.h>

namespace automator
{

class Wakeup
{
public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup &) = delete;
    Wakeup &operator=(const Wakeup &) = delete;

    // Ends the wait in progress, or the next one, at once.
    void wake();

    // Watches `folder` for arriving and changing files; a folder that was
    // removed and made again is watched anew. Nothing when it cannot be
    // watched, or lies on a mount that may stop answering (a share).
    void watch(const QByteArray &folder);

    // Waits up to `ms`, less when woken or `stop` is set (seen within a
    // fraction of a second even without wake()); with `folderEvents` a change
    // in the watched folder also ends it. Events that came meanwhile are
    // consumed either way.
    void wait(int ms, bool folderEvents, const std::atomic<bool> &stop);

private:
    void drainFolderEvents();

    int m_wakeFd = -1;
    int m_inotifyFd = -1;
    int m_watch = -1;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
};

} // namespace automator
