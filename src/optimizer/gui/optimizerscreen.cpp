// The list methods hand over to the list's controller; Start copies the rows
// and options into values and starts the worker; the screen timer shows the
// run's lines, sizes and end.

#include "optimizer/gui/optimizerscreen.h"

#include "lists/filelistrow.h"
#include "optimizer/gui/optimizerlist.h"
#include "optimizer/gui/optimizerpage.h"
#include "optimizer/naming.h"
#include "run/runworker.h"
#include "ui/shared/controlaccess.h"
#include "ui/shared/statusline.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>

namespace
{
constexpr int kScreenTimerPeriod = 10; // ms
}

OptimizerScreen::OptimizerScreen(const ScreenFrame &frame, QObject *parent) : QObject(parent), m_frame(frame)
{
    setObjectName("optimizerScreen");
    processtimer = new QTimer(this);
    processtimer->setObjectName("processtimer");
    processtimer->setInterval(kScreenTimerPeriod);
    connect(processtimer, &QTimer::timeout, this, &OptimizerScreen::processtimer_Action);
    // Start hands the worker a body over the values it took.
    processthread = new RunWorker(QStringLiteral("processthread"), optimizerRun, {}, this);
    optimizer = new OptimizerPage(frame.tabPANEL1);
    optimizer->setDialogFolder(pagefolders::DialogFolder::in(frame.thefolder));
    optimizerList = new pdfoptimizer::gui::OptimizerList(m_frame.window, this);
    optimizerList->setCountRefresher(m_frame.updateCount);
    optimizerList->useLastFolder(m_frame.thefolder);
}

void OptimizerScreen::loadfiles1()
{
    optimizerList->loadfiles1();
}

void OptimizerScreen::loadfolders1()
{
    optimizerList->loadfolders1();
}

void OptimizerScreen::addtolist1(const std::vector<lists::DropBufferRow> &table)
{
    optimizerList->addtolist1(table);
}

void OptimizerScreen::ClearList()
{
    if (m_frame.isrunning())
        return;
    optimizerList->clearList();
    m_frame.ProgressBar1->setValue(0);
}

void OptimizerScreen::dragtimer1_Action()
{
    optimizerList->dragtimer1_Action();
}

bool OptimizerScreen::populatelist1()
{
    processtimer->stop();
    QWidget *window = m_frame.window;
    controls::setVisible(window, "ProgressWheel1", true);
    // The run's inputs are the worker's own copies: its jobs (passwords
    // included) go with its body when it ends.
    pdfoptimizer::OptimizerJobs jobs = optimizerList->jobs();
    optimizerList->clearResults();
    optimizerResults = std::make_shared<pdfoptimizer::OptimizerResults>();

    OptimizerOptions options;
    options.msavein = controls::text(window, "savein1").trimmed();
    const auto *level = window->findChild<QComboBox *>("compressionlevel1");
    const auto *version = window->findChild<QComboBox *>("pdfversionnumber1");
    options.mquality = level ? qBound(1, level->currentText().toInt(), 9) : 1;
    options.mpdfversionnumber1 = version ? qBound(0, version->currentIndex(), 14) : 0;
    options.mretaindate = controls::isTicked(window, "retaindates");

    m_frame.ProgressBar1->setRange(0, int(jobs.size()));
    m_frame.ProgressBar1->setValue(0);
    // This run's lines are those the run state gets from now on.
    controls::setText(window, "statustext1", QString());
    optimizerLines.skipToNewest();
    processtimer->start();
    const auto body = [options, jobs = std::move(jobs), results = optimizerResults, &state = optimizerRun] {
        pdfoptimizer::run(options, jobs, state, *results);
    };
    if (processthread->launch(body, QThread::HighPriority))
        return true;
    processtimer->stop();
    optimizerResults.reset();
    return false;
}

void OptimizerScreen::processtimer_Action()
{
    // The end mark first: the worker sets it after its last line.
    const bool finished = optimizerRun.boliao();
    auto *status = m_frame.window->findChild<QPlainTextEdit *>("statustext1");
    if (const auto fresh = optimizerLines.take())
        lists::gui::showNewestFirst(status, fresh->oldestFirst, fresh->restart);
    m_frame.ProgressBar1->setValue(
        int(std::min<qint64>(optimizerRun.nowvalue(), m_frame.ProgressBar1->maximum())));
    if (optimizerResults) {
        for (const pdfoptimizer::RowResult &row : optimizerResults->take())
            optimizerList->showResult(row);
    }
    if (!finished)
        return;
    lists::gui::insertAtTop(status, QStringLiteral("All Done\n"));
    m_frame.ProgressBar1->setValue(m_frame.ProgressBar1->maximum());
    controls::setVisible(m_frame.window, "ProgressWheel1", false);
    processtimer->stop();
    optimizerResults.reset();
    optimizerRun.close();
}
