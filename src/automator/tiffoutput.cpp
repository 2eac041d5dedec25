#include "automator/tiffoutput.h"

#include "convert/tiffwriter.h"
#include "pagehelper/pagehelperpool.h"
#include "platform/filenames.h"
#include "platform/pdfdocument.h" // the largest page drawn whole

#include <QFile>
#include <QMap>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace automator
{

namespace
{

constexpr int kMostRenderers = 8;
// Rendered and encoded pages held at once by every file in flight together,
// beyond the one page each file is always allowed.
constexpr qint64 kBudgetBytes = 1536LL * 1024 * 1024;

// The budget is one for the process: the files converted at once share it,
// and so the lock and the signal of its changes.
struct SharedBudget {
    QMutex mutex;
    QWaitCondition changed;
    qint64 held = 0;
};
SharedBudget &budget()
{
    static SharedBudget shared;
    return shared;
}

convert::TiffPageOptions pageOptions(const TiffRequest &request)
{
    convert::TiffPageOptions options;
    options.compression = request.compression;
    options.jpegQuality = request.jpegQuality;
    options.resolution = request.dpi;
    options.dateTime = request.started;
    options.software = request.software;
    options.documentName = request.documentName;
    options.imageDescription = request.imageDescription;
    return options;
}

// The page crosses from the page reader in the shape its TIFF page is written in.
platform::pagehelper::Shape pageShape(int compression)
{
    switch (convert::tiffPageKind(compression)) {
    case convert::TiffPageKind::Bilevel:
        return platform::pagehelper::Shape::Bilevel;
    case convert::TiffPageKind::Grey:
        return platform::pagehelper::Shape::Grey;
    case convert::TiffPageKind::Colour:
        break;
    }
    return platform::pagehelper::Shape::Colour;
}

// A page too large to be held whole crosses in bands of this many rows at the
// dpi asked for: at 2400 dpi a Letter page's band is 42 MB in colour, 10 MB in
// grey and 1.3 MB in black and white, and the page is written band by band.
constexpr int kBandRows = 512;

struct RenderedPage {
    convert::EncodedTiffPage encoded;
    bool damaged = false;      // the page could not be read, as opposed to too large
    bool readerFailed = false; // the page reader failed, or the file stopped answering: not the page's fault
    QSize expected;            // the page's box at the resolution, as the reader measured it
    // A page drawn in bands: its first band and its height, nothing encoded;
    // the writer asks for the other bands when it reaches the page.
    QImage firstBand;
    int pageRows = 0;
    qint64 heldBytes() const { return encoded.bytes.size() + firstBand.sizeInBytes(); }
};

// The PDF's page index of the TIFF's page at `at`.
int pdfPageOf(const TiffRequest &request, int at)
{
    return at < request.pageNumbers.size() ? request.pageNumbers[at] : at;
}

// Pages are rendered in the runs' page reader process, where a hostile page
// can neither take this process's memory nor end it; the reader reads the
// very file the loop opened, handed over as a descriptor. A page too large to
// be drawn whole comes as its rows from `bandTop` on.
platform::Result<platform::HelperPage> renderPiece(int at, int bandTop, const TiffRequest &request,
                                                   const std::atomic<bool> &stop, RenderedPage &refused)
{
    const int index = pdfPageOf(request, at);
    // A descriptor of the very file the loop opened; one by name only where
    // none was given, opened by the file-call helper: this process makes no
    // call on a user's file that may never return.
    int fd = -1;
    if (request.sourceFd >= 0)
        fd = ::fcntl(request.sourceFd, F_DUPFD_CLOEXEC, 0);
    else if (const platform::Result<int> opened = platform::openDocumentFile(request.sourcePath, {}))
        fd = opened.value();
    if (fd < 0) {
        refused.encoded.error = QStringLiteral("page %1 could not be read: the PDF is gone").arg(index + 1);
        refused.damaged = true;
        return platform::Error{platform::ErrorKind::NotFound, refused.encoded.error};
    }
    // The reader tells the kind by the name, and the name sends the pages of
    // one file to the reader that holds it open. Nothing is asked of the
    // file by it here: the descriptor is what is read.
    const QString label = request.sourcePath.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)
                              ? request.sourcePath
                              : request.sourcePath + ".pdf";
    platform::PageHelperPool &reader = platform::PageHelperPool::forRuns();
    auto rendered =
        reader.page(label, QString(), index, request.dpi, platform::pagehelper::maxPageSide, &stop, fd,
                    pageShape(request.compression), platform::pagehelper::Box::Media, bandTop, kBandRows);
    ::close(fd);
    if (!rendered) {
        const platform::ErrorKind why = rendered.error().kind;
        if (!reader.available())
            refused.encoded.error =
                QStringLiteral("page %1 could not be rendered: the page reader of Folvane is missing")
                    .arg(index + 1);
        else if (why == platform::ErrorKind::ReaderFailed)
            refused.encoded.error =
                QStringLiteral("page %1 could not be rendered: the page reader of Folvane failed")
                    .arg(index + 1);
        else if (platform::bytesNotRead(why))
            refused.encoded.error = QStringLiteral("page %1 could not be read: %2")
                                        .arg(index + 1)
                                        .arg(platform::inSentence(rendered.error().message));
        else if (why == platform::ErrorKind::TimedOut)
            refused.encoded.error = QStringLiteral("page %1 took too long to draw at %2 dpi and was given up")
                                        .arg(index + 1)
                                        .arg(request.dpi);
        else if (why == platform::ErrorKind::OutOfMemory)
            refused.encoded.error = QStringLiteral("page %1 needs more memory at %2 dpi than a page may have")
                                        .arg(index + 1)
                                        .arg(request.dpi);
        // The reader says which limit the page passed (one of ours, or the
        // file-size limit its picture's memory grew past), as in the image
        // runs' lines.
        else if (why == platform::ErrorKind::TooLarge)
            refused.encoded.error = QStringLiteral("page %1 is too large to be rendered at %2 dpi: %3")
                                        .arg(index + 1)
                                        .arg(request.dpi)
                                        .arg(platform::inSentence(rendered.error().message));
        else
            refused.encoded.error = QStringLiteral("page %1 is too large or damaged to be rendered at %2 dpi")
                                        .arg(index + 1)
                                        .arg(request.dpi);
        refused.damaged = rendered.error().kind == platform::ErrorKind::Damaged ||
                          rendered.error().kind == platform::ErrorKind::NotFound;
        // A file whose share failed or stopped answering is no more the
        // PDF's fault than a reader that failed: it is tried again later.
        refused.readerFailed = why == platform::ErrorKind::ReaderFailed || platform::bytesNotRead(why);
    }
    return rendered;
}

RenderedPage renderAndEncode(int index, const TiffRequest &request, const convert::TiffPageOptions &options,
                             const std::atomic<bool> &stop)
{
    RenderedPage page;
    auto rendered = renderPiece(index, 0, request, stop, page);
    if (!rendered)
        return page;
    page.expected = QSize(rendered->facts.sourceWidth, rendered->facts.sourceHeight);
    if (rendered->facts.pageRows > 0) {
        page.firstBand = std::move(rendered->image);
        page.pageRows = rendered->facts.pageRows;
        return page;
    }
    page.encoded = convert::encodeTiffPage(rendered->image, options);
    return page;
}

// Writes a page that comes in bands: the first one rendered ahead, the rest
// asked for one after another, each written as it comes, so that no more than
// a band of the page is ever held here. An empty text when all went well.
struct BandedOutcome {
    QString error;
    bool damaged = false;
    bool readerFailed = false;
    bool fileProblem = false;
};
BandedOutcome writeBanded(convert::MultipageTiffWriter &writer, RenderedPage page, int index,
                          const TiffRequest &request, const convert::TiffPageOptions &options,
                          const std::atomic<bool> &stop)
{
    BandedOutcome outcome;
    const int width = page.firstBand.width();
    const auto writeFailed = [&] {
        outcome.error = writer.error();
        outcome.fileProblem = true;
        return outcome;
    };
    if (!writer.beginPage(QSize(width, page.pageRows), options) || !writer.appendRows(page.firstBand))
        return writeFailed();
    int top = page.firstBand.height();
    page.firstBand = QImage();
    while (top < page.pageRows) {
        if (stop)
            return outcome; // the caller sees the stop
        RenderedPage refused;
        auto band = renderPiece(index, top, request, stop, refused);
        if (!band) {
            outcome.error = refused.encoded.error;
            outcome.damaged = refused.damaged;
            outcome.readerFailed = refused.readerFailed;
            return outcome;
        }
        // Every band must continue the same page: a reader that answers
        // otherwise (the file changed under it) gives a damaged page.
        if (band->facts.pageRows != page.pageRows || band->facts.bandTop != top ||
            band->image.width() != width || band->image.height() < 1) {
            outcome.error = QStringLiteral("page %1 could not be read: it changed while it was rendered")
                                .arg(pdfPageOf(request, index) + 1);
            outcome.damaged = true;
            return outcome;
        }
        if (!writer.appendRows(band->image))
            return writeFailed();
        top += band->image.height();
    }
    if (!writer.endPage())
        return writeFailed();
    return outcome;
}

qint64 pictureBytes(const QSizeF &points, int dpi)
{
    const qint64 width = qint64(points.width() * dpi / 72.0 + 1);
    const qint64 whole = width * qint64(points.height() * dpi / 72.0 + 1) * 4;
    // A page too large to be drawn whole is held a band at a time.
    return whole > platform::PdfDocument::maxRenderBytes ? width * kBandRows * 4 : whole;
}

// Pages rendered ahead by helper threads, handed over in page order.
class RenderPool
{
public:
    RenderPool(const TiffRequest &request, const std::atomic<bool> &stop, int helpers)
        : m_request(request), m_options(pageOptions(request)), m_stop(stop),
          m_pages(int(request.pagePoints.size()))
    {
        for (int n = 0; n < helpers; ++n) {
            m_threads.emplace_back(QThread::create([this] { help(); }));
            ++m_live;
            m_threads.back()->start();
        }
    }

    ~RenderPool()
    {
        {
            QMutexLocker lock(&m_budget.mutex);
            m_abort = true;
            m_budget.changed.wakeAll();
        }
        for (auto &thread : m_threads)
            thread->wait();
        // Pages rendered but never taken give their share back.
        QMutexLocker lock(&m_budget.mutex);
        for (const RenderedPage &page : std::as_const(m_done))
            m_budget.held -= page.heldBytes();
        m_budget.changed.wakeAll();
    }

    // Page `index`, waiting for its helper; rendered here when no helper is left.
    RenderedPage take(int index)
    {
        QMutexLocker lock(&m_budget.mutex);
        while (!m_done.contains(index) && m_live > 0)
            m_budget.changed.wait(&m_budget.mutex);
        if (!m_done.contains(index)) {
            lock.unlock();
            return renderAndEncode(index, m_request, m_options, m_stop);
        }
        RenderedPage page = m_done.take(index);
        m_budget.held -= page.heldBytes();
        m_taken = index + 1;
        m_budget.changed.wakeAll();
        return page;
    }

private:
    void help()
    {
        QMutexLocker lock(&m_budget.mutex);
        for (;;) {
            if (m_abort || m_stop || m_next >= m_pages)
                break;
            const int index = m_next;
            const qint64 need = pictureBytes(m_request.pagePoints[index], m_request.dpi);
            // Wait while far ahead of the writer or over the budget; the
            // page the writer waits for always goes.
            if (index != m_taken &&
                (index - m_taken >= 2 * kMostRenderers || m_budget.held + need > kBudgetBytes)) {
                m_budget.changed.wait(&m_budget.mutex);
                continue;
            }
            ++m_next;
            m_budget.held += need;
            lock.unlock();
            RenderedPage page = renderAndEncode(index, m_request, m_options, m_stop);
            lock.relock();
            m_budget.held += page.heldBytes() - need;
            m_done.insert(index, std::move(page));
            m_budget.changed.wakeAll();
        }
        --m_live;
        m_budget.changed.wakeAll();
    }

    const TiffRequest &m_request;
    const convert::TiffPageOptions m_options;
    const std::atomic<bool> &m_stop;
    const int m_pages;

    SharedBudget &m_budget = budget();
    QMap<int, RenderedPage> m_done;
    int m_next = 0;
    int m_taken = 0;
    int m_live = 0;
    bool m_abort = false;
    std::vector<std::unique_ptr<QThread>> m_threads;
};

} // namespace

