#include "pdf/pdfrun.h"

#include "convert/noclobber.h"
#include "convert/pageranges.h"
#include "convert/sourcedocument.h"
#include "pagehelper/pagehelperpool.h"
#include "pdf/outputnames.h"
#include "pdf/overlay.h"
#include "pdf/pagegeometry.h"
#include "pdf/pdfbuilder.h"
#include "pdf/pdfpages.h"
#include "pdf/pdfsave.h"
#include "pdf/qfprocess.h"
#include "platform/allocator.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "run/readerfailures.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <map>
#include <memory>
#include <optional>

namespace pdfoutput
{
namespace
{
enum class Mode { Merge, OneFile, SinglePage, None };

Mode modeOf(const QString &format)
{
    const auto is = [&](const char *row) {
        return format.compare(QLatin1String(row), Qt::CaseInsensitive) == 0;
    };
    if (is("Merge All Documents to a Single PDF File"))
        return Mode::Merge;
    if (is("Extract One File to One PDF File"))
        return Mode::OneFile;
    if (is("Extract to Multiple Single Page PDF Files"))
        return Mode::SinglePage;
    return Mode::None;
}

bool isNone(const QString &position)
{
    return position.trimmed().compare(QLatin1String("None"), Qt::CaseInsensitive) == 0;
}

QString sizeKey(const char *what, const QSizeF &size)
{
    return QStringLiteral("%1 %2x%3").arg(QLatin1String(what)).arg(size.width()).arg(size.height());
}

// One row's source, opened once for the row; its file is closed when the row
// is done (an output still holding its pages reopens it to write them).
struct RowSource {
    const lists::ConversionJobRow *row = nullptr;
    QString path;
    bool ispdf = false;
    std::shared_ptr<pdf::PdfSource> pdf;
    std::optional<convert::SourceDocument> picture;
    int pagecount = 0;

    RowSource() = default;
    RowSource(const RowSource &) = delete;
    RowSource &operator=(const RowSource &) = delete;
    ~RowSource()
    {
        if (pdf)
            pdf->closeFile();
    }
};

class PdfRun
{
public:
    PdfRun(const ConversionRun &run, RunState &state, const pdf::PdfRunPolicy &policy)
        : m_run(run), m_o(run.options), m_state(state), m_policy(policy),
          m_names(convert::OutputNames::pathsOf(run.jobs))
    {
        m_resize = {m_o.mresizingmethod, m_o.mpicwidth,  m_o.mpicheight,
                    m_o.mpercentage,     m_o.mpapersize, m_o.mkeepaspectratio};
        m_caption = {m_o.mtextcaption, m_o.mtextalignment,     m_o.mtextfonttype, run.captionColor,
                     m_o.mtextsize,    m_o.mtexttransparencyp, m_o.mtextxpad,     m_o.mtextypad};
        m_watermark = {m_o.mwatermarkalignment, m_o.mwatermarksizep, m_o.mwatermarktransparencyp,
                       m_o.mwaterxpad, m_o.mwaterypad};
    }

    void run()
    {
        const Mode mode = modeOf(m_o.mimageformat);
        if (mode != Mode::None)
            readPdfSources();
        if (mode == Mode::Merge)
            merge();
        else if (mode == Mode::OneFile)
            oneFile();
        else if (mode == Mode::SinglePage)
            singlePages();
    }

private:
    const ConversionRun &m_run;
    const RunOptions &m_o;
    RunState &m_state;
    const pdf::PdfRunPolicy m_policy;
    convert::OutputNames m_names;
    QSet<QString> m_said;
    PDFCaption::ResizeRequest m_resize;
    PDFCaption::CaptionStyle m_caption;
    PDFCaption::WatermarkStyle m_watermark;
    std::map<QString, QByteArray> m_overlays;                  // drawn once per shown page size
    std::vector<const lists::ConversionJobRow *> m_mergedRows; // the merged document's inputs
    bool m_stopped = false;
    // The page reader decodes the pictures (not the PDFs): once it has failed
    // a few times in a row it is broken itself, and the pictures after that
    // are left out with their lines without waiting for it again.
    run::ReaderFailures m_readerFailures;
    // The one qf that writes this run's outputs.
    pdf::QfSession m_qf{[this] { return m_state.stopRequested(); }};

