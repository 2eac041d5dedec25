/*
 * Runs the optimizer's list of PDFs: it fills the list, serves its menu and previews, and trades
 * rows and results with a run. Files from the file dialog, the folder dialog and drops all pass
 * through addtolist1(), whose loader hands back batches that become tree rows. Each row carries
 * its path, its password and a numeric id. jobs() gives these to the run, and showResult() uses
 * the id to find the row again and to remember the written file for the compressed preview.
 */
#include "optimizer/gui/optimizerlist.h"

#include "lists/droppedfiles.h"
#include "lists/folderwalk.h"
#include "lists/gui/askpassword.h"
#include "lists/gui/droptarget.h"
#include "lists/gui/listcelldelegate.h"
#include "lists/gui/listrows.h"
#include "lists/gui/qpreview.h"
#include "lists/listloader.h"
#include "optimizer/naming.h"
#include "platform/apppaths.h"
#include "platform/filenames.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/progresswheel.h"
#include "ui/shared/statusline.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>

namespace pdfoptimizer::gui
{

namespace
{

// Held in column 0 of each row. Results are matched by this id and not by position, since rows can
// be deleted while a result is still to come.
constexpr int RowIdRole = Qt::UserRole + 2;

QString cell(const QTreeWidgetItem *item, int column)
{
    return item ? item->text(column) : QString();
}

QString passwordOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, lists::gui::SecretRole).toString() : QString();
}

} // namespace

// The widgets are looked up by object name and stay null when the root lacks them, which is why
// later methods test them before use.
OptimizerList::OptimizerList(QWidget *root, QObject *parent)
    : QObject(parent), m_root(root), m_loader(new lists::ListLoader(this))
{
    if (root) {
        Listbox2 = root->findChild<QTreeWidget *>("Listbox2");
        statustext1 = root->findChild<QPlainTextEdit *>("statustext1");
        ProgressWheel1 = root->findChild<platform::ProgressWheel *>("ProgressWheel1");
    }
    // The default asker shows a dialog; setPasswordAsker() replaces it.
    m_loader->setPasswordAsker(
        [this](const QString &fileName) { return askpassword::ask(dialogParent(), fileName); });
    m_drops = new lists::gui::DropTarget(Listbox2, QStringLiteral("dragtimer1"), this);
    dragtimer1 = m_drops->timer();
    m_drops->take = lists::droppedPdfs;
    // The file list is passed empty and the dropped files come from the collect function instead.
    // They are captured by value, because that function may run after this one has returned.
    m_drops->add = [this](std::vector<lists::DropBufferRow> files) {
        // A dropped folder is passed over on the loader's thread.
        addtolist1(
            {},
            [this](int added) {
                lists::gui::prependStatus(statustext1, addedLine(added));
                refreshCount();
            },
            [files](const std::function<bool()> &) { return lists::withoutFolders(files); });
    };

    // The loader and the drop target are set up by now, so their members exist even without a
    // list. What follows needs the widget itself.
    if (!Listbox2)
        return;
    // A selected row reads bold italic at 15 points, the rest plain at 12,
    // except while a run copies the rows.
    Listbox2->setItemDelegate(new lists::gui::ListCellDelegate(
        this, [this] { return isaddlist; }, Listbox2));
    Listbox2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Listbox2->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Listbox2, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = Listbox2_ConstructContextualMenu(Listbox2);
        // exec() blocks until the menu closes and gives null when it is dismissed. The choice is
        // passed on by its caption, so the captions in the menu and in the handler must stay the
        // same.
        if (QAction *chosen = menu->exec(Listbox2->viewport()->mapToGlobal(at)))
            Listbox2_ContextualMenuItemSelected(chosen->text());
        menu->deleteLater();
    });
    connect(Listbox2, &QTreeWidget::itemDoubleClicked, this, [this] { Listbox2_DoublePressed(); });
}

QWidget *OptimizerList::dialogParent() const
{
    return m_root ? m_root->window() : nullptr;
}

void OptimizerList::showWheel(bool visible)
{
    if (ProgressWheel1)
        ProgressWheel1->setVisible(visible);
}

void OptimizerList::refreshCount()
{
    if (m_refreshCount)
        m_refreshCount();
}

QString OptimizerList::addedLine(int added)
{
    return lists::pdfsAddedLine(added);
}

// ---- Adding ----------------------------------------------------------------

void OptimizerList::setPasswordAsker(lists::PasswordAsker asker)
{
    m_loader->setPasswordAsker(std::move(asker));
}

bool OptimizerList::isLoading() const
{
    return m_loader->isBusy();
}

