// The main window's own events: opening, activation, closing and resizing,
// and the maker's notice of the status strip.

#include "ui/mainwindow/mainwindow.h"

#include "platform/gui/appearance.h"
#include "platform/gui/dialogs.h"
#include "settings/gui/controlaccess.h"
#include "settings/gui/passwordkeeper.h"
#include "ui/mainwindow/toolbar.h"
#include "ui/shared/controlaccess.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QTimer>

namespace
{

constexpr int kOpeningContentHeight = 652;
// How long the end of the application waits for the keyring to take the
// passwords saved on the way out.
constexpr int kLastWriteWaitMs = 1000;

} // namespace

void mainWindow::Event_Opening()
{
    // The splitters take their style from the palette themselves, at their
    // creation and at every change of the appearance.
    setWindowTitle("Folvane");
    loadsettings();
    controls::setText(this, "selectedFilename", QString());
    extractcolorbwtext = QStringLiteral("Extract to Multiple Single Page (Custom Page Format)");
    if (auto *endTimer = findChild<QTimer *>("batesendtimer"))
        endTimer->stop();
    const settings::ControlAccess options(this);
    options.maskPassword(QLatin1StringView("pdfmasterpassword"), QLatin1StringView("showmasterpassword"));
    options.maskPassword(QLatin1StringView("pdfuserpassword"), QLatin1StringView("showuserpassword"));
    installToolbar();
    upisnew();
    startengine();

    // The content gets its opening height once the toolbar stands, so that the
    // toolbar's height is added to the window and not taken from the pages.
    if (QLayout *frame = layout())
        frame->activate();
    resize(width(), height() - centralWidget()->height() + kOpeningContentHeight);
    if (QScreen *screen = this->screen()) {
        QRect placed = frameGeometry();
        placed.moveCenter(screen->availableGeometry().center());
        move(placed.topLeft());
    }
}

void mainWindow::Event_Activated()
{
    // A toolbar built now has the same items as the installed one (switched-off
    // items carry over), so only a change of appearance calls for a new one.
    // Replacing it at every activation could swallow the click that
    // activated the window, when that click lands on a toolbar item.
    if (!maintoolbar || maintoolbar->isDark() != platform::isDarkMode())
        installToolbar();
}

bool mainWindow::Event_CancelClosing(bool)
{
    savesettings();
    if (!platform::dialogs::askYesNo(this, "Did You Want to Exit ?"))
        return true;
    stopRunsAndWait();
    settings::PasswordKeeper::finishWrites(kLastWriteWaitMs);
    return false;
}

void mainWindow::Event_Resizing()
{
    // The groups follow the window by their anchors, and each page's splitter
    // follows its left-hand groups after the page has been resized; its least
    // area before it keeps the list group of "Control Center" wider than 700.
    update();
}

void mainWindow::Label1_Opening()
{
    Label1->setText(QString::fromUtf8("\u00A9 2016\u2013") + m_year +
                    QStringLiteral(" Brindlecote. All rights reserved."));
}

void mainWindow::closeEvent(QCloseEvent *event)
{
    if (m_closing) { // a second close while the runs are being stopped
        event->ignore();
        return;
    }
    m_closing = true;
    const bool keepOpen = Event_CancelClosing(false);
    m_closing = false;
    if (keepOpen) {
        event->ignore();
        return;
    }
    event->accept();
    QCoreApplication::exit(0);
}

void mainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Event_Activated();
}

void mainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    Event_Resizing();
}
