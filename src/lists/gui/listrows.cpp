#include "lists/gui/listrows.h"

#include "lists/namesort.h"

#include <QTreeWidget>

#include <algorithm>

namespace lists::gui
{

bool isSecretCell(int column)
{
    return column == UserPasswordCell || column == MasterPasswordCell || column == UnlockPasswordCell;
}

QString maskedText(const QString &secret)
{
    return QString(secret.size(), QChar(0x2022));
}

QString cellText(const QTreeWidgetItem *item, int column)
{
    if (isSecretCell(column))
        return item->data(column, SecretRole).toString();
    return item->text(column);
}

void setCellText(QTreeWidgetItem *item, int column, const QString &text)
{
    if (isSecretCell(column)) {
        item->setData(column, SecretRole, text);
        item->setText(column, maskedText(text));
        return;
    }
    item->setText(column, text);
}

QString rowTag(const QTreeWidgetItem *item)
{
    return item->data(NameCell, TagRole).toString();
}

FileListRow rowOf(const QTreeWidgetItem *item)
{
    FileListRow row;
    for (int column = 0; column < CellCount; ++column)
        row.cells[size_t(column)] = cellText(item, column);
    row.tag = rowTag(item);
    return row;
}

FileListItem::FileListItem(const FileListRow &row)
{
    for (int column = 0; column < CellCount; ++column)
        setCellText(this, column, row.cells[size_t(column)]);
    setData(NameCell, TagRole, row.tag);
    setTextAlignment(PageCountCell, Qt::AlignCenter);
    setTextAlignment(PageRangeCell, Qt::AlignCenter);
    // Rows can be dragged to another place but never dropped into one another.
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
             Qt::ItemNeverHasChildren);
}

bool FileListItem::operator<(const QTreeWidgetItem &other) const
{
    const int column = treeWidget() ? treeWidget()->sortColumn() : NameCell;
    if (column != NameCell)
        return QTreeWidgetItem::operator<(other);
    return compareFileNames(text(NameCell), text(FolderCell), other.text(NameCell), other.text(FolderCell)) <
           0;
}

FileListItem *appendRow(QTreeWidget *list, const FileListRow &row, size_t later)
{
    auto *item = new FileListItem(row);
    addRows(list, {{item, later}});
    return item;
}

void addRows(QTreeWidget *list, const std::vector<std::pair<QTreeWidgetItem *, size_t>> &rows)
{
    // Rows in turn with the same `later` end up side by side in their order:
    // each such run goes in as one insertion, so that the view and whoever
    // watches its model (a screen reader) hear of a run once, not of each row.
    for (size_t start = 0; start < rows.size();) {
        const size_t later = rows[start].second;
        QList<QTreeWidgetItem *> items;
        size_t end = start;
        for (; end < rows.size() && rows[end].second == later; ++end)
            items << rows[end].first;
        const int count = list->topLevelItemCount();
        list->insertTopLevelItems(count - int(std::min<size_t>(later, size_t(count))), items);
        start = end;
    }
}

} // namespace lists::gui
