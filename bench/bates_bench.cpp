// The Bates stamping pass on a 1,008-page text PDF (36 distinct pages, each
// repeated 28 times). run_bates_bench.sh sets it beside the qpdf program
// copying the same file and beside rendering and re-assembling it.
//   bates_bench --generate <file>     writes the document
//   bates_bench --stamp <in> <out>    one stamping pass (for time and memory)
//   bates_bench --stamp-all <folder> <save folder>
//                                     one run over every PDF of the folder, as
//                                     the Bates page makes it (0 when each is
//                                     stamped)
//   bates_bench --idle                loads and ends: the libraries' own share
//   bates_bench [benchmark options] --input=<file>

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include "bates/batesrun.h"
#include "bates/stamper.h"
#include "run/runstate.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <iostream>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>

namespace
{

// Filled by main from --input= before the benchmarks start, because a benchmark function receives
// nothing but its state.
QString g_input;

// The modes that stamp all take their options from here, so their figures differ only by input and
// save folder. The slash is added here: "/tmp/o" becomes "/tmp/o/".
BatesOptions benchOptions(const QString &folder)
{
    BatesOptions o;
    o.mbstartingno = 1;
    o.mbnoofdigits = 6;
    o.mbprefix = "ABC";
    o.mbalignment = "Bottom Right";
    o.mbfonttype = "Helvetica";
    o.mbfontsize = 12;
    o.mbsavein = folder + "/";
    o.mbpagemanipulation = 1;
    return o;
}

bool generate(const QString &path)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    auto font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"));
    std::vector<QPDFObjectHandle> distinct;
    for (int n = 0; n < 36; ++n) {
        // The ' operator moves down one leading of 12 points and then shows its string. From 740
        // the first line therefore lands at 728 and the 55th at 740 - 55 * 12 = 80, still inside
        // the page height of 792.
        std::string content = "BT /F1 10 Tf 12 TL 56 740 Td\n";
        for (int line = 0; line < 55; ++line)
            content += "(Page " + std::to_string(n + 1) + " line " + std::to_string(line + 1) +
                       ": the quick brown fox jumps over the lazy dog, again and again and again.) '\n";
        content += "ET\n";
        auto stream = QPDFObjectHandle::newStream(&pdf, content);
        stream.replaceStreamData(content, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        distinct.push_back(stream);
    }
    // Going through all 36 streams in each round makes page 37 show the text of page 1 again. The
    // 1,008 page objects refer to the same 36 streams and one font object, so the text is stored
    // 36 times, not 1,008.
    for (int copy = 0; copy < 28; ++copy) {
        for (const QPDFObjectHandle &stream : distinct) {
            auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
            auto resources = QPDFObjectHandle::parse("<< /Font << >> >>");
            resources.getKey("/Font").replaceKey("/F1", font);
            page.replaceKey("/Resources", resources);
            page.replaceKey("/Contents", stream);
            pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
        }
    }
    // The writer keeps the name, not a copy of it.
    const QByteArray writtenName = QFile::encodeName(path);
    QPDFWriter writer(pdf, writtenName.constData());
    // The streams were handed over as plain text; compressing them here gives the stamping pass an
    // input with compressed page contents.
    writer.setCompressStreams(true);
    writer.write();
    return true;
}

void BM_StampTextPdf(benchmark::State &state)
{
    QTemporaryDir out;
    qint64 pages = 0;
    // Each pass writes over the same o.pdf, so the temporary folder holds one output at a time.
    for (auto _ : state) {
        const auto result =
            bates::stampDocument(g_input, {}, out.filePath("o.pdf"), benchOptions(out.path()), 1);
        if (!std::holds_alternative<bates::Stamped>(result)) {
            state.SkipWithError("stamping failed");
            return;
        }
        pages += std::get<bates::Stamped>(result).pages;
    }
    // The rate divides the pages of all passes by the measured time: two passes of 1,008 pages in
    // one second give 2,016 pages/s.
    state.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
}
// Wall-clock time is what counts here, so waiting for the disk is included, which the thread's CPU
// time would leave out.
BENCHMARK(BM_StampTextPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0)
        return generate(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    if (argc == 2 && std::strcmp(argv[1], "--idle") == 0)
        return QFile::exists(QStringLiteral("/")) ? 0 : 1;
    if (argc == 4 && std::strcmp(argv[1], "--stamp") == 0) {
        const QString output = QString::fromLocal8Bit(argv[3]);
        // The save folder is the output path without its last part: "/tmp/o/a.pdf" gives "/tmp/o".
        const auto result = bates::stampDocument(QString::fromLocal8Bit(argv[2]), {}, output,
                                                 benchOptions(output.section('/', 0, -2)), 1);
        return std::holds_alternative<bates::Stamped>(result) ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "--stamp-all") == 0) {
        std::vector<bates::BatesJob> jobs;
        // Sorting by name keeps the order of the jobs the same from one run to the next.
        for (const QFileInfo &file :
             QDir(QString::fromLocal8Bit(argv[2])).entryInfoList({"*.pdf"}, QDir::Files, QDir::Name))
            jobs.push_back({file.absoluteFilePath(), file.fileName(), {}});
        const QString saveIn = QString::fromLocal8Bit(argv[3]);
        QDir().mkpath(saveIn);
        RunState run;
        bates::batesprocessall(benchOptions(saveIn), jobs, run, {});
        // Failure is read from the run's status text: "could not" anywhere in it gives exit code 1
        // and prints the text. Rewording those status lines would change what this mode reports.
        if (run.texttoadd().contains("could not")) {
            std::cerr << run.texttoadd().toStdString();
            return 1;
        }
        return 0;
    }
    // Reached when none of the modes above matched. The 8 characters of "--input=" are skipped to
    // reach the path, and the last such argument wins; the benchmark library then takes its own
    // options from the same list.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--input=", 8) == 0)
            g_input = QString::fromLocal8Bit(argv[i] + 8);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
