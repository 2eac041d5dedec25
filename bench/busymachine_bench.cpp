// The runs on a quiet and on a busy machine: run_busy_machine_bench.sh starts
// this program once for each run, quiet and then niced among busy processes,
// and sets what each printed side by side. Each prints what its run made, in
// a form that does not depend on the machine (rows and page counts, the
// lines, the outputs' pages and sizes), then "seconds <wall>" last. Not part
// of CI.
//   busymachine_bench --make DIR                 the documents of every run
//   busymachine_bench --list DIR                 the conversion list's load of DIR/list
//   busymachine_bench --merged-tiff DIR OUT      DIR/long.pdf into one G4 TIFF at 150 dpi
//   busymachine_bench --merged-pdf DIR OUT       DIR/merge/*.pdf into one PDF
//   busymachine_bench --bates DIR OUT            DIR/merge/*.pdf stamped
//   busymachine_bench --hot-folder DIR OUT       DIR/hot/*.pdf dropped into a hot folder at 72 dpi

#include "automator/hotfolderloop.h"
#include "automator/tiffoutput.h"
#include "automator/wakeup.h"
#include "bates/batesrun.h"
#include "benchoutputs.h"
#include "benchsupport.h"
#include "convert/image/imagerun.h"
#include "convert/image/naming.h"
#include "convert/imagerunfixture.h"
#include "lists/docmaker.h"
#include "lists/listloader.h"
#include "pdf/pdfrun.h"
#include "platform/tiffreader.h"
#include "run/runstate.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <memory>

namespace
{

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
}

QStringList pdfsIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
}

// The lines of a run, oldest first.
QString tool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(-1);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// What a folder of outputs holds, whatever the machine: each file's name and,
// for a TIFF, its pages' pixel sizes, for a PDF its page count and the digest
// of its text.
void sayOutputs(const QString &folder)
{
    for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        const QString path = QDir(folder).filePath(name);
        if (name.endsWith(QLatin1String(".tif"))) {
            const platform::TiffProbe probe = platform::probeTiff(path);
            QStringList sizes;
            for (const QSize &size : probe.pageSizes)
                sizes << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            say(QStringLiteral("output %1 pages %2 sizes %3")
                    .arg(name)
                    .arg(probe.pageCount)
                    .arg(sizes.join(u',')));
        } else if (name.endsWith(QLatin1String(".pdf"))) {
            const QString pages = tool(QStringLiteral("qpdf"), {"--show-npages", path}).trimmed();
            const QByteArray text = tool(QStringLiteral("pdftotext"), {path, "-"}).toUtf8();
            say(QStringLiteral("output %1 pages %2 text %3")
                    .arg(name, pages,
                         QString::fromLatin1(
                             QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex())));
        } else {
            say(QStringLiteral("output %1").arg(name));
        }
    }
}

int make(const QString &dir)
{
    QDir root(dir);
    for (const char *folder : {"list", "merge", "hot"})
        root.mkpath(folder);
    // Office documents of 1 to 5 pages for the list, the first 47 of them to
    // be merged and stamped; one long document; 300 small ones for the hot folder.
    for (int n = 0; n < 100; ++n) {
        const QString name = QStringLiteral("doc%1.pdf").arg(n, 3, 10, QChar('0'));
        if (!benchsupport::writeOfficePdf(root.filePath("list/" + name), 1 + n % 5))
            return 1;
        if (n < 47 && !QFile::exists(root.filePath("merge/" + name)) &&
            !QFile::copy(root.filePath("list/" + name), root.filePath("merge/" + name)))
            return 1;
    }
    if (!benchsupport::writeOfficePdf(root.filePath("long.pdf"), 108))
        return 1;
    for (int n = 0; n < 300; ++n) {
        const QString path = root.filePath(QStringLiteral("hot-src/drop%1.pdf").arg(n, 3, 10, QChar('0')));
        root.mkpath("hot-src");
        if (!QFile::exists(path) && !docmaker::makePdf(path, 1 + n % 3))
            return 1;
    }
    return 0;
}

int list(const QString &dir)
{
    const QString folder = QDir(dir).filePath("list");
    std::vector<lists::DropBufferRow> files;
    for (const QString &name : pdfsIn(folder))
        files.push_back({QDir(folder).filePath(name), name});
    QStringList notes;
    const std::vector<lists::LoadedFile> rows = benchsupport::listed(std::move(files), notes, true);
    say(QStringLiteral("listed %1 of %2").arg(rows.size()).arg(pdfsIn(folder).size()));
    for (const lists::LoadedFile &row : rows)
        say(QStringLiteral("row %1 pages %2").arg(row.file.name, row.row.cells[lists::PageCountCell]));
    for (const QString &note : notes)
        say(QStringLiteral("note ") + note);
    return 0;
}

