/*
 * Turns chosen files, walked folders and drops into rows of the conversion list, and answers the
 * list's editing, sorting, selection and menu events. Each way of adding goes through addJob,
 * which packs the request and two callbacks into a LoadJob: the loader hands batches of rows to
 * one, and the other settles the notes, the count and the wheel at the end. isloading is shared
 * between the adders and the event handlers, which ignore edits and selection changes while it is
 * up. clearList stops the loader before it empties the list. Pictures are left to
 * ConversionPreview.
 */
#include "lists/gui/conversionlistcontroller.h"

#include "app/appdata.h"
#include "convert/pageranges.h"
#include "lists/droppedfiles.h"
#include "lists/endings.h"
#include "lists/folderwalk.h"
#include "lists/gui/askpassword.h"
#include "lists/gui/conversionpreview.h"
#include "lists/gui/droptarget.h"
#include "lists/gui/listcelldelegate.h"
#include "lists/gui/listrows.h"
#include "lists/gui/qpreview.h"
#include "lists/listloader.h"
#include "platform/apppaths.h"
#include "platform/filenames.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/progresswheel.h"
#include "platform/textnumber.h"
#include "ui/shared/statusline.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

namespace lists::gui
{

namespace
{

// Lists each ending as given and in upper case, because a file dialog may match patterns
// case-sensitively: with the single ending "pdf" the result is "Documents (*.pdf *.PDF)".
QString openPanelFilter()
{
    QStringList patterns;
    for (const QString &extension : openPanelExtensions())
        patterns << "*." + extension << "*." + extension.toUpper();
    return "Documents (" + patterns.join(' ') + ")";
}

} // namespace

ConversionListController::ConversionListController(QWidget *root, QObject *parent)
    : QObject(parent), m_root(root), m_preview(new ConversionPreview(root, this)),
      m_loader(new ListLoader(this))
{
    // Without a root the control pointers keep their null defaults; the loader and the drop target
    // are still wired, and the constructor stops before it connects the list's own signals.
    if (root) {
        Listbox1 = root->findChild<QTreeWidget *>("Listbox1");
        ProgressWheel1 = root->findChild<platform::ProgressWheel *>("ProgressWheel1");
        statustext = root->findChild<QPlainTextEdit *>("statustext");
        totalCount = root->findChild<QLabel *>("totalCount");
        selectedFilename = root->findChild<QLabel *>("selectedFilename");
        tabPANEL1 = root->findChild<QStackedWidget *>("tabPANEL1");
    }
    // The parent is looked up when the question is asked, not here, so the prompt belongs to the
    // window the root sits in at that moment.
    m_loader->setPasswordAsker(
        [this](const QString &fileName) { return askpassword::ask(dialogParent(), fileName); });
    m_drops = new DropTarget(Listbox1, QStringLiteral("dragtimer"), this);
    dragtimer = m_drops->timer();
    // isloading covers just the reading of the dropped addresses. It is down again before the
    // files are handed back, so it does not span the load that the add function starts.
    m_drops->take = [this](const QList<QUrl> &urls) {
        isloading = true;
        std::vector<DropBufferRow> accepted = lists::droppedFiles(urls, isAcceptedByDrop);
        isloading = false;
        return accepted;
    };
    m_drops->add = [this](std::vector<DropBufferRow> files) {
        thelist = std::move(files);
        sortByPath(thelist);
        // A dropped folder is passed over on the loader's thread.
        LoadJob job = addJob({}, AddSource::FileDialogOrDrop, QString(noImportRoot), [this](int added) {
            prependStatus(statustext, QString::number(added) + " Documents and Images added to the list");
            updateCount();
        });
        // The closure owns a copy of the sorted files, since it runs on another thread and a later
        // add may replace thelist meanwhile.
        job.collect = [dropped = thelist](const std::function<bool()> &) { return withoutFolders(dropped); };
        m_loader->load(std::move(job));
    };
    // The pressed column decides whether a selection change starts a preview; see
    // Listbox1_SelectionChanged.
    m_drops->pressed = [this](int row, int column) { Listbox1_CellPressed(row, column); };

    if (!Listbox1)
        return;
    // The delegate gets a function instead of the value, so it sees isaddlist as it stands at each
    // call. Listbox1 is its parent and deletes it.
    auto *delegate = new ListCellDelegate(
        this, [this] { return isaddlist; }, Listbox1);
    Listbox1->setItemDelegate(delegate);
    connect(delegate, &ListCellDelegate::cellEdited, this, &ConversionListController::Listbox1_CellFocusLost);
    connect(Listbox1, &QTreeWidget::itemSelectionChanged, this,
            &ConversionListController::Listbox1_SelectionChanged);
    Listbox1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Listbox1, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // A dismissed menu gives a null action and nothing is done. The menu is a child of the
        // list, so without the deleteLater below each right click would leave another one behind.
        QMenu *menu = Listbox1_ConstructContextualMenu(Listbox1);
        if (QAction *chosen = menu->exec(Listbox1->viewport()->mapToGlobal(at)))
            Listbox1_ContextualMenuItemSelected(chosen->text());
        menu->deleteLater();
    });
    connect(Listbox1->header(), &QHeaderView::sectionClicked, this, &ConversionListController::sortByColumn);
    Listbox1_Opening();
}

