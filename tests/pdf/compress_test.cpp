/*
 * Tests the PDF compression code from the outside: the tables that map levels and versions to
 * settings, compresspdf, which recodes or shrinks pictures, OptimizePDF, which rewrites a
 * document, and readpdffacts, which reports on a file before either. The fixture tests build small
 * documents in a temporary folder, run these calls on them and judge the results mainly with
 * outside programs such as qpdf, pdfimages and pdftoppm. Checksums of the input and listings of
 * the folder show that a call changed or left behind nothing it should not. Several tests share
 * one table of encryption kinds, and some pick rows from it by position, so the order of its rows
 * matters.
 */
#include "pdf/compress.h"

#include "support/pdfbombs.h"
#include "support/pdfmaker.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <tuple>
#include <vector>
#include <zlib.h>

#include <sys/stat.h>

using namespace qpdfencryptor;

namespace
{

using testsupport::checksum;
using testsupport::shownEncryption;

// The page rendered small by poppler's pdftoppm.
QImage rendered(const QString &pdf, int page)
{
    // Given no output name, pdftoppm writes the picture to its standard output. At 24 dots per
    // inch fine JPEG noise averages out while a wrong colour or a missing picture still shows. If
    // the tool fails, the result is a null image, which meanDifference turns into the worst score.
    const auto r = testsupport::runTool("pdftoppm", {"-r", "24", "-f", QString::number(page), "-l",
                                                     QString::number(page), "-singlefile", pdf});
    return QImage::fromData(r.standardOutput, "PPM").convertToFormat(QImage::Format_RGB888);
}

// Mean difference per colour sample between two pictures of one size.
double meanDifference(const QImage &a, const QImage &b)
{
    // 255 is the largest mean that 8-bit samples can give, so a failed rendering or a changed page
    // size fails whatever threshold the caller uses. A null b is caught too, since its size then
    // differs from that of a.
    if (a.size() != b.size() || a.isNull())
        return 255;
    double sum = 0;
    // Format_RGB888 holds three bytes a pixel, hence width * 3. Each row is fetched through
    // constScanLine because QImage pads rows to a multiple of four bytes, so the picture can't be
    // walked as one block.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width() * 3; ++x)
            sum += std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x]));
    return sum / (a.width() * 3.0 * a.height());
}

// Lets qpdf parse the whole file and reports whether the run succeeded. With an empty password the
// option is left out, which still opens files that have just an owner password.
bool checksClean(const QString &path, const QString &password = {})
{
    QStringList args{"--check"};
    if (!password.isEmpty())
        args << "--password=" + password;
    args << path;
    const auto r = testsupport::runTool("qpdf", args);
    return r.ok();
}

// One way of protecting a test document. Expected results are not stored here: the tests compare
// the output's protection with that of the input made from the same row.
struct Encryption {
    const char *name;
    QString user, owner; // the passwords; no owner password: not encrypted
    int bits = 0;        // of its key
    QStringList options; // as testsupport::encryptWithQpdf takes them
    // Equal to the user password in each row, and empty where the file opens without one. It is
    // kept apart from the owner password, so a call given it has no more than a user's rights.
    QString password;    // what a user types to open it
};

const std::vector<Encryption> &encryptions()
{
    // Tests refer to rows by position: 2 is AES-128, 3 is AES-256, and the version test uses 0 to
    // 8. Add new rows at the end, or those tests quietly check another kind. The names also become
    // parts of file names, so they must not hold a slash.
    static const std::vector<Encryption> all{
        {"none", {}, {}, 0, {}, {}},
        {"RC4", "us er", "owner", 128, {"--allow-weak-crypto", "--use-aes=n"}, "us er"},
        {"AES-128", "user", "owner", 128, {"--use-aes=y"}, "user"},
        {"AES-256", "user", "owner", 256, {}, "user"},
        {"owner only", "", "owner", 256, {}, {}},
        {"RC4 crypt filter", "us er", "owner", 128, testsupport::kCryptFilterRc4 + QStringList{"--print=low"},
         "us er"},
        {"RC4 crypt filter, no user password", "", "owner", 128, testsupport::kCryptFilterRc4, {}},
        {"RC4 crypt filter, clear metadata", "us er", "owner", 128,
         testsupport::kCryptFilterRc4 + QStringList{"--cleartext-metadata", "--extract=n"}, "us er"},
        {"RC4 crypt filter, clear metadata, no user password",
         "",
         "owner",
         128,
         testsupport::kCryptFilterRc4 + QStringList{"--cleartext-metadata", "--modify=form"},
         {}},
    };
    return all;
}

QString makeEncrypted(const QString &plain, const Encryption &e, const QString &out)
{
    // An empty owner password marks the unencrypted row; an empty user password does not, as the
    // rows without a user password are still encrypted.
    if (e.owner.isEmpty()) {
        // QFile::copy does not overwrite, so a file already at this path would stay and be taken
        // for the new one. Callers use a fresh name or remove the old file first.
        QFile::copy(plain, out);
        return out;
    }
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so can't stand in a
    // function that returns a QString. After a failure the path still goes back to the caller.
    EXPECT_TRUE(testsupport::encryptWithQpdf(plain, out, e.user, e.owner, e.bits, e.options));
    return out;
}

class Compress : public ::testing::Test
{
protected:
    // GoogleTest makes a new fixture for each test, so each starts with an empty folder that is
    // deleted at the end. The tests that count files rely on this.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    // Writes a document of four pages, one picture each, in three colour spaces and both lossless
    // and JPEG form. The name is fixed, so a second call in one test would write to the same file,
    // and this file counts in the folder listings.
    QString scan(bool xmp = false)
    {
        const QString p = path("scan.pdf");
        pdfmaker::write(p,
                        {{pdfmaker::Space::Rgb, pdfmaker::Filter::Flate},
                         {pdfmaker::Space::Gray, pdfmaker::Filter::Flate},
                         {pdfmaker::Space::Cmyk, pdfmaker::Filter::Flate},
                         {pdfmaker::Space::Rgb, pdfmaker::Filter::Jpeg90}},
                        xmp);
        return p;
    }
};

} // namespace

TEST(CompressionTables, LevelsFallInQualityAndStrangeTextsTakeLevelTwo)
{
    // Level 1 gives 0, which stands for no JPEG at all, not for the worst quality. The text must
    // match exactly: "10" is not read as 1 and " 3" is not trimmed to 3, so both fall back to the
    // 85 of level 2.
    const std::vector<std::pair<QString, int>> cases{{"1", 0},   {"2", 85}, {"5", 65},  {"6", 55},
                                                     {"7", 45},  {"8", 35}, {"9", 25},  {"0", 85},
                                                     {"10", 85}, {"", 85},  {" 3", 85}, {"x", 85}};
    for (const auto &[level, quality] : cases)
        EXPECT_EQ(jpegqualityforlevel(level), quality) << level.toStdString();
}

