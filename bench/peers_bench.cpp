// The driver of the benchmarks that set whole runs beside command-line peers
// (run_g4_bench.sh, run_lzw_bench.sh, run_hotfolder_bench.sh,
// run_manyfiles_bench.sh; run_filecalls_bench.sh sets its merged TIFF through
// the file-call helper beside it in the process), and the maker of the optimizer benchmarks'
// documents (their run is optimizer_bench). The scripts time this process
// from the outside, as they time the peers, and count the memory of this
// process and its page helpers; the figures printed here are only the parts a
// whole process cannot show (arrival to TIFF).
//
//   peers_bench --make-office <file.pdf> <pages>     text on every page, a picture on a few
//   peers_bench --make-set <folder> <files>          office PDFs of 1 to 10 pages
//   peers_bench --make-mixed <folder> <files>        PDFs of mixed page sizes up to 200 in
//   peers_bench --make-flate <folder> <files>        scans as Flate pictures, colour and grey
//   peers_bench --make-scans <folder>                two-page scans: colour and grey, JPEG and Flate
//   peers_bench --make-text <file.pdf> <pages>       text pages as a typesetter writes them
//   peers_bench --make-painted <file.pdf> <fills|strokes|text> <megabytes>  a page whose content of
//       that size paints much of the page with each few bytes
//   peers_bench --make-masked <file.pdf> <draws>     a slide's page: a 2 x 2 picture with a soft mask
//       of 128 million samples, drawn that many times
//   peers_bench --make-forms <file.pdf> <depth>      a page of forms that each draw the next ten times
//   peers_bench --make-long <file.pdf> <pages>       a long document, its box and resources on every page
//   peers_bench --make-drawing <file.pdf> <megabytes>  two large pages of line drawing whose content
//       unpacks to that many megabytes (about 18 times its stored size), text in 100 fonts
//   peers_bench --convert <mode> <compression> <dpi> <range> <save folder> <pdf or folder>...
//       one conversion run through the window's engine table; <range> "all" or a page range
//   peers_bench --hot-burst <staging> <hot> <save> [compression row] [dpi]
//       drops every PDF at once and waits for all (LZW and 300 dpi unless given)
//   peers_bench --hot-spaced <staging> <hot> <save>  drops them one by one; arrival to TIFF

#include "automator/hotfolderloop.h"
#include "automator/tiffoutput.h"
#include "automator/wakeup.h"
#include "convert/conversionrun.h"
#include "hotfolderrun.h"
#include "platform/pdfdocument.h"
#include "run/runstate.h"
#include "support/longpdf.h"
#include "support/pdfbombs.h"
#include "support/pdfmaker.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

// A photograph-like picture: shading, a few shapes and some grain.
QImage photo(int width, int height, unsigned seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grain = int(random.bounded(16)) - 8;
            const int r = 120 + int(90 * std::sin(x * 0.021 + seed)) + grain;
            const int g = 110 + int(80 * std::cos(y * 0.017 - seed)) + grain;
            const int b = 140 + int(60 * std::sin((x + y) * 0.011)) + grain;
            line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int n = 0; n < 6; ++n) {
        painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 160, 200));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(random.bounded(width), random.bounded(height)), width / 8.0,
                            height / 6.0);
    }
    return image;
}

