#pragma once
// How the conversion list's cells look and are edited: cells 2 to 8 edit in
// place in a one-line field, the two password cells in a masked field; the
// selected row reads bold italic at 15 points, the others plain at 12 points,
// except while the list is being copied into a run table.

#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>

namespace lists::gui
{

// Cells show file names as a line does (platform::shownName): a name that is
// not UTF-8 or holds a line end reads escaped on one line; the cell's text
// stays the name as the file system holds it.
class ShownNamesDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant &value, const QLocale &locale) const override;
};

class ListCellDelegate : public ShownNamesDelegate
{
    Q_OBJECT
public:
    // isCopying: whether the list is being copied into a run table right now.
    // It is answered by `asker`, which may go before the list and its delegate
    // do (a list outlives its controller while its window closes): once
    // `asker` is gone, the list is taken as not being copied.
    ListCellDelegate(const QObject *asker, std::function<bool()> isCopying, QObject *parent);

    static bool isEditableColumn(int column);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    // Rows are as high as the selected row's larger type needs.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

signals:
    // An edited cell has been written back: the edit has ended.
    void cellEdited(int row, int column) const;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    QPointer<const QObject> m_asker;
    std::function<bool()> m_isCopying;
};

} // namespace lists::gui
