#include "automator/gui/automatorscreen.h"

#include "automator/gui/automatorpage.h"
#include "automator/startchecks.h"
#include "automator/tiffoutput.h"
#include "automator/wakeup.h"
#include "platform/filecalls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/progresswheel.h"
#include "run/runworker.h"
#include "ui/shared/offwindow.h"
#include "ui/shared/pagefolders.h"
#include "ui/shared/statusline.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <exception>

namespace
{

// The page's options as the run takes them, its folders as their fields name
// them (runFolders() resolves them).
AutomatorOptions snapshotOf(const AutomatorPage &page)
{
    AutomatorOptions options;
    options.adpi = page.autoDPI->currentText();
    options.atiffcompression = page.AutoTIFFCompression->currentText().trimmed();
    options.a48bitcolor = page.Auto48BitColor->isChecked();
    options.aquality = page.jpegQuality();
    options.ahotfolder = page.AutoHotFolder->text();
    options.aafterprocessing = page.AutoAfterProcessing->currentIndex();
    options.amovefolder = page.autoMovetoFolder->text();
    options.asavein = page.autosavein->text();
    return options;
}

// Each folder of the options as a run takes it: its canonical path, or, when
// it cannot be found now, the path as shown, so that the run says so and
// waits for it; the hot folder takes the TIFFs where no save folder is set.
// It asks the file system.
AutomatorOptions runFolders(AutomatorOptions options)
{
    options.ahotfolder = pagefolders::runFolder(options.ahotfolder);
    options.amovefolder = pagefolders::runFolder(options.amovefolder);
    const QString save = pagefolders::runFolder(options.asavein);
    options.asavein = save.isEmpty() ? options.ahotfolder : save;
    return options;
}

// What Start learns of the page's folders off the window's thread.
struct StartFolders {
    AutomatorOptions options;
    bool sameRealFolder = false;
};

// Shows log lines that come oldest first in front of the log, the newest on
// top, with no line end after the last line, keeping the newest `keep` lines.
void showLogLines(QPlainTextEdit *log, const run::LineFollower::Lines &fresh, int keep)
{
    QString top;
    for (auto line = fresh.oldestFirst.crbegin(); line != fresh.oldestFirst.crend(); ++line)
        top += *line;
    if (fresh.restart || log->document()->isEmpty()) {
        top.chop(1);
        log->setPlainText(top);
    } else {
        lists::gui::insertAtTop(log, top);
    }
    QTextDocument *text = log->document();
    if (text->blockCount() <= keep)
        return;
    QTextCursor cut(text->findBlockByNumber(keep - 1));
    cut.movePosition(QTextCursor::EndOfBlock);
    cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
}

} // namespace

AutomatorScreen::AutomatorScreen(const ScreenFrame &frame, QObject *parent) : QObject(parent), m_frame(frame)
{
    setObjectName("automatorScreen");
    automator = new AutomatorPage(frame.tabPANEL1);
    automator->setDialogFolder(pagefolders::DialogFolder::in(frame.thefolder));
    autotiffwriter = automator::applicationTiffWriter();
    automatorRun.keepNewestLines(automator::StatusLog::kMaxLines);
    autothread = new RunWorker("autothread", automatorRun, {}, this);
    connect(autothread, &QThread::finished, this, &AutomatorScreen::autothread_Finished,
            Qt::QueuedConnection);
    connect(automator->autoStartbtn, &QPushButton::clicked, this, &AutomatorScreen::autoStartbtn_Pressed);
}

void AutomatorScreen::abandon()
{
    autostart = false;
    // A start whose folders are still being asked launches nothing.
    if (m_startStop)
        m_startStop->store(true);
    m_startStop.reset();
}

automator::HotFolderLoop::Report AutomatorScreen::automatorReport()
{
    // Shared with the worker: the log's run state, its stamp and the mark of
    // an update on its way; the screen only receives the posted update.
    return [&log = automatorRun, &stamp = cstatus, pending = m_autologPending,
            screen = this](const QString &message) {
        log.prependtexttoadd(stamp.stamp(QDateTime::currentDateTime()) + ' ' + message);
        // One screen update carries every line added until it runs.
        if (!pending->exchange(true))
            QMetaObject::invokeMethod(screen, &AutomatorScreen::showAutomatorLog, Qt::QueuedConnection);
    };
}

void AutomatorScreen::statusupdate(const QString &message)
{
    automatorReport()(message);
}

void AutomatorScreen::showAutomatorLog()
{
    m_autologPending->store(false);
    if (const auto fresh = automatorLines.take())
        showLogLines(automator->autostatus, *fresh, automator::StatusLog::kMaxLines);
}

