#include "optimizer/gui/optimizerlist.h"

#include "lists/folderwalk.h"
#include "lists/gui/askpassword.h"
#include "lists/gui/listcelldelegate.h"
#include "lists/gui/listrows.h"
#include "lists/gui/qpreview.h"
#include "lists/pdfadder.h"
#include "optimizer/naming.h"
#include "platform/apppaths.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/progresswheel.h"
#include "ui/shared/statusline.h"

#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>

namespace pdfoptimizer::gui
{

namespace
{

constexpr int RowIdRole = Qt::UserRole + 2;

QString cell(const QTreeWidgetItem *item, int column)
{
    return item ? item->text(column) : QString();
}

QString passwordOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, lists::gui::SecretRole).toString() : QString();
}

} // namespace

OptimizerList::OptimizerList(QWidget *root, QObject *parent) : QObject(parent), m_root(root)
{
    if (root) {
        Listbox2 = root->findChild<QTreeWidget *>("Listbox2");
        statustext1 = root->findChild<QPlainTextEdit *>("statustext1");
        ProgressWheel1 = root->findChild<platform::ProgressWheel *>("ProgressWheel1");
    }
    dragtimer1 = lists::gui::dropTimer(root, this, "dragtimer1", [this] { dragtimer1_Action(); });
    m_askPassword = [this](const QString &fileName) { return askpassword::ask(dialogParent(), fileName); };

    if (!Listbox2)
        return;
    // A selected row reads bold italic at 15 points, the rest plain at 12,
    // except while a run copies the rows.
    Listbox2->setItemDelegate(new lists::gui::ListCellDelegate(
        this, [this] { return isaddlist; }, Listbox2));
    Listbox2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Listbox2->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Listbox2, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = Listbox2_ConstructContextualMenu(Listbox2);
        if (QAction *chosen = menu->exec(Listbox2->viewport()->mapToGlobal(at)))
            Listbox2_ContextualMenuItemSelected(chosen->text());
        menu->deleteLater();
    });
    connect(Listbox2, &QTreeWidget::itemDoubleClicked, this, [this] { Listbox2_DoublePressed(); });
    Listbox2->viewport()->setAcceptDrops(true);
    Listbox2->installEventFilter(this);
    m_listViewport = Listbox2->viewport();
    m_listViewport->installEventFilter(this);
}

QWidget *OptimizerList::dialogParent() const
{
    return m_root ? m_root->window() : nullptr;
}

void OptimizerList::showWheel(bool visible)
{
    if (ProgressWheel1)
        ProgressWheel1->setVisible(visible);
}

void OptimizerList::refreshCount()
{
    if (m_refreshCount)
        m_refreshCount();
}

QString OptimizerList::addedLine(int added)
{
    return lists::pdfsAddedLine(added);
}

// ---- Adding ----------------------------------------------------------------

