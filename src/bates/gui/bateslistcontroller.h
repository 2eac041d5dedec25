#pragma once
// The Bates list `bateslist`: its loaders (Load Files, Load Folders, drops),
// the adder that checks each incoming file and asks for the password of a
// locked PDF, its look (heading, fonts of the selected row), its context menu
// (Quick Preview, Remove), and the copy of its rows that a run takes.
//
// Rows: cell 0 the name as it came in, cell 1 the path (a hidden column); the
// unlock password lives in the row's secret role, never in a shown cell.
// Rows can be dragged into a new order but never into one another: they are
// made without Qt::ItemIsDropEnabled, only the list's root takes drops.
//
// Main thread only. Loads run on the list's loader (lists::ListLoader): files
// are probed off this thread, password prompts come in list order on it, and
// the rows arrive in batches. The loaders and the adder return at once; the
// count line and `then` follow when the load is done.

#include "bates/batesrun.h"
#include "lists/fileprobe.h"
#include "lists/folderwalk.h"
#include "ui/shared/pagefolders.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <vector>

class BatesPage;
class QMenu;
class QMimeData;
class QTimer;
class QTreeWidgetItem;
class qpreview;

namespace lists
{
class ListLoader;
}
namespace lists::gui
{
class DropTarget;
}

namespace bates::gui
{

class BatesListController : public QObject
{
    Q_OBJECT
public:
    // root: the window (for the busy wheel "ProgressWheel1" and as the dialogs' parent).
    BatesListController(BatesPage *page, QWidget *root, QObject *parent = nullptr);

    void setDialogFolder(pagefolders::DialogFolder folder) { m_folder = std::move(folder); }
    void setUpdateCount(std::function<void()> updateCount) { m_updateCount = std::move(updateCount); }
    void setPasswordAsker(lists::PasswordAsker asker);

    void batesloadfiles();
    void batesloadfolders();
    // Sorts the files (those `collect` finds on the loader's thread, then
    // `files`) by path and appends each readable PDF with pages; `then` gets
    // how many rows it added.
    void addtobateslist(std::vector<lists::DropBufferRow> files, std::function<void(int added)> then = {},
                        std::function<lists::FolderWalk(const std::function<bool()> &)> collect = {});
    // A load is running or waiting.
    bool isLoading() const;
    // Clear List: the load stops, the rows, the waiting drop and the status go
    // (the window then refreshes the count).
    void clearList();

    void bateslist_Opening();
    bool bateslist_DragOver(const QMimeData *data);
    void bateslist_DropObject(const QList<QUrl> &urls);
    void batesdragtimer_Action();
    // The menu of a context click, its items enabled only with a selected row.
    QMenu *bateslist_ConstructContextualMenu(QWidget *parent);
    void bateslist_ContextualMenuItemSelected(const QString &caption);

    // The run's own copy of the rows, in list order.
    std::vector<BatesJob> jobs();

    static QString countLine(int added);
    static QString passwordOf(const QTreeWidgetItem *row);

    bool isloading = false;
    bool isaddlist = false;
    int countbefore = 0;
    QPointer<qpreview> qp;
    // The list's drop timer (its drop target's).
    QTimer *batesdragtimer = nullptr;
    lists::gui::DropTarget *drops() const { return m_drops; }

private:
    static QTreeWidgetItem *rowFor(const QString &name, const QString &path, const QString &password);
    void endLoad();
    void showWheel(bool visible);
    void prependStatus(const QString &line);
    void updateCount();

    BatesPage *m_page;
    QWidget *m_root;
    lists::ListLoader *m_loader;
    lists::gui::DropTarget *m_drops = nullptr;
    pagefolders::DialogFolder m_folder;
    std::function<void()> m_updateCount;
};

} // namespace bates::gui
