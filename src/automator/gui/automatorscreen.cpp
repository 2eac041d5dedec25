#include "automator/gui/automatorscreen.h"

#include "app/runworker.h"
#include "automator/gui/automatorpage.h"
#include "automator/startchecks.h"
#include "automator/tiffoutput.h"
#include "automator/wakeup.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/progresswheel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

namespace
{

// A folder of the page for the run: its canonical path, or, when it cannot be
// found now, the path as shown, so that the run says so and waits for it.
QString runFolder(const QString &canonical, const QLineEdit *field)
{
    if (!canonical.isEmpty())
        return canonical;
    QString text = field->text().trimmed();
    while (text.size() > 1 && text.endsWith('/'))
        text.chop(1);
    return text;
}

AutomatorOptions snapshotOf(const AutomatorPage &page)
{
    AutomatorOptions options;
    options.adpi = page.autoDPI->currentText();
    options.atiffcompression = page.AutoTIFFCompression->currentText().trimmed();
    options.a48bitcolor = page.Auto48BitColor->isChecked();
    options.aquality = page.jpegQuality();
    options.ahotfolder = runFolder(page.hotFolder(), page.AutoHotFolder);
    options.aafterprocessing = page.AutoAfterProcessing->currentIndex();
    options.amovefolder = runFolder(page.moveFolder(), page.autoMovetoFolder);
    const QString save = runFolder(page.saveInFolder(), page.autosavein);
    options.asavein = save.isEmpty() ? options.ahotfolder : save;
    return options;
}

} // namespace

AutomatorScreen::AutomatorScreen(const ScreenFrame &frame, QObject *parent) : QObject(parent), m_frame(frame)
{
    setObjectName("automatorScreen");
    automator = new AutomatorPage(frame.tabPANEL1);
    automator->setDialogFolder(pagefolders::DialogFolder::in(frame.thefolder));
    autotiffwriter = automator::applicationTiffWriter();
    autothread = new RunWorker("autothread", automatorRun, {}, this);
    connect(autothread, &QThread::finished, this, &AutomatorScreen::autothread_Finished,
            Qt::QueuedConnection);
    connect(automator->autoStartbtn, &QPushButton::clicked, this, &AutomatorScreen::autoStartbtn_Pressed);
}

void AutomatorScreen::abandon()
{
    autostart = false;
}

void AutomatorScreen::statusupdate(const QString &message)
{
    // One screen update carries every line added until it runs.
    if (cstatus.add(message))
        QMetaObject::invokeMethod(
            this, [this] { automator->autostatus->setPlainText(cstatus.takeText()); }, Qt::QueuedConnection);
}

void AutomatorScreen::autoStartbtn_Pressed()
{
    AutomatorPage &page = *automator;
    const QString hotText = page.AutoHotFolder->text();
    const QString moveText = page.autoMovetoFolder->text();
    const bool moveOriginal = page.AutoAfterProcessing->currentIndex() == 1;
    const auto failures = automator::startChecks(
        {hotText, moveText, moveOriginal, moveOriginal && automator::sameFolder(hotText, moveText)});
    for (const automator::StartCheckFailure &failure : failures) {
        platform::dialogs::message(m_frame.window, failure.message);
        if (failure.focus == automator::StartCheckFailure::Focus::HotButton)
            page.ahotbtn->setFocus();
        else if (failure.focus == automator::StartCheckFailure::Focus::MoveButton)
            page.amovebtn->setFocus();
    }
    // A refused press leaves the run, and the options it works with, as they were.
    if (!failures.isEmpty())
        return;

    if (!autostart) {
        options = snapshotOf(page);
        autostart = true;
        page.autostatus->clear();
        cstatus.clear();
        statusupdate("Starting Engine ....");
        page.autoStartbtn->setText("Stop Process");
        page.autostartwheel->setVisible(true);
        launchAutothread();
        return;
    }
    autostart = false;
    page.autoStartbtn->setText("Start Process");
    statusupdate("Stopping Engine ....");
    m_autorelaunch = false;
    automatorRun.pleasestop = true;
    if (m_autowakeup)
        m_autowakeup->wake();
    page.autostartwheel->setVisible(false);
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
    autothread->setBody(
        [this, options = options, wakeup = m_autowakeup] { autothread_Run(options, *wakeup); });
    autothread->launch();
}

void AutomatorScreen::autothread_Run(const AutomatorOptions &options, automator::Wakeup &wakeup)
{
    automator::HotFolderLoop loop(
        options, autotiffwriter, [this](const QString &message) { statusupdate(message); },
        automatorRun.pleasestop, wakeup, autotiming);
    loop.run();
}

void AutomatorScreen::autothread_Finished()
{
    if (autothread->isRunning())
        return;
    automatorRun.close();
    // A failure that ended the loop is shown in the log, once.
    const QString text = automatorRun.texttoadd();
    if (text != m_autoshowntext && !text.trimmed().isEmpty())
        statusupdate(text.section('\n', 0, 0, QString::SectionSkipEmpty));
    m_autoshowntext = text;
    if (!autostart)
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
