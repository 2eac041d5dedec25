// The page helper pool against real files and real bombs: pages come back
// fitted into the box asked for, hostile files fail with a kind while this
// process stays small and alive, and a helper that dies is replaced.

#include "lists/docmaker.h"

#include "pagehelper/pagehelperpool.h"
#include "platform/jpegreader.h"
#include "platform/pdfdocument.h"
#include "support/longpdf.h"
#include "support/pdfbombs.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <sys/stat.h>
#include <thread>

using platform::ErrorKind;
using platform::PageHelperPool;

namespace
{

PageHelperPool::Settings settings(int processes = 1)
{
    return {PageHelperPool::bundledProgram(), processes, 1024};
}

// A progressive JPEG of a few hundred bytes whose frame declares side x side:
// a progressive decoder keeps every coefficient of the full size.
QByteArray progressiveJpegDeclaring(quint16 side)
{
    QImage tiny(16, 16, QImage::Format_RGB32);
    tiny.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(tiny);
    const qsizetype frame = bytes.indexOf("\xff\xc2");
    if (frame < 0)
        return {};
    // SOF2: marker(2) length(2) precision(1) height(2) width(2)
    bytes[frame + 5] = char(side >> 8);
    bytes[frame + 6] = char(side & 0xff);
    bytes[frame + 7] = char(side >> 8);
    bytes[frame + 8] = char(side & 0xff);
    return bytes;
}

// The peak resident memory of this process in megabytes.
long peakResidentMb()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong() / 1024;
    return -1;
}

// A copy of `from` whose second page is cropped to 300 x 400 points.
bool cropSecondPage(const QString &from, const QString &to)
{
    QPDF pdf;
    pdf.processFile(QFile::encodeName(from).constData());
    QPDFPageObjectHelper page = QPDFPageDocumentHelper(pdf).getAllPages().at(1);
    page.getObjectHandle().replaceKey(
        "/CropBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(100, 100, 400, 500)));
    // The writer keeps the name, not a copy of it.
    const QByteArray writtenName = QFile::encodeName(to);
    QPDFWriter writer(pdf, writtenName.constData());
    writer.write();
    return QFile::exists(to);
}

// One page that draws a form whose data unpacks to `bytes` blanks.
bool formBomb(const QString &path, qint64 bytes)
{
    pdfbombs::Writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /F 5 0 R >> >> "
             "/Contents 4 0 R >>");
    w.object(4, pdfbombs::Writer::stream({}, "/F Do"));
    w.object(
        5, pdfbombs::Writer::stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Filter /FlateDecode",
                                    pdfbombs::flatedBlanks("0 0 1 rg 10 10 50 50 re f\n", bytes)));
    const qint64 xref = w.bytes.size();
    w.bytes += "xref\n0 6\n0000000000 65535 f \n";
    for (int i = 1; i <= 5; ++i)
        w.bytes += QByteArray::number(w.offsets[size_t(i)]).rightJustified(10, '0') + " 00000 n \n";
    w.bytes += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdfbombs::save(path, w.bytes);
}

class PageHelper : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(PageHelper, PagesComeBackWholeAndFittedIntoTheBox)
{
    // A 600 dpi A4 scan and a camera picture: larger than the image readers'
    // default limit, and each previews whole. Left half red, right half blue,
    // so a thumbnail or a cropped corner would show.
    const auto halves = [](int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::red);
        for (int y = 0; y < h; ++y) {
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            std::fill(row + w / 2, row + w, qRgb(0, 0, 255));
        }
        return image;
    };
    {
        QImageWriter png(path("scan.png"), "png");
        png.setCompression(1);
        ASSERT_TRUE(png.write(halves(4961, 7016)));
        QImageWriter jpeg(path("camera.jpg"), "jpeg");
        ASSERT_TRUE(jpeg.write(halves(7360, 4912)));
    }
    ASSERT_TRUE(docmaker::makePdf(path("long.pdf"), 3, {}, 14400, 14400));

    struct Case {
        const char *name;
        int page, boxW, boxH;
        QSize expected;
        int pages;
    };
    const Case cases[] = {
        {"scan.png", 0, 271, 364, QSize(257, 364), 1},
        {"camera.jpg", 0, 912, 482, QSize(722, 482), 1},
        // A page of 14400 points costs what its preview shows.
        {"long.pdf", 2, 271, 364, QSize(271, 271), 3},
    };
    PageHelperPool pool(settings());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = pool.render(path(c.name), {}, c.page, c.boxW, c.boxH, 72);
        ASSERT_TRUE(page.ok()) << page.message().toStdString();
        EXPECT_EQ(page->pageCount, c.pages);
        EXPECT_NEAR(page->image.width(), c.expected.width(), 1);
        EXPECT_NEAR(page->image.height(), c.expected.height(), 1);
        if (QByteArray(c.name) != "long.pdf") {
            const QImage &image = page->image;
            const QColor left = image.pixelColor(image.width() / 4, image.height() / 2);
            const QColor right = image.pixelColor(image.width() * 3 / 4, image.height() / 2);
            EXPECT_GT(left.red(), 200);
            EXPECT_LT(left.blue(), 60);
            EXPECT_GT(right.blue(), 200);
            EXPECT_LT(right.red(), 60);
        }
    }
    EXPECT_EQ(pool.pageCount(path("long.pdf"), {}).value(), 3);
}

