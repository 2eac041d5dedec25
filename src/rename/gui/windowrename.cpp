// The window's share of "Filename Changer": the list loaders and the count,
// the two previews, the renaming run's start, worker and screen timer, and the
// CSV import and export. Each reads the page, hands values to src/rename/ and
// shows what comes back. Main thread, except DoNameChange (the worker).

#include "ui/mainwindow/mainwindow.h"

#include "app/filetypes.h"
#include "app/runworker.h"
#include "lists/gui/statusline.h"
#include "platform/apppaths.h"
#include "platform/gui/dialogs.h"
#include "platform/textnumber.h"
#include "rename/filefacts.h"
#include "rename/gui/renamelistcontroller.h"
#include "rename/gui/renamepage.h"
#include "rename/nameexpansion.h"
#include "ui/shared/controlaccess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>

namespace
{

// The toolbar items a renaming run switches off while it works.
constexpr const char *kRunLockedItems[] = {"loadfiles", "loadfolders", "preview", "start", "clearlist"};

// Zero takes the singular wording as well: 0 gives "0 File added to the list", 2 gives "2 Files
// added to the list".
QString addedReport(int added)
{
    return QString::number(added) + (added < 2 ? " File added to the list" : " Files added to the list");
}

// The end of a run, or a start that did not get going: the page, the toolbar
// items and the caret keepers come back.
void giveBackRenamingPage(mainWindow &window)
{
    // The same array switches the items off in processnamechange, so an item added to it is both
    // locked and released.
    for (const char *item : kRunLockedItems)
        window.toggletoolbar(QString::fromLatin1(item), true);
    window.tabPANEL1->setEnabled(true);
    window.renamer->setCaretKeepersEnabled(true);
}

} // namespace

// Needs the page and its Listbox3 to exist already, because the controller is built over that
// list. The callbacks keep the count, the status text and the hand-edit mark in step with changes
// made inside the list itself.
void mainWindow::createRenameList()
{
    renameList = new renamer::gui::RenameListController(renamer->Listbox3, this);
    renameList->newNameEdited = [this](bool changed) {
        // Set even when the edit left the name as it was; changecaseonly reads this mark to decide
        // whether the cell's text becomes the kept name.
        isdirty = true;
        // Only a name the user really changed keeps the names as they are.
        if (changed)
            renamer->dontmesswiththelist->setChecked(true);
    };
    renameList->rowRemoved = [this] { docount(); };
    renameList->filesDropped = [this](int added) {
        docount();
        lists::gui::prependStatus(renamer->statustext2, addedReport(added));
    };
}

// ---- The list ----------------------------------------------------------------

void mainWindow::loadfiles2()
{
    const QString start = thefolder.isEmpty() ? platform::documentsFolder() : thefolder;
    const QStringList chosen =
        platform::dialogs::chooseOpenFiles(this, "Add Files to List", start, QString(), true);
    // Stands before the cancel check, so the list is shown whether or not files were chosen.
    renamer->Listbox3->setVisible(true);
    isdirty = false;
    if (chosen.isEmpty())
        return;
    // The wheel stays on until the load's callback turns it off, so each way out of the load has
    // to go through that callback.
    controls::setVisible(this, "ProgressWheel1", true);
    thefolder = QFileInfo(chosen.first()).absolutePath();
    renameList->load(chosen, QString(), [this](int added) {
        docount();
        renamer->Listbox3->setEnabled(true);
        lists::gui::prependStatus(renamer->statustext2, addedReport(added));
        controls::setVisible(this, "ProgressWheel1", false);
    });
}

void mainWindow::loadfolders2()
{
    const QString start =
        thefolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) : thefolder;
    const std::optional<QString> folder = platform::dialogs::chooseFolder(this, QString(), QString(), start);
    isdirty = false;
    // Shared by the cancelled dialog and the finished load, so both end with a status line, a
    // fresh count and the wheel off.
    const auto report = [this](int added) {
        lists::gui::prependStatus(renamer->statustext2, addedReport(added));
        docount();
        controls::setVisible(this, "ProgressWheel1", false);
    };
    if (!folder) {
        report(0);
        return;
    }
    controls::setVisible(this, "ProgressWheel1", true);
    thefolder = *folder;
    // An empty file list together with a folder asks for the folder's files; loadfiles2 makes the
    // opposite call, with files and an empty folder.
    renameList->load({}, *folder, report);
}

