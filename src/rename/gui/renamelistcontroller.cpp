/*
 * Runs the list of files to rename: filling it, editing new names in place, its context menu, and
 * working out new names in bulk. Drops and folders go through one loader, whose jobs collect or
 * compute in one step and touch the tree in another, batch by batch. The tree items are the only
 * store of the rows; a row's path is what ties a computed name back to its item. An edit in place
 * passes from the delegate to the controller, which guards the file's extension and then tells its
 * owner.
 */
#include "rename/gui/renamelistcontroller.h"

#include "lists/gui/droptarget.h"
#include "lists/gui/listcelldelegate.h"
#include "lists/gui/qpreview.h"
#include "lists/listloader.h"
#include "platform/filenames.h"
#include "rename/filefacts.h"
#include "rename/nameexpansion.h"
#include "rename/namerules.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>
#include <algorithm>
#include <memory>

namespace renamer::gui
{

namespace
{

// Only the new name is edited in place; the selected row reads bold italic.
class RenameCellDelegate : public lists::gui::ListCellDelegate
{
public:
    explicit RenameCellDelegate(QObject *parent) : ListCellDelegate(nullptr, {}, parent) {}

    std::function<void(int row, const QString &before)> edited;

    // The items are flagged editable as a whole, so this is what keeps the other columns closed:
    // without an editor no edit begins.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override
    {
        if (index.column() != NewNameCell)
            return nullptr;
        auto *field = new QLineEdit(parent);
        field->setFrame(false);
        return field;
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // Read before the base class stores the new text over it.
        const QString before = index.data(Qt::EditRole).toString();
        ListCellDelegate::setModelData(editor, model, index);
        if (edited)
            edited(index.row(), before);
    }
};

QTreeWidgetItem *itemFor(const RenameListRow &row)
{
    // The texts fill the columns from 0 in this order, which must agree with the cell constants
    // that row() reads them back by.
    auto *item = new QTreeWidgetItem(QStringList{row.current, row.newName, row.path, row.kept});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

} // namespace

RenameListController::RenameListController(QTreeWidget *list, QObject *parent)
    : QObject(parent), Listbox3(list), m_loader(new lists::ListLoader(this)),
      m_drops(new lists::gui::DropTarget(list, QString(), this))
{
    auto *delegate = new RenameCellDelegate(this);
    delegate->edited = [this](int row, const QString &before) {
        Listbox3_CellFocusLost(row, NewNameCell, before);
    };
    Listbox3->setItemDelegate(delegate);
    Listbox3->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Listbox3, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = Listbox3_ConstructContextualMenu(Listbox3);
        // exec() returns once the menu is closed, with no action if nothing was chosen. The choice
        // is passed on by its caption.
        if (QAction *chosen = menu->exec(Listbox3->viewport()->mapToGlobal(at)))
            Listbox3_ContextualMenuItemSelected(chosen->text());
        menu->deleteLater();
    });
    m_drops->take = [](const QList<QUrl> &urls) {
        std::vector<lists::DropBufferRow> taken;
        for (const QUrl &url : urls) {
            // An item that carries no file ends the walk.
            if (!url.isLocalFile())
                break;
            // The URL's bytes: a name that is not UTF-8 keeps them.
            const QString path = platform::localPathOfUrl(url);
            taken.push_back({path, QFileInfo(path).fileName()});
        }
        return taken;
    };
    m_drops->add = [this](std::vector<lists::DropBufferRow> files) {
        QStringList paths;
        for (const lists::DropBufferRow &file : files)
            paths << file.path;
        // Dropped files take the same way as loaded ones, with no folder to add.
        load(paths, QString(), [this](int added) {
            if (filesDropped)
                filesDropped(added);
        });
    };
    m_drops->pressed = [this](int row, int column) { Listbox3_CellPressed(row, column); };
    Listbox3_Opening();
}

void RenameListController::Listbox3_Opening()
{
    Listbox3->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                              QAbstractItemView::EditKeyPressed);
    // Drag events of a scrolling view arrive at its viewport, so that is the widget which must
    // accept them.
    Listbox3->viewport()->setAcceptDrops(true);
}

int RenameListController::rowCount() const
{
    return Listbox3->topLevelItemCount();
}

RenameListRow RenameListController::row(int index) const
{
    // The index must be below rowCount(); topLevelItem() gives null otherwise. The same holds for
    // setNewName() and setKept().
    const QTreeWidgetItem *item = Listbox3->topLevelItem(index);
    return {item->text(CurrentCell), item->text(NewNameCell), item->text(PathCell), item->text(KeptCell)};
}