// A page whose crop box leaves out part of it previews whole: its media box,
// the square drawn near its lower left corner included; locked or not.
TEST_F(PageHelper, PdfPagesPreviewTheirMediaBox)
{
    ASSERT_TRUE(docmaker::makePdf(path("plain.pdf"), 2));
    ASSERT_TRUE(cropSecondPage(path("plain.pdf"), path("cropped.pdf")));
    {
        // The crop box inherited from the page tree.
        QPDF pdf;
        pdf.processFile(QFile::encodeName(path("plain.pdf")).constData());
        pdf.getRoot().getKey("/Pages").replaceKey(
            "/CropBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(100, 100, 400, 500)));
        // The writer keeps the name, not a copy of it.
        const QByteArray writtenName = QFile::encodeName(path("inherited.pdf"));
        QPDFWriter writer(pdf, writtenName.constData());
        writer.write();
    }
    ASSERT_TRUE(docmaker::encryptPdf(path("cropped.pdf"), path("cropped-locked.pdf"), "user", "owner", 256));
    PageHelperPool pool(settings());
    for (const char *name : {"cropped.pdf", "cropped-locked.pdf", "inherited.pdf"}) {
        SCOPED_TRACE(name);
        const auto page = pool.render(path(name), "user", 1, 1000, 1000, 72);
        ASSERT_TRUE(page.ok()) << page.message().toStdString();
        EXPECT_EQ(page->image.size(), QSize(612, 792));
        const QColor square = page->image.pixelColor(20, 792 - 20);
        EXPECT_LT(square.red(), 200) << "the square outside the crop box is drawn";
    }
}

TEST_F(PageHelper, APdfsFactsAndBoxesComeFromTheHelperAsThisProcessWouldReadThem)
{
    const docmaker::PdfMeta meta{QString::fromUtf8("Plan \u2014 \u00fc\u00df \u65e5\u672c"),
                                 QString::fromUtf8("\u00d6s\u00e9"), "k1, k2", "Author \u00c5", "Creator C"};
    ASSERT_TRUE(docmaker::makePdf(path("plain.pdf"), 2, meta));
    ASSERT_TRUE(cropSecondPage(path("plain.pdf"), path("cropped.pdf")));
    ASSERT_TRUE(docmaker::encryptPdf(path("cropped.pdf"), path("locked.pdf"), "user", "owner", 256));
    ASSERT_TRUE(docmaker::makeTiff(path("picture.tif"), {docmaker::TiffPageSpec{}}));
    PageHelperPool pool(settings());
    for (const char *name : {"cropped.pdf", "locked.pdf"}) {
        SCOPED_TRACE(name);
        platform::PdfDocument here = platform::PdfDocument::open(path(name));
        ASSERT_TRUE(!here.isLocked() || here.unlock("user"));
        const auto facts = pool.pdfFacts(path(name), "user");
        ASSERT_TRUE(facts.ok()) << facts.message().toStdString();
        EXPECT_EQ(facts->pageCount, 2);
        EXPECT_EQ(facts->title, here.info().title);
        EXPECT_EQ(facts->title, meta.title);
        EXPECT_EQ(facts->subject, meta.subject);
        EXPECT_EQ(facts->keywords, here.info().keywords);
        EXPECT_EQ(facts->keywords, "k1,k2");
        EXPECT_EQ(facts->author, meta.author);
        EXPECT_EQ(facts->creator, meta.creator);
        // The box asked for, whichever view of the document a page request
        // of the same helper opened last.
        ASSERT_TRUE(pool.page(path(name), "user", 1, 20, 20000, nullptr, -1,
                              platform::pagehelper::Shape::Colour, platform::pagehelper::Box::Media)
                        .ok());
        EXPECT_EQ(pool.pageBox(path(name), "user", 1).value().points, QSizeF(300, 400));
        EXPECT_EQ(pool.pageBox(path(name), "user", 1).value().points, here.pageSize(1));
        EXPECT_EQ(
            pool.pageBox(path(name), "user", 1, nullptr, -1, platform::pagehelper::Box::Media).value().points,
            QSizeF(612, 792));
    }
    EXPECT_EQ(pool.pdfFacts(path("locked.pdf"), {}).kind(), ErrorKind::Locked);
    EXPECT_EQ(pool.pdfFacts(path("locked.pdf"), "wrong").kind(), ErrorKind::WrongPassword);
    EXPECT_EQ(pool.pdfFacts(path("picture.tif"), {}).kind(), ErrorKind::Unsupported);
    EXPECT_EQ(pool.pdfFacts(path("missing.pdf"), {}).kind(), ErrorKind::NotFound);
}

// A file's digest comes from the helper as this process would take it: the
// SHA-256 of every byte, by its path or through a descriptor held open, the
// same whatever the file is (a PDF, a TIFF, bytes that are neither), and read
// from the descriptor's file though its name now holds another.
TEST_F(PageHelper, AFilesDigestIsTheSha256OfEveryByte)
{
    ASSERT_TRUE(docmaker::makePdf(path("doc.pdf"), 2));
    ASSERT_TRUE(docmaker::makeTiff(path("picture.tif"), {docmaker::TiffPageSpec{}}));
    ASSERT_TRUE(docmaker::writeBytes(path("empty.pdf"), {}));
    ASSERT_TRUE(docmaker::writeBytes(path("large.pdf"), QByteArray(3 * 1024 * 1024 + 17, 'x')));
    PageHelperPool pool(settings());
    for (const char *name : {"doc.pdf", "picture.tif", "empty.pdf", "large.pdf"}) {
        SCOPED_TRACE(name);
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QByteArray want = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        EXPECT_EQ(pool.digest(path(name)).value(), want);
        const int fd = ::open(QFile::encodeName(path(name)).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(docmaker::writeBytes(path(name) + ".other", "another file"));
        ASSERT_EQ(::rename(QFile::encodeName(path(name) + ".other").constData(),
                           QFile::encodeName(path(name)).constData()),
                  0);
        EXPECT_EQ(pool.digest(path(name), nullptr, fd).value(), want);
        ::close(fd);
    }
    EXPECT_EQ(pool.digest(path("missing.pdf")).kind(), ErrorKind::NotFound);
}

TEST_F(PageHelper, HostileAndUnreadableFilesFailWithAKindAndTheNextPageWorks)
{
    ASSERT_TRUE(docmaker::writeBytes(path("paths.pdf"), docmaker::pathBombPdf(100)));
    ASSERT_TRUE(docmaker::writeBytes(path("declared.jpg"), progressiveJpegDeclaring(45000)));
    docmaker::TiffPageSpec fax;
    fax.width = 30000;
    fax.height = 30000;
    fax.bitsPerSample = 1;
    fax.samplesPerPixel = 1;
    fax.compression = COMPRESSION_CCITTFAX4;
    fax.rowsPerStrip = 30000;
    fax.colour = Qt::white;
    ASSERT_TRUE(docmaker::makeTiff(path("fax.tif"), {fax}));
    ASSERT_TRUE(docmaker::writeBytes(path("empty.pdf"), {}));
    ASSERT_TRUE(docmaker::writeBytes(path("empty.png"), {}));
    ASSERT_TRUE(docmaker::writeBytes(path("cut.pdf"), docmaker::pathBombPdf(1).left(300)));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.pdf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.tif")).constData(), 0600), 0);
    ASSERT_TRUE(docmaker::makePdf(path("plain.pdf"), 1));
    ASSERT_TRUE(docmaker::encryptPdf(path("plain.pdf"), path("locked.pdf"), "user", "owner", 256));

    struct Case {
        const char *name;
        const char *password;
        std::vector<ErrorKind> kinds; // any of these
    };
    // The bombs end in the helper's memory limit or in its processor time,
    // whichever comes first.
    const std::vector<ErrorKind> bomb{ErrorKind::TooLarge, ErrorKind::Damaged, ErrorKind::TimedOut,
                                      ErrorKind::OutOfMemory};
    const Case cases[] = {
        {"paths.pdf", "", bomb},
        {"declared.jpg", "", bomb},
        {"empty.pdf", "", {ErrorKind::Damaged}},
        {"empty.png", "", {ErrorKind::Damaged}},
        {"cut.pdf", "", {ErrorKind::Damaged}},
        {"folder.pdf", "", {ErrorKind::Unsupported}},
        {"fifo.tif", "", {ErrorKind::Unsupported}},
        {"gone.pdf", "", {ErrorKind::NotFound}},
        {"locked.pdf", "", {ErrorKind::Locked}},
        {"locked.pdf", "stale", {ErrorKind::WrongPassword}},
    };
    PageHelperPool pool(settings());
    // A fax page of 30000 x 30000 pixels is no bomb: it is decoded within
    // the time its pixels are given, however busy the machine.
    const auto drawn = pool.render(path("fax.tif"), {}, 0, 271, 364, 72);
    ASSERT_TRUE(drawn.ok()) << drawn.message().toStdString();
    EXPECT_EQ(drawn->image.size(), QSize(271, 271));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = pool.render(path(c.name), c.password, 0, 271, 364, 72);
        ASSERT_FALSE(page.ok());
        EXPECT_NE(std::find(c.kinds.begin(), c.kinds.end(), page.kind()), c.kinds.end())
            << int(page.kind()) << " " << page.message().toStdString();
        EXPECT_FALSE(page.message().isEmpty());
        const auto next = pool.render(path("locked.pdf"), "user", 0, 100, 100, 72);
        EXPECT_TRUE(next.ok()) << next.message().toStdString();
    }
    // Whatever the helper met, this process never held it.
    EXPECT_LT(peakResidentMb(), 300 + 100 /* the bomb's own content, built here */);
}

// A helper killed or held up from outside costs nothing: killed while it
// starts or while a request is in its hands, the request is drawn by a fresh
// helper; stopped by a signal for longer than a stuck helper may sleep, it is
// waited for. Either way the page is the one a quiet helper draws.
TEST_F(PageHelper, AHelperKilledOrHeldUpFromOutsideCostsNothing)
{
    qputenv("FOLVANE_STUCK_MS", "300");
    const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_STUCK_MS"); });
    ASSERT_TRUE(docmaker::makePdf(path("plain.pdf"), 2));
    const QImage quiet =
        PageHelperPool(settings()).render(path("plain.pdf"), {}, 1, 50, 50, 72).value().image;
    ASSERT_FALSE(quiet.isNull());
    const struct {
        const char *what;
        bool atStart;
        std::function<void(int)> fault;
    } cases[] = {
        {"killed while it starts", true, [](int pid) { ::kill(pid, SIGKILL); }},
        {"killed at work", false, [](int pid) { ::kill(pid, SIGKILL); }},
        {"stopped while it starts", true,
         [](int pid) {
             std::this_thread::sleep_for(std::chrono::milliseconds(1500));
             ::kill(pid, SIGCONT);
         }},
        {"stopped at work", false,
         [](int pid) {
             std::this_thread::sleep_for(std::chrono::milliseconds(1500));
             ::kill(pid, SIGCONT);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PageHelperPool pool(settings());
        if (!c.atStart) {
            ASSERT_TRUE(pool.render(path("plain.pdf"), {}, 0, 50, 50, 72).ok());
        }
        platform::Result<platform::HelperPage> page = platform::Error{};
        std::thread asking;
        if (c.atStart) {
            asking = std::thread([&] { page = pool.render(path("plain.pdf"), {}, 1, 50, 50, 72); });
            // Held still the moment it is there, before it has drawn its own page.
            int pid = 0;
            for (int i = 0; i < 5000000 && pid == 0; ++i) {
                if (!pool.runningHelpers().empty())
                    pid = pool.runningHelpers().front();
                std::this_thread::yield();
            }
            ASSERT_NE(pid, 0);
            ASSERT_TRUE(testsupport::holdStill(pid));
            c.fault(pid);
        } else {
            // Held still so the request is surely in its hands when the fault comes.
            const int pid = pool.runningHelpers().front();
            ASSERT_TRUE(testsupport::holdStill(pid));
            bool polling = false;
            asking = testsupport::askAndWaitForAnswer(
                [&] { page = pool.render(path("plain.pdf"), {}, 1, 50, 50, 72); }, polling);
            ASSERT_TRUE(polling);
            c.fault(pid);
        }
        asking.join();
        ASSERT_TRUE(page.ok()) << page.message().toStdString();
        EXPECT_EQ(page->image, quiet);
        EXPECT_EQ(page->pageCount, 2);
    }
}

TEST_F(PageHelper, AnOvertakenRequestIsStoppedAtOnce)
{
    ASSERT_TRUE(docmaker::writeBytes(path("paths.pdf"), docmaker::pathBombPdf(100)));
    PageHelperPool pool(settings());
    std::atomic<bool> overtaken = false;
    platform::Result<platform::HelperPage> slow = platform::Error{};
    std::thread asking([&] { slow = pool.render(path("paths.pdf"), {}, 0, 271, 364, 72, &overtaken); });
    overtaken = true;
    asking.join();
    EXPECT_EQ(slow.kind(), ErrorKind::Stopped);
    EXPECT_TRUE(pool.runningHelpers().empty());
}

namespace
{

// Camera-like JPEGs of the same size, each its own picture, so that a page
// read into the memory of the one before would show.
QStringList differentJpegs(const QTemporaryDir &dir, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        QImage image(640, 480, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb((x * (i + 1)) % 256, (y * 3 + i * 70) % 256, (x + y) % 256));
        paths << dir.filePath(QString("page%1.jpg").arg(i));
        if (!image.save(paths.back(), "jpeg", 90))
            return {};
    }
    return paths;
}

} // namespace

// Consecutive pages are decoded into the memory of the page before once it is
// let go, and each is the same as this process reads from the file itself.
// Memory under a picture still held, even through a copy, is never lent.
TEST_F(PageHelper, PicturesReuseTheMemoryOfPagesLetGoAndNeverOfPagesHeld)
{
    const QStringList files = differentJpegs(dir, 4);
    ASSERT_EQ(files.size(), 4);
    const auto expected = [&](int i) { return platform::readJpeg(files[i], 20000).value().image; };
    PageHelperPool pool(settings());
    const auto read = [&](int i) {
        auto page = pool.page(files[i], {}, 0, 72, 20000);
        EXPECT_TRUE(page.ok()) << page.message().toStdString();
        return page.ok() ? page->image : QImage();
    };

    const void *first = nullptr;
    {
        const QImage page = read(0);
        EXPECT_EQ(page, expected(0));
        first = page.constBits();
    }
    EXPECT_EQ(pool.regions().waiting(), 1);
    QImage held = read(1);
    EXPECT_EQ(held.constBits(), first);
    EXPECT_EQ(held, expected(1));

    // While the picture (or any copy of it) is held, the next page goes elsewhere.
    QImage copy = held;
    held = QImage();
    const QImage other = read(2);
    EXPECT_NE(other.constBits(), first);
    EXPECT_EQ(other, expected(2));
    EXPECT_EQ(copy, expected(1));

    copy = QImage();
    const QImage again = read(3);
    EXPECT_EQ(again.constBits(), first);
    EXPECT_EQ(again, expected(3));
}

// Memory lent to a helper that is killed before it answers is never lent
// again, nor is that of a picture a replaced helper wrote; the pages after
// are read whole.
TEST_F(PageHelper, MemoryAHelperCouldStillWriteIsNeverLentAgain)
{
    const QStringList files = differentJpegs(dir, 2);
    ASSERT_EQ(files.size(), 2);
    ASSERT_TRUE(docmaker::writeBytes(path("paths.pdf"), docmaker::pathBombPdf(100)));
    PageHelperPool pool({PageHelperPool::bundledProgram(), 1, 4096});
    ASSERT_TRUE(pool.page(files[0], {}, 0, 72, 20000).ok());
    ASSERT_EQ(pool.regions().waiting(), 1);

    // The waiting region is lent to the request the helper is killed in.
    const int pid = pool.runningHelpers().front();
    ASSERT_TRUE(testsupport::holdStill(pid));
    platform::Result<platform::HelperPage> killed = platform::Error{};
    bool polling = false;
    std::thread asking =
        testsupport::askAndWaitForAnswer([&] { killed = pool.page(files[1], {}, 0, 72, 20000); }, polling);
    ::kill(pid, SIGKILL);
    asking.join();
    ASSERT_TRUE(polling);
    // Drawn again by a fresh helper, into memory of its own.
    ASSERT_TRUE(killed.ok()) << killed.message().toStdString();
    EXPECT_EQ(killed->image, platform::readJpeg(files[1], 20000).value().image);
    EXPECT_EQ(pool.regions().waiting(), 0);
    killed = platform::Error{};

    // A picture still held while its helper is replaced does not come back.
    auto held = pool.page(files[1], {}, 0, 72, 20000);
    ASSERT_TRUE(held.ok()) << held.message().toStdString();
    EXPECT_EQ(held->image, platform::readJpeg(files[1], 20000).value().image);
    const int second = pool.runningHelpers().front();
    ::kill(second, SIGKILL);
    ASSERT_TRUE(testsupport::hasEnded(second));
    const auto next = pool.page(files[0], {}, 0, 72, 20000);
    ASSERT_TRUE(next.ok()) << next.message().toStdString();
    EXPECT_EQ(next->image, platform::readJpeg(files[0], 20000).value().image);
    EXPECT_NE(pool.runningHelpers().front(), second);
    held = platform::Error{};
    EXPECT_EQ(pool.regions().waiting(), 0);
}

namespace
{

// The helpers' pictures this process has mapped now.
int pictureMappings()
{
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    return int(maps.readAll().count("memfd:folvane-page"));
}

} // namespace

// A helper's picture is checked against the request before any of it is
// mapped: one a column wider or a row taller than the box asked for, or in
// another format than the request and its shape take, is refused (whether it came in a file of its own, in
// memory lent to the helper or in memory it made) and leaves nothing mapped; the lent memory waits to be lent
// again and the next page is taken.
TEST_F(PageHelper, APictureOtherThanTheOneAskedForIsRefusedBeforeItIsMapped)
{
    const QString file = path("page.jpg");
    for (const char *lie : {"wide", "tall", "format"}) {
        for (const bool preview : {true, false}) {
            SCOPED_TRACE(testing::Message() << lie << (preview ? " preview" : " run page"));
            // A run's page after one taken, so that memory is lent for it.
            qputenv("FOLVANE_FAKE_ANSWERS", QByteArray(preview ? "" : "ok,") + lie + ",ok");
            PageHelperPool pool({FOLVANE_FAKE_HELPER, 1, 1024});
            const auto ask = [&] {
                return preview
                           ? pool.render(file, {}, 0, 300, 200, 72)
                           : pool.page(file, {}, 0, 72, 300, nullptr, -1, platform::pagehelper::Shape::Grey);
            };
            if (!preview) {
                ASSERT_TRUE(ask().ok());
                ASSERT_EQ(pool.regions().waiting(), 1);
            }
            const int mapped = pictureMappings();
            const auto refused = ask();
            EXPECT_FALSE(refused.ok());
            EXPECT_EQ(refused.kind(), ErrorKind::Damaged);
            EXPECT_EQ(pictureMappings(), mapped);
            if (!preview) {
                EXPECT_EQ(pool.regions().waiting(), 1);
            }
            const auto taken = ask();
            ASSERT_TRUE(taken.ok()) << taken.message().toStdString();
            EXPECT_EQ(taken->image.size(), QSize(40, 30));
        }
    }
    qunsetenv("FOLVANE_FAKE_ANSWERS");
    EXPECT_EQ(pictureMappings(), 0);
}

// A helper that drew large pages earlier in a run keeps memory it counts in
// what it asks for the next page: a page that fits the budget but for that
// is drawn by a fresh helper, not refused; one that would not fit even then
// is refused at once, as before.
TEST_F(PageHelper, APageThatFitsButForWhatItsHelperKeepsIsDrawnByAFreshHelper)
{
    qputenv("FOLVANE_FAKE_ANSWERS", "ok");
    PageHelperPool pool({FOLVANE_FAKE_HELPER, 1, 1024});
    const PageHelperPool::Hold run = pool.hold();
    const auto page = [&](const char *name) {
        const QString file = path(QLatin1String(name));
        QFile touched(file);
        touched.open(QIODevice::WriteOnly);
        return pool.page(file, {}, 0, 72, 300);
    };
    ASSERT_TRUE(page("keeps600.pdf").ok());
    ASSERT_EQ(pool.runningHelpers().size(), 1u);
    const int keeper = pool.runningHelpers().front();
    // 600 kept and 500 asked pass the 1024 of the budget; 500 alone does not.
    const auto drawn = page("needs500.pdf");
    ASSERT_TRUE(drawn.ok()) << drawn.message().toStdString();
    EXPECT_EQ(drawn->image.size(), QSize(40, 30));
    ASSERT_EQ(pool.runningHelpers().size(), 1u);
    EXPECT_NE(pool.runningHelpers().front(), keeper);

    ASSERT_TRUE(page("keeps600.pdf").ok());
    const auto started = std::chrono::steady_clock::now();
    const auto refused = page("needs1100.pdf");
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.kind(), ErrorKind::OutOfMemory);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    qunsetenv("FOLVANE_FAKE_ANSWERS");
}

// A run's PDF page comes at the dpi asked for, unless a side would pass the
// box: then just within it, as pictures are; the application takes no larger.
TEST_F(PageHelper, ARunsPdfPageLargerThanTheBoxComesWithinIt)
{
    ASSERT_TRUE(docmaker::makePdf(path("letter.pdf"), 1));
    PageHelperPool pool(settings());
    const auto whole = pool.page(path("letter.pdf"), {}, 0, 100, 20000);
    ASSERT_TRUE(whole.ok()) << whole.message().toStdString();
    EXPECT_EQ(whole->image.size(), QSize(850, 1100));
    const auto within = pool.page(path("letter.pdf"), {}, 0, 100, 1000);
    ASSERT_TRUE(within.ok()) << within.message().toStdString();
    EXPECT_EQ(within->image.height(), 1000);
    EXPECT_NEAR(within->image.width(), 773, 1);
}

namespace
{

// Whether the process holds the file open.
bool holdsOpen(int pid, const QString &file)
{
    const QString target = QFileInfo(file).canonicalFilePath();
    const QDir fds(QString("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target)
            return true;
    return false;
}

// The picture memory the process has mapped.
int mappedPictures(int pid)
{
    QFile maps(QString("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    return int(maps.readAll().count("memfd:folvane-page"));
}

} // namespace

// While a run holds the pool, its helper keeps the open document and its
// picture memory however long the pause between pages (a loaded machine
// passes seconds); one helper serves pages asked one at a time, whatever
// their file; when the run ends, the helper keeps nothing, and without a
// hold it keeps nothing after its answer.
TEST_F(PageHelper, AHelperKeepsItsWorkWhileARunHoldsItAndLetsGoAtItsEnd)
{
    ASSERT_TRUE(docmaker::makePdf(path("doc.pdf"), 3));
    const QStringList jpegs = differentJpegs(dir, 1);
    ASSERT_EQ(jpegs.size(), 1);
    PageHelperPool pool(settings(4));
    int pid = -1;
    {
        const PageHelperPool::Hold run = pool.hold();
        ASSERT_TRUE(pool.page(path("doc.pdf"), {}, 0, 72, 20000).ok());
        ASSERT_EQ(pool.runningHelpers().size(), 1u);
        pid = pool.runningHelpers().front();
        // Longer than any idle time a helper or its memory ever had.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        EXPECT_TRUE(holdsOpen(pid, path("doc.pdf")));
        EXPECT_GT(mappedPictures(pid), 0);
        EXPECT_EQ(pool.regions().waiting(), 1);
        ASSERT_TRUE(pool.page(path("doc.pdf"), {}, 1, 72, 20000).ok());
        ASSERT_TRUE(pool.page(jpegs[0], {}, 0, 72, 20000).ok());
        ASSERT_TRUE(pool.page(path("doc.pdf"), {}, 2, 72, 20000).ok());
        EXPECT_EQ(pool.runningHelpers(), std::vector<int>{pid});
    }
    EXPECT_FALSE(holdsOpen(pid, path("doc.pdf")));
    EXPECT_EQ(mappedPictures(pid), 0);
    EXPECT_EQ(pool.regions().waiting(), 0);

    ASSERT_TRUE(pool.page(path("doc.pdf"), {}, 0, 72, 20000).ok());
    EXPECT_EQ(pool.runningHelpers(), std::vector<int>{pid});
    EXPECT_FALSE(holdsOpen(pid, path("doc.pdf")));
    EXPECT_EQ(mappedPictures(pid), 0);
}

// A long document read on several threads at once, under a budget that holds
// it open in two helpers and not in four: its pages go to the helpers that
// hold it, which keep it, rather than to more helpers that would each open it,
// wait for room the others hold and make them give it up, so that every page
// would pay for opening it again.
TEST_F(PageHelper, ALongDocumentIsReadByNoMoreHelpersAtOnceThanTheBudgetHoldsOpen)
{
    constexpr int pages = 3000;
    ASSERT_TRUE(longpdf::write(path("long.pdf"), pages, longpdf::Shape::BoxPerPage));
    // Opening it asks for some 300 MB.
    PageHelperPool pool({PageHelperPool::bundledProgram(), 4, 700});
    const PageHelperPool::Hold run = pool.hold();
    std::mutex mutex;
    std::set<int> started;
    std::atomic<bool> done = false;
    std::thread watch([&] {
        while (!done) {
            const std::vector<int> running = pool.runningHelpers();
            std::lock_guard lock(mutex);
            started.insert(running.begin(), running.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::atomic<int> drawn = 0;
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 4; ++reader)
        readers.emplace_back([&, reader] {
            for (int i = 0; i < 25; ++i) {
                const int page = (reader + 4 * i) * 29 % pages;
                const auto read =
                    pool.page(path("long.pdf"), {}, page, 72, 20000, nullptr, -1,
                              platform::pagehelper::Shape::Colour, platform::pagehelper::Box::Media);
                drawn += read.ok() && read->image.size() == QSize(612, 792) ? 1 : 0;
            }
        });
    for (std::thread &reader : readers)
        reader.join();
    done = true;
    watch.join();
    EXPECT_EQ(drawn, 100);
    EXPECT_LE(started.size(), 2u) << "helpers started, each opening the document";
}

// A document whose object streams the renderer would read again for each
// page (a long document's page tree node lists every page) is drawn from its
// objects written plainly: each page as the renderer draws it from the file.
TEST_F(PageHelper, ADocumentWithHeavyObjectStreamsIsDrawnAsItsFileIs)
{
    constexpr int pages = 10000;
    ASSERT_TRUE(longpdf::write(path("long.pdf"), pages, longpdf::Shape::BoxPerPage));
    const platform::PdfDocument file = platform::PdfDocument::open(path("long.pdf"));
    PageHelperPool pool(settings());
    const PageHelperPool::Hold run = pool.hold();
    for (const int page : {0, pages / 2, pages - 1}) {
        SCOPED_TRACE(page);
        const auto drawn = pool.page(path("long.pdf"), {}, page, 72, 20000);
        ASSERT_TRUE(drawn.ok()) << drawn.message().toStdString();
        EXPECT_EQ(drawn->pageCount, pages);
        EXPECT_EQ(drawn->image, file.renderPage(page, 72));
    }
}

TEST_F(PageHelper, APreviewKeepsItsLastDocumentUntilTheFileOrTheDocumentChanges)
{
    ASSERT_TRUE(docmaker::makePdf(path("long.pdf"), 3));
    ASSERT_TRUE(docmaker::makePdf(path("other.pdf"), 1, {}, 300, 400));
    PageHelperPool pool(settings());
    // As a preview queue holds the pool while the user pages through files.
    const PageHelperPool::Hold queue = pool.hold();
    ASSERT_TRUE(pool.render(path("long.pdf"), {}, 0, 1000, 1000, 72).ok());
    ASSERT_EQ(pool.runningHelpers().size(), 1u);
    const int helper = pool.runningHelpers().front();
    EXPECT_TRUE(holdsOpen(helper, path("long.pdf"))) << "kept for the next page";
    const auto third = pool.render(path("long.pdf"), {}, 2, 1000, 1000, 72);
    ASSERT_TRUE(third.ok()) << third.message().toStdString();
    EXPECT_EQ(third->image.size(), QSize(612, 792));

    const auto other = pool.render(path("other.pdf"), {}, 0, 1000, 1000, 72);
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other->image.size(), QSize(300, 400));
    EXPECT_FALSE(holdsOpen(helper, path("long.pdf"))) << "only the last document is kept";

    // The same name with other contents is read afresh.
    ASSERT_TRUE(docmaker::makePdf(path("other.pdf"), 2, {}, 500, 200));
    const auto changed = pool.render(path("other.pdf"), {}, 1, 1000, 1000, 72);
    ASSERT_TRUE(changed.ok()) << changed.message().toStdString();
    EXPECT_EQ(changed->image.size(), QSize(500, 200));
    EXPECT_EQ(changed->pageCount, 2);
}

TEST_F(PageHelper, AFlateBombIsRefusedAsTooLargeWithinSecondsAndTheNextFileIsDrawn)
{
    constexpr qint64 gigabyte = qint64(1) << 30;
    ASSERT_TRUE(pdfbombs::contentBomb(path("content.pdf"), gigabyte));
    ASSERT_TRUE(pdfbombs::objectStreamBomb(path("objects.pdf"), gigabyte));
    ASSERT_TRUE(formBomb(path("form.pdf"), gigabyte));
    ASSERT_TRUE(docmaker::makePdf(path("plain.pdf"), 1));
    PageHelperPool pool(settings());
    // Each is answered long before a helper grinding through the gigabyte
    // would run out of its time: its helpers' work, not the clock, which a
    // busy machine stretches.
    for (const char *name : {"content.pdf", "objects.pdf", "form.pdf"}) {
        SCOPED_TRACE(name);
        const double started = testsupport::childrenCpuSeconds(pool.runningHelpers());
        const auto run = pool.page(path(name), {}, 0, 72, 20000);
        ASSERT_FALSE(run.ok());
        EXPECT_EQ(run.kind(), ErrorKind::TooLarge) << run.message().toStdString();
        const auto preview = pool.render(path(name), {}, 0, 271, 364, 72);
        ASSERT_FALSE(preview.ok());
        EXPECT_EQ(preview.kind(), ErrorKind::TooLarge) << preview.message().toStdString();
        EXPECT_LT(testsupport::childrenCpuSeconds(pool.runningHelpers()) - started, 8);
        const auto next = pool.page(path("plain.pdf"), {}, 0, 72, 20000);
        ASSERT_TRUE(next.ok()) << next.message().toStdString();
        EXPECT_FALSE(next.value().image.isNull());
    }
    // A page count needs no page's drawing; object streams are read for it.
    EXPECT_EQ(pool.pageCount(path("content.pdf"), {}).value(), 1);
    EXPECT_EQ(pool.pageCount(path("objects.pdf"), {}).kind(), ErrorKind::TooLarge);
}

// A helper that is broken itself, whatever it reads, fails its request as the
// reader's failure, not the document's, once a fresh helper failed too; every
// request tries so for itself, requests that waited for the helper too. A
// helper that ends on one document twice ends on that document.
TEST_F(PageHelper, ABrokenReaderFailsAsTheReadersFaultOnceAFreshHelperFailedToo)
{
    qputenv("FOLVANE_STUCK_MS", "300");
    qputenv("FOLVANE_FAKE_HELPER_STARTS", QFile::encodeName(path("starts")));
    const auto unset = qScopeGuard([] {
        qunsetenv("FOLVANE_STUCK_MS");
        qunsetenv("FOLVANE_FAKE_HELPER_STARTS");
        qunsetenv("FOLVANE_FAKE_HELPER_FAULT");
    });
    const auto starts = [this] {
        QFile log(path("starts"));
        const int count = log.open(QIODevice::ReadOnly) ? int(log.readAll().count('\n')) : 0;
        QFile::remove(path("starts"));
        return count;
    };
    ASSERT_TRUE(docmaker::makePdf(path("good.pdf"), 1));
    for (const char *fault : {"ends", "mute"}) {
        SCOPED_TRACE(fault);
        qputenv("FOLVANE_FAKE_HELPER_FAULT", fault);
        PageHelperPool one({FOLVANE_FAKE_HELPER, 1});
        std::vector<std::future<ErrorKind>> waiting;
        for (int i = 0; i < 3; ++i)
            waiting.push_back(
                std::async(std::launch::async, [&] { return one.pageCount(path("good.pdf"), {}).kind(); }));
        for (auto &answer : waiting)
            EXPECT_EQ(answer.get(), ErrorKind::ReaderFailed);
        const auto page = one.page(path("good.pdf"), {}, 0, 72, 20000);
        EXPECT_EQ(page.kind(), ErrorKind::ReaderFailed);
        EXPECT_EQ(page.message(), "The page reader of Folvane failed");
        EXPECT_EQ(starts(), 8) << "two starts for each request";
        EXPECT_TRUE(one.runningHelpers().empty());
        EXPECT_EQ(one.budget().used(), 0);
    }
    qunsetenv("FOLVANE_FAKE_HELPER_FAULT");
    PageHelperPool pool({FOLVANE_FAKE_HELPER, 1});
    ASSERT_TRUE(docmaker::makePdf(path("crash.pdf"), 1));
    const auto crash = pool.page(path("crash.pdf"), {}, 0, 72, 20000);
    EXPECT_EQ(crash.kind(), ErrorKind::Damaged);
    EXPECT_EQ(crash.message(), "The page reader ended while drawing the page");
    EXPECT_EQ(pool.pageCount(path("crash.pdf"), {}).message(),
              "The page reader ended while reading the document");
    EXPECT_TRUE(pool.page(path("good.pdf"), {}, 0, 72, 20000).ok());
}

// A page that is still drawing when its own time is up is given up by its
// helper long before the caller's deadline, and says that the time ran out;
// the next page is drawn.
TEST_F(PageHelper, ASlowPageIsGivenUpWhenItsOwnTimeRunsOut)
{
    ASSERT_TRUE(pdfbombs::slowPage(path("slow.pdf")));
    ASSERT_TRUE(docmaker::makePdf(path("plain.pdf"), 1));
    PageHelperPool pool(settings());
    const double spentBefore = testsupport::childrenCpuSeconds(pool.runningHelpers());
    const auto slow = pool.page(path("slow.pdf"), {}, 0, 72, 20000);
    ASSERT_FALSE(slow.ok());
    EXPECT_EQ(slow.kind(), ErrorKind::TimedOut) << slow.message().toStdString();
    EXPECT_EQ(slow.message(), "The page took too long to draw and was given up");
    // Its time is processor time, which a loaded machine does not stretch:
    // the time of a page that cannot end, far below the least a page that
    // may end is given.
    EXPECT_LT(testsupport::childrenCpuSeconds(pool.runningHelpers()) - spentBefore,
              platform::pagehelper::leastDrawingSeconds);
    EXPECT_TRUE(pool.page(path("plain.pdf"), {}, 0, 72, 20000).ok());
}

// A page that runs out of the whole budget costs only itself: the helper that
// ran out may hold all it took, and the next document, drawn after it, is not
// refused for that, however the helper ended.
TEST_F(PageHelper, APageThatRanOutOfTheBudgetIsNotChargedToTheNextDocument)
{
    ASSERT_TRUE(pdfbombs::stateBomb(path("states.pdf"), 600000, 1000));
    ASSERT_TRUE(docmaker::makePdf(path("letter.pdf"), 1));
    PageHelperPool pool({PageHelperPool::bundledProgram(), 1, 300});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto bomb = pool.page(path("states.pdf"), {}, 0, 72, 20000);
        ASSERT_FALSE(bomb.ok());
        EXPECT_TRUE(bomb.kind() == ErrorKind::OutOfMemory || bomb.kind() == ErrorKind::TimedOut)
            << bomb.message().toStdString();
        const auto good = pool.page(path("letter.pdf"), {}, 0, 72, 20000);
        EXPECT_TRUE(good.ok()) << good.message().toStdString();
        EXPECT_LT(pool.budget().used(), qint64(64) << 20);
    }
}

// Memory comes from the pool's budget: a page is given what it asks for, a
// page that asks for more than the whole budget fails at once, and what a
// helper held is given back when it has answered.
TEST_F(PageHelper, APageIsGivenTheMemoryItAsksForWithinTheBudget)
{
    ASSERT_TRUE(docmaker::makePdf(path("letter.pdf"), 1));
    ASSERT_TRUE(docmaker::makePdf(path("poster.pdf"), 1, {}, 1440, 1440));
    PageHelperPool pool({PageHelperPool::bundledProgram(), 1, 1200});
    struct Case {
        const char *name;
        double dpi;
        int width; // 0: not drawn
    };
    // The poster at 300 dpi asks for more than a request is given at first;
    // Letter at 1200 dpi for more than the whole budget.
    const Case cases[] = {{"letter.pdf", 72, 612},
                          {"poster.pdf", 300, 6000},
                          {"letter.pdf", 1200, 0},
                          {"letter.pdf", 150, 1275}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.dpi);
        const auto started = std::chrono::steady_clock::now();
        const auto page = pool.page(path(c.name), {}, 0, c.dpi, 20000);
        EXPECT_EQ(page.ok(), c.width > 0) << page.message().toStdString();
        if (page.ok()) {
            EXPECT_EQ(page->image.width(), c.width);
        } else {
            EXPECT_EQ(page.kind(), ErrorKind::OutOfMemory);
            EXPECT_EQ(page.message(), "The page needs more memory than a page may have");
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        }
        // Let go: the helper holds only what it keeps between runs.
        EXPECT_LT(pool.budget().used(), qint64(64) << 20);
    }
}
