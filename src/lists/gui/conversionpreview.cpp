/*
 * Shows pages of the selected file in the small viewer and in an enlarged window, loading them on
 * worker threads. goshow starts a file at its first page, viewpageno_SelectionChanged moves to
 * another page and updatebigview loads the full page; all three pass ask a work function for a
 * worker and a done function for the object's own thread. Each viewer has its own Channel, whose
 * generation number outdates older requests. m_file, thename and thepass carry the current file
 * between calls, and didclick keeps the page pop-up quiet until a first page has arrived.
 */
#include "lists/gui/conversionpreview.h"

#include "platform/filecalls.h"

#include "convert/largetiff.h"
#include "lists/endings.h"
#include "lists/gui/previewwindow.h"
#include "lists/previewloader.h"
#include "platform/filenames.h"
#include "platform/gui/dialogs.h"
#include "platform/textnumber.h"
#include "ui/shared/statusline.h"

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
        m_wheel = root->findChild<QWidget *>("ProgressWheel1");
    }
    // Two threads let the small and the enlarged picture load side by side.
    m_workers.setMaxThreadCount(2);
    // A file name may contain characters such as < and &, which automatic format detection could
    // take for markup.
    if (selectedFilename)
        selectedFilename->setTextFormat(Qt::PlainText);
    if (previewpic) {
        // The picture is shrunk to fit the viewer and never enlarged.
        previewpic->setAlignment(Qt::AlignCenter);
        previewpic->setScaledContents(false);
        // A label showing a pixmap otherwise asks for at least the pixmap's size, and the layout
        // could not make the viewer smaller than its picture.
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
    // The signal also fires when code refills the pop-up; the handler tells that apart by
    // didclick.
    if (viewpageno)
        connect(viewpageno, &QComboBox::currentIndexChanged, this, [this] { viewpageno_SelectionChanged(); });
}

ConversionPreview::~ConversionPreview()
{
    // A stopped request ends within milliseconds; its answer is then dropped.
    // The controls may be gone already: only the flags are touched here.
    for (Channel *channel : {&m_small, &m_big})
        if (channel->cancel)
            channel->cancel->store(true);
    // The running work refers to this object and its channels, so they must not go before the last
    // worker has ended.
    m_workers.waitForDone();
}

// Outdates what the channel was doing and starts new work under a fresh generation. work runs on a
// worker thread, so it must carry copies or shared pointers and leave the controls alone; done
// runs on this object's thread, and not at all if a newer request or a drop came first.
void ConversionPreview::ask(Channel &channel, Work work, Done done)
{
    drop(channel);
    // The worker shares ownership of the flag, so drop can let go of the channel's reference while
    // the work is still reading it.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    channel.cancel = cancel;
    channel.pending = true;
    const quint64 generation = channel.generation;
    busyChanged();
    m_workers.start([this, &channel, cancel, generation, work = std::move(work), done = std::move(done)] {
        // A call on the file that waits (platform/filecalls.h) ends with the request.
        const platform::filecalls::StopScope stop(cancel.get());
        PreviewPicture picture = work(cancel.get());
        // Queued to the window thread; dropped there when a newer request came.
        QMetaObject::invokeMethod(
            this,
            [this, &channel, generation, done, picture = std::move(picture)] {
                // If this request got generation 5 and a drop has since made it 6, the answer is
                // stale. The channel then belongs to whatever came later, so its fields are left
                // as they are. The cancel flag alone would not do, as the work may have finished
                // before it was raised.
                if (channel.generation != generation)
                    return;
                // The channel is settled before done runs, because done may start another request,
                // as the one in goshow does for the enlarged view.
                channel.pending = false;
                channel.cancel.reset();
                busyChanged();
                done(picture);
            },
            Qt::QueuedConnection);
    });
}

// Signals the worker but does not wait for it. Moving the generation on is what makes an answer
// that is already queued be refused.
void ConversionPreview::drop(Channel &channel)
{
    if (channel.cancel)
        channel.cancel->store(true);
    channel.cancel.reset();
    ++channel.generation;
    channel.pending = false;
    busyChanged();
}

