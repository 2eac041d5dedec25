// Documents read from a slow mount: run_slowmount_bench.sh mounts a folder
// of documents through FUSE with every read slowed (../shared/tools/slow-mount,
// reads that bypass the page cache, as a network share's can) and starts this
// program once for each run on the files there. Each prints what its run
// made (the row or the lines, the outputs' pages), then "seconds <wall>"
// last. Not part of CI.
//   slowmount_bench --make DIR                    small.pdf (113 KB), book.pdf (5 MB), large.pdf (30 MB),
//                                                 strip.tif (a page of one 4 MB strip)
//   slowmount_bench --list FILE                   the conversion list's probe of FILE
//   slowmount_bench --merged-pdf OUT FILE PAGES   pages 1-PAGES of FILE into OUT/All.pdf
//   slowmount_bench --merged-tiff OUT FILE PAGES  pages 1-PAGES of FILE into one TIFF at 72 dpi

#include "benchoutputs.h"
#include "benchsupport.h"
#include "convert/image/imagerun.h"
#include "convert/image/naming.h"
#include "convert/imagerunfixture.h"
#include "lists/docmaker.h"
#include "lists/fileprobe.h"
#include "pdf/pdfrun.h"
#include "platform/tiffreader.h"
#include "run/runstate.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>

namespace
{

using benchsupport::row;
using benchsupport::say;
using benchsupport::sayOutputs;

int make(const QString &dir)
{
    QDir().mkpath(dir);
    const bool made =
        benchsupport::writeOfficePdf(QDir(dir).filePath("small.pdf"), 2, 210) &&
        benchsupport::writeOfficePdf(QDir(dir).filePath("book.pdf"), 40, 327) &&
        benchsupport::writeOfficePdf(QDir(dir).filePath("large.pdf"), 60, 667) &&
        (QFile::exists(QDir(dir).filePath("strip.tif")) ||
         docmaker::makeTiff(
             QDir(dir).filePath("strip.tif"),
             {{.width = 1400, .height = 1000, .compression = COMPRESSION_NONE, .rowsPerStrip = 1000}}));
    for (const char *name : {"small.pdf", "book.pdf", "large.pdf", "strip.tif"})
        say(QStringLiteral("made %1 %2 bytes").arg(name).arg(QFileInfo(QDir(dir).filePath(name)).size()));
    return made ? 0 : 1;
}

int list(const QString &file)
{
    const QFileInfo info(file);
    const lists::FileFacts facts =
        lists::probeFile({info.absoluteFilePath(), info.fileName()}, lists::AddSource::FileDialogOrDrop);
    if (facts.accepted)
        say(QStringLiteral("listed %1 pages %2").arg(info.fileName()).arg(facts.pageCount));
    else
        say(QStringLiteral("refused ") + facts.refusal);
    return facts.accepted ? 0 : 1;
}

void sayLines(const RunState &state)
{
    for (const QString &line : imagerunfixture::lines(state))
        say(QStringLiteral("line ") + line);
}

int mergedPdf(const QString &out, const QString &file, qint64 pages)
{
    ConversionRun run = imagerunfixture::mergedPdfRun(out);
    run.jobs.push_back(row(file, pages));
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    sayLines(state);
    sayOutputs(out);
    return 0;
}

int mergedTiff(const QString &out, const QString &file, qint64 pages)
{
    ConversionRun run = imagerunfixture::conversion(convert::image::modes::merged, out);
    run.options.mdotperinch = 72;
    run.jobs.push_back(row(file, pages));
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());
    sayLines(state);
    sayOutputs(out);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString what = args[1];
    QElapsedTimer clock;
    clock.start();
    int rc = 2;
    const auto freshOut = [&] {
        QDir(args[2]).removeRecursively();
        QDir().mkpath(args[2]);
    };
    if (what == "--make") {
        rc = make(args[2]);
    } else if (what == "--list") {
        rc = list(args[2]);
    } else if (what == "--merged-pdf" && args.size() == 5) {
        freshOut();
        rc = mergedPdf(args[2], args[3], args[4].toLongLong());
    } else if (what == "--merged-tiff" && args.size() == 5) {
        freshOut();
        rc = mergedTiff(args[2], args[3], args[4].toLongLong());
    }
    std::printf("seconds %.1f\n", double(clock.elapsed()) / 1000);
    return rc;
}