void AutomatorScreen::autoStartbtn_Pressed()
{
    AutomatorPage &page = *automator;
    const QString hotText = page.AutoHotFolder->text();
    const QString moveText = page.autoMovetoFolder->text();
    const bool moveOriginal = page.AutoAfterProcessing->currentIndex() == 1;
    // What the texts tell, on every press; whether two texts name one real
    // folder once the folders have answered, on a press that starts.
    if (refused(automator::startChecks({hotText, moveText, moveOriginal, false})))
        return;
    if (autostart) {
        autostart = false;
        page.autoStartbtn->setText("Start Process");
        statusupdate("Stopping Engine ....");
        m_autorelaunch = false;
        // A start whose folders are still being asked goes no further.
        if (m_startStop)
            m_startStop->store(true);
        m_startStop.reset();
        automatorRun.requestStop();
        if (m_autowakeup)
            m_autowakeup->wake();
        page.autostartwheel->setVisible(false);
        return;
    }

    autostart = true;
    page.autostatus->clear();
    automatorRun.settexttoadd(QString());
    automatorLines.skipToNewest();
    statusupdate("Starting Engine ....");
    page.autoStartbtn->setText("Stop Process");
    page.autostartwheel->setVisible(true);
    // The run takes the writer and pace that stand at Start.
    m_runWriter = autotiffwriter;
    m_runTiming = autotiming;
    // The folders are asked off the window's thread: a share that stopped
    // answering holds no window, and a Stop meanwhile ends the asking.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_startStop = stop;
    offwindow::ask(
        this,
        [options = snapshotOf(page), moveOriginal, stop] {
            const platform::filecalls::StopScope scope(stop.get());
            StartFolders folders;
            folders.sameRealFolder =
                moveOriginal && automator::sameFolder(options.ahotfolder, options.amovefolder) ==
                                    automator::FolderMatch::Same;
            folders.options = runFolders(options);
            return folders;
        },
        [this, stop, hotText, moveText, moveOriginal](const StartFolders &folders) {
            if (*stop || !autostart)
                return;
            m_startStop.reset();
            if (refused(automator::startChecks({hotText, moveText, moveOriginal, folders.sameRealFolder}))) {
                autostart = false;
                automator->autoStartbtn->setText("Start Process");
                automator->autostartwheel->setVisible(false);
                return;
            }
            options = folders.options;
            launchAutothread();
        });
}

bool AutomatorScreen::refused(const QList<automator::StartCheckFailure> &failures)
{
    AutomatorPage &page = *automator;
    for (const automator::StartCheckFailure &failure : failures) {
        platform::dialogs::message(m_frame.window, failure.message);
        if (failure.focus == automator::StartCheckFailure::Focus::HotButton)
            page.ahotbtn->setFocus();
        else if (failure.focus == automator::StartCheckFailure::Focus::MoveButton)
            page.amovebtn->setFocus();
    }
    // A refused press leaves the run, and the options it works with, as they were.
    return !failures.isEmpty();
}

void AutomatorScreen::launchAutothread()
{
    // The run stopped last still ends its page: this one starts when it has.
    if (autothread->isRunning()) {
        m_autorelaunch = true;
        return;
    }
    m_autorelaunch = false;
    automatorRun.close();
    automatorRun.begin();
    m_autowakeup = std::make_shared<automator::Wakeup>();
    // The run's own copies: the options, writer and pace Start took.
    autothread->launch([options = options, writer = m_runWriter, timing = m_runTiming,
                        wakeup = m_autowakeup, report = automatorReport(), &stop = automatorRun.stopFlag()] {
        // A failure that ends the loop is a stamped line of the log like any other.
        try {
            automator::HotFolderLoop loop(options, writer, report, stop, *wakeup, timing);
            loop.run();
        } catch (const std::exception &error) {
            report(RunWorker::failureLine(QString::fromLocal8Bit(error.what())));
        } catch (...) {
            report(RunWorker::failureLine(QString()));
        }
    });
}

void AutomatorScreen::autothread_Finished()
{
    if (autothread->isRunning())
        return;
    automatorRun.close();
    // A start whose folders are still being asked launches once they answer.
    if (!autostart || m_startStop)
        return;
    if (m_autorelaunch) {
        launchAutothread();
        return;
    }
    // The loop ended by itself: the page shows that nothing runs.
    autostart = false;
    automator->autoStartbtn->setText("Start Process");
    automator->autostartwheel->setVisible(false);
}