// The files come either ready in `files` or from `collect`, which the loader calls. The wheel
// shows from here until endLoad(), and `then` gets the number of rows added.
void OptimizerList::addtolist1(const std::vector<lists::DropBufferRow> &files, std::function<void(int)> then,
                               std::function<lists::FolderWalk(const std::function<bool()> &)> collect)
{
    showWheel(true);
    lists::LoadJob job;
    job.collect = std::move(collect);
    job.files = files;
    job.making = lists::RowMaking::Pdfs;
    // A file gone since it was chosen is still listed; the run says it is not
    // found.
    job.missing = lists::MissingFile::List;
    // Answers how many rows were taken; without a list that is 0.
    job.rows = [this](std::vector<lists::LoadedFile> &&batch) {
        if (!Listbox2)
            return 0;
        std::vector<std::pair<QTreeWidgetItem *, size_t>> rows;
        rows.reserve(batch.size());
        for (const lists::LoadedFile &loaded : batch) {
            auto *item = new QTreeWidgetItem;
            // The two spaces are for display only. Code that needs the file reads PathCell, which
            // holds the path unchanged.
            item->setText(NameCell, "  " + loaded.file.name);
            item->setText(SizeCell, getfilesize(loaded.file.path));
            // A blank holds the place until showResult() writes the new size.
            item->setText(NewSizeCell, " ");
            item->setText(PathCell, loaded.file.path);
            item->setTextAlignment(SizeCell, Qt::AlignRight | Qt::AlignVCenter);
            item->setTextAlignment(NewSizeCell, Qt::AlignRight | Qt::AlignVCenter);
            item->setData(0, lists::gui::SecretRole, loaded.row.cells[lists::UnlockPasswordCell]);
            // clearList() does not set the counter back, so a late result for a removed row cannot
            // land on a newer one.
            item->setData(0, RowIdRole, m_nextRowId++);
            rows.emplace_back(item, loaded.later);
        }
        lists::gui::addRows(Listbox2, rows);
        refreshCount();
        return int(rows.size());
    };
    // The list is enabled and the wheel hidden before `then` runs, so the caller's callback finds
    // the load already ended.
    job.done = [this, then = std::move(then)](int added, const QStringList &notes) {
        for (const QString &note : notes)
            lists::gui::prependStatus(statustext1, note);
        refreshCount();
        endLoad();
        if (then)
            then(added);
    };
    m_loader->load(std::move(job));
}

// Undoes what starting a load changed: the wheel, and the list that loadfolders1() disabled. Both
// the done handler and clearList() need it, or the list could stay disabled.
void OptimizerList::endLoad()
{
    if (Listbox2)
        Listbox2->setEnabled(true);
    showWheel(false);
}

void OptimizerList::loadfiles1()
{
    // The dialog opens in the folder used last, or in the documents folder when there is none yet.
    // m_lastFolder must point to a string here.
    const QString start = m_lastFolder->isEmpty() ? platform::documentsFolder() : *m_lastFolder;
    const QStringList chosen = platform::dialogs::chooseOpenFiles(dialogParent(), "Add PDFs  to List", start,
                                                                  "PDF (*.pdf *.PDF *.Pdf)", true);
    if (chosen.isEmpty()) {
        isloading = false;
        return;
    }
    isloading = true;
    *m_lastFolder = QFileInfo(chosen.last()).absolutePath();
    addtolist1(lists::rowsOfPaths(chosen), [this](int added) {
        lists::gui::prependStatus(statustext1, addedLine(added));
        // Cleared in the callback and not after the call, so the flag stays set until the load
        // reports its end.
        isloading = false;
    });
}

void OptimizerList::loadfolders1()
{
    const QString start = m_lastFolder->isEmpty() ? platform::documentsFolder() : *m_lastFolder;
    const std::optional<QString> folder = platform::dialogs::chooseFolder(
        dialogParent(), "Select PDF Folder to Import", "Select PDF Folder to Import", start);
    if (!folder) {
        isloading = false;
        return;
    }
    isloading = true;
    *m_lastFolder = *folder;
    // Stays disabled until endLoad(), so the user cannot work on the rows while the folder is
    // being loaded.
    if (Listbox2)
        Listbox2->setEnabled(false);
    // A copy for the collect function, which may outlive this call and its local variables.
    const QString chosen = *folder;
    addtolist1(
        {},
        [this](int added) {
            lists::gui::prependStatus(statustext1, addedLine(added));
            isloading = false;
        },
        [chosen](const std::function<bool()> &) { return lists::filesDirectlyIn(chosen); });
}

// ---- Drops -------------------------------------------------------------------

bool OptimizerList::Listbox2_DragOver(const QMimeData *data)
{
    return m_drops->dragOver(data);
}

void OptimizerList::Listbox2_DropObject(const QList<QUrl> &urls)
{
    m_drops->dropObject(urls);
}

