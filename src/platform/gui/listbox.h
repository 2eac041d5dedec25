#pragma once
// A list box whose rows may be dragged into a new order within the list, and
// nowhere else. The drag carries no cell values: rows hold file passwords in
// their data, and a standard item drag would offer every stored value to any
// application under the pointer. Files dropped from outside are handled by the
// list's owner as before.

#include <QTreeWidget>

namespace platform {

class ListBox : public QTreeWidget {
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;

    // The format of a row drag: a marker only; the rows moved are the selected ones.
    static QString rowDragFormat();

protected:
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override;
};

} // namespace platform
