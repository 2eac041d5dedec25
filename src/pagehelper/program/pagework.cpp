#include "pagework.h"

#include "greylevels.h"
#include "helperlimits.h"

#include "platform/unpackmeasure.h"

#include "platform/cpulimit.h"
#include "platform/filekinds.h"
#include "platform/filenames.h"
#include "platform/imageprobe.h"
#include "platform/jpegreader.h"
#include "platform/pagebox.h"
#include "platform/pagetree.h"
#include "platform/pdfdocument.h"
#include "platform/picturememory.h"
#include "platform/piecesource.h"
#include "platform/pngreader.h"
#include "platform/tiffreader.h"

#include <QCryptographicHash>
#include <QFileInfo>

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>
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
// gives the request what it needs. Else its time starts, as its drawing asks.
std::optional<Work> beyondMemory(qint64 pixels, const platform::pagehelper::PageWork &asked)
{
    const qint64 needed = limits::startDrawing(pixels, asked);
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
// The renderer reads a document's cross-reference table afresh for each page
// it draws, and with it every object stream the page reads an object of,
// whole: an object stream that unpacks past this (a page tree node of a long
// document, with every page's reference) costs each page more than drawing
// it at screen resolution.
constexpr qint64 kHeavyObjectStreamBytes = 64LL * 1024;

// A document's measure, read with libqpdf once when it is opened, with its
// pages as readers show them (platform/pagetree.h); each page is measured
// when it is first drawn or read, and remembered.
struct UnpackCheck {
    bool objectStreamsFit = true;
    int readError = 0;              // what a read of the file's bytes met, 0 for none
    qint64 largestObjectStream = 0; // what the largest object stream unpacks to
    qint64 neededBytes = 0;         // more memory than the request has, asked for before the pages are read
    std::shared_ptr<QPDF> pdf;      // none when libqpdf cannot read it: the renderer alone decides
    std::vector<QPDFObjectHandle> pages;
    std::vector<std::optional<unpackmeasure::PageDrawing>> drawings; // each page's, once measured
};

// Whether a reading of the document may be walked: its object streams fit,
// and the memory and time it is given follow what it holds, whatever was read
// before it (the objects its table lists, and the pages its tree counts, each
// an object of the table); else `check` says what it needs.
bool readable(QPDF &pdf, UnpackCheck &check)
{
    if (!unpackmeasure::objectStreamsFit(pdf, kMaxObjectStreamBytes, qpdf_dl_specialized,
                                         &check.largestObjectStream))
        return false;
    const qint64 objects = qint64(pdf.getXRefTable().size());
    qint64 pages = 0;
    try {
        pages = std::min<qint64>(platform::countedPages(pdf), objects);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        // No tree to count here: the walk finds what there is.
    }
    check.neededBytes = limits::startOpening(objects, pages);
    platform::cpulimit::allowForObjects(objects);
    platform::cpulimit::allowForPages(pages);
    return check.neededBytes == 0;
}

std::shared_ptr<UnpackCheck> unpackCheck(const QString &source, const QString &password)
{
    auto check = std::make_shared<UnpackCheck>();
    std::shared_ptr<platform::DocumentInputSource> input;
    try {
        input = std::make_shared<platform::DocumentInputSource>(source);
        platform::ShownDocument shown = platform::readAsShown(
            input, password.toUtf8().toStdString(), [&check](QPDF &pdf) { return readable(pdf, *check); });
        check->objectStreamsFit = shown.walkable;
        if (shown.walkable) {
            check->pdf = std::move(shown.pdf);
            check->pages = std::move(shown.pages);
            check->drawings.assign(check->pages.size(), std::nullopt);
        }
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
    }
    if (input)
        check->readError = input->readError();
    return check;
}

// What drawing the page asks for, measured when it is first drawn or read
// and remembered; nothing known (a page to draw within the least time) when
// libqpdf cannot read it.
unpackmeasure::PageDrawing pageDrawing(UnpackCheck &check, int page)
{
    if (!check.pdf || page < 0 || size_t(page) >= check.pages.size())
        return {};
    try {
        std::optional<unpackmeasure::PageDrawing> &drawing = check.drawings[size_t(page)];
        if (!drawing)
            drawing = unpackmeasure::measurePageDrawing(check.pages[size_t(page)], kMaxPageDrawingBytes);
        return *drawing;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        check.pdf.reset();
        return {};
    }
}

platform::pagehelper::PageWork workOf(const unpackmeasure::PageDrawing &drawing)
{
    return {drawing.drawingBytes, drawing.samplesDrawn, drawing.formsDrawn};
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

void keepPdfTables()
{
    platform::PdfDocument::keepRendererTables();
}

// The document as changed in memory, its streams as they are and without
// its encryption (the copy is read here only); with `plainObjects`, every
// object outside object streams. Throws as QPDFWriter does.
QByteArray unlockedCopy(QPDF &pdf, bool plainObjects)
{
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setPreserveEncryption(false);
    writer.setStreamDataMode(qpdf_s_preserve);
    if (plainObjects)
        writer.setObjectStreamMode(qpdf_o_disable);
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

std::optional<platform::PageBox> boxOf(QPDFPageObjectHelper &page, const char *key)
{
    QPDFObjectHandle box = page.getAttribute(key, false);
    if (!box.isRectangle())
        return std::nullopt;
    const auto r = box.getArrayAsRectangle();
    return platform::PageBox{r.llx, r.lly, r.urx, r.ury};
}

QPDFObjectHandle rectangle(const platform::PageBox &box)
{
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(box.llx, box.lly, box.urx, box.ury));
}

// The pages as readers show them, each page's boxes by the one page-box rule
// (platform/pagebox.h): a box with no room is set to the media box, a media
// box with no room to Letter, and over the media box asked for, the crop box
// to the media box (the renderer draws crop boxes). `changed` when the file's
// own boxes would be drawn otherwise; each page's media box size as shown.
struct PageTreeView {
    bool changed = false;
    std::vector<QSizeF> mediaSizes;
};

std::optional<PageTreeView> pageTreeView(const std::vector<QPDFObjectHandle> &pages,
                                         platform::pagehelper::Box drawn)
{
    try {
        PageTreeView view;
        for (QPDFObjectHandle dictionary : pages) {
            // A page libqpdf cannot read: its reading tells nothing of the pages.
            if (!dictionary.isDictionary())
                return std::nullopt;
            QPDFPageObjectHelper page(dictionary);
            const std::optional<platform::PageBox> ownMedia = boxOf(page, "/MediaBox");
            const platform::PageBox media = platform::usablePageBox(ownMedia);
            if (ownMedia && !platform::pageBoxHasRoom(*ownMedia)) {
                dictionary.replaceKey("/MediaBox", rectangle(media));
                view.changed = true;
            }
            const std::optional<platform::PageBox> ownCrop = boxOf(page, "/CropBox");
            if (ownCrop) {
                const platform::PageBox crop = drawn == platform::pagehelper::Box::Media
                                                   ? media
                                                   : platform::usablePageBox(ownCrop, media);
                if (!(platform::normalisedPageBox(*ownCrop) == crop)) {
                    dictionary.replaceKey("/CropBox", rectangle(crop));
                    view.changed = true;
                }
            }
            QSizeF size(media.width(), media.height());
            QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
            if (rotate.isInteger() && ((rotate.getIntValue() % 360) + 360) % 180 == 90)
                size.transpose();
            view.mediaSizes.push_back(size);
        }
        return view;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// An open document ready to draw, and what is known of its pages.
struct OpenPdf {
    FileKey key;
    platform::pagehelper::Box box = platform::pagehelper::Box::Crop;
    platform::PdfDocument document;
    std::vector<QSizeF> mediaSizes; // each page's media box in points, turned as shown; empty when unknown
    std::shared_ptr<UnpackCheck> unpack;
    int pageCount = 0;
};

// The document of the last run request stays open, so that the pages of one
// row are not parsed again for each page; so does the last preview's.
std::optional<OpenPdf> lastPdf;
std::optional<OpenPdf> lastPreview;

Work lockedPdf(const Request &request)
{
    return request.password.isEmpty()
               ? failed(ErrorKind::Locked, QStringLiteral("The PDF is protected by a password"))
               : failed(ErrorKind::WrongPassword, QStringLiteral("The password does not open the PDF"));
}

// Whether the renderer reads a page where libqpdf reads one: pages given as
// direct objects in the page tree, for one, are none to the renderer.
bool rendererMissesPages(const platform::PdfDocument &doc, size_t pages)
{
    const int count = doc.pageCount();
    return count != int(pages) ||
           (count > 0 && (doc.pageSize(0).isEmpty() || doc.pageSize(count - 1).isEmpty()));
}

// The document opened as `box` draws it: the file itself, or where its page
// tree or boxes read otherwise than the rule (a page whose box has no room,
// a page the renderer does not find), libqpdf's reading of it with its boxes
// set by the rule. That reading is drawn only where it holds as many pages as
// the renderer finds of its own, or more: where the renderer finds more
// (libqpdf resolves the page tree's objects otherwise), the renderer's own
// pages hold. A file libqpdf cannot read is drawn as the renderer reads it.
std::optional<Work> openPdf(std::optional<OpenPdf> &slot, const FileKey &key, const Request &request,
                            const QString &source, platform::pagehelper::Box box)
{
    slot.reset();
    std::shared_ptr<UnpackCheck> unpack = unpackCheck(source, request.password);
    if (unpack->neededBytes > 0) {
        Work work =
            failed(ErrorKind::TooLarge, QStringLiteral("The document needs more memory than it was given"));
        work.answer.neededBytes = unpack->neededBytes;
        return work;
    }
    if (!unpack->objectStreamsFit)
        return unpacksTooFar();
    platform::PdfDocument doc = platform::PdfDocument::open(source);
    // What the renderer makes of the file itself: whether it opens it with
    // the password given, and the pages its tree says it holds (as PDF
    // readers count them).
    const bool opened = doc.isOpen();
    const bool locked = opened && doc.isLocked() && !doc.unlock(request.password);
    const bool usable = opened && !locked;
    const int counted = usable ? doc.pageCount() : 0;
    std::optional<PageTreeView> view;
    if (unpack->pdf)
        view = pageTreeView(unpack->pages, box);
    // libqpdf's reading, which opened with the same password, stands in for
    // a file the renderer cannot open or unlock (an encryption dictionary
    // only the renderer refuses), where it finds the pages the renderer
    // misses, and, its objects written plainly, for a file whose heavy object
    // streams would be read again for each page.
    const bool heavy = unpack->largestObjectStream > kHeavyObjectStreamBytes;
    if (view && (!usable || view->changed || heavy || rendererMissesPages(doc, view->mediaSizes.size())) &&
        int(view->mediaSizes.size()) >= (usable ? doc.pagesFound() : 0)) {
        try {
            platform::PdfDocument copy = platform::PdfDocument::fromData(unlockedCopy(*unpack->pdf, heavy));
            if (copy.isOpen() && !copy.isLocked() && copy.pageCount() == int(view->mediaSizes.size()))
                doc = std::move(copy);
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &) {
        }
    }
    const bool copied = !usable && doc.isOpen() && !doc.isLocked();
    // A file whose bytes could not be read is not called damaged.
    if (!opened && !copied && unpack->readError)
        return failed(ErrorKind::Unreadable, platform::readErrorWords(unpack->readError));
    if (!opened && !copied)
        return failed(ErrorKind::Damaged, QStringLiteral("The PDF could not be opened"));
    if (locked && !copied)
        return lockedPdf(request);
    // Every page the tree counts is the document's, as readers count it,
    // and so is every page the reading drawn finds: a page that cannot be
    // found is named by the run that asks for it, never dropped unsaid.
    const int count = std::max(counted, doc.pageCount());
    slot.emplace(OpenPdf{key, box, std::move(doc), {}, std::move(unpack), count});
    if (view && int(view->mediaSizes.size()) == slot->document.pageCount())
        slot->mediaSizes = std::move(view->mediaSizes);
    return std::nullopt;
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
        if (std::optional<Work> refused = openPdf(lastPdf, *key, request, source, box))
            return std::move(*refused);
    }
    const platform::PdfDocument &doc = lastPdf->document;
    const int pageCount = lastPdf->pageCount;
    if (request.op == Op::Pages || request.op == Op::Info) {
        Work work;
        work.answer.ok = true;
        work.answer.pageCount = pageCount;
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
    if (request.page < 0 || request.page >= pageCount)
        return failed(ErrorKind::Damaged, QStringLiteral("The PDF has no such page"));
    const QSizeF points = doc.pageSize(request.page);
    if (points.isEmpty())
        return failed(ErrorKind::Damaged, QStringLiteral("The page cannot be found in the PDF"));
    const unpackmeasure::PageDrawing drawn =
        request.op != Op::Box ? pageDrawing(*lastPdf->unpack, request.page) : unpackmeasure::PageDrawing{};
    if (!drawn.fits)
        return pageUnpacksTooFar();
    if (request.op == Op::Box || request.op == Op::Text) {
        Work work;
        work.answer.ok = true;
        work.answer.pageCount = pageCount;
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
    // At the dpi asked for, unless a side would pass the box: then in bands
    // where the request takes them (so that the page keeps the dpi it is
    // tagged with), else just within the box, as pictures are.
    double dpi = request.maxDpi;
    const double fit = std::min(request.maxWidth / (points.width() * dpi / 72),
                                request.maxHeight / (points.height() * dpi / 72));
    const bool banded = request.bandRows > 0;
    if (fit < 1 && !banded)
        dpi *= fit * (1 - 1e-9);
    // Drawn in the shape its output needs, by the renderer itself.
    const platform::PageDrawing drawing = request.shape == Shape::Bilevel ? platform::PageDrawing::Bilevel
                                          : request.shape == Shape::Grey  ? platform::PageDrawing::Grey
                                                                          : platform::PageDrawing::Colour;
    // Past the same size as a colour page, a grey or 1-bit page is drawn in
    // bands too: the renderer holds what it draws twice over while it hands
    // it back.
    const double bytes = (points.width() * dpi / 72 + 1) * (points.height() * dpi / 72 + 1) * 4;
    const bool whole =
        dpi > 0 && (fit >= 1 || !banded) && bytes <= double(platform::PdfDocument::maxRenderBytes);
    Work work;
    if (whole && request.bandTop == 0) {
        if (std::optional<Work> refused = beyondMemory(qint64(bytes / 4), workOf(drawn)))
            return *refused;
        work = asIs(doc.renderPage(request.page, dpi, nullptr, drawing), pageCount);
    } else {
        // Too large to be held whole: the rows asked for, at the dpi asked for.
        dpi = request.maxDpi;
        const QSize size = doc.slicedPageSize(request.page, dpi);
        if (whole || request.bandRows <= 0 || size.isEmpty() || request.bandTop >= size.height())
            return failed(ErrorKind::TooLarge, QStringLiteral("The page is too large to be drawn"));
        const int rows = std::min(request.bandRows, size.height() - request.bandTop);
        if (std::optional<Work> refused = beyondMemory(qint64(size.width()) * rows, workOf(drawn)))
            return *refused;
        work = asIs(doc.renderRows(request.page, dpi, request.bandTop, request.bandRows, nullptr, drawing),
                    pageCount);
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
    // The preview shows a page's media box.
    if (!lastPreview || !(lastPreview->key == *key)) {
        if (std::optional<Work> refused =
                openPdf(lastPreview, *key, request, source, platform::pagehelper::Box::Media))
            return std::move(*refused);
    }
    const platform::PdfDocument &doc = lastPreview->document;
    const QSizeF points = request.page < lastPreview->pageCount ? doc.pageSize(request.page) : QSizeF();
    if (points.isEmpty())
        return failed(ErrorKind::Damaged, QStringLiteral("The PDF has no such page"));
    const unpackmeasure::PageDrawing drawn = pageDrawing(*lastPreview->unpack, request.page);
    if (!drawn.fits)
        return pageUnpacksTooFar();
    // The page is rendered at the size it is shown at, never larger first.
    const double dpi = std::min({request.maxDpi, 72.0 * request.maxWidth / points.width(),
                                 72.0 * request.maxHeight / points.height()});
    if (std::optional<Work> refused = beyondMemory(
            qint64((points.width() * dpi / 72 + 1) * (points.height() * dpi / 72 + 1)), workOf(drawn)))
        return *refused;
    return done(doc.renderPage(request.page, dpi), lastPreview->pageCount, request);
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
    if (probe.readError != 0)
        return failed(ErrorKind::Unreadable, platform::readErrorWords(probe.readError));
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

// What the helper reads a file as: what the asker says it is, else by the
// ending of its name in any case. A request's path may be a work name of
// ours, or a name the user typed without an ending.
using Kind = platform::FileKind;

Kind kindOf(const Request &request)
{
    return request.kind ? *request.kind : platform::fileKind(QFileInfo(request.path).fileName());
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

// The last bytes of the file, as a Tail request asks them.
Work tail(const Request &request, const QString &source)
{
    const platform::Result<int> opened = platform::openDocumentFile(source, {});
    if (!opened)
        return failed(opened.kind(), opened.message());
    const int fd = opened.value();
    struct stat info {
    };
    Work work;
    if (::fstat(fd, &info) != 0) {
        work = failed(ErrorKind::Unreadable, platform::readErrorWords(errno));
    } else {
        const qint64 from = std::max<qint64>(0, qint64(info.st_size) - request.maxWidth);
        QByteArray bytes(int(qint64(info.st_size) - from), '\0');
        const qint64 got = platform::readDocumentPieces(fd, bytes.data(), bytes.size(), from);
        if (got < 0) {
            work = failed(ErrorKind::Unreadable, platform::readErrorWords(errno));
        } else {
            bytes.truncate(int(got));
            work.answer.ok = true;
            work.answer.textBytes = bytes.size();
            work.text = std::move(bytes);
        }
    }
    ::close(fd);
    return work;
}

// The SHA-256 of every byte of the file, as a Digest request asks it, read
// to its end whatever its size said: what is hashed is what the file holds.
Work digest(const QString &source)
{
    const platform::Result<int> opened = platform::openDocumentFile(source, {});
    if (!opened)
        return failed(opened.kind(), opened.message());
    const int fd = opened.value();
    struct stat info {
    };
    if (::fstat(fd, &info) == 0)
        limits::beginRequest(
            0, int(std::min<qint64>(platform::pagehelper::documentSeconds +
                                        qint64(info.st_size) / platform::pagehelper::digestBytesPerSecond,
                                    std::numeric_limits<int>::max())));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(1 << 20, '\0');
    Work work;
    for (qint64 at = 0;;) {
        const qint64 got = platform::readDocumentPieces(fd, chunk.data(), chunk.size(), at);
        if (got < 0) {
            work = failed(ErrorKind::Unreadable, platform::readErrorWords(errno));
            break;
        }
        if (got == 0) {
            work.answer.ok = true;
            work.text = hash.result();
            work.answer.textBytes = work.text.size();
            break;
        }
        hash.addData(QByteArrayView(chunk.constData(), got));
        at += got;
    }
    ::close(fd);
    return work;
}

// What a TIFF or a JPEG states of itself, as a Probe request asks it. A
// TIFF that holds no image says so; one that cannot be read as a TIFF is
// damaged, as for every other request of it.
Work probe(const Request &request, const QString &source)
{
    const QString name = QFileInfo(request.path).fileName();
    Work work;
    switch (kindOf(request)) {
    case Kind::Tiff: {
        const platform::TiffProbe found = platform::probeTiff(source);
        if (found.readError != 0)
            return failed(ErrorKind::Unreadable, platform::readErrorWords(found.readError));
        if (!found.ok && !found.noImages)
            return failed(ErrorKind::Damaged, unreadable());
        work.text = platform::pagehelper::encodeTiffFacts(
            {found.pageCount, found.noImages, found.tiled, found.documentName, found.imageDescription});
        break;
    }
    case Kind::Jpeg: {
        // The scan's failures name the file as the runs show it.
        const auto facts = request.page == platform::pagehelper::probeScan
                               ? platform::inspectJpeg(source, platform::shownName(name))
                               : platform::readJpegFacts(source);
        if (!facts)
            return failed(facts.kind(), facts.message());
        work.text = platform::pagehelper::encodeJpegFacts(facts.value());
        break;
    }
    default:
        return failed(ErrorKind::Unsupported, QStringLiteral("Only a TIFF or a JPEG states its facts"));
    }
    work.answer.ok = true;
    work.answer.textBytes = work.text.size();
    return work;
}

Work read(const Request &request, const QString &source)
{
    const QFileInfo file(source);
    if (!file.exists())
        return failed(ErrorKind::NotFound, QStringLiteral("The file does not exist"));
    if (!file.isFile())
        return failed(ErrorKind::Unsupported, QStringLiteral("This is not a file"));
    if (request.op == Op::Tail)
        return tail(request, source);
    if (request.op == Op::Probe)
        return probe(request, source);
    if (request.op == Op::Digest)
        return digest(source);
    const bool drawn = request.op == Op::Render || request.op == Op::Page;
    if (drawn && (request.maxWidth <= 0 || request.maxHeight <= 0 || request.page < 0 ||
                  qint64(request.maxWidth) * request.maxHeight * 4 > platform::pagehelper::maxPictureBytes))
        return failed(ErrorKind::Unsupported, QStringLiteral("No such page size"));
    const Kind kind = kindOf(request);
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
