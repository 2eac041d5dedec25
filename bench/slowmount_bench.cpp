// Documents read from a slow mount: run_slowmount_bench.sh mounts a folder
// of documents through FUSE with every read slowed (../shared/tools/slow-mount,
// reads that bypass the page cache, as a network share's can) and starts this
// program once for each run on the files there. Each prints what its run
// made (the row or the lines, the outputs' pages), then "seconds <wall>"
// last. Not part of CI.
//   slowmount_bench --make DIR                    small.pdf (113 KB), book.pdf (5 MB), large.pdf (30 MB),
//                                                 strip.tif (a page of one 4 MB strip)
//   slowmount_bench --list FILE                   the conversion list's probe of FILE
//   slowmount_bench --merged-pdf OUT FILE PAGES   pages 1-PAGES of FILE into OUT/All.pdf
//   slowmount_bench --merged-tiff OUT FILE PAGES  pages 1-PAGES of FILE into one TIFF at 72 dpi
//   slowmount_bench --make-many DIR N             N office PDFs of 1 to 4 pages, doc-<n>.pdf
//   slowmount_bench --list-then-merged-tiff OUT DIR
//                                                 the PDFs of DIR through the conversion list (as
//                                                 Load Files takes them), then every page of every
//                                                 row into one TIFF at 72 dpi, as Start takes the
//                                                 list; says the page helpers the list left
//                                                 running and how many of them the run took on
//   slowmount_bench --make-parts DIR              pictures of many small parts, each with EXIF data
//                                                 made by "Bench Cam": fill.jpg (2,000,000 fill
//                                                 bytes before its EXIF segment), chunks.png
//                                                 (1,000,000 empty chunks before its EXIF chunk),
//                                                 dirs.tif (a page, then 70,000 chained directories),
//                                                 segments.jpg (1,000,000 empty segments before its
//                                                 EXIF segment), app1.jpg (its EXIF segment 1,000
//                                                 times); and pictures whose EXIF walk jumps, each
//                                                 with an EXIF directory too: idat48.png and
//                                                 idat20.png (48 and 20 MB of picture data in
//                                                 libpng's 8 KB chunks, the EXIF chunk after them),
//                                                 backdirs.tif (a page, then 70,000 directories each
//                                                 laid before the last), apart.tif (a page, then
//                                                 60,000 values in turn in two places 2 MB apart),
//                                                 emptyidat.png (1,000,000 empty chunks of picture
//                                                 data); and pictures of a large part beside their
//                                                 EXIF data that exiftool copies nothing of:
//                                                 layers.tif (an image editor's layers, 70 MB),
//                                                 private.png (a private chunk of 70 MB after the
//                                                 EXIF chunk), profiles.tif (200 more pages, each
//                                                 with a colour profile of 400 KB), subpages.tif
//                                                 (its page names 16,000,000 sub-pages); of values
//                                                 strewn over a file: random2k.tif, random8k.tif
//                                                 and random12k.tif (80 MB, their EXIF directory's
//                                                 values and 2,000, 8,000 or 12,000 more at random);
//                                                 exiflast.tif (its EXIF directory hanging off the
//                                                 last of 70,000 directories after its page)
//                                                 and those of exifpictures.h
//   slowmount_bench --make-shapes DIR             exifpictures.h's pictures alone
//   slowmount_bench --jpeg-exif OUT FILE          FILE's first page into OUT as a JPEG that keeps
//                                                 its EXIF data
//   slowmount_bench --jpeg OUT FILE               the same, keeping none

