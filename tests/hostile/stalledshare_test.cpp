// A document on a share that stopped answering, between two good files in
// every run that reads sources: its reads past the first 64 KB never return,
// and its reader cannot be ended until the share answers again
// (support/failingreads.cpp holds it as the kernel would). Each run gives the
// file one line in the user's words and writes the good files as ever; it
// returns while the reader still sleeps, having let it go, and leaves no work
// file behind; the reader is reaped once the share answers. The same file
// whose reads fail with a read error is named as such, in one line. Beside a
// PDF, a TIFF whose directory chain and a JPEG whose marker segments pass the
// first 64 KB: what the list and a PDF run learn of them before their pages
// is read by a page helper too, never in the application's own threads (the
// test's, here, which the failing share does not reach).
//
// The stuck stretch and the let-go are shortened here (FOLVANE_STUCK_MS,
// FOLVANE_LET_GO_MS); nothing is timed: a run that waited for the reader
// would not return before the share is released, which the test does only
// after the run returned.

#include "convert/image/naming.h"
#include "convert/sourcedocument.h"
#include "hostile/runbench.h"
#include "lists/docmaker.h"
#include "lists/fileprobe.h"
#include "pagehelper/pagehelperpool.h"
#include "platform/child.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/tiffreader.h"
#include "support/jpegmaker.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <tuple>

namespace
{

using runbench::progressLine;
using runbench::RunKind;

struct Case {
    const char *name;
    RunKind run;
    const char *line;      // the stalled file's one line, %1 its name
    const char *readError; // its one line when its reads fail
    const char *stalled = "stalled.pdf";
    // The program whose reader sleeps on it and is let go (nullptr: any): a
    // file the run cannot read is refused before an output's writer reads it.
    const char *letGo = nullptr;
    // The line at which its share stops answering, every call on it, once
    // the run has read it (nullptr: from the start, its reads past 64 KB): a
    // file that stops answering then has not changed.
    const char *goneAt = nullptr;
};

std::ostream &operator<<(std::ostream &out, const Case &c)
{
    return out << c.name;
}

constexpr char kStalled[] = "stalled.pdf";

// A TIFF whose second image, and the directory that names it, lie past the
// first 64 KB: its first page reads, its page count does not.
bool makeStalledTiff(const QString &path)
{
    docmaker::TiffPageSpec small;
    small.compression = COMPRESSION_NONE;
    docmaker::TiffPageSpec large = small;
    large.width = large.height = 300;
    return docmaker::makeTiff(path, {small, large, large});
}

// A JPEG whose comments before its frame pass the first 64 KB: its header
// alone reaches there.
bool makeStalledJpeg(const QString &path)
{
    QByteArray jpeg = jpegmaker::encode(jpegmaker::photo(120, 80));
    QByteArray comments;
    for (int i = 0; i < 2; ++i)
        jpegmaker::marker(comments, 0xFE, QByteArray(65000, 'c'));
    return !jpeg.isEmpty() && docmaker::writeBytes(path, jpeg.insert(2, comments));
}

// The name a process of this one goes by, also once it has ended unreaped.
QString programOf(pid_t pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : QString();
}

class StalledShare : public ::testing::TestWithParam<Case>
{
protected:
    QTemporaryDir root;
    runbench::Bench bench{root.path()};
    testsupport::ShareFolder shareFolder;
    const testsupport::ShortStretches stretches;
    const QString stalled = QString::fromUtf8(GetParam().stalled);
    // The stalled file lies on a share of its own. The hot folder's files all
    // lie in the hot folder, there on the share, and are taken one after
    // another, the stalled one last: once its reader is let go, its share is
    // held gone, and every file on it would be answered so.
    const bool hot = GetParam().run == RunKind::HotFolder;
    const QStringList files{hot ? "share/good-1.pdf" : "good-1.pdf", "share/" + stalled,
                            hot ? "share/good-2.pdf" : "good-2.pdf"};

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(bench.ready());
        if (!shareFolder.valid())
            GTEST_SKIP() << "no mount apart from the home to stand for a share";
        bench.useShare(shareFolder.path());
        bench.takeTemporaryFolder();
        ASSERT_TRUE(imagerunfixture::makeTextPdf(bench.in(files.front()), {"The first good page"}));
        ASSERT_TRUE(imagerunfixture::makeTextPdf(bench.in(files.back()), {"The second good page"}));
        // A PDF's table and trailer lie past the first 64 KB: no reader of it
        // gets far without them.
        ASSERT_TRUE(stalled.endsWith(".tif")   ? makeStalledTiff(stalledPath())
                    : stalled.endsWith(".jpg") ? makeStalledJpeg(stalledPath())
                                               : docmaker::makePdf(stalledPath(), 600));
        ASSERT_GT(QFileInfo(stalledPath()).size(), 2 * 65536);
    }

