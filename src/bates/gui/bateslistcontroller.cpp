/*
 * Fills the Bates list and hands its rows to a run. The file dialog, the folder dialog and drops
 * all end in addtobateslist(), which gives a job to the list loader and returns; rows then come
 * back in batches through the job's `rows` callback, and its `done` callback closes the load.
 * endLoad() undoes the busy look, for a finished load as well as a cleared list. Each row carries
 * name, path and password, and jobs() copies these out so that the run needs no widget.
 */
#include "bates/gui/bateslistcontroller.h"

#include "app/filetypes.h"
#include "bates/gui/batespage.h"
#include "lists/droppedfiles.h"
#include "lists/folderwalk.h"
#include "lists/gui/askpassword.h"
#include "lists/gui/droptarget.h"
#include "lists/gui/listcelldelegate.h"
#include "lists/gui/listrows.h"
#include "lists/gui/qpreview.h"
#include "lists/listloader.h"
#include "platform/filenames.h"
#include "platform/gui/dialogs.h"
#include "ui/shared/controlaccess.h"
#include "ui/shared/statusline.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>

namespace bates::gui
{

namespace
{

constexpr int kNameCell = 0;
constexpr int kPathCell = 1;

// The selected row reads bold italic at 14 points, every other row plain at 12.
class BatesCellDelegate : public lists::gui::ShownNamesDelegate
{
public:
    using ShownNamesDelegate::ShownNamesDelegate;

    // Shared by painting and measuring, so the two cannot disagree about the size of a selected
    // row.
    static QFont fontFor(QFont font, bool selected)
    {
        font.setBold(selected);
        font.setItalic(selected);
        font.setPointSize(selected ? 14 : 12);
        return font;
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Set after the base call, which fills in the item's own font and would overwrite this
        // one. The metrics have to follow the font, or the text would be measured for one size and
        // drawn in another.
        option->font = fontFor(option->font, option->state & QStyle::State_Selected);
        option->fontMetrics = QFontMetrics(option->font);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The height is measured with the selected row's 14 point font for every row, so rows keep
        // their height and the list does not shift when the selection moves.
        size.setHeight(std::max(size.height(), QFontMetrics(fontFor(option.font, true)).height() + 2));
        return size;
    }
};

// Drags are taken when they carry a file of the types the document lists
// accept; the drop itself keeps only the PDFs.
bool offersAcceptedFile(const QMimeData *data)
{
    // One accepted local file is enough to welcome a mixed drag.
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && filetypes::accepts(FileTypes11::All(), url.toLocalFile()))
            return true;
    return false;
}

} // namespace

BatesListController::BatesListController(BatesPage *page, QWidget *root, QObject *parent)
    : QObject(parent), m_page(page), m_root(root), m_loader(new lists::ListLoader(this))
{
    // The default asker, a dialog over the window; setPasswordAsker() replaces it.
    m_loader->setPasswordAsker(
        [this](const QString &fileName) { return askpassword::ask(m_root, fileName); });
    bateslist_Opening();
    QTreeWidget *list = m_page->bateslist;
    list->setItemDelegate(new BatesCellDelegate(list));
    m_drops = new lists::gui::DropTarget(list, QStringLiteral("batesdragtimer"), this);
    m_drops->take = lists::droppedPdfs;
    m_drops->welcomes = offersAcceptedFile;
    // The dropped files go in through `collect` and not as the first argument, which is why that
    // one is empty. The inner lambda holds its own copy of them, because it runs after this
    // callback has returned.
    m_drops->add = [this](std::vector<lists::DropBufferRow> files) {
        countbefore = m_page->bateslist->topLevelItemCount();
        // A dropped folder is passed over on the loader's thread.
        addtobateslist(
            {},
            [this](int added) {
                prependStatus(countLine(added));
                updateCount();
            },
            [files](const std::function<bool()> &) { return lists::withoutFolders(files); });
    };
    batesdragtimer = m_drops->timer();
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint &at) {
        QMenu *menu = bateslist_ConstructContextualMenu(list);
        // exec() returns null when the menu is dismissed. The caption is copied out before the
        // menu, which owns its actions, is given up for deletion.
        const QAction *chosen = menu->exec(list->viewport()->mapToGlobal(at));
        const QString caption = chosen ? chosen->text() : QString();
        menu->deleteLater();
        if (!caption.isEmpty())
            bateslist_ContextualMenuItemSelected(caption);
    });
    // The list's fonts follow the selection.
    connect(list, &QTreeWidget::itemSelectionChanged, list->viewport(), qOverload<>(&QWidget::update));
}

