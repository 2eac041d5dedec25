// Benchmarks of the Filename Changer on generated files:
//   rename_bench --data=DIR [benchmark options]
// DIR receives a folder of 10,000 files for the renaming benchmarks (on the
// file system to be measured) and the CSV import's files.
#include "rename/csvparser.h"
#include "rename/gui/renamelistcontroller.h"
#include "rename/gui/renamescreen.h"
#include "rename/nameexpansion.h"
#include "rename/renamelist.h"
#include "rename/renameplan.h"
#include "ui/mainwindow/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstring>

namespace
{

// Root of the generated files. main sets it before any benchmark runs, and each benchmark that
// needs files works in its own subfolder, so one's renames never touch another's names.
QString dataFolder;
// One iteration handles this many items, so a reported 50 ms comes to 5 µs an item.
constexpr int kFiles = 10000;

QString folder(const char *name)
{
    const QString path = dataFolder + '/' + name;
    QDir().mkpath(path);
    return path;
}

// kFiles empty files "f<i>.txt" in a fresh folder.
QString freshFiles(const char *name)
{
    const QString path = folder(name);
    // Clears what an earlier run left, such as new_f files from a run stopped halfway, which would
    // otherwise stand in the way of the new names.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    for (int i = 0; i < kFiles; ++i) {
        QFile file(QStringLiteral("%1/f%2.txt").arg(path).arg(i));
        file.open(QIODevice::WriteOnly);
    }
    return path;
}

// Both patterns carry a %1 for the file's number. The full path is built from the present name, so
// a row fits only while the file still bears it: 7 gives f7.txt, new_f7.txt and path/f7.txt.
std::vector<renamer::RenameWorkRow> rows(const QString &path, const QString &from, const QString &to)
{
    std::vector<renamer::RenameWorkRow> work;
    work.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        const QString name = from.arg(i);
        work.push_back({name, to.arg(i), path + '/' + name});
    }
    return work;
}

// Plan and renames of 10,000 files in one folder, to "new_<name>" and back.
void BM_RenameFolder(benchmark::State &state)
{
    const QString path = freshFiles("folder");
    const auto forth = rows(path, "f%1.txt", "new_f%1.txt");
    const auto back = rows(path, "new_f%1.txt", "f%1.txt");
    const std::atomic<bool> stop{false};
    // Tells which names are on disk now. Each pass moves the files, so the next must take the
    // opposite list; repeating the same one would look for names that are gone.
    bool there = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(renamer::carryOut(there ? back : forth, stop));
        there = !there;
    }
}
BENCHMARK(BM_RenameFolder)->Unit(benchmark::kMillisecond)->Iterations(6);

// Every file to the next one's name: one cycle of 10,000.
void BM_Rotation(benchmark::State &state)
{
    const QString path = freshFiles("rotation");
    std::vector<renamer::RenameWorkRow> work;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i);
        // The remainder closes the ring: f0 goes to f1 and f9999 to f0, so every target is still
        // held by another file of the list. The set of names is the same after a full pass, which
        // lets one list serve all iterations.
        work.push_back({name, QStringLiteral("f%1.txt").arg((i + 1) % kFiles), path + '/' + name});
    }
    const std::atomic<bool> stop{false};
    for (auto _ : state)
        benchmark::DoNotOptimize(renamer::carryOut(work, stop));
}
BENCHMARK(BM_Rotation)->Unit(benchmark::kMillisecond)->Iterations(4);

// The name options and file facts are built once, outside the timed loop; only the running index
// changes between calls.
void BM_Expand(benchmark::State &state)
{
    renamer::RenameOptions options;
    options.filenameformat = "{Prefix}{Date1}_{RunningNo}_{Filename}{Suffix}";
    options.prefix = "P-";
    options.dateformat = "{YYYY}-{MM}-{DD} {HH}{NN}{SS}";
    options.noofdigits = 5;
    const renamer::FileFacts file{"Some Report.pdf", QDateTime::currentDateTime(),
                                  QDateTime::currentDateTime()};
    for (auto _ : state) {
        for (int i = 0; i < kFiles; ++i)
            benchmark::DoNotOptimize(renamer::expandName(options, file, i));
    }
}
BENCHMARK(BM_Expand)->Unit(benchmark::kMillisecond);

// Preview of 10,000 listed files, dates read from the files.
void BM_Preview(benchmark::State &state)
{
    const QString path = freshFiles("preview");
    mainWindow window;
    std::vector<renamer::RenameListRow> listed;
    // The files must already exist here, as their rows are made from them. Window and list are set
    // up before timing starts.
    for (int i = 0; i < kFiles; ++i)
        listed.push_back(renamer::rowFor(QStringLiteral("%1/f%2.txt").arg(path).arg(i)));
    window.renameScreen->renameList->appendRows(listed);
    for (auto _ : state)
        window.dopreview();
}
BENCHMARK(BM_Preview)->Unit(benchmark::kMillisecond)->Iterations(5);

// Import of a 10,000-line CSV file: read, parse, find the files.
void BM_CsvImport(benchmark::State &state)
{
    const QString path = freshFiles("csv");
    {
        std::vector<renamer::CsvPair> pairs;
        // The first column repeats the names freshFiles has just made, so the import can find each
        // file in the folder.
        for (int i = 0; i < kFiles; ++i)
            pairs.push_back({QStringLiteral("f%1.txt").arg(i), QStringLiteral("new %1.txt").arg(i)});
        QString error;
        renamer::exportCsv(path + "/list.csv", pairs, &error);
    }
    for (auto _ : state) {
        QString error;
        // Fresh for each iteration; kept across them, the second pass would look up 20,000 pairs.
        std::vector<renamer::CsvPair> pairs;
        CSVParser parser;
        // Must be set before parseText, which delivers the lines through it; pairs is filled by
        // the time csvImportRows reads it.
        parser.NewLine = [&pairs](qint64, const CSVParser::Fields &fields) {
            pairs.push_back(renamer::csvPair(fields));
        };
        parser.parseText(renamer::csvImportBytes(path + "/list.csv", &error));
        benchmark::DoNotOptimize(renamer::csvImportRows(pairs, path));
    }
}
BENCHMARK(BM_CsvImport)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Needed before BM_Preview can build its window.
    QApplication app(argc, argv);
    dataFolder = QDir::tempPath() + "/folvane-rename-bench";
    for (int i = 1; i < argc; ++i) {
        // The 7 is the length of the prefix, so the rest of the argument is the path. If given
        // twice, the last one counts.
        if (std::strncmp(argv[i], "--data=", 7) == 0)
            dataFolder = QString::fromLocal8Bit(argv[i] + 7);
    }
    QDir().mkpath(dataFolder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