ConversionListController::~ConversionListController() = default;

// Gives the top-level window around the root, so that a dialog belongs to the whole window and not
// to one page in it; null without a root.
QWidget *ConversionListController::dialogParent() const
{
    return m_root ? m_root->window() : nullptr;
}

// Calling this again also empties the list, but it leaves a running load and the shown count
// alone; clearList deals with those.
void ConversionListController::Listbox1_Opening()
{
    // The page lays the list out (columns, headings, widths, selection); what
    // is left here is the list's behaviour: editing, sorting, drops.
    if (!Listbox1)
        return;
    Listbox1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                              QAbstractItemView::EditKeyPressed);
    Listbox1->header()->setSectionsClickable(true);
    // Files dropped from outside are taken by the drop target; rows dragged
    // inside the list are moved to the drop place.
    Listbox1->viewport()->setAcceptDrops(true);
    Listbox1->setDefaultDropAction(Qt::MoveAction);
    // The root item has to accept drops for a dragged row to land between the top-level rows.
    Listbox1->invisibleRootItem()->setFlags(Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
    Listbox1->clear();
}

// Reads the rows in the order they stand in now, so sorting or dragging them changes the order in
// which a run gets them. The result is empty without a list.
std::vector<FileListRow> ConversionListController::rows() const
{
    std::vector<FileListRow> result;
    if (!Listbox1)
        return result;
    result.reserve(size_t(Listbox1->topLevelItemCount()));
    for (int i = 0; i < Listbox1->topLevelItemCount(); ++i)
        result.push_back(rowOf(Listbox1->topLevelItem(i)));
    return result;
}

void ConversionListController::showWheel(bool visible)
{
    if (ProgressWheel1)
        ProgressWheel1->setVisible(visible);
}

// ---- Loading -------------------------------------------------------------

void ConversionListController::setPasswordAsker(PasswordAsker asker)
{
    m_loader->setPasswordAsker(std::move(asker));
}

// Asks the loader and not isloading, because that flag is not raised for the load that follows a
// drop.
bool ConversionListController::isLoading() const
{
    return m_loader->isBusy();
}

void ConversionListController::loadfiles()
{
    // m_lastFolder may point at the window's own string, so writing through it below also moves
    // the starting folder of the other dialogs that share it.
    const QString start = m_lastFolder->isEmpty() ? platform::documentsFolder() : *m_lastFolder;
    const QStringList chosen =
        platform::dialogs::chooseOpenFiles(dialogParent(), "Add PDFs, TIFFs, JPG & PNG to List", start,
                                           openPanelFilter(), true, "Add PDFs, TIFFs, JPG & PNG to List");
    if (chosen.isEmpty()) {
        isloading = false;
        return;
    }
    // Raised once files are chosen and lowered by the callback at the end of the load, so edits
    // and selection changes in between are ignored.
    isloading = true;
    thelist.clear();
    for (const QString &path : chosen) {
        const QFileInfo file(path);
        thelist.push_back({file.absoluteFilePath(), file.fileName()});
        *m_lastFolder = file.absolutePath();
    }
    sortByPath(thelist);
    addtolist(thelist, false, [this](int added) {
        prependStatus(statustext, QString::number(added) + " Documents and Images added to the list");
        isloading = false;
    });
}

