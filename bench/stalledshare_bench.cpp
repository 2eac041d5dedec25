// Documents on a share that stopped answering: run_stalledshare_bench.sh
// mounts a folder through FUSE (../shared/tools/slow-mount --stall), whose
// reads of the files named by its flag never return past their first 64 KB,
// and starts this program once for each run over a good file, a stalled one
// and a good one. Each prints what its run made (the rows or the lines, the
// outputs' pages), when each line came, and "seconds <wall>" last; with
// --stop-after it stops the run (as Quit does) that many seconds in and
// prints how long the run took to end after that; --press-stop-after does the
// same with the Stop command alone. With --share-goes FLAG TEXT the mount's
// flag is written (TEXT in FLAG: its paths stall) as the run begins its
// second file, as when a Save In folder's share goes away while a run writes
// there; --on-share leaves OUT as it is, neither emptied nor listed (on a
// share held gone either would never return; the script looks at it from the
// mount's source side). Not part of CI.
//   stalledshare_bench --make-many DIR N               g01.pdf ... (2 pages each)
//   stalledshare_bench --make DIR                      good1.pdf, good2.pdf (2 pages each), stalled.pdf (300
//   KB) stalledshare_bench [--stop-after S] --list FILE...            the conversion list's load
//   stalledshare_bench [--stop-after S] --merged-tiff OUT FILE... every page into one TIFF at 72 dpi
//   stalledshare_bench [--stop-after S] --merged-pdf OUT FILE...  every page into OUT/All.pdf
//   stalledshare_bench [--stop-after S] --tiff-per-file OUT FILE... each file into OUT/<name>.tif
//   stalledshare_bench [--stop-after S] --bates OUT FILE...       Bates numbers into copies in OUT
//   stalledshare_bench [--stop-after S] --optimizer OUT FILE...   compressed copies in OUT
//   stalledshare_bench --hotfolder HOT OUT SECONDS     the automator over HOT for SECONDS, then stopped

#include "bates/batesfixture.h"
#include "bates/batesrun.h"
#include "benchoutputs.h"
#include "benchsupport.h"
#include "convert/image/imagerun.h"
#include "convert/image/naming.h"
#include "convert/imagerunfixture.h"
#include "hotfolderrun.h"
#include "lists/listloader.h"
#include "optimizer/optimizerrun.h"
#include "pdf/pdfrun.h"
#include "platform/child.h"
#include "platform/filecalls.h"
#include "platform/tiffreader.h"
#include "run/runstate.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <thread>