    // Where each page of the output in hand came from, for a page that only
    // fails when the output is written.
    struct PageOrigin {
        const lists::ConversionJobRow *row = nullptr;
        qint64 page = 0;
        bool ispdf = false;
    };
    std::map<int, PageOrigin> m_origins;
    // What qf read of each PDF row's source, by row, before the first row.
    std::vector<std::optional<platform::Result<std::shared_ptr<pdf::PdfSource>>>> m_pdfSources;
    // Every source read at the start, held for the whole run: the
    // descriptors its files were opened with then are what every qf of the
    // run reads them through.
    std::vector<std::shared_ptr<pdf::PdfSource>> m_held;
    // A source of the output in hand was left out of it, with its line.
    bool m_leftOut = false;

    static bool isPdf(const QString &path) { return PDFCaption::getfiletype(path) == QLatin1String("pdf"); }

    // The PDF rows' sources, read in one qf rather than a qf a row.
    void readPdfSources()
    {
        std::vector<platform::PdfBuildSource> wanted;
        std::vector<size_t> rows;
        for (size_t k = 0; k < m_run.jobs.size(); ++k) {
            const lists::ConversionJobRow &row = m_run.jobs[k];
            if (isPdf(row.path())) {
                wanted.push_back({row.path(), row.unlockpassword, {}});
                rows.push_back(k);
            }
        }
        m_pdfSources.resize(m_run.jobs.size());
        if (wanted.empty())
            return;
        auto read = pdf::PdfSource::openAll(wanted, [this] { return m_state.stopRequested(); });
        std::vector<int> descriptors;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (read[i]) {
                m_held.push_back(read[i].value());
                descriptors.push_back(read[i].value()->descriptor());
            }
            m_pdfSources[rows[i]] = std::move(read[i]);
        }
        m_qf.handDown(descriptors);
    }

    // Readies a new output's builder: its pages' origins, the lines of what
    // fails while it is written, and Stop.
    void begin(pdf::PdfBuilder &builder)
    {
        m_origins.clear();
        m_leftOut = false;
        builder.onFailure([this](const pdf::PdfBuilder::Failure &failure) { writeFailed(failure); });
        builder.stopWhen(&m_state.stopFlag());
        builder.writeThrough(&m_qf);
    }

    void writeFailed(const pdf::PdfBuilder::Failure &failure)
    {
        if (failure.overlay) {
            sayOnce(failure.error.message);
            return;
        }
        const auto origin = m_origins.find(failure.page);
        if (origin == m_origins.end()) {
            say(failure.error.message);
            return;
        }
        const lists::ConversionJobRow &row = *origin->second.row;
        if (failure.leftOut) {
            m_leftOut = true;
            fail(row, failure.error.message);
            return;
        }
        fail(row, row.name +
                      (origin->second.ispdf ? QStringLiteral(" Page ") + QString::number(origin->second.page)
                                            : QString()) +
                      QStringLiteral(": ") + failure.error.message);
    }

    void say(const QString &line) { m_state.prependtexttoadd(line); }
    void sayOnce(const QString &line)
    {
        if (!m_said.contains(line)) {
            m_said.insert(line);
            say(line);
        }
    }
    void fail(const lists::ConversionJobRow &row, const QString &line)
    {
        say(line);
        m_state.addfailedfile(row.folder, row.name);
    }

    // How the page reader did on a picture of `row`: failed itself, or read it.
    void readerDid(const lists::ConversionJobRow &row, bool failed)
    {
        if (m_readerFailures.note(qint64(&row - m_run.jobs.data()), failed))
            say(run::ReaderFailures::givenUpLine());
    }

    bool stopNow()
    {
        if (!m_stopped && m_state.stopRequested()) {
            m_stopped = true;
            say(QStringLiteral("Processing Terminated by User "));
        }
        return m_stopped;
    }

    // Opens the row's source; false (and a line) when it cannot be read.
    bool openRow(size_t k, const lists::ConversionJobRow &row, RowSource &source)
    {
        source.row = &row;
        source.path = row.path();
        source.ispdf = isPdf(source.path);
        if (source.ispdf) {
            auto opened = m_pdfSources[k] ? std::move(*m_pdfSources[k])
                                          : pdf::PdfSource::open(source.path, row.unlockpassword,
                                                                 [this] { return m_state.stopRequested(); });
            m_pdfSources[k].reset();
            if (!opened) {
                if (opened.kind() != platform::ErrorKind::Stopped)
                    fail(row, opened.message());
                return false;
            }
            source.pdf = opened.value();
            // Another file under its name, or the file changed, since the run
            // read it at its start: its pages and sizes no longer hold. One
            // whose share stopped answering is left out as such.
            if (const std::optional<platform::Error> why = source.pdf->notAsRead()) {
                if (why->kind != platform::ErrorKind::Stopped)
                    fail(row, why->message);
                return false;
            }
            source.pagecount = source.pdf->pageCount();
            return true;
        }
        // A TIFF's pages are counted by the page reader when it is opened.
        const bool tiff = convert::sourceKind(row.name) == convert::SourceKind::Tiff;
        if (tiff && m_readerFailures.givenUp()) {
            fail(row, run::readerFailedLine(row.name));
            return false;
        }
        auto opened = convert::SourceDocument::open(row, &m_state.stopFlag());
        if (!opened) {
            // A stop ended its count: the run ends at the next row.
            if (opened.kind() == platform::ErrorKind::Stopped)
                return false;
            fail(row, opened.message());
            if (opened.kind() == platform::ErrorKind::ReaderFailed)
                readerDid(row, true);
            return false;
        }
        if (tiff)
            readerDid(row, false);
        source.picture.emplace(std::move(opened).value());
        source.pagecount = source.picture->pageCount();
        return true;
    }

