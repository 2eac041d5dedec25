#include "convert/image/imagerun.h"

#include "convert/image/extraction.h"
#include "convert/image/naming.h"
#include "convert/image/pageshape.h"
#include "convert/image/resize.h"
#include "convert/image/stamping.h"
#include "convert/image/writers.h"
#include "convert/imagemetadata.h"
#include "convert/noclobber.h"
#include "convert/pageranges.h"
#include "convert/rgb48.h"
#include "convert/sourcedocument.h"
#include "convert/tiffwriter.h"
#include "pagehelper/pagehelperpool.h"
#include "platform/exiftool.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/imageprobe.h"
#include "platform/memorypolicy.h"
#include "platform/publisher.h"
#include "run/readerfailures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QMutex>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QWaitCondition>
#include <QtConcurrent>
#include <atomic>
#include <cerrno>
#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace convert::image
{

namespace
{

std::atomic<qint64> runSerials{0};
std::atomic<bool> colourPagesOnly{false};

// The bytes of page rasters a run may hold at once across its threads. A page
// waits for its share before it is read; one page larger than the whole
// budget goes alone.
class ByteBudget
{
public:
    explicit ByteBudget(qint64 limit) : m_limit(limit) {}

    qint64 acquire(qint64 want, const std::atomic<bool> &cancelled)
    {
        want = std::clamp<qint64>(want, 1, m_limit);
        QMutexLocker lock(&m_mutex);
        while (m_used > 0 && m_used + want > m_limit && !cancelled)
            m_freed.wait(&m_mutex, QDeadlineTimer(100));
        m_used += want;
        return want;
    }
    void release(qint64 bytes)
    {
        QMutexLocker lock(&m_mutex);
        m_used -= bytes;
        m_freed.wakeAll();
    }

private:
    QMutex m_mutex;
    QWaitCondition m_freed;
    const qint64 m_limit;
    qint64 m_used = 0;
};

// What a page's raster will take, as far as it can be told before reading it:
// a PDF page from its box and the render resolution, a picture from its
// declared size; else a Letter page at 300 dpi. Both are read from `source`,
// the row's file as the page's thread holds it open (none: it cannot be
// opened, and the page says so), never by its name: a reader asked by name
// would look the name up on its share, where one that stopped answering
// holds every such reader a stuck stretch, in turn. `stop` ends the
// reader's look early.
qint64 rasterEstimate(const lists::ConversionJobRow &row, const SourceDocument *source, qint64 pageNumber,
                      double renderDpi, platform::pagehelper::Shape shape, const std::atomic<bool> *stop)
{
    // A grey page takes a byte a pixel, a 1-bit page an eighth of one.
    const auto bytes = [shape](qint64 pixels) {
        switch (shape) {
        case platform::pagehelper::Shape::Grey:
            return pixels;
        case platform::pagehelper::Shape::Bilevel:
            return pixels / 8 + 1;
        case platform::pagehelper::Shape::Colour:
            break;
        }
        return pixels * 4;
    };
    const qint64 letterAt300 = bytes(2550LL * 3300);
    if (!source)
        return letterAt300;
    switch (sourceKind(row.name)) {
    case SourceKind::Pdf: {
        // Asked of the page reader, which keeps the document open for the
        // page that follows: no PDF is parsed in this process.
        const auto box = source->pageBox(int(pageNumber), stop);
        if (!box || box->isEmpty())
            return letterAt300;
        const QSizeF points = box.value();
        return bytes(qint64(points.width() * renderDpi / 72.0) * qint64(points.height() * renderDpi / 72.0));
    }
    case SourceKind::Jpeg:
    case SourceKind::Png: {
        // A JPEG's header is read by the page reader, as its page is: its
        // marker segments may reach far into the file.
        QSize size;
        if (sourceKind(row.name) == SourceKind::Png) {
            size = platform::probeImage(row.path()).size;
        } else if (const auto facts = source->jpegFacts(false, stop)) {
            size = facts->size;
        }
        const qint64 side = kMaxPageSide;
        return size.isEmpty()
                   ? letterAt300
                   : bytes(std::min<qint64>(size.width(), side) * std::min<qint64>(size.height(), side));
    }
    default:
        return letterAt300;
    }
}

struct PageJob {
    qint64 row = 0;
    qint64 position = 1;
    qint64 count = 1;
    qint64 pageNumber = 1;
    qint64 rulePageNumber = 1;
};

struct PageResult {
    enum class Kind { Skipped, Failed, TiffUnreadable, Unloadable, Text, SinglePage, MultiPage };
    Kind kind = Kind::Skipped;
    QStringList lines; // status lines before the writer's, oldest first
    QString text;
    OutputName name;
    QByteArray bytes;
    QString error;                           // the page could not be encoded
    qint64 resolution = 72;                  // of the after-steps: the run's, else the page's
    QString copyright = QStringLiteral(" "); // the source's
    bool readerFailed = false;               // the page reader failed on it, not the file
    bool recognitionFailed = false;          // the text mode: the page could not be recognised
};

// Why a row's source cannot be loaded; no words when it can.
struct LoadCheck {
    QString loadError;
    platform::ErrorKind loadKind = platform::ErrorKind::Damaged;
    // The source as the look opened it: what the row's outputs take of it
    // beyond their pages (its EXIF data) is read through it.
    std::shared_ptr<SourceDocument> source;
};

struct Item {
    enum class Kind { RowStart, Page, RowEnd };
    Kind kind = Kind::Page;
    qint64 row = 0;
    QString loadError; // RowStart: the row's source cannot be loaded
    platform::ErrorKind loadKind = platform::ErrorKind::Damaged;
    std::shared_ptr<SourceDocument> source; // RowStart: the source the look opened
    // RowStart: the look at its source, made on a thread of the pool; its
    // pages and its end are queued after it once the look is done.
    QFuture<LoadCheck> opening;
    bool expanded = false;
    PageJob job;
    bool started = false;
    QFuture<PageResult> future;
};

// Whether a row's load error of `kind` says why the file could not be
// loaded, other than that it is faulty: its bytes could not be read, or
// opening it took more time or memory than a document may.
bool loadLineSaysWhy(platform::ErrorKind kind)
{
    return platform::bytesNotRead(kind) || kind == platform::ErrorKind::TimedOut ||
           kind == platform::ErrorKind::OutOfMemory;
}

// Whether a row's load error says a folder, a pipe or a device lies under
// its name: that line says all there is, and the file is not faulty.
bool notADocument(const QString &loadError, const QString &name)
{
    const QString shown = platform::shownName(name);
    return loadError == platform::notADocument(shown, true) ||
           loadError == platform::notADocument(shown, false);
}

bool isMode(const QString &mode, const QString &text)
{
    return sameText(mode, text);
}

QString cleanFolder(const QString &path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

// What names a row's outputs: the mode, the source, and where outputs go.
NamingInput rowNaming(const lists::ConversionJobRow &row, const RunOptions &o)
{
    NamingInput naming;
    naming.mode = o.mimageformat;
    naming.sourceName = row.name;
    naming.sourceFolder = row.folder;
    naming.importRoot = row.importroot.isEmpty() ? QStringLiteral("^N..A^") : row.importroot;
    naming.saveIn = o.msavein;
    naming.keepTree = o.mkeeptree;
    naming.oneFolderPerFile = o.monefileonefolder;
    return naming;
}

class ImageRun
{
public:
    ImageRun(const ConversionRun &run, RunState &state, const ImageRunPolicy &policy)
        : m_run(run), m_options(run.options), m_state(state), m_policy(policy), m_serial(++runSerials),
          m_names(OutputNames::pathsOf(run.jobs))
    {
        m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        m_window = size_t(m_pool.maxThreadCount()) + 2;
        m_saveIn = cleanFolder(m_options.msavein);
        platform::memory::keepLargeBlocks();
        m_exiftool.setAbandon(m_stepsEnd);
    }

    ~ImageRun()
    {
        m_cancelled = true;
        m_pool.waitForDone();
        platform::memory::giveBackFreeMemory();
    }

    void run();

private:
    // Planning, on the run thread.
    bool planNextRow();
    // Queues the pages and end of the row that starts at `at` after it,
    // once the look at its source is done (waiting for it when `wait`);
    // false while it is not.
    bool expand(size_t at, bool wait);
    void startPages();
    // The pages, on the pool.
    PageResult work(const PageJob &job) const;
    void stamp(QImage &image, const PageJob &job, qint64 compression) const;
    // Writing, on the run thread, in list order.
    void take(const PageResult &result, const PageJob &job);
    void finishRow(qint64 row);
    void saveText(const lists::ConversionJobRow &row, qint64 index);
    void finishMerged();
    // "" when saved, else the reason alone (for couldNotSave()); stoppedWords()
    // when a stop ended its after-steps or its placement, and nothing of it
    // was published.
    QString saveFile(const QString &wantedPath, const QByteArray &bytes, QString &savedName,
                     QString *unwritten = nullptr, const PageResult *page = nullptr,
                     const lists::ConversionJobRow *row = nullptr);
    QString afterSteps(const QString &path, const QString &shownName, const QString &format,
                       qint64 resolution, const lists::ConversionJobRow *row, const QString &copyright,
                       bool rgb48);
    QString commitMultipage(MultipageTiffWriter &writer, const lists::ConversionJobRow *row,
                            qint64 resolution, const QString &copyright, QString &unwritten);
    void saved(const QString &shownName, const QString &unwritten);
    bool makeFolder(const QString &folder, QString &why) const;
    void couldNotSave(const QString &name, const QString &why, const std::vector<qint64> &rows);
    void line(const QString &text) { m_state.prependtexttoadd(text); }
    // The Stop command took effect: the pages and rows not taken yet are not
    // tried. Within a row (`row` >= 0) the row is left unfinished, its reads
    // and programs having been ended by the stop: what of it is written
    // stands, its file of the row's pages is not saved, and the merged file
    // says what it lacks of it.
    void stopHere(qint64 row = -1)
    {
        line(QStringLiteral("Processing Terminated by User "));
        if (row >= 0) {
            dropUnwritten(m_oneFile);
            m_cutRow = row;
        }
        m_cancelled = true;
        m_queue.clear();
    }
    static QString stoppedWords() { return QStringLiteral("the run was stopped"); }
    // An output begun and not written, as a stop leaves it: its line names
    // it, so that no output a run began goes without a word.
    void dropUnwritten(std::unique_ptr<MultipageTiffWriter> &writer)
    {
        if (writer)
            couldNotSave(QFileInfo(writer->targetPath()).fileName(), stoppedWords(), {});
        writer.reset();
    }
    // The page reader keeps failing: the pages and rows not taken yet are not tried.
    // The rows after `row` are not reached: a merged file under way says what
    // it lacks when it is saved, else a line names them here.
    void stopForTheReader(qint64 row)
    {
        line(run::ReaderFailures::stopLine());
        m_stoppedAt = row;
        m_cancelled = true;
        m_queue.clear();
        if (!(m_merged && isMode(m_options.mimageformat, modes::merged)))
            sayNotReached();
    }
    void sayNotReached()
    {
        QStringList notReached;
        for (size_t later = size_t(m_stoppedAt) + 1; later < m_run.jobs.size(); ++later)
            notReached << m_run.jobs[later].name;
        if (!notReached.isEmpty())
            line(QStringLiteral("Not converted, as the run stopped: %1")
                     .arg(notReached.join(QStringLiteral(", "))));
    }
    // The merged file of a run the reader stopped holds part of the list:
    // the line that says which files, and how many of their pages, it lacks
    // ("" when it lacks none); so does one of a run stopped within a row,
    // of that row.
    QString mergedLacks(const QString &name) const;

    const ConversionRun &m_run;
    const RunOptions &m_options;
    RunState &m_state;
    const ImageRunPolicy m_policy;
    const qint64 m_serial;
    QThreadPool m_pool;
    size_t m_window = 4;
    mutable ByteBudget m_budget{
        std::max<qint64>(512LL << 20, qint64(QThread::idealThreadCount()) * (64LL << 20))};
    std::atomic<bool> m_cancelled{false};
    OutputNames m_names;
    QString m_saveIn;

    std::deque<Item> m_queue;
    size_t m_nextRow = 0;
    size_t m_inFlight = 0;
    qint64 m_rulePageNumber = 0;

    // The row being written.
    bool m_rowLoaded = false;
    bool m_rowPagesEnded = false;
    QString m_gathered;
    bool m_rowUnrecognised = false; // the text mode: a page of the row could not be recognised
    std::shared_ptr<SourceDocument> m_rowSource;
    // What exiftool copies the row's EXIF data from, once an output asked:
    // the source's path, a local copy of what it needs of a source on a
    // share (its file held here), "" when there is nothing to copy, or why
    // it could not be read.
    struct RowExif {
        platform::Result<QString> source = QString();
        std::unique_ptr<QTemporaryFile> copy;
    };
    std::optional<RowExif> m_rowExif;
    const platform::Result<QString> &rowExifSource(const lists::ConversionJobRow &row);
    run::ReaderFailures m_readerFailures;

    // Multipage outputs.
    std::unique_ptr<MultipageTiffWriter> m_merged;
    bool m_mergedFailed = false;
    qint64 m_mergedResolution = 72;                  // the first written page's
    QString m_mergedCopyright = QStringLiteral(" "); // the first written page's source's
    std::vector<qint64> m_mergedRows;                // the rows with pages in it, in order
    std::map<qint64, qint64> m_mergedPages;          // row -> its pages in the merged file
    qint64 m_stoppedAt = -1;                         // the row the page reader stopped the run at
    qint64 m_cutRow = -1;                            // the row a stop left unfinished
    std::unique_ptr<MultipageTiffWriter> m_oneFile;
    platform::PublishOptions m_mergedPublishing, m_oneFilePublishing;
    bool m_oneFileFailed = false;
    qint64 m_oneFileResolution = 72; // the row's last written page's
    QString m_oneFileCopyright = QStringLiteral(" ");

    // What ends the after-steps of an output (exiftool, the 48-bit rewrite):
    // Stop or Quit while a row is in hand, which ends the row with them;
    // Quit alone for the merged file a stopped run still finishes.
    const std::atomic<bool> *m_stepsEnd = &m_state.stopFlag();
    platform::ExifTool m_exiftool;
};

bool ImageRun::planNextRow()
{
    if (m_nextRow >= m_run.jobs.size())
        return false;
    const qint64 index = qint64(m_nextRow++);
    Item start;
    start.kind = Item::Kind::RowStart;
    start.row = index;
    // A stopped run opens no more files: the row's start ends it.
    if (m_state.stopRequested()) {
        start.expanded = true;
        m_queue.push_back(std::move(start));
        return true;
    }
    // Looked at on a thread of the pool, not this one: a file whose share
    // stopped answering holds its look for the stuck stretch, and the rows
    // before it are written meanwhile.
    start.opening = QtConcurrent::run(&m_pool, [this, index] {
        const platform::filecalls::StopScope stop(&m_state.stopFlag());
        LoadCheck check;
        if (auto opened = SourceDocument::open(m_run.jobs[size_t(index)], &m_state.stopFlag()); !opened) {
            check.loadError = opened.message();
            check.loadKind = opened.kind();
        } else {
            check.source = std::make_shared<SourceDocument>(std::move(opened).value());
        }
        return check;
    });
    m_queue.push_back(std::move(start));
    return true;
}

bool ImageRun::expand(size_t at, bool wait)
{
    Item &start = m_queue[at];
    if (start.expanded)
        return true;
    if (!wait && !start.opening.isFinished())
        return false;
    const LoadCheck check = start.opening.result();
    start.loadError = check.loadError;
    start.loadKind = check.loadKind;
    start.source = check.source;
    start.expanded = true;
    const qint64 index = start.row;
    std::vector<Item> after;
    if (start.loadError.isEmpty()) {
        const std::vector<qint64> pages = pageranges::threadgetpages(m_run.jobs[size_t(index)].pagerange);
        const qint64 count = qint64(pages.size());
        for (qint64 position = 1; position <= count; ++position) {
            Item page;
            page.row = index;
            page.job = {index, position, count, pages[size_t(position - 1)], 0};
            m_rulePageNumber = nextRulePageNumber(m_options.mimageformat, m_rulePageNumber, index, position);
            page.job.rulePageNumber = m_rulePageNumber;
            after.push_back(std::move(page));
        }
    }
    Item end;
    end.kind = Item::Kind::RowEnd;
    end.row = index;
    after.push_back(std::move(end));
    m_queue.insert(m_queue.begin() + qsizetype(at) + 1, std::make_move_iterator(after.begin()),
                   std::make_move_iterator(after.end()));
    return true;
}

void ImageRun::startPages()
{
    // A stopped run starts no more pages; a row planned for it only ends it.
    if (m_state.stopRequested()) {
        if (m_queue.empty())
            planNextRow();
        return;
    }
    // Rows are planned one after another: a row whose source is still looked
    // at holds the planning of those after it, never the writing of those
    // before it.
    for (size_t at = 0;; ++at) {
        while (at == m_queue.size()) {
            if (m_inFlight >= m_window || !planNextRow())
                return;
        }
        if (m_inFlight >= m_window)
            return;
        Item &item = m_queue[at];
        if (item.kind == Item::Kind::RowStart && !expand(at, false))
            return;
        if (item.kind == Item::Kind::Page && !item.started) {
            item.started = true;
            const PageJob job = item.job;
            item.future = QtConcurrent::run(&m_pool, [this, job] {
                // A call on a file that waits ends with the run's Stop or Quit.
                const platform::filecalls::StopScope stop(&m_state.stopFlag(), m_saveIn);
                return work(job);
            });
            ++m_inFlight;
        }
    }
}

void ImageRun::run()
{
    // The page helpers keep their documents and picture memory until the run ends.
    const auto helpers = platform::PageHelperPool::forRuns().hold();
    // Start clears the stop request when it accepts the run (RunState::begin),
    // so a Stop given between Start and this point still counts.
    bool abandoned = false;
    for (;;) {
        startPages();
        if (m_queue.empty())
            break;
        // The row in turn waits for the look at its source.
        if (m_queue.front().kind == Item::Kind::RowStart)
            expand(0, true);
        Item item = std::move(m_queue.front());
        m_queue.pop_front();
        if (m_state.abandonRequested()) {
            abandoned = true;
            break;
        }
        // Stop is tested before each row; within a row it has ended the reads
        // and programs of the row in hand, which is left unfinished rather
        // than waited for (a reader asleep on a share that stopped answering
        // would hold the stop for the whole stuck stretch). A row whose pages
        // are all taken is finished, as far as the stop lets its programs.
        if (m_state.stopRequested() && item.kind != Item::Kind::RowEnd) {
            stopHere(item.kind == Item::Kind::Page ? item.row : -1);
            break;
        }
        switch (item.kind) {
        case Item::Kind::RowStart: {
            m_state.setnowvalue(item.row);
            m_gathered.clear();
            m_rowPagesEnded = false;
            m_rowUnrecognised = false;
            m_rowLoaded = item.loadError.isEmpty();
            m_rowSource = item.source;
            m_rowExif.reset();
            if (!m_rowLoaded) {
                const auto &row = m_run.jobs[size_t(item.row)];
                const bool readerFailed = item.loadKind == platform::ErrorKind::ReaderFailed;
                // A name of no known kind is not tried at all: the row's line alone.
                if (sourceKind(row.name) != SourceKind::Unknown)
                    line(item.loadError);
                // A file the reader failed on is not called faulty, nor is
                // one whose bytes could not be read, one that took more time
                // or memory than a document may (its line says which), or
                // what is no file at all.
                if (!readerFailed && !loadLineSaysWhy(item.loadKind) &&
                    !notADocument(item.loadError, row.name))
                    line(QStringLiteral("There is an error loading %1. Please Check that it is not faulty.")
                             .arg(row.name));
                m_state.addfailedfile(row.folder, row.name);
                if (m_readerFailures.note(item.row, readerFailed))
                    stopForTheReader(item.row);
            }
            break;
        }
        case Item::Kind::Page: {
            const PageResult result = item.future.result();
            --m_inFlight;
            if (!m_rowPagesEnded)
                take(result, item.job);
            break;
        }
        case Item::Kind::RowEnd:
            finishRow(item.row);
            m_rowSource.reset();
            m_rowExif.reset();
            break;
        }
        if (m_cancelled)
            break;
    }
    m_cancelled = true;
    m_pool.waitForDone();
    if (abandoned || m_state.abandonRequested()) {
        dropUnwritten(m_oneFile);
        dropUnwritten(m_merged);
        return;
    }
    finishMerged();
}

void ImageRun::stamp(QImage &image, const PageJob &job, qint64 compression) const
{
    const bool opaque = opaqueStamps(m_options.mimageformat, compression);
    const QString caption = m_options.mtextcaption.trimmed();
    if (!isMode(m_options.mtextalignment, QStringLiteral("None")) && !caption.isEmpty() &&
        pageRuleHolds(m_options.mtextappearon, job.rulePageNumber, job.position, job.count)) {
        Caption c{caption,
                  m_options.mtextalignment,
                  m_options.mtextfonttype,
                  m_options.mtextsize,
                  m_run.captionColor,
                  m_options.mtexttransparencyp,
                  m_options.mtextxpad,
                  m_options.mtextypad};
        image = drawCaption(image, c, opaque);
    }
    if (!isMode(m_options.mwatermarkalignment, QStringLiteral("None")) && !m_run.watermark.isNull() &&
        pageRuleHolds(m_options.mwatermarkappearon, job.rulePageNumber, job.position, job.count)) {
        Watermark w{m_run.watermark,          m_options.mwatermarkalignment,
                    m_options.mwatermarksize, m_options.mwatermarktransparencyp,
                    m_options.mwaterxpad,     m_options.mwaterypad};
        image = drawWatermark(image, w, opaque);
    }
}

PageResult ImageRun::work(const PageJob &job) const
{
    PageResult result;
    if (m_cancelled)
        return result;
    const auto &row = m_run.jobs[size_t(job.row)];
    const RunOptions &o = m_options;
    const bool textMode = isMode(o.mimageformat, modes::text);
    const bool pdf = sourceKind(row.name) == SourceKind::Pdf;
    const bool pdfAt72 = m_policy.pdfAt72 && pdf;

    PageRequest request;
    request.folder = row.folder;
    request.name = row.name;
    request.password = row.unlockpassword;
    request.runSerial = m_serial;
    request.row = job.row;
    request.pageNumber = job.pageNumber;
    request.dotsPerInch = pdfAt72 ? 72 : o.mdotperinch;
    request.zoom = pdfAt72 ? 1 : o.mzoomfactor;
    request.textMode = textMode;
    request.pageBox = pdfAt72;
    request.stop = &m_state.stopFlag();
    request.shape = colourPagesOnly ? platform::pagehelper::Shape::Colour
                                    : pageShape(m_run, m_policy, sourceKind(row.name));
    request.colourTest = pageColourUsed(o, sourceKind(row.name));
    const double renderDpi =
        double((request.dotsPerInch > 0 ? request.dotsPerInch : 72) * std::max<qint64>(1, request.zoom));
    const qint64 share = textMode && pdf
                             ? 1
                             : m_budget.acquire(rasterEstimate(row, openedSource(request), job.pageNumber,
                                                               renderDpi, request.shape, request.stop),
                                                m_cancelled);
    const auto releaseShare = qScopeGuard([this, share] { m_budget.release(share); });
    ExtractedPage page = extractPage(request);
    result.lines << row.name + QStringLiteral(" is being Processed");
    result.lines << page.lines;
    result.readerFailed = page.failure == platform::ErrorKind::ReaderFailed &&
                          page.outcome != ExtractedPage::Outcome::Picture &&
                          page.outcome != ExtractedPage::Outcome::Text;
    switch (page.outcome) {
    case ExtractedPage::Outcome::TiffUnreadable:
    case ExtractedPage::Outcome::Unloadable:
        // Every page that fails says so, not only in the error list; a page
        // the reader failed on is not called faulty, nor one whose file
        // could not be read.
        result.lines << page.reason;
        if (!result.readerFailed && !platform::bytesNotRead(page.failure))
            result.lines << QStringLiteral(
                                "There is an error loading %1. Please Check that it is not faulty.")
                                .arg(row.name);
        result.kind = page.outcome == ExtractedPage::Outcome::TiffUnreadable
                          ? PageResult::Kind::TiffUnreadable
                          : PageResult::Kind::Unloadable;
        return result;
    case ExtractedPage::Outcome::Stopped:
        return {};
    case ExtractedPage::Outcome::Unextractable: {
        // One line for the page: what could not be done, then why. A page the
        // reader refused, ran out of time or memory on, or failed on comes
        // with that line already; a cause of the whole document (it could not
        // be opened for this page) follows the page's words; a page that is
        // not there has the page's words alone.
        const QString unable = SourceDocument::unableToExtractLine(job.pageNumber, row.name);
        const bool named = page.reason == unable || page.reason.startsWith(unable + QStringLiteral(": "));
        const bool known = failedInReading(page.failure) && !page.reason.isEmpty();
        const QString said = named ? page.reason
                             : known
                                 ? SourceDocument::unableToExtractLine(job.pageNumber, row.name, page.reason)
                                 : unable;
        // A text whose page could not be read is not a text without words.
        result.recognitionFailed = textMode;
        if (m_policy.lateMissingPage) {
            // The earlier form names the page by its page line; a known cause
            // still stands before it.
            if (said != unable)
                result.lines << said;
            result.lines << QStringLiteral("Page %1 is being Processed").arg(job.pageNumber)
                         << QStringLiteral(
                                "There is an error loading %1. Please Check that it is not faulty.")
                                .arg(row.name);
        } else {
            result.lines << said;
        }
        result.kind = PageResult::Kind::Failed;
        return result;
    }
    case ExtractedPage::Outcome::Text:
        result.lines << QStringLiteral("Page %1 is being Processed").arg(job.pageNumber);
        result.kind = PageResult::Kind::Text;
        result.text = page.text;
        result.recognitionFailed = page.recognitionFailed;
        result.readerFailed = page.recognitionFailed && page.failure == platform::ErrorKind::ReaderFailed;
        return result;
    case ExtractedPage::Outcome::Picture:
        break;
    }
    if (m_cancelled)
        return {};

    QImage image = std::move(page.image);
    // A PDF page drawn at 72 dpi counts as its box in whole points.
    const QSize size = pdfAt72 && !page.pointBox.isEmpty() ? page.pointBox : image.size();
    qint64 width = size.width(), height = size.height();
    if (!page.tooSmall && (!m_policy.resizePdfOnly || pdf)) {
        const ResizePlan plan = planResize(width, height, resizeOptions(o, m_policy), page.dpi);
        if (plan.reported)
            result.lines << resizeLine(row.name, width, height, plan);
        if (plan.usable) {
            width = plan.width;
            height = plan.height;
        }
    }
    if (width != image.width() || height != image.height())
        image = resample(image, width, height);
    result.lines << QStringLiteral("Page %1 is being Processed").arg(job.pageNumber);

    NamingInput naming = rowNaming(row, o);
    naming.colourFormat = o.cformat;
    naming.greyFormat = o.bformat;
    naming.pageIsColour = page.colour;
    naming.sourcePageCount = row.pagecount;
    naming.pageNumber = job.pageNumber;
    naming.pagePosition = job.position;
    naming.pattern = o.msinglenameformat;
    naming.zeroPadding = o.mzeropadding;
    naming.mergeName = o.mmultitiffilename;
    result.name = outputName(naming);
    if (!result.name.error.isEmpty()) {
        result.lines << result.name.error;
        result.kind = PageResult::Kind::Failed;
        return result;
    }

    // A colour page of a PNG source goes into TIFF as LZW colour, whatever
    // compression was chosen; the choice holds again for the next source.
    qint64 compression = o.mtiffcompression;
    const bool pngSwitch = row.name.endsWith(QLatin1String(".PNG"), Qt::CaseInsensitive) && page.colour;
    if (pngSwitch)
        compression = 5;
    stamp(image, job, compression);
    // The earlier form cut the page to black and white for the chosen CCITT
    // code before it saw the PNG switch.
    const bool cutFirst = pngSwitch && m_policy.thresholdFirst &&
                          tiffPageKind(int(o.mtiffcompression)) == TiffPageKind::Bilevel;
    auto tiffPicture = [&] { return cutFirst ? blackAndWhite(image) : image; };

    // "As Is" keeps the source's resolution: a PDF page's is 72 dpi, also when
    // the zoom drew it larger.
    const qint64 resolution = o.mdotperinch != 0 ? o.mdotperinch : pdf ? 72 : page.dpi;
    result.resolution = resolution;
    result.copyright = page.copyright;
    const QString fileName = result.name.fileName;
    auto ends = [&fileName](const char *ending) {
        return fileName.endsWith(QLatin1String(ending), Qt::CaseInsensitive);
    };
    const bool grey = isMode(o.mjpegcolorspace, QStringLiteral("Grayscale"));
    auto tiffOptions = [&] {
        TiffPageOptions options;
        options.compression = int(compression);
        options.jpegQuality = int(o.mquality);
        options.resolution = double(resolution);
        options.software = QStringLiteral("Folvane v") +
                           (m_run.version.isEmpty() ? QStringLiteral(FOLVANE_VERSION) : m_run.version);
        return options;
    };
    if (result.name.multipage) {
        TiffPageOptions options = tiffOptions();
        if (!o.mcopyrighttag.trimmed().isEmpty())
            options.copyright = o.mcopyrighttag;
        else if (!page.copyright.trimmed().isEmpty())
            options.copyright = page.copyright;
        else if (m_policy.blankCopyright)
            options.copyright = QStringLiteral(" ");
        const EncodedTiffPage encoded = encodeTiffPage(tiffPicture(), options);
        result.kind = PageResult::Kind::MultiPage;
        result.bytes = encoded.bytes;
        result.error = encoded.error;
        return result;
    }
    result.kind = PageResult::Kind::SinglePage;
    EncodedFile encoded;
    if (ends(".JPG") || ends(".JPEG") || ends(".JFIF"))
        encoded = encodeJpeg(image, int(o.mquality), grey, int(resolution));
    else if (ends(".HEIC"))
        encoded = encodeHeic(image);
    else if (ends(".TIF") || ends(".TIFF")) {
        const EncodedTiffPage tiff = encodeTiffPage(tiffPicture(), tiffOptions());
        encoded = {tiff.bytes, tiff.error};
    } else if (ends(".PNG"))
        encoded = encodePng(image, grey, int(resolution));
    else
        encoded.error = QStringLiteral("its format is none of JPEG, PNG and TIFF");
    result.bytes = encoded.bytes;
    result.error = encoded.error;
    return result;
}

bool ImageRun::makeFolder(const QString &folder, QString &why) const
{
    const QString clean = cleanFolder(folder);
    if (platform::isFolder(clean))
        return true;
    // Folders are made below "Save In" only, never "Save In" itself: a Save In
    // that went away stays away, and no folder appears elsewhere. One on a
    // share that stopped answering is said to be so, not to be gone.
    if (const platform::PathFacts saveIn = platform::pathFacts(m_saveIn); !saveIn.isFolder) {
        // A look that Stop or Quit ended saw nothing either way.
        why = saveIn.unanswered ? platform::folderStoppedAnswering()
              : saveIn.stopped  ? QStringLiteral("the run was stopped")
                                : QStringLiteral("the folder %1 does not exist").arg(m_saveIn);
        return false;
    }
    const QString base = m_saveIn == u"/" ? m_saveIn : m_saveIn + u'/';
    if (!clean.startsWith(base) || !platform::makeFolders(clean)) {
        why = QStringLiteral("the folder %1 cannot be made").arg(clean);
        return false;
    }
    return true;
}

// `why` is the reason alone: the line names the output once. The error list
// names the inputs the output was made of: they are the files the run could
// not convert (a stop fails no file).
void ImageRun::couldNotSave(const QString &name, const QString &why, const std::vector<qint64> &rows)
{
    line(QStringLiteral("%1 could not be saved: %2").arg(name, why));
    if (why == stoppedWords())
        return;
    for (const qint64 row : rows)
        m_state.addfailedfile(m_run.jobs[size_t(row)].folder, m_run.jobs[size_t(row)].name);
}

// The 48-bit rewrite, the EXIF copy, the metadata and the resolution of a
// written output, still under its temporary path. Each is best effort: the
// output is kept whatever fails, and the answer ("" when everything was
// written) says what is missing and why, naming the output by `shownName`.
QString ImageRun::afterSteps(const QString &path, const QString &shownName, const QString &format,
                             qint64 resolution, const lists::ConversionJobRow *row, const QString &copyright,
                             bool rgb48)
{
    const QString version = m_run.version.isEmpty() ? QStringLiteral(FOLVANE_VERSION) : m_run.version;
    QStringList missing;
    // The tools' words name the file by its temporary path: the line names
    // the file already, so the path goes.
    auto note = [&](const QString &what, const platform::Status &status) {
        if (!status)
            missing << QStringLiteral("%1 (%2)").arg(what,
                                                     QString(status.message())
                                                         .replace(QStringLiteral(" - ") + path, QString())
                                                         .replace(path, QStringLiteral("the file")));
    };
    // The 48-bit rewrite comes first: it makes a new file, which would drop
    // the metadata written before it. It leaves the file as it was when it fails.
    if (rgb48)
        note(QStringLiteral("the 48-bit colour"), writergb48(path, m_stepsEnd));
    const QString metadata = QStringLiteral("the title, author, subject, keywords, copyright and resolution");
    if (m_options.mincludeexif && row) {
        const MetadataValues values = chooseMetadata(m_options, row, copyright, resolution, version);
        const platform::Result<QString> &source = rowExifSource(*row);
        note(QStringLiteral("the EXIF data of %1").arg(row->name),
             source ? copyexif(source.value(), path, values.resolution, m_exiftool)
                    : platform::Status(source.error()));
        note(metadata, updatenotesnew(path, format, values, m_exiftool));
    } else if (!row) {
        // The merged file: the run's own metadata, whatever the EXIF option.
        note(metadata,
             updatenotesnew(path, format, chooseMetadata(m_options, nullptr, copyright, resolution, version),
                            m_exiftool));
    } else {
        note(QStringLiteral("the resolution"), updatedpi(path, resolution, version, m_exiftool));
    }
    if (missing.isEmpty())
        return {};
    return QStringLiteral("%1 was kept without %2").arg(shownName, missing.join(QStringLiteral("; ")));
}

const platform::Result<QString> &ImageRun::rowExifSource(const lists::ConversionJobRow &row)
{
    if (m_rowExif)
        return m_rowExif->source;
    m_rowExif.emplace();
    // exiftool reads a local source by its name, which answers in the end.
    if (!m_rowSource || !m_rowSource->onShare()) {
        m_rowExif->source = row.path();
        return m_rowExif->source;
    }
    auto copy = std::make_unique<QTemporaryFile>(platform::pictureFilePattern(QDir::tempPath()));
    if (!copy->open()) {
        m_rowExif->source =
            platform::Error{platform::ErrorKind::WriteFailed, platform::temporaryFolderReason(errno)};
        return m_rowExif->source;
    }
    const platform::Result<bool> written = m_rowSource->writeExifSource(copy->handle(), copy->fileName());
    if (!written)
        m_rowExif->source = written.error();
    else if (!written.value())
        m_rowExif->source = QString();
    else
        m_rowExif->source = copy->fileName();
    copy->close();
    m_rowExif->copy = std::move(copy);
    return m_rowExif->source;
}

QString ImageRun::saveFile(const QString &wantedPath, const QByteArray &bytes, QString &savedName,
                           QString *unwritten, const PageResult *page, const lists::ConversionJobRow *row)
{
    const OutputNames::Choice chosen = m_names.choose(wantedPath);
    const QString &path = chosen.path;
    savedName = QFileInfo(path).fileName();
    QString why;
    if (!makeFolder(QFileInfo(path).path(), why))
        return why;
    platform::PendingFile output(path);
    if (const platform::Status written = output.write(bytes); !written)
        return platform::failureReason(written.error());
    if (page && unwritten) {
        const QString suffix = QFileInfo(path).suffix().toLower();
        const QString format = suffix == u"tiff"                        ? QStringLiteral("tif")
                               : suffix == u"jpeg" || suffix == u"jfif" ? QStringLiteral("jpg")
                                                                        : suffix;
        *unwritten = afterSteps(output.temporaryPath(), savedName, format, page->resolution, row,
                                page->copyright, format == u"tif" && m_options.mcolordepth48);
        if (*m_stepsEnd)
            return stoppedWords();
    }
    const platform::Result<QString> published = output.publish(chosen.publishing);
    if (!published)
        return platform::failureReason(published.error());
    savedName = QFileInfo(published.value()).fileName();
    m_names.written(published.value());
    return {};
}

void ImageRun::saved(const QString &shownName, const QString &unwritten)
{
    line(shownName + QStringLiteral(" has been Saved"));
    if (!unwritten.isEmpty())
        line(unwritten);
}

void ImageRun::take(const PageResult &result, const PageJob &job)
{
    for (const QString &text : result.lines)
        line(text);
    const auto &row = m_run.jobs[size_t(job.row)];
    if (result.kind != PageResult::Kind::Skipped && m_readerFailures.note(job.row, result.readerFailed)) {
        m_state.addfailedfile(row.folder, row.name);
        stopForTheReader(job.row);
        return;
    }
    switch (result.kind) {
    case PageResult::Kind::Skipped:
        return;
    case PageResult::Kind::Failed:
        m_rowUnrecognised = m_rowUnrecognised || result.recognitionFailed;
        return;
    case PageResult::Kind::TiffUnreadable:
    case PageResult::Kind::Unloadable:
        m_state.addfailedfile(row.folder, row.name);
        m_rowPagesEnded = true;
        return;
    case PageResult::Kind::Text:
        m_rowUnrecognised = m_rowUnrecognised || result.recognitionFailed;
        if (!m_gathered.isEmpty() && !result.text.isEmpty() && !m_gathered.endsWith(u'\n'))
            m_gathered += u'\n';
        m_gathered += result.text;
        return;
    case PageResult::Kind::SinglePage: {
        QString name = result.name.fileName, unwritten;
        const QString why = result.error.isEmpty()
                                ? saveFile(result.name.path(), result.bytes, name, &unwritten, &result, &row)
                                : result.error;
        if (!why.isEmpty())
            couldNotSave(name, why, {job.row});
        else
            saved(name, unwritten);
        if (why == stoppedWords())
            stopHere(job.row);
        return;
    }
    case PageResult::Kind::MultiPage:
        break;
    }

    const bool merged = !isMode(m_options.mimageformat, modes::oneFile);
    std::unique_ptr<MultipageTiffWriter> &writer = merged ? m_merged : m_oneFile;
    bool &failed = merged ? m_mergedFailed : m_oneFileFailed;
    if (failed) {
        if (merged)
            m_state.addfailedfile(row.folder, row.name);
        return;
    }
    QString why = result.error;
    if (why.isEmpty() && !writer) {
        const OutputNames::Choice chosen = m_names.choose(result.name.path());
        if (makeFolder(QFileInfo(chosen.path).path(), why)) {
            writer = std::make_unique<MultipageTiffWriter>(chosen.path);
            (merged ? m_mergedPublishing : m_oneFilePublishing) = chosen.publishing;
            m_names.reserve(chosen.path); // for this file from now on
            if (merged) {
                m_mergedResolution = result.resolution;
                m_mergedCopyright = result.copyright;
            }
        }
    }
    if (why.isEmpty() && !writer->append(EncodedTiffPage{result.bytes, {}}))
        why = writer->error();
    if (merged && (m_mergedRows.empty() || m_mergedRows.back() != job.row))
        m_mergedRows.push_back(job.row);
    if (merged && why.isEmpty())
        ++m_mergedPages[job.row];
    if (!why.isEmpty()) {
        const QString name = writer ? QFileInfo(writer->targetPath()).fileName() : result.name.fileName;
        couldNotSave(name, why, merged ? m_mergedRows : std::vector<qint64>{job.row});
        failed = true;
        writer.reset();
        return;
    }
    if (!merged) {
        m_oneFileResolution = result.resolution;
        m_oneFileCopyright = result.copyright;
    }
    if (merged || job.position != job.count)
        line(row.name + QStringLiteral(" Added to Multipage TIFF"));
}

void ImageRun::finishRow(qint64 index)
{
    if (!m_rowLoaded)
        return;
    const auto &row = m_run.jobs[size_t(index)];
    if (m_oneFile) {
        QString unwritten;
        const QString why =
            commitMultipage(*m_oneFile, &row, m_oneFileResolution, m_oneFileCopyright, unwritten);
        // After the commit: a name chosen to avoid another file may have moved on.
        const QString name = QFileInfo(m_oneFile->targetPath()).fileName();
        if (why.isEmpty())
            saved(name, unwritten);
        else
            couldNotSave(name, why, {index});
        m_oneFile.reset();
        if (why == stoppedWords()) {
            stopHere(index);
            return;
        }
    }
    m_oneFileFailed = false;
    if (isMode(m_options.mimageformat, modes::text)) {
        if (m_gathered.trimmed().isEmpty()) {
            // A page that could not be recognised said why; its text is not "none".
            if (m_rowUnrecognised)
                m_state.addfailedfile(row.folder, row.name);
            else
                line(QStringLiteral("No Text Found"));
        } else {
            saveText(row, index);
        }
    }
    m_state.setnowvalue(index + 1);
}

void ImageRun::saveText(const lists::ConversionJobRow &row, qint64 index)
{
    const OutputName name = outputName(rowNaming(row, m_options));
    if (!name.error.isEmpty()) {
        // That line names the output and says why.
        line(name.error);
        m_state.addfailedfile(row.folder, row.name);
        return;
    }
    QString saved = name.fileName;
    const QString why = saveFile(name.path(), m_gathered.toUtf8(), saved);
    const QString shown =
        m_policy.textLinePath
            ? QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(name.path()).dir().filePath(saved)))
            : saved;
    if (why.isEmpty())
        line(shown + QStringLiteral(" has been Saved"));
    else
        couldNotSave(saved, why, {index});
}

// Closes the file, runs its after-steps under the temporary name and moves it
// into place; `unwritten` says what the after-steps could not add.
QString ImageRun::commitMultipage(MultipageTiffWriter &writer, const lists::ConversionJobRow *row,
                                  qint64 resolution, const QString &copyright, QString &unwritten)
{
    if (!writer.close())
        return writer.error();
    const QString name = QFileInfo(writer.targetPath()).fileName();
    unwritten = afterSteps(writer.temporaryPath(), name, QStringLiteral("tif"), resolution, row, copyright,
                           m_options.mcolordepth48);
    if (*m_stepsEnd)
        return stoppedWords();
    if (!writer.commit(&writer == m_merged.get() ? m_mergedPublishing : m_oneFilePublishing))
        return writer.error();
    m_names.written(writer.targetPath());
    return {};
}

void ImageRun::finishMerged()
{
    if (!m_merged)
        return;
    // A stopped run still finishes it: only Quit ends its after-steps.
    m_stepsEnd = &m_state.abandonFlag();
    m_exiftool.setAbandon(m_stepsEnd);
    QString unwritten;
    const QString why = commitMultipage(*m_merged, nullptr, m_mergedResolution, m_mergedCopyright, unwritten);
    const QString name = QFileInfo(m_merged->targetPath()).fileName();
    if (why.isEmpty()) {
        saved(name, unwritten);
        // Never as if it were whole: the last line says what it lacks.
        if (const QString lacks = mergedLacks(name); !lacks.isEmpty())
            line(lacks);
    } else {
        couldNotSave(name, why, m_mergedRows);
        // Its line names only what it held: the files never reached are
        // named here.
        if (m_stoppedAt >= 0)
            sayNotReached();
    }
    m_merged.reset();
}

QString ImageRun::mergedLacks(const QString &name) const
{
    // The reader stopped the run: every row it lacks pages of. A stop within
    // a row: that row, when part of it is in (the rows after it were not
    // reached, as after a stop between rows).
    const bool readerFailed = m_stoppedAt >= 0;
    if (!readerFailed && m_cutRow < 0)
        return {};
    QStringList lacking;
    for (qint64 row = 0; row < qint64(m_run.jobs.size()); ++row) {
        if (!readerFailed && row != m_cutRow)
            continue;
        const auto &job = m_run.jobs[size_t(row)];
        const qint64 pages = qint64(pageranges::threadgetpages(job.pagerange).size());
        const auto in = m_mergedPages.find(row);
        const qint64 written = in == m_mergedPages.end() ? 0 : in->second;
        if (written >= pages || (!readerFailed && written == 0))
            continue;
        lacking << (written == 0 ? job.name
                                 : QStringLiteral("%1 (%2 of its %3 pages are in it)")
                                       .arg(job.name)
                                       .arg(written)
                                       .arg(pages));
    }
    if (lacking.isEmpty())
        return {};
    return QStringLiteral("%1 is not whole: %2, and it lacks %3")
        .arg(name, readerFailed ? QStringLiteral("the page reader of Folvane failed") : stoppedWords(),
             lacking.join(QStringLiteral(", ")));
}

} // namespace

void colourPagesForTests(bool on)
{
    colourPagesOnly = on;
}

void processall(const ConversionRun &run, RunState &state, const ImageRunPolicy &policy)
{
    // A call on a file that waits (platform/filecalls.h) ends with the run's
    // Stop or Quit; what the run writes into its folder only with a Quit.
    const platform::filecalls::StopScope stop(&state.stopFlag(), run.options.msavein);
    ImageRun(run, state, policy).run();
}

} // namespace convert::image