#include "benchoutputs.h"
#include "benchsupport.h"
#include "convert/image/imagerun.h"
#include "convert/image/naming.h"
#include "convert/imagerunfixture.h"
#include "exifpictures.h"
#include "lists/docmaker.h"
#include "lists/fileprobe.h"
#include "pagehelper/pagehelperpool.h"
#include "pdf/pdfrun.h"
#include "platform/tiffreader.h"
#include "run/runstate.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace
{

using benchsupport::row;
using benchsupport::say;
using benchsupport::sayOutputs;

int make(const QString &dir)
{
    QDir().mkpath(dir);
    const bool made =
        benchsupport::writeOfficePdf(QDir(dir).filePath("small.pdf"), 2, 210) &&
        benchsupport::writeOfficePdf(QDir(dir).filePath("book.pdf"), 40, 327) &&
        benchsupport::writeOfficePdf(QDir(dir).filePath("large.pdf"), 60, 667) &&
        (QFile::exists(QDir(dir).filePath("strip.tif")) ||
         docmaker::makeTiff(
             QDir(dir).filePath("strip.tif"),
             {{.width = 1400, .height = 1000, .compression = COMPRESSION_NONE, .rowsPerStrip = 1000}}));
    for (const char *name : {"small.pdf", "book.pdf", "large.pdf", "strip.tif"})
        say(QStringLiteral("made %1 %2 bytes").arg(name).arg(QFileInfo(QDir(dir).filePath(name)).size()));
    return made ? 0 : 1;
}

int list(const QString &file)
{
    const QFileInfo info(file);
    const lists::FileFacts facts =
        lists::probeFile({info.absoluteFilePath(), info.fileName()}, lists::AddSource::FileDialogOrDrop);
    if (facts.accepted)
        say(QStringLiteral("listed %1 pages %2").arg(info.fileName()).arg(facts.pageCount));
    else
        say(QStringLiteral("refused ") + facts.refusal);
    return facts.accepted ? 0 : 1;
}

void sayLines(const RunState &state)
{
    for (const QString &line : imagerunfixture::lines(state))
        say(QStringLiteral("line ") + line);
}

int mergedPdf(const QString &out, const QString &file, qint64 pages)
{
    ConversionRun run = imagerunfixture::mergedPdfRun(out);
    run.jobs.push_back(row(file, pages));
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    sayLines(state);
    sayOutputs(out);
    return 0;
}

int mergedTiff(const QString &out, const QString &file, qint64 pages)
{
    ConversionRun run = imagerunfixture::conversion(convert::image::modes::merged, out);
    run.options.mdotperinch = 72;
    run.jobs.push_back(row(file, pages));
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());
    sayLines(state);
    sayOutputs(out);
    return 0;
}

int makeMany(const QString &dir, int files)
{
    QDir().mkpath(dir);
    for (int n = 0; n < files; ++n)
        if (!benchsupport::writeOfficePdf(
                QDir(dir).filePath(QStringLiteral("doc-%1.pdf").arg(n, 3, 10, QChar('0'))), 1 + n % 4))
            return 1;
    say(QStringLiteral("made %1 PDFs").arg(files));
    return 0;
}

int listThenMergedTiff(const QString &out, const QString &dir)
{
    std::vector<lists::DropBufferRow> files;
    for (const QString &name : QDir(dir).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        files.push_back({QDir(dir).filePath(name), name});
    QStringList notes;
    const std::vector<lists::LoadedFile> rows = benchsupport::listed(std::move(files), notes);
    for (const QString &note : notes)
        say(QStringLiteral("note ") + note);
    say(QStringLiteral("listed %1").arg(rows.size()));
    const std::vector<int> listed = platform::PageHelperPool::forRuns().runningHelpers();
    say(QStringLiteral("helpers after the list %1").arg(listed.size()));

    ConversionRun run = imagerunfixture::conversion(convert::image::modes::merged, out);
    run.options.mdotperinch = 72;
    for (const lists::LoadedFile &each : rows)
        run.jobs.push_back(row(each.file.path, each.row.cells[lists::PageCountCell].toLongLong()));
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());
    const std::vector<int> running = platform::PageHelperPool::forRuns().runningHelpers();
    const auto carried = std::count_if(running.begin(), running.end(), [&](int pid) {
        return std::find(listed.begin(), listed.end(), pid) != listed.end();
    });
    say(QStringLiteral("helpers after the run %1, of them from the list %2")
            .arg(running.size())
            .arg(carried));
    sayLines(state);
    sayOutputs(out);
    return 0;
}

// `count` times `part`, put at `at` of the picture at `path`.
bool withParts(const QString &path, qsizetype at, const QByteArray &part, int count)
{
    QFile file(path);
    QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    return bytes.size() > at && docmaker::writeBytes(path, bytes.insert(at, part.repeated(count)));
}

bool tagged(const QString &path, const QStringList &more = {})
{
    return benchsupport::tool(
               QStringLiteral("exiftool"),
               QStringList{"-overwrite_original", "-Make=Bench Cam", "-Artist=Ann", "-Orientation#=6"} +
                   more + QStringList{path})
        .contains("1 image files updated");
}