int OptimizerList::addtolist1(const std::vector<lists::DropBufferRow> &files)
{
    showWheel(true);
    lists::PdfAdder adder;
    adder.askPassword = m_askPassword;
    // A file gone since it was chosen is still listed; the run says it is not
    // found.
    adder.missing = lists::MissingFile::List;
    adder.append = [this](const lists::DropBufferRow &file, const QString &password) {
        if (!Listbox2)
            return false;
        auto *item = new QTreeWidgetItem(Listbox2);
        item->setText(NameCell, "  " + file.name);
        item->setText(SizeCell, getfilesize(file.path));
        item->setText(NewSizeCell, " ");
        item->setText(PathCell, file.path);
        item->setTextAlignment(SizeCell, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(NewSizeCell, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, lists::gui::SecretRole, password);
        item->setData(0, RowIdRole, m_nextRowId++);
        return true;
    };
    adder.progress = [this] { refreshCount(); };
    const int added = adder.add(files);
    refreshCount();
    if (Listbox2)
        Listbox2->setEnabled(true);
    showWheel(false);
    return added;
}

void OptimizerList::loadfiles1()
{
    const QString start = m_lastFolder->isEmpty() ? platform::documentsFolder() : *m_lastFolder;
    const QStringList chosen = platform::dialogs::chooseOpenFiles(dialogParent(), "Add PDFs  to List", start,
                                                                  "PDF (*.pdf *.PDF *.Pdf)", true);
    if (chosen.isEmpty()) {
        isloading = false;
        return;
    }
    isloading = true;
    const std::vector<lists::DropBufferRow> table = lists::rowsOfPaths(chosen);
    *m_lastFolder = QFileInfo(chosen.last()).absolutePath();
    const int added = addtolist1(table);
    lists::gui::prependStatus(statustext1, addedLine(added));
    isloading = false;
}

void OptimizerList::loadfolders1()
{
    const QString start = m_lastFolder->isEmpty() ? platform::documentsFolder() : *m_lastFolder;
    const std::optional<QString> folder = platform::dialogs::chooseFolder(
        dialogParent(), "Select PDF Folder to Import", "Select PDF Folder to Import", start);
    showWheel(true);
    if (!folder) {
        isloading = false;
        showWheel(false);
        return;
    }
    isloading = true;
    *m_lastFolder = *folder;
    if (Listbox2)
        Listbox2->setEnabled(false);
    const std::vector<lists::DropBufferRow> table = lists::filesDirectlyIn(*folder);
    const int added = table.empty() ? 0 : addtolist1(table);
    if (Listbox2)
        Listbox2->setEnabled(true);
    lists::gui::prependStatus(statustext1, addedLine(added));
    isloading = false;
    showWheel(false);
}

// ---- Drops -------------------------------------------------------------------

bool OptimizerList::Listbox2_DragOver(const QMimeData *data)
{
    diddrag = lists::carriesLocalFiles(data);
    return false;
}

void OptimizerList::Listbox2_DropObject(const QList<QUrl> &urls)
{
    if (!diddrag)
        return;
    diddrag = false;
    if (Listbox2)
        Listbox2->setFocus();
    std::vector<lists::DropBufferRow> accepted = lists::droppedPdfs(urls);
    if (accepted.empty())
        return;
    thelist = std::move(accepted);
    gotdropped = true;
    dragtimer1->start();
}

void OptimizerList::clearList()
{
    if (Listbox2)
        Listbox2->clear();
    thelist.clear();
    gotdropped = false;
    m_outputs.clear();
    if (statustext1)
        statustext1->clear();
    refreshCount();
}

void OptimizerList::dragtimer1_Action()
{
    if (!gotdropped)
        return;
    dragtimer1->stop();
    // The add works on its own copy: a drop taken meanwhile replaces the buffer.
    const std::vector<lists::DropBufferRow> dropped = thelist;
    gotdropped = false;
    const int added = addtolist1(dropped);
    lists::gui::prependStatus(statustext1, addedLine(added));
    refreshCount();
}

bool OptimizerList::eventFilter(QObject *watched, QEvent *event)
{
    // The list may be part way through its destruction here; only the
    // pointers noted when the filter was installed are compared.
    if (!Listbox2 || (watched != Listbox2 && watched != m_listViewport))
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        Listbox2_DragOver(drag->mimeData());
        if (diddrag)
            drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        Listbox2_DropObject(drop->mimeData()->urls());
        drop->acceptProposedAction();
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

// ---- Menu and previews ---------------------------------------------------------

QTreeWidgetItem *OptimizerList::selectedRow() const
{
    if (!Listbox2)
        return nullptr;
    const QList<QTreeWidgetItem *> selected = Listbox2->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

QString OptimizerList::compressedCopy(const QTreeWidgetItem *row) const
{
    if (!row)
        return {};
    // The file the last run wrote for this row, which may carry a changed name.
    const QString written = m_outputs.value(row->data(0, RowIdRole).toLongLong());
    if (!written.isEmpty())
        return written;
    const QLineEdit *savein1 = m_root ? m_root->findChild<QLineEdit *>("savein1") : nullptr;
    const QString folder = savein1 ? savein1->text().trimmed() : QString();
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QFileInfo(cell(row, PathCell)).fileName());
}

QMenu *OptimizerList::Listbox2_ConstructContextualMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QTreeWidgetItem *row = selectedRow();
    menu->addAction("Delete from List")->setEnabled(row);
    menu->addSeparator();
    menu->addAction("Preview Original PDF")->setEnabled(row);
    const QString copy = compressedCopy(row);
    menu->addAction("Preview Compressed PDF")->setEnabled(row && !copy.isEmpty() && QFileInfo(copy).isFile());
    return menu;
}

bool OptimizerList::Listbox2_ContextualMenuItemSelected(const QString &caption)
{
    QTreeWidgetItem *row = selectedRow();
    if (caption == "Delete from List") {
        delete row;
        refreshCount();
    } else if (caption == "Preview Original PDF") {
        if (row)
            preview(qp, cell(row, PathCell).trimmed(), passwordOf(row));
    } else if (caption == "Preview Compressed PDF") {
        if (row)
            preview(qpa, compressedCopy(row), passwordOf(row));
    }
    return false;
}

void OptimizerList::Listbox2_DoublePressed()
{
    if (QTreeWidgetItem *row = selectedRow())
        preview(qp, cell(row, PathCell).trimmed(), passwordOf(row));
}

void OptimizerList::preview(QPointer<qpreview> &slot, const QString &file, const QString &password)
{
    const QFileInfo info(file);
    if (file.isEmpty() || !info.isFile() || !info.isReadable())
        return;
    if (slot)
        slot->close();
    slot = new qpreview(dialogParent());
    slot->setAttribute(Qt::WA_DeleteOnClose);
    slot->thefile = file;
    slot->thepassword = password;
    slot->Show();
}

// ---- The run's share -------------------------------------------------------------

OptimizerJobs OptimizerList::jobs()
{
    OptimizerJobs out;
    if (!Listbox2)
        return out;
    isaddlist = true;
    for (int i = 0; i < Listbox2->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = Listbox2->topLevelItem(i);
        out.push_back(
            {item->data(0, RowIdRole).toLongLong(), cell(item, PathCell), passwordOf(item).trimmed()});
    }
    isaddlist = false;
    return out;
}

void OptimizerList::showResult(const RowResult &result)
{
    if (!result.output.isEmpty())
        m_outputs.insert(result.rowid, result.output);
    if (!Listbox2)
        return;
    for (int i = 0; i < Listbox2->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = Listbox2->topLevelItem(i);
        if (item->data(0, RowIdRole).toLongLong() != result.rowid)
            continue;
        item->setText(NewSizeCell, result.newsize);
        Listbox2->clearSelection();
        item->setSelected(true);
        return;
    }
}

} // namespace pdfoptimizer::gui
