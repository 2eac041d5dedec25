#pragma once
// The conversion list's rows as items of the list control. Secrets (the two
// per-file PDF passwords and the unlock password) are kept out of the shown
// text: the item shows bullets, the clear text lives in a role of its own that
// no view, tooltip or screen reader displays.

#include "lists/filelistrow.h"

#include <QTreeWidgetItem>

#include <utility>
#include <vector>

class QTreeWidget;

namespace lists::gui
{

enum Role { TagRole = Qt::UserRole, SecretRole = Qt::UserRole + 1 };

bool isSecretCell(int column);
// What a secret cell shows: one bullet per character.
QString maskedText(const QString &secret);

// The text of a cell as the list holds it (clear text for secret cells).
QString cellText(const QTreeWidgetItem *item, int column);
void setCellText(QTreeWidgetItem *item, int column, const QString &text);
QString rowTag(const QTreeWidgetItem *item);

FileListRow rowOf(const QTreeWidgetItem *item);

// A row of the conversion list; sorting by the file-name column follows the
// file-name order of the list, every other column compares its text.
class FileListItem : public QTreeWidgetItem
{
public:
    explicit FileListItem(const FileListRow &row);
    bool operator<(const QTreeWidgetItem &other) const override;
};

// Appends a row with all its cells and its tag at the end of the list, or
// `later` rows above it (a loaded row that comes after rows of its load
// that go after it: lists::LoadedFile::later).
FileListItem *appendRow(QTreeWidget *list, const FileListRow &row, size_t later = 0);
// Adds a loaded batch's rows to a list where putting each in turn `later`
// rows above the end puts it; rows that land side by side go in as one
// insertion.
void addRows(QTreeWidget *list, const std::vector<std::pair<QTreeWidgetItem *, size_t>> &rows);

} // namespace lists::gui
