// Timed runs of the PDF merge under both policies for run_earlierpdf_bench.sh:
//   earlierpdf_bench --generate <folder>                 50 scans at 300 dpi
//   earlierpdf_bench --merge <folder> <output.pdf> earlier|current
// A timed run prints its wall time in milliseconds and its peak resident
// memory in kilobytes on one line.

#include "pdf/pdfrun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <cstdio>
#include <sys/resource.h>

namespace
{
void generate(const QString &folder)
{
    QDir().mkpath(folder);
    // An A4 page at 300 dpi of scanned-looking texture: noise compresses
    // badly, as scans do.
    QImage page(2480, 3508, QImage::Format_RGB32);
    page.setDotsPerMeterX(11811);
    page.setDotsPerMeterY(11811);
    QRandomGenerator random(11);
    for (int y = 0; y < page.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(page.scanLine(y));
        for (int x = 0; x < page.width(); ++x) {
            const int v = 200 + static_cast<int>(random.bounded(56));
            line[x] = qRgb(v, v - 5, v - 10);
        }
    }
    for (int i = 0; i < 50; ++i)
        page.save(QString("%1/scan%2.jpg").arg(folder).arg(i, 2, 10, QChar('0')), "JPEG", 90);
}

ConversionRun mergeRun(const QString &folder, const QString &output)
{
    ConversionRun run;
    run.options.mimageformat = "Merge All Documents to a Single PDF File";
    run.options.msavein = QFileInfo(output).absolutePath();
    run.options.mcombinefilename = QFileInfo(output).fileName();
    run.options.mresizingmethod = "As Is";
    run.options.mtextalignment = "None";
    run.options.mwatermarkalignment = "None";
    run.options.mpdfpasswordoptions = "None";
    run.options.mpdfcompressionlevel = "1";
    run.options.mpdfversionnumber = 0;
    run.options.mquality = 85;
    for (const QFileInfo &file : QDir(folder).entryInfoList({"*.jpg"}, QDir::Files, QDir::Name)) {
        lists::ConversionJobRow row;
        row.name = file.fileName();
        row.folder = file.absolutePath();
        row.pagerange = "1";
        run.jobs.push_back(row);
    }
    return run;
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == "--generate") {
        generate(args[2]);
        return 0;
    }
    if (args.size() >= 5 && args[1] == "--merge") {
        const ConversionRun run = mergeRun(args[2], args[3]);
        const pdf::PdfRunPolicy policy =
            args[4] == "earlier" ? pdf::PdfRunPolicy::earlier() : pdf::PdfRunPolicy::current();
        RunState state;
        QElapsedTimer timer;
        timer.start();
        pdfoutput::processallpdf(run, state, policy);
        const qint64 elapsed = timer.elapsed();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%lld ms %ld KB\n", static_cast<long long>(elapsed), usage.ru_maxrss);
        return QFile::exists(args[3]) ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: earlierpdf_bench --generate <folder> | --merge <folder> <out> earlier|current\n");
    return 2;
}
