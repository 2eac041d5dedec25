#pragma once
// A renaming run as a function of its work list: carries the rows out
// (renameplan.h) and reports through the run state, the rows handled as its
// progress value and every row it skipped, and every line about a folder, as
// a numbered status line in the order they came.
//
// Threading: on the run's worker thread; the work list is the run's own copy.

#include "rename/renameplan.h"

class RunState;

namespace renamer
{

// The number of rows renamed (or whose name stays as it is).
qint64 run(const std::vector<RenameWorkRow> &work, RunState &state);

} // namespace renamer
