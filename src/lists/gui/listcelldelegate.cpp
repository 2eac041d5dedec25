/*
 * Delegates that show, edit and size the cells of the conversion list. An edit runs through
 * createEditor, setEditorData and setModelData, which ends by emitting cellEdited; for secret
 * cells the clear text travels in SecretRole and the ordinary text holds bullets only. Painting
 * and measuring both get their font from initStyleOption.
 */
#include "lists/gui/listcelldelegate.h"

#include "lists/filelistrow.h"
#include "lists/gui/listrows.h"
#include "platform/filenames.h"

#include <QLineEdit>

namespace lists::gui
{

QString ShownNamesDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    // Before Qt's own text, which would turn a line end into a line break.
    if (value.userType() == QMetaType::QString)
        return platform::shownName(value.toString());
    return QStyledItemDelegate::displayText(value, locale);
}

ListCellDelegate::ListCellDelegate(const QObject *asker, std::function<bool()> isCopying, QObject *parent)
    : ShownNamesDelegate(parent), m_asker(asker), m_isCopying(std::move(isCopying))
{
}

bool ListCellDelegate::isEditableColumn(int column)
{
    // A range test, so the cell constants from PageRangeCell to AuthorCell must stay in one
    // unbroken run.
    return column >= PageRangeCell && column <= AuthorCell;
}

QWidget *ListCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                        const QModelIndex &index) const
{
    if (!isEditableColumn(index.column()))
        return nullptr;
    auto *field = new QLineEdit(parent);
    field->setFrame(false);
    if (isSecretCell(index.column()))
        field->setEchoMode(QLineEdit::Password);
    return field;
}

void ListCellDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *field = qobject_cast<QLineEdit *>(editor);
    if (!field)
        return;
    // A secret cell's EditRole holds just its bullets; an editor filled from there would write
    // bullets back as the password.
    const int role = isSecretCell(index.column()) ? int(SecretRole) : int(Qt::EditRole);
    field->setText(index.data(role).toString());
}

void ListCellDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                    const QModelIndex &index) const
{
    auto *field = qobject_cast<QLineEdit *>(editor);
    if (!field)
        return;
    const QString text = field->text();
    if (isSecretCell(index.column())) {
        // Both roles change together: "abc" is kept under SecretRole while the cell's text becomes
        // three bullets.
        model->setData(index, text, SecretRole);
        model->setData(index, maskedText(text), Qt::EditRole);
    } else {
        model->setData(index, text, Qt::EditRole);
    }
    emit cellEdited(index.row(), index.column());
}

QSize ListCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Measured as if selected, so initStyleOption applies the 15 point font and a row keeps its
    // height when the selection moves.
    QStyleOptionViewItem selected = option;
    selected.state |= QStyle::State_Selected;
    return ShownNamesDelegate::sizeHint(selected, index);
}

void ListCellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    ShownNamesDelegate::initStyleOption(option, index);
    // m_asker turns null when its object is destroyed, so testing it first keeps m_isCopying from
    // being called after that.
    if (m_asker && m_isCopying && m_isCopying())
        return;
    const bool selected = option->state & QStyle::State_Selected;
    option->font.setBold(selected);
    option->font.setItalic(selected);
    option->font.setPointSize(selected ? 15 : 12);
}

} // namespace lists::gui
