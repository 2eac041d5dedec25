// Benchmarks of the image conversion run on a generated 20-page Letter PDF:
//   imagerun_bench --data=DIR --generate   makes the document once
//   imagerun_bench --data=DIR [benchmark options]
// run_imagerun_bench.sh sets the figures beside pdftoppm + tiffcp and
// pdftotext on the same file.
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

QString dataFolder;

QString pdfPath()
{
    return QDir(dataFolder).filePath("letter20.pdf");
}

// Twenty Letter pages of text lines, a grey box and a coloured block: the
// mix of an office document.
bool generate()
{
    if (QFile::exists(pdfPath()))
        return true;
    QPdfWriter writer(pdfPath());
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(11);
    painter.setFont(font);
    for (int page = 0; page < 20; ++page) {
        if (page > 0)
            writer.newPage();
        for (int line = 0; line < 50; ++line)
            painter.drawText(50, 60 + line * 13,
                             QStringLiteral("Page %1 line %2: the quarterly figures of the harbour office, "
                                            "as filed and checked by the clerk")
                                 .arg(page + 1)
                                 .arg(line + 1));
        painter.fillRect(QRectF(400, 600, 120, 80), QColor(200, 200, 200));
        painter.fillRect(QRectF(60, 700, 80, 40), QColor(30, 90, 200));
    }
    return painter.end();
}

// Four scanned pages (pictures of text at 300 dpi, no text layer).
bool generateScans()
{
    for (int n = 1; n <= 4; ++n) {
        const QString path = QDir(dataFolder).filePath(QStringLiteral("scan%1.png").arg(n));
        if (QFile::exists(path))
            continue;
        QImage page(2550, 3300, QImage::Format_Grayscale8);
        page.fill(Qt::white);
        QPainter painter(&page);
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPixelSize(42);
        painter.setFont(font);
        for (int line = 0; line < 40; ++line)
            painter.drawText(200, 250 + line * 70,
                             QStringLiteral("Scan %1 line %2: the harbour office figures as checked")
                                 .arg(n)
                                 .arg(line + 1));
        painter.end();
        page.setDotsPerMeterX(11811);
        page.setDotsPerMeterY(11811);
        if (!page.save(path))
            return false;
    }
    return true;
}

double statusMB(const char *key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

void resetPeak()
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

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

void runOnce(benchmark::State &state, const QString &mode, qint64 compression)
{
    double before = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir out;
        const ConversionRun run = runFor(mode, out.path(), compression);
        RunState status;
        before = statusMB("VmRSS:");
        resetPeak();
        state.ResumeTiming();
        convert::image::processall(run, status, convert::ImageRunPolicy::current());
        state.PauseTiming();
        peak = std::max(peak, statusMB("VmHWM:"));
        state.ResumeTiming();
    }
    state.counters["peak_growth_MB"] = peak - before;
}

void BM_MergedTiff300(benchmark::State &state)
{
    runOnce(state, QStringLiteral("Merge All Documents to a Single Multipages TIFF"), state.range(0));
}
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
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--data=", 7) == 0)
            dataFolder = QString::fromLocal8Bit(argv[i] + 7);
        else if (std::strcmp(argv[i], "--generate") == 0)
            makeOnly = true;
        else
            rest.push_back(argv[i]);
    }
    if (dataFolder.isEmpty() || !QDir().mkpath(dataFolder) || !generate() || !generateScans())
        return 1;
    if (makeOnly)
        return 0;
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
