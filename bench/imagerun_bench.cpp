// Benchmarks of the image conversion run on a generated 20-page Letter PDF:
//   imagerun_bench --data=DIR --generate   makes the document once
//   imagerun_bench --data=DIR [benchmark options]
// run_imagerun_bench.sh sets the figures beside pdftoppm + tiffcp and
// pdftotext on the same file.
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

// Set once by main from --data= before anything reads it. The generators write into this folder
// and the jobs name it as their source, so both must see the same value.
QString dataFolder;

QString pdfPath()
{
    return QDir(dataFolder).filePath("letter20.pdf");
}

// The 20 pages asked for here must agree with the page count and the range "1-20" that runFor
// gives its job.
bool generate()
{
    return benchsupport::writeOfficePdf(pdfPath(), 20);
}

// Four scanned pages (pictures of text at 300 dpi, no text layer).
bool generateScans()
{
    for (int n = 1; n <= 4; ++n) {
        const QString path = QDir(dataFolder).filePath(QStringLiteral("scan%1.png").arg(n));
        // A scan already there is kept as it is, so a change to the drawing below shows only after
        // the old scan files are deleted.
        if (QFile::exists(path))
            continue;
        // A Letter page of 8.5 by 11 inches at 300 dpi: 8.5 * 300 = 2550 and 11 * 300 = 3300.
        QImage page(2550, 3300, QImage::Format_Grayscale8);
        page.fill(Qt::white);
        QPainter painter(&page);
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPixelSize(42);
        painter.setFont(font);
        // Baselines run from 250 to 250 + 39 * 70 = 2980, so all 40 lines stay within the height
        // of 3300.
        for (int line = 0; line < 40; ++line)
            painter.drawText(200, 250 + line * 70,
                             QStringLiteral("Scan %1 line %2: the harbour office figures as checked")
                                 .arg(n)
                                 .arg(line + 1));
        painter.end();
        // Qt keeps resolution in dots per metre: 300 / 0.0254 is about 11811.
        page.setDotsPerMeterX(11811);
        page.setDotsPerMeterY(11811);
        if (!page.save(path))
            return false;
    }
    return true;
}

// Builds a run of one job, the whole 20-page PDF. Only the mode, the output folder and the
// compression vary between benchmarks; the other options are fixed so that their figures stay
// comparable.
ConversionRun runFor(const QString &mode, const QString &saveIn, qint64 compression)
{
    ConversionRun run;
    run.options.mimageformat = mode;
    run.options.msavein = saveIn + u'/';
    run.options.mresizingmethod = QStringLiteral("As Is");
    run.options.mdotperinch = 300;
    run.options.mzoomfactor = 1;
    run.options.mtiffcompression = compression;
    run.options.mmultitiffilename = QStringLiteral("merged.tif");
    run.options.mtextalignment = QStringLiteral("None");
    run.options.mwatermarkalignment = QStringLiteral("None");
    lists::ConversionJobRow row;
    row.folder = dataFolder;
    row.name = QStringLiteral("letter20.pdf");
    row.pagecount = 20;
    row.pagerange = QStringLiteral("1-20");
    run.jobs = {row};
    return run;
}

// Times processall alone: building the run and reading the memory figures happen while the clock
// is paused. Each iteration gets a new temporary folder, so no run meets the output of an earlier
// one.
void runOnce(benchmark::State &state, const QString &mode, qint64 compression)
{
    double before = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir out;
        const ConversionRun run = runFor(mode, out.path(), compression);
        RunState status;
        before = benchsupport::statusMB("VmRSS:");
        // VmHWM is the high-water mark of resident memory, which does not fall by itself. Without
        // the reset, a larger peak from earlier work would hide this run's own.
        benchsupport::resetPeak();
        state.ResumeTiming();
        convert::image::processall(run, status, convert::ImageRunPolicy::current());
        state.PauseTiming();
        peak = std::max(peak, benchsupport::statusMB("VmHWM:"));
        state.ResumeTiming();
    }
    state.counters["peak_growth_MB"] = peak - before;
}

void BM_MergedTiff300(benchmark::State &state)
{
    runOnce(state, QStringLiteral("Merge All Documents to a Single Multipages TIFF"), state.range(0));
}
// Each Arg becomes a benchmark of its own and reaches the run as state.range(0). Real time is used
// because the main thread's CPU time would leave out work done elsewhere.
BENCHMARK(BM_MergedTiff300)->Arg(5)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TextLayer(benchmark::State &state)
{
    runOnce(state, QStringLiteral("Extract to Multiple Text Files"), 5);
}
BENCHMARK(BM_TextLayer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_OcrFourScans(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir out;
        ConversionRun run = runFor(QStringLiteral("Extract to Multiple Text Files"), out.path(), 5);
        // runFor's PDF job is dropped and only its options are kept; the four one-page scans take
        // its place.
        run.jobs.clear();
        for (int n = 1; n <= 4; ++n) {
            lists::ConversionJobRow row;
            row.folder = dataFolder;
            row.name = QStringLiteral("scan%1.png").arg(n);
            row.pagecount = 1;
            row.pagerange = QStringLiteral("1");
            run.jobs.push_back(row);
        }
        RunState status;
        state.ResumeTiming();
        convert::image::processall(run, status, convert::ImageRunPolicy::current());
    }
}
BENCHMARK(BM_OcrFourScans)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    bool makeOnly = false;
    // Starts at argv[0] because Initialize expects the program name first. The two options handled
    // here are kept back from the library.
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--data=", 7) == 0)
            dataFolder = QString::fromLocal8Bit(argv[i] + 7);
        else if (std::strcmp(argv[i], "--generate") == 0)
            makeOnly = true;
        else
            rest.push_back(argv[i]);
    }
    // The order matters: the folder must exist before the generators write into it. They run
    // before the benchmarks too, not only with --generate, so missing scans are made first.
    if (dataFolder.isEmpty() || !QDir().mkpath(dataFolder) || !generate() || !generateScans())
        return 1;
    if (makeOnly)
        return 0;
    // Initialize takes out the flags it knows and lowers the count to match, so it needs a
    // variable it can change.
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
