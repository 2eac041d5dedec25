#include "pagework.h"

#include "greylevels.h"
#include "helperlimits.h"

#include "platform/unpackmeasure.h"

#include "platform/filekinds.h"
#include "platform/imageprobe.h"
#include "platform/jpegreader.h"
#include "platform/pdfdocument.h"
#include "platform/picturememory.h"
#include "platform/pngreader.h"
#include "platform/tiffreader.h"

#include <QFileInfo>

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace pagehelper
{

namespace
{

using platform::ErrorKind;
using platform::pagehelper::Answer;
using platform::pagehelper::Op;
using platform::pagehelper::Request;
using platform::pagehelper::Shape;

Work failed(ErrorKind kind, const QString &message)
{
    Work work;
    work.answer.ok = false;
    work.answer.kind = kind;
    work.answer.message = message;
    return work;
}

QString unreadable()
{
    return QStringLiteral("The page could not be read");
}

// A page larger than the request's memory allows: drawn once the application
// gives the request what it needs.
std::optional<Work> beyondMemory(qint64 pixels)
{
    const qint64 needed = limits::startDrawing(pixels);
    if (needed <= 0)
        return std::nullopt;
    Work work = failed(ErrorKind::TooLarge, QStringLiteral("The page needs more memory than it was given"));
    work.answer.neededBytes = needed;
    return work;
}

// The picture shrunk, proportions kept, until it fits the box; never enlarged.
QImage fitted(const QImage &image, int maxWidth, int maxHeight)
{
    QImage opaque = image.convertToFormat(QImage::Format_RGB32);
    if (opaque.width() <= maxWidth && opaque.height() <= maxHeight)
        return opaque;
    return opaque.scaled(QSize(maxWidth, maxHeight), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

Work done(const QImage &image, int pageCount, const Request &request)
{
    Work work;
    if (image.isNull())
        return failed(ErrorKind::Damaged, unreadable());
    work.image = fitted(image, request.maxWidth, request.maxHeight);
    if (work.image.isNull())
        return failed(ErrorKind::TooLarge, QStringLiteral("The page is too large to be shown"));
    work.answer.ok = true;
    work.answer.pageCount = pageCount;
    work.answer.width = work.image.width();
    work.answer.height = work.image.height();
    work.answer.bytesPerLine = int(work.image.bytesPerLine());
    return work;
}

// A run's page goes back as it was read: its own size and format.
Work asIs(QImage image, int pageCount)
{
    Work work;
    if (image.isNull())
        return failed(ErrorKind::Damaged, unreadable());
    work.image = std::move(image);
    work.answer.ok = true;
    work.answer.pageCount = pageCount;
    work.answer.width = work.image.width();
    work.answer.height = work.image.height();
    work.answer.bytesPerLine = int(work.image.bytesPerLine());
    work.answer.format = work.image.format();
    work.answer.colorTable = work.image.colorTable();
    work.answer.sourceWidth = work.image.width();
    work.answer.sourceHeight = work.image.height();
    return work;
}

// The file behind a path, as the last request's document is recognised by.
struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec changed{};
    QString password;
    bool operator==(const FileKey &other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec &&
               password == other.password;
    }
};

std::optional<FileKey> keyOf(const QString &source, const QString &password)
{
    struct stat info {
    };
    if (::stat(QFile::encodeName(source).constData(), &info) != 0)
        return std::nullopt;
    return FileKey{info.st_dev, info.st_ino, info.st_size, info.st_mtim, password};
}

// Past these a document is not drawn. The renderer holds an object stream, or
// a page's drawing, whole while it reads it, and a few kilobytes of Flate can
// unpack to gigabytes: such a file would grind until the pool's deadline ends
// the helper, so it is measured first (decoded into a counter, never held).
constexpr qint64 kMaxObjectStreamBytes = 128LL * 1024 * 1024;
constexpr qint64 kMaxPageDrawingBytes = 256LL * 1024 * 1024;

// A document's measure, read with libqpdf once when it is opened; each page
// is measured when it is first drawn or read, and remembered.
struct UnpackCheck {
    bool objectStreamsFit = true;
    std::unique_ptr<QPDF> pdf; // none when libqpdf cannot read it: the renderer alone decides
    std::vector<QPDFObjectHandle> pages;
    std::vector<signed char> pageFits; // -1 until measured
};

std::shared_ptr<UnpackCheck> unpackCheck(const QString &source, const QString &password)
{
    auto check = std::make_shared<UnpackCheck>();
    try {
        auto pdf = std::make_unique<QPDF>();
        pdf->setSuppressWarnings(true);
        pdf->processFile(QFile::encodeName(source).constData(), password.toUtf8().constData());
        check->objectStreamsFit = unpackmeasure::objectStreamsFit(*pdf, kMaxObjectStreamBytes);
        if (check->objectStreamsFit)
            check->pdf = std::move(pdf);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
    }
    return check;
}

bool pageFits(UnpackCheck &check, int page)
{
    if (!check.pdf)
        return true;
    try {
        if (check.pageFits.empty()) {
            for (QPDFPageObjectHelper &each : QPDFPageDocumentHelper(*check.pdf).getAllPages())
                check.pages.push_back(each.getObjectHandle());
            check.pageFits.assign(check.pages.size(), -1);
        }
        if (page < 0 || size_t(page) >= check.pages.size())
            return true;
        signed char &fits = check.pageFits[size_t(page)];
        if (fits < 0)
            fits = unpackmeasure::pageDrawingFits(check.pages[size_t(page)], kMaxPageDrawingBytes) ? 1 : 0;
        return fits == 1;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        check.pdf.reset();
        return true;
    }
}

Work unpacksTooFar()
{
    return failed(ErrorKind::TooLarge,
                  QStringLiteral("The PDF unpacks to more than %1 MB").arg(kMaxObjectStreamBytes >> 20));
}

Work pageUnpacksTooFar()
{
    return failed(
        ErrorKind::TooLarge,
        QStringLiteral("The page's drawing unpacks to more than %1 MB").arg(kMaxPageDrawingBytes >> 20));
}

// The PDF reader sets up its shared tables (character maps, the list of
// fonts) when its first document opens and drops them when its last one
// closes: a helper that reads one document after another would set them up
// afresh for each, which costs far more than opening a small document. A
// one-page document kept open for the helper's life keeps them.
void keepPdfTables()
{
    static const platform::PdfDocument keeper =
        platform::PdfDocument::fromData("%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
                                        "2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj\n"
                                        "3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 72 72]>> endobj\n"
                                        "trailer <</Root 1 0 R>>\n%%EOF\n");
    Q_UNUSED(keeper);
}

// The document of the last run request stays open, so that the pages of one
// row are not parsed again for each page.
struct OpenPdf {
    FileKey key;
    platform::pagehelper::Box box = platform::pagehelper::Box::Crop;
    platform::PdfDocument document;
    std::vector<QSizeF> mediaSizes; // Box::Media: each page's media box in points, turned as shown
    std::shared_ptr<UnpackCheck> unpack;
};
std::optional<OpenPdf> lastPdf;

// The document as changed in memory, its streams as they are and without
// its encryption (the copy is read here only). Throws as QPDFWriter does.
QByteArray unlockedCopy(QPDF &pdf)
{
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setPreserveEncryption(false);
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

// The document drawn over its pages' media boxes: a copy in memory whose crop
// boxes are the media boxes (the renderer draws crop boxes), or none when no
// page is cropped; and each page's media box size as libqpdf reads it, so
// that what is drawn can be held against a measure of its own.
struct MediaBoxView {
    std::optional<QByteArray> copy;
    std::vector<QSizeF> sizes;
};

std::optional<MediaBoxView> mediaBoxView(const QString &source, const QString &password)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(source).constData(), password.toUtf8().constData());
        MediaBoxView view;
        bool cropped = false;
        for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            QPDFObjectHandle media = page.getAttribute("/MediaBox", false);
            if (!media.isRectangle())
                return std::nullopt;
            const auto m = media.getArrayAsRectangle();
            QSizeF size(std::abs(m.urx - m.llx), std::abs(m.ury - m.lly));
            QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
            if (rotate.isInteger() && ((rotate.getIntValue() % 360) + 360) % 180 == 90)
                size.transpose();
            view.sizes.push_back(size);
            QPDFObjectHandle crop = page.getAttribute("/CropBox", false);
            if (crop.isRectangle()) {
                const auto c = crop.getArrayAsRectangle();
                if (c.llx != m.llx || c.lly != m.lly || c.urx != m.urx || c.ury != m.ury) {
                    page.getObjectHandle().replaceKey("/CropBox", QPDFObjectHandle::newArray(m));
                    cropped = true;
                }
            }
        }
        if (cropped)
            view.copy = unlockedCopy(pdf);
        return view;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The preview shows a page's media box; the renderer draws its crop box. The
// document as the preview draws it: a copy whose crop boxes are the media
// boxes where any page is cropped, else none (the file as it is).
std::optional<QByteArray> mediaBoxCopy(const QString &source, const QString &password)
{
    std::optional<MediaBoxView> view = mediaBoxView(source, password);
    return view ? std::move(view->copy) : std::nullopt;
}

// The document of the last preview stays open, ready to draw, so that the
// pages of one file shown one after another are not parsed again each time.
std::optional<OpenPdf> lastPreview;

Work lockedPdf(const Request &request)
{
    return request.password.isEmpty()
               ? failed(ErrorKind::Locked, QStringLiteral("The PDF is protected by a password"))
               : failed(ErrorKind::WrongPassword, QStringLiteral("The password does not open the PDF"));
}

// A run's page (or page count): the box asked for on white at the dpi asked
// for, the document kept open for the next request of the same file.
Work runPdf(const Request &request, const QString &source)
{
    using platform::pagehelper::Box;
    const std::optional<FileKey> key = keyOf(source, request.password);
    if (!key)
        return failed(ErrorKind::NotFound, QStringLiteral("The file does not exist"));
    // A page count is the same whichever box is drawn.
    const Box box = request.op != Op::Pages ? request.box : lastPdf ? lastPdf->box : Box::Crop;
    if (!lastPdf || !(lastPdf->key == *key) || lastPdf->box != box) {
        lastPdf.reset();
        std::shared_ptr<UnpackCheck> unpack = unpackCheck(source, request.password);
        if (!unpack->objectStreamsFit)
            return unpacksTooFar();
        std::optional<MediaBoxView> view;
        platform::PdfDocument doc = platform::PdfDocument::open(source);
        if (!doc.isOpen())
            return failed(ErrorKind::Damaged, QStringLiteral("The PDF could not be opened"));
        if (doc.isLocked() && !doc.unlock(request.password))
            return lockedPdf(request);
        // A file libqpdf cannot read is drawn over its crop boxes, and then
        // measured by its drawing alone.
        if (box == Box::Media)
            view = mediaBoxView(source, request.password);
        if (view && view->copy) {
            platform::PdfDocument copy = platform::PdfDocument::fromData(*view->copy);
            if (copy.isOpen() && !copy.isLocked() && copy.pageCount() == doc.pageCount())
                doc = std::move(copy);
        }
        lastPdf.emplace(OpenPdf{*key, box, std::move(doc), {}, std::move(unpack)});
        if (view && int(view->sizes.size()) == lastPdf->document.pageCount())
            lastPdf->mediaSizes = std::move(view->sizes);
    }
    const platform::PdfDocument &doc = lastPdf->document;
    if (request.op == Op::Pages || request.op == Op::Info) {
        Work work;
        work.answer.ok = true;
        work.answer.pageCount = doc.pageCount();
        if (request.op == Op::Info) {
            const platform::PdfInfo info = doc.info();
            work.text = platform::pagehelper::encodeInfo(
                {info.title, info.subject, info.keywords, info.author, info.creator});
            if (work.text.size() > platform::pagehelper::maxTextBytes)
                return failed(ErrorKind::TooLarge, QStringLiteral("The document's information is too long"));
            work.answer.textBytes = work.text.size();
        }
        return work;
    }
    const QSizeF points = doc.pageSize(request.page);
    if (points.isEmpty())
        return failed(ErrorKind::Damaged, QStringLiteral("The PDF has no such page"));
    if (request.op != Op::Box && !pageFits(*lastPdf->unpack, request.page))
        return pageUnpacksTooFar();
    if (request.op == Op::Box || request.op == Op::Text) {
        Work work;
        work.answer.ok = true;
        work.answer.pageCount = doc.pageCount();
        work.answer.pointWidth = points.width();
        work.answer.pointHeight = points.height();
        if (request.op == Op::Text) {
            work.text = doc.pageText(request.page).toUtf8();
            if (work.text.size() > platform::pagehelper::maxTextBytes)
                return failed(ErrorKind::TooLarge, QStringLiteral("The page's text is too long"));
            work.answer.textBytes = work.text.size();
        }
        return work;
    }
    // At the dpi asked for, unless a side would pass the box: then just
    // within it, as pictures are.
    double dpi = request.maxDpi;
    const double fit = std::min(request.maxWidth / (points.width() * dpi / 72),
                                request.maxHeight / (points.height() * dpi / 72));
    if (fit < 1)
        dpi *= fit * (1 - 1e-9);
    const double bytes = (points.width() * dpi / 72 + 1) * (points.height() * dpi / 72 + 1) * 4;
    const bool whole = dpi > 0 && bytes <= double(platform::PdfDocument::maxRenderBytes);
    Work work;
    if (whole && request.bandTop == 0) {
        if (std::optional<Work> refused = beyondMemory(qint64(bytes / 4)))
            return *refused;
        work = asIs(doc.renderPage(request.page, dpi), doc.pageCount());
    } else {
        // Too large to be held whole: the rows asked for, at the dpi asked for.
        dpi = request.maxDpi;
        const QSize size = doc.slicedPageSize(request.page, dpi);
        if (whole || request.bandRows <= 0 || size.isEmpty() || request.bandTop >= size.height())
            return failed(ErrorKind::TooLarge, QStringLiteral("The page is too large to be drawn"));
        const int rows = std::min(request.bandRows, size.height() - request.bandTop);
        if (std::optional<Work> refused = beyondMemory(qint64(size.width()) * rows))
            return *refused;
        work = asIs(doc.renderRows(request.page, dpi, request.bandTop, request.bandRows), doc.pageCount());
        work.answer.bandTop = request.bandTop;
        work.answer.pageRows = size.height();
        work.answer.sourceWidth = size.width();
        work.answer.sourceHeight = size.height();
    }
    if (work.answer.ok && size_t(request.page) < lastPdf->mediaSizes.size()) {
        const QSizeF media = lastPdf->mediaSizes[size_t(request.page)];
        work.answer.sourceWidth = int(std::lround(media.width() * dpi / 72));
        work.answer.sourceHeight = int(std::lround(media.height() * dpi / 72));
    }
    return work;
}

// A preview's page, fitted into the box asked for; any other request is a run's.
Work pdf(const Request &request, const QString &source)
{
    keepPdfTables();
    if (request.op != Op::Render)
        return runPdf(request, source);
    const std::optional<FileKey> key = keyOf(source, request.password);
    if (!key)
        return failed(ErrorKind::NotFound, QStringLiteral("The file does not exist"));
    if (!lastPreview || !(lastPreview->key == *key)) {
        lastPreview.reset();
        std::shared_ptr<UnpackCheck> unpack = unpackCheck(source, request.password);
        if (!unpack->objectStreamsFit)
            return unpacksTooFar();
        const std::optional<QByteArray> copy = mediaBoxCopy(source, request.password);
        platform::PdfDocument opened =
            copy ? platform::PdfDocument::fromData(*copy) : platform::PdfDocument::open(source);
        if (!opened.isOpen())
            return failed(ErrorKind::Damaged, QStringLiteral("The PDF could not be opened"));
        if (opened.isLocked() && !opened.unlock(request.password))
            return lockedPdf(request);
        lastPreview.emplace(
            OpenPdf{*key, platform::pagehelper::Box::Media, std::move(opened), {}, std::move(unpack)});
    }
    const platform::PdfDocument &doc = lastPreview->document;
    const QSizeF points = doc.pageSize(request.page);
    if (points.isEmpty())
        return failed(ErrorKind::Damaged, QStringLiteral("The PDF has no such page"));
    if (!pageFits(*lastPreview->unpack, request.page))
        return pageUnpacksTooFar();
    // The page is rendered at the size it is shown at, never larger first.
    const double dpi = std::min({request.maxDpi, 72.0 * request.maxWidth / points.width(),
                                 72.0 * request.maxHeight / points.height()});
    if (std::optional<Work> refused =
            beyondMemory(qint64((points.width() * dpi / 72 + 1) * (points.height() * dpi / 72 + 1))))
        return *refused;
    return done(doc.renderPage(request.page, dpi), doc.pageCount(), request);
}

// A run's TIFF page: 1-bit pages stay 1-bit, the page's own facts go along.
// The file's directories are not counted again for every page.
Work tiffPage(const Request &request, const QString &source)
{
    const int limit = std::max(request.maxWidth, request.maxHeight);
    platform::TiffPage read = platform::readTiffPage(source, request.page, limit, true);
    if (read.image.isNull()) {
        const bool tooLarge = read.error.contains(QLatin1String("too large"));
        return failed(read.missing ? ErrorKind::NotFound
                      : tooLarge   ? ErrorKind::TooLarge
                                   : ErrorKind::Damaged,
                      read.error);
    }
    Work work = asIs(std::move(read.image), 0);
    work.answer.xResolution = read.xResolution;
    work.answer.resolutionUnit = read.resolutionUnit;
    work.answer.bitsPerSample = read.bitsPerSample;
    work.answer.sourceWidth = read.width;
    work.answer.sourceHeight = read.height;
    work.answer.copyright = read.copyright;
    return work;
}

Work tiff(const Request &request, const QString &source)
{
    if (request.op == Op::Page)
        return tiffPage(request, source);
    const platform::TiffProbe probe = platform::probeTiff(source);
    if (!probe.ok)
        return failed(ErrorKind::Damaged, unreadable());
    if (request.op == Op::Pages) {
        Work work;
        work.answer.ok = true;
        work.answer.pageCount = probe.pageCount;
        return work;
    }
    const int limit = std::max(request.maxWidth, request.maxHeight);
    return done(platform::readTiffPage(source, request.page, limit).image, probe.pageCount, request);
}

// JPEG and PNG through the loader's own decoders, so that resolution, CMYK,
// transparency and shrinking follow the same rules as everywhere else.
Work picture(const Request &request, const QString &source, bool jpeg)
{
    if (request.op == Op::Pages) {
        const platform::ImageProbe probe = platform::probeImage(source);
        if (!probe.ok)
            return failed(ErrorKind::Damaged, unreadable());
        Work work;
        work.answer.ok = true;
        work.answer.pageCount = 1;
        return work;
    }
    const int limit = std::max(request.maxWidth, request.maxHeight);
    QImage image;
    double dpi = 0;
    QString copyright;
    if (jpeg) {
        auto read = platform::readJpeg(source, limit);
        if (!read)
            return failed(read.kind(), read.error().message);
        image = std::move(read.value().image);
        dpi = read->dpi;
        copyright = read->copyright;
    } else {
        auto read = platform::readPng(source, limit);
        if (!read)
            return failed(read.kind(), read.error().message);
        image = std::move(read).value();
    }
    if (request.op == Op::Render)
        return done(image, 1, request);
    Work work = asIs(std::move(image), 1);
    work.answer.xResolution = dpi;
    work.answer.copyright = copyright;
    return work;
}

// What the helper reads a file as, by the ending of its name in any case.
using Kind = platform::FileKind;

Kind kindOf(const QString &name)
{
    return platform::fileKind(name);
}

// The grey level below which a 1-bit pixel is black: the bilevel writers' rule.
constexpr int blackBelow = 128;

// The page in the shape its output needs. Grey is the writers' own
// conversion, 1-bit their own cut of it, so that what they write is the same
// whether the page crosses in colour or in its shape; a page that is 1-bit
// already stays as it is.
QImage inShape(QImage page, Shape shape)
{
    const QImage::Format format = page.format();
    if (shape == Shape::Colour || format == QImage::Format_Mono ||
        (shape == Shape::Grey && format == QImage::Format_Grayscale8))
        return page;
    return shape == Shape::Grey ? greyPage(page) : oneBitPage(page, blackBelow);
}

Work read(const Request &request, const QString &source);

} // namespace

Work perform(const Request &request, const QString &source)
{
    Work work = read(request, source);
    if (request.op != Op::Page || !work.answer.ok || work.image.isNull())
        return work;
    work.image = inShape(std::move(work.image), request.shape);
    if (work.image.isNull())
        return failed(ErrorKind::TooLarge,
                      QStringLiteral("The page needs more memory than the page reader may take"));
    work.answer.format = work.image.format();
    work.answer.colorTable = work.image.colorTable();
    work.answer.bytesPerLine = int(work.image.bytesPerLine());
    return work;
}

namespace
{

Work read(const Request &request, const QString &source)
{
    const QFileInfo file(source);
    if (!file.exists())
        return failed(ErrorKind::NotFound, QStringLiteral("The file does not exist"));
    if (!file.isFile())
        return failed(ErrorKind::Unsupported, QStringLiteral("This is not a file"));
    const bool drawn = request.op == Op::Render || request.op == Op::Page;
    if (drawn && (request.maxWidth <= 0 || request.maxHeight <= 0 || request.page < 0 ||
                  qint64(request.maxWidth) * request.maxHeight * 4 > platform::pagehelper::maxPictureBytes))
        return failed(ErrorKind::Unsupported, QStringLiteral("No such page size"));
    const Kind kind = kindOf(QFileInfo(request.path).fileName());
    if (request.op != Op::Pages && !drawn && kind != Kind::Pdf)
        return failed(ErrorKind::Unsupported, QStringLiteral("Only a PDF page has a box and a text layer"));
    switch (kind) {
    case Kind::Pdf:
        return pdf(request, source);
    case Kind::Tiff:
        return tiff(request, source);
    case Kind::Jpeg:
        return picture(request, source, true);
    case Kind::Png:
        return picture(request, source, false);
    case Kind::Other:
        break;
    }
    return failed(ErrorKind::Unsupported, QStringLiteral("This kind of file is not read"));
}

} // namespace

void forgetOpenDocument()
{
    lastPdf.reset();
    lastPreview.reset();
}

} // namespace pagehelper
