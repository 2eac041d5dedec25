#include "automator/tiffoutput.h"

#include "convert/tiffwriter.h"
#include "pagehelper/pagehelperpool.h"
#include "platform/pdfdocument.h"

#include <QFile>
#include <QFileInfo>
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
// Rendered and encoded pages held at once, beyond the one page always allowed.
constexpr qint64 kBudgetBytes = 1536LL * 1024 * 1024;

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

// A page that takes longer than this to render is given up.
constexpr int kPageDeadlineMs = 120 * 1000;

// Pages are rendered in the runs' page reader process, where a hostile page
// can neither take this process's memory nor end it; the reader reads the
// very file the loop opened, handed over as a descriptor.
convert::EncodedTiffPage renderAndEncode(int index, const TiffRequest &request,
                                         const convert::TiffPageOptions &options, const std::atomic<bool> &stop)
{
    convert::EncodedTiffPage refused;
    const int fd = ::open(QFile::encodeName(request.sourcePath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        refused.error = QStringLiteral("page %1 could not be read: the PDF is gone").arg(index + 1);
        return refused;
    }
    // The reader tells the kind by the name, which the descriptor's target
    // carries unless the file was renamed or removed since it was opened; the
    // name also sends the pages of one file to the reader that holds it open.
    const QString named = QFileInfo(request.sourcePath).symLinkTarget();
    const QString label =
        named.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? named : request.sourcePath + ".pdf";
    platform::PageHelperPool &reader = platform::PageHelperPool::forRuns();
    auto rendered = reader.page(label, QString(), index, request.dpi,
                                platform::pagehelper::maxPageSide, kPageDeadlineMs, &stop, fd,
                                pageShape(request.compression));
    ::close(fd);
    if (!rendered) {
        if (!reader.available())
            refused.error = QStringLiteral("page %1 could not be rendered: the page reader of Folvane is missing")
                                .arg(index + 1);
        else
            refused.error = QStringLiteral("page %1 is too large or damaged to be rendered at %2 dpi")
                                .arg(index + 1)
                                .arg(request.dpi);
        return refused;
    }
    return convert::encodeTiffPage(rendered->image, options);
}

qint64 pictureBytes(const platform::PdfDocument &document, int index, int dpi)
{
    const QSizeF points = document.pageSize(index);
    return qint64(points.width() * dpi / 72.0 + 1) * qint64(points.height() * dpi / 72.0 + 1) * 4;
}

// Pages rendered ahead by helper threads, handed over in page order.
class RenderPool
{
public:
    RenderPool(const platform::PdfDocument &document, const TiffRequest &request,
               const std::atomic<bool> &stop, int helpers)
        : m_request(request), m_options(pageOptions(request)), m_stop(stop),
          m_pages(document.pageCount())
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
            QMutexLocker lock(&m_mutex);
            m_abort = true;
            m_changed.wakeAll();
        }
        for (auto &thread : m_threads)
            thread->wait();
    }

    // Page `index`, waiting for its helper; rendered here when no helper is left.
    convert::EncodedTiffPage take(int index)
    {
        QMutexLocker lock(&m_mutex);
        while (!m_done.contains(index) && m_live > 0)
            m_changed.wait(&m_mutex);
        if (!m_done.contains(index)) {
            lock.unlock();
            return renderAndEncode(index, m_request, m_options, m_stop);
        }
        convert::EncodedTiffPage page = m_done.take(index);
        m_held -= page.bytes.size();
        m_taken = index + 1;
        m_changed.wakeAll();
        return page;
    }

private:
    void help()
    {
        const platform::PdfDocument own = platform::PdfDocument::open(m_request.sourcePath);
        QMutexLocker lock(&m_mutex);
        if (own.isOpen() && !own.isLocked() && own.pageCount() == m_pages) {
            for (;;) {
                if (m_abort || m_stop || m_next >= m_pages)
                    break;
                const int index = m_next;
                const qint64 need = pictureBytes(own, index, m_request.dpi);
                // Wait while far ahead of the writer or over the budget; the
                // page the writer waits for always goes.
                if (index != m_taken &&
                    (index - m_taken >= 2 * kMostRenderers || m_held + need > kBudgetBytes)) {
                    m_changed.wait(&m_mutex);
                    continue;
                }
                ++m_next;
                m_held += need;
                lock.unlock();
                convert::EncodedTiffPage page = renderAndEncode(index, m_request, m_options, m_stop);
                lock.relock();
                m_held += page.bytes.size() - need;
                m_done.insert(index, std::move(page));
                m_changed.wakeAll();
            }
        }
        --m_live;
        m_changed.wakeAll();
    }

    const TiffRequest &m_request;
    const convert::TiffPageOptions m_options;
    const std::atomic<bool> &m_stop;
    const int m_pages;

    QMutex m_mutex;
    QWaitCondition m_changed;
    QMap<int, convert::EncodedTiffPage> m_done;
    int m_next = 0;
    int m_taken = 0;
    qint64 m_held = 0;
    int m_live = 0;
    bool m_abort = false;
    std::vector<std::unique_ptr<QThread>> m_threads;
};

} // namespace

TiffWriteResult writeMultipageTiff(const platform::PdfDocument &document, const QString &path,
                                   const TiffRequest &request, const std::atomic<bool> &stop)
{
    TiffWriteResult result;
    // The page helpers keep the document and picture memory until the file is written.
    const auto held = platform::PageHelperPool::forRuns().hold();
    const int pages = document.pageCount();
    const int helpers = pages < 2
                            ? 0
                            : std::min({QThread::idealThreadCount(), kMostRenderers, pages});
    convert::MultipageTiffWriter writer(path);
    RenderPool pool(document, request, stop, helpers);
    for (int index = 0; index < pages; ++index) {
        if (stop) {
            result.stopped = true;
            return result;
        }
        const convert::EncodedTiffPage page = pool.take(index);
        if (!page.ok()) {
            result.error = page.error;
            return result;
        }
        if (!writer.append(page)) {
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
