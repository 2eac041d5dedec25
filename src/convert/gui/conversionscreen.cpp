// The screen side of a conversion run: the status lines and the progress the
// worker reports, and the end of the run with its error list.
//
// Main thread. The timer ticks every 10 ms while a run is going; the end of
// the worker also calls the handler once, so a run closes even when no tick
// comes after its end.

#include "convert/gui/conversionscreen.h"

#include "convert/errorlist.h"
#include "convert/gui/controlcenterpage.h"
#include "lists/gui/conversionlistcontroller.h"
#include "run/runworker.h"
#include "ui/shared/controlaccess.h"
#include "ui/shared/statusline.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>

using lists::gui::insertAtTop;
using lists::gui::showNewestFirst;

namespace
{
constexpr int kScreenTimerPeriod = 10; // ms
} // namespace

ConversionScreen::ConversionScreen(const ScreenFrame &frame, QObject *parent)
    : QObject(parent), m_frame(frame)
{
    setObjectName("conversionScreen");
    // Start hands a worker a body over the run value it took.
    processallthread = new RunWorker(QStringLiteral("processallthread"), conversionRun, {}, this);
    updatetimer = new QTimer(this);
    updatetimer->setObjectName("updatetimer");
    updatetimer->setInterval(kScreenTimerPeriod);
    connect(updatetimer, &QTimer::timeout, this, &ConversionScreen::updatetimer_Action);
    processallpdfthread = new RunWorker(QStringLiteral("processallpdfthread"), conversionRun, {}, this);
    // A conversion run closes when its worker ends, whether or not a tick of
    // its screen timer comes after.
    for (RunWorker *conversionWorker : {processallthread, processallpdfthread})
        connect(conversionWorker, &QThread::finished, this, &ConversionScreen::updatetimer_Action,
                Qt::QueuedConnection);
    controlCenter = new ControlCenterPage(frame.tabPANEL1);
    controlCenter->useLastFolder(frame.thefolder);
}

void ConversionScreen::createList()
{
    conversionList = new lists::gui::ConversionListController(m_frame.window, this);
    conversionList->useLastFolder(m_frame.thefolder);
}

void ConversionScreen::loadfiles()
{
    conversionList->loadfiles();
}

void ConversionScreen::loadfolders(const QString &loadfoldertype)
{
    conversionList->loadfoldertype = loadfoldertype;
    conversionList->loadfolders();
}

void ConversionScreen::updateCount()
{
    conversionList->updateCount();
}

void ConversionScreen::dragtimer_Action()
{
    conversionList->dragtimer_Action();
}

void ConversionScreen::populatelist()
{
    // The run reads only this copy, so later changes to the list never reach it.
    filelist = conversionList->populatelist();
    llistcount = qint64(filelist.size()) - 1;
}

void ConversionScreen::clearList()
{
    // The list's rows, preview picture, name line, status text and count.
    conversionList->clearList();
    m_frame.ProgressBar1->setValue(0);
    conversionRun.settexttoadd(QString());
}

void ConversionScreen::updatetimer_Action()
{
    if (!conversionRun.isrunning()) {
        updatetimer->stop();
        return;
    }
    QPlainTextEdit *status = controlCenter ? controlCenter->statustext : nullptr;
    // The end mark is read before the lines: the worker sets it after its
    // last line, so a run seen ended has all its lines copied below.
    const bool ended = conversionRun.boliao();
    bool linesLeft = false;
    if (const auto fresh = conversionLines.take()) {
        // Lines the run state no longer keeps (its text was replaced) give
        // the whole text afresh; a burst waits partly for the next tick.
        linesLeft = fresh->more;
        showNewestFirst(status, fresh->oldestFirst, fresh->restart);
        m_frame.ProgressBar1->setValue(
            int(std::clamp<qint64>(conversionRun.nowvalue(), 0, m_frame.ProgressBar1->maximum())));
    }
    if (linesLeft && !updatetimer->isActive())
        updatetimer->start(); // the worker's last call comes with lines still to show
    if (!ended || linesLeft)
        return;

    QString end = QStringLiteral("\nAll Done\n");
    const QString errors = conversionRun.errorlist();
    if (!errors.trimmed().isEmpty()) {
        const QString folder = conversionRunValue ? conversionRunValue->options.msavein : options.msavein;
        const auto written = convert::writeErrorList(folder, errors, QDateTime::currentDateTime());
        end += written ? convert::errorListLine(written.value())
                       : convert::errorListFailedLines(folder, written.message(), errors);
        end += '\n';
        conversionRun.seterrorlist(QString());
    }
    insertAtTop(status, end);
    m_frame.ProgressBar1->setValue(m_frame.ProgressBar1->maximum());
    controls::setVisible(m_frame.window, "ProgressWheel1", false);
    conversionRunValue.reset();
    conversionRun.close();
    updatetimer->stop();
}
