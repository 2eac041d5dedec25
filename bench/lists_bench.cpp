// Benchmarks of the conversion list and its preview on generated documents:
//   lists_bench --data=DIR --generate      makes the documents once
//   lists_bench --data=DIR [benchmark options]
// Each benchmark reports the peak memory of its process (run them one per
// process, as run_lists_bench.sh does, for a figure of that benchmark alone).
#include "benchdata.h"
#include "benchsupport.h"
#include "lists/gui/conversionlistcontroller.h"
#include "lists/gui/conversionpreview.h"
#include "pagehelper/pagehelperpool.h"
#include "platform/pdfdocument.h"

#include "lists/testpage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstring>

namespace
{

// Set by main from --data= before the benchmarks run. A benchmark function is handed only its
// state, so the folder reaches it through this variable.
QString dataFolder;

// Splits the path into the name and folder cells. The page count is taken on the caller's word,
// not read from the file, and cells not set here keep their defaults.
lists::FileListRow rowFor(const QString &path, int pages)
{
    lists::FileListRow row;
    const QFileInfo file(path);
    row.cells[lists::NameCell] = file.fileName();
    row.cells[lists::FolderCell] = file.absolutePath();
    row.cells[lists::PageCountCell] = QString::number(pages);
    row.tag = lists::tiledNo;
    return row;
}

void BM_AddFiles(benchmark::State &state)
{
    // The folder is listed once, ahead of the loop, so that reading the directory stays out of the
    // figures.
    const QDir files(benchdata::filesFolder(dataFolder));
    std::vector<lists::DropBufferRow> incoming;
    for (const QString &name : files.entryList(QDir::Files))
        incoming.push_back({files.filePath(name), name});
    int rows = 0;
    double peak = 0;
    for (auto _ : state) {
        // With the clock stopped, each iteration gets a new page and controller, so it adds to a
        // new list, and its own copy of the rows, so nothing addtolist does to the buffer reaches
        // the next iteration.
        state.PauseTiming();
        TestPage page;
        lists::gui::ConversionListController list(&page.root);
        std::vector<lists::DropBufferRow> buffer = incoming;
        state.ResumeTiming();
        list.addtolist(buffer, false);
        rows = page.Listbox1->topLevelItemCount();
        // VmHWM is the process's high-water mark, which does not fall when memory is freed. It is
        // not reset here, so it also covers what ran earlier in the process.
        peak = std::max(peak, benchsupport::statusMB("VmHWM:"));
    }
    state.counters["rows"] = rows;
    // kIsRate divides the value by the elapsed time, so it must be the total over the iterations:
    // 500 rows in 3 iterations give 1,500, which over 2 s is 750 rows/s.
    state.counters["rows_per_s"] =
        benchmark::Counter(double(rows) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_AddFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The preview loads off the window thread: a request ends when its picture is in.
void settle(const lists::gui::ConversionPreview &preview)
{
    // The loop ends only when busy() turns false, so goshow must come first. Events have to be
    // processed meanwhile, on the window's thread.
    while (preview.busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void BM_PreviewPdfFirstPage(benchmark::State &state)
{
    TestPage page;
    lists::gui::ConversionPreview preview(&page.root);
    const lists::FileListRow row = rowFor(benchdata::bigPdf(dataFolder), 200);
    preview.goshow(row); // the helper is started once, before the figures
    settle(preview);
    for (auto _ : state) {
        preview.goshow(row);
        settle(preview);
        benchmark::DoNotOptimize(preview.image().constBits());
    }
    state.counters["width"] = preview.image().width();
}
BENCHMARK(BM_PreviewPdfFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same page opened and rendered in this process, as the preview did before
// it had a helper.
void BM_InProcessPdfFirstPage(benchmark::State &state)
{
    const QString path = benchdata::bigPdf(dataFolder);
    for (auto _ : state) {
        // Opened anew in each iteration, so the figure holds the opening as well as the rendering.
        const platform::PdfDocument doc = platform::PdfDocument::open(path);
        const QImage image = doc.renderPage(0, 72);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_InProcessPdfFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The page helper alone, without the window's thread hand-over.
void BM_HelperPdfFirstPage(benchmark::State &state)
{
    const QString path = benchdata::bigPdf(dataFolder);
    // An untimed call with the same arguments, so that what only a first render costs stays out of
    // the figures.
    platform::PageHelperPool::shared().render(path, {}, 0, 271, 364, 72);
    for (auto _ : state) {
        const auto page = platform::PageHelperPool::shared().render(path, {}, 0, 271, 364, 72);
        benchmark::DoNotOptimize(page.ok());
    }
}
BENCHMARK(BM_HelperPdfFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewTiff20000(benchmark::State &state)
{
    TestPage page;
    page.root.show();
    lists::gui::ConversionPreview preview(&page.root);
    const lists::FileListRow row = rowFor(benchdata::bigTiff(dataFolder), 1);
    double before = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The order matters: the old picture goes first, then the resident memory is read, then
        // the peak is reset. Otherwise the previous iteration's picture would count in both
        // figures.
        preview.clearPicture();
        before = benchsupport::statusMB("VmRSS:");
        benchsupport::resetPeak();
        state.ResumeTiming();
        preview.goshow(row);
        settle(preview);
        peak = std::max(peak, benchsupport::statusMB("VmHWM:"));
    }
    const QImage &kept = preview.image();
    const double keptMB = double(kept.sizeInBytes()) / (1024.0 * 1024.0);
    state.counters["picture_w"] = kept.width();
    state.counters["picture_MB"] = keptMB;
    state.counters["rss_before_MB"] = before;
    state.counters["peak_MB"] = peak;
    // With 100 MB before, a peak of 180 MB and a kept picture of 40 MB this is 2: loading grew the
    // process by twice the picture. Without a picture it is 0, which avoids dividing by zero.
    state.counters["peak_growth_over_picture"] = keptMB > 0 ? (peak - before) / keptMB : 0;
}
BENCHMARK(BM_PreviewTiff20000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Must exist before the benchmarks make their widgets. It also takes Qt's own options out of
    // argv.
    QApplication app(argc, argv);
    bool generate = false;
    std::vector<char *> rest;
    // Starts at 0 because the benchmark library, too, expects the program's name as the first
    // argument.
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--data=", 7) == 0)
            dataFolder = QString::fromLocal8Bit(argv[i] + 7);
        else if (std::strcmp(argv[i], "--generate") == 0)
            generate = true;
        else
            rest.push_back(argv[i]);
    }
    if (dataFolder.isEmpty()) {
        std::fprintf(stderr, "usage: lists_bench --data=DIR [--generate] [benchmark options]\n");
        return 2;
    }
    if (generate)
        return benchdata::generate(dataFolder) ? 0 : 1;
    int count = int(rest.size());
    // Lowers count as it takes out the options it knows.
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