TEST(CompressionTables, VersionListAndOrder)
{
    // Index 0 stands for the source's own version, here "1.5". The list does not rise steadily (5
    // is 2.0, 6 is 1.6) and holds repeats, so an index can't be compared as if it were a version.
    // Positions outside the list, 15 and -1, give an empty text.
    const std::vector<std::pair<int, QString>> cases{{0, "1.5"}, {1, "1.4"}, {4, "1.7"},  {5, "2.0"},
                                                     {6, "1.6"}, {8, "1.4"}, {10, "1.7"}, {14, "1.7"},
                                                     {15, ""},   {-1, ""}};
    for (const auto &[index, version] : cases)
        EXPECT_EQ(pdfversionforindex(index, "1.5"), version) << index;

    // The third part of "1.7.8" is an extension level, so the order is 1.7, then 1.7.8, then 2.0.
    // An empty version loses to any real one, which lets callers pass "" for no minimum.
    EXPECT_EQ(higherversion("1.4", "1.6"), "1.6");
    EXPECT_EQ(higherversion("1.7", "1.7.8"), "1.7.8");
    EXPECT_EQ(higherversion("2.0", "1.7.8"), "2.0");
    EXPECT_EQ(higherversion("1.5", ""), "1.5");
}

TEST_F(Compress, HeaderPatchTouchesOnlyTheHeaderAtOffsetZero)
{
    const QString p = path("patch.pdf");
    pdfmaker::write(p, {{pdfmaker::Space::Gray, pdfmaker::Filter::Flate, 10, 10}});
    // A second "%PDF-" further down must stay as it is.
    QFile f(p);
    // The appended line follows the end of the document, where readers look backwards for the
    // cross-reference offset. It is short enough to leave that offset within their reach, so the
    // qpdf check further down still passes.
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("%PDF-1.3 comment\n");
    f.close();

    // The header should get the version chosen by index, or source when the index is 0, unless
    // minimum is higher.
    struct Case {
        int index;
        QString source, minimum, header;
    };
    for (const Case &c : std::vector<Case>{{8, "1.5", "", "%PDF-1.4"},
                                           {0, "1.5", "", "%PDF-1.5"},
                                           {1, "1.3", "1.6", "%PDF-1.6"},
                                           {4, "1.3", "1.7.8", "%PDF-1.7"},
                                           {5, "1.3", "1.7.8", "%PDF-2.0"}}) {
        // The cases patch one file in turn, so each starts from the header the last one wrote. The
        // second must therefore take 1.5 from its argument, as the file itself says 1.4 by then.
        // Index 1 asks for 1.4 but the minimum lifts it to 1.6; with a minimum of 1.7.8 the header
        // shows just 1.7.
        EXPECT_TRUE(perlpdfversionoptimize(p, c.index, c.source, c.minimum)) << c.index;
        QFile r(p);
        ASSERT_TRUE(r.open(QIODevice::ReadOnly));
        const QByteArray all = r.readAll();
        // Eight bytes are "%PDF-" and a version of three characters. The new version must take
        // exactly the place of the old, because the cross-reference table counts byte offsets from
        // the start of the file.
        EXPECT_EQ(all.left(8), c.header.toLatin1()) << c.index;
        EXPECT_TRUE(all.endsWith("%PDF-1.3 comment\n"));
    }
    EXPECT_TRUE(checksClean(p));

    const QString text = path("text.pdf");
    QFile t(text);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("no header %PDF-1.4\n");
    t.close();
    const QByteArray before = checksum(text);
    // Here the marker stands at offset 10, not 0, so the patch must report failure and leave the
    // file's bytes alone.
    EXPECT_FALSE(perlpdfversionoptimize(text, 1, "1.4"));
    // With index 0 the source text itself would go into the header, and "1.10" has four characters
    // where the header holds three.
    EXPECT_FALSE(perlpdfversionoptimize(p, 0, "1.10"));
    EXPECT_EQ(checksum(text), before);
}

