#include "bates/gui/bateslistcontroller.h"

#include "app/filetypes.h"
#include "bates/gui/batespage.h"
#include "lists/folderwalk.h"
#include "lists/gui/askpassword.h"
#include "lists/gui/listrows.h"
#include "lists/gui/qpreview.h"
#include "lists/pdfadder.h"
#include "platform/gui/dialogs.h"
#include "ui/shared/controlaccess.h"
#include "ui/shared/statusline.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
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
class BatesCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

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
        option->font = fontFor(option->font, option->state & QStyle::State_Selected);
        option->fontMetrics = QFontMetrics(option->font);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), QFontMetrics(fontFor(option.font, true)).height() + 2));
        return size;
    }
};

// Drags are taken when they carry a file of the types the document lists
// accept; the drop itself keeps only the PDFs.
bool offersAcceptedFile(const QMimeData *data)
{
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && filetypes::accepts(FileTypes11::All(), url.toLocalFile()))
            return true;
    return false;
}

} // namespace

BatesListController::BatesListController(BatesPage *page, QWidget *root, QObject *parent)
    : QObject(parent), m_page(page), m_root(root)
{
    m_askPassword = [this](const QString &fileName) { return askpassword::ask(m_root, fileName); };
    bateslist_Opening();
    QTreeWidget *list = m_page->bateslist;
    list->setItemDelegate(new BatesCellDelegate(list));
    m_list = list;
    m_listViewport = list->viewport();
    m_listViewport->installEventFilter(this);
    list->installEventFilter(this);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint &at) {
        QMenu *menu = bateslist_ConstructContextualMenu(list);
        const QAction *chosen = menu->exec(list->viewport()->mapToGlobal(at));
        const QString caption = chosen ? chosen->text() : QString();
        menu->deleteLater();
        if (!caption.isEmpty())
            bateslist_ContextualMenuItemSelected(caption);
    });
    // The list's fonts follow the selection.
    connect(list, &QTreeWidget::itemSelectionChanged, list->viewport(), qOverload<>(&QWidget::update));
    connect(m_page->batesdragtimer, &QTimer::timeout, this, &BatesListController::batesdragtimer_Action);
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
    if (m_updateCount)
        m_updateCount();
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
    isloading = true;
    m_folder.set(QFileInfo(chosen.last()).absolutePath());
    const int added = addtobateslist(lists::rowsOfPaths(chosen));
    m_page->bateslist->setEnabled(true);
    prependStatus(countLine(added));
    isloading = false;
}

void BatesListController::batesloadfolders()
{
    const std::optional<QString> folder = platform::dialogs::chooseFolder(
        m_root, QStringLiteral("Select PDF Folder to Import"), QStringLiteral("Select PDF Folder to Import"),
        m_folder.startOrDocuments());
    showWheel(true);
    if (!folder) {
        isloading = false;
        showWheel(false);
        return;
    }
    isloading = true;
    m_folder.set(*folder);
    m_page->bateslist->setEnabled(false);
    std::vector<lists::DropBufferRow> files = lists::filesDirectlyIn(*folder);
    const int added = files.empty() ? 0 : addtobateslist(std::move(files));
    m_page->bateslist->setEnabled(true);
    prependStatus(countLine(added));
    isloading = false;
    showWheel(false);
}

int BatesListController::addtobateslist(std::vector<lists::DropBufferRow> files)
{
    showWheel(true);
    lists::sortByPath(files);
    lists::PdfAdder adder;
    adder.askPassword = m_askPassword;
    adder.append = [this](const lists::DropBufferRow &file, const QString &password) {
        appendRow(file.name, file.path, password);
        return true;
    };
    adder.progress = [this] {
        updateCount();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    const int added = adder.add(files);
    updateCount();
    m_page->bateslist->setEnabled(true);
    showWheel(false);
    return added;
}

void BatesListController::appendRow(const QString &name, const QString &path, const QString &password)
{
    auto *row = new QTreeWidgetItem(QStringList{name, path});
    // Draggable into a new order, but no drop target itself.
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
    row->setData(kNameCell, lists::gui::SecretRole, password);
    m_page->bateslist->addTopLevelItem(row);
}

bool BatesListController::bateslist_DragOver(const QMimeData *data)
{
    diddrag = lists::carriesLocalFiles(data);
    return false;
}

void BatesListController::bateslist_DropObject(const QList<QUrl> &urls)
{
    if (!diddrag)
        return;
    diddrag = false;
    m_page->bateslist->setFocus();
    std::vector<lists::DropBufferRow> accepted = lists::droppedPdfs(urls);
    if (accepted.empty())
        return;
    thelist = std::move(accepted);
    gotdropped = true;
    m_page->batesdragtimer->setSingleShot(true);
    m_page->batesdragtimer->start();
}

void BatesListController::batesdragtimer_Action()
{
    if (!gotdropped)
        return;
    m_page->batesdragtimer->stop();
    countbefore = m_page->bateslist->topLevelItemCount();
    const int added = addtobateslist(std::exchange(thelist, {}));
    prependStatus(countLine(added));
    updateCount();
    gotdropped = false;
    m_page->batesdragtimer->stop();
}

QMenu *BatesListController::bateslist_ConstructContextualMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("bateslistmenu"));
    const bool selected = !m_page->bateslist->selectedItems().isEmpty();
    for (const char *caption : {"Quick Preview", "Remove"})
        menu->addAction(QString::fromLatin1(caption))->setEnabled(selected);
    return menu;
}

void BatesListController::bateslist_ContextualMenuItemSelected(const QString &caption)
{
    const QList<QTreeWidgetItem *> selected = m_page->bateslist->selectedItems();
    if (selected.isEmpty())
        return;
    if (caption.compare(QLatin1String("Remove"), Qt::CaseInsensitive) == 0) {
        delete selected.first();
        updateCount();
        return;
    }
    if (caption.compare(QLatin1String("Quick Preview"), Qt::CaseInsensitive) != 0)
        return;
    const QString file = selected.first()->text(kPathCell).trimmed();
    if (file.isEmpty())
        return;
    if (qp)
        qp->close();
    qp = nullptr;
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable())
        return;
    qp = new qpreview(m_root);
    qp->thefile = file;
    qp->Show();
}

std::vector<BatesJob> BatesListController::jobs()
{
    isaddlist = true;
    std::vector<BatesJob> result;
    const QTreeWidget *list = m_page->bateslist;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list->topLevelItem(i);
        result.push_back({row->text(kPathCell), row->text(kNameCell), passwordOf(row)});
    }
    isaddlist = false;
    return result;
}

bool BatesListController::eventFilter(QObject *watched, QEvent *event)
{
    // The list (and its page) may be part way through their destruction
    // here; only the pointers noted when the filter was installed are compared.
    if (watched != m_list && watched != m_listViewport)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        bateslist_DragOver(drag->mimeData());
        if (!diddrag)
            return false; // rows dragged inside the list: the list moves them
        if (offersAcceptedFile(drag->mimeData()))
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!lists::carriesLocalFiles(drop->mimeData()))
            return false;
        bateslist_DropObject(drop->mimeData()->urls());
        drop->acceptProposedAction();
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace bates::gui
