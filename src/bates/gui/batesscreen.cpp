#include "bates/gui/batesscreen.h"

#include "bates/batesrun.h"
#include "bates/gui/bateslistcontroller.h"
#include "bates/gui/batespage.h"
#include "platform/filecalls.h"
#include "platform/gui/colorswatch.h"
#include "platform/gui/dialogs.h"
#include "run/runworker.h"
#include "ui/shared/controlaccess.h"
#include "ui/shared/offwindow.h"
#include "ui/shared/pagefolders.h"
#include "ui/shared/statusline.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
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
    // As the field names it: Start resolves it off the window's thread.
    o.mbsavein = page.batessavein->text();
    o.mbpagemanipulation = page.batespagemanipulation->currentIndex();
    return o;
}

} // namespace

BatesScreen::BatesScreen(const ScreenFrame &frame, QObject *parent) : QObject(parent), m_frame(frame)
{
    setObjectName("batesScreen");
    bates = new BatesPage(frame.tabPANEL1);
    batesList = new bates::gui::BatesListController(bates, m_frame.window, this);
    bates->setDialogFolder(pagefolders::DialogFolder::in(frame.thefolder));
    batesList->setDialogFolder(pagefolders::DialogFolder::in(frame.thefolder));
    batesList->setUpdateCount(m_frame.updateCount);
    batesthread = new RunWorker(QStringLiteral("batesthread"), batesRun, {}, this);
    // The run is over when its worker ends, however it ended; the end timer
    // then shows it.
    connect(batesthread, &QThread::finished, bates->batesendtimer, qOverload<>(&QTimer::start));
    connect(bates->batesendtimer, &QTimer::timeout, this, &BatesScreen::batesendtimer_Action);
}

void BatesScreen::batesloadfiles()
{
    batesList->batesloadfiles();
}

void BatesScreen::batesloadfolders()
{
    batesList->batesloadfolders();
}

bool BatesScreen::batespopulatelist()
{
    std::vector<bates::BatesJob> jobs = batesList->jobs();
    if (jobs.empty())
        return false;
    const BatesOptions options = optionsOf(*bates);
    // Start's checks ask the save folder and the listed files, which may lie
    // on a share that stopped answering: off the window's thread. The run,
    // marked running meanwhile, starts once they have answered.
    struct Checked {
        BatesOptions options;
        std::optional<bates::StartRefusal> refusal;
    };
    offwindow::ask(
        this,
        [options, startNumber = bates->batesstartnumber->text(), jobs, stop = &batesRun.stopFlag()] {
            const platform::filecalls::StopScope scope(stop);
            Checked checked{options, std::nullopt};
            const QString folder = pagefolders::runFolder(options.mbsavein);
            checked.options.mbsavein = folder.isEmpty() ? QString() : folder + "/";
            checked.refusal = bates::checkStart(checked.options, startNumber, jobs);
            return checked;
        },
        [this, jobs](const Checked &checked) mutable {
            if (!startChecked(checked.refusal, checked.options, std::move(jobs)))
                batesRun.close();
        });
    return true;
}

bool BatesScreen::startChecked(const std::optional<bates::StartRefusal> &refusal, const BatesOptions &options,
                               std::vector<bates::BatesJob> jobs)
{
    if (batesRun.stopRequested())
        return false;
    if (refusal) {
        platform::dialogs::message(m_frame.window, refusal->message);
        controls::giveFocus(bates, refusal->focus);
        return false;
    }
    this->options = options;
    m_frame.ProgressBar1->setRange(0, int(jobs.size()));
    m_frame.ProgressBar1->setValue(0);
    // What the run adds goes in front of the log as it stands.
    batesLines.skipToNewest();
    // The worker's call for a screen update only posts it: the worker reads
    // nothing of the screen, which outlives its worker.
    BatesScreen *screen = this;
    return batesthread->launch([options, jobs = std::move(jobs), &state = batesRun, screen] {
        bates::batesprocessall(options, jobs, state, [screen] {
            QMetaObject::invokeMethod(screen, &BatesScreen::showBatesRun, Qt::QueuedConnection);
        });
    });
}

void BatesScreen::showBatesRun()
{
    // The page's log is not the run state's text: the run's lines go in front
    // of it, whatever happened to the run state's text before.
    if (const auto fresh = batesLines.take())
        lists::gui::showNewestFirst(bates->batesstatus, fresh->oldestFirst, false);
    if (!batesRun.boliao())
        m_frame.ProgressBar1->setValue(int(batesRun.nowvalue()));
}

void BatesScreen::batesendtimer_Action()
{
    bates->batesendtimer->stop();
    showBatesRun();
    m_frame.ProgressBar1->setMaximum(1);
    m_frame.ProgressBar1->setValue(1);
    batesRun.close();
}

void BatesScreen::clearList()
{
    batesList->clearList();
}
