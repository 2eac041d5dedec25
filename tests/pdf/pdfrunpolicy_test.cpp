// The PDF output run under its two policies: each switch on the smallest input
// that shows it (and only it), the mends both policies keep, and the inputs
// only the earlier policy meets. Outputs are read with pdfinfo, pdfimages and
// qpdf.

#include "pdf/pdfrunfixture.h"
#include "pdf/pdfsave.h"

#include <QImage>
#include <QRegularExpression>
#include <functional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

namespace
{
using namespace pdfruntest;
using pdf::PdfRunPolicy;

// A picture stating `dpi` dots per inch (Qt writes it as JFIF density or pHYs).
bool makePicture(const QString &path, int width, int height, double dpi, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    // Image files hold whole dots per metre or per inch, and Qt takes metres: 300 dpi is 300 /
    // 0.0254 = 11811.02, rounded to 11811.
    const int perMetre = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(perMetre);
    image.setDotsPerMeterY(perMetre);
    return image.save(path, format);
}

// A one-page PDF whose document information holds dates and whose catalog
// asks for a two-column layout.
bool makeDatedPdf(const QString &path)
{
    // QPDF still reads objects from its input while the writer works, so the result needs a file
    // name other than the one being read.
    const QString plain = path + ".plain";
    if (!docmaker::makePdf(plain, 2))
        return false;
    try {
        QPDF pdf;
        pdf.processFile(QFile::encodeName(plain).constData());
        // The handle refers to the document's own dictionary, not to a copy, so the keys replaced
        // through it are in what the writer puts out.
        QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
        info.replaceKey("/CreationDate", QPDFObjectHandle::newString("D:20200102030405Z"));
        info.replaceKey("/Company", QPDFObjectHandle::newString("Bramble"));
        pdf.getRoot().replaceKey("/PageLayout", QPDFObjectHandle::newName("/TwoColumnLeft"));
        // The writer keeps the name, not a copy of it.
        const QByteArray writtenName = QFile::encodeName(path);
        QPDFWriter writer(pdf, writtenName.constData());
        writer.write();
    } catch (const std::exception &) {
        return false;
    }
    // The QPDF object went out of scope with the try block, so the plain file is closed by now.
    // Removing it leaves only the finished PDF in the input folder.
    return QFile::remove(plain);
}

class PdfRunPolicyTest : public PdfRunTest
{
public:
    // Several runs share one test and often one output name. Without this, a file left by the run
    // before could pass for one that the present run failed to write.
    void clearOut()
    {
        QDir(out()).removeRecursively();
        QDir().mkpath(out());
    }
    // Sorted by name, so that the lists of two runs can be compared directly.
    QStringList outputs() const { return QDir(out()).entryList(QDir::Files, QDir::Name); }