void ConversionListController::loadfolders()
{
    p = filterEndings(loadfoldertype);
    isrecursive = false;
    const QString start = m_lastFolder->isEmpty() ? platform::documentsFolder() : *m_lastFolder;
    const std::optional<QString> folder = platform::dialogs::chooseFolder(
        dialogParent(), "Select the Folder to Import", "Select the Folder to Import From ...", start);
    if (!folder) {
        isloading = false;
        return;
    }
    isloading = true;
    // The path is made absolute and cleaned: on Windows "C:/in/../docs" becomes "C:\docs". Links
    // are not resolved at this point, which is why the job asks for that separately.
    sourcefolder = QDir::toNativeSeparators(QDir::cleanPath(QDir(*folder).absolutePath()));
    isrecursive = platform::dialogs::askYesNo(
        dialogParent(), "Do You Want to Load All Supported Documents in All Sub Folders?",
        "Load All Sub Folders",
        "By selecting 'Yes', All Supported PDF and TIFF from the Sub Folders would be "
        "included in the list.");
    *m_lastFolder = *folder;
    // The list stays locked until endLoad runs, either from the job's done callback or from
    // clearList. A way out of a started load that skips endLoad would leave the list disabled.
    if (Listbox1)
        Listbox1->setEnabled(false);
    // The walk runs on the loader's thread; the files it finds are added as
    // a folder load.
    LoadJob job = addJob({}, AddSource::FolderLoad, sourcefolder, [this](int added) {
        // Zero takes the singular form too: 0 gives "0 Document added to the list", 2 gives "2
        // Documents added to the list".
        prependStatus(statustext, QString::number(added) + (added < 2 ? " Document added to the list"
                                                                      : " Documents added to the list"));
        isloading = false;
    });
    // The walk lists files by their resolved paths; the import root takes the
    // same form, so that a folder chosen through a link still holds its files.
    job.resolveImportRoot = true;
    // These are copies for the loader's thread, because the members may be rewritten by the next
    // folder load while this walk is still running.
    const QString chosen = *folder;
    const bool recursive = isrecursive;
    const QStringList endings = p;
    job.collect = [chosen, recursive, endings](const std::function<bool()> &stopped) {
        return loadrecursive(chosen, recursive, endings, stopped);
    };
    m_loader->load(std::move(job));
}

// folderImport chooses only the import root: the sourcefolder left by the last folder load, or
// noImportRoot. The source stays FileDialogOrDrop in both cases.
void ConversionListController::addtolist(const std::vector<DropBufferRow> &rows, bool folderImport,
                                         std::function<void(int)> then)
{
    m_loader->load(addJob(rows, AddSource::FileDialogOrDrop,
                          folderImport ? sourcefolder : QString(noImportRoot), std::move(then)));
}

// Uses sourcefolder as it stands at the call, so it must already name the folder the files were
// found in.
void ConversionListController::addtolistsort(const std::vector<DropBufferRow> &found,
                                             std::function<void(int)> then)
{
    m_loader->load(addJob(found, AddSource::FolderLoad, sourcefolder, std::move(then)));
}