TEST_F(Compress, PicturesBecomeSmallerJpegsAndTheInputStays)
{
    const QString in = scan();
    const QByteArray before = checksum(in);
    const QString out = path("out.pdf");
    // The empty texts are the passwords, and the last argument says that the input must be kept.
    // Level 9 is JPEG quality 25, low enough to more than halve the file.
    ASSERT_TRUE(compresspdf(in, out, "9", {}, {}, true));
    EXPECT_EQ(checksum(in), before);
    EXPECT_LT(QFileInfo(out).size(), QFileInfo(in).size() / 2);
    EXPECT_TRUE(checksClean(out));

    const auto list = testsupport::runTool("pdfimages", {"-list", out});
    ASSERT_TRUE(list.ok());
    // pdfimages prints a heading and a dashed line before its rows, which mid(2) drops. Each of
    // the four pages must then give one row.
    const QStringList rows = QString::fromUtf8(list.standardOutput).split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(rows.size(), 4);
    for (const QString &row : rows) {
        EXPECT_TRUE(row.contains(" jpeg ")) << row.toStdString();
        // The blanks around the numbers keep 300 from matching inside a longer number such as
        // 1300.
        EXPECT_TRUE(row.contains(" 300 ") && row.contains(" 200 "))
            << "same resolution: " << row.toStdString();
    }
    // A mean of 6 out of 255 is a little over two percent: room for JPEG loss at quality 25, but
    // not for a picture that is missing or has its colours inverted.
    for (int page = 1; page <= 4; ++page)
        EXPECT_LT(meanDifference(rendered(in, page), rendered(out, page)), 6.0)
            << "page " << page << " looks the same";
    // The "-" sends the text to standard output. One match a page shows that recoding the pictures
    // left the text as text.
    const auto text = testsupport::runTool("pdftotext", {out, "-"});
    EXPECT_EQ(QString::fromUtf8(text.standardOutput).count("Page text"), 4);
    // Only the work's own file is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(Compress, NoGainLeavesNoOutputOrMovesTheInputWhenItMayBeLost)
{
    const QString in = scan();
    const QString out = path("out.pdf");
    QFile stale(out);
    // Opening for writing creates an empty file at the output path, so the test also shows that a
    // run without gain removes an older output instead of leaving it to be taken for the result.
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    // Level 1 leaves pictures alone: nothing smaller comes of it.
    EXPECT_FALSE(compresspdf(in, out, "1", {}, {}, true));
    EXPECT_TRUE(QFileInfo::exists(in));
    EXPECT_FALSE(QFileInfo::exists(out));

    const QByteArray before = checksum(in);
    // With the last argument false the input need not be kept, so it is moved to the output path,
    // byte for byte. The return value is still false: it says that nothing became smaller, not
    // that there is no file at out.
    EXPECT_FALSE(compresspdf(in, out, "1", {}, {}, false));
    EXPECT_FALSE(QFileInfo::exists(in));
    EXPECT_EQ(checksum(out), before);

    // The input may lie on another file system than the output.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/folvane-XXXXXX"));
    // Where /dev/shm is absent or not writable, this part is skipped without failing the test.
    if (elsewhere.isValid()) {
        const QString away = elsewhere.filePath("away.pdf");
        // Puts the document on the other file system and frees the output path. A plain rename
        // can't cross file systems, so compresspdf must now copy the bytes and then remove the
        // input, with the same result for the caller.
        ASSERT_TRUE(QFile::rename(out, away) || (QFile::copy(out, away) && QFile::remove(out)));
        EXPECT_FALSE(compresspdf(away, out, "1", {}, {}, false));
        EXPECT_FALSE(QFileInfo::exists(away));
        EXPECT_EQ(checksum(out), before);
        // scan.pdf was moved away earlier, so out.pdf alone may be left.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no work file left";
    }
}

// The same method, revision, permissions, passwords and metadata in the
// clear or not: RC4 through crypt filters as well, which libqpdf's writer
// alone would write as AES.
TEST_F(Compress, EncryptionIsKeptAsTheSourceHadIt)
{
    // The document carries XMP metadata, since the checks for metadata in the clear need some to
    // look for.
    const QString plain = scan(true);
    for (const Encryption &e : encryptions()) {
        SCOPED_TRACE(e.name);
        // The files of earlier rounds stay in the folder, so input and output both take the row's
        // name to keep clear of each other.
        const QString in = makeEncrypted(plain, e, path(QString("in-%1.pdf").arg(e.name)));
        const QByteArray before = checksum(in);
        const QString out = path(QString("out-%1.pdf").arg(e.name));
        ASSERT_TRUE(compresspdf(in, out, "8", e.password, e.password, true));
        // The protection is read twice, once with the password a user types and once with the
        // owner's, so a lost owner password shows up even when the user's still works.
        EXPECT_EQ(shownEncryption(out, e.password), shownEncryption(in, e.password));
        EXPECT_EQ(testsupport::ownersEncryption(out, e.owner), testsupport::ownersEncryption(in, e.owner));
        // Checks the test's own input first: its metadata must be readable in the raw file exactly
        // when the file is unencrypted or was made with clear metadata. Without this, the
        // comparison of output with input would also pass if neither were as intended.
        EXPECT_EQ(testsupport::holdsClearXmp(in),
                  e.owner.isEmpty() || e.options.contains("--cleartext-metadata"));
        EXPECT_EQ(testsupport::holdsClearXmp(out), testsupport::holdsClearXmp(in));
        EXPECT_TRUE(checksClean(out, e.password));
        EXPECT_LT(QFileInfo(out).size(), QFileInfo(in).size());
        EXPECT_EQ(checksum(in), before);
    }
}

TEST_F(Compress, WrongPasswordOrBrokenInputGivesNoOutput)
{
    // Row 3 is AES-256 with the user password "user", so the document can't be opened with
    // "wrong".
    const QString in = makeEncrypted(scan(), encryptions()[3], path("locked.pdf"));
    const QString out = path("out.pdf");
    EXPECT_FALSE(compresspdf(in, out, "9", "wrong", "wrong", true));
    EXPECT_FALSE(QFileInfo::exists(out));

    const QString junk = path("junk.pdf");
    QFile j(junk);
    ASSERT_TRUE(j.open(QIODevice::WriteOnly));
    // The header is right but there are no objects and no cross-reference table, so the failure
    // has to come from reading the document, not from a look at its first bytes.
    j.write("%PDF-1.4\nnot really\n");
    j.close();
    EXPECT_FALSE(compresspdf(junk, out, "9", {}, {}, true));
    EXPECT_FALSE(QFileInfo::exists(out));
    // The three files are scan.pdf, locked.pdf and junk.pdf, the inputs made here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no work file left";
}

namespace
{

// One page showing one RGB picture that declares `size` and holds `samples`
// bytes, Flate-compressed.
void writeOnePicture(const QString &path, const std::string &size, size_t samples)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
    // The dictionary goes in before the data, because replaceStreamData adds the filter to the
    // dictionary in place; in the other order replaceDict would throw the filter away. The
    // declared size is not compared with samples, which is what lets a caller make a picture that
    // lies.
    image.replaceDict(QPDFObjectHandle::parse("<< /Subtype /Image /BitsPerComponent 8 " + size +
                                              " /ColorSpace /DeviceRGB >>"));
    image.replaceStreamData(pdfmaker::flate(std::string(samples, '\x80')),
                            QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    QPDFObjectHandle page =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 100 100] >>"));
    QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
    // An object handle refers to the dictionary rather than copying it, so the key set through
    // getKey lands in resources itself.
    resources.getKey("/XObject").replaceKey("/Im0", image);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "q 100 0 0 100 0 0 cm /Im0 Do Q\n"));
    QPDFPageDocumentHelper(pdf).addPage(page, false);
    // The writer keeps the name, not a copy of it.
    const QByteArray writtenName = QFile::encodeName(path);
    QPDFWriter writer(pdf, writtenName.constData());
    writer.write();
}

} // namespace

TEST_F(Compress, PicturesOverTheBudgetOrLargerThanDeclaredStayAsTheyAre)
{
    // A small stream that claims 30000 x 30000, one that inflates to far more
    // samples than it declares, and an honest one: the first two are never
    // decoded into memory whole, by our filter or by qpdf's picture step.
    struct Case {
        const char *what;
        std::string size;
        size_t samples;
        bool fits;
    };
    for (const Case &c : std::vector<Case>{{"huge", "/Width 30000 /Height 30000", 1024, false},
                                           {"lying", "/Width 10 /Height 10", size_t(300) << 20, false},
                                           {"honest", "/Width 200 /Height 100", 60000, true}}) {
        SCOPED_TRACE(c.what);
        const QString in = path(QString("%1.pdf").arg(c.what));
        setcompressionlevel("1"); // quick to make
        writeOnePicture(in, c.size, c.samples);
        // A picture fails the budget on either count: by what it declares, as in the first case,
        // or by what its stream really unpacks to, as in the second.
        EXPECT_EQ(readpdffacts(in, {}, true).imagesfitbudget, c.fits);
        const QString out = path("out.pdf");
        EXPECT_FALSE(compresspdf(in, out, "9", {}, {}, true)) << "a grey field: no picture worth a JPEG";
        EXPECT_FALSE(QFileInfo::exists(out));
        if (c.samples < 1000000) { // rewriting 300 MB of samples would only slow the test
            // Unlike compresspdf, OptimizePDF writes its output even when no picture gains. The
            // picture that claims too much must not stop the rewrite either; it just passes
            // through.
            EXPECT_TRUE(OptimizePDF(in, "1.5", {}, "9", out).ok());
            EXPECT_EQ(readpdffacts(out, {}).pages, 1);
            QFile::remove(out);
        }
    }
}

