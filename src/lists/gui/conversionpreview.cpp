#include "lists/gui/conversionpreview.h"

#include "convert/largetiff.h"
#include "lists/endings.h"
#include "lists/gui/previewwindow.h"
#include "lists/gui/statusline.h"
#include "lists/previewloader.h"
#include "platform/gui/dialogs.h"
#include "platform/textnumber.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <algorithm>

namespace lists::gui
{

ConversionPreview::ConversionPreview(QWidget *root, QObject *parent) : QObject(parent), m_root(root)
{
    if (root) {
        previewpic = root->findChild<QLabel *>("previewpic");
        viewpageno = root->findChild<QComboBox *>("viewpageno");
        selectedFilename = root->findChild<QLabel *>("selectedFilename");
        statustext = root->findChild<QPlainTextEdit *>("statustext");
        Listbox1 = root->findChild<QTreeWidget *>("Listbox1");
    }
    if (selectedFilename)
        selectedFilename->setTextFormat(Qt::PlainText);
    if (previewpic) {
        // The picture is shrunk to fit the viewer and never enlarged.
        previewpic->setAlignment(Qt::AlignCenter);
        previewpic->setScaledContents(false);
        previewpic->setMinimumSize(1, 1);
        previewpic->installEventFilter(this);
        previewpic->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(previewpic, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
            QMenu *menu = previewpic_ConstructContextualMenu(previewpic);
            if (QAction *chosen = menu->exec(previewpic->mapToGlobal(at)))
                previewpic_ContextualMenuItemSelected(chosen->text());
            menu->deleteLater();
        });
    }
    if (viewpageno)
        connect(viewpageno, &QComboBox::currentIndexChanged, this, [this] { viewpageno_SelectionChanged(); });
}

void ConversionPreview::goshow(const FileListRow &row)
{
    const QString name = row.cells[NameCell];
    const QString file = QDir(QDir::fromNativeSeparators(row.cells[FolderCell])).filePath(name);
    if (selectedFilename)
        selectedFilename->setText("The Current Selected File Name is " + name);
    if (!QFileInfo(file).isFile()) {
        m_shown = QImage();
        if (previewpic)
            previewpic->clear();
        if (viewpageno) {
            viewpageno->clear();
            viewpageno->setEnabled(false);
        }
        platform::dialogs::message(m_root ? m_root->window() : nullptr,
                                   "This File has been moved or deleted");
        return;
    }
    didclick = false;
    thename = file;
    fillPagePopup(std::max(0, platform::leadingInt(row.cells[PageCountCell])));
    clearPicture();
    if (previewKindOfName(name) == PreviewKind::Pdf)
        thepass = row.cells[UnlockPasswordCell];

    const PreviewPicture picture = loadPreviewPage(file, 1, thepass, previewpic ? previewpic->width() : 271);
    if (picture.tiffUnreadable)
        prependStatus(statustext, largetiff::unreadableMessage);
    if (picture.image.isNull())
        return;
    m_image = picture.image;
    getresizedpic(m_image);
    didclick = true;
    if (ispreviewopen)
        updatebigview(thename);
}

void ConversionPreview::fillPagePopup(int pageCount)
{
    if (!viewpageno)
        return;
    viewpageno->clear();
    for (int page = 1; page <= pageCount; ++page)
        viewpageno->addItem(QString::number(page));
    viewpageno->setCurrentIndex(pageCount >= 1 ? 0 : -1);
    viewpageno->setEnabled(pageCount != 1);
}

void ConversionPreview::viewpageno_SelectionChanged()
{
    if (!didclick || thename.isEmpty() || !viewpageno)
        return;
    const int page = std::max(0, platform::leadingInt(viewpageno->currentText()));
    const PreviewKind kind = previewKindOfName(QFileInfo(thename).fileName());
    if (kind == PreviewKind::Tiff || kind == PreviewKind::Pdf) {
        const PreviewPicture picture =
            loadPreviewPage(thename, page, thepass, previewpic ? previewpic->width() : 271);
        if (picture.tiffUnreadable)
            prependStatus(statustext, largetiff::unreadableMessage);
        // A page that cannot be had leaves the picture as it was.
        if (!picture.image.isNull()) {
            m_image = picture.image;
            getresizedpic(m_image);
        }
    }
    if (ispreviewopen)
        updatebigview(thename);
}

QMenu *ConversionPreview::previewpic_ConstructContextualMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *enlarged = menu->addAction("Enlarged View");
    enlarged->setEnabled(Listbox1 && !Listbox1->selectedItems().isEmpty());
    return menu;
}

bool ConversionPreview::previewpic_ContextualMenuItemSelected(const QString &caption)
{
    if (caption.compare("Enlarged View", Qt::CaseInsensitive) == 0)
        openFullPageView();
    return false;
}

void ConversionPreview::openFullPageView()
{
    // Before any file has been previewed there is nothing to enlarge.
    updatebigview(thename);
    if (previewwindow *window = previewwindow::existing()) {
        ispreviewopen = true;
        window->show();
        window->raise();
    }
}

void ConversionPreview::updatebigview(const QString &file)
{
    if (!file.isEmpty()) {
        const int page = viewpageno ? std::max(0, platform::leadingInt(viewpageno->currentText())) : 1;
        const PreviewKind kind = previewKindOfName(QFileInfo(file).fileName());
        const PreviewPicture picture = loadFullPage(file, page, thepass);
        if (picture.tiffUnreadable)
            prependStatus(statustext, largetiff::unreadableMessage);
        if (!picture.image.isNull()) {
            m_image = picture.image;
            if (kind == PreviewKind::Tiff)
                getresizedpic(m_image);
        }
    }
    if (m_image.isNull())
        return;
    const bool opening = !previewwindow::existing();
    previewwindow *window = previewwindow::instance(m_root ? m_root->window() : nullptr);
    if (opening || !m_window) {
        m_window = window;
        ispreviewopen = true;
        connect(window, &previewwindow::closing, this, [this] { ispreviewopen = false; });
    }
    window->setPage(m_image);
}

void ConversionPreview::getresizedpic(const QImage &picture)
{
    if (!previewpic || picture.isNull())
        return;
    m_shown = picture;
    showFitted();
}

void ConversionPreview::showFitted()
{
    if (!previewpic)
        return;
    if (m_shown.isNull()) {
        previewpic->clear();
        return;
    }
    const QSize room = previewpic->size();
    const QImage fitted = m_shown.width() > room.width() || m_shown.height() > room.height()
                              ? m_shown.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : m_shown;
    previewpic->setPixmap(QPixmap::fromImage(fitted));
}

void ConversionPreview::clearPicture()
{
    m_image = QImage();
    m_shown = QImage();
    if (previewpic)
        previewpic->clear();
}

bool ConversionPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == previewpic && event->type() == QEvent::Resize)
        showFitted();
    return QObject::eventFilter(watched, event);
}

} // namespace lists::gui
