// Times the optimizer run on a folder of scanned PDFs and prints the size of
// every output, so run_optimizer_bench.sh can set them beside ghostscript and
// the qpdf program on the same files.
//   optimizer_bench --generate <folder>
//   optimizer_bench --generate-text <file>     36 pages of text, as a typesetter writes them
//   optimizer_bench --level <1-9> <source folder> <save folder>

#include "optimizer/optimizerrun.h"
#include "run/runstate.h"
#include "support/pdfmaker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace
{

// Letter pages at 300 dpi, colour and grey, as JPEG (quality 90) and as Flate.
void generate(const QString &folder)
{
    QDir().mkpath(folder);
    using pdfmaker::Filter;
    using pdfmaker::Space;
    const struct {
        const char *name;
        Space space;
        Filter filter;
    } kinds[] = {{"colour-jpeg", Space::Rgb, Filter::Jpeg90},
                 {"grey-jpeg", Space::Gray, Filter::Jpeg90},
                 {"colour-flate", Space::Rgb, Filter::Flate},
                 {"grey-flate", Space::Gray, Filter::Flate}};
    for (const auto &kind : kinds) {
        const QString path = QDir(folder).filePath(QString("%1.pdf").arg(kind.name));
        if (!QFileInfo::exists(path))
            pdfmaker::write(
                path, {{kind.space, kind.filter, 2550, 3300, 1}, {kind.space, kind.filter, 2550, 3300, 2}});
    }
}

// 36 letter pages of 60 lines of text each in a standard font, every content
// stream deflated at zlib's default level.
void generateText(const QString &path)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"));
    for (int page = 0; page < 36; ++page) {
        std::string content = "BT /F1 10 Tf 12 TL 60 740 Td\n";
        for (int line = 0; line < 60; ++line)
            content += "(Page " + std::to_string(page + 1) + ", line " + std::to_string(line + 1) +
                       ": the quick brown fox jumps over the lazy dog, again and again.) '\n";
        content += "ET\n";
        QPDFObjectHandle object =
            pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
        QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /Font << >> >>");
        resources.getKey("/Font").replaceKey("/F1", font);
        object.replaceKey("/Resources", resources);
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
        stream.replaceStreamData(pdfmaker::flate(content), QPDFObjectHandle::newName("/FlateDecode"),
                                 QPDFObjectHandle::newNull());
        object.replaceKey("/Contents", stream);
        QPDFPageDocumentHelper(pdf).addPage(object, false);
    }
    const QByteArray name = QFile::encodeName(path);
    QPDFWriter writer(pdf, name.constData());
    writer.write();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "--generate") {
        generate(args[2]);
        return 0;
    }
    if (args.size() == 3 && args[1] == "--generate-text") {
        generateText(args[2]);
        return 0;
    }
    if (args.size() != 5 || args[1] != "--level") {
        std::fputs("usage: optimizer_bench --generate <folder> | --generate-text <file> | "
                   "--level <1-9> <sources> <save folder>\n",
                   stderr);
        return 2;
    }
    pdfoptimizer::OptimizerJobs jobs;
    for (const QFileInfo &file : QDir(args[3]).entryInfoList({"*.pdf"}, QDir::Files, QDir::Name))
        jobs.push_back({qint64(jobs.size()), file.absoluteFilePath(), {}});
    OptimizerOptions options{args[4], args[2].toInt(), 0, false};
    RunState state;
    pdfoptimizer::OptimizerResults results;
    QElapsedTimer timer;
    timer.start();
    pdfoptimizer::run(options, jobs, state, results);
    std::printf("ms %lld\n", static_cast<long long>(timer.elapsed()));
    for (const pdfoptimizer::RowResult &row : results.take())
        std::printf("%s %lld\n", qPrintable(QFileInfo(row.output).fileName()),
                    static_cast<long long>(QFileInfo(row.output).size()));
    return 0;
}