    // Page 1's size as pdfinfo gives it, and every picture as "w x h enc".
    static QString pageAndPictures(const QString &pdf)
    {
        // "72 x 36 pts" becomes "72 x 36"; a paper name that pdfinfo adds after the unit goes too.
        QString seen = info(pdf, "Page size").section(" pts", 0, 0);
        const QStringList lines = tool("pdfimages", {"-list", pdf}).split('\n', Qt::SkipEmptyParts);
        // The first two lines are the column titles and a rule of dashes. In the rows after them,
        // columns 3, 4 and 8 are width, height and encoding, so a row may add "; 600x300 jpeg".
        for (qsizetype i = 2; i < lines.size(); ++i) {
            const QStringList c = lines[i].simplified().split(' ');
            if (c.size() > 8)
                seen += QStringLiteral("; %1x%2 %3").arg(c[3], c[4], c[8]);
        }
        return seen;
    }
    static bool holds(const QString &pdf, const QString &text)
    {
        // The QDF form with object streams disabled leaves dictionaries as plain text, where a key
        // and its value can be searched for; in an ordinary file they may sit inside a compressed
        // stream.
        return tool("qpdf", {"--qdf", "--object-streams=disable", pdf, "-"}).contains(text);
    }
};

struct SwitchCase {
    const char *name;
    // A pointer to the member lets one loop set whichever switch the row is about.
    bool PdfRunPolicy::*member;
    // Called once for each of the three policies tried, without the input folder being emptied
    // between, so it must be able to write its sources over those already there.
    std::function<ConversionRun(PdfRunPolicyTest &)> make;
    std::function<QString(PdfRunPolicyTest &)> observe;
    QString current;
    // Expected twice: with the one switch flipped, and with the whole earlier policy.
    QString earlier;
};

// Each row flips one switch of the current policy: that alone gives what the
// whole earlier policy gives, on the same input, with the same files written
// and the same status lines.
TEST_F(PdfRunPolicyTest, EachSwitchAloneMakesTheEarlierOutputOfItsInput)
{
    // picturesAsPages has two rows because the formats differ under the current policy: the halved
    // JPEG loses pixels, while the PNG keeps its pixels and differs only in page size.
    const SwitchCase cases[] = {
        {"a JPEG is a page at its resolution, scaled as a page and never resampled",
         &PdfRunPolicy::picturesAsPages,
         [](PdfRunPolicyTest &t) {
             // At 300 dpi, 600 x 300 pixels are 144 x 72 points, which "1/2x" makes 72 x 36 with
             // all pixels kept. The current policy counts a pixel as a point and halves the
             // picture itself, to 300 x 150.
             EXPECT_TRUE(makePicture(t.in() + "/scan.jpg", 600, 300, 300, "JPEG"));
             ConversionRun run = t.baseRun(kMerge);
             run.options.mresizingmethod = "1/2x";
             run.jobs = {t.row("scan.jpg", "1")};
             return run;
         },
         [](PdfRunPolicyTest &t) { return pageAndPictures(t.out() + "/All.pdf"); }, "300 x 150; 300x150 jpeg",
         "72 x 36; 600x300 jpeg"},
        {"a PNG is a page at its resolution, its pixels written as they are", &PdfRunPolicy::picturesAsPages,
         [](PdfRunPolicyTest &t) {
             // 200 pixels at 144 dpi are 200 / 144 * 72 = 100 points; counted as a point each they
             // are 200.
             EXPECT_TRUE(makePicture(t.in() + "/scan.png", 200, 100, 144, "PNG"));
             ConversionRun run = t.baseRun(kOneFile);
             run.jobs = {t.row("scan.png", "1")};
             return run;
         },
         [](PdfRunPolicyTest &t) { return pageAndPictures(t.out() + "/scan.pdf"); },
         "200 x 100; 200x100 image", "100 x 50; 200x100 image"},
        {"single pages of a PDF keep its dates and other entries", &PdfRunPolicy::singlePageInfo,
         [](PdfRunPolicyTest &t) {
             EXPECT_TRUE(makeDatedPdf(t.in() + "/dated.pdf"));
             ConversionRun run = t.baseRun(kSingle);
             run.jobs = {t.row("dated.pdf", "2")};
             return run;
         },
         [](PdfRunPolicyTest &t) {
             const QString page = t.out() + "/dated_002.pdf";
             // ISO dates keep the expected text independent of the machine's locale. The filter
             // keeps pdfinfo's own line order, which is why the producer stands before the date.
             return tool("pdfinfo", {"-isodates", page})
                 .split('\n')
                 .filter(QRegularExpression("^(CreationDate|Company|Producer):"))
                 .join('|')
                 .simplified();
         },
         "Producer: Folvane", "Producer: Folvane|CreationDate: 2020-01-02T03:04:05Z"},
        {"one file per row opens as its source did, or as a new document", &PdfRunPolicy::oneFileNewDocument,
         [](PdfRunPolicyTest &t) {
             EXPECT_TRUE(makeDatedPdf(t.in() + "/dated.pdf"));
             ConversionRun run = t.baseRun(kOneFile);
             run.jobs = {t.row("dated.pdf", "1-2")};
             return run;
         },
         [](PdfRunPolicyTest &t) {
             const QString file = t.out() + "/dated.pdf";
             // Page count and layout are joined into one text, so a lost page cannot hide behind
             // the right layout.
             return info(file, "Pages") + (holds(file, "/PageLayout /TwoColumnLeft") ? " two columns" : "");
         },
         "2 two columns", "2"},
    };
    for (const SwitchCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the current policy and takes a single switch from the earlier one, so a
        // changed output can come from that switch alone.
        PdfRunPolicy flipped = PdfRunPolicy::current();
        flipped.*c.member = PdfRunPolicy::earlier().*c.member;
        // If both policies had the same value here, the flipped run would repeat the current one
        // and the row would show nothing.
        ASSERT_NE(PdfRunPolicy::current().*c.member, flipped.*c.member);
        QStringList written;
        QString lines;
        for (const auto &[policy, expected] :
             {std::pair{PdfRunPolicy::current(), c.current}, std::pair{flipped, c.earlier},
              std::pair{PdfRunPolicy::earlier(), c.earlier}}) {
            clearOut();
            const ConversionRun run = c.make(*this);
            RunState state;
            pdfoutput::processallpdf(run, state, policy);
            EXPECT_EQ(c.observe(*this), expected) << state.texttoadd().toStdString();
            for (const QString &file : outputs())
                EXPECT_TRUE(checks(out() + "/" + file)) << file.toStdString();
            // The current policy's run comes first and sets the file names and status lines that
            // the other two runs must repeat.
            if (written.isEmpty()) {
                written = outputs();
                lines = state.texttoadd();
            }
            EXPECT_EQ(outputs(), written);
            EXPECT_EQ(state.texttoadd(), lines);
        }
    }
}

struct AgreeingCase {
    const char *name;
    // Gets the policy as well, because the PDF version is stored differently for each.
    std::function<ConversionRun(PdfRunPolicyTest &, const PdfRunPolicy &)> make;
    // Gets the run's state too, since a reported row shows in the status text and the error list
    // rather than in a file.
    std::function<void(PdfRunPolicyTest &, const RunState &)> check;
};

// Both policies keep every mend of the shared code.
TEST_F(PdfRunPolicyTest, BothPoliciesKeepTheMends)
{
    // The snapshot of each policy stores the version its own way: the current
    // one as a row of the list, the earlier one as a code.
    const auto version = [](ConversionRun &run, const PdfRunPolicy &policy, int row, int code) {
        const bool earlier = policy == PdfRunPolicy::earlier();
        run.options.mpdfversionnumber = earlier ? code : row;
        // Tells how the number is to be read: 14 is version 1.7 as a row but 1.4 as a code.
        run.options.mpdfversioniscode = earlier;
    };
    const AgreeingCase cases[] = {
        {"\"PDF 1.5\" writes a 1.5 header",
         [&](PdfRunPolicyTest &t, const PdfRunPolicy &policy) {
             EXPECT_TRUE(docmaker::makePdf(t.in() + "/a.pdf", 1));
             ConversionRun run = t.baseRun(kMerge);
             version(run, policy, 2, 5);
             run.jobs = {t.row("a.pdf", "1")};
             return run;
         },
         [](PdfRunPolicyTest &t, const RunState &) {
             EXPECT_EQ(header(t.out() + "/All.pdf"), "%PDF-1.5");
             EXPECT_EQ(info(t.out() + "/All.pdf", "PDF version"), "1.5");
         }},
        {"\"PDF/A 3u\" writes a 1.7 header, also compressed",
         [&](PdfRunPolicyTest &t, const PdfRunPolicy &policy) {
             EXPECT_TRUE(docmaker::makePdf(t.in() + "/a.pdf", 1));
             ConversionRun run = t.baseRun(kMerge);
             version(run, policy, 14, 22);
             run.options.mpdfcompressionlevel = "5";
             run.jobs = {t.row("a.pdf", "1")};
             return run;
         },
         [](PdfRunPolicyTest &t, const RunState &) { EXPECT_EQ(header(t.out() + "/All.pdf"), "%PDF-1.7"); }},
        {"a row failing mid-run is reported and the merged file keeps the pages done",
         [](PdfRunPolicyTest &t, const PdfRunPolicy &) {
             EXPECT_TRUE(docmaker::makePdf(t.in() + "/a.pdf", 2));
             // Named as a PDF and starting like one, but without any object to load. It stands
             // between two good rows, so the run has to go on after the failure.
             EXPECT_TRUE(docmaker::writeBytes(t.in() + "/broken.pdf", "%PDF-1.4\nnot a document"));
             EXPECT_TRUE(makePicture(t.in() + "/c.png", 40, 20, 72, "PNG"));
             ConversionRun run = t.baseRun(kMerge);
             run.jobs = {t.row("a.pdf", "1-2"), t.row("broken.pdf", "1"), t.row("c.png", "1")};
             return run;
         },
         [](PdfRunPolicyTest &t, const RunState &state) {
             // Two pages of a.pdf and one for c.png; the broken row adds none.
             EXPECT_EQ(info(t.out() + "/All.pdf", "Pages"), "3");
             EXPECT_TRUE(state.texttoadd().contains("There is an error loading broken.pdf"));
             EXPECT_EQ(state.errorlist(), t.in() + "/broken.pdf\n");
         }},
        {"a merged file carries no source's document information, even from a last PDF row",
         [](PdfRunPolicyTest &t, const PdfRunPolicy &) {
             EXPECT_TRUE(makeDatedPdf(t.in() + "/dated.pdf"));
             ConversionRun run = t.baseRun(kMerge);
             // The title shows that the merged file does have document information of its own, so
             // the missing date below is not just a missing dictionary.
             run.options.mpdftitle = "Merged";
             run.jobs = {t.row("dated.pdf", "1")};
             return run;
         },
         [](PdfRunPolicyTest &t, const RunState &) {
             const QString seen = tool("pdfinfo", {"-isodates", t.out() + "/All.pdf"});
             EXPECT_TRUE(seen.contains("Title:           Merged")) << seen.toStdString();
             EXPECT_FALSE(seen.contains("CreationDate:")) << seen.toStdString();
             EXPECT_FALSE(seen.contains("Company")) << seen.toStdString();
         }},
        {"a file of unknown kind is reported, not made an empty page",
         [](PdfRunPolicyTest &t, const PdfRunPolicy &) {
             // The name does not end in .pdf, so row marks it as no PDF and the run takes it for a
             // picture.
             EXPECT_TRUE(docmaker::writeBytes(t.in() + "/notes.txt", "words"));
             EXPECT_TRUE(docmaker::makePdf(t.in() + "/a.pdf", 1));
             ConversionRun run = t.baseRun(kMerge);
             run.jobs = {t.row("notes.txt", "1"), t.row("a.pdf", "1")};
             return run;
         },
         [](PdfRunPolicyTest &t, const RunState &state) {
             EXPECT_EQ(info(t.out() + "/All.pdf", "Pages"), "1");
             EXPECT_TRUE(state.texttoadd().contains("notes.txt is not a Supported Image Format"));
         }},
        {"a wrong unlock password is reported",
         [](PdfRunPolicyTest &t, const PdfRunPolicy &) {
             EXPECT_TRUE(docmaker::makePdf(t.in() + "/plain.pdf", 1));
             EXPECT_TRUE(
                 docmaker::encryptPdf(t.in() + "/plain.pdf", t.in() + "/locked.pdf", "open", "own", 128));
             ConversionRun run = t.baseRun(kOneFile);
             lists::ConversionJobRow locked = t.row("locked.pdf", "1");
             locked.unlockpassword = "wrong";
             // The locked file comes first, so that plain.pdf is written only if the run goes on
             // after the wrong password.
             run.jobs = {locked, t.row("plain.pdf", "1")};
             return run;
         },
         [](PdfRunPolicyTest &t, const RunState &state) {
             EXPECT_EQ(t.outputs(), QStringList{"plain.pdf"});
             EXPECT_TRUE(state.texttoadd().contains("The password of locked.pdf does not open it."));
         }},
        {"Stop ends the run before its next row",
         [](PdfRunPolicyTest &t, const PdfRunPolicy &) {
             EXPECT_TRUE(docmaker::makePdf(t.in() + "/a.pdf", 1));
             ConversionRun run = t.baseRun(kOneFile);
             run.jobs = {t.row("a.pdf", "1")};
             return run;
         },
         [](PdfRunPolicyTest &t, const RunState &state) {
             // The loop below asks for the stop before the run starts, so not even the first row
             // is done.
             EXPECT_TRUE(t.outputs().isEmpty());
             EXPECT_TRUE(state.texttoadd().startsWith("Processing Terminated by User "));
         }},
        {"no output replaces a source",
         [](PdfRunPolicyTest &t, const PdfRunPolicy &) {
             EXPECT_TRUE(docmaker::makePdf(t.in() + "/a.pdf", 2));
             ConversionRun run = t.baseRun(kMerge);
             run.options.msavein = t.in();
             // The target is the source itself. The source has two pages and the job takes one, so
             // the page counts tell the untouched a.pdf from the result, which goes to a_new.pdf.
             run.options.mcombinefilename = "a.pdf";
             run.jobs = {t.row("a.pdf", "1")};
             return run;
         },
         [](PdfRunPolicyTest &t, const RunState &) {
             EXPECT_EQ(info(t.in() + "/a.pdf", "Pages"), "2");
             EXPECT_EQ(info(t.in() + "/a_new.pdf", "Pages"), "1");
         }},
    };
    for (const AgreeingCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (const PdfRunPolicy &policy : {PdfRunPolicy::current(), PdfRunPolicy::earlier()}) {
            SCOPED_TRACE(policy == PdfRunPolicy::earlier() ? "earlier" : "current");
            clearOut();
            // The inputs are emptied as well, since the last case saves beside its source: an
            // a_new.pdf left by the first policy could otherwise satisfy the check for the second.
            QDir(in()).removeRecursively();
            QDir().mkpath(in());
            const ConversionRun run = c.make(*this, policy);
            RunState state;
            // The case is picked by the first word of its name, so renaming it would let its run
            // go to the end.
            if (QString(c.name).startsWith("Stop"))
                state.requestStop();
            pdfoutput::processallpdf(run, state, policy);
            c.check(*this, state);
        }
    }
}

// Pictures stating resolutions that give no PDF page (1 dpi: 21,600 points a
// side; 65,535 dpi: a third of a point) are reported; the batch goes on.
TEST_F(PdfRunPolicyTest, EarlierPicturePagesOutsideAPdfPageAreReported)
{
    ASSERT_TRUE(makePicture(in() + "/one.jpg", 300, 300, 1, "JPEG"));
    ASSERT_TRUE(makePicture(in() + "/fine.jpg", 300, 300, 300, "JPEG"));
    ASSERT_TRUE(makePicture(in() + "/dense.png", 300, 300, 65535, "PNG"));
    ConversionRun run = baseRun(kMerge);
    // The good picture stands between the two bad ones, so its page shows that the run goes on
    // after the first, and the error list that it reached the last.
    run.jobs = {row("one.jpg", "1"), row("fine.jpg", "1"), row("dense.png", "1")};
    RunState state;
    pdfoutput::processallpdf(run, state, PdfRunPolicy::earlier());
    const QString merged = out() + "/All.pdf";
    EXPECT_EQ(info(merged, "Pages"), "1");
    EXPECT_EQ(pageAndPictures(merged), "72 x 72; 300x300 jpeg");
    const QString text = state.texttoadd();
    EXPECT_TRUE(text.contains("one.jpg states 1 dpi, which makes its page 21600 x 21600 points"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("dense.png states 65535")) << text.toStdString();
    // Full paths in row order, each with a line end after it.
    EXPECT_EQ(state.errorlist(), in() + "/one.jpg\n" + in() + "/dense.png\n");
    // The JPEG's own bytes are the page's picture.
    tool("pdfimages", {"-j", merged, out() + "/picture"});
    // With -j, pdfimages writes a JPEG stream out as stored, numbered from 000. Equal hashes mean
    // that the picture was not encoded again on its way into the PDF.
    EXPECT_EQ(md5(out() + "/picture-000.jpg"), md5(in() + "/fine.jpg"));

    // A picture shrunk while it is decoded keeps the page of its own size.
    clearOut();
    // 20100 pixels at 300 dpi are 4824 points. The picture is cut down to 20000 pixels wide and
    // 300 * 20000 / 20100 = 298.5, so 299, high; a page reckoned from that width would be 4800
    // points.
    ASSERT_TRUE(makePicture(in() + "/wide.png", 20100, 300, 300, "PNG"));
    run.jobs = {row("wide.png", "1")};
    // A state of its own, so that the messages of the run before are not mixed in.
    RunState wide;
    pdfoutput::processallpdf(run, wide, PdfRunPolicy::earlier());
    EXPECT_EQ(pageAndPictures(merged), "4824 x 72; 20000x299 image") << wide.texttoadd().toStdString();

    // A resizing that gives no size keeps the page's own, and says so.
    clearOut();
    run.options.mresizingmethod = "By Percentage";
    // Zero percent of 72 x 72 points leaves no page, so the page is expected at its full 72 x 72.
    run.options.mpercentage = 0;
    run.jobs = {row("fine.jpg", "1")};
    RunState zero;
    pdfoutput::processallpdf(run, zero, PdfRunPolicy::earlier());
    EXPECT_EQ(pageAndPictures(merged), "72 x 72; 300x300 jpeg");
    EXPECT_TRUE(zero.texttoadd().contains("The chosen size gives no page size: pages keep their own size"));
}

TEST(PdfSaveVersion, CodesAndRowsGiveTheirOwnVersions)
{
    // The same number can stand for two versions, depending on the flag: 14 is in the table both
    // ways. The -1 case expects 1.3, the version handed in as the second argument.
    const struct {
        qint64 number;
        bool code;
        const char *version;
    } cases[] = {
        {2, false, "1.5"}, {5, true, "1.5"},  {14, false, "1.7"}, {22, true, "1.7"}, {0, true, "1.0"},
        {8, true, "2.0"},  {15, true, "1.6"}, {14, true, "1.4"},  {16, true, "1.4"}, {17, true, "1.7"},
        {4, true, "1.4"},  {0, false, "1.3"}, {11, true, "1.3"},  {-1, true, "1.3"},
    };
    for (const auto &c : cases) {
        PdfOutputOptions o;
        o.mpdfversionnumber = c.number;
        o.mpdfversioniscode = c.code;
        EXPECT_EQ(pdfoutput::versionfor(o, "1.3"), c.version) << c.number << (c.code ? " code" : " row");
    }
}

} // namespace
