#pragma once
// The "PDF Optimizer" screen: its page, its list, and its run — the rows a
// run finished, the run state the worker `processthread` reports through, and
// the screen timer `processtimer` that shows the run's lines, new sizes and
// end. The options and jobs a run takes at Start (passwords included) are its
// worker's own copies, dropped when it ends. Main thread, except what the
// worker writes through the run state and the results.

#include "optimizer/optimizerrun.h"
#include "run/linefollower.h"
#include "run/runstate.h"
#include "ui/shared/screenframe.h"

#include <QObject>
#include <memory>
#include <vector>

class OptimizerPage;
class QTimer;
class RunWorker;
namespace lists
{
struct DropBufferRow;
}
namespace pdfoptimizer::gui
{
class OptimizerList;
}

class OptimizerScreen : public QObject
{
    Q_OBJECT
public:
    OptimizerScreen(const ScreenFrame &frame, QObject *parent);

    OptimizerPage *optimizer = nullptr;
    pdfoptimizer::gui::OptimizerList *optimizerList = nullptr;
    RunState optimizerRun;
    // The finished rows of the run in work, shared with its worker.
    std::shared_ptr<pdfoptimizer::OptimizerResults> optimizerResults;
    RunWorker *processthread = nullptr;
    QTimer *processtimer = nullptr;

    void loadfiles1();
    void loadfolders1();
    void addtolist1(const std::vector<lists::DropBufferRow> &table);
    // Empties the list, its run table, drop buffer, status text and the
    // progress bar, unless a run is marked running.
    void ClearList();
    void dragtimer1_Action();
    // Takes the rows and options and starts the worker; false when nothing started.
    bool populatelist1();
    void processtimer_Action();

private:
    ScreenFrame m_frame;
    run::LineFollower optimizerLines{optimizerRun};
};
