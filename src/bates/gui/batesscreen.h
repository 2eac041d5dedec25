#pragma once
// The "Bates Numbering" screen: its page, its list, and its run — the options
// a run took at Start, the run state the worker `batesthread` reports through,
// and the screen side that shows what the run adds. The run itself is
// bates::batesprocessall on the worker, working from copies taken at Start.
// Main thread, except what the worker reads through its run state.

#include "bates/batesoptions.h"
#include "bates/batesrun.h"
#include "run/linefollower.h"
#include "run/runstate.h"
#include "ui/shared/screenframe.h"

#include <QObject>
#include <optional>
#include <vector>

class BatesPage;
class RunWorker;
namespace bates::gui
{
class BatesListController;
}

class BatesScreen : public QObject
{
    Q_OBJECT
public:
    BatesScreen(const ScreenFrame &frame, QObject *parent);

    BatesPage *bates = nullptr;
    bates::gui::BatesListController *batesList = nullptr;
    // The options of the run last started; the run works on its own copy.
    BatesOptions options;
    RunState batesRun;
    RunWorker *batesthread = nullptr;

    void batesloadfiles();
    void batesloadfolders();
    // Takes the rows and options and starts the worker once Start's checks
    // have answered; false when there is nothing to start. A refusal (the
    // page says why), later, closes the run marked running.
    bool batespopulatelist();
    void batesendtimer_Action();
    // Clear List: the list's load stops; the rows and the status text go.
    void clearList();

private:
    void showBatesRun();
    bool startChecked(const std::optional<bates::StartRefusal> &refusal, const BatesOptions &options,
                      std::vector<bates::BatesJob> jobs);

    ScreenFrame m_frame;
    run::LineFollower batesLines{batesRun};
};
