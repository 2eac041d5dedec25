// The window's share of the "PDF Optimizer" page: its list methods hand over
// to the list's controller; Start copies the rows and options into values and
// starts the worker; the screen timer shows the run's lines, sizes and end.

#include "ui/mainwindow/mainwindow.h"

#include "lists/filelistrow.h"
#include "lists/gui/statusline.h"
#include "optimizer/gui/optimizerlist.h"
#include "optimizer/naming.h"
#include "run/runworker.h"
#include "ui/shared/controlaccess.h"

#include <QComboBox>
#include <QPlainTextEdit>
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

int mainWindow::addtolist1(const std::vector<lists::DropBufferRow> &table)
{
    return optimizerList->addtolist1(table);
}

void mainWindow::ClearList()
{
    if (isrunning())
        return;
    optimizerList->clearList();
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
    // The run's inputs are the worker's own copies: its jobs (passwords
    // included) go with its body when it ends.
    pdfoptimizer::OptimizerJobs jobs = optimizerList->jobs();
    optimizerList->clearResults();
    optimizerResults = std::make_shared<pdfoptimizer::OptimizerResults>();

    OptimizerOptions options;
    options.msavein = controls::text(this, "savein1").trimmed();
    const auto *level = findChild<QComboBox *>("compressionlevel1");
    const auto *version = findChild<QComboBox *>("pdfversionnumber1");
    options.mquality = level ? qBound(1, level->currentText().toInt(), 9) : 1;
    options.mpdfversionnumber1 = version ? qBound(0, version->currentIndex(), 14) : 0;
    options.mretaindate = controls::isTicked(this, "retaindates");

    ProgressBar1->setRange(0, int(jobs.size()));
    ProgressBar1->setValue(0);
    // This run's lines are those the run state gets from now on.
    controls::setText(this, "statustext1", QString());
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

void mainWindow::processtimer_Action()
{
    // The end mark first: the worker sets it after its last line.
    const bool finished = optimizerRun.boliao();
    auto *status = findChild<QPlainTextEdit *>("statustext1");
    if (const auto fresh = optimizerLines.take())
        lists::gui::showNewestFirst(status, fresh->oldestFirst, fresh->restart);
    ProgressBar1->setValue(int(std::min<qint64>(optimizerRun.nowvalue(), ProgressBar1->maximum())));
    if (optimizerResults) {
        for (const pdfoptimizer::RowResult &row : optimizerResults->take())
            optimizerList->showResult(row);
    }
    if (!finished)
        return;
    lists::gui::insertAtTop(status, QStringLiteral("All Done\n"));
    ProgressBar1->setValue(ProgressBar1->maximum());
    controls::setVisible(this, "ProgressWheel1", false);
    processtimer->stop();
    optimizerResults.reset();
    optimizerRun.close();
}
