// The optimizer run as a process of its own, as the optimizer benchmarks time
// it beside their peers (run_optimizer_text_bench.sh, run_optimizer_bench.sh,
// run_optimizer_flate_bench.sh): every PDF of a folder compressed into a save
// folder at a level, each file in the bundled qf (FOLVANE_BUNDLE_DIR). It
// links the engines only, as a run needs them; its documents are made by
// peers_bench. Its status lines go to standard output, and it ends with 0
// only when every file got its output.
//   optimizer_bench --level <1-9> <source folder> <save folder>

#include "optimizer/optimizerrun.h"
#include "run/runstate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5 || args[1] != "--level") {
        std::fputs("usage: optimizer_bench --level <1-9> <source folder> <save folder>\n", stderr);
        return 2;
    }
    pdfoptimizer::OptimizerJobs jobs;
    for (const QFileInfo &file : QDir(args[3]).entryInfoList({"*.pdf"}, QDir::Files, QDir::Name))
        jobs.push_back({qint64(jobs.size()), file.absoluteFilePath(), {}});
    QDir().mkpath(args[4]);
    const OptimizerOptions options{QDir(args[4]).absolutePath(), args[2].toInt(), 0, false};
    RunState state;
    pdfoptimizer::OptimizerResults results;
    state.begin();
    pdfoptimizer::run(options, jobs, state, results);
    int written = 0;
    for (const pdfoptimizer::RowResult &row : results.take())
        written += QFileInfo::exists(row.output) ? 1 : 0;
    std::printf("%s\nfiles %lld\noutputs %d\n", qPrintable(state.texttoadd()), qint64(jobs.size()), written);
    return written == int(jobs.size()) && !jobs.empty() ? 0 : 1;
}
