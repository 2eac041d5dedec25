#pragma once
// The Bates run: one running number through every page of every listed PDF,
// in list order and page order, each stamped copy saved under the source's
// file name in the save folder.
//
// Threading: batesprocessall() runs on the run's worker thread and works only
// from the values it is given; it reports through the run state (status
// lines on top, the row in work as `nowvalue`) and calls `changed` after each
// report, so the screen side can queue an update. It tests the stop request (set
// when the application quits) between files, and hands it to the programs it
// waits on. checkStart() asks the file system (through the file-call helper)
// and nothing else; any thread.

#include "bates/batesoptions.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class RunState;

namespace bates
{

// One listed file as the run gets it (a BatesJobRow).
struct BatesJob {
    QString path;
    QString name;     // as the list shows it
    QString password; // "" when the file was not locked
};

// Why Start is refused, and the control that gets the focus.
struct StartRefusal {
    QString message;
    QString focus; // objectName
};

// The checks Start makes before a run: a save folder that exists, a start
// number, a prefix and suffix the number's font can show, no two files of the
// same name and no copy that would land on a listed file.
std::optional<StartRefusal> checkStart(const BatesOptions &options, const QString &startNumberText,
                                       const std::vector<BatesJob> &jobs);

// The copy's path: the save folder and the source's file name.
QString outputPathFor(const BatesOptions &options, const BatesJob &job);

// The status line of a file that was not stamped.
QString failureLine(const QString &name, const QString &reason);

// The status line of a page the list shows that is not in the stamped copy.
QString pageLeftOutLine(qint64 page, const QString &name);

void batesprocessall(const BatesOptions &options, const std::vector<BatesJob> &jobs, RunState &run,
                     const std::function<void()> &changed);

} // namespace bates
