#include "platform/pdfdocument.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <mutex>
#include <poppler-qt6.h>

namespace platform
{

namespace
{

// poppler writes its complaints about damaged files and wrong passwords to the
// console; the callers report failures in their own words instead.
void quietPoppler()
{
    static std::once_flag once;
    std::call_once(once,
                   [] { Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, {}); });
}

QString joinedKeywords(const QString &raw)
{
    QStringList parts;
    for (const QString &part : raw.split(',', Qt::SkipEmptyParts)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            parts << trimmed;
    }
    return parts.join(',');
}

} // namespace

PdfDocument PdfDocument::open(const QString &path)
{
    quietPoppler();
    PdfDocument document;
    const QFileInfo file(path);
    if (path.isEmpty() || !file.exists() || !file.isFile()) {
        document.m_status = Status::Missing;
        return document;
    }
    document.m_doc = Poppler::Document::load(path);
    if (!document.m_doc) {
        document.m_status = Status::Unreadable;
        return document;
    }
    document.prepareOpened();
    return document;
}

PdfDocument PdfDocument::fromData(const QByteArray &data)
{
    quietPoppler();
    PdfDocument document;
    document.m_doc = Poppler::Document::loadFromData(data);
    if (document.m_doc)
        document.prepareOpened();
    return document;
}

// Pages are drawn on white with smoothed shapes and text, however the
// document was opened.
void PdfDocument::prepareOpened()
{
    m_doc->setPaperColor(Qt::white);
    m_doc->setRenderHint(Poppler::Document::Antialiasing);
    m_doc->setRenderHint(Poppler::Document::TextAntialiasing);
    m_status = Status::Opened;
}

PdfDocument::PdfDocument(PdfDocument &&) noexcept = default;
PdfDocument &PdfDocument::operator=(PdfDocument &&) noexcept = default;
PdfDocument::~PdfDocument() = default;

bool PdfDocument::isLocked() const
{
    return m_doc && m_doc->isLocked();
}

bool PdfDocument::unlock(const QString &password)
{
    if (!m_doc)
        return false;
    if (!m_doc->isLocked())
        return true;
    // poppler's unlock() answers true when it FAILS; the lock state is the
    // only reliable answer, so it is asked after each attempt.
    const QByteArray utf8 = password.toUtf8();
    m_doc->unlock(utf8, utf8);
    if (!m_doc->isLocked())
        return true;
    const QByteArray latin1 = password.toLatin1();
    if (latin1 != utf8) {
        m_doc->unlock(latin1, latin1);
        if (!m_doc->isLocked())
            return true;
    }
    return false;
}

int PdfDocument::pageCount() const
{
    // numPages() on a locked document crashes in poppler; never ask it then.
    if (!m_doc || m_doc->isLocked())
        return 0;
    return std::max(0, m_doc->numPages());
}

PdfInfo PdfDocument::info() const
{
    PdfInfo result;
    if (!m_doc || m_doc->isLocked())
        return result;
    result.title = m_doc->info(QStringLiteral("Title"));
    result.subject = m_doc->info(QStringLiteral("Subject"));
    result.keywords = joinedKeywords(m_doc->info(QStringLiteral("Keywords")));
    result.author = m_doc->info(QStringLiteral("Author"));
    result.creator = m_doc->info(QStringLiteral("Creator"));
    return result;
}

QSizeF PdfDocument::pageSize(int index) const
{
    if (index < 0 || index >= pageCount())
        return {};
    const std::unique_ptr<Poppler::Page> page = m_doc->page(index);
    if (!page)
        return {};
    return page->pageSizeF();
}

namespace
{

// Draws the slice (x, y, w, h) of the page, or all of it when w and h are -1.
QImage drawn(Poppler::Page &page, double dpi, int x, int y, int w, int h, const std::atomic<bool> *abandon)
{
    QImage image;
    if (abandon) {
        const auto shouldAbort = [](const QVariant &flag) {
            return reinterpret_cast<const std::atomic<bool> *>(flag.value<quintptr>())->load();
        };
        image = page.renderToImage(dpi, dpi, x, y, w, h, Poppler::Page::Rotate0, nullptr, nullptr,
                                   shouldAbort, QVariant::fromValue(reinterpret_cast<quintptr>(abandon)));
        if (*abandon)
            return {};
    } else {
        image = page.renderToImage(dpi, dpi, x, y, w, h);
    }
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

QImage PdfDocument::renderPage(int index, double dpi, const std::atomic<bool> *abandon) const
{
    const QSizeF points = pageSize(index);
    if (points.isEmpty() || dpi <= 0)
        return {};
    // A hostile page box (a mile wide) must not become a picture of gigabytes.
    const double width = points.width() * dpi / 72.0;
    const double height = points.height() * dpi / 72.0;
    if (width > maxSliceSide || height > maxSliceSide || width * height * 4 > double(maxRenderBytes))
        return {};
    const std::unique_ptr<Poppler::Page> page = m_doc->page(index);
    if (!page)
        return {};
    return drawn(*page, dpi, -1, -1, -1, -1, abandon);
}

QSize PdfDocument::slicedPageSize(int index, double dpi) const
{
    const QSizeF points = pageSize(index);
    if (points.isEmpty() || !(dpi > 0))
        return {};
    const double width = points.width() * dpi / 72.0;
    const double height = points.height() * dpi / 72.0;
    if (width > maxSliceSide || height > maxSliceSide)
        return {};
    // Rounded as the renderer sizes a whole page.
    return QSize(std::max(1, int(width + 0.5)), std::max(1, int(height + 0.5)));
}

QImage PdfDocument::renderRows(int index, double dpi, int top, int rows,
                               const std::atomic<bool> *abandon) const
{
    const QSize size = slicedPageSize(index, dpi);
    if (size.isEmpty() || top < 0 || rows < 1 || top >= size.height())
        return {};
    rows = std::min(rows, size.height() - top);
    if (qint64(size.width()) * rows * 4 > maxRenderBytes)
        return {};
    const std::unique_ptr<Poppler::Page> page = m_doc->page(index);
    if (!page)
        return {};
    QImage slice = drawn(*page, dpi, 0, top, size.width(), rows, abandon);
    if (slice.width() != size.width() || slice.height() != rows)
        return {};
    return slice;
}

QString PdfDocument::pageText(int index) const
{
    if (!isOpen() || isLocked() || index < 0 || index >= pageCount())
        return {};
    const std::unique_ptr<Poppler::Page> page = m_doc->page(index);
    return page ? page->text(QRectF()) : QString();
}

} // namespace platform
