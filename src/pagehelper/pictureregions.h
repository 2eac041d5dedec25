#pragma once
// The application's side of the picture memory recycled between a page
// helper's requests. A picture the helper hands back lies in a region of
// shared memory that both processes keep mapped; when the last picture over
// it goes, the region waits here to be lent to the same helper for its next
// picture, so that neither process touches fresh memory for every page.
//
// What keeps a region safe to read: it is lent only to the helper that wrote
// it, only while no picture lies in it; a region lent to a helper that did
// not answer, or that was replaced since, is never lent again (the pool kills
// and reaps a helper before it replaces it). Few regions wait: a bounded
// number for each helper and in bytes for all, none that waited past the idle
// time unless the pool is held, and none once the pool goes.
//
// Thread-safe; pictures may go on any thread, after the pool too.

#include "pagehelper/pagehelperprotocol.h"

#include <QImage>
#include <memory>
#include <thread>

namespace platform
{

class PictureRegions
{
public:
    struct Limits {
        int perHelper = 2;                       // regions waiting for each helper
        qint64 waitingBytes = qint64(512) << 20; // regions waiting, for all helpers
        // Regions of each helper at all, waiting or under pictures: each
        // holds a file open, so pictures kept by the hundred come in files
        // of their own instead.
        int heldPerHelper = 8;
        int idleMs = 2000; // a region that waits this long is given back
    };
    struct Region;
    struct State;

    PictureRegions(int helpers, Limits limits);
    ~PictureRegions();
    PictureRegions(const PictureRegions &) = delete;
    PictureRegions &operator=(const PictureRegions &) = delete;

    // A waiting region of the helper in `slot` to lend it for one request
    // (the largest; null when none waits), its id and its file.
    Region *lend(int slot);
    static quint64 idOf(const Region *region);
    static int fileOf(const Region *region);
    // A name for a region the helper in `slot` may make during its next
    // request; 0 when it holds as many as it may.
    quint64 newId(int slot);
    // The regions of the helper in `slot` that still exist, lent or waiting or
    // under a picture.
    QList<quint64> held(int slot) const;

    // The helper answered and wrote nothing in the lent region that anyone
    // reads: it waits again.
    void giveBack(Region *region);
    // The helper did not answer (it was killed and reaped, or died): the
    // region is never lent again.
    void drop(Region *region);
    // The answer's picture in the lent region; null (and the region waits
    // again) when the answer does not describe a picture that fits in it.
    QImage pictureIn(Region *region, const pagehelper::Answer &answer);
    // The answer's picture in a region the helper made, named `id`, whose file
    // came with the answer; it joins the helper's regions. Null when the file
    // is not what such a region must be. Takes ownership of `fd`.
    QImage adopt(int slot, quint64 id, int fd, const pagehelper::Answer &answer);
    // The helper in `slot` was stopped: none of its regions is lent again.
    void helperReplaced(int slot);

    // While held (a run or queue holds the pool), waiting regions wait
    // however long; when no longer held, every waiting region is given back
    // at once, and those that wait after that only for the idle time.
    void setHeld(bool held);

    // How many regions wait now (for tests and diagnostics).
    int waiting() const;

private:
    std::shared_ptr<State> m_state;
    std::thread m_janitor; // gives back the regions that waited too long
};

} // namespace platform