// The hold on the helper pool is taken once and kept through further requests, until busy() turns
// false.
void ConversionPreview::busyChanged()
{
    if (busy() && !m_hold)
        m_hold.emplace(platform::PageHelperPool::shared().hold());
    else if (!busy())
        m_hold.reset();
    updateWheel();
}

// The list's loading uses the same wheel. A wheel that is already visible is not claimed, and only
// one shown from here is hidden again, so the end of a preview does not hide the wheel of a
// running load.
void ConversionPreview::updateWheel()
{
    if (!m_wheel)
        return;
    if (busy() && !m_wheel->isVisible()) {
        m_wheelMine = true;
        m_wheel->setVisible(true);
    } else if (!busy() && m_wheelMine) {
        m_wheelMine = false;
        m_wheel->setVisible(false);
    }
}

// The size is in device pixels: a label of 300 by 400 at a ratio of 2 gives 600 by 800. It is at
// least 1 by 1, even for a collapsed viewer.
QSize ConversionPreview::viewerBox() const
{
    if (!previewpic)
        return {271, 364};
    const qreal ratio = previewpic->devicePixelRatioF();
    return (QSizeF(previewpic->size()) * ratio).toSize().expandedTo(QSize(1, 1));
}

void ConversionPreview::goshow(const FileListRow &row)
{
    const QString name = row.cells[NameCell];
    const QString file = QDir(QDir::fromNativeSeparators(row.cells[FolderCell])).filePath(name);
    if (selectedFilename)
        selectedFilename->setText("The Current Selected File Name is " + platform::shownName(name));
    // Lowered before the pop-up is refilled below, or that change of index would start a page load
    // of its own.
    didclick = false;
    // Kept so that a file found missing can be undone: the previous file becomes current again,
    // though the viewer and the pop-up stay empty.
    const QString previous = thename;
    const std::shared_ptr<PreviewFile> previousFile = m_file;
    thename = file;
    // Opened by its first page, off this thread, and kept for the others.
    m_file = std::make_shared<PreviewFile>(file);
    // The count comes from the row, since the file has not been opened yet; a negative one is
    // raised to 0.
    fillPagePopup(std::max(0, platform::leadingInt(row.cells[PageCountCell])));
    clearPicture();
    if (previewKindOfName(name) == PreviewKind::Pdf)
        thepass = row.cells[UnlockPasswordCell];

    // The worker gets copies, because this thread may change thepass or resize the viewer while
    // the page loads.
    const QString password = thepass;
    const QSize box = viewerBox();
    ask(
        m_small,
        [document = m_file, password, box](auto cancel) {
            return loadPreviewPage(*document, 1, password, box, cancel);
        },
        [this, previous, previousFile](const PreviewPicture &picture) {
            // Found gone by the loader, off this thread: its share may not answer.
            if (picture.missing) {
                thename = previous;
                m_file = previousFile;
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
            if (picture.tiffUnreadable)
                prependStatus(statustext, largetiff::unreadableMessage);
            if (picture.image.isNull())
                return;
            m_image = picture.image;
            getresizedpic(m_image);
            // From here on the pop-up loads pages. If the first page could not be had, the flag
            // stays down and choosing a page does nothing.
            didclick = true;
            if (ispreviewopen)
                updatebigview(thename);
        });
}

// The pages of one file share a single PreviewFile. Another path replaces it, while a worker still
// busy with the old one keeps that alive through its own shared pointer.
std::shared_ptr<PreviewFile> ConversionPreview::fileOf(const QString &file)
{
    if (!m_file || m_file->path() != file)
        m_file = std::make_shared<PreviewFile>(file);
    return m_file;
}

// A count of 3 gives the entries 1 to 3 with 1 chosen. A single page leaves nothing to choose, so
// the pop-up is disabled.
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
    // Emptying the pop-up (a missing file) chooses no page: nothing to load.
    if (!didclick || thename.isEmpty() || !viewpageno || viewpageno->currentIndex() < 0)
        return;
    const int page = std::max(0, platform::leadingInt(viewpageno->currentText()));
    const PreviewKind kind = previewKindOfName(QFileInfo(thename).fileName());
    if (kind == PreviewKind::Tiff || kind == PreviewKind::Pdf) {
        const QString password = thepass;
        const QSize box = viewerBox();
        ask(
            m_small,
            [document = fileOf(thename), page, password, box](auto cancel) {
                return loadPreviewPage(*document, page, password, box, cancel);
            },
            [this](const PreviewPicture &picture) {
                if (picture.tiffUnreadable)
                    prependStatus(statustext, largetiff::unreadableMessage);
                // A page that cannot be had leaves the picture as it was.
                if (!picture.image.isNull()) {
                    m_image = picture.image;
                    getresizedpic(m_image);
                }
            });
    }
    // The enlarged view has its own channel, so this request does not cancel the small one started
    // above.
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
    // The picture may still be loading, so on a first opening there can be no window yet; showBig
    // then makes it when the answer comes. A window that exists is brought to the front at once.
    if (previewwindow *window = previewwindow::existing()) {
        ispreviewopen = true;
        window->show();
        window->raise();
    }
}

