/*
 * Reads and changes controls by object name, so that callers need no pointers to them. The lookup
 * goes through named(), which searches all descendants of the root; functions that depend on the
 * kind of control then cast the result. A null root, an unknown name or an unsuitable kind is not
 * reported: reads give 0, false or an empty string, and writes do nothing.
 */
#include "ui/shared/controlaccess.h"

#include "lists/gui/statusline.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTreeWidget>

namespace controls
{

QWidget *named(const QWidget *root, const QString &name)
{
    return root ? root->findChild<QWidget *>(name) : nullptr;
}

// Counts top-level rows only. A result of 0 can also mean that no list of that name was found.
int rowCount(const QWidget *root, const QString &listName)
{
    auto *list = qobject_cast<QTreeWidget *>(named(root, listName));
    return list ? list->topLevelItemCount() : 0;
}

void removeAllRows(const QWidget *root, const QString &listName)
{
    if (auto *list = qobject_cast<QTreeWidget *>(named(root, listName)))
        list->clear();
}

QString text(const QWidget *root, const QString &name)
{
    QWidget *control = named(root, name);
    if (auto *field = qobject_cast<QLineEdit *>(control))
        return field->text();
    if (auto *area = qobject_cast<QPlainTextEdit *>(control))
        return area->toPlainText();
    // QTextEdit and QPlainTextEdit are unrelated classes, so each needs its own cast.
    if (auto *area = qobject_cast<QTextEdit *>(control))
        return area->toPlainText();
    if (auto *label = qobject_cast<QLabel *>(control))
        return label->text();
    return QString();
}

void setText(const QWidget *root, const QString &name, const QString &text)
{
    QWidget *control = named(root, name);
    if (auto *field = qobject_cast<QLineEdit *>(control))
        field->setText(text);
    else if (auto *area = qobject_cast<QPlainTextEdit *>(control))
        area->setPlainText(text);
    else if (auto *area = qobject_cast<QTextEdit *>(control))
        area->setPlainText(text);
    else if (auto *label = qobject_cast<QLabel *>(control))
        label->setText(text);
}

void prependLine(const QWidget *root, const QString &name, const QString &line)
{
    // A status area takes the line at its top without rewriting its text.
    if (auto *area = qobject_cast<QPlainTextEdit *>(named(root, name))) {
        lists::gui::prependStatus(area, line);
        return;
    }
    // Other kinds are read and rewritten whole: "b" put before "a" gives "b", a line break, then
    // "a".
    setText(root, name, line + '\n' + text(root, name));
}

// Covers check boxes, radio buttons and other QAbstractButton kinds; a button that is not
// checkable gives false.
bool isTicked(const QWidget *root, const QString &name)
{
    auto *box = qobject_cast<QAbstractButton *>(named(root, name));
    return box && box->isChecked();
}

void giveFocus(const QWidget *root, const QString &name)
{
    if (QWidget *control = named(root, name))
        control->setFocus(Qt::OtherFocusReason);
}

void setVisible(const QWidget *root, const QString &name, bool visible)
{
    if (QWidget *control = named(root, name))
        control->setVisible(visible);
}

} // namespace controls
