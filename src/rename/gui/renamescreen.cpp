// Each command reads the page, hands values to src/rename/ and shows what
// comes back.

#include "rename/gui/renamescreen.h"

#include "app/filetypes.h"
#include "platform/apppaths.h"
#include "platform/gui/dialogs.h"
#include "platform/textnumber.h"
#include "rename/filefacts.h"
#include "rename/gui/renamelistcontroller.h"
#include "rename/gui/renamepage.h"
#include "rename/nameexpansion.h"
#include "rename/renamerun.h"
#include "run/runworker.h"
#include "ui/shared/controlaccess.h"
#include "ui/shared/statusline.h"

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

// Zero and one both take the singular: 0 gives "0 File added to the list", 2 gives "2 Files added
// to the list".
QString addedReport(int added)
{
    return QString::number(added) + (added < 2 ? " File added to the list" : " Files added to the list");
}

constexpr int kScreenTimerPeriod = 10; // ms

} // namespace

// The end of a run, or a start that did not get going: the page, the toolbar
// items and the caret keepers come back.
void RenameScreen::giveBackRenamingPage()
{
    // Undoes what processnamechange and startRenaming switched off. It does not close renameRun,
    // so each path that ends a run has to do that separately.
    for (const char *item : kRunLockedItems)
        m_frame.toggletoolbar(QString::fromLatin1(item), true);
    m_frame.tabPANEL1->setEnabled(true);
    renamer->setCaretKeepersEnabled(true);
}

RenameScreen::RenameScreen(const ScreenFrame &frame, QObject *parent) : QObject(parent), m_frame(frame)
{
    setObjectName("renameScreen");
    // Three workers as the page has always had; a run starts only the first
    // (see processnamechange), with a body over the work list it took.
    progressthread = new RunWorker(QStringLiteral("progressthread"), renameRun, {}, this);
    // Only made here; startRenaming starts it and the tick that sees the worker's end stops it.
    progresstimer = new QTimer(this);
    progresstimer->setObjectName("progresstimer");
    progresstimer->setInterval(kScreenTimerPeriod);
    connect(progresstimer, &QTimer::timeout, this, &RenameScreen::progresstimer_Action);
    progressthread1 = new RunWorker(QStringLiteral("progressthread1"), renameRun, {}, this);
    progressthread2 = new RunWorker(QStringLiteral("progressthread2"), renameRun, {}, this);
    // The page comes before the list controller, which takes the page's list widget and status
    // text.
    renamer = new RenamePage(frame.tabPANEL1);
    renameList = new renamer::gui::RenameListController(renamer->Listbox3, this);
    renameList->statustext = renamer->statustext2;
    renameList->newNameEdited = [this](bool changed) {
        // Set for any finished edit, even one that left the name alone; changecaseonly passes this
        // flag on when it works out names.
        isdirty = true;
        // Only a name the user really changed keeps the names as they are.
        if (changed)
            renamer->dontmesswiththelist->setChecked(true);
    };
    // The controller knows nothing of the window's file count, so the count is refreshed through
    // these callbacks.
    renameList->rowRemoved = [this] { m_frame.docount(); };
    renameList->filesDropped = [this](int added) {
        m_frame.docount();
        lists::gui::prependStatus(renamer->statustext2, addedReport(added));
    };
}

// ---- The list ----------------------------------------------------------------

void RenameScreen::loadfiles2()
{
    // The last folder used wins; the documents folder is only the start before any folder has been
    // remembered.
    const QString start = lastFolder().isEmpty() ? platform::documentsFolder() : lastFolder();
    const QStringList chosen =
        platform::dialogs::chooseOpenFiles(m_frame.window, "Add Files to List", start, QString(), true);
    // These two lines take effect even when the dialog was cancelled.
    renamer->Listbox3->setVisible(true);
    isdirty = false;
    if (chosen.isEmpty())
        return;
    controls::setVisible(m_frame.window, "ProgressWheel1", true);
    // lastFolder() hands out the stored value itself, so this assignment is what the next dialog
    // starts from.
    lastFolder() = QFileInfo(chosen.first()).absolutePath();
    // The load goes on after this call returns, so the count, the report and the hiding of the
    // wheel belong in the callback; placed after the call they would come before the rows.
    renameList->load(chosen, QString(), [this](int added) {
        m_frame.docount();
        renamer->Listbox3->setEnabled(true);
        lists::gui::prependStatus(renamer->statustext2, addedReport(added));
        controls::setVisible(m_frame.window, "ProgressWheel1", false);
    });
}

