#include "convert/image/extraction.h"

#include "convert/sourcedocument.h"
#include "pdf/ocrpage.h"
#include "platform/filenames.h"
#include "platform/ocr.h"

#include <optional>

namespace convert::image
{

namespace
{

// The thread's open source of the row in work.
struct ThreadSource {
    qint64 serial = -1, row = -1;
    std::optional<platform::Result<SourceDocument>> document;
};

ThreadSource &threadSource(const PageRequest &request)
{
    thread_local ThreadSource open;
    if (open.serial != request.runSerial || open.row != request.row) {
        open.serial = request.runSerial;
        open.row = request.row;
        open.document.reset();
    }
    return open;
}

// The row's document, or none (and why, in `page`) when it cannot be opened.
const SourceDocument *sourceDocument(const PageRequest &request, ExtractedPage &page)
{
    ThreadSource &open = threadSource(request);
    if (!open.document)
        open.document = SourceDocument::open(request.folder, request.name, request.password, request.stop);
    if (open.document->ok())
        return &open.document->value();
    if (open.document->kind() == platform::ErrorKind::Stopped)
        page.outcome = ExtractedPage::Outcome::Stopped;
    // A file whose reads stopped answering since its row began ends the
    // row's pages with its own line, as a page of it that stops does.
    else if (open.document->kind() == platform::ErrorKind::Unanswered)
        page.outcome = ExtractedPage::Outcome::Unloadable;
    page.reason = open.document->message();
    page.failure = open.document->kind();
    return nullptr;
}

// A source whose reads do not return ends its row in one line: every page
// would cost the wait again (SourceDocument's line names the file).
bool unanswered(ExtractedPage &page, platform::ErrorKind kind, const QString &line)
{
    if (kind != platform::ErrorKind::Unanswered)
        return false;
    page.outcome = ExtractedPage::Outcome::Unloadable;
    page.failure = kind;
    page.reason = line;
    return true;
}

// Why a page could not be read for recognition, in the words of its line.
QString unrecognisedBecause(platform::ErrorKind kind)
{
    switch (kind) {
    case platform::ErrorKind::OutOfMemory:
        return QStringLiteral("it needs more memory than a page may have");
    case platform::ErrorKind::TimedOut:
        return QStringLiteral("it took too long to draw and was given up");
    case platform::ErrorKind::ReaderFailed:
        return QStringLiteral("the page reader of Folvane failed");
    case platform::ErrorKind::TooLarge:
        return QStringLiteral("it is too large to be drawn");
    default:
        return QStringLiteral("it could not be drawn");
    }
}

void recognise(ExtractedPage &page, const QImage &picture, qint64 dpi)
{
    if (!platform::ocr::available())
        return;
    page.lines << QStringLiteral("Starting OCR .... ");
    page.text = qpdfencryptor::ocrpage(picture, int(dpi));
}

// The text mode's PDF page: its own text layer first.
ExtractedPage pdfText(const PageRequest &request)
{
    ExtractedPage page;
    // The text layer is read by the page reader too: a document that would
    // end the process that parses it ends only the reader.
    const SourceDocument *source = sourceDocument(request, page);
    const int number = int(request.pageNumber);
    if (!source || number < 1 || number > source->pageCount())
        return page;
    auto text = source->pageText(number, request.stop);
    if (!text) {
        if (text.kind() == platform::ErrorKind::Stopped)
            page.outcome = ExtractedPage::Outcome::Stopped;
        page.failure = text.kind();
        if (unanswered(page, text.kind(), platform::couldNotBeRead(request.name, text.message())))
            return page;
        // A damaged page's own words say more than its kind.
        const QString why =
            text.kind() == platform::ErrorKind::Damaged ? platform::inSentence(text.message()) : QString();
        page.reason = SourceDocument::unableToExtractLine(
            number, request.name,
            QStringLiteral("its text could not be read (%1)")
                .arg(why.isEmpty() ? unrecognisedBecause(text.kind()) : why));
        return page;
    }
    page.lines << QStringLiteral("Trying to Extract Text .... ");
    page.outcome = ExtractedPage::Outcome::Text;
    page.text = std::move(text).value();
    if (page.text.trimmed().isEmpty() && platform::ocr::available()) {
        // Drawn by the page reader like every other page of a run.
        const auto scan =
            source->page(number, recognitionDpi, request.stop, platform::pagehelper::Shape::Colour, false);
        if (scan.ok()) {
            recognise(page, scan->image, recognitionDpi);
        } else if (scan.kind() == platform::ErrorKind::Stopped) {
            page.outcome = ExtractedPage::Outcome::Stopped;
        } else if (unanswered(page, scan.kind(), scan.message())) {
            page.text.clear();
        } else {
            // Not "no text": the page was never seen. A page the reader could
            // not draw is told in the reader's words, in the same one line.
            page.failure = scan.kind();
            page.recognitionFailed = true;
            const QString drawn =
                SourceDocument::unableToExtractLine(number, request.name) + QStringLiteral(": ");
            const QString why =
                scan.kind() == platform::ErrorKind::Damaged && scan.message().startsWith(drawn)
                    ? scan.message().mid(drawn.size())
                    : unrecognisedBecause(scan.kind());
            page.lines << QStringLiteral("The text of page %1 of %2 could not be recognised: %3")
                              .arg(number)
                              .arg(request.name, why);
        }
    }
    return page;
}

} // namespace

const SourceDocument *openedSource(const PageRequest &request)
{
    ExtractedPage unused;
    return sourceDocument(request, unused);
}

ExtractedPage extractPage(const PageRequest &request)
{
    const SourceKind kind = sourceKind(request.name);
    if (request.textMode && kind == SourceKind::Pdf)
        return pdfText(request);

    ExtractedPage page;
    const SourceDocument *document = sourceDocument(request, page);
    if (!document)
        return page;
    const qint64 base = request.dotsPerInch > 0 ? request.dotsPerInch : 72;
    const double renderDpi = double(base * std::max<qint64>(1, request.zoom));
    auto read =
        document->page(int(request.pageNumber), renderDpi, request.stop, request.shape, request.colourTest);
    if (!read) {
        if (read.kind() == platform::ErrorKind::Stopped)
            page.outcome = ExtractedPage::Outcome::Stopped;
        else if (read.kind() == platform::ErrorKind::Unanswered)
            page.outcome = ExtractedPage::Outcome::Unloadable;
        else if (kind == SourceKind::Tiff && read.kind() != platform::ErrorKind::NotFound)
            page.outcome = ExtractedPage::Outcome::TiffUnreadable;
        else if ((kind == SourceKind::Jpeg || kind == SourceKind::Png) &&
                 read.kind() != platform::ErrorKind::NotFound)
            page.outcome = ExtractedPage::Outcome::Unloadable;
        page.reason = read.message();
        page.failure = read.kind();
        return page;
    }
    SourcePage source = std::move(read).value();
    page.dpi = source.dpi;
    page.colour = source.ispdfcolor;
    page.tooSmall = source.toosmall;
    page.copyright = source.ocopyright;
    page.image = std::move(source.image);
    page.outcome = ExtractedPage::Outcome::Picture;
    if (request.pageBox && kind == SourceKind::Pdf) {
        // The box, not the drawing: a renderer may round 612.9 points up to 613 pixels.
        const auto points = document->pageBox(int(request.pageNumber), request.stop);
        if (points && points->width() >= 1 && points->height() >= 1)
            page.pointBox = QSize(int(points->width()), int(points->height()));
    }
    if (request.textMode) {
        // A too-small page is recognised once, like any other.
        page.outcome = ExtractedPage::Outcome::Text;
        recognise(page, page.image, page.dpi);
        page.image = QImage();
    }
    return page;
}

} // namespace convert::image