TiffWriteResult writeMultipageTiff(const QString &path, const TiffRequest &request,
                                   const std::atomic<bool> &stop)
{
    TiffWriteResult result;
    // The page helpers keep the document and picture memory until the file is written.
    const auto held = platform::PageHelperPool::forRuns().hold();
    const int pages = int(request.pagePoints.size());
    const int threads = request.renderThreads > 0 ? request.renderThreads : QThread::idealThreadCount();
    const int helpers = pages < 2 ? 0 : std::min({threads, kMostRenderers, pages});
    convert::MultipageTiffWriter writer(path);
    RenderPool pool(request, stop, helpers);
    for (int index = 0; index < pages; ++index) {
        if (stop) {
            result.stopped = true;
            return result;
        }
        RenderedPage page = pool.take(index);
        if (!page.firstBand.isNull()) {
            const QSize expected = page.expected;
            const BandedOutcome banded =
                writeBanded(writer, std::move(page), index, request, pageOptions(request), stop);
            if (stop) {
                result.stopped = true;
                return result;
            }
            if (!banded.error.isEmpty()) {
                result.error = banded.error;
                result.damaged = banded.damaged;
                result.readerFailed = banded.readerFailed;
                result.fileProblem = banded.fileProblem;
                return result;
            }
            result.pageSizes.append(expected);
            continue;
        }
        if (!page.encoded.ok()) {
            result.error = page.encoded.error;
            result.damaged = page.damaged;
            result.readerFailed = page.readerFailed;
            return result;
        }
        result.pageSizes.append(page.expected);
        if (!writer.append(page.encoded)) {
            result.error = writer.error();
            result.fileProblem = true;
            return result;
        }
    }
    if (stop) {
        result.stopped = true;
        return result;
    }
    if (!writer.commit()) {
        result.error = writer.error();
        result.fileProblem = true;
        return result;
    }
    result.ok = true;
    return result;
}

TiffWriter applicationTiffWriter()
{
    return &writeMultipageTiff;
}

} // namespace automator