bool taggedPicture(const QString &path, const char *format)
{
    return docmaker::makeImage(path, 640, 480, Qt::darkCyan, format) && tagged(path);
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Tags of the EXIF directory too.
const QStringList kExifDirectory{"-DateTimeOriginal=2020:01:02 03:04:05", "-ExposureTime=1/250"};

// A PNG of `side` by `side` pixels of noise (libpng's 8 KB chunks of
// picture data), its EXIF chunk after them.
bool exifLastPng(const QString &path, int side)
{
    return docmaker::noise(side, side).save(path, "PNG") && tagged(path, kExifDirectory) &&
           docmaker::writeBytes(path, docmaker::pngWithExifLast(bytesOf(path)));
}

// A classic little-endian TIFF of a page of 640 by 480 pixels, made `shaped`
// after its page.
bool shapedTiff(const QString &path, const std::function<QByteArray(const QByteArray &)> &shaped)
{
    const QString big = path + ".big";
    docmaker::TiffPageSpec page;
    page.width = 640;
    page.height = 480;
    const bool made = docmaker::makeTiff(big, {page});
    benchsupport::tool(QStringLiteral("tiffcp"), {"-L", big, path});
    return made && QFile::remove(big) && tagged(path, kExifDirectory) &&
           docmaker::writeBytes(path, shaped(bytesOf(path)));
}

// A page of 64 by 64 grey pixels made by "Bench Cam", its directory followed
// by `count` directories of one entry each, chained one after another.
QByteArray chainedTiff(int count)
{
    docmaker::HandTiff tiff;
    const quint32 first = 8, make = first + 2 + 10 * 12 + 4, pixels = make + 16, chain = pixels + 64 * 64;
    tiff.u32(first);
    tiff.directory({{256, 4, 1, 64},
                    {257, 4, 1, 64},
                    {258, 4, 1, 8},
                    {259, 4, 1, 1},
                    {262, 4, 1, 1},
                    {271, 2, 10, make},
                    {273, 4, 1, pixels},
                    {277, 4, 1, 1},
                    {278, 4, 1, 64},
                    {279, 4, 1, 64 * 64}},
                   count > 0 ? chain : 0);
    tiff.append(QByteArray("Bench Cam\0", 10) + QByteArray(6, '\0') + QByteArray(64 * 64, char(0x80)));
    // Software, four bytes of text held in the entry.
    for (int i = 0; i < count; ++i)
        tiff.directory({{305, 2, 4, docmaker::HandTiff::text("abc")}}, i + 1 < count ? tiff.size() + 18 : 0);
    return tiff.bytes();
}

// The EXIF segment of the JPEG at `path`, whole.
QByteArray exifSegmentOf(const QString &path)
{
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const qsizetype exif = bytes.indexOf(QByteArray("Exif\0\0", 6));
    if (exif < 4)
        return {};
    return bytes.mid(exif - 4, 2 + ((quint8(bytes[exif - 2]) << 8) | quint8(bytes[exif - 1])));
}

int makeParts(const QString &dir)
{
    QDir().mkpath(dir);
    const QString jpeg = QDir(dir).filePath("fill.jpg"), png = QDir(dir).filePath("chunks.png"),
                  tiff = QDir(dir).filePath("dirs.tif"), segments = QDir(dir).filePath("segments.jpg"),
                  app1 = QDir(dir).filePath("app1.jpg");
    // A private chunk's type and its checksum, after the signature and the
    // header chunk.
    const QString idat48 = QDir(dir).filePath("idat48.png"), idat20 = QDir(dir).filePath("idat20.png"),
                  backdirs = QDir(dir).filePath("backdirs.tif"), apart = QDir(dir).filePath("apart.tif"),
                  emptyidat = QDir(dir).filePath("emptyidat.png");
    const bool made =
        taggedPicture(jpeg, "JPEG") && withParts(jpeg, 2, "\xFF", 2000000) && taggedPicture(png, "PNG") &&
        withParts(png, 33, QByteArray("\0\0\0\0prVt\xA6\x87\x8C\x49", 12), 1000000) &&
        docmaker::writeBytes(tiff, chainedTiff(70000)) && taggedPicture(segments, "JPEG") &&
        withParts(segments, 2, QByteArray("\xFF\xE9\0\x02", 4), 1000000) && taggedPicture(app1, "JPEG") &&
        withParts(app1, 2, exifSegmentOf(app1), 999) && exifLastPng(idat48, 4000) &&
        exifLastPng(idat20, 2582) &&
        shapedTiff(
            backdirs,
            [](const QByteArray &tiff) { return docmaker::tiffWithDirectoriesLaidBackward(tiff, 70000); }) &&
        shapedTiff(
            apart,
            [](const QByteArray &tiff) { return docmaker::tiffWithValuesApart(tiff, 60000, 2 << 20); }) &&
        taggedPicture(emptyidat, "PNG") &&
        docmaker::writeBytes(emptyidat, docmaker::pngWithEmptyPictureChunks(bytesOf(emptyidat), 1000000));
    // And pictures of large parts beside their EXIF data that exiftool
    // copies nothing of, of values strewn over a large file, of EXIF data
    // far down a chain of pages.
    constexpr qint64 large = 70LL << 20;
    const QString layers = QDir(dir).filePath("layers.tif"), privatePng = QDir(dir).filePath("private.png"),
                  profiles = QDir(dir).filePath("profiles.tif"),
                  exifLast = QDir(dir).filePath("exiflast.tif"),
                  subPages = QDir(dir).filePath("subpages.tif");
    const bool madeLarge =
        shapedTiff(layers,
                   [](const QByteArray &tiff) {
                       return docmaker::tiffWithValue(tiff, 37724, 7, large, docmaker::editorLayers(large));
                   }) &&
        docmaker::makeImage(privatePng, 640, 480, Qt::darkCyan, "PNG") &&
        tagged(privatePng, kExifDirectory) &&
        docmaker::writeBytes(
            privatePng, docmaker::pngWithChunkAfter(bytesOf(privatePng), "eXIf",
                                                    docmaker::pngChunk("prVt", QByteArray(large, 'p')))) &&
        shapedTiff(
            profiles,
            [](const QByteArray &tiff) { return docmaker::tiffWithProfiledPages(tiff, 200, 400 * 1024); }) &&
        shapedTiff(
            exifLast,
            [](const QByteArray &tiff) { return docmaker::tiffWithExifAfterDirectories(tiff, 70000); }) &&
        shapedTiff(subPages,
                   [](const QByteArray &tiff) { return docmaker::tiffWithSubPages(tiff, 16000000); });
    QStringList strewn;
    bool madeStrewn = true;
    for (const int values : {2000, 8000, 12000}) {
        strewn << QDir(dir).filePath(QStringLiteral("random%1k.tif").arg(values / 1000));
        madeStrewn = madeStrewn && shapedTiff(strewn.last(), [values](const QByteArray &tiff) {
                         return docmaker::tiffWithValuesAtRandom(tiff, values, 80LL << 20);
                     });
    }
    // And pictures of shapes a walk of their parts may miss the EXIF data
    // of, and ordinary camera pictures.
    bool madeShapes = false, madeCamera = false;
    QStringList others =
        exifpictures::makeShapes(dir, madeShapes) + exifpictures::makeCameraPictures(dir, madeCamera);
    for (QString &name : others)
        name = QDir(dir).filePath(name);
    for (const QString &path : QStringList{jpeg, png, tiff, segments, app1, idat48, idat20, backdirs, apart,
                                           emptyidat, layers, privatePng, profiles, exifLast, subPages} +
                                   strewn + others)
        say(QStringLiteral("made %1 %2 bytes").arg(QFileInfo(path).fileName()).arg(QFileInfo(path).size()));
    return made && madeLarge && madeStrewn && madeShapes && madeCamera ? 0 : 1;
}

int jpegKeepingExif(const QString &out, const QString &file, bool keepingExif = true)
{
    ConversionRun run = imagerunfixture::conversion(convert::image::modes::jpeg, out);
    run.options.mincludeexif = keepingExif;
    run.options.mdotperinch = 150;
    run.jobs.push_back(row(file, 1));
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());
    sayLines(state);
    sayOutputs(out);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString what = args[1];
    QElapsedTimer clock;
    clock.start();
    int rc = 2;
    const auto freshOut = [&] {
        QDir(args[2]).removeRecursively();
        QDir().mkpath(args[2]);
    };
    if (what == "--make") {
        rc = make(args[2]);
    } else if (what == "--list") {
        rc = list(args[2]);
    } else if (what == "--merged-pdf" && args.size() == 5) {
        freshOut();
        rc = mergedPdf(args[2], args[3], args[4].toLongLong());
    } else if (what == "--merged-tiff" && args.size() == 5) {
        freshOut();
        rc = mergedTiff(args[2], args[3], args[4].toLongLong());
    } else if (what == "--make-many" && args.size() == 4) {
        rc = makeMany(args[2], args[3].toInt());
    } else if (what == "--make-parts") {
        rc = makeParts(args[2]);
    } else if (what == "--make-shapes") {
        bool shapes = false, camera = false;
        for (const QString &name :
             exifpictures::makeShapes(args[2], shapes) + exifpictures::makeCameraPictures(args[2], camera))
            say(QStringLiteral("made %1 %2 bytes")
                    .arg(name)
                    .arg(QFileInfo(QDir(args[2]).filePath(name)).size()));
        rc = shapes && camera ? 0 : 1;
    } else if (what == "--jpeg-exif" && args.size() == 4) {
        freshOut();
        rc = jpegKeepingExif(args[2], args[3]);
    } else if (what == "--jpeg" && args.size() == 4) {
        freshOut();
        rc = jpegKeepingExif(args[2], args[3], false);
    } else if (what == "--list-then-merged-tiff" && args.size() == 4) {
        freshOut();
        rc = listThenMergedTiff(args[2], args[3]);
    }
    std::printf("seconds %.1f\n", double(clock.elapsed()) / 1000);
    return rc;
}
