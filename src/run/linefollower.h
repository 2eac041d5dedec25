#pragma once
// The screen side's reader of a run's numbered status lines (RunState): each
// take gives the lines it has not given yet, oldest first, so a status text
// gets only its new lines put in front instead of being rewritten whole. Every
// run's screen follows its lines through one of these.
//
// A take copies nothing when the run state has not changed since the last
// one. When the run's text was replaced meanwhile, the take says so
// (`restart`): the shown text is to be cleared before its lines go in. A
// burst can be handed out over several takes (`linesPerTake`), so no screen
// tick holds the window up for long; `more` then says lines are waiting.
//
// Threading: main thread (one follower per screen); the run state it reads
// may be written from any thread meanwhile.

#include <QStringList>
#include <optional>

class RunState;

namespace run
{

class LineFollower
{
public:
    // `linesPerTake` 0: every waiting line at once.
    explicit LineFollower(const RunState &state, qsizetype linesPerTake = 0);

    // Follows from the run state's newest line on: what it holds now is taken
    // as shown (a run whose lines go in front of the runs' before it).
    void skipToNewest();
    // Follows from the run state's first line on.
    void fromStart();

    struct Lines {
        QStringList oldestFirst; // each with its line end, as the run state keeps it
        bool restart = false;    // the text was replaced: clear what is shown first
        bool more = false;       // more lines wait for the next take
    };
    // The lines not taken yet; nothing when the run state has not changed.
    std::optional<Lines> take();

private:
    const RunState &m_state;
    qsizetype m_linesPerTake;
    qint64 m_taken = 0;         // number of the last line taken
    qint64 m_changesTaken = -1; // the run state's change count at that take
};

} // namespace run