void OptimizerList::clearList()
{
    // The load is cancelled and the drops forgotten before the rows go, so that the list is
    // emptied after its sources are stopped. The wheel, the list's enabled state and isloading are
    // then reset here, without relying on the cancelled load's done handler.
    m_loader->cancel();
    m_drops->forget();
    endLoad();
    isloading = false;
    if (Listbox2)
        Listbox2->clear();
    // The remembered outputs belong to the rows just removed.
    m_outputs.clear();
    if (statustext1)
        statustext1->clear();
    refreshCount();
}

void OptimizerList::dragtimer1_Action()
{
    m_drops->timerAction();
}

// ---- Menu and previews ---------------------------------------------------------

QTreeWidgetItem *OptimizerList::selectedRow() const
{
    if (!Listbox2)
        return nullptr;
    // With several rows selected, the menu and the previews act on the first one given here.
    const QList<QTreeWidgetItem *> selected = Listbox2->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

QString OptimizerList::compressedCopy(const QTreeWidgetItem *row) const
{
    if (!row)
        return {};
    // The file the last run wrote for this row, which may carry a changed name.
    const QString written = m_outputs.value(row->data(0, RowIdRole).toLongLong());
    // Without a remembered output the path is worked out from the save folder: "/out" in savein1
    // and a row for "/in/a.pdf" give "/out/a.pdf". That file may not exist, so the menu checks for
    // it.
    if (!written.isEmpty())
        return written;
    const QLineEdit *savein1 = m_root ? m_root->findChild<QLineEdit *>("savein1") : nullptr;
    const QString folder = savein1 ? savein1->text().trimmed() : QString();
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QFileInfo(cell(row, PathCell)).fileName());
}

QMenu *OptimizerList::Listbox2_ConstructContextualMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QTreeWidgetItem *row = selectedRow();
    menu->addAction("Delete from List")->setEnabled(row);
    menu->addSeparator();
    menu->addAction("Preview Original PDF")->setEnabled(row);
    const QString copy = compressedCopy(row);
    // Needs a row, a known path and a regular file on disk, so the entry stays grey until a
    // compressed copy is there.
    menu->addAction("Preview Compressed PDF")
        ->setEnabled(row && !copy.isEmpty() && platform::isRegularFile(copy));
    return menu;
}

bool OptimizerList::Listbox2_ContextualMenuItemSelected(const QString &caption)
{
    QTreeWidgetItem *row = selectedRow();
    if (caption == "Delete from List") {
        // Deleting the item also takes it out of the tree; with no row selected the pointer is
        // null and the delete does nothing.
        delete row;
        refreshCount();
    } else if (caption == "Preview Original PDF") {
        if (row)
            preview(qp, cell(row, PathCell).trimmed(), passwordOf(row));
    } else if (caption == "Preview Compressed PDF") {
        // Original and compressed previews use separate slots, qp and qpa, so each kind keeps
        // track of its own window.
        if (row)
            preview(qpa, compressedCopy(row), passwordOf(row));
    }
    return false;
}

void OptimizerList::Listbox2_DoublePressed()
{
    if (QTreeWidgetItem *row = selectedRow())
        preview(qp, cell(row, PathCell).trimmed(), passwordOf(row));
}

void OptimizerList::preview(QPointer<qpreview> &slot, const QString &file, const QString &password)
{
    // The slot is a QPointer, which turns null by itself when its preview is destroyed, so it
    // never dangles.
    qpreview::open(this, slot, dialogParent(), file, statustext1, password);
}

// ---- The run's share -------------------------------------------------------------

OptimizerJobs OptimizerList::jobs()
{
    OptimizerJobs out;
    if (!Listbox2)
        return out;
    // Raised only while the rows are read; the cell delegate asks for this flag through the
    // function given in the constructor.
    isaddlist = true;
    for (int i = 0; i < Listbox2->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = Listbox2->topLevelItem(i);
        out.push_back(
            {item->data(0, RowIdRole).toLongLong(), cell(item, PathCell), passwordOf(item).trimmed()});
    }
    isaddlist = false;
    return out;
}

void OptimizerList::showResult(const RowResult &result)
{
    // Remembered before the list is looked at, so the path is kept even when no row can show it.
    // An empty output leaves an earlier one in place.
    if (!result.output.isEmpty())
        m_outputs.insert(result.rowid, result.output);
    if (!Listbox2)
        return;
    for (int i = 0; i < Listbox2->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = Listbox2->topLevelItem(i);
        // Ids are unique, so the search ends at the first match. A row deleted during the run
        // matches nothing, and the selection stays as it was.
        if (item->data(0, RowIdRole).toLongLong() != result.rowid)
            continue;
        item->setText(NewSizeCell, result.newsize);
        // The old selection is dropped first, so the finished row is the only one selected and the
        // highlight follows the run.
        Listbox2->clearSelection();
        item->setSelected(true);
        return;
    }
}

} // namespace pdfoptimizer::gui