    QString stalledPath() const { return bench.in(files[1]); }

    QStringList run(RunKind kind) const { return bench.run(kind, files, shareFolder.path()); }

    // What the run said of the stalled file, but that it was taking it.
    QStringList named(const QStringList &lines) const
    {
        QStringList said;
        for (const QString &line : lines)
            if (line.contains(stalled) && !progressLine(line))
                said << line;
        return said;
    }

    // Both good files came out of the run.
    bool goodsOut(RunKind run) const { return bench.outputsOf(run, files.front(), files.back()); }
};

// The file's share, failing (`stalled`: stopping answering) from the start,
// or once the run says the case's line.
class ShareOfTheFile
{
public:
    ShareOfTheFile(runbench::Bench &bench, const Case &c, const QString &path, bool stalled)
    {
        if (!c.goneAt) {
            m_share.emplace(path, 65536, stalled);
            return;
        }
        bench.watchLines([this, goneAt = QString::fromUtf8(c.goneAt), path, stalled](const QString &line) {
            if (line == goneAt && !m_share)
                m_share.emplace(path, 0, stalled, testsupport::FailingCalls::All);
        });
    }
    bool stalled() const { return m_share && m_share->stalled(); }
    void release()
    {
        if (m_share)
            m_share->release();
    }

private:
    std::optional<testsupport::FailingShare> m_share;
};

} // namespace

TEST_P(StalledShare, CostsOnlyItsOwnFileInOneLine)
{
    const Case &c = GetParam();
    const auto before = bench.digests();
    ShareOfTheFile share(bench, c, stalledPath(), true);
    const QStringList lines = run(c.run);
    const std::string said = lines.join(" | ").toStdString();
    // The run is over while the reader still sleeps: nobody waited for it.
    EXPECT_TRUE(share.stalled()) << said;
    EXPECT_FALSE(platform::childrenLetGo().empty()) << said;
    if (c.letGo) {
        for (const pid_t pid : platform::childrenLetGo())
            EXPECT_EQ(programOf(pid), c.letGo) << said;
    }
    EXPECT_EQ(named(lines), QStringList{QString::fromUtf8(c.line).arg(stalled)}) << said;
    EXPECT_TRUE(goodsOut(c.run)) << said;
    EXPECT_EQ(bench.digests(), before) << "no input changed";
    EXPECT_EQ(bench.workFilesLeft(), QStringList()) << "nothing of ours left behind";

    // The share answers again (with an error): the readers end and are reaped.
    share.release();
    EXPECT_TRUE(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));
}

// A share that gives up with a read error: the file's line says that it could
// not be read, as every run says it.
TEST_P(StalledShare, AReadErrorIsNamedAsOne)
{
    const Case &c = GetParam();
    const auto before = bench.digests();
    ShareOfTheFile share(bench, c, stalledPath(), false);
    const QStringList lines = run(c.run);
    const std::string said = lines.join(" | ").toStdString();
    EXPECT_EQ(named(lines), QStringList{QString::fromUtf8(c.readError).arg(stalled)}) << said;
    EXPECT_TRUE(goodsOut(c.run)) << said;
    EXPECT_EQ(bench.digests(), before) << "no input changed";
    EXPECT_EQ(bench.workFilesLeft(), QStringList()) << "nothing of ours left behind";
}

