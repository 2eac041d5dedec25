#pragma once
// One memory budget shared by every page helper of the application, whichever
// pool started it (the previews', the runs', the lists' probe), and by the
// qf processes that rewrite or stamp one file each (pdf/qfprocess.h). A helper holds
// a share of it while it lives: what its request in work may take, and after
// it has answered, what it still holds (see pagehelper/pagehelperprotocol.h,
// "Bounds"). A helper works under an address-space limit of its own program
// plus its share, so the helpers together never map more than the budget
// beyond their programs, however many documents ask for more.
//
// Requests that find no room wait in turn, earliest first; while the first
// waits, the helpers that hold memory without work (idle ones that keep a
// document or heap for their next page) are asked to give it back. A request
// that asks for more than the whole budget is given the whole budget, once
// every other share has been given back: alone.
//
// Thread-safe. Shares are plain numbers: the holder gives back what it took.

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace platform
{

class HelperBudget
{
public:
    // The application's: three quarters of its memory budget
    // (memory::budgetBytes()); the rest is the application's own.
    static HelperBudget &process();

    explicit HelperBudget(qint64 bytes);
    HelperBudget(const HelperBudget &) = delete;
    HelperBudget &operator=(const HelperBudget &) = delete;

    qint64 total() const { return m_total; }
    qint64 used() const;

    // Takes `bytes` (at most total()) at once when there is room and nobody
    // waits before; false, and nothing taken, otherwise.
    bool tryTake(qint64 bytes);
    // Takes `bytes` (at most total()), waiting in turn for room; the bytes
    // taken, or -1 when `cancel` turned true first (nothing taken then).
    qint64 take(qint64 bytes, const std::atomic<bool> *cancel = nullptr);
    // The same, cancelled when `cancelled` answers true.
    qint64 take(qint64 bytes, const std::function<bool()> &cancelled);
    void give(qint64 bytes);

    // What can give back memory held without work (a pool's idle helpers).
    // Called from a waiting thread without any lock of the budget held; it
    // must give() what it frees. Returns an id for removeShedder().
    int addShedder(std::function<void()> shed);
    void removeShedder(int id);

private:
    void shedAll();

    const qint64 m_total;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_used = 0;
    std::deque<quint64> m_waiting; // tickets, earliest first
    quint64 m_nextTicket = 0;
    std::mutex m_shedMutex;
    std::map<int, std::function<void()>> m_shedders;
    int m_nextShedder = 0;
};

} // namespace platform
