// Hostile files through every run, one run per process, as run_bomb_sweep.sh
// drives it. Not part of CI.
//   bombsweep_bench --generate <folder>
//       writes the two good PDFs and the hostile files (kept between sweeps)
//   bombsweep_bench --run <kind> --work <folder> <good> <bad> <good>
//       kind: tiff-merged tiff-single jpeg text pdf-merged opt1 opt5 opt9
//       bates hotfolder. The three files are in <folder>/in; outputs go to
//       <folder>/out. Prints key-value lines: run_ms, peak_mb (VmHWM),
//       goods_ok, bad_line, words_ok, then the status lines.
// A watch thread ends the process with exit code 3 when its resident size
// passes FOLVANE_SWEEP_CAP_MB (default 3072), so one bomb cannot take the
// shared machine's memory; the case counts as a miss.

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include "automator/hotfolderloop.h"
#include "automator/tiffoutput.h"
#include "automator/wakeup.h"
#include "bates/batesrun.h"
#include "convert/conversionrun.h"
#include "convert/image/naming.h"
#include "convert/imagerunfixture.h"
#include "optimizer/optimizerrun.h"
#include "run/runstate.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <thread>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

namespace
{

// ---- Fixtures ---------------------------------------------------------------

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// `head`, then `total` bytes of `pattern` repeated, deflated at level 9 in
// zlib's format.
QByteArray deflateRepeated(const QByteArray &head, const QByteArray &pattern, qint64 total)
{
    QByteArray chunk;
    while (chunk.size() < 1024 * 1024)
        chunk += pattern;
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray out;
    char buffer[65536];
    const auto feed = [&](const char *data, qint64 size, int flush) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        z.avail_in = uInt(size);
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, int(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    };
    feed(head.constData(), head.size(), Z_NO_FLUSH);
    for (qint64 done = 0; done < total;) {
        const qint64 n = std::min<qint64>(chunk.size(), total - done);
        done += n;
        feed(chunk.constData(), n, done >= total ? Z_FINISH : Z_NO_FLUSH);
    }
    deflateEnd(&z);
    return out;
}

// A PDF of the given objects (numbered from 1), with a classic xref table.
QByteArray classicPdf(const QList<QByteArray> &objects, const char *version = "1.4")
{
    QByteArray pdf = QByteArray("%PDF-") + version + "\n%\xe2\xe3\xcf\xd3\n";
    QList<qint64> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qint64 xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray stream(const QByteArray &dictionary, const QByteArray &data)
{
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

const QByteArray kSquare = "0 0 1 rg 100 100 200 200 re f";

// A page whose content stream inflates to 1 GB of drawing operators.
QByteArray flateBombPdf()
{
    return classicPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> /Contents 4 0 R >>",
         stream("/Filter /FlateDecode", deflateRepeated({}, "q Q\n", 1LL << 30))});
}

// The page tree and the page's resources live in an object stream that
// inflates to 1 GB: opening the document reaches it.
QByteArray objectStreamBombPdf()
{
    QByteArray pdf = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
    QList<qint64> offsets(8, 0);
    const auto add = [&](int number, const QByteArray &body) {
        offsets[number] = pdf.size();
        pdf += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R /Contents 4 0 R >>");
    add(4, stream("", kSquare));
    const QByteArray first = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    const QByteArray header = "2 0 5 " + QByteArray::number(first.size() + 1) + " ";
    // The objects, then a gigabyte of white space after them.
    QByteArray head = header + first + " << >> ";
    const QByteArray data = deflateRepeated(head, " ", 1LL << 30);
    add(6, stream("/Type /ObjStm /N 2 /First " + QByteArray::number(header.size()) + " /Filter /FlateDecode",
                  data));
    offsets[7] = pdf.size();
    // Cross-reference stream: type (1 byte), field 2 (4 bytes), field 3 (2 bytes).
    QByteArray xref;
    const auto entry = [&](int type, qint64 field2, int field3) {
        xref += char(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            xref += char((field2 >> shift) & 0xff);
        xref += char((field3 >> 8) & 0xff);
        xref += char(field3 & 0xff);
    };
    entry(0, 0, 0xffff);
    entry(1, offsets[1], 0);
    entry(2, 6, 0);
    entry(1, offsets[3], 0);
    entry(1, offsets[4], 0);
    entry(2, 6, 1);
    entry(1, offsets[6], 0);
    entry(1, offsets[7], 0);
    pdf += "7 0 obj\n" + stream("/Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R", xref) + "\nendobj\n";
    pdf += "startxref\n" + QByteArray::number(offsets[7]) + "\n%%EOF\n";
    return pdf;
}

QByteArray hugeMediaBoxPdf()
{
    return classicPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000000 1000000] /Resources << >> "
                       "/Contents 4 0 R >>",
                       stream("", kSquare)});
}

