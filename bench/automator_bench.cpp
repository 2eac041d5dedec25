// Timings of the hot-folder automator: a burst of PDFs dropped at once, and
// the delay from one PDF's arrival to its TIFF. run_automator_bench.sh sets
// the burst beside pdftoppm + tiffcp over the same files. Not part of CI.
//   automator_bench --data=DIR --burst=N      prints "burst_ms <ms>" and checks
//   automator_bench --data=DIR --latency=N    prints median and worst in ms
//   automator_bench --data=DIR --pages=N      one N-page PDF with and without render helpers

#include "automator/hotfolderloop.h"
#include "automator/tiffoutput.h"
#include "automator/wakeup.h"
#include "hotfolderrun.h"
#include "lists/docmaker.h"
#include "platform/pdfdocument.h"
#include "platform/tiffreader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace
{

using Run = benchsupport::HotFolderRun;

// For "burst" the prefix is 5 + 3 characters long, so "--burst=40" gives "40". An option left out
// and one with nothing after its sign both come back empty, and main treats the two alike.
QString argument(const QStringList &args, const QString &name)
{
    for (const QString &arg : args)
        if (arg.startsWith("--" + name + "="))
            return arg.mid(name.size() + 3);
    return {};
}

// Looks every half millisecond, so that polling adds little to a measured delay. The file is
// looked for once more after the loop, so one that turns up just as the time runs out still
// counts.
bool waitFor(const QString &path, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(path) && clock.elapsed() < ms)
        QThread::usleep(500);
    return QFile::exists(path);
}

int burst(const QString &data, int count)
{
    QDir root(data);
    root.mkpath("burst-src");
    // Document n gets 1 + n % 10 pages: doc000 has 1, doc009 has 10, doc010 has 1 again. The check
    // after the run uses the same formula, so the two must change together.
    for (int n = 0; n < count; ++n) {
        const QString path = root.filePath(QString("burst-src/doc%1.pdf").arg(n, 3, 10, QChar('0')));
        if (!QFile::exists(path) && !docmaker::makePdf(path, 1 + n % 10))
            return 1;
    }
    // A TIFF left in burst-out by an earlier run would be counted and probed as if this run had
    // made it.
    QDir(root.filePath("burst-hot")).removeRecursively();
    QDir(root.filePath("burst-out")).removeRecursively();
    root.mkpath("burst-hot");
    for (const QString &name : QDir(root.filePath("burst-src")).entryList({"*.pdf"}))
        QFile::copy(root.filePath("burst-src/" + name), root.filePath("burst-hot/" + name));

    QElapsedTimer clock;
    clock.start();
    {
        // The block ends the run before the clock is read, so its destructor's work is part of
        // burst_ms. A hot folder with no PDF left in it is the sign that the burst is done.
        Run run(root.filePath("burst-hot"), root.filePath("burst-out"));
        while (!QDir(root.filePath("burst-hot")).entryList({"*.pdf"}, QDir::Files).isEmpty())
            QThread::msleep(20);
    }
    const qint64 elapsed = clock.elapsed();
    int wrong = 0;
    for (int n = 0; n < count; ++n) {
        const auto probe =
            platform::probeTiff(root.filePath(QString("burst-out/doc%1.tif").arg(n, 3, 10, QChar('0'))));
        if (probe.pageCount != 1 + n % 10)
            ++wrong;
    }
    const int outputs = QDir(root.filePath("burst-out")).entryList({"*.tif"}, QDir::Files).size();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("burst_ms %lld\nburst_files %d\nburst_outputs %d\nburst_wrong_pages %d\npeak_rss_mb %ld\n",
                elapsed, count, outputs, wrong, usage.ru_maxrss / 1024);
    return wrong == 0 && outputs == count ? 0 : 1;
}

int latency(const QString &data, int count)
{
    QDir root(data);
    // An a0.tif left in lat-out would end waitFor at once and give a delay near zero.
    for (const char *folder : {"lat-hot", "lat-out", "lat-stage"}) {
        QDir(root.filePath(folder)).removeRecursively();
        root.mkpath(folder);
    }
    const QString sample = root.filePath("lat-sample.pdf");
    docmaker::makePdf(sample, 3);
    // The conversion alone, for the part of the delay that is not waiting.
    const platform::PdfDocument document = platform::PdfDocument::open(sample);
    automator::TiffRequest request;
    request.sourcePath = sample;
    for (int n = 0; n < document.pageCount(); ++n)
        request.pagePoints << document.pageSize(n);
    std::atomic<bool> never{false};
    QElapsedTimer clock;
    clock.start();
    automator::writeMultipageTiff(root.filePath("lat-stage/alone.tif"), request, never);
    const qint64 conversion = clock.elapsed();

    QList<qint64> delays;
    Run run(root.filePath("lat-hot"), root.filePath("lat-out"));
    for (int n = 0; n < count; ++n) {
        const QString staged = root.filePath(QString("lat-stage/a%1.pdf").arg(n));
        QFile::copy(sample, staged);
        // The remainder applies to 37 * n alone: the wait is 700 ms for n = 0, 737 for n = 1, 1477
        // for n = 21 and 714 for n = 22.
        QThread::msleep(700 + 37 * n % 800); // arrivals at every phase of the period
        clock.restart();
        // Within one file system a rename brings the whole PDF into the hot folder in one step, so
        // neither the copying nor a half-written file enters the delay.
        QFile::rename(staged, root.filePath(QString("lat-hot/a%1.pdf").arg(n)));
        if (!waitFor(root.filePath(QString("lat-out/a%1.tif").arg(n)), 20000))
            return 1;
        delays << clock.elapsed();
    }
    // The median needs sorted delays; of 10 it is the one at index 5, the upper of the middle two.
    // The count must be at least 1.
    std::sort(delays.begin(), delays.end());
    std::printf("conversion_ms %lld\nlatency_median_ms %lld\nlatency_worst_ms %lld\n", conversion,
                delays[delays.size() / 2], delays.last());
    return 0;
}

int pages(const QString &data, int count)
{
    const QString pdf = QDir(data).filePath(QString("pages%1.pdf").arg(count));
    if (!QFile::exists(pdf) && !docmaker::makePdf(pdf, count))
        return 1;
    const platform::PdfDocument document = platform::PdfDocument::open(pdf);
    automator::TiffRequest request;
    request.sourcePath = pdf;
    for (int n = 0; n < document.pageCount(); ++n)
        request.pagePoints << document.pageSize(n);
    std::atomic<bool> never{false};
    for (const bool helpers : {false, true}) {
        // The two passes differ only in this value: 1 for one_thread_ms, 0 for helpers_ms. The
        // document is opened and its pages measured before either clock starts.
        request.renderThreads = helpers ? 0 : 1;
        QElapsedTimer clock;
        clock.start();
        if (!automator::writeMultipageTiff(QDir(data).filePath("pages.tif"), request, never).ok)
            return 1;
        std::printf("%s_ms %lld\n", helpers ? "helpers" : "one_thread", clock.elapsed());
    }
    return 0;
}

} // namespace

// Ends with the chosen timing's own result, or with 2 when --data or the kind of timing is
// missing. Given several kinds, it runs one: burst before latency before pages.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString data = argument(args, "data");
    if (data.isEmpty())
        return 2;
    if (!argument(args, "burst").isEmpty())
        return burst(data, argument(args, "burst").toInt());
    if (!argument(args, "latency").isEmpty())
        return latency(data, argument(args, "latency").toInt());
    if (!argument(args, "pages").isEmpty())
        return pages(data, argument(args, "pages").toInt());
    return 2;
}