void mainWindow::docount()
{
    const int rows = renameList->rowCount();
    totalCount->setText(rows == 1 ? QStringLiteral("Number Of File : 1")
                                  : QStringLiteral("Number Of Files : %1").arg(rows));
}

// ---- Previews ----------------------------------------------------------------

namespace
{

// Takes a snapshot of the page as plain values, so the name expansion needs no widget. The start
// number stays text here and is parsed in runningNumber.
renamer::RenameOptions renameOptions(const RenamePage *page)
{
    renamer::RenameOptions options;
    options.filenameformat = page->filenameformat->toPlainText();
    options.prefix = page->prefix->text();
    options.suffix = page->suffix->text();
    options.startno = page->startno->text();
    // With nothing selected the width is 0, which makes runningNumber add no zeros.
    options.noofdigits =
        page->noofdigits->currentIndex() < 0 ? 0 : platform::leadingInt(page->noofdigits->currentText());
    options.filecase = page->filecase->currentText();
    options.dateformat = page->dateformat->toPlainText();
    options.dateformat2 = page->dateformat2->toPlainText();
    // Index 1 means the modification date; any other index, including -1 for no selection, falls
    // back to the creation date.
    options.date1IsModification = page->datetouse1->currentIndex() == 1;
    options.date2IsModification = page->datetouse2->currentIndex() == 1;
    return options;
}

} // namespace

QString mainWindow::zeropad(const QString &text)
{
    return renamer::zeropad(text);
}

QString mainWindow::padthis(const QString &text)
{
    return renamer::padthis(text);
}

// The expansion lambda owns a copy of the options, so changes on the page after the click do not
// reach names still being built. The hand-edit mark is cleared in the second callback and not
// here, since the names are not replaced until the controller has done its part.
void mainWindow::dopreview()
{
    const renamer::RenameOptions options = renameOptions(renamer);
    renameList->previewNames(
        [options](const renamer::FileFacts &facts, qint64 row) { return renamer::expandName(options, facts, row); },
        [this] { isdirty = false; });
}

// Names the rows in a plain loop and not through previewNames, because processnamechange copies
// the new names as soon as this returns. Every new-name cell is overwritten. The row index counts
// from 0, so start number 5 gives row 2 the number 7.
void mainWindow::previewBeforeRun()
{
    const renamer::RenameOptions options = renameOptions(renamer);
    const int rows = renameList->rowCount();
    // Painting is held back while the cells change and must be switched on again after the loop,
    // or the list would stay frozen.
    renamer->Listbox3->setUpdatesEnabled(false);
    for (int i = 0; i < rows; ++i) {
        const renamer::FileFacts facts = renamer::fileFacts(renameList->row(i).path);
        renameList->setNewName(i, renamer::expandName(options, facts, i));
    }
    renamer->Listbox3->setUpdatesEnabled(true);
    isdirty = false;
}

void mainWindow::changecaseonly()
{
    // No selection gives an empty rule, which matches no case rule, so the names stay as they are.
    const QString rule = renamer->filecase->currentIndex() < 0 ? QString() : renamer->filecase->currentText();
    const int rows = renameList->rowCount();
    for (int i = 0; i < rows; ++i) {
        const renamer::RenameListRow row = renameList->row(i);
        QString name = row.newName;
        QString kept = row.kept;
        // Both strings are changed in place and written back below. The mark is the same for all
        // rows, so it may be cleared only after the loop; clearing it earlier would lose the
        // hand-edited names of the later rows.
        renamer::changeCaseOnly(name, kept, isdirty, rule);
        renameList->setKept(i, kept);
        renameList->setNewName(i, name);
    }
    isdirty = false;
}

// ---- The run -----------------------------------------------------------------

