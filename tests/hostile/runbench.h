#pragma once
// Whole runs over files in a folder, as the tables of whole runs drive them
// (hostile files between good ones; the same runs on a loaded machine): a
// bench of folders, the runs started on it as the application starts them,
// and what a test checks after a run: the status lines, whether any input
// changed, and whether any work file of ours was left behind.

#include "automator/hotfolderloop.h"
#include "automator/tiffoutput.h"
#include "automator/wakeup.h"
#include "bates/batesfixture.h"
#include "bates/batesrun.h"
#include "convert/image/imagerun.h"
#include "convert/image/naming.h"
#include "convert/imagerunfixture.h"
#include "lists/fileprobe.h"
#include "lists/previewloader.h"
#include "optimizer/optimizerrun.h"
#include "pdf/pdfrun.h"
#include "platform/tiffreader.h"
#include "run/runstate.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

namespace runbench
{

// The runs a file is taken by, for the tables that try each.
enum class RunKind { List, MergedTiff, OneTiffEach, MergedPdf, Optimizer, Bates, HotFolder };

// What the lines of a run over "good-1.pdf" and "good-2.pdf" name its
// outputs by.
inline QStringList outputNames(RunKind run)
{
    switch (run) {
    case RunKind::MergedTiff:
        return {"All.tif"};
    case RunKind::MergedPdf:
        return {"All.pdf"};
    case RunKind::Optimizer: // each output's line names its source
    case RunKind::Bates:
        return {"good-1.pdf", "good-2.pdf"};
    default:
        return {"good-1.TIF", "good-2.TIF"};
    }
}

// Lines that only say a file is being taken, not what became of it.
inline bool progressLine(const QString &line)
{
    return line.startsWith(QLatin1String("Now Adding Bates Numbering to")) ||
           line.startsWith(QLatin1String("Compressing ")) ||
           line.endsWith(QLatin1String("is being Processed")) || line.startsWith(QLatin1String("Working On"));
}

// A file a run is given, and how many pages of it (all of them).
struct Source {
    QString name;
    qint64 pages = 1;
    Source(const QString &n, qint64 p = 1) : name(n), pages(p) {}
    Source(const char *n, qint64 p = 1) : name(QString::fromUtf8(n)), pages(p) {}
};
using Sources = QList<Source>;

// Each file once, one page of it.
inline Sources firstPages(const QStringList &files)
{
    Sources sources;
    for (const QString &file : files)
        sources << Source(file);
    return sources;
}

// The folders of a bench below its root: "in" (the files a run is given, and
// the hot folder), "out" (where it saves), "tmp" (its work files and those of
// the programs it starts, once takeTemporaryFolder() has made it theirs) and
// "moved" (where the hot folder moves a file it has done).
class Bench
{
public:
    explicit Bench(const QString &root) : m_root(root)
    {
        for (const char *name : {"in", "out", "tmp", "moved"})
            m_ready = QDir().mkpath(folder(name)) && m_ready;
    }

    bool ready() const { return m_ready; }
    QString root() const { return m_root; }
    QString folder(const char *name) const { return QDir(m_root).filePath(QString::fromUtf8(name)); }
    // A file a run is given: in "in", or, named "share/<name>", in the
    // folder standing for a share (useShare()).
    QString in(const QString &name) const
    {
        if (!m_share.isEmpty() && name.startsWith(QLatin1String("share/")))
            return m_share + name.mid(5);
        return folder("in") + u'/' + name;
    }
    // The folder that files named "share/<name>" lie in.
    void useShare(const QString &folder) { m_share = folder; }
    // Where the image runs and the PDF runs save: "out", or `folder`.
    void saveIn(const QString &folder) { m_out = folder; }
    QString out() const { return m_out.isEmpty() ? folder("out") : m_out; }

    // Stops the run under way on another thread (but the list's and the hot
    // folder's), as the Stop button does, or as the window's Quit does
    // (`quit`); false when none is under way.
    bool stop(bool quit = false) const
    {
        QMutexLocker lock(&m_runMutex);
        if (m_running && quit)
            m_running->requestAbandon();
        else if (m_running)
            m_running->requestStop();
        return m_running != nullptr;
    }