// Office pages in the given size (points): a heading, lines of text, a grey
// table and, on every ninth page, a picture.
void drawOfficePage(QPainter &painter, QSizeF size, int page, unsigned seed)
{
    const double scale = std::min(size.width() / 612.0, size.height() / 792.0);
    painter.save();
    painter.scale(scale, scale);
    QFont heading(QStringLiteral("DejaVu Sans"));
    heading.setPixelSize(18);
    heading.setBold(true);
    painter.setFont(heading);
    painter.setPen(Qt::black);
    painter.drawText(50, 50, QStringLiteral("Harbour office, report section %1").arg(page + 1));
    QFont body(QStringLiteral("DejaVu Serif"));
    body.setPixelSize(10);
    painter.setFont(body);
    const bool picture = page % 9 == 4;
    const int lines = picture ? 26 : 52;
    for (int line = 0; line < lines; ++line)
        painter.drawText(50, 80 + line * 12,
                         QStringLiteral("%1.%2 The quarterly figures as filed and checked by the clerk, "
                                        "tonnage %3 t, berths %4, remarks none.")
                             .arg(page + 1)
                             .arg(line + 1)
                             .arg((page * 131 + line * 17) % 9000)
                             .arg(line % 12 + 1));
    if (picture)
        painter.drawImage(QRectF(60, 410, 480, 300), photo(1000, 625, seed + unsigned(page)));
    else {
        painter.fillRect(QRectF(50, 720, 500, 36), QColor(225, 225, 225));
        painter.setPen(QColor(30, 90, 200));
        painter.drawRect(QRectF(50, 720, 500, 36));
    }
    painter.restore();
}

bool makeOffice(const QString &path, int pages, unsigned seed = 7)
{
    if (QFileInfo::exists(path))
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString part = path + ".part";
    {
        QPdfWriter writer(part);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                writer.newPage();
            drawOfficePage(painter, QSizeF(612, 792), page, seed);
        }
        if (!painter.end())
            return false;
    }
    return QFile::rename(part, path);
}

QString numbered(const QString &folder, const char *stem, int n)
{
    return QDir(folder).filePath(
        QStringLiteral("%1%2.pdf").arg(QLatin1String(stem)).arg(n, 4, 10, QChar('0')));
}

// 40 files make 220 pages: 1 to 10 pages each, four times round.
bool makeSet(const QString &folder, int files)
{
    for (int n = 0; n < files; ++n)
        if (!makeOffice(numbered(folder, "doc", n), 1 + n % 10, unsigned(n)))
            return false;
    return true;
}

// Page sizes in inches: mostly office sizes, some drawings and posters, a few
// banners and sheets up to the largest page a PDF holds (200 in).
QSizeF mixedSize(int n)
{
    static const QSizeF sizes[] = {{8.5, 11},     {8.27, 11.69},  {8.5, 11}, {11, 8.5}, {8.27, 11.69},
                                   {8.5, 14},     {11.69, 16.54}, {8.5, 11}, {11, 17},  {5.83, 8.27},
                                   {8.5, 11},     {8.27, 11.69},  {24, 36},  {8.5, 11}, {36, 48},
                                   {8.27, 11.69}, {8.5, 11},      {11, 17},  {8.5, 11}, {8.27, 11.69}};
    if (n % 100 == 37)
        return {200, 200};
    if (n % 100 == 71)
        return {200, 24};
    if (n % 50 == 13)
        return {120, 80};
    return sizes[n % std::size(sizes)];
}

bool makeMixed(const QString &folder, int files)
{
    QDir().mkpath(folder);
    for (int n = 0; n < files; ++n) {
        const QString path = numbered(folder, "mixed", n);
        if (QFileInfo::exists(path))
            continue;
        const QSizeF inches = mixedSize(n);
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(inches, QPageSize::Inch));
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        const int pages = 1 + n % 3;
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                writer.newPage();
            drawOfficePage(painter, inches * 72, page + n, unsigned(n));
        }
        if (!painter.end())
            return false;
    }
    return true;
}

// Letter-size scans at 300 dpi kept as Flate pictures, two pages a file.
void makeFlate(const QString &folder, int files)
{
    QDir().mkpath(folder);
    using pdfmaker::Filter;
    using pdfmaker::Space;
    for (int n = 0; n < files; ++n) {
        const QString path = numbered(folder, "flate", n);
        if (QFileInfo::exists(path))
            continue;
        const Space space = n % 2 ? Space::Gray : Space::Rgb;
        pdfmaker::write(path, {{space, Filter::Flate, 2550, 3300, unsigned(2 * n + 1)},
                               {space, Filter::Flate, 2550, 3300, unsigned(2 * n + 2)}});
    }
}

// Letter pages at 300 dpi, two a file: colour and grey, as JPEG (quality 90)
// and as Flate.
void makeScans(const QString &folder)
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

