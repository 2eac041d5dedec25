#pragma once
// The rename list `Listbox3` of "Filename Changer": its rows (RenameListRow
// in four cells, the path and the kept new name hidden), the hand edit of the
// new name with its extension guard, the context menu (edit, remove, Quick
// Look), the look of the selected row and files dropped on the list. The
// window's loaders, previews and run read and write the rows through here.
// Loads and the preview's look at every file run on the list's loader
// (lists::ListLoader), off the main thread; their rows and names come back in
// batches. Main thread only.

#include "lists/folderwalk.h"
#include "rename/renamelist.h"
#include "rename/renameoptions.h"
#include "rename/renameplan.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

namespace lists
{
class ListLoader;
}
namespace lists::gui
{
class DropTarget;
}

class QMenu;
class QPlainTextEdit;
class QTreeWidget;
class qpreview;

namespace renamer::gui
{

enum Cell { CurrentCell = 0, NewNameCell = 1, PathCell = 2, KeptCell = 3 };

class RenameListController : public QObject
{
    Q_OBJECT
public:
    RenameListController(QTreeWidget *list, QObject *parent);

    QTreeWidget *Listbox3;

    int rowCount() const;
    RenameListRow row(int index) const;
    std::vector<RenameListRow> rows() const;
    void setNewName(int index, const QString &name);
    void setKept(int index, const QString &name);
    // Appends the rows at the end in one batch; the number appended.
    int appendRows(const std::vector<RenameListRow> &rows);

    // Lists the listable files among `paths` and then those `folder` holds
    // directly (when not empty), off the main thread; `then` gets how many
    // rows were appended.
    void load(const QStringList &paths, const QString &folder, std::function<void(int added)> then);
    // A load or a preview is running or waiting.
    bool isLoading() const;
    // Clear List: the loads and the preview stop, the rows go.
    void clearList();
    // Gives every row the new name `name` makes of its file's facts and its
    // place; the facts are read off the main thread and the names set in
    // batches, each on the row of the same file only. A preview asked for
    // while a load runs waits for it. `then` follows the last name.
    void previewNames(std::function<QString(const FileFacts &facts, qint64 row)> name,
                      std::function<void()> then);
    // The same naming over the rows as they stand now, without waiting for a
    // load still coming (its rows are not named); `then` gets those rows, in
    // order, as a run's work list with the new names they were given. A
    // cancel drops `then`.
    void nameRows(std::function<QString(const FileFacts &facts, qint64 row)> name,
                  std::function<void(std::vector<RenameWorkRow> named)> then);

    // The edit record: a press on a new-name cell notes the file's extension,
    // the end of the edit consumes it.
    bool isediting = false;
    QString orgfileextension;
    QPointer<qpreview> qp;
    // The page's status, where a file the preview could not read gets its line.
    QPlainTextEdit *statustext = nullptr;

    // An edit of a new name has ended; `changed` when it gave the row another
    // name (the window then keeps the names as they are).
    std::function<void(bool changed)> newNameEdited;
    // "Remove" took a row away.
    std::function<void()> rowRemoved;
    // A drop added `added` rows.
    std::function<void(int added)> filesDropped;

    // The list's events.
    void Listbox3_Opening();
    void Listbox3_CellPressed(int row, int column);
    void Listbox3_CellFocusLost(int row, int column, const QString &before);
    QMenu *Listbox3_ConstructContextualMenu(QWidget *parent);
    void Listbox3_ContextualMenuItemSelected(const QString &caption);
    void Listbox3_DropObject(const QList<QUrl> &urls);

    lists::gui::DropTarget *drops() const { return m_drops; }

private:
    lists::ListLoader *m_loader;
    lists::gui::DropTarget *m_drops;
};

} // namespace renamer::gui
