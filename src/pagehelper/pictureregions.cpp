/*
 * Keeps mapped shared-memory files in circulation between one helper slot and the pictures laid
 * over them. A region enters through adopt(), gets a QImage over it in pictureIn(), and returns
 * through pictureGone() when the last copy of that image goes; lend() then hands it out again. All
 * bookkeeping sits in one State behind one mutex, shared by the pool, its janitor thread and every
 * region, so a picture can outlive the pool. The methods of State expect that mutex to be held
 * already, while those of PictureRegions take it themselves.
 */
#include "pagehelper/pictureregions.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform
{

struct PictureRegions::Region {
    // Shared, so a region under a picture still finds its mutex after the pool is gone. A waiting
    // region thus keeps alive the State that lists it, a cycle the pool's destructor breaks by
    // emptying the lists.
    std::shared_ptr<State> state;
    quint64 id = 0;
    int fd = -1;
    const uchar *address = nullptr;
    size_t bytes = 0;
    int slot = 0;
    quint64 generation = 0;                      // of the helper it belongs to
    std::chrono::steady_clock::time_point since; // waiting since
};

struct PictureRegions::State {
    struct Helper {
        quint64 generation = 0;
        std::vector<Region *> waiting;
        // Ids from adopt() until destroy(), so lent regions and those under pictures count too,
        // unlike in the waiting list.
        QList<quint64> held;
    };
    mutable std::mutex mutex;
    std::condition_variable waitingChanged;
    Limits limits;
    bool closed = false;
    bool held = false;
    quint64 lastId = 0;
    // Equals the summed bytes of all waiting lists; whoever adds or removes an entry adjusts it
    // under the same lock.
    qint64 waitingBytes = 0;
    std::vector<Helper> helpers;

    // Unmaps and forgets a region nobody reads or lends any more.
    void destroy(Region *region)
    {
        helpers[size_t(region->slot)].held.removeOne(region->id);
        ::munmap(const_cast<uchar *>(region->address), region->bytes);
        ::close(region->fd);
        delete region;
    }
    void dropWaiting(Helper &helper)
    {
        for (Region *region : std::exchange(helper.waiting, {})) {
            waitingBytes -= qint64(region->bytes);
            destroy(region);
        }
    }
    void giveBack(Region *region)
    {
        Helper &helper = helpers[size_t(region->slot)];
        const bool room = int(helper.waiting.size()) < limits.perHelper &&
                          waitingBytes + qint64(region->bytes) <= limits.waitingBytes;
        // With the default limits, a third region for a slot that has two waiting is unmapped
        // here, as is one whose slot's generation has moved on since it was adopted.
        if (closed || region->generation != helper.generation || !room) {
            destroy(region);
            return;
        }
        region->since = std::chrono::steady_clock::now();
        helper.waiting.push_back(region);
        waitingBytes += qint64(region->bytes);
        waitingChanged.notify_all();
    }
    // Sleeps while nothing waits; gives back what waited past the idle time.
    void janitor()
    {
        std::unique_lock lock(mutex);
        const auto idle = std::chrono::milliseconds(limits.idleMs);
        while (!closed) {
            // The maximum stands for no deadline: it remains when nothing waits or the pool is
            // held, and the thread then sleeps until notified. Otherwise the earliest expiry wins:
            // waiting since 10.0 s with 2000 ms idle, it wakes at 12.0 s.
            auto next = std::chrono::steady_clock::time_point::max();
            const auto now = std::chrono::steady_clock::now();
            for (Helper &helper : helpers) {
                if (held)
                    break;
                for (auto it = helper.waiting.begin(); it != helper.waiting.end();) {
                    if (now - (*it)->since >= idle) {
                        waitingBytes -= qint64((*it)->bytes);
                        destroy(*it);
                        it = helper.waiting.erase(it);
                    } else {
                        next = std::min(next, (*it)->since + idle);
                        ++it;
                    }
                }
            }
            if (next == std::chrono::steady_clock::time_point::max())
                waitingChanged.wait(lock);
            else
                waitingChanged.wait_until(lock, next);
        }
    }
};

namespace
{

void pictureGone(void *info)
{
    auto *region = static_cast<PictureRegions::Region *>(info);
    // The region keeps its state alive until it is settled.
    const std::shared_ptr<PictureRegions::State> state = region->state;
    // Declared after the shared pointer, so the mutex is unlocked before what may be the last
    // reference to its State goes.
    std::lock_guard lock(state->mutex);
    state->giveBack(region);
}

} // namespace

PictureRegions::PictureRegions(int helpers, Limits limits) : m_state(std::make_shared<State>())
{
    m_state->limits = limits;
    m_state->helpers.resize(size_t(std::max(1, helpers)));
    // Started last, because the janitor reads the limits and helpers at once. Its plain pointer
    // stays valid since the destructor joins the thread before m_state is released.
    m_janitor = std::thread([state = m_state.get()] { state->janitor(); });
}

PictureRegions::~PictureRegions()
{
    {
        std::lock_guard lock(m_state->mutex);
        // Set under the mutex, so the janitor cannot miss it between its check and its sleep.
        // Regions still lent or under pictures are destroyed when they come back.
        m_state->closed = true;
        for (State::Helper &helper : m_state->helpers)
            m_state->dropWaiting(helper);
    }
    m_state->waitingChanged.notify_all();
    m_janitor.join();
}

// The slot must be within the helpers given at construction. The region leaves the waiting list,
// so the janitor cannot take it, and the caller must settle it once: by giveBack(), drop() or
// pictureIn().
PictureRegions::Region *PictureRegions::lend(int slot)
{
    std::lock_guard lock(m_state->mutex);
    auto &waiting = m_state->helpers[size_t(slot)].waiting;
    if (waiting.empty())
        return nullptr;
    const auto largest = std::max_element(
        waiting.begin(), waiting.end(), [](const Region *a, const Region *b) { return a->bytes < b->bytes; });
    Region *region = *largest;
    waiting.erase(largest);
    m_state->waitingBytes -= qint64(region->bytes);
    return region;
}

quint64 PictureRegions::idOf(const Region *region)
{
    return region ? region->id : 0;
}

int PictureRegions::fileOf(const Region *region)
{
    return region ? region->fd : -1;
}

quint64 PictureRegions::newId(int slot)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->helpers[size_t(slot)].held.size() >= m_state->limits.heldPerHelper)
        return 0;
    // Counts up before returning, so ids start at 1, are not shared between slots, and leave 0 to
    // mean none.
    return ++m_state->lastId;
}