// Two 17 x 22 in pages of short lines, as a plotter's or a map's PDF draws
// them, and a line of text in each of 100 fonts: content streams that unpack
// to `megabytes` together and store at about an eighteenth of that.
void makeDrawing(const QString &path, int megabytes)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    std::string text = "BT 12 TL 36 1550 Td\n";
    static const char *const faces[] = {"Helvetica", "Times-Roman", "Courier", "Helvetica-Bold"};
    for (int f = 0; f < 100; ++f) {
        const std::string key = "/F" + std::to_string(f);
        fonts.replaceKey(key, pdf.makeIndirectObject(QPDFObjectHandle::parse(
                                  "<< /Type /Font /Subtype /Type1 /BaseFont /" + std::string(faces[f % 4]) +
                                  " /Encoding /WinAnsiEncoding >>")));
        text += key + " 9 Tf (Legend entry " + std::to_string(f) + ") '\n";
    }
    text += "ET\n";
    unsigned seed = 1;
    for (int page = 0; page < 2; ++page) {
        std::string content = text + "0.2 w\n";
        const size_t wanted = size_t(megabytes) << 19;
        char line[64];
        for (unsigned i = 0; content.size() < wanted; ++i) {
            seed = seed * 1103515245u + 12345u;
            std::snprintf(line, sizeof line, "%u %u m %u %u l S\n", (i * 7) % 509 + (seed >> 31),
                          (i * 13) % 509, (i * 7 + 40) % 509, (i * 13 + 25) % 509);
            content += line;
        }
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        QPDFObjectHandle added = pdfmaker::addPage(pdf, content, resources);
        added.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 1224 1584]"));
    }
    pdfmaker::save(pdf, path);
}

// One Letter page whose content of about `megabytes` paints much of the page
// with each few bytes, as the heaviest vector pages do: "fills" (rectangles of
// many colours), "strokes" (long lines across the page) or "text" (lines of
// text in sizes up to 30 points).
bool makePainted(const QString &path, const QString &kind, int megabytes)
{
    QPDF pdf;
    pdf.emptyPDF();
    std::string content;
    const size_t wanted = size_t(megabytes) << 20;
    unsigned seed = 1;
    const auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    char item[128];
    while (content.size() < wanted) {
        if (kind == "fills")
            std::snprintf(item, sizeof item, "0.%02u 0.%02u 0.%02u rg %u %u %u %u re f\n", next(100),
                          next(100), next(100), next(500), next(700), 10 + next(290), 10 + next(290));
        else if (kind == "strokes")
            std::snprintf(item, sizeof item, "%u %u m %u %u l S\n", next(612), next(792), next(612),
                          next(792));
        else if (kind == "text")
            std::snprintf(item, sizeof item, "BT /F1 %u Tf %u %u Td (The quick brown fox jumps over) Tj ET\n",
                          6 + next(25), next(500), next(780));
        else
            return false;
        content += item;
    }
    QPDFObjectHandle resources = QPDFObjectHandle::parse(
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    pdfmaker::addPage(pdf, content, resources)
        .replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 612 792]"));
    pdfmaker::save(pdf, path);
    return true;
}

QStringList pdfsIn(const QString &folder)
{
    QStringList paths;
    for (const QFileInfo &file : QDir(folder).entryInfoList({"*.pdf"}, QDir::Files, QDir::Name))
        paths << file.absoluteFilePath();
    return paths;
}