    // Every run from now on calls `watcher` with each of its lines as it is
    // said (RunState::setLineWatcher), to act at an exact point of the run.
    void watchLines(std::function<void(const QString &)> watcher) { m_watcher = std::move(watcher); }

    // The run's own work files, and those of the programs it starts from now
    // on, go into "tmp", where workFilesLeft() looks for them.
    void takeTemporaryFolder() const { qputenv("TMPDIR", QFile::encodeName(folder("tmp"))); }

    // The SHA-256 of every file below "in" and "moved", by content: the same
    // before and after means nothing was changed, wherever a run moved it.
    QList<QByteArray> digests() const
    {
        QStringList folders{folder("in"), folder("moved")};
        if (!m_share.isEmpty())
            folders << m_share;
        return testsupport::contentDigests(folders);
    }

    // Every name of ours below the root: a temporary, a work folder.
    QStringList workFilesLeft() const
    {
        QStringList roots{m_root};
        if (!m_share.isEmpty())
            roots << m_share;
        return testsupport::workNamesBelow(roots);
    }

    // The image run of `mode` (a single TIFF, a merged TIFF, JPEG, text ...):
    // its status lines.
    QStringList imageRun(const QString &mode, const Sources &files) const
    {
        ConversionRun run = imagerunfixture::conversion(mode, out());
        for (const Source &file : files)
            run.jobs.push_back(job(file));
        RunState state;
        const Running running(*this, state);
        convert::image::processall(run, state, convert::ImageRunPolicy::current());
        return imagerunfixture::lines(state);
    }

    // Every file into one PDF, "All.pdf"; `each`: each file into a PDF of
    // its own.
    QStringList mergedPdf(const Sources &files, bool each = false) const
    {
        ConversionRun run = imagerunfixture::mergedPdfRun(out());
        if (each)
            run.options.mimageformat = QStringLiteral("Extract One File to One PDF File");
        for (const Source &file : files) {
            lists::ConversionJobRow row = job(file);
            row.ispdf = file.name.endsWith(".pdf");
            run.jobs.push_back(row);
        }
        RunState state;
        const Running running(*this, state);
        pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
        return imagerunfixture::lines(state);
    }

    QStringList optimizer(const QStringList &files) const
    {
        pdfoptimizer::OptimizerJobs jobs;
        for (const QString &file : files)
            jobs.push_back({qint64(jobs.size()), in(file), {}});
        RunState state;
        const Running running(*this, state);
        pdfoptimizer::OptimizerResults results;
        pdfoptimizer::run({out(), 9, 0, false}, jobs, state, results);
        return imagerunfixture::lines(state);
    }

    QStringList bates(const QStringList &files) const
    {
        std::vector<bates::BatesJob> jobs;
        for (const QString &file : files)
            jobs.push_back({in(file), QFileInfo(file).fileName(), {}});
        RunState state;
        const Running running(*this, state);
        bates::batesprocessall(batestest::optionsWith(out()), jobs, state, [] {});
        return imagerunfixture::lines(state);
    }

    // The files that lie in "in", taken by the hot folder at once as they
    // lie there and moved to "moved" once done: two looks, the second of
    // which takes them all and returns when they are done. `quietLook`: one
    // more once the files that do not end as a PDF ends have been quiet for
    // a period, when they are taken too. `hot`: another hot folder than "in"
    // (the share's); `filesAtOnce`: the files converted at once (0: as many
    // as the cores suit), 1 takes them one after another, oldest first.
    QStringList hotFolder(bool quietLook = false, const QString &hot = {}, int filesAtOnce = 0) const
    {
        AutomatorOptions options;
        options.adpi = QStringLiteral("72");
        options.atiffcompression = QStringLiteral("LZW");
        options.ahotfolder = hot.isEmpty() ? folder("in") : hot;
        options.asavein = out();
        options.aafterprocessing = 1;
        options.amovefolder = folder("moved");
        std::atomic<bool> stop{false};
        automator::Wakeup wakeup;
        QMutex mutex;
        QStringList lines;
        // A file that does not open is parked only once it has been quiet for
        // a while: here at once, as it never changes.
        automator::HotFolderLoop loop(
            options, automator::applicationTiffWriter(),
            [&](const QString &line) {
                QMutexLocker lock(&mutex);
                lines << line;
            },
            stop, wakeup, automator::LoopTiming{100, 10, 0, filesAtOnce, {}});
        loop.pass();
        loop.pass();
        if (quietLook) {
            QThread::msleep(150);
            loop.pass();
        }
        return lines;
    }

