#pragma once
// The conversion list of "Control Center": loading files and folders, drops,
// encrypted PDFs and their password prompt, the file count, the list's own
// events (editable cells, page ranges, context menu, sorting, reordering), the
// copy of the list into a run table, and the preview beside it
// (ConversionPreview).
//
// The controller finds its controls by name under the root it is given
// (Listbox1, ProgressWheel1, statustext, totalCount, tabPANEL1, Listbox2,
// Listbox3, bateslist and the preview's controls); a missing control is left
// alone. The page that makes Listbox1 lays it out (columns, headings, widths).
// The window's methods of the same names delegate here. Main thread only.

#include "lists/fileprobe.h"
#include "lists/listloader.h"
#include "lists/runtable.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <vector>

class QLabel;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class QWidget;
class qpreview;

namespace platform
{
class ProgressWheel;
}

namespace lists::gui
{

class ConversionPreview;
class DropTarget;

class ConversionListController : public QObject
{
    Q_OBJECT
public:
    explicit ConversionListController(QWidget *root, QObject *parent = nullptr);
    ~ConversionListController() override;

    // Toolbar: Load Files and Load Folders (the folder filter is loadfoldertype).
    void loadfiles();
    void loadfolders();

    // The adders: the file dialog and drops, and a folder load; the files
    // are listed in path order. They hand the files to the list's loader and
    // return; `then` gets the number of rows the add listed itself, whatever
    // another add did meanwhile.
    void addtolist(const std::vector<DropBufferRow> &rows, bool folderImport,
                   std::function<void(int)> then = {});
    void addtolistsort(const std::vector<DropBufferRow> &found, std::function<void(int)> then = {});
    // A load is running or waiting.
    bool isLoading() const;

    // "Total Files On List : " and the row count of the list of the page in front.
    void updateCount();

    // The run's own copy of the list; also makes sure the application-data
    // folder named by the bundle identifier exists.
    JobList populatelist();

    // Clear List's share: the load stops; the rows, the waiting drop, the
    // preview picture, the name line, the status text and the count go.
    void clearList();

    // The list's events.
    void Listbox1_Opening();
    void Listbox1_CellFocusLost(int row, int column);
    void Listbox1_CellPressed(int row, int column);
    void Listbox1_SelectionChanged();
    QMenu *Listbox1_ConstructContextualMenu(QWidget *parent);
    bool Listbox1_ContextualMenuItemSelected(const QString &caption);
    bool Listbox1_DragOver(const QMimeData *data);
    void Listbox1_DropObject(const QList<QUrl> &urls);
    void dragtimer_Action();

    ConversionPreview *preview() const { return m_preview; }
    std::vector<FileListRow> rows() const;

    // How encrypted files ask for their password; askpassword by default.
    void setPasswordAsker(PasswordAsker asker);

    // The window's last-used folder, shared by all its file and folder
    // dialogs: the list's dialogs start in it and set it. Until the window
    // hands its own (or after null), the list keeps one of its own.
    void useLastFolder(QString *folder) { m_lastFolder = folder ? folder : &m_ownLastFolder; }
    const QString &lastFolder() const { return *m_lastFolder; }

    // ListLoadState
    std::vector<DropBufferRow> thelist; // the files of the last add; thecount = size - 1
    bool isrecursive = false;
    bool isloading = false;
    bool isaddlist = false;
    QString loadfoldertype; // the filter of the next folder load
    QString sourcefolder;   // the folder of the last folder load
    QStringList p;          // the endings of the last folder load
    int selcolumn = 0;
    QPointer<qpreview> qp;

    QTreeWidget *Listbox1 = nullptr;
    platform::ProgressWheel *ProgressWheel1 = nullptr;
    QPlainTextEdit *statustext = nullptr;
    QLabel *totalCount = nullptr;
    QLabel *selectedFilename = nullptr;
    QStackedWidget *tabPANEL1 = nullptr;
    // The drop timer: the list's drop target's.
    QTimer *dragtimer = nullptr;
    DropTarget *drops() const { return m_drops; }

private:
    LoadJob addJob(const std::vector<DropBufferRow> &files, AddSource source, const QString &importRoot,
                   std::function<void(int)> then);
    void endLoad();
    void showWheel(bool visible);
    void quickPreview();
    void sortByColumn(int column);
    QWidget *dialogParent() const;

    QWidget *m_root;
    QString m_ownLastFolder;
    QString *m_lastFolder = &m_ownLastFolder;
    ConversionPreview *m_preview;
    bool m_removing = false; // "Remove" is taking the selected row away
    ListLoader *m_loader;
    DropTarget *m_drops = nullptr;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

} // namespace lists::gui