// One page whose content stream unpacks to `bytes` blanks through `rounds`
// Flate filters in a chain: a file of a few hundred kilobytes or less.
void writeContentBomb(const QString &path, size_t bytes, int rounds)
{
    QPDF pdf;
    pdf.emptyPDF();
    std::string data(bytes, ' ');
    std::string filters;
    // Each round deflates the result of the one before and names one more filter. With two rounds,
    // undoing the first layer gives just a small deflated block, so a measurement that stopped
    // there would miss the real size. The filters are alike, so their order in the array does not
    // matter.
    for (int i = 0; i < rounds; ++i) {
        data = pdfmaker::flate(data);
        filters += " /FlateDecode";
    }
    QPDFObjectHandle page =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 100 100] >>"));
    QPDFObjectHandle contents = QPDFObjectHandle::newStream(&pdf);
    contents.replaceStreamData(data, QPDFObjectHandle::parse("[" + filters + " ]"),
                               QPDFObjectHandle::newNull());
    page.replaceKey("/Contents", contents);
    QPDFPageDocumentHelper(pdf).addPage(page, false);
    // The writer keeps the name, not a copy of it.
    const QByteArray writtenName = QFile::encodeName(path);
    QPDFWriter writer(pdf, writtenName.constData());
    // Without this the writer could decode the chain and compress the data afresh, and the file
    // would no longer hold the layers the test is about.
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.write();
}

// A small file whose streams unpack past the budget is measured (each stream
// decoded into a counter, never held), then neither rewritten nor compressed:
// rewriting would hold its content many times over. Under the budget the
// same kind of file is rewritten as usual.
TEST_F(Compress, StreamsThatUnpackPastTheBudgetAreNotRewritten)
{
    // bytes is the size after the last filter is undone, and fits says whether the document stays
    // within budget; an empty budget means the default one.
    struct Case {
        const char *what;
        size_t bytes;
        int rounds;
        DecodeBudget budget;
        bool fits;
    };
    // 4 MiB and 64 MiB. The case of 12 MiB lies over the first figure and well under the second,
    // so it is the first that turns it away, while 3 MiB passes both. Lowering the budget lets the
    // limit be tested without making large data.
    const DecodeBudget lowered{4 << 20, 64 << 20};
    for (const Case &c : std::vector<Case>{{"bomb", size_t(96) << 20, 1, {}, false},
                                           {"chained bomb", size_t(80) << 20, 2, {}, false},
                                           {"over a lowered limit", size_t(12) << 20, 1, lowered, false},
                                           {"within the limit", size_t(3) << 20, 1, lowered, true}}) {
        SCOPED_TRACE(c.what);
        const QString in = path("in.pdf");
        writeContentBomb(in, c.bytes, c.rounds);
        // Guards the premise: tens of megabytes of blanks must have shrunk to under half a
        // megabyte, so the size of the file gives no hint of what it unpacks to.
        ASSERT_LT(QFileInfo(in).size(), 512 * 1024);
        const QByteArray before = checksum(in);
        EXPECT_EQ(readpdffacts(in, {}, true, c.budget).streamsfitbudget, c.fits);
        const QString out = path("out.pdf");
        const OptimizeResult r = OptimizePDF(in, "1.5", {}, "9", out, c.budget);
        // The document that fits must come through the same call, which shows that the refusal
        // comes from the measured size and not from the way these files are built.
        EXPECT_EQ(r.ok(), c.fits) << r.message.toStdString();
        EXPECT_EQ(QFileInfo::exists(out), c.fits);
        if (!c.fits) {
            // The exact wording is part of the test, so that a failure for some other reason does
            // not pass for this refusal.
            EXPECT_EQ(r.message, "its compressed data unpacks to more than can be rewritten safely");
        }
        QFile::remove(out);
        // False is expected in every case, for two reasons: a document over budget is refused, and
        // the one within it holds no picture to gain from.
        EXPECT_FALSE(compresspdf(in, out, "2", {}, {}, true, c.budget)) << "nothing to compress";
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_EQ(checksum(in), before) << "the input stays as it was";
        // in.pdf is written anew each round, so it must be the single file left whichever way the
        // round went.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"in.pdf"})
            << "no work file left";
    }
}

// libqpdf unpacks an object stream whole to read any object of it: one that
// unpacks past the stream limit is measured (into a counter) before the file
// is read, and the file is neither opened nor rewritten.
TEST_F(Compress, AnObjectStreamThatUnpacksPastTheLimitIsMeasuredBeforeTheFileIsRead)
{
    const DecodeBudget lowered{4 << 20, 64 << 20};
    // With the stream limit at 4 MiB, 12 MiB is over it and 3 MiB is not; fits carries the outcome
    // through all the checks below.
    for (const auto &[what, bytes, fits] : std::vector<std::tuple<const char *, qint64, bool>>{
             {"over the limit", 12 << 20, false}, {"within it", 3 << 20, true}}) {
        SCOPED_TRACE(what);
        const QString in = path("objects.pdf");
        ASSERT_TRUE(pdfbombs::objectStreamBomb(in, bytes));
        // The third argument is false here, unlike in the test of content streams: the object
        // streams must be measured even when the caller does not ask for the fuller measurement.
        const PdfFacts facts = readpdffacts(in, {}, false, lowered);
        EXPECT_EQ(facts.objectstreamsfit, fits);
        EXPECT_EQ(facts.opened, fits);
        // An unopened file reports 0 pages, so a caller has to look at opened before it trusts the
        // count.
        EXPECT_EQ(facts.pages, fits ? 1 : 0);
        const QString out = path("out.pdf");
        const OptimizeResult r = OptimizePDF(in, "1.5", {}, "9", out, lowered);
        // refused sets a document over the limit apart from one that failed for another reason;
        // ok() alone would not tell them apart.
        EXPECT_EQ(r.refused, !fits) << r.message.toStdString();
        EXPECT_EQ(r.ok(), fits) << r.message.toStdString();
        // Starts as a value that neither case expects, so the test fails if compresspdf returns
        // without setting it.
        CompressOutcome why = CompressOutcome::Smaller;
        EXPECT_FALSE(compresspdf(in, path("c.pdf"), "9", {}, {}, true, lowered, &why));
        EXPECT_EQ(why, fits ? CompressOutcome::NoGain : CompressOutcome::Refused);
        QFile::remove(out);
    }
}

