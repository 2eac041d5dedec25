// The window's side of Bates numbering: its list commands, Start, and the
// screen side of a run. The run itself is bates::batesprocessall on the
// worker `batesthread`, working from the copies taken here.

#include "ui/mainwindow/mainwindow.h"

#include "bates/batesrun.h"
#include "bates/gui/bateslistcontroller.h"
#include "lists/gui/statusline.h"
#include "platform/gui/colorswatch.h"
#include "platform/gui/dialogs.h"
#include "run/runworker.h"
#include "ui/mainwindow/controlaccess.h"
#include "ui/mainwindow/pages/batespage.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>

namespace
{

// The page's options, as a run takes them at Start.
BatesOptions optionsOf(const BatesPage &page)
{
    BatesOptions o;
    o.mbstatus = page.batesstatus->toPlainText();
    o.mbstartingno = page.batesstartnumber->text().trimmed().toLongLong();
    o.mbnoofdigits = page.batesnoofdigits->currentText().toLongLong();
    o.mbprefix = page.batesprefix->text();
    o.mbsuffix = page.batessuffix->text();
    o.mbalignment = page.batesalignment->currentText();
    o.mbfonttype = page.batesfonttype->currentText();
    o.mbfontsize = page.batesfontsize->currentText().toLongLong();
    o.mbfontcolor = page.batescolor->fillColor();
    const QString folder = page.saveFolder();
    o.mbsavein = folder.isEmpty() ? QString() : folder + "/";
    o.mbpagemanipulation = page.batespagemanipulation->currentIndex();
    return o;
}

} // namespace

void mainWindow::createBates()
{
    batesList = new bates::gui::BatesListController(bates, this, this);
    batesList->setDialogFolder(
        {[this] { return thefolder; }, [this](const QString &folder) { thefolder = folder; }});
    batesList->setUpdateCount([this] { updateCount(); });
    batesthread = new RunWorker(QStringLiteral("batesthread"), batesRun, {}, this);
    // The run is over when its worker ends, however it ended; the end timer
    // then shows it.
    connect(batesthread, &QThread::finished, bates->batesendtimer, qOverload<>(&QTimer::start));
    connect(bates->batesendtimer, &QTimer::timeout, this, &mainWindow::batesendtimer_Action);
}

void mainWindow::batesloadfiles()
{
    batesList->batesloadfiles();
}

void mainWindow::batesloadfolders()
{
    batesList->batesloadfolders();
}

bool mainWindow::batespopulatelist()
{
    std::vector<bates::BatesJob> jobs = batesList->jobs();
    if (jobs.empty())
        return false;
    const BatesOptions options = optionsOf(*bates);
    if (const auto refusal = bates::checkStart(options, bates->batesstartnumber->text(), jobs)) {
        platform::dialogs::message(this, refusal->message);
        controls::giveFocus(bates, refusal->focus);
        return false;
    }
    static_cast<BatesOptions &>(*this) = options;
    ProgressBar1->setRange(0, int(jobs.size()));
    ProgressBar1->setValue(0);
    // What the run adds goes in front of the log as it stands.
    batesLines.skipToNewest();
    // The worker's call for a screen update only posts it: the worker reads
    // nothing of the window, which outlives its workers.
    mainWindow *screen = this;
    return batesthread->launch([options, jobs = std::move(jobs), &state = batesRun, screen] {
        bates::batesprocessall(options, jobs, state, [screen] {
            QMetaObject::invokeMethod(screen, &mainWindow::showBatesRun, Qt::QueuedConnection);
        });
    });
}

void mainWindow::showBatesRun()
{
    // The page's log is not the run state's text: the run's lines go in front
    // of it, whatever happened to the run state's text before.
    if (const auto fresh = batesLines.take())
        lists::gui::showNewestFirst(bates->batesstatus, fresh->oldestFirst, false);
    if (!batesRun.boliao())
        ProgressBar1->setValue(int(batesRun.nowvalue()));
}

void mainWindow::batesendtimer_Action()
{
    bates->batesendtimer->stop();
    showBatesRun();
    ProgressBar1->setMaximum(1);
    ProgressBar1->setValue(1);
    batesRun.close();
}
