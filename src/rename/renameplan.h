#pragma once
// Renaming a batch of files in place without ever replacing or losing one.
//
// The batch is planned per folder from one listing of that folder before any
// file is touched. A row is refused, with the reason, when its new name is no
// plain file name, when its file is gone ("Not Found"), when its path is
// listed again, when another row wants the same name in that folder (all of
// them), or when the name belongs to a file that this batch does not move
// away. A row whose name does not change counts as done.
//
// The others form chains (1->2, 2->3: each step lands on a name just freed,
// so they go from the free end) and cycles (a<->b: one member waits under a
// unique "<old name>.renaming-<writer token>-<random>" in the same folder).
// A cycle's names are noted on disk before its first step
// (platform/workrecord.h), so that whichever process meets the file set aside
// later can finish the cycle; where the note cannot be written, the cycle is
// not begun and its rows say why. Every step is a
// rename that refuses to replace (renameat2 with RENAME_NOREPLACE); where a
// file system refuses that flag, a hard link and an unlink, else a check and a
// plain rename (a race remains there). A step that fails undoes the earlier
// steps of its chain or cycle. A step that gave its file the new name but
// left the old one beside it (a link whose old name could not go safely)
// ends its chain or cycle there, with a line; a later run that finds the
// two names of one file removes the old one and goes on. Such a step is
// never undone by removing the new name: another program may have put its
// file under the old one.
//
// Every call on the user's folders is made by the file-call helper
// (platform/filecalls.h), never in the run's thread: a share that stopped
// answering costs its run one stuck stretch, and its other files answer at
// once. A stop is taken between chains and cycles, and ends a call that
// waits, but for the calls that finish a chain or cycle begun (its later
// steps, and the undoing of a step that failed): those end only at the run's
// quit or after the stuck stretch, so a stop leaves no chain or cycle half
// done unless its share stopped answering. A step whose call did not return
// (or that a stop ended while it waited) may still take effect once the share
// answers: nothing is replaced even then, as every step refuses to, and a
// file left under its temporary name gets the name its cycle left free at
// the next run in its folder (restoreLeftovers), in this process or another:
// that run finishes the cycle, and its rows whose steps the cycle has made
// (the same rows run again) are done, not made again.
//
// Pure planning (planFolder) and the run (carryOut) are apart so the plan can
// be checked from folder facts alone. carryOut runs on one worker thread.

#include "platform/filenames.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

namespace renamer
{

// One row of a run's own work list: copied from the rename list at Start.
struct RenameWorkRow {
    QString current; // the name as the list shows it (not read by the run)
    QString newName; // the name the file is to get, extension included
    QString path;    // where the file is
};

// ---- Planning in one folder ------------------------------------------------

struct PlanRow {
    QByteArray source;   // the file's name in the folder
    QByteArray target;   // the name it is to get
    QString nameProblem; // why the new name cannot be used; empty when it can
};

// The rows of a chain or a cycle, in the order they move. In a cycle the
// first row moves to its temporary name first and to its new name last.
struct MoveGroup {
    bool cycle = false;
    std::vector<int> rows;
};

struct FolderPlan {
    std::vector<QString> refusals; // per row: the reason, or empty
    std::vector<bool> unchanged;   // per row: the name stays as it is
    std::vector<MoveGroup> groups;
};

// `listing` holds every name in the folder.
FolderPlan planFolder(const std::vector<PlanRow> &rows, const QSet<QByteArray> &listing);

// ---- The run -------------------------------------------------------------

struct RowOutcome {
    bool done = false; // renamed, or the name stays as it is
    QString reason;    // why not, in the user's words
};

// How a step ended, as a rename does, or not taken at all: a change of letter
// case alone goes through a name set aside, whose note could not be written
// first (`unnoted`, the errno why).
struct StepChange : platform::NameChange {
    StepChange() = default;
    StepChange(const platform::NameChange &change) : platform::NameChange(change) {}
    int unnoted = 0;
    bool made() const { return platform::NameChange::made() && unnoted == 0; }
    bool failed() const { return error != 0 || unnoted != 0; }
};

// One rename step in the folder `folder` (its path): how it ended (made,
// refused with an errno, or not known: its call did not return, or the run's
// stop or quit ended its wait). Tests put their own in front of the real one
// to make a step fail.
using StepFunction =
    std::function<StepChange(const QString &folder, const QByteArray &from, const QByteArray &to)>;
StepChange renameNoReplace(const QString &folder, const QByteArray &from, const QByteArray &to);

struct RunHooks {
    std::function<void()> rowHandled;         // once per row, whatever came of it
    StepFunction step;                        // empty: renameNoReplace
    std::function<void(const QString &)> say; // a line about a folder, not a row
    // The run's quit (the window closes): it ends even the calls that finish
    // a chain or cycle begun, which a stop lets finish.
    const std::atomic<bool> *quit = nullptr;
};

// A file that a run left inside a cycle under
// "<name>.renaming-<writer token>-<hex>" has its cycle finished: the steps
// not made yet are made, the file set aside taking its new name last, so
// that every file of the cycle ends under the name its run meant for it. Which
// steps were made is told from the note of the process that set it aside
// (the cycle's names, and whether all but the last step were made) and from
// which of the names are free; where that cannot be told, where a step
// cannot be made, or where no note names the file (it is never given a name
// guessed from its set-aside name), it keeps its name and a line says why.
// Only a name whose token's record lists this folder and whose writer has
// ended, or one of this process that no run holds now, is touched
// (platform/workrecord.h): a user's "notes.renaming-2024", or one that a
// running rename holds, stays as it is. The lines, one per file renamed or
// left in `folder`; calls through the file-call helper. Where a run finds
// a cycle it cannot finish, its rows do not rename the name the file set
// aside was taken from, and say where that file is: what has the name now
// is another file, or, where a name a step left beside its file cannot be
// told from another file's, that file again. Where the step that left two
// names of a file on a share that cannot tell them to be one file noted
// them, neither goes and nothing more of the cycle is made: the lines say
// so, with the name to remove once they are seen to hold one file, and the
// rows of those names are not renamed either.
QStringList restoreLeftovers(const QString &folder);

// Renames the files of `rows`; one outcome per row, in row order.
std::vector<RowOutcome> carryOut(const std::vector<RenameWorkRow> &rows, const std::atomic<bool> &stop,
                                 const RunHooks &hooks = {});

} // namespace renamer
