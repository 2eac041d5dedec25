// The conversion run's page loader and EXIF copy against the programs that do
// the same work, on the same files in the same run:
//   convert_bench --data=DIR --generate            makes the documents once
//   convert_bench --data=DIR [benchmark options]   times every pair
//   convert_bench --peak-memory=FILE               loads page 1 of FILE and
//                                                  prints its peak memory
// Each pair is "<case>/ours" and "<case>/<peer>"; the table at the end sets
// the best time of each side beside the other, with the load average of the
// machine while each was timed. run_convert_bench.sh runs it all.
#include "benchdata.h"
#include "convertfixtures.h"

#include "convert/imagemetadata.h"
#include "convert/sourcedocument.h"
#include "platform/exiftool.h"
#include "platform/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

QString dataFolder;

double loadAverage()
{
    QFile file("/proc/loadavg");
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

// Runs a peer program with its output thrown away, as a shell would with
// "> /dev/null"; answers its exit status (-1: it could not start).
int runPeer(const QStringList &arguments)
{
    std::vector<QByteArray> bytes;
    for (const QString &argument : arguments)
        bytes.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QStringList filesOf(const QString &folder, const QString &pattern, int count)
{
    QStringList files;
    for (const QString &name : QDir(folder).entryList({pattern}, QDir::Files, QDir::Name).mid(0, count))
        files << QDir(folder).filePath(name);
    return files;
}

// Reads the file's pages first..last through the loader, as a run does: one
// document opened, its pages asked for by number. Answers the pages loaded.
int loadPages(benchmark::State &state, const QString &path, int first, int last, double pdfDpi,
              qint64 &pixels, int &colour)
{
    const QFileInfo file(path);
    auto doc = convert::SourceDocument::open(file.absolutePath(), file.fileName());
    if (!doc) {
        state.SkipWithError(qPrintable(doc.message()));
        return 0;
    }
    int loaded = 0;
    const int end = last < 0 ? doc->pageCount() : std::min(last, doc->pageCount());
    for (int n = first; n <= end; ++n) {
        const auto page = doc->page(n, pdfDpi);
        if (!page) {
            state.SkipWithError(qPrintable(page.message()));
            return loaded;
        }
        benchmark::DoNotOptimize(page->image.constBits());
        pixels += qint64(page->image.width()) * page->image.height();
        colour += page->ispdfcolor ? 1 : 0;
        ++loaded;
    }
    return loaded;
}

void ours(benchmark::State &state, const QStringList &files, int first, int last, double pdfDpi)
{
    int pages = 0, colour = 0;
    qint64 pixels = 0;
    double load = 0;
    for (auto _ : state) {
        load = std::max(load, loadAverage());
        pages = 0, colour = 0, pixels = 0;
        for (const QString &path : files)
            pages += loadPages(state, path, first, last, pdfDpi, pixels, colour);
    }
    state.counters["files"] = double(files.size());
    state.counters["pages"] = pages;
    state.counters["colour_pages"] = colour;
    state.counters["Mpx"] = double(pixels) / 1e6;
    state.counters["load1"] = load;
}

// One peer process per file; `command` turns a file and a folder for output
// into the argument list.
void peer(benchmark::State &state, const QStringList &files,
          const std::function<QStringList(const QString &, const QString &)> &command)
{
    QTemporaryDir out(QDir(dataFolder).filePath("peer-out-XXXXXX"));
    double load = 0;
    for (auto _ : state) {
        load = std::max(load, loadAverage());
        for (const QString &path : files) {
            const int status = runPeer(command(path, out.path()));
            if (status != 0) {
                const QString program = command(path, out.path()).value(0);
                state.SkipWithError(qPrintable(QString("%1 ended with %2").arg(program).arg(status)));
                return;
            }
        }
        state.PauseTiming();
        // What the peer wrote goes before the next round, out of the time.
        for (const QString &name : QDir(out.path()).entryList(QDir::Files))
            QFile::remove(QDir(out.path()).filePath(name));
        state.ResumeTiming();
    }
    state.counters["files"] = double(files.size());
    state.counters["load1"] = load;
}

void registerPair(const char *name, const char *peerName, std::function<QStringList()> files, int first,
                  int last, double pdfDpi, std::function<QStringList(const QString &, const QString &)> command)
{
    benchmark::RegisterBenchmark((std::string(name) + "/ours").c_str(),
                                 [=](benchmark::State &state) { ours(state, files(), first, last, pdfDpi); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string(name) + "/" + peerName).c_str(),
                                 [=](benchmark::State &state) { peer(state, files(), command); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->UseRealTime();
}

// Copies the pristine outputs into place, so every round copies EXIF into
// outputs that have none yet.
QStringList freshOutputs(const QString &into)
{
    const auto c = convertfixtures::counts();
    QStringList outputs;
    for (const QString &pristine : filesOf(convertfixtures::exifOutputs(dataFolder), "*.jpg", c.exifFiles)) {
        const QString target = QDir(into).filePath(QFileInfo(pristine).fileName());
        QFile::remove(target);
        QFile::copy(pristine, target);
        outputs << target;
    }
    return outputs;
}

QString exiftoolProgram()
{
    const QString bundled = platform::ExifTool::bundledProgram();
    return bundled.isEmpty() ? platform::findProgram("exiftool") : bundled;
}

void exifCopy(benchmark::State &state, bool ourSide)
{
    const auto c = convertfixtures::counts();
    const QStringList sources = filesOf(convertfixtures::exifSources(dataFolder), "*.jpg", c.exifFiles);
    QTemporaryDir out(QDir(dataFolder).filePath("exif-out-XXXXXX"));
    double load = 0;
    QStringList outputs;
    for (auto _ : state) {
        state.PauseTiming();
        outputs = freshOutputs(out.path());
        load = std::max(load, loadAverage());
        state.ResumeTiming();
        if (ourSide) {
            // A run keeps one exiftool for all its outputs.
            platform::ExifTool exiftool(exiftoolProgram());
            for (int i = 0; i < outputs.size(); ++i)
                if (const auto copied = convert::copyexif(sources[i], outputs[i], QStringLiteral("300"), exiftool); !copied) {
                    state.SkipWithError(qPrintable(copied.message()));
                    return;
                }
        } else {
            for (int i = 0; i < outputs.size(); ++i)
                if (runPeer({"exiftool", "-TagsFromFile", sources[i], "-exif:all", "-overwrite_original_in_place",
                             outputs[i]}) != 0) {
                    state.SkipWithError("exiftool failed");
                    return;
                }
        }
    }
    // The copy really happened: the last output carries the camera's name.
    const auto shown = platform::runProgram(exiftoolProgram(), {"-s3", "-Make", outputs.value(outputs.size() - 1)});
    if (!shown.standardOutput.contains("Folvane Bench Camera"))
        state.SkipWithError("the output has no camera EXIF after the copy");
    state.counters["files"] = double(outputs.size());
    state.counters["load1"] = load;
}

void registerAll()
{
    using convertfixtures::counts;
    const auto one = [](QString (*path)(const QString &)) {
        return [path] { return QStringList{path(dataFolder)}; };
    };
    registerPair("tiff_rgb_lzw_a4_300dpi", "tiff2rgba", one(convertfixtures::rgbTiff), 1, -1, 72,
                 [](const QString &in, const QString &out) {
                     return QStringList{"tiff2rgba", "-c", "none", in, QDir(out).filePath("rgba.tif")};
                 });
    registerPair("tiff_g4_a4_300dpi", "tiffcp", one(convertfixtures::g4Tiff), 1, -1, 72,
                 [](const QString &in, const QString &out) {
                     return QStringList{"tiffcp", "-c", "none", in, QDir(out).filePath("copy.tif")};
                 });
    registerPair(
        "jpeg_12mpx", "djpeg",
        [] { return filesOf(convertfixtures::jpegFolder(dataFolder), "*.jpg", counts().jpegs); }, 1, 1, 72,
        [](const QString &in, const QString &) { return QStringList{"djpeg", in}; });
    registerPair(
        "png_a4_200dpi", "pngtopnm",
        [] { return filesOf(convertfixtures::pngFolder(dataFolder), "*.png", counts().pngs); }, 1, 1, 72,
        [](const QString &in, const QString &) { return QStringList{"pngtopnm", in}; });
    registerPair(
        "pdf_first_page_72dpi", "pdftoppm",
        [] { return filesOf(convertfixtures::pdfFolder(dataFolder), "*.pdf", counts().pdfs); }, 1, 1, 72,
        [](const QString &in, const QString &) {
            return QStringList{"pdftoppm", "-r", "72", "-f", "1", "-l", "1", in};
        });
    registerPair("pdf_all_pages_300dpi", "pdftoppm", one(convertfixtures::longPdf), 1, -1, 300,
                 [](const QString &in, const QString &) { return QStringList{"pdftoppm", "-r", "300", in}; });
    // Not a pair: one page of the G4 document by its number, alone. A reader
    // that walks the pages before it to reach a page takes longer the further
    // the page lies; one that goes to it straight takes as long for each.
    benchmark::RegisterBenchmark("tiff_g4_one_page_by_number/ours",
                                 [](benchmark::State &state) {
                                     const int n = std::min(int(state.range(0)), counts().tiffPages);
                                     ours(state, {convertfixtures::g4Tiff(dataFolder)}, n, n, 72);
                                     state.counters["page"] = n;
                                 })
        ->Arg(1)
        ->Arg(25)
        ->Arg(50)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const bool ourSide : {true, false})
        benchmark::RegisterBenchmark(ourSide ? "exif_copy/ours" : "exif_copy/exiftool",
                                     [ourSide](benchmark::State &state) { exifCopy(state, ourSide); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(3)
            ->UseRealTime();
}

// Keeps the best time and the highest load of every benchmark, and prints the
// pairs side by side once all have run.
class PairReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            const std::string name = run.run_name.function_name;
            const double ms = run.real_accumulated_time * 1000.0 / double(run.iterations);
            Figure &figure = m_figures[name];
            figure.bestMs = figure.bestMs > 0 ? std::min(figure.bestMs, ms) : ms;
            const auto load = run.counters.find("load1");
            if (load != run.counters.end())
                figure.load = std::max(figure.load, double(load->second));
            if (std::find(m_order.begin(), m_order.end(), name) == m_order.end())
                m_order.push_back(name);
        }
        // The screen shows each benchmark's median of its rounds; the table
        // below takes the best.
        std::vector<Run> shown;
        for (const Run &run : runs)
            if (run.repetitions <= 1 || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
                shown.push_back(run);
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    void printPairs() const
    {
        std::printf("\n%-24s %12s %12s %9s %6s  %s\n", "case", "ours ms", "peer ms", "ours/peer", "goal",
                    "load (ours, peer)");
        for (const std::string &name : m_order) {
            const auto slash = name.find('/');
            if (name.substr(slash + 1) != "ours")
                continue;
            const std::string base = name.substr(0, slash);
            for (const std::string &other : m_order) {
                if (other.rfind(base + "/", 0) != 0 || other == name)
                    continue;
                const Figure &a = m_figures.at(name), &b = m_figures.at(other);
                const char *goal = base == "pdf_all_pages_300dpi" ? "<=1.10"
                                   : base == "exif_copy"          ? "<=0.20"
                                                                  : "<=1.20";
                std::printf("%-24s %12.0f %12.0f %9.2f %6s  %.2f, %.2f  (peer: %s)\n", base.c_str(), a.bestMs,
                            b.bestMs, a.bestMs / b.bestMs, goal, a.load, b.load,
                            other.substr(other.find('/') + 1).c_str());
            }
        }
    }

private:
    struct Figure {
        double bestMs = 0;
        double load = 0;
    };
    std::map<std::string, Figure> m_figures;
    std::vector<std::string> m_order;
};

// /proc/<pid>/status value in MB.
double statusMB(const QString &pid, const char *key)
{
    QFile status("/proc/" + pid + "/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The peak memory of every process this one started that is still alive (a
// page helper, once pages are decoded there), in MB.
double descendantsPeakMB()
{
    double total = 0;
    QStringList parents{QString::number(getpid())};
    while (!parents.isEmpty()) {
        const QString parent = parents.takeFirst();
        for (const QString &pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat("/proc/" + pid + "/stat");
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.value(1) == parent.toLatin1()) {
                total += statusMB(pid, "VmHWM:");
                parents << pid;
            }
        }
    }
    return total;
}

// Loads page 1 of the file in this fresh process and prints, in MB: the
// picture handed back, the resident memory before, this process's peak, the
// peak of its helpers, and the growth against the picture.
int peakMemory(const QString &path)
{
    const QFileInfo file(path);
    auto doc = convert::SourceDocument::open(file.absolutePath(), file.fileName());
    if (!doc) {
        std::fprintf(stderr, "%s\n", qPrintable(doc.message()));
        return 1;
    }
    const double before = statusMB("self", "VmRSS:");
    QFile clear("/proc/self/clear_refs"); // the high-water mark starts again here
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5"), clear.close();
    const auto page = doc->page(1, 72);
    if (!page) {
        std::fprintf(stderr, "%s\n", qPrintable(page.message()));
        return 1;
    }
    const double peak = statusMB("self", "VmHWM:");
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    const double helpers = descendantsPeakMB() + double(children.ru_maxrss) / 1024.0;
    const double picture = double(page->image.sizeInBytes()) / (1024.0 * 1024.0);
    std::printf("%-14s %6dx%-6d depth %2d  picture %7.1f MB  before %6.1f  peak %7.1f  helpers %7.1f  "
                "growth/picture %.2f  (load %.2f)\n",
                qPrintable(file.fileName()), page->image.width(), page->image.height(), page->image.depth(),
                picture, before, peak, helpers, (peak - before + helpers) / std::max(picture, 0.001),
                loadAverage());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    bool generate = false;
    QString peakOf;
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--data=", 7) == 0)
            dataFolder = QString::fromLocal8Bit(argv[i] + 7);
        else if (std::strncmp(argv[i], "--peak-memory=", 14) == 0)
            peakOf = QString::fromLocal8Bit(argv[i] + 14);
        else if (std::strcmp(argv[i], "--generate") == 0)
            generate = true;
        else
            rest.push_back(argv[i]);
    }
    if (!peakOf.isEmpty())
        return peakMemory(peakOf);
    if (dataFolder.isEmpty()) {
        std::fprintf(stderr, "usage: convert_bench --data=DIR [--generate] [benchmark options]\n"
                             "       convert_bench --peak-memory=FILE\n");
        return 2;
    }
    if (generate)
        return convertfixtures::generate(dataFolder, exiftoolProgram()) && benchdata::generateBigTiff(dataFolder)
                   ? 0
                   : 1;
    registerAll();
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printPairs();
    benchmark::Shutdown();
    return 0;
}