    // Adds the page to the builder with its resizing, caption and watermark;
    // false when the page could not be made (a line says why).
    bool compose(pdf::PdfBuilder &builder, const RowSource &source, qint64 page, qint64 totalpage,
                 bool islast)
    {
        const lists::ConversionJobRow &row = *source.row;
        if (page < 1 || page > source.pagecount) {
            fail(row, row.name + QStringLiteral(" has no page ") + QString::number(page));
            return false;
        }
        int index = -1;
        if (source.ispdf) {
            platform::Result<int> added = addPdfPage(builder, source, static_cast<int>(page - 1));
            // A page the run's stop ended is no failure of its file.
            if (!added && added.kind() == platform::ErrorKind::Stopped)
                return false;
            if (!added) {
                fail(row, row.name + QStringLiteral(" Page ") + QString::number(page) + QStringLiteral(": ") +
                              added.message());
                return false;
            }
            index = added.value();
        } else {
            auto added = m_policy.picturesAsPages
                             ? PDFCaption::addpictureaspage(builder, *source.picture, page, m_resize,
                                                            &m_state.stopFlag(), m_readerFailures.givenUp())
                             : PDFCaption::addpicturepage(builder, *source.picture, page, m_resize,
                                                          &m_state.stopFlag(), m_readerFailures.givenUp());
            if (!added && added.kind() == platform::ErrorKind::Stopped)
                return false;
            if (!added) {
                // A stop ended its read: the run ends at the next page, no file failed.
                if (added.kind() == platform::ErrorKind::Stopped)
                    return false;
                fail(row, added.message());
                if (added.kind() == platform::ErrorKind::ReaderFailed)
                    readerDid(row, true);
                return false;
            }
            if (added->readByReader)
                readerDid(row, false);
            if (added->keptsize)
                sayOnce(QStringLiteral("The chosen size gives no page size: pages keep their own size"));
            index = added->index;
        }
        m_origins[index] = {&row, page, source.ispdf};
        stamp(builder, index, totalpage, islast);
        return true;
    }

    platform::Result<int> addPdfPage(pdf::PdfBuilder &builder, const RowSource &source, int index)
    {
        const bool asIs =
            m_o.mresizingmethod.trimmed().compare(QLatin1String("As Is"), Qt::CaseInsensitive) == 0;
        if (asIs)
            return builder.addSourcePage(source.pdf, index);
        const platform::PdfPageGeometry g = source.pdf->pageGeometry(index);
        const QSizeF shown = g.displayedSize();
        const QSize own(static_cast<int>(shown.width()), static_cast<int>(shown.height()));
        QSize target = PDFCaption::resizedsize(own, m_resize);
        if (own.isEmpty())
            return builder.addSourcePage(source.pdf, index);
        if (target.isEmpty()) {
            sayOnce(QStringLiteral("The chosen size gives no page size: pages keep their own size"));
            return builder.addSourcePage(source.pdf, index);
        }
        if (target == own)
            return builder.addSourcePage(source.pdf, index);
        return builder.addTransformedSourcePage(
            source.pdf, index, QSizeF(target),
            qpdfencryptor::pageplacement(g.mediaBox, g.rotate, QSizeF(target)));
    }

