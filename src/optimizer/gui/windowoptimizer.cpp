// The window's share of the "PDF Optimizer" page: its list methods hand over
// to the list's controller; Start copies the rows and options into values and
// starts the worker; the screen timer shows the run's lines, sizes and end.

#include "ui/mainwindow/mainwindow.h"

#include "app/runworker.h"
#include "lists/filelistrow.h"
#include "optimizer/gui/optimizerlist.h"
#include "optimizer/naming.h"
#include "ui/shared/controlaccess.h"

#include <QComboBox>
#include <QProgressBar>
#include <QTimer>

void mainWindow::createOptimizerList()
{
    optimizerList = new pdfoptimizer::gui::OptimizerList(this, this);
    optimizerList->setCountRefresher([this] { updateCount(); });
    optimizerList->useLastFolder(&thefolder);
}

void mainWindow::loadfiles1()
{
    optimizerList->loadfiles1();
}

void mainWindow::loadfolders1()
{
    optimizerList->loadfolders1();
}

void mainWindow::addtolist1(const std::vector<lists::DropBufferRow> &table)
{
    optimizerList->addtolist1(table);
}

void mainWindow::ClearList()
{
    if (isrunning())
        return;
    optimizerList->clearList();
    optimizerJobs.clear();
    ProgressBar1->setValue(0);
}

QString mainWindow::getfilesize(const QString &path)
{
    return pdfoptimizer::getfilesize(path);
}

void mainWindow::dragtimer1_Action()
{
    optimizerList->dragtimer1_Action();
}

bool mainWindow::populatelist1()
{
    processtimer->stop();
    controls::setVisible(this, "ProgressWheel1", true);
    optimizerJobs = optimizerList->jobs();
    optimizerList->clearResults();
    optimizerResults.take();

    optimizerOptions.msavein = controls::text(this, "savein1").trimmed();
    const auto *level = findChild<QComboBox *>("compressionlevel1");
    const auto *version = findChild<QComboBox *>("pdfversionnumber1");
    optimizerOptions.mquality = level ? qBound(1, level->currentText().toInt(), 9) : 1;
    optimizerOptions.mpdfversionnumber1 = version ? qBound(0, version->currentIndex(), 14) : 0;
    optimizerOptions.mretaindate = controls::isTicked(this, "retaindates");

    ProgressBar1->setRange(0, int(optimizerJobs.size()));
    ProgressBar1->setValue(0);
    // This run's lines are those put in front of what the state holds now.
    m_optimizerTextBefore = optimizerRun.texttoadd();
    processtimer->start();
    if (processthread->launch(QThread::HighPriority))
        return true;
    processtimer->stop();
    optimizerJobs.clear();
    return false;
}

void mainWindow::processall1()
{
    pdfoptimizer::run(optimizerOptions, optimizerJobs, optimizerRun, optimizerResults);
}

void mainWindow::processtimer_Action()
{
    const bool finished = optimizerRun.boliao();
    const QString text = optimizerRun.texttoadd();
    const QString lines =
        text.endsWith(m_optimizerTextBefore) ? text.left(text.size() - m_optimizerTextBefore.size()) : text;
    if (controls::text(this, "statustext1") != lines || finished)
        controls::setText(this, "statustext1", finished ? "All Done\n" + lines : lines);
    ProgressBar1->setValue(int(std::min<qint64>(optimizerRun.nowvalue(), ProgressBar1->maximum())));
    for (const pdfoptimizer::RowResult &row : optimizerResults.take())
        optimizerList->showResult(row);
    if (!finished)
        return;
    ProgressBar1->setValue(ProgressBar1->maximum());
    controls::setVisible(this, "ProgressWheel1", false);
    processtimer->stop();
    // The passwords of the run go with it.
    optimizerJobs.clear();
    optimizerRun.close();
}