bool mainWindow::processnamechange()
{
    savesettings();
    renamer->setCaretKeepersEnabled(false);
    tabPANEL1->setEnabled(false);
    // Three ways to the final names: box off, they are built afresh from the pattern; box on with
    // the case option, only their case changes; box on alone, they go into the run exactly as the
    // list shows them.
    if (!renamer->dontmesswiththelist->isChecked())
        previewBeforeRun();
    else if (renamer->justcheckthefilecase->isChecked())
        changecaseonly();
    // Holds the first number of this run; progresstimer_Action adds the row count to it when the
    // run ends.
    therunningno = platform::leadingInteger(renamer->startno->text());

    // The run works on its own copy: the list may change while it runs.
    renameWork.clear();
    // Has to come after the naming above, since it copies the new-name cells as they are now.
    for (const renamer::RenameListRow &row : renameList->rows())
        renameWork.push_back({row.current, row.newName, row.path});
    // The last index, not the count: 4 rows give 3, and an empty list gives -1.
    thelistcount = qint64(renameWork.size()) - 1;

    if (renameWork.empty()) {
        lists::gui::prependStatus(renamer->statustext2, "Nothing to Process");
        giveBackRenamingPage(*this);
        return false;
    }

    // The counter and both texts are cleared before the launch, because the worker adds to them
    // and the end report is built from them; leftovers would show up as skipped files of this run.
    renameRun.setnowvalue(0);
    renameRun.seterrorlist(QString());
    renameRun.settexttoadd(QString());
    renamedCount = 0;
    ProgressBar1->setValue(0);
    // The bar's full length is the row count, matching the rowHandled hook, which adds one to the
    // counter per call.
    ProgressBar1->setMaximum(int(renameWork.size()));
    controls::setVisible(this, "ProgressWheel1", true);
    lists::gui::prependStatus(renamer->statustext2, "Starting the Name Changing Engine");
    for (const char *item : kRunLockedItems)
        toggletoolbar(QString::fromLatin1(item), false);
    // The timer is already running when the launch is tried, so the failure path below has to stop
    // it as well as take back the wheel and the locks.
    progresstimer->stop();
    progresstimer->start();
    // One worker: the plan orders the renames of a folder, and renames in one
    // folder do not go faster side by side.
    if (progressthread->launch())
        return true;
    progresstimer->stop();
    controls::setVisible(this, "ProgressWheel1", false);
    giveBackRenamingPage(*this);
    return false;
}

// Runs on the worker, so it touches no widget: progress and messages go through renameRun, where
// the screen timer picks them up. The stop flag is handed to carryOut so a request to stop can
// reach it during the work.
void mainWindow::DoNameChange(int)
{
    renamer::RunHooks hooks;
    hooks.rowHandled = [this] { renameRun.addnowvalue(); };
    hooks.say = [this](const QString &line) { renameRun.appenderrorlist(line); };
    const std::vector<renamer::RowOutcome> outcomes =
        renamer::carryOut(renameWork, renameRun.pleasestop, hooks);
    qint64 done = 0;
    // The outcome at index i belongs to the work row at index i, so renameWork must keep its order
    // and contents until this loop has ended.
    for (size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i].done)
            ++done;
        else
            renameRun.appenderrorlist(renameWork[i].path + " : " + outcomes[i].reason);
    }
    // Stored once, at the end; progresstimer_Action reads it only after the run reports its end.
    renamedCount = done;
}

// Each tick moves the bar, and the first tick after the worker's end does the closing work. The
// timer is stopped first there, so that work happens once per run.
void mainWindow::progresstimer_Action()
{
    ProgressBar1->setValue(int(renameRun.nowvalue()));
    // The worker's end decides, not the shared bar that other runs also set.
    if (!renameRun.boliao())
        return;
    progresstimer->stop();
    controls::setVisible(this, "ProgressWheel1", false);
    // Adding 1 turns the last index back into a count: start 10 with 4 rows gives 10 + 3 + 1 = 14.
    // Skipped rows count too, since each row used up its number.
    therunningno += thelistcount + 1;
    if (renamer->restartnumber->isChecked())
        renamer->startno->setText(QString::number(therunningno));

    // A worker that failed outright left its reason in the status text.
    const QString failure = renameRun.texttoadd();
    const QString skipped = renameRun.errorlist();
    const qint64 rows = thelistcount + 1;
    // The short message needs all three conditions. With 4 of 5 rows done the text is "4 of 5
    // Files have been renamed", then the failure, then the skipped lines.
    if (failure.isEmpty() && skipped.isEmpty() && renamedCount == rows)
        lists::gui::prependStatus(renamer->statustext2, "All Files have been renamed\n");
    else
        lists::gui::prependStatus(
            renamer->statustext2,
            QStringLiteral("%1 of %2 Files have been renamed\n").arg(renamedCount).arg(rows) + failure +
                skipped);
    giveBackRenamingPage(*this);
    renameRun.close();
}