void ConversionPreview::updatebigview(const QString &file)
{
    if (file.isEmpty()) {
        // Nothing previewed from a file yet: the view shows what there is.
        if (!m_image.isNull())
            showBig(m_image);
        return;
    }
    // Without a pop-up the first page is taken.
    const int page = viewpageno ? std::max(0, platform::leadingInt(viewpageno->currentText())) : 1;
    const PreviewKind kind = previewKindOfName(QFileInfo(file).fileName());
    const QString password = thepass;
    ask(
        m_big,
        [document = fileOf(file), page, password](auto cancel) {
            return loadFullPage(*document, page, password, cancel);
        },
        [this, kind](const PreviewPicture &picture) {
            if (picture.tiffUnreadable)
                prependStatus(statustext, largetiff::unreadableMessage);
            if (!picture.image.isNull()) {
                // For a TIFF the small viewer is refreshed from the full page as well.
                // getresizedpic has to run first, because it fills m_shown, and m_image then keeps
                // that copy, which is reduced when the page is large.
                if (kind == PreviewKind::Tiff) {
                    getresizedpic(picture.image);
                    m_image = m_shown;
                }
                showBig(picture.image);
            } else if (!m_window && !m_image.isNull()) {
                // The view opens on the page picture from before.
                showBig(m_image);
            }
        });
}

void ConversionPreview::showBig(const QImage &picture)
{
    // Asked before instance() is called, since that call may create the window.
    const bool opening = !previewwindow::existing();
    // The window is the only holder of its picture: closing it releases it.
    if (opening || !m_window) {
        ispreviewopen = true;
        previewwindow *window = previewwindow::instance(m_root ? m_root->window() : nullptr);
        m_window = window;
        // Connected only when a window is taken up, not for each page. Closing drops the
        // outstanding request, so a late answer cannot open the window again.
        connect(window, &previewwindow::closing, this, [this] {
            ispreviewopen = false;
            drop(m_big);
        });
    }
    m_window->setPage(picture);
}

void ConversionPreview::getresizedpic(const QImage &picture)
{
    if (!previewpic || picture.isNull())
        return;
    // A full-page picture is kept no larger than twice the viewer.
    const QSize most = viewerBox() * 2;
    // With a viewer of 300 by 400 device pixels the limit is 600 by 800: a picture of 1200 by 1600
    // is reduced to that, one of 500 by 700 is kept as it is. The margin lets the viewer grow
    // without another load.
    m_shown = picture.width() > most.width() || picture.height() > most.height()
                  ? picture.scaled(most, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                  : picture;
    showFitted();
}

// Scales from m_shown each time and not from the pixmap on the label, so repeated resizing does
// not wear the picture down.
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

// The request is dropped first, or its answer could fill the viewer again. The enlarged view and
// its channel are left alone.
void ConversionPreview::clearPicture()
{
    drop(m_small);
    m_image = QImage();
    m_shown = QImage();
    if (previewpic)
        previewpic->clear();
}

// Refits the picture whenever the viewer changes size; the event is still passed on, so the label
// handles it as usual.
bool ConversionPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == previewpic && event->type() == QEvent::Resize)
        showFitted();
    return QObject::eventFilter(watched, event);
}

} // namespace lists::gui