TEST_F(Compress, OptimizeKeepsProtectionByRaisingTheVersion)
{
    const QString plain = scan(true);
    // encryption is a position in encryptions(). Where the asked version is too low for that
    // protection, the version must rise and the protection stay: AES-128 asked at 1.4 becomes 1.6,
    // and AES-256 asked at 1.5 becomes 1.7.8. Asked at 2.0, AES-256 needs no raise.
    struct Case {
        int encryption;
        QString asked, written;
        bool raised;
    };
    // RC4 through crypt filters needs 1.5; as the writer keeps it, 2.0 and
    // every version between carry it too.
    for (const Case &c : std::vector<Case>{{0, "1.4", "1.4", false},
                                           {1, "1.4", "1.4", false},
                                           {2, "1.4", "1.6", true},
                                           {3, "1.5", "1.7.8", true},
                                           {3, "2.0", "2.0", false},
                                           {4, "1.4", "1.7.8", true},
                                           {5, "1.4", "1.5", true},
                                           {6, "1.5", "1.5", false},
                                           {7, "2.0", "2.0", false},
                                           {8, "1.7", "1.7", false},
                                           {8, "1.4", "1.5", true}}) {
        const Encryption &e = encryptions()[size_t(c.encryption)];
        SCOPED_TRACE(std::string(e.name) + " asked " + c.asked.toStdString());
        const QString in = makeEncrypted(plain, e, path("in.pdf"));
        const QString out = path("out.pdf");
        // The blanks around the password must not count, but the one inside "us er" must. For rows
        // without a password this passes nothing but blanks, which has to work like an empty
        // password.
        const OptimizeResult r = OptimizePDF(in, c.asked, "  " + e.password + " ", "9", out);
        ASSERT_TRUE(r.ok()) << r.message.toStdString();
        // The result names the version really written, and versionraised tells the caller that it
        // is not the one asked for.
        EXPECT_EQ(r.version, c.written);
        EXPECT_EQ(r.versionraised, c.raised);
        EXPECT_EQ(shownEncryption(out, e.password), shownEncryption(in, e.password));
        EXPECT_EQ(testsupport::ownersEncryption(out, e.owner), testsupport::ownersEncryption(in, e.owner));
        EXPECT_EQ(testsupport::holdsClearXmp(out), testsupport::holdsClearXmp(in));
        EXPECT_TRUE(checksClean(out, e.password));
        const auto info = testsupport::runTool("pdfinfo", {"-upw", e.password, out});
        EXPECT_TRUE(QString::fromUtf8(info.standardOutput).contains(QRegularExpression("Pages: +4")));
        // pdfinfo is matched on the first three characters alone, so "1.7.8" is looked for as
        // "1.7"; the extension level is checked through r.version above.
        EXPECT_TRUE(QString::fromUtf8(info.standardOutput)
                        .contains(QRegularExpression("PDF version: +" + c.written.left(3))));
        // The names are used again in the next round, and the copy made for an unencrypted row
        // would not replace a file already there.
        QFile::remove(in);
        QFile::remove(out);
    }
}

namespace
{

std::string deflated(const std::string &raw, int level)
{
    // compressBound gives the most room the result can need. compress2 then sets size to the bytes
    // it wrote, and the string is cut to that length, as trailing zeros would break the byte
    // comparisons in the test.
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(raw.data()),
              uLong(raw.size()), level);
    out.resize(size);
    return out;
}

// PNG "Up" prediction of 8-bit single-sample rows, as scanners write them.
std::string predictedUp(const std::string &rows, int width)
{
    // Each row becomes a type byte, 2 for "Up", and the differences from the row above, so the
    // output is longer than the input by one byte a row. The length of rows must be a whole
    // multiple of width, or the last row would read past the end.
    std::string out;
    for (size_t y = 0; y * size_t(width) < rows.size(); ++y) {
        out.push_back('\x02');
        for (int x = 0; x < width; ++x) {
            // The difference is taken from the original samples, not from the predicted ones, and
            // the first row counts the row above as zeros. It wraps at 256: a 3 below a 60 is
            // stored as 199, and 199 + 60 gives 3 again when the reader keeps the low byte.
            const unsigned char above = y == 0 ? 0 : uchar(rows[(y - 1) * size_t(width) + size_t(x)]);
            out.push_back(char(uchar(rows[y * size_t(width) + size_t(x)]) - above));
        }
    }
    return out;
}

} // namespace