// ---- CSV -----------------------------------------------------------------------

void mainWindow::thecsvparser_newLine(qint64, const CSVParser::Fields &fields)
{
    // Column 0 holds the current name and column 1 the new one; loadcsv reads them back in that
    // order.
    const renamer::CsvPair pair = renamer::csvPair(fields);
    renamer->csvlist->addTopLevelItem(new QTreeWidgetItem(QStringList{pair.current, pair.newName}));
}

void mainWindow::loadcsv()
{
    const QString start =
        thefolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) : thefolder;
    const QStringList chosen = platform::dialogs::chooseOpenFiles(
        this, "Open CSV File", start, filetypes::dialogFilter(csvfiletype::csvfile()), false);
    if (!chosen.isEmpty()) {
        // Taken before the import so the status line counts only the new rows: 3 before and 8
        // after reports 5.
        const int countbefore = renameList->rowCount();
        const QFileInfo csv(chosen.first());
        if (csv.exists() && csv.isReadable()) {
            controls::setVisible(this, "ProgressWheel1", true);
            // Hidden while rows are added; the line near the end that shows it again runs on every
            // path, a cancelled dialog included.
            renamer->Listbox3->setVisible(false);
            thefolder = csv.absolutePath();
            renamer->Listbox3->setEnabled(true);
            QString error;
            // An error is shown but does not end the import: whatever bytes came back are still
            // parsed.
            const QByteArray bytes = renamer::csvImportBytes(csv.absoluteFilePath(), &error);
            if (!error.isEmpty())
                lists::gui::prependStatus(renamer->statustext2, error);
            // Emptied first, because the pairs are read back from this list and rows of an earlier
            // import would be added again.
            renamer->csvlist->clear();
            thecsvparser.treatFirstLineAsHeaders = false;
            // Set before parseText, which hands over its lines through this callback. The loop
            // below relies on csvlist being filled by the time parseText returns.
            thecsvparser.NewLine = [this](qint64 line, const CSVParser::Fields &fields) {
                thecsvparser_newLine(line, fields);
            };
            thecsvparser.parseText(bytes);

            std::vector<renamer::CsvPair> pairs;
            for (int i = 0; i < renamer->csvlist->topLevelItemCount(); ++i) {
                const QTreeWidgetItem *item = renamer->csvlist->topLevelItem(i);
                pairs.push_back({item->text(0), item->text(1)});
            }
            // Only when rows came in are the names marked to be kept; otherwise Start would
            // replace the imported names with ones built from the pattern.
            if (renameList->appendRows(renamer::csvImportRows(pairs, csv.absolutePath())) > 0) {
                renamer->dontmesswiththelist->setChecked(true);
                renamer->justcheckthefilecase->setEnabled(true);
            }
        }
        // Outside the readable check, so a file that cannot be read still ends with a count and a
        // report of 0 added.
        docount();
        renamer->Listbox3->setEnabled(true);
        lists::gui::prependStatus(renamer->statustext2, addedReport(renameList->rowCount() - countbefore));
    }
    renamer->Listbox3->setVisible(true);
    controls::setVisible(this, "ProgressWheel1", false);
    isdirty = false;
}

void mainWindow::savecsv()
{
    // The check also protects the dialog call below, which takes its folder from row 0.
    if (renameList->rowCount() == 0) {
        platform::dialogs::message(this, "There is Nothing to Export");
        return;
    }
    const QString title = QStringLiteral("Saving Exported CSV File As ....");
    const std::optional<QString> path = platform::dialogs::chooseSaveFile(
        this, title, title, QFileInfo(renameList->row(0).path).absolutePath(), "Folvane.csv",
        filetypes::dialogFilter(csvfiletype::csvfile()));
    if (!path)
        return;
    std::vector<renamer::CsvPair> pairs;
    for (const renamer::RenameListRow &row : renameList->rows())
        pairs.push_back({row.current, row.newName});
    QString error;
    if (renamer::exportCsv(*path, pairs, &error))
        platform::dialogs::message(this, "CSV Export Saved to " + *path);
    else
        platform::dialogs::message(this, "The CSV file could not be saved to " + *path + ": " + error);
}
