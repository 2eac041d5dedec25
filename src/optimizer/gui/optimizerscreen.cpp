// The list methods hand over to the list's controller; Start copies the rows
// and options into values and starts the worker; the screen timer shows the
// run's lines, sizes and end.

#include "optimizer/gui/optimizerscreen.h"

#include "app/runworker.h"
#include "lists/filelistrow.h"
#include "optimizer/gui/optimizerlist.h"
#include "optimizer/gui/optimizerpage.h"
#include "optimizer/naming.h"
#include "ui/shared/controlaccess.h"

#include <QComboBox>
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
    processthread = new RunWorker(
        QStringLiteral("processthread"), optimizerRun, [this] { processall1(); }, this);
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
    optimizerJobs.clear();
    m_frame.ProgressBar1->setValue(0);
}

void OptimizerScreen::dragtimer1_Action()
{
    optimizerList->dragtimer1_Action();
}

bool OptimizerScreen::populatelist1()
{
    processtimer->stop();
    controls::setVisible(m_frame.window, "ProgressWheel1", true);
    optimizerJobs = optimizerList->jobs();
    optimizerList->clearResults();
    optimizerResults.take();

    optimizerOptions.msavein = controls::text(m_frame.window, "savein1").trimmed();
    const auto *level = m_frame.window->findChild<QComboBox *>("compressionlevel1");
    const auto *version = m_frame.window->findChild<QComboBox *>("pdfversionnumber1");
    optimizerOptions.mquality = level ? qBound(1, level->currentText().toInt(), 9) : 1;
    optimizerOptions.mpdfversionnumber1 = version ? qBound(0, version->currentIndex(), 14) : 0;
    optimizerOptions.mretaindate = controls::isTicked(m_frame.window, "retaindates");

    m_frame.ProgressBar1->setRange(0, int(optimizerJobs.size()));
    m_frame.ProgressBar1->setValue(0);
    // This run's lines are those put in front of what the state holds now.
    m_optimizerTextBefore = optimizerRun.texttoadd();
    processtimer->start();
    if (processthread->launch(QThread::HighPriority))
        return true;
    processtimer->stop();
    optimizerJobs.clear();
    return false;
}

void OptimizerScreen::processall1()
{
    pdfoptimizer::run(optimizerOptions, optimizerJobs, optimizerRun, optimizerResults);
}

void OptimizerScreen::processtimer_Action()
{
    const bool finished = optimizerRun.boliao();
    const QString text = optimizerRun.texttoadd();
    const QString lines =
        text.endsWith(m_optimizerTextBefore) ? text.left(text.size() - m_optimizerTextBefore.size()) : text;
    if (controls::text(m_frame.window, "statustext1") != lines || finished)
        controls::setText(m_frame.window, "statustext1", finished ? "All Done\n" + lines : lines);
    m_frame.ProgressBar1->setValue(
        int(std::min<qint64>(optimizerRun.nowvalue(), m_frame.ProgressBar1->maximum())));
    for (const pdfoptimizer::RowResult &row : optimizerResults.take())
        optimizerList->showResult(row);
    if (!finished)
        return;
    m_frame.ProgressBar1->setValue(m_frame.ProgressBar1->maximum());
    controls::setVisible(m_frame.window, "ProgressWheel1", false);
    processtimer->stop();
    // The passwords of the run go with it.
    optimizerJobs.clear();
    optimizerRun.close();
}
