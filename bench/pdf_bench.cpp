// The PDF outputs as whole runs, for run_pdf_bench.sh, which times each call
// as a whole process (start, page helper and qf included) beside its peer,
// and run_filecalls_bench.sh, which sets the merged JPEGs through the
// file-call helper beside the same in the process:
//   pdf_bench --generate <folder>   writes 120 scanned-page JPEGs and 50 PDFs
//   pdf_bench --merge-jpegs <folder> <output.pdf>
//   pdf_bench --merge-pdfs <folder> <output.pdf> [pages a file]
//     (pages a file: a number, or a file of lines "<file name> <pages>" for
//     files of their own lengths, as the list would count them)
//   pdf_bench --one-file-pdfs <folder> <output folder> [pages a file]
//   pdf_bench --single-page-pdfs <folder> <output folder> [pages a file]
// A run exits 0 when it wrote its outputs and said no line of failure, else 1
// (its lines on standard error); the script checks the outputs themselves.

#include "lists/docmaker.h"
#include "pdf/pdfrun.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QRandomGenerator>
#include <cstdio>

namespace
{
void generate(const QString &folder)
{
    QDir().mkpath(folder + "/jpegs");
    QDir().mkpath(folder + "/pdfs");
    // A page of scanned-looking texture: noise compresses badly, as scans do.
    QImage page(2480, 3508, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < page.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(page.scanLine(y));
        for (int x = 0; x < page.width(); ++x) {
            const int v = 200 + static_cast<int>(random.bounded(56));
            line[x] = qRgb(v, v - 5, v - 10);
        }
    }
    for (int i = 0; i < 120; ++i)
        page.save(QString("%1/jpegs/scan%2.jpg").arg(folder).arg(i, 3, 10, QChar('0')), "JPEG", 92);
    for (int i = 0; i < 50; ++i)
        docmaker::makePdf(QString("%1/pdfs/doc%2.pdf").arg(folder).arg(i, 2, 10, QChar('0')), 20);
}

// The pages each file's row takes: `pages` is a number for every file, or a
// file of lines "<file name> <pages>".
QHash<QString, int> pagesOf(const QString &pages)
{
    QHash<QString, int> counted;
    QFile list(pages);
    if (!list.open(QIODevice::ReadOnly))
        return counted;
    for (const QByteArray &line : list.readAll().split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == 2)
            counted.insert(QString::fromLocal8Bit(words[0]), words[1].toInt());
    }
    return counted;
}

ConversionRun runOf(const QString &mode, const QString &folder, const QString &saveIn, const QString &merged,
                    const QString &pages)
{
    bool number = false;
    const int each = pages.toInt(&number);
    const QHash<QString, int> counted = number ? QHash<QString, int>() : pagesOf(pages);
    ConversionRun run;
    run.options.mimageformat = mode;
    run.options.msavein = saveIn;
    run.options.mcombinefilename = merged;
    run.options.mresizingmethod = "As Is";
    run.options.mtextalignment = "None";
    run.options.mwatermarkalignment = "None";
    run.options.mpdfpasswordoptions = "None";
    run.options.mpdfcompressionlevel = "1";
    run.options.mpdfversionnumber = 0;
    run.options.msinglenameformat = "{Filename}_{PageNo}";
    run.options.mzeropadding = 3;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        lists::ConversionJobRow row;
        row.name = file.fileName();
        row.folder = file.absolutePath();
        row.pagerange = file.suffix() == "pdf" ? QString("1-%1").arg(number ? each : counted.value(row.name))
                                               : QString("1");
        run.jobs.push_back(row);
    }
    return run;
}

int runAndReport(const ConversionRun &run)
{
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    // A run names what failed in its error list.
    if (!state.errorlist().isEmpty()) {
        std::fputs(state.texttoadd().toUtf8().constData(), stderr);
        return 1;
    }
    return 0;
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
    const QString pages = args.size() >= 5 ? args[4] : QStringLiteral("20");
    if (args.size() >= 4 && (args[1] == "--merge-jpegs" || args[1] == "--merge-pdfs")) {
        const QFileInfo output(args[3]);
        const int failed = runAndReport(runOf("Merge All Documents to a Single PDF File", args[2],
                                              output.absolutePath(), output.fileName(), pages));
        return failed || !output.exists() ? 1 : 0;
    }
    if (args.size() >= 4 && (args[1] == "--one-file-pdfs" || args[1] == "--single-page-pdfs")) {
        const QString mode = args[1] == "--one-file-pdfs" ? "Extract One File to One PDF File"
                                                          : "Extract to Multiple Single Page PDF Files";
        const int failed = runAndReport(runOf(mode, args[2], args[3], "unused.pdf", pages));
        return failed || QDir(args[3]).isEmpty() ? 1 : 0;
    }
    std::fprintf(stderr, "usage: pdf_bench --generate|--merge-jpegs|--merge-pdfs|--one-file-pdfs|"
                         "--single-page-pdfs ...\n");
    return 2;
}