int convertRun(const QStringList &args)
{
    // mode compression dpi range save inputs...
    ConversionRun run;
    run.options.mimageformat = args[0];
    run.options.mtiffcompression = args[1].toLongLong();
    run.options.mdotperinch = args[2].toLongLong();
    const QString range = args[3];
    run.options.msavein = QDir(args[4]).absolutePath() + u'/';
    run.options.mresizingmethod = QStringLiteral("As Is");
    run.options.mzoomfactor = 1;
    run.options.mmultitiffilename = QStringLiteral("merged.tif");
    run.options.mcombinefilename = QStringLiteral("merged.pdf");
    run.options.mpdfcompressionlevel = QStringLiteral("6");
    run.options.mtextalignment = QStringLiteral("None");
    run.options.mwatermarkalignment = QStringLiteral("None");
    run.options.mjpegcolorspace = QStringLiteral("Color");
    QStringList inputs;
    for (const QString &arg : args.mid(5))
        inputs << (QFileInfo(arg).isDir() ? pdfsIn(arg) : QStringList{QFileInfo(arg).absoluteFilePath()});
    // The page counts the list's loader would have found.
    for (const QString &path : inputs) {
        const platform::PdfDocument document = platform::PdfDocument::open(path);
        lists::ConversionJobRow row;
        row.folder = QFileInfo(path).absolutePath();
        row.name = QFileInfo(path).fileName();
        row.pagecount = document.pageCount();
        row.pagerange = range == "all" ? QStringLiteral("1-%1").arg(row.pagecount) : range;
        row.allpages = range == "all" || (row.pagecount == 1 && range == "1");
        row.ispdf = true;
        run.jobs.push_back(row);
    }
    QDir().mkpath(args[4]);
    RunState state;
    const convert::ConversionEngines engines = convert::builtInEngines();
    const bool pdf = run.options.mimageformat.contains(QLatin1String("PDF"));
    QElapsedTimer clock;
    clock.start();
    state.begin();
    (pdf ? engines.processallpdf : engines.processall)(run, state);
    std::printf("engine_ms %lld\nrows %zu\n", clock.elapsed(), run.jobs.size());
    // The run's own lines, newest first, for the log: a page that failed says
    // why there, not in the error list.
    std::printf("lines:\n%s\n", qPrintable(state.texttoadd()));
    const QString errors = state.errorlist().trimmed();
    if (!errors.isEmpty()) {
        std::printf("errors:\n%s\n", qPrintable(errors.left(2000)));
        return 1;
    }
    return 0;
}

using Loop = benchsupport::HotFolderRun;

// Fresh hot and save folders, and a copy of every staged PDF beside the hot
// folder (same file system), ready to be renamed in.
QStringList prepare(const QString &staging, const QString &hot, const QString &save)
{
    for (const QString &folder : {hot, save, hot + ".in"}) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    QStringList names;
    for (const QString &path : pdfsIn(staging)) {
        const QString name = QFileInfo(path).fileName();
        QFile::copy(path, QDir(hot + ".in").filePath(name));
        names << name;
    }
    return names;
}

QString tiffName(const QString &pdf)
{
    return QFileInfo(pdf).completeBaseName() + ".tif";
}

void waitOutputs(const QString &save, const QStringList &names, QHash<QString, qint64> &done,
                 const QElapsedTimer &clock, qint64 limitMs)
{
    while (done.size() < names.size() && clock.elapsed() < limitMs) {
        for (const QString &name : names)
            if (!done.contains(name) && QFileInfo::exists(QDir(save).filePath(tiffName(name))))
                done.insert(name, clock.elapsed());
        QThread::usleep(2000);
    }
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}

int hotBurst(const QString &staging, const QString &hot, const QString &save, const QString &compression,
             const QString &dpi)
{
    const QStringList names = prepare(staging, hot, save);
    QElapsedTimer clock;
    clock.start();
    Loop loop(hot, save, compression, dpi);
    for (const QString &name : names)
        QFile::rename(QDir(hot + ".in").filePath(name), QDir(hot).filePath(name));
    QHash<QString, qint64> done;
    waitOutputs(save, names, done, clock, 3600000);
    // The PDFs leave the hot folder once their TIFF stands.
    while (!pdfsIn(hot).isEmpty() && clock.elapsed() < 3600000)
        QThread::msleep(5);
    std::printf("files %lld\noutputs %lld\nall_done_ms %lld\narrival_to_tiff_median_ms %lld\n",
                qint64(names.size()), qint64(done.size()), clock.elapsed(), median(done.values()));
    return done.size() == names.size() ? 0 : 1;
}

