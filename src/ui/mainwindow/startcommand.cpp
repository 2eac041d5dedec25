// The toolbar's Start: checks the page in front and hands over to the run
// starter of that page.

#include "ui/mainwindow/mainwindow.h"

#include "bates/gui/batesscreen.h"
#include "optimizer/gui/optimizerscreen.h"
#include "platform/gui/dialogs.h"
#include "settings/gui/preferencespage.h"
#include "ui/shared/controlaccess.h"
#include "ui/shared/pagegeometry.h"

namespace
{

using pagegeometry::kBatesPage;
using pagegeometry::kOptimizerPage;
using pagegeometry::kRenamingPage;

const QString kNothingToProcess = QStringLiteral("There is Nothing to Process");

// A pattern holding none of these would give every file the same new name.
bool hasUniqueToken(const QString &pattern)
{
    for (const char *token : {"{Filename}", "{RunningNo}", "{Date1}", "{Date2}"}) {
        if (pattern.contains(QLatin1String(token), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

void mainWindow::NSToolbarStart_Action()
{
    // Bates runs share the run table and renaming runs the work list with the
    // other runs, so none starts while one of them works either.
    if (isrunning() || batesScreen->batesRun.isrunning() || renameRun.isrunning())
        return;
    // A number typed into a slider's field just now counts at once, not only
    // after the slider follower's next turn.
    preferences->syncSlidersFromFields();
    savesettings();
    conversionRun.seterrorlist(QString());
    switch (pageInFront()) {
    case kOptimizerPage:
        startOptimizer();
        break;
    case kRenamingPage:
        startRenaming();
        break;
    case kBatesPage:
        startBates();
        break;
    default:
        startConversion();
        break;
    }
}

bool mainWindow::launch(RunState &run, bool (mainWindow::*starter)())
{
    // Marked running from here on, before any worker exists, so that a second
    // Start cannot slip in before the first run's worker gets going.
    if (!run.begin())
        return false;
    if ((this->*starter)())
        return true;
    run.close();
    return false;
}

void mainWindow::startConversion()
{
    if (controls::rowCount(this, "Listbox1") == 0) {
        platform::dialogs::message(this, kNothingToProcess);
        return;
    }
    if (controls::text(this, "savein").trimmed().isEmpty()) {
        platform::dialogs::message(this, "Please Enter the Save In Folder Details before proceeding");
        controls::giveFocus(this, "savein");
        return;
    }
    launch(conversionRun, &mainWindow::dostart);
}

void mainWindow::startOptimizer()
{
    if (controls::rowCount(this, "Listbox2") == 0) {
        platform::dialogs::message(this, kNothingToProcess);
        return;
    }
    if (controls::text(this, "savein1").trimmed().isEmpty()) {
        platform::dialogs::message(this, "Please Select A Folder to Save the PDFs In");
        controls::giveFocus(this, "selectfolderbtm");
        return;
    }
    controls::setText(this, "statustext1", "Starting the Compression Engine ....");
    controls::setVisible(this, "ProgressWheel1", true);
    if (!launch(optimizerScreen->optimizerRun, &mainWindow::populatelist1))
        controls::setVisible(this, "ProgressWheel1", false);
}

void mainWindow::startRenaming()
{
    if (controls::rowCount(this, "Listbox3") == 0) {
        platform::dialogs::message(this, kNothingToProcess);
        return;
    }
    // Kept names are used as they stand, so the pattern does not matter then.
    if (controls::isTicked(this, "dontmesswiththelist") ||
        hasUniqueToken(controls::text(this, "filenameformat").trimmed())) {
        launch(renameRun, &mainWindow::processnamechange);
        return;
    }
    platform::dialogs::message(
        this, "The Filenames would need to be unique or else they will be overwritten by the last file");
    controls::prependLine(
        this, "statustext2",
        "The Filename Format need to contain unique strings such as the Filename, Running No or Date");
}

void mainWindow::startBates()
{
    if (controls::rowCount(this, "bateslist") > 0)
        launch(batesScreen->batesRun, &mainWindow::batespopulatelist);
    else
        platform::dialogs::message(this, kNothingToProcess);
}