std::vector<RenameListRow> RenameListController::rows() const
{
    std::vector<RenameListRow> all;
    all.reserve(size_t(rowCount()));
    for (int i = 0; i < rowCount(); ++i)
        all.push_back(row(i));
    return all;
}

void RenameListController::setNewName(int index, const QString &name)
{
    Listbox3->topLevelItem(index)->setText(NewNameCell, name);
}

void RenameListController::setKept(int index, const QString &name)
{
    Listbox3->topLevelItem(index)->setText(KeptCell, name);
}

int RenameListController::appendRows(const std::vector<RenameListRow> &rows)
{
    QList<QTreeWidgetItem *> items;
    items.reserve(qsizetype(rows.size()));
    for (const RenameListRow &row : rows)
        items.append(itemFor(row));
    // Added in one call, so the view takes in the batch at once instead of row by row.
    Listbox3->addTopLevelItems(items);
    return int(items.size());
}

void RenameListController::Listbox3_CellPressed(int row, int column)
{
    if (column != NewNameCell || row < 0 || row >= rowCount())
        return;
    isediting = true;
    // The extension is taken from the path of the file on disk, not from the new name, which may
    // already have been edited. It waits here for Listbox3_CellFocusLost.
    orgfileextension = splitName(QFileInfo(this->row(row).path).fileName()).extension.trimmed();
}

void RenameListController::Listbox3_CellFocusLost(int row, int column, const QString &before)
{
    if (column != NewNameCell || row < 0 || row >= rowCount())
        return;
    QString text = this->row(row).newName;
    // Guarding needs an earlier press on the cell and a file with an extension. Both marks are
    // cleared after use, so the extension of one file is not applied to a later edit of another.
    const bool guarded = isediting && !orgfileextension.isEmpty();
    if (guarded) {
        text = guardExtension(text, orgfileextension);
        setNewName(row, text);
        orgfileextension.clear();
        isediting = false;
    }
    // Compared after the guard has run: an edit that the guard turns back into the old name counts
    // as unchanged. newNameEdited is still called then, with false.
    const bool changed = text != before;
    if ((guarded || changed) && newNameEdited)
        newNameEdited(changed);
}

QMenu *RenameListController::Listbox3_ConstructContextualMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const bool selected = Listbox3->currentItem() && Listbox3->currentItem()->isSelected();
    // Listbox3_ContextualMenuItemSelected compares these same captions, so a changed wording must
    // be changed there too. "-" stands for a separator.
    for (const char *caption : {"Edit New Filename", "Remove", "-", "Preview"}) {
        if (QLatin1String(caption) == QLatin1String("-")) {
            menu->addSeparator();
            continue;
        }
        menu->addAction(QString::fromLatin1(caption))->setEnabled(selected);
    }
    return menu;
}

void RenameListController::Listbox3_ContextualMenuItemSelected(const QString &caption)
{
    QTreeWidgetItem *item = Listbox3->currentItem();
    if (!item)
        return;
    if (caption == QLatin1String("Remove")) {
        // Deleting an item also takes it out of the tree, so rowRemoved already sees the smaller
        // list. This can happen while names are being computed; nameRows() allows for it.
        delete item;
        if (rowRemoved)
            rowRemoved();
    } else if (caption == QLatin1String("Preview")) {
        qpreview::open(this, qp, Listbox3->window(), QFileInfo(item->text(PathCell)).absoluteFilePath(),
                       statustext);
    } else if (caption == QLatin1String("Edit New Filename")) {
        Listbox3->editItem(item, NewNameCell);
    }
}

void RenameListController::Listbox3_DropObject(const QList<QUrl> &urls)
{
    m_drops->dropObject(urls);
}

void RenameListController::load(const QStringList &paths, const QString &folder,
                                std::function<void(int)> then)
{
    lists::LoadJob job;
    job.making = lists::RowMaking::AsGiven;
    // Works on copies of the paths and the folder and does not touch the list. The given paths
    // come first, then the folder's files; a stop between two paths returns what was found so far.
    job.collect = [paths, folder](const std::function<bool()> &stopped) {
        lists::FolderWalk found;
        const std::vector<bool> taken = listable(paths);
        for (qsizetype i = 0; i < paths.size(); ++i) {
            if (stopped())
                return found;
            if (taken[size_t(i)])
                found.files.push_back({paths[i], QFileInfo(paths[i]).fileName()});
        }
        if (!folder.isEmpty()) {
            for (const RenameListRow &row : folderRows(folder))
                found.files.push_back({row.path, row.current});
        }
        return found;
    };
    job.rows = [this](std::vector<lists::LoadedFile> &&batch) {
        std::vector<RenameListRow> rows;
        rows.reserve(batch.size());
        // Only the path is used; rowFor() makes the whole row from it.
        for (const lists::LoadedFile &loaded : batch)
            rows.push_back(rowFor(loaded.file.path));
        return appendRows(rows);
    };
    job.done = [then = std::move(then)](int added, const QStringList &) {
        if (then)
            then(added);
    };
    m_loader->load(std::move(job));
}

