#include "platform/gui/listbox.h"

#include <QMimeData>

namespace platform {

QString ListBox::rowDragFormat()
{
    return QStringLiteral("application/x-folvane-list-rows");
}

QStringList ListBox::mimeTypes() const
{
    // An internal move checks only that the drag speaks a format the list
    // knows; the move itself takes the selected rows.
    return {rowDragFormat()};
}

QMimeData *ListBox::mimeData(const QList<QTreeWidgetItem *> &items) const
{
    if (items.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setData(rowDragFormat(), QByteArray::number(items.size()));
    return data;
}

} // namespace platform
