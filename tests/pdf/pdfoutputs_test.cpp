// The PDF run's outputs against those of an earlier build that wrote them in
// its own process: each case's files, made comparable with qpdf's normalised
// form (static identifier, decrypted, uncompressed objects), must hash the
// same, unencrypted files byte for byte too, and the status lines must read
// the same. The expected digests were taken from that build;
// FOLVANE_PRINT_PDF_DIGESTS=1 prints the table rows of the build under test
// instead of checking them.

#include "pdf/compress.h"
#include "pdf/pdfrunfixture.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <functional>
#include <iostream>

namespace
{
using namespace pdfruntest;

struct OutputCase {
    const char *name;
    const char *digest; // of every output's normalised bytes and the status lines
};

class PdfOutputsTest : public PdfRunTest
{
    int m_kept = 0;

public:
    // The normalised form of every file under out(), in name order, hashed
    // with the run's status lines.
    QByteArray digestOfOutputs(const QString &password, const QString &lines)
    {
        QCryptographicHash hash(QCryptographicHash::Md5);
        QStringList files;
        QDirIterator it(out(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        // The identifiers are the written file's own, made from the time.
        const auto withoutIds = [](const QByteArray &bytes) {
            return QString::fromLatin1(bytes)
                .replace(QRegularExpression("/ID ?\\[ ?<[0-9a-fA-F]*> ?<[0-9a-fA-F]*> ?\\]"), "/ID []")
                .toLatin1();
        };
        for (const QString &file : files) {
            hash.addData(QDir(out()).relativeFilePath(file).toUtf8());
            // Unencrypted outputs byte for byte; encrypted ones carry a random key.
            QFile written(file);
            EXPECT_TRUE(written.open(QIODevice::ReadOnly)) << file.toStdString();
            if (password.isEmpty())
                hash.addData(withoutIds(written.readAll()));
            const QString normal = dir.filePath("normal.pdf");
            QStringList args{"--qdf", "--static-id", "--object-streams=disable", "--decrypt"};
            if (!password.isEmpty())
                args << "--password=" + password;
            const auto r = testsupport::runTool("qpdf", args << file << normal);
            EXPECT_TRUE(r.started && (r.exitCode == 0 || r.exitCode == 3)) << file.toStdString();
            QFile f(normal);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
            hash.addData(withoutIds(f.readAll()));
            f.close();
            const QString keep = qEnvironmentVariable("FOLVANE_KEEP_NORMAL_PDFS");
            if (!keep.isEmpty())
                QFile::copy(normal, keep + "/" + QString::number(++m_kept) + ".pdf");
            QFile::remove(normal);
        }
        // Lines name files only, never the test's folders.
        hash.addData(QString(lines).replace(in(), "IN").replace(out(), "OUT").toUtf8());
        return hash.result().toHex();
    }

    static QImage busyPicture(int width, int height)
    {
        QImage picture(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * x + y) % 256, (y * 5) % 256));
        return picture;
    }
};

TEST_F(PdfOutputsTest, EveryModeWritesWhatTheEarlierBuildWrote)
{
    // The inputs are written here with libqpdf, whose zlib level is one for
    // the whole process: zlib's default, whatever ran before in this process.
    qpdfencryptor::setcompressionlevel("6");
    // Inputs shared by the cases: PDFs (one turned, one locked, one with
    // viewing entries), pictures of each kind, and a damaged JPEG.
    ASSERT_TRUE(
        docmaker::makePdf(in() + "/a.pdf", 3, {"Title A", "Subject A", "k1, k2", "Author A", "Maker"}));
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("flat.pdf"), 2, {}, 300, 500));
    ASSERT_EQ(testsupport::runTool("qpdf", {"--rotate=+90", dir.filePath("flat.pdf"), in() + "/turned.pdf"})
                  .exitCode,
              0);
    ASSERT_TRUE(docmaker::encryptPdf(dir.filePath("flat.pdf"), in() + "/locked.pdf", "pw", "pw", 128));
    ASSERT_EQ(testsupport::runTool("qpdf", {"--qdf", "--static-id", in() + "/a.pdf", dir.filePath("qdf.pdf")})
                  .exitCode,
              0);
    {
        // A catalog with a page layout, a page mode and viewer preferences.
        QFile qdf(dir.filePath("qdf.pdf"));
        ASSERT_TRUE(qdf.open(QIODevice::ReadOnly));
        QByteArray bytes = qdf.readAll();
        bytes.replace("/Type /Catalog", "/Type /Catalog /PageLayout /TwoColumnLeft /PageMode /FullScreen "
                                        "/ViewerPreferences << /HideToolbar true /Direction /R2L >> ");
        ASSERT_TRUE(docmaker::writeBytes(dir.filePath("viewing-edited.pdf"), bytes));
        ASSERT_EQ(testsupport::runTool("fix-qdf", {dir.filePath("viewing-edited.pdf")}).started, true);
        const auto fixed = testsupport::runTool(
            "qpdf", {"--static-id", dir.filePath("viewing-edited.pdf"), in() + "/viewing.pdf"});
        ASSERT_TRUE(fixed.exitCode == 0 || fixed.exitCode == 3);
    }
    ASSERT_TRUE(busyPicture(300, 200).save(in() + "/busy.png", "PNG"));
    ASSERT_TRUE(busyPicture(160, 120).save(in() + "/photo.jpg", "JPEG", 90));
    docmaker::TiffPageSpec grey;
    grey.width = 120;
    grey.height = 90;
    grey.samplesPerPixel = 1;
    grey.colour = QColor(140, 140, 140);
    grey.xResolution = 150;
    ASSERT_TRUE(docmaker::makeTiff(in() + "/grey.tif", {grey}));
    ASSERT_TRUE(docmaker::writeBytes(in() + "/broken.jpg", QByteArray("\xff\xd8\xff\xe0 not a jpeg", 16)));
    QImage watermark(40, 40, QImage::Format_ARGB32);
    watermark.fill(Qt::transparent);
    {
        QPainter p(&watermark);
        p.fillRect(5, 5, 30, 30, QColor(0, 128, 255, 200));
    }

    auto locked = row("locked.pdf", "1-2");
    locked.unlockpassword = "pw";
    const auto captioned = [&](ConversionRun &run, const char *appearOn) {
        run.options.mtextcaption = "Stamped {PageNo}";
        run.options.mtextalignment = "Bottom Left";
        run.options.mtextappearon = appearOn;
        run.options.mtextsize = 14;
    };
    const auto watermarked = [&](ConversionRun &run) {
        run.options.mwatermarkalignment = "Center Middle";
        run.options.mwatermarkappearon = "Every Page";
        run.options.mwatermarksizep = "Not More than 50% of the Page";
        run.options.mwatermarktransparencyp = 30;
        run.watermark = watermark;
    };

    struct Case {
        OutputCase expected;
        std::function<ConversionRun()> make;
        pdf::PdfRunPolicy policy = pdf::PdfRunPolicy::current();
        const char *password = "";
    };
    const Case cases[] = {
        {{"merge: pages, pictures, captions, a bad row", "1610c94e622e552de6f10d922ae41b09"},
         [&] {
             ConversionRun run = baseRun(kMerge);
             captioned(run, "Odd Pages");
             run.jobs = {row("a.pdf", "3,1,9"),
                         row("busy.png", "1"),
                         row("photo.jpg", "1"),
                         row("broken.jpg", "1"),
                         locked,
                         row("grey.tif", "1")};
             return run;
         }},
        {{"merge: resized, turned, watermarked", "bc9e6dacb173f1309cb45769977237bd"},
         [&] {
             ConversionRun run = baseRun(kMerge);
             run.options.mresizingmethod = "1/2x";
             watermarked(run);
             run.jobs = {row("turned.pdf", "1-2"), row("a.pdf", "2"), row("photo.jpg", "1")};
             return run;
         }},
        {{"one file per row: viewing kept, passwords", "3e3293c915986fd4f20a55d9a8a5bb50"},
         [&] {
             ConversionRun run = baseRun(kOneFile);
             run.options.mpdfpasswordoptions = "Use Default Passwords";
             run.options.mpdfuserpassword = "user";
             run.options.mpdfmasterpassword = "owner";
             run.options.mallowprint = true;
             run.options.mpdfversionnumber = 1;
             captioned(run, "Every Page");
             run.jobs = {row("viewing.pdf", "1-2"), row("busy.png", "1"), locked};
             return run;
         },
         pdf::PdfRunPolicy::current(),
         "owner"},
        {{"single pages: earlier policy, info kept, pictures as pages", "e4cbcd82496ea8bcd3b96a31e89e339e"},
         [&] {
             ConversionRun run = baseRun(kSingle);
             run.options.monefileonefolder = true;
             run.options.mresizingmethod = "2x";
             watermarked(run);
             run.jobs = {row("a.pdf", "1-3"), row("photo.jpg", "1"), row("grey.tif", "1"),
                         row("busy.png", "1")};
             return run;
         },
         pdf::PdfRunPolicy::earlier()},
        {{"one file per row: pictures recompressed", "ef8195e91f4a9e88910b339866d48f4b"},
         [&] {
             ConversionRun run = baseRun(kOneFile);
             run.options.mpdfcompressionlevel = "5";
             run.options.mresizingmethod = "1/2x";
             run.jobs = {row("busy.png", "1"), row("a.pdf", "1-2"), row("photo.jpg", "1")};
             return run;
         }},
    };
    const bool print = qEnvironmentVariableIntValue("FOLVANE_PRINT_PDF_DIGESTS") == 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.name);
        QDir(out()).removeRecursively();
        QDir().mkpath(out());
        const ConversionRun run = c.make();
        RunState state;
        pdfoutput::processallpdf(run, state, c.policy);
        const QByteArray digest = digestOfOutputs(QString::fromUtf8(c.password), state.texttoadd());
        if (print) {
            std::cout << "        {{\"" << c.expected.name << "\", \"" << digest.constData() << "\"},\n"
                      << state.texttoadd().toStdString() << "\n";
            continue;
        }
        EXPECT_EQ(digest, QByteArray(c.expected.digest)) << state.texttoadd().toStdString();
    }
}

} // namespace
