#pragma once
// The "PDF Optimizer" list: its rows (file name, size before, size after, the
// path in a hidden cell; the unlock password and a row id in roles no view
// shows), the one adder every way in goes through, drops, the two loaders, the
// context menu with its previews, and the copy of the rows into a run's jobs.
//
// Files are loaded by the list's loader (lists::ListLoader): probed off the
// main thread, the password prompt on it, the rows in batches; the adder and
// the loaders return at once and report when the load is done. Drops come
// through the list's drop target, whose timer is "dragtimer1". The controller
// finds its controls by name under the root (Listbox2, statustext1,
// ProgressWheel1); a missing one is left alone. Main thread only.

#include "lists/fileprobe.h"
#include "lists/folderwalk.h"
#include "optimizer/optimizerrun.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <vector>

class QMenu;
class QMimeData;
class QPlainTextEdit;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class qpreview;

namespace lists
{
class ListLoader;
}
namespace lists::gui
{
class DropTarget;
}

namespace platform
{
class ProgressWheel;
}

namespace pdfoptimizer::gui
{

// The cells of a list row.
enum Cell { NameCell = 0, SizeCell, NewSizeCell, PathCell };

class OptimizerList : public QObject
{
    Q_OBJECT
public:
    explicit OptimizerList(QWidget *root, QObject *parent = nullptr);

    // Adds the PDFs among the files (those `collect` finds on the loader's
    // thread, then `files`) in order; `then` gets how many rows the list
    // gained. Names starting with "." and names not ending in ".pdf" (any
    // case) are passed over; a file that cannot be read as a PDF, or opens
    // without a page, is skipped and the rest go on; an encrypted one is
    // listed once its password opens it, or skipped on Cancel.
    void addtolist1(const std::vector<lists::DropBufferRow> &files, std::function<void(int added)> then = {},
                    std::function<lists::FolderWalk(const std::function<bool()> &)> collect = {});
    // A load is running or waiting.
    bool isLoading() const;

    void loadfiles1();
    void loadfolders1();

    bool Listbox2_DragOver(const QMimeData *data);
    void Listbox2_DropObject(const QList<QUrl> &urls);
    void dragtimer1_Action();

    QMenu *Listbox2_ConstructContextualMenu(QWidget *parent);
    bool Listbox2_ContextualMenuItemSelected(const QString &caption);
    void Listbox2_DoublePressed();

    // The rows as a run's jobs, in list order; the page's sizes stay.
    OptimizerJobs jobs();
    // A finished row's new size; its output is what "Preview Compressed PDF"
    // shows. A row deleted meanwhile is not there to write.
    void showResult(const RowResult &result);
    void clearResults() { m_outputs.clear(); }
    // The load stops; every row, the waiting drop and the page's status text
    // go; the file count is refreshed.
    void clearList();

    void setPasswordAsker(lists::PasswordAsker asker);
    // Refreshes the status strip's file count.
    void setCountRefresher(std::function<void()> refresh) { m_refreshCount = std::move(refresh); }
    void useLastFolder(QString *folder) { m_lastFolder = folder ? folder : &m_ownLastFolder; }

    static QString addedLine(int added);

    bool isaddlist = false;
    bool isloading = false;
    QPointer<qpreview> qp;
    QPointer<qpreview> qpa;

    QTreeWidget *Listbox2 = nullptr;
    QPlainTextEdit *statustext1 = nullptr;
    platform::ProgressWheel *ProgressWheel1 = nullptr;
    QTimer *dragtimer1 = nullptr; // the drop target's timer
    lists::gui::DropTarget *drops() const { return m_drops; }

private:
    QTreeWidgetItem *selectedRow() const;
    QString compressedCopy(const QTreeWidgetItem *row) const;
    void preview(QPointer<qpreview> &slot, const QString &file, const QString &password);
    void showWheel(bool visible);
    void endLoad();
    void refreshCount();
    QWidget *dialogParent() const;

    QWidget *m_root;
    lists::ListLoader *m_loader;
    lists::gui::DropTarget *m_drops = nullptr;
    std::function<void()> m_refreshCount;
    QString m_ownLastFolder;
    QString *m_lastFolder = &m_ownLastFolder;
    qint64 m_nextRowId = 1;
    QHash<qint64, QString> m_outputs; // row id -> the output the last run wrote
};

} // namespace pdfoptimizer::gui