// Every stream is deflated at the level asked, pictures too, as the qpdf
// program does with the same options, so the rewrite is never larger than
// qpdf's; a Flate picture whose own stream is smaller keeps it.
TEST_F(Compress, OptimizeDeflatesEveryStreamAtTheLevelOnce)
{
    // Two palette pictures no JPEG may take: one as scanners store it (Flate
    // over a predictor, which a plain deflate of its samples cannot beat) and
    // one stored at zlib's fastest level; and a page of text stored at that
    // level too.
    const int width = 256, height = 192;
    // The sum is taken modulo 64 so that each sample is a valid position in the palette of 64
    // colours. For example x = 10, y = 14 gives 2 + 2 + 140 % 3 = 6. The slow slopes favour the
    // predictor, while the last term keeps the data from deflating to almost nothing.
    std::string samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            samples.push_back(char((x / 5 + y / 7 + (x * y) % 3) % 64));
    // The lines are 3 points apart and run from 780 down to 183, so all of them lie on the page.
    // The number of the last one, 199, is looked for at the end of the test.
    std::string text;
    for (int line = 0; line < 200; ++line)
        text += "BT /F1 9 Tf 20 " + std::to_string(780 - line * 3) + " Td (Line " + std::to_string(line) +
                " of a page of text) Tj ET\n";
    // The same samples are stored twice: at level 9 over the predictor, which should be kept, and
    // at level 1 without it, which should be replaced.
    const std::string predicted = deflated(predictedUp(samples, width), 9);
    const std::string fastest = deflated(samples, 1);

    const QString in = path("palette.pdf");
    {
        // The block ends the life of the writer and its document before the file is read, so the
        // output is complete and closed by then.
        QPDF pdf;
        pdf.emptyPDF();
        auto picture = [&](const std::string &data, const char *parms) {
            QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
            // The palette text is 64 entries of three bytes, two hex digits each: 384 digits.
            // Every entry is the same colour, which does no harm, because the test compares the
            // stored positions and not the look of the page.
            image.replaceDict(QPDFObjectHandle::parse(
                "<< /Type /XObject /Subtype /Image /BitsPerComponent 8 /Width " + std::to_string(width) +
                " /Height " + std::to_string(height) + " /ColorSpace [/Indexed /DeviceRGB 63 <" +
                std::string(64 * 6, 'a') + ">] >>"));
            image.replaceStreamData(data, QPDFObjectHandle::newName("/FlateDecode"),
                                    QPDFObjectHandle::parse(parms));
            return image;
        };
        QPDFObjectHandle page =
            pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
        QPDFObjectHandle resources = QPDFObjectHandle::parse(
            "<< /XObject << >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
        // /Columns must equal the width of 256 used by predictedUp, or a reader would cut the rows
        // in the wrong places. The other picture gets "null", which means no parameters.
        resources.getKey("/XObject")
            .replaceKey("/Predicted", picture(predicted, "<< /Predictor 12 /Columns 256 /Colors 1 >>"));
        resources.getKey("/XObject").replaceKey("/Fastest", picture(fastest, "null"));
        page.replaceKey("/Resources", resources);
        QPDFObjectHandle contents = QPDFObjectHandle::newStream(&pdf);
        contents.replaceStreamData(deflated("q 256 0 0 192 0 0 cm /Predicted Do Q q 256 0 0 192 300 0 cm "
                                            "/Fastest Do Q\n" +
                                                text,
                                            1),
                                   QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
        page.replaceKey("/Contents", contents);
        QPDFPageDocumentHelper(pdf).addPage(page, false);
        const QByteArray name = QFile::encodeName(in);
        QPDFWriter writer(pdf, name.constData());
        // With its default settings the writer leaves streams that are already Flate-compressed as
        // they are, so the level 1 data made above is what the input file really holds.
        writer.write();
    }

    const QString out = path("out.pdf");
    ASSERT_TRUE(OptimizePDF(in, "1.5", {}, "9", out).ok());
    EXPECT_TRUE(checksClean(out));
    QPDF pdf;
    const QByteArray name = QFile::encodeName(out);
    pdf.processFile(name.constData());
    QPDFObjectHandle page = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
    QPDFObjectHandle pictures = page.getKey("/Resources").getKey("/XObject");
    // The length is passed along because the data is binary and may hold zero bytes.
    auto bytes = [](const std::shared_ptr<Buffer> &b) {
        return std::string(reinterpret_cast<const char *>(b->getBuffer()), b->getSize());
    };
    // raw gives the bytes as they lie in the file and decoded the bytes after the filters and the
    // predictor are undone. The first shows how a stream was packed, the second that its content
    // survived.
    auto raw = [&](QPDFObjectHandle stream) { return bytes(stream.getRawStreamData()); };
    auto decoded = [&](QPDFObjectHandle stream) { return bytes(stream.getStreamData()); };
    // Comparing inside EXPECT_TRUE keeps a failure from printing kilobytes of binary data, as
    // EXPECT_EQ would.
    EXPECT_TRUE(raw(pictures.getKey("/Predicted")) == predicted) << "kept: nothing smaller came of it";
    // The parameters must stay with the kept stream, as the predicted rows can't be read without
    // them. unparse lists the keys in sorted order, which is why they stand differently from the
    // text they were made from.
    EXPECT_EQ(pictures.getKey("/Predicted").getDict().getKey("/DecodeParms").unparse(),
              "<< /Colors 1 /Columns 256 /Predictor 12 >>");
    EXPECT_TRUE(decoded(pictures.getKey("/Fastest")) == samples);
    // Equal bytes prove the level, which equal samples would not. This holds as long as the test
    // and the library deflate with the same zlib.
    EXPECT_TRUE(raw(pictures.getKey("/Fastest")) == deflated(samples, 9)) << "at the level asked";
    // The content is decoded from the output and deflated again here, so the check does not depend
    // on the text being unchanged. A stream deflated twice would fail it, since decoding undoes
    // both layers but one is put back.
    EXPECT_TRUE(raw(page.getKey("/Contents")) == deflated(decoded(page.getKey("/Contents")), 9))
        << "at the level asked";
    EXPECT_NE(decoded(page.getKey("/Contents")).find("(Line 199 of a page of text)"), std::string::npos);
}

TEST_F(Compress, OptimizeFailureWritesNothing)
{
    // Row 2 is AES-128 and has a user password, so the wrong one must stop the call before
    // anything is written.
    const QString in = makeEncrypted(scan(), encryptions()[2], path("locked.pdf"));
    const QString out = path("out.pdf");
    const OptimizeResult r = OptimizePDF(in, "1.5", "wrong", "5", out);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.message.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(out));
    // The two files are scan.pdf and locked.pdf.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no work file left";
}

TEST_F(Compress, FilterRunnerProgramReadsTheLevelFromItsFilterFile)
{
    // The program is looked up in the bundle named by this environment variable, so the test needs
    // a built bundle. The check that follows stops it with the path shown when the program isn't
    // there.
    const QString qf =
        QDir(QString::fromLocal8Bit(qgetenv("FOLVANE_BUNDLE_DIR"))).filePath("Contents/Resources/qf");
    ASSERT_TRUE(QFileInfo(qf).isExecutable()) << qf;
    const QString in = scan();
    const QString filter = path("qf.qfilter");
    QFile f(filter);
    // The first filter file holds two Name keys, and the one inside FilterData comes first. The
    // outer one has to be used: "x" is no level, and would not lead to the result expected below.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Name "9" is level 1, which leaves pictures alone; Name "1" is level 9.
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>FilterData</key><dict><key>Name</key><string>x</string></dict>"
            "<key>FilterType</key><integer>1</integer><key>Name</key><string>9</string></dict></plist>\n");
    // Closing flushes the text to disk; the other program would otherwise start on an empty or
    // partial filter file.
    f.close();
    const QString out = path("filtered.pdf");
    // Exit code 1 stands for a run without gain, 0 for an output written and 2 for a call with too
    // few arguments.
    EXPECT_EQ(platform::runProgram(qf, {in, filter, out}).exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(out));

    // Opening with WriteOnly empties the file, so nothing of the longer first text stays behind
    // the second. This one has no XML declaration and no FilterData, and must be read all the
    // same.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<plist version=\"1.0\"><dict><key>Name</key><string>1</string></dict></plist>");
    f.close();
    EXPECT_EQ(platform::runProgram(qf, {in, filter, out}).exitCode, 0);
    EXPECT_TRUE(checksClean(out));
    EXPECT_LT(QFileInfo(out).size(), QFileInfo(in).size());
    EXPECT_EQ(platform::runProgram(qf, {in}).exitCode, 2);
}

