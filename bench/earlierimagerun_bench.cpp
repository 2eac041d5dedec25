// The image run under its earlier and its current policy on one generated
// 30-page Letter PDF, to one merged LZW TIFF at 72 dpi, zoom 1:
//   earlierimagerun_bench --data=DIR --generate   makes the document once
//   earlierimagerun_bench --data=DIR [benchmark options]
// run_earlierimagerun_bench.sh sets the figures beside pdftoppm + tiffcp.
#include "benchsupport.h"
#include "convert/image/imagerun.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>

namespace
{

// Set once in main before anything reads it; held here because a registered benchmark function
// receives only its State.
QString dataFolder;
// The generated document, the job's page count and its page range all take this number, so they
// stay in step: 30 gives the range "1-30".
constexpr int kPages = 30;

QString pdfPath()
{
    return QDir(dataFolder).filePath("letter30.pdf");
}

bool generate()
{
    return benchsupport::writeOfficePdf(pdfPath(), kPages);
}

ConversionRun mergedRun(const QString &saveIn)
{
    ConversionRun run;
    run.options.mimageformat = QStringLiteral("Merge All Documents to a Single Multipages TIFF");
    run.options.msavein = saveIn + u'/';
    run.options.mresizingmethod = QStringLiteral("As Is");
    run.options.mdotperinch = 72;
    run.options.mzoomfactor = 1;
    run.options.mtiffcompression = 5;
    run.options.mmultitiffilename = QStringLiteral("merged.tif");
    run.options.mtextalignment = QStringLiteral("None");
    run.options.mwatermarkalignment = QStringLiteral("None");
    lists::ConversionJobRow row;
    row.folder = dataFolder;
    row.name = QStringLiteral("letter30.pdf");
    row.pagecount = kPages;
    row.pagerange = QStringLiteral("1-%1").arg(kPages);
    run.jobs = {row};
    return run;
}

// Arg 0: the current policy; 1: the earlier one.
void BM_Merged72(benchmark::State &state)
{
    const convert::ImageRunPolicy policy =
        state.range(0) == 1 ? convert::ImageRunPolicy::earlier() : convert::ImageRunPolicy::current();
    double before = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir out;
        // A new folder for each iteration, so a file left by an earlier one cannot satisfy the
        // existence check below.
        const ConversionRun run = mergedRun(out.path());
        RunState status;
        // The baseline is read before the peak is reset and the clock resumes, so setup counts
        // neither as growth nor as time.
        before = benchsupport::statusMB("VmRSS:");
        benchsupport::resetPeak();
        state.ResumeTiming();
        convert::image::processall(run, status, policy);
        state.PauseTiming();
        // Keeps the largest growth of the iterations: a baseline of 120 MB and a high-water mark
        // of 150 give 30.
        peak = std::max(peak, benchsupport::statusMB("VmHWM:") - before);
        if (!QFile::exists(QDir(out.path()).filePath("merged.tif"))) {
            state.SkipWithError("no merged file");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["peak_growth_MB"] = peak;
}
// Wall time is reported, so work on other threads and waiting count too.
BENCHMARK(BM_Merged72)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    bool makeOnly = false;
    std::vector<char *> rest;
    // Starts at 0 because the benchmark library expects the program name first; the two options
    // handled here are kept from it.
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--data=", 7) == 0)
            dataFolder = QString::fromLocal8Bit(argv[i] + 7);
        else if (std::strcmp(argv[i], "--generate") == 0)
            makeOnly = true;
        else
            rest.push_back(argv[i]);
    }
    // The empty name is tested first, since an empty QDir path means the current directory.
    if (dataFolder.isEmpty() || !QDir().mkpath(dataFolder) || !generate())
        return 1;
    if (makeOnly)
        return 0;
    // Initialize takes out the flags it recognises and lowers the count to match.
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
