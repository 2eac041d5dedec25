#pragma once
// Reaching the controls of the pages by name. The pages create their controls
// with their names as objectName; a command that finds a control missing acts
// as if it were empty (a list without rows, a field without text).

#include <QString>

class QWidget;

namespace controls
{

QWidget *named(const QWidget *root, const QString &name);

// Rows of a list (QTreeWidget); 0 when the list is missing.
int rowCount(const QWidget *root, const QString &listName);
void removeAllRows(const QWidget *root, const QString &listName);

// The text of a field, text area or label.
QString text(const QWidget *root, const QString &name);
void setText(const QWidget *root, const QString &name, const QString &text);
// Puts the line and a line end in front of the text.
void prependLine(const QWidget *root, const QString &name, const QString &line);

// Whether a check box is ticked; false when it is missing.
bool isTicked(const QWidget *root, const QString &name);

void giveFocus(const QWidget *root, const QString &name);
void setVisible(const QWidget *root, const QString &name, bool visible);

} // namespace controls