    void stamp(pdf::PdfBuilder &builder, int index, qint64 totalpage, bool islast)
    {
        const bool caption = !m_o.mtextcaption.trimmed().isEmpty() && !isNone(m_o.mtextalignment) &&
                             pageranges::shouldshowon(m_o.mtextappearon, totalpage, islast);
        const bool watermark = !isNone(m_o.mwatermarkalignment) && !m_run.watermark.isNull() &&
                               pageranges::shouldshowon(m_o.mwatermarkappearon, totalpage, islast);
        if (!caption && !watermark)
            return;
        const platform::PdfPageGeometry g = builder.pageGeometry(index);
        const QSizeF shown = g.displayedSize();
        if (!PDFCaption::canstamp(shown)) {
            sayOnce(
                QStringLiteral("A page too small or too large for a caption or a watermark is left without"));
            return;
        }
        const QTransform placement = qpdfencryptor::shownplacement(g.mediaBox, g.rotate);
        if (caption)
            layOver(builder, index, sizeKey("caption", shown), shown, placement,
                    [&] { return PDFCaption::captionoverlay(shown, m_caption); });
        if (watermark)
            layOver(builder, index, sizeKey("watermark", shown), shown, placement,
                    [&] { return PDFCaption::watermarkoverlay(shown, m_run.watermark, m_watermark); });
    }

    template <typename Draw>
    void layOver(pdf::PdfBuilder &builder, int index, const QString &key, const QSizeF &shown,
                 const QTransform &placement, Draw draw)
    {
        auto found = m_overlays.find(key);
        if (found == m_overlays.end())
            found = m_overlays.emplace(key, draw()).first;
        if (found->second.isEmpty())
            return;
        platform::Status laid = builder.addOverlay(index, found->second, key, placement, shown.height());
        if (!laid)
            sayOnce(laid.message());
    }

    // Saves a finished output; a name this run already wrote, or an input's,
    // gets "_new".
    void save(pdf::PdfBuilder &builder, const QString &wanted, const lists::ConversionJobRow &row,
              bool merged, const QString &sourceversion)
    {
        if (builder.pageCount() == 0) {
            say(QStringLiteral("Nothing to write for ") + QFileInfo(wanted).fileName());
            return;
        }
        const convert::OutputNames::Choice chosen = m_names.choose(wanted);
        const platform::Result<QString> saved =
            encryptsavepdf(builder, chosen.path, chosen.publishing, m_o, row, merged, sourceversion, m_state);
        if (!saved) {
            // An output of one source that was left out has said so.
            if (merged || !m_leftOut)
                say(saved.message());
            // The inputs it was made of could not be converted.
            if (merged)
                for (const lists::ConversionJobRow *made : m_mergedRows)
                    m_state.addfailedfile(made->folder, made->name);
            else
                m_state.addfailedfile(row.folder, row.name);
            return;
        }
        m_names.written(saved.value());
    }

    QString rowFolder(const lists::ConversionJobRow &row)
    {
        const QString folder = outputfolder(m_o.msavein, m_o.mkeeptree, row.folder, row.importroot);
        if (folder != m_o.msavein)
            platform::makeFolders(folder);
        return folder;
    }

    void pageLine(const lists::ConversionJobRow &row, qint64 page)
    {
        say(row.name + QStringLiteral(" Page ") + QString::number(page) +
            QStringLiteral(" is being Processed"));
    }

    // Adds the row's chosen pages to the builder, numbering them on from
    // totalpage; false when the run was stopped part way.
    bool composeRow(pdf::PdfBuilder &builder, const lists::ConversionJobRow &row, const RowSource &source,
                    bool lastrow, qint64 &totalpage)
    {
        const std::vector<qint64> pages = pageranges::threadgetpages(row.pagerange);
        for (size_t i = 0; i < pages.size(); ++i) {
            if (stopNow())
                return false;
            ++totalpage;
            pageLine(row, pages[i]);
            compose(builder, source, pages[i], totalpage, lastrow && i + 1 == pages.size());
        }
        return true;
    }

    // Each row in list order: its progress, Stop, its "Working On" line when
    // `announce`, its opened source. `work` gets the row, its source and
    // whether it is the last row, and returns false to end the run; false when
    // the run ended before the last row.
    template <class Work> bool forEachRow(bool announce, Work work)
    {
        const qint64 last = static_cast<qint64>(m_run.jobs.size()) - 1;
        for (qint64 k = 0; k <= last; ++k) {
            const lists::ConversionJobRow &row = m_run.jobs[static_cast<size_t>(k)];
            m_state.setnowvalue(k);
            if (stopNow())
                return false;
            if (announce)
                say(QStringLiteral("Working On ") + row.name);
            RowSource source;
            if (!openRow(static_cast<size_t>(k), row, source))
                continue;
            if (!work(row, source, k == last))
                return false;
        }
        return true;
    }

