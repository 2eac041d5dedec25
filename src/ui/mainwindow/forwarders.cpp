// The window's feature methods and handlers under their own names, each
// handing over to the screen of its page, where the feature's code lives.

#include "ui/mainwindow/mainwindow.h"

#include "automator/gui/automatorpage.h"
#include "automator/gui/automatorscreen.h"
#include "bates/gui/batesscreen.h"
#include "convert/gui/conversionscreen.h"
#include "optimizer/gui/optimizerscreen.h"
#include "optimizer/naming.h"
#include "rename/gui/renamescreen.h"
#include "rename/nameexpansion.h"
#include "settings/gui/preferencespage.h"
#include "settings/gui/preferencesscreen.h"

// ---- "Bates Numbering" --------------------------------------------------------

void mainWindow::batesloadfiles()
{
    batesScreen->batesloadfiles();
}

void mainWindow::batesloadfolders()
{
    batesScreen->batesloadfolders();
}

bool mainWindow::batespopulatelist()
{
    return batesScreen->batespopulatelist();
}

// Event_Opening stops the timer named batesendtimer, so it does not tick after opening until it is
// started again.
void mainWindow::batesendtimer_Action()
{
    batesScreen->batesendtimer_Action();
}

// ---- "PDF to TIFF Automator" --------------------------------------------------

void mainWindow::statusupdate(const QString &message)
{
    // Calls may come from any thread, so this reads nothing of the window but the screen pointer,
    // which createPages() sets once.
    automatorScreen->statusupdate(message);
}

void mainWindow::autoStartbtn_Pressed()
{
    automatorScreen->autoStartbtn_Pressed();
}

// ---- "Control Center" -------------------------------------------------------------

void mainWindow::loadfiles()
{
    conversionScreen->loadfiles();
}

// The filter has to be in loadfoldertype before this call. chooseFolderType() sets it first and
// then calls here: a dismissed menu gives "Include All Supported File Types", a chosen row gives
// that row's text.
void mainWindow::loadfolders()
{
    conversionScreen->loadfolders(loadfoldertype);
}

void mainWindow::populatelist()
{
    conversionScreen->populatelist();
}

// The screens also call this, through ScreenFrame::updateCount, so an override in a derived window
// takes effect for them too. Clear List on the Bates page ends here as well, although the call
// goes to the conversion screen.
void mainWindow::updateCount()
{
    conversionScreen->updateCount();
}

// The result has to be passed on. A lost false would leave conversionRun marked as running, and
// isrunning() would then hold back the toolbar's load and clear commands.
bool mainWindow::dostart()
{
    return conversionScreen->dostart();
}

void mainWindow::upisnew()
{
    conversionScreen->upisnew();
}

void mainWindow::startengine()
{
    conversionScreen->startengine();
}

void mainWindow::dragtimer_Action()
{
    conversionScreen->dragtimer_Action();
}

void mainWindow::updatetimer_Action()
{
    conversionScreen->updatetimer_Action();
}

void mainWindow::populatesettings(const convert::SnapshotPolicy &policy)
{
    conversionScreen->populatesettings(policy);
}

void mainWindow::processallpdf1()
{
    conversionScreen->processallpdf1();
}

void mainWindow::mpdfcompress()
{
    conversionScreen->mpdfcompress();
}

void mainWindow::processallorg()
{
    conversionScreen->processallorg();
}

void mainWindow::getpaperdimension()
{
    conversionScreen->getpaperdimension();
}

// ---- "Preferences" ----------------------------------------------------------------

void mainWindow::savesettings()
{
    // closeEvent() gets here before the question about leaving is asked, so the settings are saved
    // even when the user then stays.
    preferencesScreen->savesettings();
}

// Event_Opening calls this first, before it masks the password fields and builds the toolbar.
void mainWindow::loadsettings()
{
    preferencesScreen->loadsettings();
}

void mainWindow::loadfromxml()
{
    preferencesScreen->loadfromxml();
}

void mainWindow::savetoxml()
{
    preferencesScreen->savetoxml();
}

void mainWindow::perquatimer_Action()
{
    // The field is the value of record; its slider follows what was typed.
    preferencesScreen->preferences->followSliders();
    // One tick serves both pages, whichever is in front.
    automatorScreen->automator->followSliders();
}

// ---- "PDF Optimizer" -----------------------------------------------------------

void mainWindow::loadfiles1()
{
    optimizerScreen->loadfiles1();
}

void mainWindow::loadfolders1()
{
    optimizerScreen->loadfolders1();
}

bool mainWindow::populatelist1()
{
    return optimizerScreen->populatelist1();
}

void mainWindow::ClearList()
{
    optimizerScreen->ClearList();
}

void mainWindow::addtolist1(const std::vector<lists::DropBufferRow> &table)
{
    optimizerScreen->addtolist1(table);
}

// Static, like zeropad() and padthis(): the work is done by a free function, so no window or
// screen has to exist.
QString mainWindow::getfilesize(const QString &path)
{
    return pdfoptimizer::getfilesize(path);
}

void mainWindow::dragtimer1_Action()
{
    optimizerScreen->dragtimer1_Action();
}

void mainWindow::processtimer_Action()
{
    optimizerScreen->processtimer_Action();
}

// ---- "Filename Changer" --------------------------------------------------------

void mainWindow::loadfiles2()
{
    renameScreen->loadfiles2();
}

void mainWindow::loadfolders2()
{
    renameScreen->loadfolders2();
}

// Clear List calls this after emptying the renaming list, so that the count follows the list.
// Screens reach it through ScreenFrame::docount.
void mainWindow::docount()
{
    renameScreen->docount();
}

void mainWindow::dopreview()
{
    renameScreen->dopreview();
}

void mainWindow::changecaseonly()
{
    renameScreen->changecaseonly();
}

QString mainWindow::zeropad(const QString &text)
{
    return renamer::zeropad(text);
}

QString mainWindow::padthis(const QString &text)
{
    return renamer::padthis(text);
}

bool mainWindow::processnamechange()
{
    return renameScreen->processnamechange();
}

void mainWindow::progresstimer_Action()
{
    renameScreen->progresstimer_Action();
}

void mainWindow::loadcsv()
{
    renameScreen->loadcsv();
}

void mainWindow::savecsv()
{
    renameScreen->savecsv();
}

// The fields go on as raw bytes; nothing is decoded on the way.
void mainWindow::thecsvparser_newLine(qint64 line, const QList<QByteArray> &fields)
{
    renameScreen->thecsvparser_newLine(line, fields);
}