// The wheel is shown at once, before the loader has the job, so the caller must go on to load it
// or the wheel keeps turning. The job may be changed first: folder loads and drops pass no files
// here and set collect instead.
LoadJob ConversionListController::addJob(const std::vector<DropBufferRow> &files, AddSource source,
                                         const QString &importRoot, std::function<void(int)> then)
{
    showWheel(true);
    LoadJob job;
    job.files = files;
    job.sortByPath = true;
    job.making = RowMaking::Documents;
    job.source = source;
    job.importRoot = importRoot;
    // Returns how many rows reached the list: a batch of 5 gives 5. Without a list it gives 0 and
    // makes no items, since nothing would own them.
    job.rows = [this](std::vector<LoadedFile> &&batch) {
        if (!Listbox1)
            return 0;
        std::vector<std::pair<QTreeWidgetItem *, size_t>> rows;
        rows.reserve(batch.size());
        for (const LoadedFile &loaded : batch)
            rows.emplace_back(new FileListItem(loaded.row), loaded.later);
        addRows(Listbox1, rows);
        updateCount();
        return int(batch.size());
    };
    job.done = [this, then = std::move(then)](int added, const QStringList &notes) {
        // What was left out comes first: the count line stands on top of it.
        for (const QString &note : notes)
            prependStatus(statustext, note);
        // The count is refreshed and the list unlocked before the caller's function runs, so that
        // function finds the list in its final state.
        updateCount();
        endLoad();
        if (then)
            then(added);
    };
    return job;
}

// Enabling an enabled list or hiding a hidden wheel changes nothing, so clearList can call this
// without asking whether a load was running.
void ConversionListController::endLoad()
{
    if (Listbox1)
        Listbox1->setEnabled(true);
    showWheel(false);
}

// Page 2 with 7 rows in Listbox2 reads "Total PDFs on List : 7". Page 3 counts Listbox3 under the
// general prefix, and a page not named here falls back to Listbox1.
void ConversionListController::updateCount()
{
    if (!totalCount)
        return;
    const int page = tabPANEL1 ? tabPANEL1->currentIndex() : 0;
    QString listName = "Listbox1";
    QString prefix = "Total Files On List : ";
    if (page == 2) {
        listName = "Listbox2";
        prefix = "Total PDFs on List : ";
    } else if (page == 3) {
        listName = "Listbox3";
    } else if (page == 4) {
        listName = "bateslist";
        prefix = "Total PDFs on List : ";
    }
    // The other lists are looked up by name at each call; one that is not found counts as 0 rows.
    const QTreeWidget *list = listName == "Listbox1" ? Listbox1
                              : m_root               ? m_root->findChild<QTreeWidget *>(listName)
                                                     : nullptr;
    totalCount->setText(prefix + QString::number(list ? list->topLevelItemCount() : 0));
}

// isaddlist is up only while the rows are copied, and the cell delegate can see it through the
// function it was given.
JobList ConversionListController::populatelist()
{
    isaddlist = true;
    JobList table = copyToRunTable(rows());
    isaddlist = false;
    appdata::ensureFolder();
    return table;
}

void ConversionListController::clearList()
{
    // The load and the waiting drop are stopped first, so that they do not put rows into the list
    // once it has been emptied. endLoad then unlocks the list, whatever stage the load had
    // reached.
    m_loader->cancel();
    m_drops->forget();
    endLoad();
    isloading = false;
    if (Listbox1)
        Listbox1->clear();
    // This also drops the small viewer's outstanding request, so a late answer cannot bring a
    // picture back.
    m_preview->clearPicture();
    if (statustext)
        statustext->clear();
    updateCount();
    if (selectedFilename)
        selectedFilename->clear();
}

// ---- The list's events ---------------------------------------------------

void ConversionListController::Listbox1_CellFocusLost(int row, int column)
{
    if (isloading || column != PageRangeCell || !Listbox1)
        return;
    QTreeWidgetItem *item = Listbox1->topLevelItem(row);
    if (!item)
        return;
    // The typed range is tidied against the row's page count and written back before the all-pages
    // flag is worked out, so the flag is based on the text the row ends up with.
    const QString tidied =
        pageranges::checkrange(cellText(item, PageRangeCell), cellText(item, PageCountCell));
    setCellText(item, PageRangeCell, tidied);
    if (cellText(item, IsPdfCell) != "yes")
        return;
    // For a 10-page PDF a range covering pages 1 to 10 sets "yes" and one covering 1 to 4 sets
    // "no". Rows not marked as PDF have returned above and keep their flag.
    const bool all = pageranges::coversAllPages(pageranges::getpages(tidied),
                                                platform::leadingInteger(cellText(item, PageCountCell)));
    setCellText(item, AllPagesCell, all ? "yes" : "no");
}