QList<quint64> PictureRegions::held(int slot) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->helpers[size_t(slot)].held;
}

void PictureRegions::giveBack(Region *region)
{
    if (!region)
        return;
    std::lock_guard lock(m_state->mutex);
    m_state->giveBack(region);
}

void PictureRegions::drop(Region *region)
{
    if (!region)
        return;
    std::lock_guard lock(m_state->mutex);
    m_state->destroy(region);
}

QImage PictureRegions::pictureIn(Region *region, const pagehelper::Answer &answer)
{
    const qint64 bytes = pagehelper::pictureBytes(answer);
    if (bytes <= 0 || bytes > qint64(region->bytes)) {
        giveBack(region);
        return {};
    }
    // Read-only over the region: a picture that is changed copies itself
    // first, and the region comes back when the last copy of this one goes.
    QImage picture(region->address, answer.width, answer.height, answer.bytesPerLine, answer.format,
                   pictureGone, region);
    // A picture Qt does not take never gives its region back itself.
    if (picture.isNull()) {
        giveBack(region);
        return {};
    }
    if (answer.format == QImage::Format_Mono)
        picture.setColorTable(answer.colorTable);
    return picture;
}

QImage PictureRegions::adopt(int slot, quint64 id, int fd, const pagehelper::Answer &answer)
{
    struct stat info {
    };
    const int seals = ::fcntl(fd, F_GET_SEALS);
    // Its size sealed, so that no mapping of it can ever reach past its end.
    const int sizeSeals = F_SEAL_SHRINK | F_SEAL_GROW;
    // A failed F_GET_SEALS yields -1, whose bits are all set and would pass the mask test, hence
    // the separate sign check.
    const bool sound = fd >= 0 && seals >= 0 && (seals & sizeSeals) == sizeSeals && ::fstat(fd, &info) == 0 &&
                       info.st_size > 0 && info.st_size <= pagehelper::maxRecycledBytes;
    void *address = sound ? ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (address == MAP_FAILED) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    // The region owns the descriptor from here; it stays open beside the mapping so that fileOf()
    // can pass it on when the region is lent.
    auto *region =
        new Region{m_state, id, fd, static_cast<const uchar *>(address), size_t(info.st_size), slot, 0, {}};
    {
        std::lock_guard lock(m_state->mutex);
        State::Helper &helper = m_state->helpers[size_t(slot)];
        region->generation = helper.generation;
        helper.held.push_back(id);
    }
    // Called after the lock's block has ended: pictureIn() may call giveBack(), which locks the
    // same non-recursive mutex.
    return pictureIn(region, answer);
}

void PictureRegions::helperReplaced(int slot)
{
    std::lock_guard lock(m_state->mutex);
    State::Helper &helper = m_state->helpers[size_t(slot)];
    // Reaches the regions not in the list: one adopted at generation 0 and still under a picture
    // no longer matches 1, and is destroyed on its return.
    ++helper.generation;
    m_state->dropWaiting(helper);
}

void PictureRegions::setHeld(bool held)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->held = held;
        if (!held)
            for (State::Helper &helper : m_state->helpers)
                m_state->dropWaiting(helper);
    }
    // Wakes the janitor to work out its deadline anew, as the flag decides whether it looks at the
    // lists at all.
    m_state->waitingChanged.notify_all();
}

int PictureRegions::waiting() const
{
    std::lock_guard lock(m_state->mutex);
    int count = 0;
    for (const State::Helper &helper : m_state->helpers)
        count += int(helper.waiting.size());
    return count;
}

} // namespace platform
