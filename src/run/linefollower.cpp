#include "run/linefollower.h"

#include "run/runstate.h"

namespace run
{

LineFollower::LineFollower(const RunState &state, qsizetype linesPerTake)
    : m_state(state), m_linesPerTake(linesPerTake)
{
}

void LineFollower::skipToNewest()
{
    // In this order, so that a line written in between is looked for again.
    m_changesTaken = m_state.changes();
    m_taken = m_state.lastLine();
}

void LineFollower::fromStart()
{
    m_taken = 0;
    m_changesTaken = -1;
}

std::optional<LineFollower::Lines> LineFollower::take()
{
    // The count is read before the lines: a line written in between is taken
    // now and merely looked for again next time, never missed.
    const qint64 changes = m_state.changes();
    if (changes == m_changesTaken)
        return std::nullopt;
    RunState::StatusLines fresh = m_state.linesSince(m_taken);
    Lines taken;
    taken.restart = fresh.restart;
    const qsizetype waiting = fresh.lines.size();
    // After a restart the whole text goes in at once: it replaces what is shown.
    taken.more = !fresh.restart && m_linesPerTake > 0 && waiting > m_linesPerTake;
    if (taken.more) {
        fresh.lines.resize(m_linesPerTake);
        fresh.last -= waiting - m_linesPerTake;
    } else {
        m_changesTaken = changes;
    }
    m_taken = fresh.last;
    taken.oldestFirst = std::move(fresh.lines);
    return taken;
}

} // namespace run
