#include "platform/pdfdocument.h"

#include "platform/filenames.h"
#include "platform/picturememory.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <poppler-qt6.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

namespace platform
{

namespace
{

// poppler writes its complaints about damaged files and wrong passwords to the
// console; the callers report failures in their own words instead.
void quietPoppler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, {});
        poppler::set_debug_error_function([](const std::string &, void *) {}, nullptr);
    });
}

// A one-page document, for the tables kept open.
constexpr char kTinyPdf[] = "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
                            "2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj\n"
                            "3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 72 72]>> endobj\n"
                            "trailer <</Root 1 0 R>>\n%%EOF\n";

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
    document.m_path = path;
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
    document.m_data = data;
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
    if (!m_doc->isLocked()) {
        m_unlockedWith = utf8;
        return true;
    }
    const QByteArray latin1 = password.toLatin1();
    if (latin1 != utf8) {
        m_doc->unlock(latin1, latin1);
        if (!m_doc->isLocked()) {
            m_unlockedWith = latin1;
            return true;
        }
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

int PdfDocument::pagesFound() const
{
    const int count = pageCount();
    int found = 0;
    while (found < count && m_doc->page(found))
        ++found;
    return found;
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

void PdfDocument::keepRendererTables()
{
    // The two readers of the library each set its shared tables up afresh
    // when their own first document opens: both keep one open from here on,
    // before any document of substance is read.
    quietPoppler();
    static const std::unique_ptr<poppler::document> shaped(
        poppler::document::load_from_raw_data(kTinyPdf, int(sizeof kTinyPdf - 1)));
    static const PdfDocument keeper = fromData(QByteArray(kTinyPdf));
    Q_UNUSED(keeper);
}

poppler::document *PdfDocument::shapedDocument() const
{
    if (!m_shaped && isOpen() && !isLocked()) {
        const std::string password = m_unlockedWith.toStdString();
        std::unique_ptr<poppler::document> opened(
            m_data.isEmpty() ? poppler::document::load_from_file(platform::nativePath(m_path).toStdString(),
                                                                 password, password)
                             : poppler::document::load_from_raw_data(m_data.constData(), int(m_data.size()),
                                                                     password, password));
        if (opened && !opened->is_locked() && opened->pages() == pageCount())
            m_shaped = std::move(opened);
    }
    return m_shaped.get();
}

// The slice (x, y, w, h) of the page, or all of it when w and h are -1, drawn
// grey or 1-bit by the renderer into a picture of our own.
QImage PdfDocument::drawnInShape(int index, double dpi, int x, int y, int w, int h, PageDrawing drawing) const
{
    poppler::document *document = shapedDocument();
    if (!document)
        return {};
    const std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page)
        return {};
    const bool bilevel = drawing == PageDrawing::Bilevel;
    if (bilevel && w < 0) {
        const QSize whole = slicedPageSize(index, dpi);
        if (whole.isEmpty())
            return {};
        x = y = 0;
        w = whole.width();
        h = whole.height();
    }
    // This renderer hands a 1-bit picture back with rows of whole bytes
    // while it draws them in rows of whole 32-bit words: a slice as wide as
    // whole words is the same either way, and is cut to the width asked.
    const int drawnWidth = bilevel ? (w + 31) / 32 * 32 : w;
    poppler::page_renderer renderer;
    renderer.set_image_format(bilevel ? poppler::image::format_mono : poppler::image::format_gray8);
    // As colour pages are drawn; the 1-bit mode draws without smoothing.
    renderer.set_render_hints(poppler::page_renderer::antialiasing |
                              poppler::page_renderer::text_antialiasing);
    renderer.set_paper_color(0xffffffff);
    const poppler::image drawn = renderer.render_page(page.get(), dpi, dpi, x, y, drawnWidth, h);
    if (!drawn.is_valid() || drawn.width() < 1 || drawn.height() < 1 ||
        (bilevel && drawn.width() != drawnWidth))
        return {};
    const QSize size(bilevel ? w : drawn.width(), drawn.height());
    QImage image = newPicture(size, bilevel ? QImage::Format_Mono : QImage::Format_Grayscale8);
    if (image.isNull())
        return {};
    const int rowBytes = bilevel ? (size.width() + 7) / 8 : size.width();
    if (drawn.bytes_per_row() < rowBytes)
        return {};
    // Rows reached through one pointer: a picture in memory of its own is not
    // detached (copied) at each row.
    uchar *const bits = image.bits();
    const auto *drawnBits = reinterpret_cast<const uchar *>(drawn.const_data());
    for (int row = 0; row < size.height(); ++row) {
        const uchar *from = drawnBits + qsizetype(row) * drawn.bytes_per_row();
        uchar *to = bits + qsizetype(row) * image.bytesPerLine();
        if (!bilevel) {
            std::memcpy(to, from, size_t(rowBytes));
            continue;
        }
        // The renderer sets a bit for white; the pictures here set it for black.
        for (int i = 0; i < rowBytes; ++i)
            to[i] = uchar(~from[i]);
    }
    if (bilevel)
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    return image;
}

QImage PdfDocument::renderPage(int index, double dpi, const std::atomic<bool> *abandon,
                               PageDrawing drawing) const
{
    const QSizeF points = pageSize(index);
    if (points.isEmpty() || dpi <= 0)
        return {};
    // A hostile page box (a mile wide) must not become a picture of gigabytes.
    const double width = points.width() * dpi / 72.0;
    const double height = points.height() * dpi / 72.0;
    const double pixelBytes = drawing == PageDrawing::Bilevel ? 1.0 / 8
                              : drawing == PageDrawing::Grey  ? 1
                                                              : 4;
    if (width > maxSliceSide || height > maxSliceSide || width * height * pixelBytes > double(maxRenderBytes))
        return {};
    if (drawing != PageDrawing::Colour)
        return drawnInShape(index, dpi, -1, -1, -1, -1, drawing);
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

QImage PdfDocument::renderRows(int index, double dpi, int top, int rows, const std::atomic<bool> *abandon,
                               PageDrawing drawing) const
{
    const QSize size = slicedPageSize(index, dpi);
    if (size.isEmpty() || top < 0 || rows < 1 || top >= size.height())
        return {};
    rows = std::min(rows, size.height() - top);
    if (qint64(size.width()) * rows * 4 > maxRenderBytes)
        return {};
    QImage slice;
    if (drawing != PageDrawing::Colour) {
        slice = drawnInShape(index, dpi, 0, top, size.width(), rows, drawing);
    } else {
        const std::unique_ptr<Poppler::Page> page = m_doc->page(index);
        if (!page)
            return {};
        slice = drawn(*page, dpi, 0, top, size.width(), rows, abandon);
    }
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