namespace
{

using benchsupport::row;
using benchsupport::say;
using benchsupport::sayOutputs;

QElapsedTimer clock_;

QString at()
{
    return QString::number(double(clock_.elapsed()) / 1000, 'f', 1);
}

int make(const QString &dir)
{
    QDir().mkpath(dir);
    const bool made = benchsupport::writeOfficePdf(QDir(dir).filePath("good1.pdf"), 2, 20) &&
                      benchsupport::writeOfficePdf(QDir(dir).filePath("good2.pdf"), 2, 20) &&
                      benchsupport::writeOfficePdf(QDir(dir).filePath("stalled.pdf"), 6, 300);
    for (const char *name : {"good1.pdf", "good2.pdf", "stalled.pdf"})
        say(QStringLiteral("made %1 %2 bytes").arg(name).arg(QFileInfo(QDir(dir).filePath(name)).size()));
    return made ? 0 : 1;
}

// Every listed file as the list would have it; the stalled file is listed
// with the pages the test made it with, as if it was listed before its share
// stopped.
std::vector<lists::ConversionJobRow> rows(const QStringList &files)
{
    std::vector<lists::ConversionJobRow> all;
    for (const QString &file : files)
        all.push_back(row(file, file.contains("stalled") ? 6 : 2));
    return all;
}

// Quit (true) or the Stop command alone (false) ends a run stopped part way.
bool quits = true;

// The mount's flag file and the text it is given when the share is to go
// away part way through a run (empty: it stays as it is).
QString shareFlag;
QString shareText;

// The share goes away once the run has begun its second file (or its merge
// into one PDF).
void shareGoesWhen(const QStringList &lines)
{
    if (shareFlag.isEmpty())
        return;
    qsizetype begun = 0;
    for (const QString &line : lines)
        begun += line.endsWith(QLatin1String(".pdf is being Processed")) ? 1 : 0;
    // A merged PDF says no file's start, only that its merge has begun.
    if (begun < 2 && !lines.contains(QStringLiteral("Merging All PDF Files")))
        return;
    QFile flag(shareFlag);
    if (flag.open(QIODevice::WriteOnly) && flag.write(shareText.toUtf8()) == shareText.toUtf8().size())
        say(QStringLiteral("share went away at %1 s").arg(at()));
    else
        say(QStringLiteral("share flag %1 could not be written").arg(shareFlag));
    shareFlag.clear();
}

// Whether OUT lies on the mount: neither emptied nor listed.
bool onShare = false;

void showOutputs(const QString &out)
{
    if (!onShare)
        showOutputs(out);
}

// Runs `body` on a thread of its own while this one follows its lines as they
// come; stops it (as Quit or Stop does) `stopAfter` seconds in when that is
// >= 0.
void follow(RunState &state, double stopAfter, const std::function<void()> &body)
{
    state.begin();
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        body();
        ended = true;
    });
    QStringList shown;
    qint64 stoppedAt = -1;
    const auto show = [&] {
        const QStringList now = imagerunfixture::lines(state);
        for (qsizetype i = shown.size(); i < now.size(); ++i)
            if (!now[i].endsWith(QLatin1String("is being Processed")))
                say(QStringLiteral("line %1 s: %2").arg(at(), now[i]));
        shareGoesWhen(now);
        shown = now;
    };
    while (!ended) {
        show();
        if (stopAfter >= 0 && stoppedAt < 0 && clock_.elapsed() >= qint64(stopAfter * 1000)) {
            stoppedAt = clock_.elapsed();
            // The window's Quit ends every call that waits on a file before
            // it abandons its runs.
            if (quits) {
                platform::filecalls::quitAll();
                state.requestAbandon();
            } else {
                state.requestStop();
            }
            say(QStringLiteral("stopped at %1 s").arg(at()));
        }
        QThread::msleep(20);
    }
    worker.join();
    show();
    if (stoppedAt >= 0)
        say(QStringLiteral("ended %1 s after the stop")
                .arg(double(clock_.elapsed() - stoppedAt) / 1000, 0, 'f', 2));
}

int list(const QStringList &files, double stopAfter)
{
    auto loader = std::make_unique<lists::ListLoader>();
    lists::LoadJob job;
    for (const QString &file : files)
        job.files.push_back({QFileInfo(file).absoluteFilePath(), QFileInfo(file).fileName()});
    QEventLoop waiting;
    job.rows = [](std::vector<lists::LoadedFile> &&batch) {
        for (const lists::LoadedFile &loaded : batch)
            say(QStringLiteral("row %1 s: %2 pages %3")
                    .arg(at(), loaded.file.name, loaded.row.cells[lists::PageCountCell]));
        return int(batch.size());
    };
    job.done = [&](int added, const QStringList &notes) {
        for (const QString &note : notes)
            say(QStringLiteral("line %1 s: %2").arg(at(), note));
        say(QStringLiteral("listed %1").arg(added));
        waiting.quit();
    };
    QObject::connect(loader.get(), &lists::ListLoader::idle, &waiting, &QEventLoop::quit);
    loader->load(std::move(job));
    qint64 stoppedAt = -1;
    if (stopAfter >= 0)
        QTimer::singleShot(int(stopAfter * 1000), [&] {
            stoppedAt = clock_.elapsed();
            say(QStringLiteral("stopped at %1 s").arg(at()));
            loader->cancel();
            waiting.quit();
        });
    waiting.exec();
    // Its thread is waited for as the window's list waits for it when it goes.
    loader.reset();
    if (stoppedAt >= 0)
        say(QStringLiteral("ended %1 s after the stop")
                .arg(double(clock_.elapsed() - stoppedAt) / 1000, 0, 'f', 2));
    return 0;
}

// Every page into one TIFF at 72 dpi (`mode` merged), or one TIFF for each
// file (`mode` one file).
int tiffRun(const QString &mode, const QString &out, const QStringList &files, double stopAfter)
{
    ConversionRun run = imagerunfixture::conversion(mode, out);
    run.jobs = rows(files);
    RunState state;
    follow(state, stopAfter,
           [&] { convert::image::processall(run, state, convert::ImageRunPolicy::current()); });
    showOutputs(out);
    return 0;
}

