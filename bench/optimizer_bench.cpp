// Times the optimizer run on a folder of scanned PDFs and prints the size of
// every output, so run_optimizer_bench.sh can set them beside ghostscript and
// the qpdf program on the same files.
//   optimizer_bench --generate <folder>
//   optimizer_bench --level <1-9> <source folder> <save folder>

#include "app/runstate.h"
#include "optimizer/optimizerrun.h"
#include "support/pdfmaker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>

namespace
{

// Letter pages at 300 dpi, colour and grey, as JPEG (quality 90) and as Flate.
void generate(const QString &folder)
{
    QDir().mkpath(folder);
    using pdfmaker::Filter;
    using pdfmaker::Space;
    const struct {
        const char *name;
        Space space;
        Filter filter;
    } kinds[] = {{"colour-jpeg", Space::Rgb, Filter::Jpeg90},
                 {"grey-jpeg", Space::Gray, Filter::Jpeg90},
                 {"colour-flate", Space::Rgb, Filter::Flate},
                 {"grey-flate", Space::Gray, Filter::Flate}};
    for (const auto &kind : kinds) {
        const QString path = QDir(folder).filePath(QString("%1.pdf").arg(kind.name));
        if (!QFileInfo::exists(path))
            pdfmaker::write(
                path, {{kind.space, kind.filter, 2550, 3300, 1}, {kind.space, kind.filter, 2550, 3300, 2}});
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "--generate") {
        generate(args[2]);
        return 0;
    }
    if (args.size() != 5 || args[1] != "--level") {
        std::fputs("usage: optimizer_bench --generate <folder> | --level <1-9> <sources> <save folder>\n",
                   stderr);
        return 2;
    }
    pdfoptimizer::OptimizerJobs jobs;
    for (const QFileInfo &file : QDir(args[3]).entryInfoList({"*.pdf"}, QDir::Files, QDir::Name))
        jobs.push_back({qint64(jobs.size()), file.absoluteFilePath(), {}});
    OptimizerOptions options{args[4], args[2].toInt(), 0, false};
    RunState state;
    pdfoptimizer::OptimizerResults results;
    QElapsedTimer timer;
    timer.start();
    pdfoptimizer::run(options, jobs, state, results);
    std::printf("ms %lld\n", static_cast<long long>(timer.elapsed()));
    for (const pdfoptimizer::RowResult &row : results.take())
        std::printf("%s %lld\n", qPrintable(QFileInfo(row.output).fileName()),
                    static_cast<long long>(QFileInfo(row.output).size()));
    return 0;
}