    void merge()
    {
        if (!isplainfilename(m_o.mcombinefilename)) {
            say(QStringLiteral("The merged file's name must be a file name without folders: ") +
                m_o.mcombinefilename);
            return;
        }
        const QString output = QDir(m_o.msavein).filePath(m_o.mcombinefilename);
        pdf::PdfBuilder builder(m_o.mpdfcompressionlevel);
        begin(builder);
        say(QStringLiteral("Merging All PDF Files"));
        QString sourceversion;
        qint64 totalpage = 0;
        const bool whole =
            forEachRow(false, [&](const lists::ConversionJobRow &row, RowSource &source, bool lastrow) {
                if (source.ispdf && sourceversion.trimmed().isEmpty())
                    sourceversion = source.pdf->version();
                m_mergedRows.push_back(&row);
                return composeRow(builder, row, source, lastrow, totalpage);
            });
        if (m_run.jobs.empty())
            return;
        if (!whole) {
            stoppedBefore(builder, output);
            return;
        }
        save(builder, output, m_run.jobs.front(), true, sourceversion);
    }

    // An output begun (a page in it) that a stop leaves unwritten: its line
    // names it (a stop fails no file).
    void stoppedBefore(const pdf::PdfBuilder &builder, const QString &output)
    {
        if (builder.pageCount() > 0)
            say(QFileInfo(output).fileName() + QStringLiteral(" could not be saved: the run was stopped"));
    }

    void oneFile()
    {
        forEachRow(true, [&](const lists::ConversionJobRow &row, RowSource &source, bool lastrow) {
            const QString output =
                QDir(rowFolder(row))
                    .filePath(QFileInfo(row.name).completeBaseName() + QStringLiteral(".pdf"));
            const QString sourceversion = source.ispdf ? source.pdf->version() : QString();
            pdf::PdfBuilder builder(m_o.mpdfcompressionlevel);
            begin(builder);
            if (source.ispdf && !m_policy.oneFileNewDocument)
                builder.keepViewingOf(source.pdf);
            qint64 totalpage = 0;
            if (!composeRow(builder, row, source, lastrow, totalpage)) {
                stoppedBefore(builder, output);
                return false;
            }
            save(builder, output, row, false, sourceversion);
            return true;
        });
    }

    void singlePages()
    {
        forEachRow(true, [&](const lists::ConversionJobRow &row, RowSource &source, bool lastrow) {
            const QString stem = QFileInfo(row.name).completeBaseName();
            QString folder = rowFolder(row);
            if (m_o.monefileonefolder) {
                folder = QDir(folder).filePath(stem);
                platform::makeFolders(folder);
            }
            const QString sourceversion = source.ispdf ? source.pdf->version() : QString();
            const std::vector<qint64> pages = pageranges::threadgetpages(row.pagerange);
            qint64 totalpage = 0;
            for (size_t i = 0; i < pages.size(); ++i) {
                if (stopNow())
                    return false;
                // A source that changed since the run opened it, or stopped
                // answering, gives no more pages: those it gave stand as it was.
                if (const std::optional<platform::Error> why =
                        source.ispdf ? source.pdf->notAsRead() : std::nullopt) {
                    if (why->kind != platform::ErrorKind::Stopped)
                        fail(row, why->message);
                    break;
                }
                const bool islast = lastrow && i + 1 == pages.size();
                ++totalpage;
                pageLine(row, pages[i]);
                const QString name = singlepagename(m_o.msinglenameformat, stem, pages[i],
                                                    static_cast<qint64>(i + 1), m_o.mzeropadding) +
                                     QStringLiteral(".pdf");
                if (!isplainfilename(name, stem)) {
                    say(QStringLiteral("The output name \"%1\" cannot be used").arg(name));
                    continue;
                }
                pdf::PdfBuilder builder(m_o.mpdfcompressionlevel);
                begin(builder);
                if (source.ispdf && m_policy.singlePageInfo)
                    builder.keepInfoOf(source.pdf);
                if (!compose(builder, source, pages[i], totalpage, islast))
                    continue;
                builder.pruneResources();
                save(builder, QDir(folder).filePath(name), row, false, sourceversion);
                if (m_leftOut)
                    break;
            }
            return true;
        });
    }
};
} // namespace

void processallpdf(const ConversionRun &run, RunState &state, const pdf::PdfRunPolicy &policy)
{
    // A call on a file that waits (platform/filecalls.h) ends with the run's
    // Stop or Quit; what the run writes into its folder only with a Quit.
    const platform::filecalls::StopScope stop(&state.stopFlag(), run.options.msavein);
    // The page helpers keep their documents and picture memory until the run ends.
    const auto helpers = platform::PageHelperPool::forRuns().hold();
    platform::keepLargeBuffersInHeap();
    PdfRun(run, state, policy).run();
}

} // namespace pdfoutput