INSTANTIATE_TEST_SUITE_P(
    EveryRun, StalledShare,
    ::testing::Values(
        Case{"List", RunKind::List,
             "%1 could not be added to the list: it could not be read: its file or folder stopped answering",
             "%1 could not be added to the list: it could not be read: input/output error"},
        Case{"MergedTiff", RunKind::MergedTiff, "%1 could not be read: its file or folder stopped answering",
             "%1 could not be read: input/output error"},
        Case{"MergedPdf", RunKind::MergedPdf, "%1 could not be read: its file or folder stopped answering",
             "%1 could not be read: input/output error"},
        Case{"Optimizer", RunKind::Optimizer, "%1 could not be read: its file or folder stopped answering",
             "%1 could not be read: input/output error"},
        Case{"Bates", RunKind::Bates, "%1 could not be read: its file or folder stopped answering",
             "%1 could not be read: input/output error"},
        Case{"HotFolder", RunKind::HotFolder,
             "%1 cannot be converted now: its file or folder stopped answering. It stays in the Hot Folder "
             "and is "
             "tried again later.",
             "%1 cannot be converted now: it could not be read: input/output error. It stays in the Hot "
             "Folder and "
             "is tried again later."},
        Case{"ListOfATiff", RunKind::List,
             "%1 could not be added to the list: it could not be read: its file or folder stopped answering",
             "%1 could not be added to the list: it could not be read: input/output error", "stalled.tif",
             "pagehelper"},
        Case{"MergedPdfGoneOnceRead", RunKind::MergedPdf,
             "%1 could not be read: its file or folder stopped answering",
             "%1 could not be read: input/output error", kStalled, nullptr, "Merging All PDF Files"},
        Case{"MergedPdfOfATiff", RunKind::MergedPdf,
             "%1 could not be read: its file or folder stopped answering",
             "%1 could not be read: input/output error", "stalled.tif", "pagehelper"},
        Case{"MergedPdfOfAJpeg", RunKind::MergedPdf,
             "%1 could not be read: its file or folder stopped answering",
             "%1 could not be read: input/output error", "stalled.jpg", "pagehelper"}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// What a file states of itself is read by a page helper, whole, or named as
// unreadable where a read of it fails: a TIFF's directory chain, a JPEG's
// marker segments and its first scan's data, each past the first 64 KB. A
// JPEG's header alone reads none of its scan.
TEST(FactsOnAFailingShare, AreReadWholeOrNamedAsUnreadable)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString chain = folder.filePath("chain.tif");
    const QString header = folder.filePath("header.jpg");
    const QString scan = folder.filePath("scan.jpg");
    ASSERT_TRUE(makeStalledTiff(chain));
    ASSERT_TRUE(makeStalledJpeg(header));
    ASSERT_TRUE(docmaker::writeBytes(scan, jpegmaker::encode(jpegmaker::photo(1600, 1200))));
    for (const QString &file : {chain, header, scan})
        ASSERT_GT(QFileInfo(file).size(), 2 * 65536) << file.toStdString();
    using Pool = platform::PageHelperPool;
    const auto read = [&](Pool &pool) {
        return std::tuple{pool.tiffFacts(chain), pool.jpegFacts(header, false), pool.jpegFacts(scan, true),
                          pool.jpegFacts(scan, false)};
    };
    {
        Pool pool({Pool::bundledProgram(), 1, 1024});
        const auto [tiff, jpeg, scanned, scanHeader] = read(pool);
        ASSERT_TRUE(tiff.ok()) << tiff.message().toStdString();
        EXPECT_EQ(tiff->pageCount, 3);
        ASSERT_TRUE(jpeg.ok()) << jpeg.message().toStdString();
        EXPECT_EQ(jpeg->size, QSize(120, 80));
        ASSERT_TRUE(scanned.ok()) << scanned.message().toStdString();
        EXPECT_GT(scanned->scanRows, 0);
        EXPECT_EQ(scanned->rowsPresent, scanned->scanRows);
        ASSERT_TRUE(scanHeader.ok());
        EXPECT_EQ(scanHeader->rowsPresent, -1);
    }
    // Helpers started from now on meet the failing share.
    testsupport::FailingShare share(folder.path(), 65536, false);
    Pool pool({Pool::bundledProgram(), 1, 1024});
    const auto [tiff, jpeg, scanned, scanHeader] = read(pool);
    for (const platform::ErrorKind kind : {tiff.kind(), jpeg.kind(), scanned.kind()})
        EXPECT_EQ(kind, platform::ErrorKind::Unreadable);
    for (const QString &message : {tiff.message(), jpeg.message(), scanned.message()})
        EXPECT_EQ(message, platform::readErrorWords(EIO));
    ASSERT_TRUE(scanHeader.ok()) << scanHeader.message().toStdString();
    EXPECT_EQ(scanHeader->size, QSize(1600, 1200));
}

// A stop while a reader of the file sleeps on it ends the run at once, in
// every run that reads sources, whichever of its programs sleeps: a page
// helper (a PDF, TIFF or JPEG source of the image runs, a picture of a PDF
// run), or qf (a PDF source of the PDF run, Bates, the optimizer). The
// stuck stretch is an hour, far longer than the test, so nothing but the
// request can end the wait: a run that did not hand it to the program it
// waits on would still be waiting when the test gives up on it and lets
// the share answer. The program is let go, and nothing
// half-written is left under a real name or as a work file. Stop and Quit
// alike: Quit is a stop too (a table that set both would not tell whether
// Stop alone reached the reader).
enum class Request { Stop, Quit };

std::ostream &operator<<(std::ostream &out, Request request)
{
    return out << (request == Request::Stop ? "Stop" : "Quit");
}

struct StopCase {
    const char *name;
    const char *stalled; // the file whose reads stop answering, 64 KB in
    // The program whose reader sleeps on it and is let go.
    const char *letGo = nullptr;
    // A line the run says of a Stop (nullptr: none of its own).
    const char *stopLine = nullptr;
    std::function<void(const runbench::Bench &, const QStringList &, RunState &)> run;
    // A good file taken before the stalled one (nullptr: none), the line
    // that says its page is in, which the stop waits for, and the output it
    // began: a Stop finishes it or names it as not saved, a Quit names it.
    const char *before = nullptr;
    const char *taken = nullptr;
    const char *output = nullptr;
};

std::ostream &operator<<(std::ostream &out, const StopCase &c)
{
    return out << c.name;
}

ConversionRun imageRun(const QString &mode, const runbench::Bench &bench, const QStringList &files)
{
    ConversionRun run = imagerunfixture::conversion(mode, bench.folder("out"));
    for (const QString &file : files)
        run.jobs.push_back(imagerunfixture::job(bench.folder("in"), file, 1, "1"));
    return run;
}

void imageRunOf(const QString &mode, bool keepExif, const runbench::Bench &bench, const QStringList &files,
                RunState &state)
{
    ConversionRun run = imageRun(mode, bench, files);
    run.options.mincludeexif = keepExif;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());
}