void RenameScreen::loadfolders2()
{
    const QString start = lastFolder().isEmpty()
                              ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                              : lastFolder();
    const std::optional<QString> folder =
        platform::dialogs::chooseFolder(m_frame.window, QString(), QString(), start);
    isdirty = false;
    // Shared by the cancelled dialog, where it runs at once with 0, and by the load, where it runs
    // when the rows are in. It captures only `this`, so it can outlive this function.
    const auto report = [this](int added) {
        lists::gui::prependStatus(renamer->statustext2, addedReport(added));
        m_frame.docount();
        controls::setVisible(m_frame.window, "ProgressWheel1", false);
    };
    // A cancelled folder choice still puts "0 File added to the list" in the status, unlike
    // loadfiles2, which returns silently.
    if (!folder) {
        report(0);
        return;
    }
    controls::setVisible(m_frame.window, "ProgressWheel1", true);
    lastFolder() = *folder;
    // The empty path list leaves the folder as the only source of rows.
    renameList->load({}, *folder, report);
}

void RenameScreen::docount()
{
    // Here only 1 takes the singular, so an empty list reads "Number Of Files : 0"; addedReport
    // treats zero the other way.
    const int rows = renameList->rowCount();
    m_frame.totalCount->setText(rows == 1 ? QStringLiteral("Number Of File : 1")
                                          : QStringLiteral("Number Of Files : %1").arg(rows));
}

// ---- Previews ----------------------------------------------------------------

namespace
{

renamer::RenameOptions renameOptions(const RenamePage *page)
{
    // Copies every setting out of the widgets, so that naming which goes on later works from one
    // fixed set of values and not from whatever the page shows by then.
    renamer::RenameOptions options;
    options.filenameformat = page->filenameformat->toPlainText();
    options.prefix = page->prefix->text();
    options.suffix = page->suffix->text();
    options.startno = page->startno->text();
    // With no row selected there is no text to parse and the digit count is 0.
    options.noofdigits =
        page->noofdigits->currentIndex() < 0 ? 0 : platform::leadingInt(page->noofdigits->currentText());
    options.filecase = page->filecase->currentText();
    options.dateformat = page->dateformat->toPlainText();
    options.dateformat2 = page->dateformat2->toPlainText();
    // Row 1 of the choice means the modification date. Any other index, including -1 for no
    // selection, gives false, so the order of datesToUse() must be kept in step with this test.
    options.date1IsModification = page->datetouse1->currentIndex() == 1;
    options.date2IsModification = page->datetouse2->currentIndex() == 1;
    return options;
}

} // namespace

void RenameScreen::dopreview()
{
    // The options are captured by value below: the callback is called long after this function has
    // returned, and all rows must be named by the same settings.
    const renamer::RenameOptions options = renameOptions(renamer);
    renameList->previewNames([options](const renamer::FileFacts &facts,
                                       qint64 row) { return renamer::expandName(options, facts, row); },
                             [this] { isdirty = false; });
}

void RenameScreen::changecaseonly()
{
    // No selected row gives an empty rule instead of a text from the popup.
    const QString rule = renamer->filecase->currentIndex() < 0 ? QString() : renamer->filecase->currentText();
    const int rows = renameList->rowCount();
    for (int i = 0; i < rows; ++i) {
        // row() returns a copy, so changing name and kept alters nothing in the list until both
        // are written back below.
        const renamer::RenameListRow row = renameList->row(i);
        QString name = row.newName;
        QString kept = row.kept;
        renamer::changeCaseOnly(name, kept, isdirty, rule);
        renameList->setKept(i, kept);
        renameList->setNewName(i, name);
    }
    // Cleared after the loop and not inside it, because changeCaseOnly is given the flag for each
    // row and the rows have to be treated alike.
    isdirty = false;
}