// The page tree holds itself through a second node.
QByteArray loopingTreePdf()
{
    return classicPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> /Contents 5 0 R >>",
         "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>", stream("", kSquare)});
}

// A little-endian TIFF of one 1-bit G4 page; `strips` offsets all name the
// same coded bytes.
QByteArray g4Tiff(quint32 width, quint32 height, quint32 rowsPerStrip, const QByteArray &coded)
{
    const quint32 strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    QByteArray out("II*\0", 4);
    const auto u16 = [](QByteArray &b, quint32 v) {
        b += char(v & 0xff);
        b += char((v >> 8) & 0xff);
    };
    const auto u32 = [&](QByteArray &b, quint32 v) {
        u16(b, v & 0xffff);
        u16(b, v >> 16);
    };
    const quint32 dataAt = 8;
    const quint32 arraysAt = dataAt + quint32(coded.size()) + (coded.size() % 2);
    const quint32 offsetsAt = arraysAt;
    const quint32 countsAt = strips > 1 ? offsetsAt + 4 * strips : 0;
    const quint32 resolutionAt = strips > 1 ? countsAt + 4 * strips : arraysAt;
    const quint32 ifdAt = resolutionAt + 16;
    u32(out, ifdAt);
    out += coded;
    if (coded.size() % 2)
        out += '\0';
    if (strips > 1) {
        for (quint32 i = 0; i < strips; ++i)
            u32(out, dataAt);
        for (quint32 i = 0; i < strips; ++i)
            u32(out, quint32(coded.size()));
    }
    u32(out, 300);
    u32(out, 1);
    u32(out, 300);
    u32(out, 1);
    struct Tag {
        quint16 tag, type;
        quint32 count, value;
    };
    const Tag tags[] = {{256, 4, 1, width},
                        {257, 4, 1, height},
                        {258, 3, 1, 1},
                        {259, 3, 1, 4},
                        {262, 3, 1, 0},
                        {273, 4, strips, strips > 1 ? offsetsAt : dataAt},
                        {277, 3, 1, 1},
                        {278, 4, 1, rowsPerStrip},
                        {279, 4, strips, strips > 1 ? countsAt : quint32(coded.size())},
                        {282, 5, 1, resolutionAt},
                        {283, 5, 1, resolutionAt + 8},
                        {296, 3, 1, 2}};
    u16(out, std::size(tags));
    for (const Tag &t : tags) {
        u16(out, t.tag);
        u16(out, t.type);
        u32(out, t.count);
        u32(out, t.value);
    }
    u32(out, 0);
    return out;
}

// G4 rows of white: each row is one vertical-mode bit, then the end of the
// block (two EOL codes).
QByteArray whiteG4Rows(quint32 rows)
{
    QByteArray bits(int(rows / 8), char(0xff));
    quint32 pending = rows % 8; // leading one-bits not yet written
    // 24 bits of end-of-block after `pending` one-bits.
    quint64 tail = ((1ULL << pending) - 1) << 24 | 0x001001;
    int width = int(pending) + 24;
    while (width % 8)
        tail <<= 1, ++width;
    for (int shift = width - 8; shift >= 0; shift -= 8)
        bits += char((tail >> shift) & 0xff);
    return bits;
}