void mergedPdf(const runbench::Bench &bench, const QStringList &files, RunState &state)
{
    ConversionRun run = imagerunfixture::mergedPdfRun(bench.folder("out"));
    for (const QString &file : files) {
        lists::ConversionJobRow row = imagerunfixture::job(bench.folder("in"), file, 1, "1");
        row.ispdf = file.endsWith(".pdf");
        run.jobs.push_back(row);
    }
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
}

class StopOnAStalledShare : public ::testing::TestWithParam<std::tuple<StopCase, Request>>
{
};

TEST_P(StopOnAStalledShare, EndsTheWaitAtOnceAndLeavesNothingHalfWritten)
{
    const auto &[c, request] = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    runbench::Bench bench(root.path());
    ASSERT_TRUE(bench.ready());
    bench.takeTemporaryFolder();
    const QString stalled = QString::fromUtf8(c.stalled);
    QStringList files{stalled, "good.pdf"};
    if (c.before) {
        files.prepend(QString::fromUtf8(c.before));
        ASSERT_TRUE(imagerunfixture::makeTextPdf(bench.in(files.front()), {"A page before"}));
    }
    ASSERT_TRUE(stalled.endsWith(".tif")   ? makeStalledTiff(bench.in(stalled))
                : stalled.endsWith(".jpg") ? makeStalledJpeg(bench.in(stalled))
                                           : docmaker::makePdf(bench.in(stalled), 600));
    ASSERT_TRUE(imagerunfixture::makeTextPdf(bench.in("good.pdf"), {"A good page"}));
    ASSERT_GT(QFileInfo(bench.in(stalled)).size(), 65536);
    const testsupport::ShortStretches stretches("3600000");
    testsupport::FailingShare share(QStringLiteral("/in/") + stalled, 65536, true);
    RunState state;
    ASSERT_TRUE(state.begin());
    std::atomic<bool> ended{false}, askedWhileRunning{false}, heldPastTheRequest{false};
    std::thread asker([&] {
        testsupport::eventually([&] {
            return share.stalled() && (!c.taken || state.texttoadd().contains(QString::fromUtf8(c.taken)));
        });
        askedWhileRunning = !ended;
        if (request == Request::Stop)
            state.requestStop();
        else
            state.requestAbandon();
        // A run that waits for the sleeping reader would wait the hour: the
        // share answers (with an error) so that the test ends, and says so.
        if (!testsupport::eventually([&] { return ended.load(); })) {
            heldPastTheRequest = true;
            share.release();
        }
    });
    c.run(bench, files, state);
    ended = true;
    asker.join();
    const QStringList lines = imagerunfixture::lines(state);
    const std::string said = lines.join(" | ").toStdString();
    EXPECT_TRUE(askedWhileRunning) << "the reader slept while the run went on: " << said;
    EXPECT_FALSE(heldPastTheRequest) << "the run waited for the reader past the request: " << said;
    EXPECT_FALSE(platform::childrenLetGo().empty()) << said;
    for (const pid_t pid : platform::childrenLetGo())
        EXPECT_EQ(programOf(pid), c.letGo) << said;
    EXPECT_FALSE(testsupport::holdsOutputOf(bench.folder("out"), stalled)) << said;
    if (request == Request::Stop && c.stopLine) {
        EXPECT_EQ(lines.filter(QString::fromUtf8(c.stopLine)).size(), 1) << said;
    }
    // An output begun and not written is never dropped without its line.
    if (c.output) {
        const QString output = QString::fromUtf8(c.output);
        const bool written = QFile::exists(bench.folder("out") + '/' + output);
        EXPECT_EQ(lines.filter(output + " could not be saved: the run was stopped").size(), written ? 0 : 1)
            << said;
        if (request == Request::Quit) {
            EXPECT_FALSE(written) << said;
        }
    }
    share.release();
    EXPECT_TRUE(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));
    // A reader the request killed that was still writing when it was let go
    // (a busy machine ends it late) leaves nothing once it is gone.
    EXPECT_EQ(bench.workFilesLeft(), QStringList()) << said;
}

