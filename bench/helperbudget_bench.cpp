// Hostile pages several at once through the runs' page helpers, as
// run_helper_budget_bench.sh drives it. Not part of CI.
//   helperbudget_bench --generate <folder>
//       writes good-1..8.pdf (one Letter page each), states-1..8.pdf (a
//       page that saves the graphics state two million times), slow.pdf (a
//       page of nested forms that never finishes drawing) and objects.pdf (a
//       cross-reference stream of thirty million objects)
//   helperbudget_bench --run <out folder> <PDF>...
//       one merged TIFF run of the PDFs at 72 dpi into <out folder>; prints
//       run_ms, pages (of the merged TIFF), and the run's status lines
//   helperbudget_bench --probe <PDF>...
//       the lists' probe of the PDFs, all at once; prints probe_ms and the
//       number listed

#include "convert/conversionrun.h"
#include "convert/image/imagerun.h"
#include "convert/image/naming.h"
#include "convert/imagerunfixture.h"
#include "lists/docmaker.h"
#include "lists/fileprobe.h"
#include "platform/tiffreader.h"
#include "run/runstate.h"
#include "support/pdfbombs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtConcurrent>

#include <cstdio>

namespace
{

int generate(const QString &folder)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    bool ok = true;
    for (int i = 1; i <= 8; ++i) {
        ok = ok && docmaker::makePdf(dir.filePath(QStringLiteral("good-%1.pdf").arg(i)), 1);
        ok = ok && pdfbombs::stateBomb(dir.filePath(QStringLiteral("states-%1.pdf").arg(i)));
    }
    ok = ok && pdfbombs::slowPage(dir.filePath("slow.pdf"));
    ok = ok && pdfbombs::xrefSizeBomb(dir.filePath("objects.pdf"), 30000000);
    return ok ? 0 : 1;
}

int runFiles(const QString &out, const QStringList &files)
{
    QDir().mkpath(out);
    ConversionRun run = imagerunfixture::conversion(convert::image::modes::merged, out);
    for (const QString &file : files) {
        const QFileInfo info(file);
        run.jobs.push_back(imagerunfixture::job(info.absolutePath(), info.fileName(), 1, "1"));
    }
    RunState state;
    QElapsedTimer clock;
    clock.start();
    convert::image::processall(run, state, convert::ImageRunPolicy::current());
    std::printf("run_ms %lld\n", clock.elapsed());
    std::printf("pages %d\n", platform::probeTiff(QDir(out).filePath("All.tif")).pageCount);
    for (const QString &line : imagerunfixture::lines(state))
        std::printf("line %s\n", qPrintable(line));
    return 0;
}

int probe(const QStringList &files)
{
    QElapsedTimer clock;
    clock.start();
    const QList<lists::FileFacts> facts =
        QtConcurrent::blockingMapped<QList<lists::FileFacts>>(files, [](const QString &file) {
            return lists::probeFile({file, QFileInfo(file).fileName()}, lists::AddSource::FolderLoad);
        });
    int listed = 0;
    for (const lists::FileFacts &f : facts)
        listed += f.accepted ? 1 : 0;
    std::printf("probe_ms %lld\nlisted %d\n", clock.elapsed(), listed);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "--generate")
        return generate(args[2]);
    if (args.size() >= 4 && args[1] == "--run")
        return runFiles(args[2], args.mid(3));
    if (args.size() >= 3 && args[1] == "--probe")
        return probe(args.mid(2));
    std::fputs("usage: helperbudget_bench --generate <folder> | --run <out> <PDF>... | --probe <PDF>...\n",
               stderr);
    return 2;
}
