#include "rename/gui/renamelistcontroller.h"

#include "lists/gui/listcelldelegate.h"
#include "lists/gui/qpreview.h"
#include "rename/nameexpansion.h"
#include "rename/namerules.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeWidget>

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
        const QString before = index.data(Qt::EditRole).toString();
        ListCellDelegate::setModelData(editor, model, index);
        if (edited)
            edited(index.row(), before);
    }
};

QTreeWidgetItem *itemFor(const RenameListRow &row)
{
    auto *item = new QTreeWidgetItem(QStringList{row.current, row.newName, row.path, row.kept});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

} // namespace

RenameListController::RenameListController(QTreeWidget *list, QObject *parent)
    : QObject(parent), Listbox3(list)
{
    auto *delegate = new RenameCellDelegate(this);
    delegate->edited = [this](int row, const QString &before) {
        Listbox3_CellFocusLost(row, NewNameCell, before);
    };
    Listbox3->setItemDelegate(delegate);
    Listbox3->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Listbox3, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = Listbox3_ConstructContextualMenu(Listbox3);
        if (QAction *chosen = menu->exec(Listbox3->viewport()->mapToGlobal(at)))
            Listbox3_ContextualMenuItemSelected(chosen->text());
        menu->deleteLater();
    });
    m_listViewport = Listbox3->viewport();
    m_listViewport->installEventFilter(this);
    Listbox3_Opening();
}

void RenameListController::Listbox3_Opening()
{
    Listbox3->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                              QAbstractItemView::EditKeyPressed);
    Listbox3->viewport()->setAcceptDrops(true);
}

int RenameListController::rowCount() const
{
    return Listbox3->topLevelItemCount();
}

RenameListRow RenameListController::row(int index) const
{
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
    Listbox3->addTopLevelItems(items);
    return int(items.size());
}

void RenameListController::Listbox3_CellPressed(int row, int column)
{
    if (column != NewNameCell || row < 0 || row >= rowCount())
        return;
    isediting = true;
    orgfileextension = splitName(QFileInfo(this->row(row).path).fileName()).extension.trimmed();
}

void RenameListController::Listbox3_CellFocusLost(int row, int column, const QString &before)
{
    if (column != NewNameCell || row < 0 || row >= rowCount())
        return;
    QString text = this->row(row).newName;
    const bool guarded = isediting && !orgfileextension.isEmpty();
    if (guarded) {
        text = guardExtension(text, orgfileextension);
        setNewName(row, text);
        orgfileextension.clear();
        isediting = false;
    }
    const bool changed = text != before;
    if ((guarded || changed) && newNameEdited)
        newNameEdited(changed);
}

QMenu *RenameListController::Listbox3_ConstructContextualMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const bool selected = Listbox3->currentItem() && Listbox3->currentItem()->isSelected();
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
        delete item;
        if (rowRemoved)
            rowRemoved();
    } else if (caption == QLatin1String("Preview")) {
        qp = nullptr;
        const QFileInfo file(item->text(PathCell));
        if (!file.exists() || !file.isReadable())
            return;
        qp = new qpreview(Listbox3->window());
        qp->thefile = file.absoluteFilePath();
        qp->Show();
    } else if (caption == QLatin1String("Edit New Filename")) {
        Listbox3->editItem(item, NewNameCell);
    }
}

void RenameListController::Listbox3_DropObject(const QList<QUrl> &urls)
{
    std::vector<RenameListRow> taken;
    for (const QUrl &url : urls) {
        // An item that carries no file ends the walk.
        if (!url.isLocalFile())
            break;
        const QString path = url.toLocalFile();
        if (isListable(path))
            taken.push_back(rowFor(path));
    }
    const int added = appendRows(taken);
    if (filesDropped)
        filesDropped(added);
}

bool RenameListController::eventFilter(QObject *watched, QEvent *event)
{
    // The list may be part way through its destruction here; only the
    // pointer noted when the filter was installed is compared.
    if (watched != m_listViewport)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (!drag->mimeData()->hasUrls())
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!drop->mimeData()->hasUrls())
            return false;
        Listbox3_DropObject(drop->mimeData()->urls());
        drop->acceptProposedAction();
        return true;
    }
    case QEvent::MouseButtonPress: {
        const QModelIndex index = Listbox3->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        if (index.isValid())
            Listbox3_CellPressed(index.row(), index.column());
        return false;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace renamer::gui