INSTANTIATE_TEST_SUITE_P(
    EveryRun, StopOnAStalledShare,
    ::testing::Combine(
        ::testing::Values(
            StopCase{"MergedTiff", kStalled, "pagehelper", "Processing Terminated by User ",
                     [](const runbench::Bench &bench, const QStringList &files, RunState &state) {
                         imageRunOf(convert::image::modes::merged, false, bench, files, state);
                     }},
            StopCase{"OneTiffPerFile", kStalled, "pagehelper", "Processing Terminated by User ",
                     [](const runbench::Bench &bench, const QStringList &files, RunState &state) {
                         imageRunOf(convert::image::modes::oneFile, false, bench, files, state);
                     }},
            StopCase{"JpegKeepingExif", "stalled.jpg", "pagehelper", "Processing Terminated by User ",
                     [](const runbench::Bench &bench, const QStringList &files, RunState &state) {
                         imageRunOf(convert::image::modes::jpeg, true, bench, files, state);
                     }},
            StopCase{"MergedTiffAfterAGoodFile", kStalled, "pagehelper", "Processing Terminated by User ",
                     [](const runbench::Bench &bench, const QStringList &files, RunState &state) {
                         imageRunOf(convert::image::modes::merged, false, bench, files, state);
                     },
                     "good-0.pdf", "good-0.pdf Added to Multipage TIFF", "All.tif"},
            StopCase{"MergedPdf", kStalled, "qf", "Processing Terminated by User ", mergedPdf},
            StopCase{"MergedPdfOfATiff", "stalled.tif", "pagehelper", "Processing Terminated by User ",
                     mergedPdf},
            StopCase{"MergedPdfOfATiffAfterAGoodFile", "stalled.tif", "pagehelper",
                     "Processing Terminated by User ", mergedPdf, "good-0.pdf",
                     "good-0.pdf Page 1 is being Processed", "All.pdf"},
            StopCase{"MergedPdfOfAJpeg", "stalled.jpg", "pagehelper", "Processing Terminated by User ",
                     mergedPdf},
            StopCase{"Bates", kStalled, "qf", nullptr,
                     [](const runbench::Bench &bench, const QStringList &files, RunState &state) {
                         std::vector<bates::BatesJob> jobs;
                         for (const QString &file : files)
                             jobs.push_back({bench.in(file), file, {}});
                         bates::batesprocessall(batestest::optionsWith(bench.folder("out")), jobs, state,
                                                [] {});
                     }},
            StopCase{"Optimizer", kStalled, "qf", "The run was stopped: ",
                     [](const runbench::Bench &bench, const QStringList &files, RunState &state) {
                         pdfoptimizer::OptimizerJobs jobs;
                         for (const QString &file : files)
                             jobs.push_back({qint64(jobs.size()), bench.in(file), {}});
                         pdfoptimizer::OptimizerResults results;
                         pdfoptimizer::run({bench.folder("out"), 9, 0, false}, jobs, state, results);
                     }}),
        ::testing::Values(Request::Stop, Request::Quit)),
    [](const ::testing::TestParamInfo<std::tuple<StopCase, Request>> &info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Request::Stop ? "Stop" : "Quit");
    });