namespace
{

// A 3-inch page drawing one picture with `contents`; `form` (when not empty)
// is the content of a form XObject /Fm0 with matrix `matrix` that the page can
// draw, itself drawing the picture /Im0.
void writeDrawnPicture(const QString &path, const pdfmaker::Picture &p, const std::string &contents,
                       const std::string &form = {}, const std::string &matrix = "[1 0 0 1 0 0]")
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
    // Any space other than Gray and Rgb is written as CMYK.
    const char *space = p.space == pdfmaker::Space::Gray  ? "/DeviceGray"
                        : p.space == pdfmaker::Space::Rgb ? "/DeviceRGB"
                                                          : "/DeviceCMYK";
    image.replaceDict(QPDFObjectHandle::parse(
        "<< /Type /XObject /Subtype /Image /BitsPerComponent 8 /Width " + std::to_string(p.width) +
        " /Height " + std::to_string(p.height) + " /ColorSpace " + space + " >>"));
    // The samples are stored with Flate whatever the filter of the picture says, which is why the
    // cases leave that field at its default.
    image.replaceStreamData(pdfmaker::flate(pdfmaker::samples(p)), QPDFObjectHandle::newName("/FlateDecode"),
                            QPDFObjectHandle::newNull());
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", image);
    if (!form.empty()) {
        // The form has its own resources but points to the same picture object as the page, so
        // drawing it through the form counts as a further use of one picture, not as a second
        // picture.
        QPDFObjectHandle fm = QPDFObjectHandle::newStream(&pdf, form);
        // The data was given without a filter, so replacing the dictionary afterwards loses
        // nothing.
        fm.replaceDict(
            QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Matrix " +
                                    matrix + " /Resources << /XObject << >> >> >>"));
        fm.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Im0", image);
        xobjects.replaceKey("/Fm0", fm);
    }
    QPDFObjectHandle page =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 216 216] >>"));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, contents));
    QPDFPageDocumentHelper(pdf).addPage(page, false);
    // The writer keeps the name, not a copy of it.
    const QByteArray writtenName = QFile::encodeName(path);
    QPDFWriter writer(pdf, writtenName.constData());
    writer.write();
}

// pdfimages' row for the first picture drawn: width, height, encoding, x-ppi, y-ppi.
QStringList firstPictureRow(const QString &pdf, const QString &password = {})
{
    QStringList args{"-list"};
    if (!password.isEmpty())
        args << "-upw" << password;
    const auto r = testsupport::runTool("pdfimages", args << pdf);
    const QStringList rows = QString::fromUtf8(r.standardOutput).split('\n', Qt::SkipEmptyParts);
    // Two heading lines come before the first picture, so fewer than three lines mean that no
    // picture was found or the tool failed. The empty list returned then matches no expected row.
    if (rows.size() < 3)
        return {};
    const QStringList f = rows[2].split(' ', Qt::SkipEmptyParts);
    // The last column read is number 13, counted from 0, so a row needs at least 14.
    if (f.size() < 14)
        return {};
    return {f[3], f[4], f[8], f[12], f[13]};
}

} // namespace

TEST(CompressionTables, LevelsOneToFourShrinkFinePictures)
{
    // 600 and 300 are pixels an inch. 0 means no limit, so from level 5 on pictures keep their
    // size and shrink through JPEG quality alone. Unknown texts get the 600 of level 2, in line
    // with jpegqualityforlevel.
    const std::vector<std::pair<QString, int>> cases{{"1", 600}, {"3", 600}, {"4", 300}, {"5", 0},
                                                     {"9", 0},   {"0", 600}, {"x", 600}};
    for (const auto &[level, resolution] : cases)
        EXPECT_EQ(resolutionforlevel(level), resolution) << level.toStdString();
}

TEST_F(Compress, FinePicturesShrinkToTheLevelsResolutionAsDrawn)
{
    using pdfmaker::Space;
    setcompressionlevel("1"); // quick to make
    // 72 points are one inch, so a picture drawn this way has as many pixels an inch as it has
    // pixels across: 1200 pixels are 1200 ppi.
    const std::string oneInch = "q 72 0 0 72 36 36 cm /Im0 Do Q\n";
    struct Case {
        const char *what;
        const char *level;
        pdfmaker::Picture picture;
        // form and matrix stay empty where the page draws the picture directly. For the scaled
        // form the sizes multiply: 72 points x 0.5 from the matrix x 2 from the page is 72 again,
        // so 1200 ppi. Leaving out the matrix would give 600 ppi and nothing to shrink.
        std::string contents, form, matrix;
        QStringList expected; // width, height, encoding, x-ppi, y-ppi; empty: left as it is
    };
    // The resolution comes from the drawn size, worked out for each axis: 1200 x 300 pixels in one
    // inch become 600 x 300. A scaling undone by Q must not count, or the picture would seem to be
    // drawn at 288 points, which is 300 ppi. Where a picture is drawn twice the larger use
    // decides: at 288 points it has just 300 ppi, so it stays whole although the other use has
    // 1200. A picture drawn nowhere has no resolution to go by and stays too.
    const std::vector<Case> cases{
        {"1200 ppi, lossless",
         "1",
         {Space::Gray, {}, 1200, 1200},
         oneInch,
         {},
         {},
         {"600", "600", "image", "600", "600"}},
        {"1200 ppi at level 4",
         "4",
         {Space::Rgb, {}, 1200, 1200},
         oneInch,
         {},
         {},
         {"300", "300", "jpeg", "300", "300"}},
        {"CMYK at level 2",
         "2",
         {Space::Cmyk, {}, 900, 900},
         oneInch,
         {},
         {},
         {"600", "600", "jpeg", "600", "600"}},
        {"level 5 keeps the size",
         "5",
         {Space::Gray, {}, 1200, 1200},
         oneInch,
         {},
         {},
         {"1200", "1200", "jpeg", "1200", "1200"}},
        {"finer across than down",
         "1",
         {Space::Gray, {}, 1200, 300},
         oneInch,
         {},
         {},
         {"600", "300", "image", "600", "300"}},
        {"a restored state does not scale",
         "1",
         {Space::Gray, {}, 1200, 1200},
         "q 4 0 0 4 0 0 cm Q " + oneInch,
         {},
         {},
         {"600", "600", "image", "600", "600"}},
        {"inside a scaled form",
         "1",
         {Space::Gray, {}, 1200, 1200},
         "q 2 0 0 2 0 0 cm /Fm0 Do Q\n",
         "q 72 0 0 72 0 0 cm /Im0 Do Q\n",
         "[0.5 0 0 0.5 10 10]",
         {"600", "600", "image", "600", "600"}},
        {"500 ppi", "1", {Space::Gray, {}, 500, 500}, oneInch, {}, {}, {}},
        {"drawn nowhere", "1", {Space::Gray, {}, 1200, 1200}, "0 0 10 10 re f\n", {}, {}, {}},
        {"also drawn at 300 ppi",
         "1",
         {Space::Gray, {}, 1200, 1200},
         oneInch + "q 288 0 0 288 0 0 cm /Im0 Do Q\n",
         {},
         {},
         {}},
        {"form drawn at 300 ppi",
         "1",
         {Space::Gray, {}, 1200, 1200},
         "/Fm0 Do\n",
         "q 72 0 0 72 0 0 cm /Im0 Do Q\n",
         "[4 0 0 4 0 0]",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString in = path("in.pdf"), out = path("out.pdf");
        // The cases without a form carry an empty matrix text, and passing that on would bypass
        // the default argument, so the identity matrix is put in here.
        writeDrawnPicture(in, c.picture, c.contents, c.form, c.matrix.empty() ? "[1 0 0 1 0 0]" : c.matrix);
        const QByteArray before = checksum(in);
        const bool smaller = compresspdf(in, out, c.level, {}, {}, true);
        EXPECT_EQ(checksum(in), before);
        // At level 1 no JPEG is made, so a picture that is not shrunk leaves nothing to gain, and
        // no output may appear.
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(smaller);
            EXPECT_FALSE(QFileInfo::exists(out));
        } else {
            ASSERT_TRUE(smaller);
            EXPECT_EQ(firstPictureRow(out), c.expected);
            EXPECT_TRUE(checksClean(out));
            EXPECT_LT(meanDifference(rendered(in, 1), rendered(out, 1)), 6.0) << "the page looks the same";
        }
        // Both names are used again by the next case, whose check for a missing output would
        // otherwise find this one.
        QFile::remove(in);
        QFile::remove(out);
    }
}