bool RenameListController::isLoading() const
{
    return m_loader->isBusy();
}

void RenameListController::clearList()
{
    // The sources of new rows are stopped before the list is emptied, since rows added afterwards
    // would stand in the cleared list.
    m_loader->cancel();
    m_drops->forget();
    Listbox3->clear();
}

void RenameListController::previewNames(std::function<QString(const FileFacts &, qint64)> name,
                                        std::function<void()> then)
{
    // The rows of a load still coming are named too.
    if (m_loader->isBusy()) {
        // Calls itself again when the loader turns idle, and so checks anew whether another load
        // has begun and waits again if it has. The connection ends after one signal, or with this
        // controller.
        connect(
            m_loader, &lists::ListLoader::idle, this,
            [this, name = std::move(name), then = std::move(then)] { previewNames(name, then); },
            Qt::SingleShotConnection);
        return;
    }
    nameRows(std::move(name), [then = std::move(then)](std::vector<RenameWorkRow>) {
        if (then)
            then();
    });
}

void RenameListController::nameRows(std::function<QString(const FileFacts &, qint64)> name,
                                    std::function<void(std::vector<RenameWorkRow>)> then)
{
    // The rows as they stand now, read once (a Start of many rows waits on
    // this); each comes back with its new name, in its place.
    lists::LoadJob job;
    job.making = lists::RowMaking::AsGiven;
    const int count = rowCount();
    job.files.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem *item = Listbox3->topLevelItem(i);
        job.files.push_back({item->text(PathCell), item->text(CurrentCell)});
    }
    // Sized in advance and filled by index, so the result keeps the order of the rows however the
    // batches are cut. Shared because one callback fills it and another hands it on.
    auto named = std::make_shared<std::vector<RenameWorkRow>>(size_t(count));
    QStringList paths;
    paths.reserve(count);
    for (const lists::DropBufferRow &file : job.files)
        paths << file.path;
    // The files' facts come a folder's few hundred at a time, on the
    // loader's thread alone.
    job.make = [name = std::move(name),
                facts = std::make_shared<FactsAhead>(std::move(paths))](lists::LoadedFile &loaded) {
        // The new name travels back in the loader's own name cell. The number given to `name` is
        // the row's place, counted from 0. The facts sit behind a shared pointer because at()
        // changes them, which a lambda that is not mutable could not do to a captured value.
        loaded.row.cells[lists::NameCell] = name(facts->at(qsizetype(loaded.index)), qint64(loaded.index));
        return true;
    };
    job.rows = [this, named](std::vector<lists::LoadedFile> &&batch) {
        // Repainting is held back until the whole batch is in place.
        Listbox3->setUpdatesEnabled(false);
        // Say row 1 of rows 0 to 3 was removed meanwhile: the name for index 3 is looked for from
        // min(3, 2) = 2, where its file now stands. The name for index 1 finds no row with its
        // path and goes only into `named`.
        for (const lists::LoadedFile &loaded : batch) {
            const QString &newName = loaded.row.cells[lists::NameCell];
            (*named)[loaded.index] = {loaded.file.name, newName, loaded.file.path};
            // A row removed meanwhile moves the rest up (rows are only ever
            // added at the end): the name goes to the row of its own file,
            // looked for from its old place upwards.
            for (int at = std::min(int(loaded.index), rowCount() - 1); at >= 0; --at) {
                QTreeWidgetItem *item = Listbox3->topLevelItem(at);
                if (item->text(PathCell) == loaded.file.path) {
                    item->setText(NewNameCell, newName);
                    break;
                }
            }
        }
        Listbox3->setUpdatesEnabled(true);
        return int(batch.size());
    };
    job.done = [named, then = std::move(then)](int, const QStringList &) {
        // The list is moved out, so `named` must not be read after this.
        if (then)
            then(std::move(*named));
    };
    m_loader->load(std::move(job));
}

} // namespace renamer::gui