// The column outlives the press: a later selection made with the keyboard is judged by the column
// pressed last, or by column 0 before the first press.
void ConversionListController::Listbox1_CellPressed(int, int column)
{
    selcolumn = column;
}

void ConversionListController::Listbox1_SelectionChanged()
{
    if (isloading || m_removing || !Listbox1)
        return;
    // Only the first selected row is previewed, and only if the last press was in column 0; a
    // press in another column selects the row without loading a picture.
    const QList<QTreeWidgetItem *> selected = Listbox1->selectedItems();
    if (selcolumn == 0 && !selected.isEmpty())
        m_preview->goshow(rowOf(selected.first()));
}

// The captions double as commands: Listbox1_ContextualMenuItemSelected compares the chosen text
// with them, so the two must change together.
QMenu *ConversionListController::Listbox1_ConstructContextualMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const bool hasSelection = Listbox1 && !Listbox1->selectedItems().isEmpty();
    menu->addAction("Quick Preview")->setEnabled(hasSelection);
    menu->addAction("Remove")->setEnabled(hasSelection);
    return menu;
}

bool ConversionListController::Listbox1_ContextualMenuItemSelected(const QString &caption)
{
    if (!Listbox1)
        return false;
    if (caption == "Remove") {
        // The row the user selected goes, whatever the preview shows.
        // The selection that moves to a neighbour as the row goes is not the
        // user's: the small preview keeps showing the file it showed.
        const QList<QTreeWidgetItem *> selected = Listbox1->selectedItems();
        // Deleting an item takes it out of the tree, and the selection signal can fire during the
        // delete, so the flag has to be up before it and down only afterwards.
        m_removing = true;
        if (!selected.isEmpty())
            delete selected.first();
        m_removing = false;
        updateCount();
    } else if (caption == "Quick Preview") {
        quickPreview();
    }
    return false;
}

// Uses Listbox1 without a test, so the caller must have made one, as the menu handler does.
void ConversionListController::quickPreview()
{
    const QList<QTreeWidgetItem *> selected = Listbox1->selectedItems();
    if (selected.isEmpty())
        return;
    // The folder cell may hold native separators, which are turned into slashes before joining: on
    // Windows "C:\docs" and "a.pdf" give "C:/docs/a.pdf".
    const QString file = QDir(QDir::fromNativeSeparators(cellText(selected.first(), FolderCell)))
                             .filePath(cellText(selected.first(), NameCell))
                             .trimmed();
    qpreview::open(this, qp, dialogParent(), file, statustext);
}

// Pressing one heading again and again gives ascending, descending, ascending; another heading
// starts at ascending. m_sortColumn begins at -1, which matches no column, so the first press
// sorts ascending.
void ConversionListController::sortByColumn(int column)
{
    if (!Listbox1)
        return;
    // The order is kept here: the heading flips its own indicator on a press.
    m_sortOrder = column == m_sortColumn && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                              : Qt::AscendingOrder;
    // Stored only after the comparison above, which needs the column of the press before.
    m_sortColumn = column;
    const Qt::SortOrder order = m_sortOrder;
    Listbox1->header()->setSortIndicatorShown(true);
    Listbox1->header()->setSortIndicator(column, order);
    Listbox1->sortItems(column, order);
}

// ---- Drops ---------------------------------------------------------------

bool ConversionListController::Listbox1_DragOver(const QMimeData *data)
{
    return m_drops->dragOver(data);
}

// The drop target does the work, using the take and add functions it was given in the constructor.
void ConversionListController::Listbox1_DropObject(const QList<QUrl> &urls)
{
    m_drops->dropObject(urls);
}

void ConversionListController::dragtimer_Action()
{
    m_drops->timerAction();
}

} // namespace lists::gui