TEST_F(Compress, ShrunkPicturesKeepTheEncryption)
{
    // Set here again so that the test does not depend on another having run before it.
    setcompressionlevel("1");
    const QString plain = path("plain.pdf");
    writeDrawnPicture(plain, {pdfmaker::Space::Rgb, {}, 1200, 1200}, "q 72 0 0 72 36 36 cm /Im0 Do Q\n");
    for (const Encryption &e : encryptions()) {
        SCOPED_TRACE(e.name);
        const QString in = makeEncrypted(plain, e, path(QString("in-%1.pdf").arg(e.name)));
        const QString out = path(QString("out-%1.pdf").arg(e.name));
        // Level 1 makes no JPEG, so halving the picture from 1200 to 600 pixels is the one change,
        // and the output still shows the encoding "image".
        ASSERT_TRUE(compresspdf(in, out, "1", e.password, e.password, true));
        EXPECT_EQ(shownEncryption(out, e.password), shownEncryption(in, e.password));
        EXPECT_TRUE(checksClean(out, e.password));
        EXPECT_EQ(firstPictureRow(out, e.password), QStringList({"600", "600", "image", "600", "600"}));
    }
}

namespace
{

// pdfimages' rows: page, type and encoding of each picture drawn, in page
// order, and whether it is the object the first row draws ("first"), another
// ("other") or inline ("[inline]"); object numbers depend on the writer.
QStringList pictureRows(const QString &pdf)
{
    const auto r = testsupport::runTool("pdfimages", {"-list", pdf});
    QStringList rows;
    QString first;
    for (const QString &row : QString::fromUtf8(r.standardOutput).split('\n', Qt::SkipEmptyParts).mid(2)) {
        const QStringList f = row.split(' ', Qt::SkipEmptyParts);
        // The columns read go up to number 10, the object. An inline picture has "[inline]" there
        // in place of a number, so its row may have fewer columns than the 14 firstPictureRow
        // needs.
        if (f.size() < 11)
            continue;
        if (first.isEmpty())
            first = f[10];
        // The inline test comes first, because an inline picture in the first row would otherwise
        // make "[inline]" the first object and be reported as "first".
        const QString object = f[10] == "[inline]" ? f[10] : f[10] == first ? "first" : "other";
        rows << QStringList{f[0], f[2], f[8], object}.join(' ');
    }
    return rows;
}

} // namespace

// qpdf's --optimize-images, kept: an inline picture becomes a picture object
// and a JPEG, and a picture drawn on several pages becomes one JPEG that all
// of them draw (qpdf would make a copy a page).
TEST_F(Compress, OptimizeMakesInlineAndSharedPicturesJpegsOnce)
{
    const pdfmaker::Picture picture{pdfmaker::Space::Rgb, pdfmaker::Filter::Flate, 240, 160};
    struct Case {
        const char *what;
        // A plain function pointer, so a lambda in the table must not capture anything. The one
        // for shared pictures fixes the page count at 3 to fit this signature.
        void (*make)(const QString &, const pdfmaker::Picture &);
        QStringList before, after; // pictureRows
    };
    const std::vector<Case> cases{
        {"inline", &pdfmaker::writeInline, {"1 image image [inline]"}, {"1 image jpeg first"}},
        {"shared",
         [](const QString &p, const pdfmaker::Picture &pic) { pdfmaker::writeShared(p, pic, 3); },
         {"1 image image first", "2 image image first", "3 image image first"},
         {"1 image jpeg first", "2 image jpeg first", "3 image jpeg first"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString in = path(QString::fromLatin1(c.what) + ".pdf");
        const QString out = path(QString::fromLatin1(c.what) + "-out.pdf");
        c.make(in, picture);
        // Stops if the helpers did not produce an inline or a shared picture, since the rows after
        // the rewrite would then prove nothing.
        ASSERT_EQ(pictureRows(in), c.before) << "the case this test is about";
        ASSERT_TRUE(OptimizePDF(in, "1.5", {}, "5", out).ok());
        EXPECT_TRUE(checksClean(out));
        // "first" on each page means that the pages still draw one object. A copy for each page
        // would show as "other" from page 2 on.
        EXPECT_EQ(pictureRows(out), c.after);
        EXPECT_LT(meanDifference(rendered(out, 1), rendered(in, 1)), 6);
    }
}

// A pipe, a device or a folder under a document's name is refused at once:
// opening a pipe for reading would otherwise wait for a writer for good.
TEST_F(Compress, AnythingButARegularFileIsRefusedAtOnce)
{
    const QString fifo = path("fifo.pdf");
    // Nothing ever opens the other end of the pipe, so a call that opened it in the usual way
    // would wait without end.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = path("folder.pdf");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString device = path("device.pdf");
    // The link leads to a device that delivers zeros without end, so a check of the name or of the
    // link itself is not enough: what it points to has to be looked at.
    ASSERT_TRUE(QFile::link("/dev/zero", device));
    for (const QString &in : {fifo, folder, device}) {
        SCOPED_TRACE(in.toStdString());
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(readpdffacts(in, {}).opened);
        EXPECT_FALSE(compresspdf(in, path("out.pdf"), "9", {}, {}, true));
        EXPECT_FALSE(OptimizePDF(in, "1.5", {}, "5", path("out.pdf")).ok());
        // The 5 seconds cover the three calls together, which is ample for a refusal made before
        // any reading.
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_FALSE(QFileInfo::exists(path("out.pdf")));
    }
}
