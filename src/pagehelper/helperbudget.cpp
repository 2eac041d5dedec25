/*
 * Counts bytes handed out against a fixed total and queues the requests that don't fit. Only the
 * ticket at the front may take bytes, and whoever leaves the queue wakes the rest so that the next
 * can look. The front thread also runs the shedders, whose give() calls make room. Count and queue
 * share one mutex, the shedders have another.
 */
#include "pagehelper/helperbudget.h"

#include "platform/memorypolicy.h"

#include <algorithm>
#include <chrono>

namespace platform
{

namespace
{

// How often a waiting request looks at its cancel flag, and asks again for
// memory held without work.
constexpr std::chrono::milliseconds lookAgain{50};
constexpr std::chrono::milliseconds shedAgain{100};

} // namespace

HelperBudget &HelperBudget::process()
{
    static HelperBudget budget(memory::budgetBytes() / 4 * 3);
    return budget;
}

HelperBudget::HelperBudget(qint64 bytes) : m_total(std::max<qint64>(bytes, 1))
{
}

qint64 HelperBudget::used() const
{
    std::lock_guard lock(m_mutex);
    return m_used;
}

bool HelperBudget::tryTake(qint64 bytes)
{
    bytes = std::clamp<qint64>(bytes, 0, m_total);
    std::lock_guard lock(m_mutex);
    // With a total of 100, 70 used and a request for 50 waiting, a request for 10 is refused
    // although it fits: small ones would otherwise starve the large one.
    if (!m_waiting.empty() || m_used + bytes > m_total)
        return false;
    m_used += bytes;
    return true;
}

qint64 HelperBudget::take(qint64 bytes, const std::atomic<bool> *cancel)
{
    return take(bytes, [cancel] { return cancel && cancel->load(); });
}

qint64 HelperBudget::take(qint64 bytes, const std::function<bool()> &cancelled)
{
    bytes = std::clamp<qint64>(bytes, 0, m_total);
    std::unique_lock lock(m_mutex);
    if (m_waiting.empty() && m_used + bytes <= m_total) {
        m_used += bytes;
        return bytes;
    }
    const quint64 ticket = m_nextTicket++;
    m_waiting.push_back(ticket);
    std::chrono::steady_clock::time_point shed{};
    for (;;) {
        const bool first = m_waiting.front() == ticket;
        if (first && m_used + bytes <= m_total) {
            m_waiting.pop_front();
            m_used += bytes;
            m_changed.notify_all();
            return bytes;
        }
        if (cancelled && cancelled()) {
            // The ticket may stand anywhere in the queue; left behind, it would block everyone
            // after it once it reached the front.
            m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), ticket));
            m_changed.notify_all();
            return -1;
        }
        const auto now = std::chrono::steady_clock::now();
        if (first && now - shed >= shedAgain) {
            shed = now;
            // The shedders call give(), which locks m_mutex: holding it here would deadlock.
            lock.unlock();
            shedAll();
            lock.lock();
            continue;
        }
        // The wait is timed because setting a cancel flag does not notify m_changed.
        m_changed.wait_for(lock, lookAgain);
    }
}

void HelperBudget::give(qint64 bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_used = std::max<qint64>(0, m_used - std::max<qint64>(0, bytes));
    }
    m_changed.notify_all();
}

int HelperBudget::addShedder(std::function<void()> shed)
{
    std::lock_guard lock(m_shedMutex);
    m_shedders.emplace(m_nextShedder, std::move(shed));
    return m_nextShedder++;
}

void HelperBudget::removeShedder(int id)
{
    // Waits for a running shedAll(), so a shedder must not call this itself.
    std::lock_guard lock(m_shedMutex);
    m_shedders.erase(id);
}

void HelperBudget::shedAll()
{
    // Held while they run, so that a pool that goes waits for its own.
    std::lock_guard lock(m_shedMutex);
    for (auto &[id, shed] : m_shedders)
        shed();
}

} // namespace platform
