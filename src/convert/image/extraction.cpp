#include "convert/image/extraction.h"

#include "convert/largetiff.h"
#include "platform/imageprobe.h"
#include "platform/ocr.h"
#include "platform/pdfdocument.h"
#include "platform/tiffreader.h"

#include <optional>

namespace convert::image
{

namespace
{

bool endsWith(const QString &name, const char *ending)
{
    return name.endsWith(QLatin1String(ending), Qt::CaseInsensitive);
}

qint64 dpiOf(const QImage &image, qint64 fallback)
{
    const int dpm = image.dotsPerMeterX();
    return dpm > 0 ? qint64(std::lround(dpm * 0.0254)) : fallback;
}

// The thread's open PDF: one per row on this thread.
platform::PdfDocument *threadDocument(const PageRequest &request)
{
    struct Open {
        qint64 serial = -1, row = -1;
        std::optional<platform::PdfDocument> document;
    };
    thread_local Open open;
    if (open.serial != request.runSerial || open.row != request.row || !open.document) {
        open.serial = request.runSerial;
        open.row = request.row;
        open.document = platform::PdfDocument::open(request.path);
        if (open.document->isOpen() && open.document->isLocked())
            open.document->unlock(request.password);
    }
    if (!open.document->isOpen() || open.document->isLocked())
        return nullptr;
    return &*open.document;
}

void recognise(ExtractedPage &page, const QImage &picture, qint64 dpi)
{
    if (!platform::ocr::available())
        return;
    page.lines << QStringLiteral("Starting OCR .... ");
    page.text = platform::ocr::recognize(picture, int(dpi));
}

ExtractedPage fromPdf(const PageRequest &request)
{
    ExtractedPage page;
    platform::PdfDocument *document = threadDocument(request);
    const int index = int(request.pageNumber - 1);
    if (!document || index < 0 || index >= document->pageCount())
        return page;
    page.dpi = 72;
    if (request.textMode) {
        page.lines << QStringLiteral("Trying to Extract Text .... ");
        page.outcome = ExtractedPage::Outcome::Text;
        page.text = document->pageText(index);
        if (page.text.trimmed().isEmpty() && platform::ocr::available()) {
            const QImage scan = document->renderPage(index, recognitionDpi);
            if (!scan.isNull())
                recognise(page, scan, recognitionDpi);
        }
        return page;
    }
    const qint64 base = request.dotsPerInch > 0 ? request.dotsPerInch : 72;
    page.image = document->renderPage(index, double(base * std::max<qint64>(1, request.zoom)));
    if (page.image.isNull())
        return page;
    page.colour = isColourPicture(page.image);
    page.outcome = ExtractedPage::Outcome::Picture;
    return page;
}

ExtractedPage fromTiff(const PageRequest &request)
{
    ExtractedPage page;
    QImage image = platform::readTiffPage(request.path, int(request.pageNumber - 1), 0).image;
    if (image.isNull()) {
        const largetiff::Page large = largetiff::loadtiff(request.path, 20000, int(request.pageNumber));
        if (!large.ok()) {
            page.outcome = ExtractedPage::Outcome::TiffUnreadable;
            return page;
        }
        image = large.image;
    }
    page.dpi = dpiOf(image, 72);
    page.tooSmall = image.width() < 50 || image.height() < 50;
    page.colour = isColourPicture(image);
    page.image = std::move(image);
    page.outcome = ExtractedPage::Outcome::Picture;
    return page;
}

ExtractedPage fromPicture(const PageRequest &request)
{
    ExtractedPage page;
    if (request.pageNumber != 1)
        return page;
    platform::ImageRead read = platform::readImage(request.path, 0);
    if (read.image.isNull())
        return page;
    page.dpi = dpiOf(read.image, 72);
    page.colour = isColourPicture(read.image);
    page.image = std::move(read.image);
    page.outcome = ExtractedPage::Outcome::Picture;
    return page;
}

} // namespace

SourceKind sourceKind(const QString &name)
{
    if (endsWith(name, ".TIF") || endsWith(name, ".TIFF"))
        return SourceKind::Tiff;
    if (endsWith(name, ".PDF"))
        return SourceKind::Pdf;
    return SourceKind::Picture;
}

bool isColourPicture(const QImage &picture)
{
    if (picture.isGrayscale())
        return false;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = line[x];
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                return true;
        }
    }
    return false;
}

ExtractedPage extractPage(const PageRequest &request)
{
    const SourceKind kind = sourceKind(request.path);
    if (kind == SourceKind::Pdf)
        return fromPdf(request);
    ExtractedPage page = kind == SourceKind::Tiff ? fromTiff(request) : fromPicture(request);
    if (request.textMode && page.outcome == ExtractedPage::Outcome::Picture) {
        page.outcome = ExtractedPage::Outcome::Text;
        recognise(page, page.image, page.dpi);
        page.image = QImage();
    }
    return page;
}

} // namespace convert::image
