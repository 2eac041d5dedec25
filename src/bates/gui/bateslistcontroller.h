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
// Main thread only. Files are probed on the thread pool in batches; password
// prompts come in list order on this thread.

#include "bates/batesrun.h"
#include "lists/fileprobe.h"
#include "ui/shared/pagefolders.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <vector>

class BatesPage;
class QMenu;
class QMimeData;
class QTreeWidgetItem;
class qpreview;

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
    void setPasswordAsker(lists::PasswordAsker asker) { m_askPassword = std::move(asker); }

    void batesloadfiles();
    void batesloadfolders();
    // Sorts the files by path and appends each readable PDF with pages;
    // answers how many rows it added.
    int addtobateslist(std::vector<lists::DropBufferRow> files);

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

    std::vector<lists::DropBufferRow> thelist; // the files of the last drop
    bool diddrag = false;
    bool gotdropped = false;
    bool isloading = false;
    bool isaddlist = false;
    int countbefore = 0;
    QPointer<qpreview> qp;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void appendRow(const QString &name, const QString &path, const QString &password);
    void showWheel(bool visible);
    void prependStatus(const QString &line);
    void updateCount();

    BatesPage *m_page;
    // The list and viewport the event filter watches, noted when it was installed.
    const QObject *m_list = nullptr;
    QObject *m_listViewport = nullptr;
    QWidget *m_root;
    pagefolders::DialogFolder m_folder;
    std::function<void()> m_updateCount;
    lists::PasswordAsker m_askPassword;
};

} // namespace bates::gui