// ---- The EXIF data of a picture on a share ------------------------------------

namespace
{

// A JPEG with EXIF data, and 200 KB of bytes after its end, which no reader
// of its picture or of its EXIF data has any need of.
bool makeJpegWithTail(const QString &path)
{
    return jpegmaker::photo(120, 80).save(path, "JPEG") &&
           testsupport::runTool("exiftool", {"-q", "-overwrite_original", "-Make=Tail Cam", path}).ok() &&
           docmaker::writeBytes(path, [&path] {
               QFile file(path);
               return file.open(QIODevice::ReadOnly) ? file.readAll() + QByteArray(200000, '\0')
                                                     : QByteArray();
           }());
}

} // namespace

// A JPEG run that keeps its source's EXIF data reads a picture on a share
// through the file it opened, the whole of it as exiftool would read it
// (the bytes past the picture too, where it looks for a trailer): where
// those stop answering, the wait ends with the stuck stretch, the share is
// held gone for the rest of the run, and the lines say so; no output is
// left half written.
TEST(ExifOnAShare, APictureWhoseTailStopsAnsweringEndsWithTheStretch)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    runbench::Bench bench(root.path());
    ASSERT_TRUE(bench.ready());
    bench.takeTemporaryFolder();
    ASSERT_TRUE(makeJpegWithTail(bench.in("photo.jpg")));
    ASSERT_TRUE(imagerunfixture::makeTextPdf(bench.in("good.pdf"), {"A good page"}));
    const testsupport::ShortStretches stretches("2000");
    testsupport::FailingShare share(QStringLiteral("/in/photo.jpg"),
                                    QFileInfo(bench.in("photo.jpg")).size() - 100, true);
    RunState state;
    ASSERT_TRUE(state.begin());
    imageRunOf(convert::image::modes::jpeg, true, bench, {"photo.jpg", "good.pdf"}, state);
    const QStringList lines = imagerunfixture::lines(state);
    EXPECT_TRUE(share.stalled()) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines.contains("photo.JPG could not be saved: its folder stopped answering"))
        << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines.contains("good.pdf could not be read: its file or folder stopped answering"))
        << lines.join(" | ").toStdString();
    share.release();
    EXPECT_EQ(QDir(bench.folder("out")).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));
}

// The reads the EXIF copy makes of a picture on a share follow the one rule
// of every reader of a share: one that does not return ends with the stuck
// stretch, its helper let go and the file named; a stop ends it at once.
TEST(ExifOnAShare, AReadThatDoesNotReturnEndsWithTheStretchOrAStop)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString photo = root.filePath("photo.jpg");
    ASSERT_TRUE(makeJpegWithTail(photo));
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "left alone");
        // Left alone, the stretch is a moment; stopped, an hour.
        const testsupport::ShortStretches stretches(stop ? "3600000" : "2000");
        testsupport::FailingShare share(QStringLiteral("/photo.jpg"), 0, true);
        auto document = convert::SourceDocument::open(root.path(), "photo.jpg");
        ASSERT_TRUE(document.ok()) << document.message().toStdString();
        EXPECT_TRUE(document->onShare());
        std::atomic<bool> stopped{false};
        std::thread stopper;
        if (stop)
            stopper = std::thread([&] {
                testsupport::eventually([&] { return share.stalled(); });
                stopped = true;
            });
        QTemporaryFile copy;
        ASSERT_TRUE(copy.open());
        platform::Result<bool> written = false;
        {
            const platform::filecalls::StopScope scope(&stopped);
            written = document->writeExifSource(copy.handle(), copy.fileName());
        }
        if (stopper.joinable())
            stopper.join();
        ASSERT_FALSE(written.ok());
        EXPECT_TRUE(share.stalled());
        EXPECT_EQ(written.kind(), stop ? platform::ErrorKind::Stopped : platform::ErrorKind::Unanswered);
        if (!stop) {
            EXPECT_EQ(written.message(), "it could not be read: its file or folder stopped answering");
        }
        EXPECT_FALSE(platform::childrenLetGo().empty());
        for (const pid_t pid : platform::childrenLetGo())
            EXPECT_EQ(programOf(pid), "filecalls");
        share.release();
        EXPECT_TRUE(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));
    }
}