// One file after another, each arriving once the one before is done and a
// little later, at every phase of the loop's look period. The delay of each
// is set beside its conversion alone (the same TIFF writer, in this process).
int hotSpaced(const QString &staging, const QString &hot, const QString &save)
{
    const QStringList names = prepare(staging, hot, save);
    QList<qint64> delays, waits;
    qint64 worst = 0;
    {
        Loop loop(hot, save);
        QElapsedTimer clock;
        for (int n = 0; n < names.size(); ++n) {
            QThread::msleep(300 + 137 * n % 1500);
            clock.restart();
            QFile::rename(QDir(hot + ".in").filePath(names[n]), QDir(hot).filePath(names[n]));
            QHash<QString, qint64> done;
            waitOutputs(save, {names[n]}, done, clock, 120000);
            if (done.isEmpty())
                return 1;
            delays << done.value(names[n]);
        }
    }
    std::atomic<bool> never{false};
    for (int n = 0; n < names.size(); ++n) {
        const QString path = QDir(staging).filePath(names[n]);
        const platform::PdfDocument document = platform::PdfDocument::open(path);
        automator::TiffRequest request;
        request.sourcePath = path;
        for (int page = 0; page < document.pageCount(); ++page)
            request.pagePoints << document.pageSize(page);
        QElapsedTimer clock;
        clock.start();
        automator::writeMultipageTiff(QDir(hot + ".in").filePath("alone.tif"), request, never);
        const qint64 alone = clock.elapsed();
        waits << delays[n] - alone;
        worst = std::max(worst, delays[n]);
    }
    std::printf("files %lld\narrival_to_tiff_median_ms %lld\narrival_to_tiff_worst_ms %lld\n"
                "beyond_own_conversion_median_ms %lld\n",
                qint64(names.size()), median(delays), worst, median(waits));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    const QStringList rest = args.mid(1);
    if (command == "--make-office" && rest.size() == 2)
        return makeOffice(rest[0], rest[1].toInt()) ? 0 : 1;
    if (command == "--make-set" && rest.size() == 2)
        return makeSet(rest[0], rest[1].toInt()) ? 0 : 1;
    if (command == "--make-mixed" && rest.size() == 2)
        return makeMixed(rest[0], rest[1].toInt()) ? 0 : 1;
    if (command == "--make-flate" && rest.size() == 2) {
        makeFlate(rest[0], rest[1].toInt());
        return 0;
    }
    if (command == "--make-scans" && rest.size() == 1) {
        makeScans(rest[0]);
        return 0;
    }
    if (command == "--make-drawing" && rest.size() == 2) {
        makeDrawing(rest[0], rest[1].toInt());
        return 0;
    }
    if (command == "--make-painted" && rest.size() == 3)
        return makePainted(rest[0], rest[1], rest[2].toInt()) ? 0 : 1;
    if (command == "--make-masked" && rest.size() == 2)
        return pdfbombs::maskedPictures(rest[0], rest[1].toInt()) ? 0 : 1;
    if (command == "--make-long" && rest.size() == 2)
        return longpdf::write(rest[0], rest[1].toInt(), longpdf::Shape::BoxPerPage) ? 0 : 1;
    if (command == "--make-forms" && rest.size() == 2)
        return pdfbombs::slowPage(rest[0], rest[1].toInt()) ? 0 : 1;
    if (command == "--make-text" && rest.size() == 2) {
        pdfmaker::writeText(rest[0], rest[1].toInt());
        return 0;
    }
    if (command == "--convert" && rest.size() >= 6)
        return convertRun(rest);
    if (command == "--hot-burst" && rest.size() >= 3 && rest.size() <= 5)
        return hotBurst(rest[0], rest[1], rest[2], rest.value(3, QStringLiteral("LZW")),
                        rest.value(4, QStringLiteral("300")));
    if (command == "--hot-spaced" && rest.size() == 3)
        return hotSpaced(rest[0], rest[1], rest[2]);
    std::fputs("usage: see the head of bench/peers_bench.cpp\n", stderr);
    return 2;
}