// ---- The run -----------------------------------------------------------------

bool RenameScreen::processnamechange()
{
    // Returns true when a run is under way, which includes one still waiting for its names, and
    // false when nothing was started. The page is locked before the work is collected, so its
    // settings cannot change in between.
    m_frame.savesettings();
    renamer->setCaretKeepersEnabled(false);
    m_frame.tabPANEL1->setEnabled(false);
    // With the names kept, the list already holds all that is needed: the run starts within this
    // call and its result goes straight to the caller.
    if (renamer->dontmesswiththelist->isChecked()) {
        if (renamer->justcheckthefilecase->isChecked())
            changecaseonly();
        // The run gets its own copy of the rows, so the worker never has to touch the list widget.
        std::vector<renamer::RenameWorkRow> work;
        for (const renamer::RenameListRow &row : renameList->rows())
            work.push_back({row.current, row.newName, row.path});
        return startRenaming(std::move(work));
    }
    // The names need every file's dates: they are read off the window thread
    // and the run starts once the last name is in. Meanwhile the run is
    // marked running and its toolbar items are off, so nothing else can start
    // or change the list under it.
    for (const char *item : kRunLockedItems)
        m_frame.toggletoolbar(QString::fromLatin1(item), false);
    const renamer::RenameOptions options = renameOptions(renamer);
    // Tells clearList that a run is waiting for names. It is set before nameRows so that the
    // callback, whenever it comes, is the one to reset it.
    m_namingBeforeRun = true;
    renameList->nameRows([options](const renamer::FileFacts &facts,
                                   qint64 row) { return renamer::expandName(options, facts, row); },
                         [this](std::vector<renamer::RenameWorkRow> named) {
                             m_namingBeforeRun = false;
                             isdirty = false;
                             // Asked to stop (the window closes) before the
                             // names were in: nothing starts.
                             if (renameRun.stopRequested()) {
                                 // Only this branch gives the page back itself; a failing
                                 // startRenaming has already done so, which is why the next branch
                                 // just closes the run.
                                 giveBackRenamingPage();
                                 renameRun.close();
                             } else if (!startRenaming(std::move(named))) {
                                 renameRun.close();
                             }
                         });
    // The caller is told that a run is on before any rename has begun. A later failure can no
    // longer be returned, so the callback above closes the run itself.
    return true;
}

bool RenameScreen::startRenaming(std::vector<renamer::RenameWorkRow> work)
{
    // thelistcount is the index of the last row, not the number of rows: 3 files give 2. The end
    // of the run adds the 1 back.
    therunningno = platform::leadingInteger(renamer->startno->text());
    thelistcount = qint64(work.size()) - 1;

    if (work.empty()) {
        lists::gui::prependStatus(renamer->statustext2, "Nothing to Process");
        giveBackRenamingPage();
        return false;
    }

    // The shared state still holds what the previous run left, so it is reset before the worker
    // starts to write and the timer to read.
    renameRun.setnowvalue(0);
    renameRun.seterrorlist(QString());
    renameRun.settexttoadd(QString());
    // Passes over lines that are already there, so the closing report shows only what this run
    // adds.
    renameLines.skipToNewest();
    m_frame.ProgressBar1->setValue(0);
    // Has to come before the launch, since `work` is moved into the worker's body and is empty
    // afterwards.
    m_frame.ProgressBar1->setMaximum(int(work.size()));
    controls::setVisible(m_frame.window, "ProgressWheel1", true);
    lists::gui::prependStatus(renamer->statustext2, "Starting the Name Changing Engine");
    // After a naming phase the items are off already and this repeats it; when the names are kept
    // this is where they are first switched off.
    for (const char *item : kRunLockedItems)
        m_frame.toggletoolbar(QString::fromLatin1(item), false);
    progresstimer->stop();
    // The first tick needs the event loop, which is not reached before this function returns, so
    // the timer may start ahead of the worker.
    progresstimer->start();
    // One worker: the plan orders the renames of a folder, and renames in one
    // folder do not go faster side by side. What it renamed is handed back
    // through a count of its own, read once it has ended.
    renamedCount = std::make_shared<std::atomic<qint64>>(0);
    // The body owns the work list and shares ownership of the counter, which stays valid even if
    // the screen lets go of its pointer. renameRun is held by reference and must outlive the
    // worker.
    if (progressthread->launch([work = std::move(work), renamed = renamedCount, &state = renameRun] {
            *renamed = renamer::run(work, state);
        }))
        return true;
    // The launch failed, so no tick will ever see an end: the timer, the wheel and the page are
    // put back here, and the false tells the caller that no run is going.
    progresstimer->stop();
    controls::setVisible(m_frame.window, "ProgressWheel1", false);
    giveBackRenamingPage();
    return false;
}