void BatesListController::bateslist_Opening()
{
    QTreeWidget *list = m_page->bateslist;
    list->setHeaderLabels({QStringLiteral("Filenames"), QString()});
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->viewport()->setAcceptDrops(true);
    list->invisibleRootItem()->setFlags(Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
}

QString BatesListController::countLine(int added)
{
    return lists::pdfsAddedLine(added);
}

QString BatesListController::passwordOf(const QTreeWidgetItem *row)
{
    return row->data(kNameCell, lists::gui::SecretRole).toString();
}

void BatesListController::showWheel(bool visible)
{
    controls::setVisible(m_root, QStringLiteral("ProgressWheel1"), visible);
}

void BatesListController::prependStatus(const QString &line)
{
    lists::gui::prependStatus(m_page->batesstatus, line);
}

void BatesListController::updateCount()
{
    // The callback is optional; without one the count is simply not refreshed.
    if (m_updateCount)
        m_updateCount();
}

void BatesListController::setPasswordAsker(lists::PasswordAsker asker)
{
    m_loader->setPasswordAsker(std::move(asker));
}

bool BatesListController::isLoading() const
{
    return m_loader->isBusy();
}

void BatesListController::batesloadfiles()
{
    const QStringList chosen = platform::dialogs::chooseOpenFiles(
        m_root, QStringLiteral("Add PDFs  to List"), m_folder.startOrDocuments(),
        filetypes::dialogFilter(FileTypes11::Pdf()), true);
    if (chosen.isEmpty()) {
        isloading = false;
        return;
    }
    // Stays true past the end of this method, because the adder returns before the files are
    // loaded; the callback below clears it once the rows are in.
    isloading = true;
    // The next dialog starts where the last chosen file lies: /a/b/x.pdf sets /a/b.
    m_folder.set(QFileInfo(chosen.last()).absolutePath());
    addtobateslist(lists::rowsOfPaths(chosen), [this](int added) {
        prependStatus(countLine(added));
        isloading = false;
    });
}

void BatesListController::batesloadfolders()
{
    const std::optional<QString> folder = platform::dialogs::chooseFolder(
        m_root, QStringLiteral("Select PDF Folder to Import"), QStringLiteral("Select PDF Folder to Import"),
        m_folder.startOrDocuments());
    // No value means the dialog was cancelled: the remembered folder and the list stay as they
    // are.
    if (!folder) {
        isloading = false;
        return;
    }
    isloading = true;
    m_folder.set(*folder);
    // Switched off for the length of the load. endLoad() switches it on again, so each way a load
    // can end has to pass through there.
    m_page->bateslist->setEnabled(false);
    // A copy for the lambda, which reads the folder on the loader's thread after this method has
    // returned.
    const QString chosen = *folder;
    addtobateslist(
        {},
        [this](int added) {
            prependStatus(countLine(added));
            isloading = false;
        },
        [chosen](const std::function<bool()> &) { return lists::filesDirectlyIn(chosen); });
}

void BatesListController::addtobateslist(
    std::vector<lists::DropBufferRow> files, std::function<void(int)> then,
    std::function<lists::FolderWalk(const std::function<bool()> &)> collect)
{
    // Shown at once, before the loader has begun; endLoad() hides it.
    showWheel(true);
    lists::LoadJob job;
    job.collect = std::move(collect);
    job.files = std::move(files);
    job.sortByPath = true;
    job.making = lists::RowMaking::Pdfs;
    // Called for each batch. The items are made without a parent and then handed over together
    // with the list, and the count is refreshed per batch, so it grows while a long load is still
    // running.
    job.rows = [this](std::vector<lists::LoadedFile> &&batch) {
        std::vector<std::pair<QTreeWidgetItem *, size_t>> rows;
        rows.reserve(batch.size());
        for (const lists::LoadedFile &loaded : batch)
            rows.emplace_back(
                rowFor(loaded.file.name, loaded.file.path, loaded.row.cells[lists::UnlockPasswordCell]),
                loaded.later);
        lists::gui::addRows(m_page->bateslist, rows);
        updateCount();
        return int(rows.size());
    };
    job.done = [this, then = std::move(then)](int added, const QStringList &notes) {
        // What was left out stands under the count line.
        for (const QString &note : notes)
            prependStatus(note);
        updateCount();
        endLoad();
        // Called last for two reasons: the count line it prepends comes to stand above the notes,
        // and a caller's isloading turns false only after the list is enabled and the wheel
        // hidden.
        if (then)
            then(added);
    };
    m_loader->load(std::move(job));
}

void BatesListController::endLoad()
{
    // Also right for loads that never disabled the list, such as drops: enabling it again changes
    // nothing.
    m_page->bateslist->setEnabled(true);
    showWheel(false);
}

void BatesListController::clearList()
{
    // The load is cancelled before the rows are cleared, so that it does not go on filling a list
    // just emptied. The end of load steps are taken here directly and do not wait for the job's
    // `done` callback.
    m_loader->cancel();
    m_drops->forget();
    endLoad();
    isloading = false;
    m_page->bateslist->clear();
    m_page->batesstatus->clear();
}

QTreeWidgetItem *BatesListController::rowFor(const QString &name, const QString &path,
                                             const QString &password)
{
    // Made without a parent: the caller owns the row until it is put into a list.
    auto *row = new QTreeWidgetItem(QStringList{name, path});
    // Draggable into a new order, but no drop target itself.
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
    row->setData(kNameCell, lists::gui::SecretRole, password);
    return row;
}

bool BatesListController::bateslist_DragOver(const QMimeData *data)
{
    return m_drops->dragOver(data);
}

void BatesListController::bateslist_DropObject(const QList<QUrl> &urls)
{
    m_drops->dropObject(urls);
}

void BatesListController::batesdragtimer_Action()
{
    m_drops->timerAction();
}

QMenu *BatesListController::bateslist_ConstructContextualMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("bateslistmenu"));
    const bool selected = !m_page->bateslist->selectedItems().isEmpty();
    // The captions double as the commands: bateslist_ContextualMenuItemSelected() compares against
    // these words, so a changed caption has to change there as well. Without a selection the items
    // are shown disabled, not left out.
    for (const char *caption : {"Quick Preview", "Remove"})
        menu->addAction(QString::fromLatin1(caption))->setEnabled(selected);
    return menu;
}

