/*
 * Shows a file page by page in a tool window. open() first checks the file away from the window
 * thread, then creates the window and calls Show(), which requests page 1. Each showPage() cancels
 * the request before it, renders on a worker and posts the result back to shown(), which updates
 * picture, page count and buttons. m_generation and m_cancel tie a result to its request, so a
 * late one is dropped.
 */
#include "lists/gui/qpreview.h"

#include "lists/previewloader.h"
#include "pagehelper/pagehelperpool.h"
#include "platform/filenames.h"
#include "ui/shared/offwindow.h"
#include "ui/shared/statusline.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr double pdfDpi = 96;

} // namespace

qpreview::qpreview(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    setObjectName("qpreview");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 760);

    pictureLabel = new QLabel(this);
    pictureLabel->setAlignment(Qt::AlignCenter);
    pictureLabel->setTextFormat(Qt::PlainText);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(pictureLabel);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAlignment(Qt::AlignCenter);

    previousButton = new QPushButton(QStringLiteral("\u25C0"), this);
    nextButton = new QPushButton(QStringLiteral("\u25B6"), this);
    pageLabel = new QLabel(this);
    pageLabel->setAlignment(Qt::AlignCenter);
    connect(previousButton, &QPushButton::clicked, this, [this] { showPage(m_page - 1); });
    connect(nextButton, &QPushButton::clicked, this, [this] { showPage(m_page + 1); });

    auto *bar = new QHBoxLayout;
    bar->addWidget(previousButton);
    bar->addWidget(pageLabel, 1);
    bar->addWidget(nextButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_scroll, 1);
    layout->addLayout(bar);
}

qpreview::~qpreview()
{
    // Cancel first, so the wait is short. The wait itself is needed because a running worker still
    // uses `this` to post its result.
    if (m_cancel)
        m_cancel->store(true);
    m_workers.waitForDone();
}

void qpreview::open(QObject *owner, QPointer<qpreview> &slot, QWidget *parent, const QString &file,
                    QPlainTextEdit *status, const QString &password)
{
    if (slot)
        slot->close();
    // A window that deletes itself on close may outlive close() until the event loop runs, so the
    // slot is emptied here at once.
    slot = nullptr;
    if (file.isEmpty())
        return;
    QPointer<QWidget> over(parent);
    QPointer<QPlainTextEdit> said(status);
    offwindow::ask(
        owner,
        [file] { return platform::checkDocumentFile(file, platform::shownName(QFileInfo(file).fileName())); },
        [&slot, over, said, file, password](const platform::Status &readable) {
            // A file that is not there, or no document, opens nothing, as
            // ever; one that is there but could not be read says why.
            if (!readable && platform::bytesNotRead(readable.kind()))
                lists::gui::prependStatus(said, readable.message());
            // The parent may have been destroyed while the check ran; `over` is null then.
            if (!readable || !over)
                return;
            // Another open() on the same slot may have put a window here while this check was
            // running.
            if (slot)
                slot->close();
            slot = new qpreview(over);
            slot->setAttribute(Qt::WA_DeleteOnClose);
            slot->thefile = file;
            slot->thepassword = password;
            slot->Show();
        });
}

void qpreview::Show()
{
    setWindowTitle(platform::shownName(QFileInfo(previewItemAtIndex(0)).fileName()));
    // Opened by the first page, off this thread, and kept for the others.
    m_file = std::make_shared<lists::PreviewFile>(thefile);
    // The real count comes with the first rendered page. Until then it must be at least 1, because
    // std::clamp in showPage needs an upper bound no lower than 1.
    m_pageCount = 1;
    showPage(1);
    show();
    raise();
}

void qpreview::showPage(int page)
{
    // With 5 pages, a request for 0 gives 1 and a request for 6 gives 5.
    m_page = std::clamp(page, 1, m_pageCount);
    updateBar();
    if (m_cancel)
        m_cancel->store(true);
    // Every request gets a flag of its own: the older worker keeps its set flag through the shared
    // pointer, and resetting one common flag could let it run on.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const quint64 generation = ++m_generation;
    m_pending = true;
    const lists::PreviewKind kind = lists::previewKindOfName(QFileInfo(thefile).fileName());
    if (kind == lists::PreviewKind::None || !m_file) {
        shown(generation, {}, 1);
        return;
    }
    // Pages count from 1 here and from 0 in render(), so page 3 is index 2. Kinds other than PDF
    // and TIFF use index 0.
    const int index = kind == lists::PreviewKind::Pdf || kind == lists::PreviewKind::Tiff ? m_page - 1 : 0;
    // The file stays open while a worker reads it, and until this window goes.
    m_workers.start([this, cancel = m_cancel, generation, index, file = m_file, password = thepassword] {
        const auto page = file->render(password, index, pictureLimit, pictureLimit, pdfDpi, cancel.get());
        const QImage picture = page.ok() ? page->image : QImage();
        const int count = page.ok() ? page->pageCount : 0;
        // A stopped render reports nothing, since a newer request or the destructor stopped it.
        // Other failures are posted with a null picture and a count of 0.
        if (!(page.kind() == platform::ErrorKind::Stopped && !page.ok()))
            QMetaObject::invokeMethod(
                this, [this, generation, picture, count] { shown(generation, picture, count); },
                Qt::QueuedConnection);
    });
}

void qpreview::shown(quint64 generation, const QImage &picture, int pageCount)
{
    // A render may finish just before its cancel flag is set; its number is then older than
    // m_generation, and it must not replace the newer page.
    if (generation != m_generation)
        return;
    m_pending = false;
    // A failed page brings 0, which leaves the known count in place, so the buttons can still lead
    // to the other pages.
    if (pageCount > 0)
        m_pageCount = pageCount;
    m_picture = picture;
    if (m_picture.isNull())
        pictureLabel->setText(
            QStringLiteral("No preview of %1").arg(platform::shownName(QFileInfo(thefile).fileName())));
    else
        pictureLabel->setPixmap(QPixmap::fromImage(m_picture));
    updateBar();
}

void qpreview::updateBar()
{
    pageLabel->setText(QStringLiteral("Page %1 of %2").arg(m_page).arg(m_pageCount));
    previousButton->setEnabled(m_page > 1);
    nextButton->setEnabled(m_page < m_pageCount);
}