void RenameScreen::progresstimer_Action()
{
    // Runs on each tick, including the last, so the bar shows the final value before the run is
    // wound up.
    m_frame.ProgressBar1->setValue(int(renameRun.nowvalue()));
    // The worker's end decides, not the shared bar that other runs also set.
    if (!renameRun.boliao())
        return;
    // Stopped first, so that the wind-up below happens once per run.
    progresstimer->stop();
    controls::setVisible(m_frame.window, "ProgressWheel1", false);
    // Moves on by all rows of the run, renamed or not: a start number of 5 with 3 rows gives 5 + 2
    // + 1 = 8.
    therunningno += thelistcount + 1;
    // Despite its name, a checked box carries the number on: its caption reads "Do Not Restart
    // Number After Each Run". Unchecked, the field keeps the number the user entered.
    if (renamer->restartnumber->isChecked())
        renamer->startno->setText(QString::number(therunningno));

    // The run's lines (the rows it skipped, a failure that ended it) are
    // shown under the count, oldest first.
    QString lines;
    // take() may have nothing to give, and `lines` then stays empty, which the test for full
    // success below relies on.
    if (const auto taken = renameLines.take())
        lines = taken->oldestFirst.join(QString());
    const qint64 rows = thelistcount + 1;
    const qint64 renamed = renamedCount ? renamedCount->load() : 0;
    renamedCount.reset();
    // Full success needs both a matching count and no lines. Otherwise the count comes first, as
    // in "2 of 3 Files have been renamed", with the run's lines after it.
    if (lines.isEmpty() && renamed == rows)
        lists::gui::prependStatus(renamer->statustext2, "All Files have been renamed\n");
    else
        lists::gui::prependStatus(
            renamer->statustext2,
            QStringLiteral("%1 of %2 Files have been renamed\n").arg(renamed).arg(rows) + lines);
    // The page is usable again before the run is marked closed; both happen in the same tick, so
    // no user input falls between them.
    giveBackRenamingPage();
    renameRun.close();
}

// ---- CSV -----------------------------------------------------------------------

void RenameScreen::thecsvparser_newLine(qint64, const CSVParser::Fields &fields)
{
    // Called by the parser for each record. The pair goes into the hidden list, whose row order is
    // the order of the CSV and later that of the imported rows.
    const renamer::CsvPair pair = renamer::csvPair(fields);
    renamer->csvlist->addTopLevelItem(new QTreeWidgetItem(QStringList{pair.current, pair.newName}));
}