void BatesListController::bateslist_ContextualMenuItemSelected(const QString &caption)
{
    // Read afresh, not taken from the time the menu was built, as the method can also be called
    // without a menu. With nothing selected it does nothing.
    const QList<QTreeWidgetItem *> selected = m_page->bateslist->selectedItems();
    if (selected.isEmpty())
        return;
    if (caption.compare(QLatin1String("Remove"), Qt::CaseInsensitive) == 0) {
        // Deleting a QTreeWidgetItem also takes it out of its tree, so no separate removal is
        // needed. The list selects single rows, so the first is the whole selection.
        delete selected.first();
        updateCount();
        return;
    }
    if (caption.compare(QLatin1String("Quick Preview"), Qt::CaseInsensitive) != 0)
        return;
    qpreview::open(this, qp, m_root, selected.first()->text(kPathCell).trimmed(), m_page->batesstatus);
}

std::vector<BatesJob> BatesListController::jobs()
{
    // Raised just while the rows are being read.
    isaddlist = true;
    std::vector<BatesJob> result;
    const QTreeWidget *list = m_page->bateslist;
    // Top-level rows are the whole list, since rows cannot be dropped into one another.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list->topLevelItem(i);
        // The braces follow BatesJob's field order: path, name, password. Hence cell 1 comes
        // before cell 0; swapped, the two strings would still compile.
        result.push_back({row->text(kPathCell), row->text(kNameCell), passwordOf(row)});
    }
    isaddlist = false;
    return result;
}

} // namespace bates::gui