lists::ConversionJobRow row(const QString &folder, const QString &name, const QString &pages)
{
    lists::ConversionJobRow job;
    job.folder = folder;
    job.name = name;
    job.pagecount = pages.section(u'-', -1).toLongLong();
    job.pagerange = pages;
    job.ispdf = true;
    return job;
}

int mergedTiff(const QString &dir, const QString &out)
{
    ConversionRun run = imagerunfixture::conversion(convert::image::modes::merged, out);
    run.options.mtiffcompression = 4; // G4
    run.options.mdotperinch = 150;
    run.jobs.push_back(row(dir, QStringLiteral("long.pdf"), QStringLiteral("1-108")));
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());
    for (const QString &line : imagerunfixture::lines(state))
        say(QStringLiteral("line ") + line);
    sayOutputs(out);
    return 0;
}

int mergedPdf(const QString &dir, const QString &out)
{
    const QString folder = QDir(dir).filePath("merge");
    ConversionRun run = imagerunfixture::mergedPdfRun(out);
    for (const QString &name : pdfsIn(folder)) {
        const int pages =
            tool(QStringLiteral("qpdf"), {"--show-npages", QDir(folder).filePath(name)}).toInt();
        run.jobs.push_back(
            row(folder, name, pages == 1 ? QStringLiteral("1") : QStringLiteral("1-%1").arg(pages)));
    }
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    for (const QString &line : imagerunfixture::lines(state))
        say(QStringLiteral("line ") + line);
    sayOutputs(out);
    return 0;
}

int stamped(const QString &dir, const QString &out)
{
    const QString folder = QDir(dir).filePath("merge");
    std::vector<bates::BatesJob> jobs;
    for (const QString &name : pdfsIn(folder))
        jobs.push_back({QDir(folder).filePath(name), name, {}});
    BatesOptions options;
    options.mbstartingno = 1;
    options.mbnoofdigits = 6;
    options.mbprefix = QStringLiteral("BN");
    options.mbalignment = QStringLiteral("Bottom Left");
    options.mbfonttype = QStringLiteral("Helvetica");
    options.mbfontsize = 12;
    options.mbsavein = out + QStringLiteral("/");
    RunState state;
    bates::batesprocessall(options, jobs, state, [] {});
    for (const QString &line : imagerunfixture::lines(state))
        say(QStringLiteral("line ") + line);
    sayOutputs(out);
    return 0;
}

int hotFolder(const QString &dir, const QString &out)
{
    const QString hot = QDir(dir).filePath("hot");
    QDir(hot).removeRecursively();
    QDir().mkpath(hot);
    const QString source = QDir(dir).filePath("hot-src");
    const QStringList names = pdfsIn(source);
    AutomatorOptions options;
    options.adpi = QStringLiteral("72");
    options.atiffcompression = QStringLiteral("LZW");
    options.ahotfolder = hot;
    options.asavein = out;
    std::atomic<bool> stop{false};
    automator::Wakeup wakeup;
    QMutex mutex;
    QStringList lines;
    automator::HotFolderLoop loop(
        options, automator::applicationTiffWriter(),
        [&](const QString &line) {
            QMutexLocker lock(&mutex);
            lines << line;
        },
        stop, wakeup, automator::LoopTiming{});
    std::unique_ptr<QThread> thread(QThread::create([&] { loop.run(); }));
    thread->start();
    for (const QString &name : names)
        QFile::copy(QDir(source).filePath(name), QDir(hot).filePath(name));
    // Until every PDF is gone from the hot folder (converted and removed), or
    // every one left has said why it stays.
    for (;;) {
        QThread::msleep(200);
        const QStringList left = pdfsIn(hot);
        QMutexLocker lock(&mutex);
        int said = 0;
        for (const QString &name : left)
            said += lines.filter(name + QStringLiteral(" cannot")).isEmpty() ? 0 : 1;
        if (said == left.size())
            break;
    }
    stop = true;
    wakeup.wake();
    thread->wait();
    say(QStringLiteral("dropped %1 left %2").arg(names.size()).arg(pdfsIn(hot).size()));
    QStringList kept = lines.filter(QStringLiteral(" cannot"));
    for (const QString &line : kept)
        say(QStringLiteral("line ") + line);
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
    const QString dir = args[2];
    const QString out = args.value(3);
    if (!out.isEmpty()) {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
    }
    QElapsedTimer clock;
    clock.start();
    int rc = 2;
    if (what == "--make")
        rc = make(dir);
    else if (what == "--list")
        rc = list(dir);
    else if (what == "--merged-tiff")
        rc = mergedTiff(dir, out);
    else if (what == "--merged-pdf")
        rc = mergedPdf(dir, out);
    else if (what == "--bates")
        rc = stamped(dir, out);
    else if (what == "--hot-folder")
        rc = hotFolder(dir, out);
    std::printf("seconds %.1f\n", double(clock.elapsed()) / 1000);
    return rc;
}
