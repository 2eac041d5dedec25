/*
 * Keeps the open tickets in a map under one mutex and decides for each line whether it goes to the
 * sink or waits. In Order::Opened the first entry writes straight through, and closing it releases
 * the next one; in Order::Done an item's lines wait for its own close. The sink and the steps are
 * called with that mutex held.
 */
#include "run/blockwriter.h"

#include "run/runstate.h"

#include <QMutexLocker>

namespace run
{

BlockWriter::BlockWriter(Sink sink, Order order) : m_sink(std::move(sink)), m_order(order)
{
}

BlockWriter::BlockWriter(RunState &state)
    : m_sink([&state](const QString &line) { state.prependtexttoadd(line); })
{
}

int BlockWriter::open()
{
    QMutexLocker lock(&m_mutex);
    const int ticket = m_next++;
    m_open.emplace(ticket, Held{});
    return ticket;
}

void BlockWriter::say(int ticket, const QString &line)
{
    QMutexLocker lock(&m_mutex);
    const auto item = m_open.find(ticket);
    if (item == m_open.end() || (item == m_open.begin() && m_order == Order::Opened))
        m_sink(line);
    else
        item->second.lines.append(line);
}

void BlockWriter::close(int ticket, std::function<void()> inTurn)
{
    QMutexLocker lock(&m_mutex);
    const auto item = m_open.find(ticket);
    if (item == m_open.end())
        return;
    item->second.closed = true;
    item->second.inTurn = std::move(inTurn);
    if (m_order == Order::Done) {
        for (const QString &line : std::as_const(item->second.lines))
            m_sink(line);
        if (item->second.inTurn)
            item->second.inTurn();
        m_open.erase(item);
        return;
    }
    // The oldest item closed: the next one's lines so far go out, and so on
    // past every item that closed meanwhile.
    while (!m_open.empty() && m_open.begin()->second.closed) {
        // With tickets 0, 1 and 2 open, closing 1 first merely marks it. Closing 0 then runs 0's
        // step, writes 1's held lines, runs 1's step and writes 2's held lines; 2 stays open and
        // writes directly from then on.
        if (m_open.begin()->second.inTurn)
            m_open.begin()->second.inTurn();
        m_open.erase(m_open.begin());
        if (m_open.empty())
            break;
        Held &next = m_open.begin()->second;
        for (const QString &line : std::as_const(next.lines))
            m_sink(line);
        next.lines.clear();
    }
}

} // namespace run