    // Each file as the list takes it: "listed <name>", or its refusal.
    QStringList listed(const QStringList &files) const
    {
        QStringList lines;
        for (const QString &file : files) {
            const QString name = QFileInfo(file).fileName();
            const lists::FileFacts facts =
                lists::probeFile({in(file), name}, lists::AddSource::FileDialogOrDrop);
            lines << (facts.accepted ? QStringLiteral("listed %1").arg(name) : facts.refusal);
        }
        return lines;
    }

    // What the run of `kind` said over `files` (their first pages); the hot
    // folder takes the files of `hot` one after another.
    QStringList run(RunKind kind, const QStringList &files, const QString &hot = {}) const
    {
        switch (kind) {
        case RunKind::List:
            return listed(files);
        case RunKind::MergedTiff:
            return imageRun(convert::image::modes::merged, firstPages(files));
        case RunKind::OneTiffEach:
            return imageRun(convert::image::modes::oneFile, firstPages(files));
        case RunKind::MergedPdf:
            return mergedPdf(firstPages(files));
        case RunKind::Optimizer:
            return optimizer(files);
        case RunKind::Bates:
            return bates(files);
        case RunKind::HotFolder:
            return hotFolder(false, hot, 1);
        }
        return {};
    }

    // Whether the one-page files `first` and `last` both came out of the run
    // of `kind` into "out".
    bool outputsOf(RunKind kind, const QString &first, const QString &last) const
    {
        const QString out = folder("out");
        switch (kind) {
        case RunKind::List:
            return true;
        case RunKind::MergedTiff:
            return testsupport::runTool("tiffinfo", {out + "/All.tif"})
                       .standardOutput.count("TIFF Directory at") == 2;
        case RunKind::MergedPdf:
            return testsupport::runTool("qpdf", {"--show-npages", out + "/All.pdf"})
                       .standardOutput.trimmed() == "2";
        default:
            return testsupport::holdsOutputOf(out, first) && testsupport::holdsOutputOf(out, last);
        }
    }

    // Whether the preview of the file's first page shows a picture. `full`:
    // the full-page view's, of up to 6000 pixels a side.
    bool previewShown(const QString &file, bool full) const
    {
        return !(full ? lists::loadFullPage(in(file), 1, {})
                      : lists::loadPreviewPage(in(file), 1, {}, QSize(400, 400)))
                    .image.isNull();
    }

private:
    lists::ConversionJobRow job(const Source &file) const
    {
        const QFileInfo path(in(file.name));
        return imagerunfixture::job(path.absolutePath(), path.fileName(), file.pages,
                                    file.pages == 1 ? QStringLiteral("1")
                                                    : QStringLiteral("1-%1").arg(file.pages));
    }

    // The run under way, for stop().
    struct Running {
        const Bench &bench;
        Running(const Bench &b, RunState &state) : bench(b)
        {
            if (bench.m_watcher)
                state.setLineWatcher(bench.m_watcher);
            QMutexLocker lock(&bench.m_runMutex);
            bench.m_running = &state;
        }
        ~Running()
        {
            QMutexLocker lock(&bench.m_runMutex);
            bench.m_running = nullptr;
        }
        Running(const Running &) = delete;
        Running &operator=(const Running &) = delete;
    };

    QString m_root;
    QString m_share;
    QString m_out;
    bool m_ready = true;
    mutable QMutex m_runMutex;
    mutable RunState *m_running = nullptr;
    std::function<void(const QString &)> m_watcher;
};

} // namespace runbench