void RenameScreen::loadcsv()
{
    const QString start = lastFolder().isEmpty()
                              ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)
                              : lastFolder();
    const QStringList chosen = platform::dialogs::chooseOpenFiles(
        m_frame.window, "Open CSV File", start, filetypes::dialogFilter(csvfiletype::csvfile()), false);
    if (!chosen.isEmpty()) {
        // Kept for the report at the end, which gives the growth of the list and not the number of
        // records in the CSV.
        const int countbefore = renameList->rowCount();
        // The path as the dialog gave it; the file itself is read through
        // the file-call helper, which says why when it cannot be.
        const QFileInfo csv(chosen.first());
        controls::setVisible(m_frame.window, "ProgressWheel1", true);
        renamer->Listbox3->setVisible(false);
        lastFolder() = csv.absolutePath();
        renamer->Listbox3->setEnabled(true);
        QString error;
        const QByteArray bytes = renamer::csvImportBytes(csv.absoluteFilePath(), &error);
        if (!error.isEmpty())
            lists::gui::prependStatus(renamer->statustext2, error);
        // The hidden list keeps its rows from one import to the next, so without this an earlier
        // CSV would be added again.
        renamer->csvlist->clear();
        // The first line counts as data, so a CSV without a header row loses nothing.
        thecsvparser.treatFirstLineAsHeaders = false;
        thecsvparser.NewLine = [this](qint64 line, const CSVParser::Fields &fields) {
            thecsvparser_newLine(line, fields);
        };
        // The handler has been called for all records when this returns; the loop below depends on
        // it, as it reads the hidden list at once.
        thecsvparser.parseText(bytes);

        std::vector<renamer::CsvPair> pairs;
        for (int i = 0; i < renamer->csvlist->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = renamer->csvlist->topLevelItem(i);
            pairs.push_back({item->text(0), item->text(1)});
        }
        if (renameList->appendRows(renamer::csvImportRows(pairs, csv.absolutePath())) > 0) {
            // Imported names must survive the run, which would otherwise rename by the pattern.
            // The box below is enabled by hand because toggled is not emitted when this one was
            // checked already.
            renamer->dontmesswiththelist->setChecked(true);
            renamer->justcheckthefilecase->setEnabled(true);
        }
        m_frame.docount();
        renamer->Listbox3->setEnabled(true);
        lists::gui::prependStatus(renamer->statustext2, addedReport(renameList->rowCount() - countbefore));
    }
    // Outside the branch, so the list is visible again and the wheel hidden after a cancelled
    // dialog as well as after an import.
    renamer->Listbox3->setVisible(true);
    controls::setVisible(m_frame.window, "ProgressWheel1", false);
    isdirty = false;
}

void RenameScreen::savecsv()
{
    // Besides sparing the user an empty export, this check guarantees the row 0 whose folder the
    // save dialog opens in.
    if (renameList->rowCount() == 0) {
        platform::dialogs::message(m_frame.window, "There is Nothing to Export");
        return;
    }
    const QString title = QStringLiteral("Saving Exported CSV File As ....");
    const std::optional<QString> path = platform::dialogs::chooseSaveFile(
        m_frame.window, title, title, QFileInfo(renameList->row(0).path).absolutePath(), "Folvane.csv",
        filetypes::dialogFilter(csvfiletype::csvfile()));
    if (!path)
        return;
    // Only the two names are written, current name first, in the column order an import reads
    // back; the path column is left out.
    std::vector<renamer::CsvPair> pairs;
    for (const renamer::RenameListRow &row : renameList->rows())
        pairs.push_back({row.current, row.newName});
    QString error;
    if (renamer::exportCsv(*path, pairs, &error))
        platform::dialogs::message(m_frame.window, "CSV Export Saved to " + *path);
    else
        platform::dialogs::message(m_frame.window,
                                   "The CSV file could not be saved to " + *path + ": " + error);
}

void RenameScreen::clearList()
{
    // Comes first, so that the naming callback is already dropped when the flag is reset;
    // otherwise it could still start a run on a list that is gone.
    renameList->clearList();
    // The clearing dropped the naming a Start was waiting for: that run ends
    // before it began.
    if (m_namingBeforeRun) {
        m_namingBeforeRun = false;
        giveBackRenamingPage();
        renameRun.close();
    }
    m_frame.ProgressBar1->setValue(0);
    controls::setText(renamer, "statustext2", QString());
}