// A small picture written as JPEG, its frame header then made to claim
// width x height; `keep` bytes kept (0: all).
QByteArray lyingJpeg(bool progressive, int side, int keep)
{
    QImage picture(16, 16, progressive ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    picture.fill(Qt::gray);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(progressive);
        writer.setQuality(50);
        writer.write(picture);
    }
    for (int i = 2; i + 9 < bytes.size(); ++i) {
        const uchar m = uchar(bytes[i + 1]);
        if (uchar(bytes[i]) == 0xff && (m == 0xc0 || m == 0xc2)) {
            bytes[i + 5] = char(side >> 8);
            bytes[i + 6] = char(side & 0xff);
            bytes[i + 7] = char(side >> 8);
            bytes[i + 8] = char(side & 0xff);
            break;
        }
    }
    return keep > 0 ? bytes.left(keep) : bytes;
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray body = QByteArray(type, 4) + data;
    QByteArray out;
    const auto u32 = [&](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char((v >> shift) & 0xff);
    };
    u32(quint32(data.size()));
    out += body;
    u32(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
    return out;
}

// A grey PNG claiming 65000 x 65000, its data ending after 100 rows.
QByteArray hugePng()
{
    const quint32 side = 65000;
    QByteArray header;
    for (quint32 v : {side, side})
        for (int shift = 24; shift >= 0; shift -= 8)
            header += char((v >> shift) & 0xff);
    header += QByteArray("\x08\x00\x00\x00\x00", 5);
    QByteArray rows(int(100 * (side + 1)), '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", qCompress(rows).mid(4)) + pngChunk("IEND", {});
}

// A page with a square and a line of text in its text layer, so that every
// run, text mode too, has something to make of it.
bool goodPdf(const QString &path, int seed)
{
    QPDF pdf;
    pdf.emptyPDF();
    const std::string content = std::to_string(seed % 2) +
                                " 0.3 0.6 rg 72 72 300 400 re f BT /F1 24 Tf 72 600 Td (Good page " +
                                std::to_string(seed) + ") Tj ET";
    auto page = QPDFObjectHandle::parse("<< /Type /Page /Resources << /Font << /F1 << /Type /Font /Subtype "
                                        "/Type1 /BaseFont /Helvetica >> >> >> /MediaBox [0 0 612 792] >>");
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    const QByteArray name = QFile::encodeName(path);
    QPDFWriter writer(pdf, name.constData());
    writer.write();
    return QFileInfo::exists(path);
}

int generate(const QString &folder)
{
    QDir().mkpath(folder);
    const auto made = [&](const QString &name, const std::function<QByteArray()> &bytes) {
        const QString path = QDir(folder).filePath(name);
        return QFileInfo::exists(path) || writeBytes(path, bytes());
    };
    bool ok =
        goodPdf(QDir(folder).filePath("good-a.pdf"), 1) && goodPdf(QDir(folder).filePath("good-z.pdf"), 2);
    ok = made("flatebomb.pdf", flateBombPdf) && ok;
    ok = made("objstmbomb.pdf", objectStreamBombPdf) && ok;
    ok = made("g4huge.tif", [] { return g4Tiff(60000, 60000, 60000, whiteG4Rows(60000)); }) && ok;
    ok = made("truncated65000.jpg", [] { return lyingJpeg(false, 65000, 300); }) && ok;
    ok = made("progressive45000.jpg", [] { return lyingJpeg(true, 45000, 0); }) && ok;
    ok = made("png65000.png", hugePng) && ok;
    // A million rows in single-row strips, every strip naming the same bytes.
    ok = made("sharedstrips.tif", [] { return g4Tiff(8000, 1000000, 1, whiteG4Rows(1)); }) && ok;
    ok = made("hugemediabox.pdf", hugeMediaBoxPdf) && ok;
    ok = made("looptree.pdf", loopingTreePdf) && ok;
    return ok ? 0 : 1;
}

// ---- Runs -------------------------------------------------------------------

qint64 statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void watchMemory()
{
    const qint64 capMb = qEnvironmentVariableIsSet("FOLVANE_SWEEP_CAP_MB")
                             ? qEnvironmentVariableIntValue("FOLVANE_SWEEP_CAP_MB")
                             : 3072;
    std::thread([capMb] {
        for (;;) {
            const qint64 rss = statusKb("VmRSS:");
            if (rss / 1024 > capMb) {
                std::printf("peak_mb >%lld\ncapped 1\n", capMb);
                std::fflush(stdout);
                ::_exit(3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }).detach();
}

lists::ConversionJobRow row(const QString &path)
{
    lists::ConversionJobRow r;
    const QFileInfo info(path);
    r.folder = info.absolutePath();
    r.name = info.fileName();
    r.pagecount = 1;
    r.pagerange = QStringLiteral("1");
    r.allpages = true;
    r.ispdf = info.suffix().compare("pdf", Qt::CaseInsensitive) == 0;
    r.importroot = QStringLiteral("^N..A^");
    return r;
}

ConversionRun conversionRun(const QString &mode, const QString &out, const QStringList &files)
{
    ConversionRun run = imagerunfixture::conversion(mode, out);
    RunOptions &o = run.options;
    o.mmultitiffilename = QStringLiteral("merged.tif");
    o.mcombinefilename = QStringLiteral("merged.pdf");
    o.mpdfpasswordoptions = QStringLiteral("None");
    o.mpdfcompressionlevel = QStringLiteral("1");
    o.mpdfversionnumber = 4;
    for (const QString &file : files)
        run.jobs.push_back(row(file));
    return run;
}

int tiffPages(const QString &path)
{
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return 0;
    const int pages = TIFFNumberOfDirectories(tif);
    TIFFClose(tif);
    return pages;
}

int pdfPages(const QString &path)
{
    try {
        QPDF pdf;
        pdf.processFile(QFile::encodeName(path).constData());
        return int(QPDFPageDocumentHelper(pdf).getAllPages().size());
    } catch (...) {
        return 0;
    }
}

struct Collected {
    QMutex mutex;
    QStringList lines;
    QString hide; // the case's folder, whose name may hold the file's
    void add(const QString &line)
    {
        QMutexLocker lock(&mutex);
        lines << QString(line).replace(hide, QStringLiteral("<case>")).trimmed();
    }
    QStringList all()
    {
        QMutexLocker lock(&mutex);
        return lines;
    }
};

// Words a user should never read in a status line.
const QRegularExpression kTechnical(
    QStringLiteral(
        "std::|bad_alloc|exception|QPDF|qpdf|libtiff|TIFF[A-Z][a-z]|errno|\\b0x[0-9a-f]|\\(null\\)|"
        "poppler|Poppler|Segmentation|abort|libjpeg|libpng|zlib|inflate|xref"),
    QRegularExpression::CaseInsensitiveOption);
int runCase(const QString &kind, const QString &work, const QStringList &files)
{
    watchMemory();
    const QString out = QDir(work).filePath("out");
    QDir().mkpath(out);
    const QString bad = files[1];
    const QString badName = QFileInfo(bad).fileName();
    Collected collected;
    collected.hide = QDir(work).absolutePath();
    QString errorList;
    bool goods = false;
    bool badMade = false; // the hostile file was made into output like any other
    QElapsedTimer clock;
    clock.start();

    const auto conversion = [&](const QString &mode, bool pdfEngine) {
        const ConversionRun run = conversionRun(mode, out, files);
        RunState state;
        state.setLineWatcher([&](const QString &line) { collected.add(line); });
        const convert::ConversionEngines engines = convert::builtInEngines();
        (pdfEngine ? engines.processallpdf : engines.processall)(run, state);
        errorList = state.errorlist();
    };

    if (kind == "tiff-merged") {
        conversion(convert::image::modes::merged, false);
        const int pages = tiffPages(QDir(out).filePath("merged.tif"));
        goods = pages >= 2;
        badMade = pages >= 3;
    } else if (kind == "tiff-single" || kind == "jpeg" || kind == "text") {
        conversion(kind == "jpeg"   ? convert::image::modes::jpeg
                   : kind == "text" ? convert::image::modes::text
                                    : convert::image::modes::singleTiff,
                   false);
        goods = testsupport::holdsOutputOf(out, files[0]) && testsupport::holdsOutputOf(out, files[2]);
    } else if (kind == "pdf-merged") {
        conversion(QStringLiteral("Merge All Documents to a Single PDF File"), true);
        const int pages = pdfPages(QDir(out).filePath("merged.pdf"));
        goods = pages >= 2;
        badMade = pages >= 3;
    } else if (kind.startsWith("opt")) {
        pdfoptimizer::OptimizerJobs jobs;
        for (const QString &file : files)
            jobs.push_back({qint64(jobs.size()), file, {}});
        const OptimizerOptions options{out, kind.mid(3).toLongLong(), 0, false};
        RunState state;
        state.setLineWatcher([&](const QString &line) { collected.add(line); });
        pdfoptimizer::OptimizerResults results;
        pdfoptimizer::run(options, jobs, state, results);
        errorList = state.errorlist();
        goods = testsupport::holdsOutputOf(out, files[0]) && testsupport::holdsOutputOf(out, files[2]);
    } else if (kind == "bates") {
        BatesOptions o;
        o.mbstartingno = 1;
        o.mbnoofdigits = 6;
        o.mbprefix = QStringLiteral("ABC");
        o.mbalignment = QStringLiteral("Bottom Right");
        o.mbfonttype = QStringLiteral("Helvetica");
        o.mbfontsize = 12;
        o.mbsavein = out + u'/';
        o.mbpagemanipulation = 0;
        std::vector<bates::BatesJob> jobs;
        for (const QString &file : files)
            jobs.push_back({file, QFileInfo(file).fileName(), {}});
        RunState state;
        state.setLineWatcher([&](const QString &line) { collected.add(line); });
        bates::batesprocessall(o, jobs, state, [] {});
        errorList = state.errorlist();
        goods = testsupport::holdsOutputOf(out, files[0]) && testsupport::holdsOutputOf(out, files[2]);
    } else if (kind == "hotfolder") {
        // The files are already in the hot folder (the folder of the three),
        // as a drop that has finished arriving.
        AutomatorOptions options;
        options.adpi = QStringLiteral("150");
        options.atiffcompression = QStringLiteral("LZW");
        options.ahotfolder = QFileInfo(bad).absolutePath();
        options.asavein = out;
        options.aafterprocessing = 1;
        options.amovefolder = QDir(work).filePath("moved");
        QDir().mkpath(options.amovefolder);
        std::atomic<bool> stop{false};
        automator::Wakeup wakeup;
        automator::LoopTiming timing;
        // A file that does not open is parked once it has been quiet this long;
        // the window's 30 s is a wait for a file still arriving, not work.
        timing.quietMs = 3000;
        automator::HotFolderLoop loop(
            options, automator::applicationTiffWriter(), [&](const QString &line) { collected.add(line); },
            stop, wakeup, timing);
        std::unique_ptr<QThread> thread(QThread::create([&] { loop.run(); }));
        thread->start();
        const auto badDone = [&] {
            for (const QString &line : collected.all())
                if (line.contains(badName) && !line.startsWith(QLatin1String("Converting ")))
                    return true;
            return false;
        };
        while (clock.elapsed() < 120000) {
            goods = testsupport::holdsOutputOf(out, files[0]) && testsupport::holdsOutputOf(out, files[2]);
            if (goods && badDone())
                break;
            QThread::msleep(50);
        }
        stop = true;
        wakeup.wake();
        thread->wait();
    } else {
        std::fprintf(stderr, "unknown run %s\n", qPrintable(kind));
        return 2;
    }
    const qint64 elapsed = clock.elapsed();
    if (!kind.endsWith("merged"))
        badMade = testsupport::holdsOutputOf(out, bad);

    const QStringList lines = collected.all();
    // The bad file's own lines: from the first that names it to the first
    // that names the next file. One of them must tell its outcome: a failure,
    // or what was made of it; where the run says no more of a file it made
    // than that it is being worked on, a line naming it is enough.
    const QString nextBase = QFileInfo(files[2]).completeBaseName();
    const QString badBase = QFileInfo(bad).completeBaseName();
    static const QRegularExpression opener(
        QStringLiteral("is being Processed$|^Compressing |^Converting |^Now Adding Bates Numbering to "),
        QRegularExpression::CaseInsensitiveOption);
    bool inBad = false, badLine = false, words = true;
    for (const QString &line : lines) {
        if (line.contains(badBase))
            inBad = true;
        else if (line.contains(nextBase))
            inBad = false;
        if (inBad && (badMade || !opener.match(line).hasMatch()))
            badLine = true;
        if (kTechnical.match(line).hasMatch())
            words = false;
    }
    std::printf(
        "run_ms %lld\npeak_mb %lld\ngoods_ok %d\nbad_made %d\nbad_line %d\nwords_ok %d\nerror_listed %d\n",
        elapsed, statusKb("VmHWM:") / 1024, int(goods), int(badMade), int(badLine), int(words),
        int(errorList.contains(badName)));
    for (const QString &line : lines)
        std::printf("line %s\n", qPrintable(line));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "--generate")
        return generate(args[2]);
    if (args.size() == 8 && args[1] == "--run" && args[3] == "--work")
        return runCase(args[2], args[4], args.mid(5));
    std::fputs(
        "usage: bombsweep_bench --generate <folder> | --run <kind> --work <folder> <good> <bad> <good>\n",
        stderr);
    return 2;
}
