/*
 * Runs carryOut with hooks into the run's state: handled rows advance the progress value, folder
 * lines appear as they come, and the reasons for rows not done follow once the batch has returned.
 */
#include "rename/renamerun.h"

#include "run/runstate.h"

namespace renamer
{

qint64 run(const std::vector<RenameWorkRow> &work, RunState &state)
{
    RunHooks hooks;
    hooks.rowHandled = [&state] { state.addnowvalue(); };
    hooks.say = [&state](const QString &line) { state.prependtexttoadd(line); };
    hooks.quit = &state.abandonFlag();
    const std::vector<RowOutcome> outcomes = carryOut(work, state.stopFlag(), hooks);
    qint64 done = 0;
    // Outcomes stand in row order, so index i also finds the row's path.
    for (size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i].done)
            ++done;
        else
            state.prependtexttoadd(work[i].path + " : " + outcomes[i].reason);
    }
    return done;
}

} // namespace renamer