int mergedPdf(const QString &out, const QStringList &files, double stopAfter)
{
    ConversionRun run = imagerunfixture::mergedPdfRun(out);
    run.jobs = rows(files);
    RunState state;
    follow(state, stopAfter, [&] { pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current()); });
    showOutputs(out);
    return 0;
}

int batesRun(const QString &out, const QStringList &files, double stopAfter)
{
    const BatesOptions o = batestest::optionsWith(out);
    std::vector<bates::BatesJob> jobs;
    for (const QString &file : files)
        jobs.push_back({QFileInfo(file).absoluteFilePath(), QFileInfo(file).fileName(), {}});
    RunState state;
    follow(state, stopAfter, [&] { bates::batesprocessall(o, jobs, state, {}); });
    showOutputs(out);
    return 0;
}

int optimizer(const QString &out, const QStringList &files, double stopAfter)
{
    pdfoptimizer::OptimizerJobs jobs;
    for (const QString &file : files)
        jobs.push_back({qint64(jobs.size()), QFileInfo(file).absoluteFilePath(), {}});
    const OptimizerOptions options{QDir(out).absolutePath(), 5, 0, false};
    RunState state;
    pdfoptimizer::OptimizerResults results;
    follow(state, stopAfter, [&] { pdfoptimizer::run(options, jobs, state, results); });
    showOutputs(out);
    return 0;
}

int hotFolder(const QString &hot, const QString &out, double seconds)
{
    auto loop = std::make_unique<benchsupport::HotFolderRun>(
        hot, out, QStringLiteral("LZW"), QStringLiteral("72"),
        [](const QString &line) { say(QStringLiteral("line %1 s: %2").arg(at(), line)); });
    QThread::msleep(qint64(seconds * 1000));
    const qint64 stoppedAt = clock_.elapsed();
    say(QStringLiteral("stopped at %1 s").arg(at()));
    loop.reset();
    say(QStringLiteral("ended %1 s after the stop")
            .arg(double(clock_.elapsed() - stoppedAt) / 1000, 0, 'f', 2));
    showOutputs(out);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    clock_.start();
    double stopAfter = -1;
    if (args.size() >= 2 && (args[0] == "--stop-after" || args[0] == "--press-stop-after")) {
        quits = args[0] == "--stop-after";
        stopAfter = args[1].toDouble();
        args = args.mid(2);
    }
    if (args.size() >= 3 && args[0] == "--share-goes") {
        shareFlag = args[1];
        shareText = args[2];
        args = args.mid(3);
    }
    if (!args.isEmpty() && args[0] == "--on-share") {
        onShare = true;
        args = args.mid(1);
    }
    if (args.size() < 2)
        return 2;
    const QString what = args.takeFirst();
    const auto freshOut = [&] {
        if (onShare)
            return;
        QDir(args[0]).removeRecursively();
        QDir().mkpath(args[0]);
    };
    int rc = 2;
    if (what == "--make") {
        rc = make(args[0]);
    } else if (what == "--make-many" && args.size() == 2) {
        QDir().mkpath(args[0]);
        rc = 0;
        for (int i = 1; i <= args[1].toInt(); ++i)
            if (!benchsupport::writeOfficePdf(
                    QDir(args[0]).filePath(QStringLiteral("g%1.pdf").arg(i, 2, 10, QChar('0'))), 2, 20))
                rc = 1;
        say(QStringLiteral("made %1 files in %2").arg(args[1], args[0]));
    } else if (what == "--list") {
        rc = list(args, stopAfter);
    } else if (what == "--hotfolder" && args.size() == 3) {
        QDir().mkpath(args[1]);
        rc = hotFolder(args[0], args[1], args[2].toDouble());
    } else if (args.size() >= 2) {
        freshOut();
        const QString out = args.takeFirst();
        if (what == "--merged-tiff")
            rc = tiffRun(convert::image::modes::merged, out, args, stopAfter);
        else if (what == "--tiff-per-file")
            rc = tiffRun(convert::image::modes::oneFile, out, args, stopAfter);
        else if (what == "--merged-pdf")
            rc = mergedPdf(out, args, stopAfter);
        else if (what == "--bates")
            rc = batesRun(out, args, stopAfter);
        else if (what == "--optimizer")
            rc = optimizer(out, args, stopAfter);
    }
    say(QStringLiteral("children let go and not ended %1").arg(platform::childrenLetGo().size()));
    say(QStringLiteral("seconds %1").arg(at()));
    return rc;
}
