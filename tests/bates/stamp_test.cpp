// Stamping real documents, checked with the poppler and qpdf programs.

#include "bates/batesdocs.h"
#include "bates/batesfixture.h"
#include "bates/batesrun.h"
#include "bates/stamper.h"
#include "run/runstate.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bates;

namespace
{

// Runs single-document stamping, whole runs over a job list and the check before a run against
// PDFs written into a temporary input folder, then judges the copies with outside programs rather
// than with the stamper itself. A typical case writes a source, stamps it into the output folder,
// turns pdftotext's report into ShownPage and Word values and compares the number's box with one
// worked out by hand. Encryption, document structure and memory cases read qpdf, the pdf tools or
// the qpdf library instead. Helpers near the middle assemble PDFs byte by byte where a damaged or
// oversized structure is needed. Sources are digested before stamping in several cases, so that a
// change to them shows.
struct Word {
    QString text;
    double xMin, yMin, xMax, yMax; // from the top left of the page as shown
};

// The zero defaults matter to callers that use value(0) on the page list: with no pages they get a
// page without words, wordOf finds nothing, and the test fails on its check instead of reading
// past the list.
struct ShownPage {
    double width = 0, height = 0;
    QList<Word> words;
};

// The pages as a viewer shows them: word boxes from the top left of the crop
// box turned by the page's rotation. pdftotext gives the unturned size, so a
// turned page's size is swapped here.
QList<ShownPage> shownPages(const QString &pdf, const QString &ownerPassword = {}, bool turned = false)
{
    // With -bbox pdftotext writes XHTML holding a page element per page and a word element per
    // word. With -cropbox the positions count from the crop box, which is what makes the cropped
    // page's numbers comparable. If the program fails there is nothing to split, so the list comes
    // back empty and the callers' size or word checks fail.
    QStringList args{"-bbox", "-cropbox"};
    if (!ownerPassword.isEmpty())
        args << "-opw" << ownerPassword;
    args << pdf << "-";
    const auto result = testsupport::runTool("pdftotext", args);
    QList<ShownPage> pages;
    // Static, so both patterns are compiled once for the many calls. The word coordinates may
    // carry a minus sign, since text can start outside the crop box; the page sizes may not. Word
    // text is taken as the XHTML spells it, with entities left as they are, which is enough for
    // the plain words searched here.
    static const QRegularExpression pageRe(R"re(<page width="([\d.]+)" height="([\d.]+)">)re");
    static const QRegularExpression wordRe(
        R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
    const QString text = QString::fromUtf8(result.standardOutput);
    // Splitting removes the separator, so "<page " is put back before the page pattern is matched.
    // The piece ahead of the first page is the XHTML head and is dropped by mid(1). Each remaining
    // piece ends where the next page begins, so a word cannot be counted for the wrong page.
    for (const QString &chunk : text.split("<page ").mid(1)) {
        const auto p = pageRe.match("<page " + chunk);
        ShownPage page{p.captured(1).toDouble(), p.captured(2).toDouble(), {}};
        // Just the size is swapped; the word boxes already come in turned coordinates. A 612 by
        // 792 page turned by 90 becomes 792 by 612 here.
        if (turned)
            std::swap(page.width, page.height);
        auto it = wordRe.globalMatch(chunk);
        while (it.hasNext()) {
            const auto m = it.next();
            page.words << Word{m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
                               m.captured(3).toDouble(), m.captured(4).toDouble()};
        }
        pages << page;
    }
    return pages;
}

// Gives the first word whose text matches exactly, so a number joined to neighbouring text is not
// found. The word is returned as a copy, which lets callers pass a temporary page and keep the
// result after it is gone.
std::optional<Word> wordOf(const ShownPage &page, const QString &text)
{
    for (const Word &w : page.words)
        if (w.text == text)
            return w;
    return std::nullopt;
}

// The comparisons are strict, so boxes that merely share an edge do not overlap: x ranges 0 to 10
// and 10 to 20 give 10 < 10, which is false.
bool overlaps(const Word &a, const Word &b)
{
    return a.xMin < b.xMax && b.xMin < a.xMax && a.yMin < b.yMax && b.yMin < a.yMax;
}

using batestest::optionsWith;

// Taken from a source before and after stamping; equal digests show that its bytes were left
// alone.
QByteArray digestOf(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Returns standard output alone and drops the exit status, so callers must look for expected text
// in the result, or run the tool through runTool and ask ok() when success itself is the point.
QString toolOutput(const QString &tool, const QStringList &args)
{
    return QString::fromUtf8(testsupport::runTool(tool, args).standardOutput);
}

// Adds nothing to the shared fixture; it gives these tests their own suite name while in(), out()
// and dir come from the base class.
class BatesStamp : public batestest::Folders
{
};

// Covers 4 rotations, 4 corners and 3 page handlings, 48 stampings in total. Positions are worked
// out from the page as shown, so the same formulas serve all rotations once width and height are
// swapped for 90 and 270.
TEST_F(BatesStamp, EveryCornerHandlingAndRotationStampsUprightWhereThePageShowsIt)
{
    // 12 * 988 / 1000 is 11.856, which truncates to a band of 11. The truncation is part of the
    // expectation: with handling 1 a page 792 high must come out 803 high, within 0.01, not
    // 803.856.
    const double fontLine = 12 * (770 + 218) / 1000.0;
    const double pad = std::trunc(fontLine);
    const double slack = 1.6; // poppler's own ascent and descent for the face
    for (int rotate : {0, 90, 180, 270}) {
        const QString source = in(QString("r%1.pdf").arg(rotate));
        ASSERT_TRUE(batesdocs::makeTextPdf(source, batesdocs::DocShape{}.withRotate(rotate)));
        const bool turned = rotate % 180 != 0;
        const double W = turned ? 792 : 612, H = turned ? 612 : 792;
        for (const char *corner : {"Top Left", "Top Right", "Bottom Left", "Bottom Right"}) {
            for (qint64 handling : {0, 1, 2}) {
                SCOPED_TRACE(QString("rotation %1, %2, handling %3")
                                 .arg(rotate)
                                 .arg(corner)
                                 .arg(handling)
                                 .toStdString());
                // The same output name is used for all combinations, so each stamping has to
                // replace the copy before it. The trace above names the combination when a check
                // fails.
                const QString output = out("o.pdf");
                const auto result =
                    stampDocument(source, {}, output, optionsWith(out(""), corner, handling), 1);
                ASSERT_TRUE(std::holds_alternative<Stamped>(result));
                const QList<ShownPage> pages = shownPages(output, {}, turned);
                ASSERT_EQ(pages.size(), 1);
                const ShownPage &page = pages.first();
                EXPECT_NEAR(page.width, W, 0.01);
                // Handling 1 is the one that makes the page higher; 0 and 2 keep its size. The
                // width stays the same in all three.
                EXPECT_NEAR(page.height, handling == 1 ? H + pad : H, 0.01);
                const auto number = wordOf(page, "BN000001");
                ASSERT_TRUE(number);
                // Upright: a line of text wider than high.
                EXPECT_GT(number->xMax - number->xMin, 3 * (number->yMax - number->yMin));
                // Handling 2 shrinks the page's content instead of growing the page. One and a
                // half bands are given up: for a height of 792 that is 775.5 / 792, about 0.979,
                // and for a turned page of 612 it is 595.5 / 612, about 0.973.
                const double s = handling == 2 ? (H - 1.5 * pad) / H : 1.0;
                const bool top = QString(corner).startsWith("Top");
                const bool right = QString(corner).endsWith("Right");
                // A number on the right ends 4 units before the edge, and the scale applies to
                // that position too: on a 612 wide page it ends at 608 unscaled and at about 595.3
                // with handling 2. On the left it starts at 0.
                EXPECT_NEAR(right ? number->xMax : number->xMin, right ? s * (W - 4) : 0, slack);
                // y counts downward from the top of the page, so a number at the top has its yMin
                // at 0 and one at the bottom has its yMax at the page height, including the band
                // added by handling 1.
                EXPECT_NEAR(top ? number->yMin : number->yMax, top ? 0 : page.height, slack);
                // Padded pages keep every word of the content clear of the number.
                for (const char *word : {"TL", "TR", "BL", "BR", "Text1"}) {
                    const auto w = wordOf(page, word);
                    ASSERT_TRUE(w) << word;
                    // Handling 0 draws the number over the page as it is, so covering a corner
                    // word is allowed there and the words merely have to survive.
                    if (handling != 0) {
                        EXPECT_FALSE(overlaps(*w, *number)) << word;
                    }
                }
            }
        }
    }
}

// The crop box is 512 wide and 682 high and does not start at the origin. A number placed by the
// media box would be out of view or shifted by 50 and 60, so the positions expected here count
// from the crop box.
TEST_F(BatesStamp, TheNumberStaysInTheVisiblePartOfACroppedPage)
{
    ASSERT_TRUE(batesdocs::makeTextPdf(in("c.pdf"), batesdocs::DocShape{}.withCrop({50, 60, 562, 742})));
    for (qint64 handling : {0, 1}) {
        ASSERT_TRUE(std::holds_alternative<Stamped>(
            stampDocument(in("c.pdf"), {}, out("c.pdf"), optionsWith(out(""), "Top Right", handling), 1)));
        const ShownPage page = shownPages(out("c.pdf")).value(0);
        const double pad = handling == 1 ? 11 : 0;
        // With handling 1 the visible height goes from 682 to 693. The right edge of the number is
        // expected at 508, 4 units inside the crop width and not inside the media width of 612.
        EXPECT_NEAR(page.height, 682 + pad, 0.01);
        const auto number = wordOf(page, "BN000001");
        ASSERT_TRUE(number);
        EXPECT_NEAR(number->xMax, 512 - 4, 1.6);
        EXPECT_NEAR(number->yMin, 0, 1.6);
        // pdfinfo reads the boxes the viewer uses: both grew by the band.
        const QString boxes = toolOutput("pdfinfo", {"-box", out("c.pdf")});
        // The crop box's top rises by the band from 742 to 753, while its other three sides stay.
        // The media box is expected at 792, which still encloses the raised crop box.
        if (handling == 1) {
            EXPECT_TRUE(
                boxes.contains(QRegularExpression(R"(CropBox:\s+50\.00\s+60\.00\s+562\.00\s+753\.00)")))
                << boxes.toStdString();
            EXPECT_TRUE(
                boxes.contains(QRegularExpression(R"(MediaBox:\s+0\.00\s+0\.00\s+612\.00\s+792\.00)")))
                << boxes.toStdString();
        }
    }
}

// Mixes two good files with one that is absent and one that is damaged. The numbers must close up
// over the failures: the three pages of a.pdf take 1 to 3 and the first page of d.pdf takes 4.
TEST_F(BatesStamp, OneSequenceRunsThroughTheFilesAndSkipsWhatCannotBeStamped)
{
    ASSERT_TRUE(batesdocs::makeTextPdf(in("a.pdf"), batesdocs::DocShape{}.withPages(3)));
    ASSERT_TRUE(batesdocs::makeTextPdf(in("d.pdf"), batesdocs::DocShape{}.withPages(2)));
    // The header line is genuine, so this file gets past a look at its first bytes and fails on
    // its content. b.pdf is listed below but not created, which gives the other kind of failure.
    QFile corrupt(in("c.pdf"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("%PDF-1.4\nthis is not a document\n");
    corrupt.close();
    const QByteArray before = digestOf(in("a.pdf"));

    BatesOptions o = optionsWith(out(""));
    o.mbprefix = "ABC";
    const std::vector<BatesJob> jobs{{in("a.pdf"), "a.pdf", ""},
                                     {in("b.pdf"), "b.pdf", ""},
                                     {in("c.pdf"), "c.pdf", ""},
                                     {in("d.pdf"), "d.pdf", ""}};
    RunState run;
    int reports = 0;
    // The callback merely counts, so the test can tell how often the run asks for its progress to
    // be shown.
    batesprocessall(o, jobs, run, [&reports] { ++reports; });

    const auto a = shownPages(out("a.pdf"));
    const auto d = shownPages(out("d.pdf"));
    ASSERT_EQ(a.size(), 3);
    ASSERT_EQ(d.size(), 2);
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(wordOf(a[k], QString("ABC%1").arg(k + 1, 6, 10, QChar('0')))) << k;
    EXPECT_TRUE(wordOf(d[0], "ABC000004"));
    EXPECT_TRUE(wordOf(d[1], "ABC000005"));
    EXPECT_FALSE(QFile::exists(out("b.pdf")));
    EXPECT_FALSE(QFile::exists(out("c.pdf")));
    EXPECT_EQ(QDir(out("")).entryList(QDir::Files).size(), 2) << "no temporary file left behind";
    EXPECT_EQ(digestOf(in("a.pdf")), before);

    // The log is built newest first: the closing line stands at the top and the first file at the
    // bottom. A failure's reason therefore stands above the line that announced its file.
    const QStringList lines = run.texttoadd().split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines,
              (QStringList{"All Done", "Now Adding Bates Numbering to d.pdf",
                           "c.pdf could not be stamped: it is damaged or not a PDF",
                           "Now Adding Bates Numbering to c.pdf", "b.pdf Not Found",
                           "Now Adding Bates Numbering to b.pdf", "Now Adding Bates Numbering to a.pdf"}));
    // The progress value counts files dealt with, stamped or not, so four jobs give 4 though two
    // of them failed. The callback ran seven times, as many as there are log lines.
    EXPECT_EQ(run.nowvalue(), 4);
    EXPECT_EQ(reports, 7);
}

// The stop is requested before the run starts, so it has to be noticed ahead of the first file.
// The closing line is still written, and an empty callback is accepted.
TEST_F(BatesStamp, AQuitRequestEndsTheRunBetweenFiles)
{
    ASSERT_TRUE(batesdocs::makeTextPdf(in("a.pdf")));
    RunState run;
    run.requestStop();
    batesprocessall(optionsWith(out("")), {{in("a.pdf"), "a.pdf", ""}}, run, {});
    EXPECT_FALSE(QFile::exists(out("a.pdf")));
    EXPECT_EQ(run.texttoadd(), "All Done\n");
}

// Compares what qpdf reports about the encryption before and after stamping. The XMP packet in the
// plain source is there so that rows with clear metadata have something readable to look for.
TEST_F(BatesStamp, EncryptionIsKeptWithItsMethodPasswordsAndPermissions)
{
    ASSERT_TRUE(batesdocs::makeTextPdf(in("plain.pdf"), batesdocs::DocShape{}.withPages(2).withLinkAndXmp()));
    // Its objects in object streams, so that a cross-reference stream
    // follows the encryption dictionary.
    ASSERT_TRUE(
        testsupport::runTool("qpdf", {"--object-streams=generate", in("plain.pdf"), in("packed.pdf")}).ok());
    // The accented letter makes the password's encoding count: the older revisions store it as a
    // single byte, while revision 6 uses UTF-8.
    const QString user("us\u00e9r");
    // RC4 through crypt filters, as many older writers protected their files.
    const QStringList cryptFilterRc4{"--allow-weak-crypto", "--force-V4", "--use-aes=n"};
    // A row gives the way to encrypt and what qpdf must then report. The method is null for
    // revisions 2 and 3, where qpdf prints no such line, and the rows with an empty user password
    // open without one but still carry restrictions.
    const struct {
        const char *name;
        int bits;
        QStringList options;
        QString user;
        const char *revision;
        const char *method; // of streams and strings, which qpdf shows from R 4 on
        bool packed = false;
    } kinds[] = {
        {"rc4-40", 40, {"--allow-weak-crypto", "--print=n"}, user, "2", nullptr},
        {"rc4-128", 128, {"--allow-weak-crypto", "--use-aes=n", "--modify=none"}, user, "3", nullptr},
        {"rc4-128-v4", 128, cryptFilterRc4 + QStringList{"--print=low"}, user, "4", "RC4"},
        {"rc4-128-v4-open", 128, cryptFilterRc4, "", "4", "RC4"},
        {"rc4-128-v4-clear", 128, cryptFilterRc4 + QStringList{"--cleartext-metadata", "--extract=n"}, user,
         "4", "RC4"},
        {"rc4-128-v4-clear-open", 128, cryptFilterRc4 + QStringList{"--cleartext-metadata", "--modify=form"},
         "", "4", "RC4"},
        {"rc4-128-v4-packed", 128, cryptFilterRc4, user, "4", "RC4", true},
        {"aes-128", 128, {"--use-aes=y", "--extract=n"}, user, "4", "AESv2"},
        {"aes-256", 256, {"--print=low"}, user, "6", "AESv3"},
    };
    // Searches the raw bytes, without decrypting or unpacking. XMP text is found just when it was
    // left in clear, and a cross-reference stream is found because its dictionary is not
    // encrypted.
    const auto holds = [](const QString &path, const char *bytes) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes);
    };
    for (const auto &kind : kinds) {
        const QString source = in(QString(kind.name) + ".pdf");
        ASSERT_TRUE(batesdocs::encrypt(in(kind.packed ? "packed.pdf" : "plain.pdf"), source, kind.user,
                                       "owner", kind.bits, kind.options));
        const QString was = toolOutput("qpdf", {"--show-encryption", "--password=owner", source});
        // The source is checked first against its row. If qpdf had written another revision or
        // method, a copy that matched its source would prove nothing about the kind being tested.
        ASSERT_TRUE(was.contains(QString("R = %1\n").arg(kind.revision))) << was.toStdString();
        if (kind.method) {
            ASSERT_TRUE(was.contains(QString("stream encryption method: %1\n").arg(kind.method)))
                << was.toStdString();
            ASSERT_TRUE(was.contains(QString("string encryption method: %1\n").arg(kind.method)))
                << was.toStdString();
        }
        const bool cleartext = kind.options.contains("--cleartext-metadata");
        ASSERT_EQ(holds(source, "<x:xmpmeta"), cleartext);
        const QByteArray before = digestOf(source);
        // Opening with the user's password is the harder case: the stamper then does not know the
        // owner's, yet the copy must still open with "owner" and report the same permissions.
        for (const QString &password : {kind.user, QString("owner")}) {
            SCOPED_TRACE(QString("%1 opened with \"%2\"").arg(kind.name, password).toStdString());
            const auto result = stampDocument(source, password, out("e.pdf"), optionsWith(out("")), 1);
            // The failure text is evaluated only if the assertion fails. That is required, since
            // std::get<StampFailure> throws on a result that holds Stamped.
            ASSERT_TRUE(std::holds_alternative<Stamped>(result))
                << std::get<StampFailure>(result).reason.toStdString();
            EXPECT_EQ(digestOf(source), before);
            // Method, revision, permissions and the user password as the
            // owner's password recovers it.
            EXPECT_EQ(toolOutput("qpdf", {"--show-encryption", "--password=owner", out("e.pdf")}), was);
            EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", "--password=owner", out("e.pdf")}).ok());
            EXPECT_EQ(holds(out("e.pdf"), "<x:xmpmeta"), cleartext);
            // A source with object streams must give a copy that still has a cross-reference
            // stream, and a source with a classic table must not gain one.
            EXPECT_EQ(holds(out("e.pdf"), "/Type /XRef"), kind.packed);
            // The older methods keep single-byte passwords, which poppler's
            // programs cannot be handed as UTF-8: read with the owner's.
            const auto pages = shownPages(out("e.pdf"), password == user ? QString("owner") : password);
            ASSERT_EQ(pages.size(), 2);
            EXPECT_TRUE(wordOf(pages[0], "BN000001"));
            EXPECT_TRUE(wordOf(pages[1], "BN000002"));
        }
    }
    // Uses the AES-256 file left by the loop. The output name is new, so its absence shows that a
    // refused password leaves no copy, not even an empty one.
    const auto wrong = stampDocument(in("aes-256.pdf"), "nope", out("w.pdf"), optionsWith(out("")), 1);
    ASSERT_TRUE(std::holds_alternative<StampFailure>(wrong));
    EXPECT_EQ(std::get<StampFailure>(wrong).reason, "the password does not open it");
    EXPECT_FALSE(QFile::exists(out("w.pdf")));
}

// Files whose header says less than their encryption needs, as some
// producers leave them: the copy is written at the version the encryption
// needs, keeps it whole and says so.
TEST_F(BatesStamp, EncryptionIsKeptWhateverTheHeaderAndCatalogVersionsSay)
{
    // The written version is the higher of the header's and the one the encryption needs: 1.3 for
    // 40-bit RC4, 1.4 for 128-bit RC4, 1.5 for RC4 through crypt filters, 1.6 for AES-128 and 1.7
    // for AES-256. The catalog's version does not lift the header: header 1.5 with catalog 1.7 and
    // AES-128 gives 1.6. An empty header means that the file is left at 1.7.
    const struct {
        const char *name;
        QByteArray header;
        std::string catalog;
        int bits;
        QStringList options;
        QString written; // the copy's header version
    } mixes[] = {
        {"aes-128 header 1.4 catalog 1.6", "1.4", "1.6", 128, {"--use-aes=y"}, "1.6"},
        {"aes-128 header 1.4", "1.4", "", 128, {"--use-aes=y", "--extract=n"}, "1.6"},
        {"aes-128 header 1.5 catalog 1.7", "1.5", "1.7", 128, {"--use-aes=y"}, "1.6"},
        {"aes-256 header 1.4", "1.4", "", 256, {"--print=low"}, "1.7"},
        {"aes-256 header 1.6 catalog 1.7", "1.6", "1.7", 256, {}, "1.7"},
        {"rc4-128 header 1.3", "1.3", "", 128, {"--allow-weak-crypto", "--use-aes=n"}, "1.4"},
        {"rc4-40 header 1.2", "1.2", "", 40, {"--allow-weak-crypto"}, "1.3"},
        {"rc4 V4 header 1.4", "1.4", "", 128, {"--allow-weak-crypto", "--force-V4", "--use-aes=n"}, "1.5"},
        {"aes-128 header 1.7 as it stands", "", "", 128, {"--use-aes=y"}, "1.7"},
    };
    for (const auto &mix : mixes) {
        SCOPED_TRACE(mix.name);
        const QString plain = in("plain.pdf");
        // The plain file starts at 1.7 and the header is lowered after encryption. Done the other
        // way round, qpdf would raise the version itself while encrypting and the mismatch would
        // be gone.
        ASSERT_TRUE(batesdocs::makeTextPdf(
            plain, batesdocs::DocShape{}.withPages(3).withVersion("1.7").withCatalogVersion(mix.catalog)));
        const QString source = in("mix.pdf");
        // Removes the previous row's source, so that a row cannot go on with a file encrypted for
        // another one.
        QFile::remove(source);
        ASSERT_TRUE(batesdocs::encrypt(plain, source, "user", "owner", mix.bits, mix.options));
        if (!mix.header.isEmpty()) {
            ASSERT_TRUE(batesdocs::patchHeaderVersion(source, mix.header));
        }
        const QString was = toolOutput("qpdf", {"--show-encryption", "--password=owner", source});
        ASSERT_TRUE(was.contains("R = ")) << was.toStdString();

        RunState run;
        ASSERT_TRUE(run.begin());
        // The output folder is emptied for each row; otherwise a copy from an earlier row could
        // stand in for one that was not written.
        QDir(out("")).removeRecursively();
        QDir().mkpath(out(""));
        batesprocessall(optionsWith(out("")), {{source, "mix.pdf", "user"}}, run, {});
        const QString output = out("mix.pdf");
        ASSERT_TRUE(QFile::exists(output)) << run.texttoadd().toStdString();
        EXPECT_EQ(toolOutput("qpdf", {"--show-encryption", "--password=owner", output}), was);
        EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", "--password=owner", output}).ok());
        QFile copy(output);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        // The first 8 bytes are of the form %PDF-1.6, and skipping 5 leaves the version.
        EXPECT_EQ(QString::fromLatin1(copy.read(8).mid(5)), mix.written);
        // The log must mention the version just when it was changed. In this table that is each
        // row with a patched header; the last row keeps 1.7 and must stay silent.
        const bool raised = !mix.header.isEmpty() && QString::fromLatin1(mix.header) != mix.written;
        EXPECT_EQ(run.texttoadd().contains("mix.pdf keeps its password protection as PDF " + mix.written),
                  raised)
            << run.texttoadd().toStdString();
        EXPECT_FALSE(run.texttoadd().contains("could not be stamped")) << run.texttoadd().toStdString();
        EXPECT_TRUE(wordOf(shownPages(output, "owner").value(2), "BN000003"));
    }
}

// Pages whose drawing leaves graphics states open, or restores states it
// never saved, show as their maker meant; the number lands in the same box
// as on a page that keeps its states in order, in every page handling.
TEST_F(BatesStamp, TheNumberIgnoresWhatThePageLeavesOpenOrUnwinds)
{
    // The two strings are drawing operators placed before and after the page's own. A plain q and
    // Q around the page is not enough: a surplus Q undoes that outer save, and the scale after it
    // would then reach the number. In "restores states it never saved" the number would come out
    // twice as large.
    const struct {
        const char *name;
        std::string before, after;
    } drawings[] = {
        {"opens with an unclosed save", "q 0.5 0 0 0.5 306 396 cm", ""},
        {"ends in cm q", "", "q 0.5 0 0 0.5 306 396 cm q"},
        {"ends with a clip left open", "", "q q 0 0 10 10 re W n 0.25 0 0 0.25 0 0 cm"},
        {"restores states it never saved", "Q Q 2 0 0 2 0 0 cm", ""},
        {"both", "Q 2 0 0 2 0 0 cm q q", "Q q 3 0 0 3 0 0 cm"},
    };
    const QString reference = in("reference.pdf");
    ASSERT_TRUE(batesdocs::makeTextPdf(reference));
    for (const char *corner : {"Bottom Left", "Top Right"}) {
        for (qint64 handling : {0, 1, 2}) {
            // The reference is stamped anew for each corner and handling, because both move the
            // number. Its box is then the measure for the five drawings.
            const BatesOptions options = optionsWith(out(""), corner, handling);
            ASSERT_TRUE(std::holds_alternative<Stamped>(
                stampDocument(reference, {}, out("reference.pdf"), options, 1)));
            const auto wanted = wordOf(shownPages(out("reference.pdf")).value(0), "BN000001");
            ASSERT_TRUE(wanted);
            for (const auto &drawing : drawings) {
                SCOPED_TRACE(
                    QString("%1, %2, handling %3").arg(drawing.name, corner).arg(handling).toStdString());
                const QString source = in("open.pdf");
                ASSERT_TRUE(batesdocs::makeTextPdf(
                    source, batesdocs::DocShape{}.withDrawingAround(drawing.before, drawing.after)));
                ASSERT_TRUE(
                    std::holds_alternative<Stamped>(stampDocument(source, {}, out("open.pdf"), options, 1)));
                const auto word = wordOf(shownPages(out("open.pdf")).value(0), "BN000001");
                ASSERT_TRUE(word);
                // Half a unit leaves room for rounding but not for a leaked transformation: the
                // drawings scale by 0.25, 0.5, 2 or 3, which would move or resize the box far
                // more.
                EXPECT_NEAR(word->xMin, wanted->xMin, 0.5);
                EXPECT_NEAR(word->yMin, wanted->yMin, 0.5);
                EXPECT_NEAR(word->xMax, wanted->xMax, 0.5);
                EXPECT_NEAR(word->yMax, wanted->yMax, 0.5);
                EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", out("open.pdf")}).ok());
            }
        }
    }
}

TEST_F(BatesStamp, DocumentInformationVersionLinksAndFontsAreKept)
{
    // The producer and the file name carry quotes and shell syntax. Both must pass through as
    // plain text; if a shell ever interpreted them, a file named pwned would appear, which is why
    // four folders are searched below.
    const QString producer = "x'; touch pwned; '";
    const QString name = "a$(touch pwned) \"q\".pdf";
    ASSERT_TRUE(batesdocs::makeTextPdf(
        in(name),
        batesdocs::DocShape{}.withPages(40).withProducer(producer).withTitle("T\u00eftle").withLinkAndXmp()));
    ASSERT_TRUE(batesdocs::makeTextPdf(in("v17.pdf"), batesdocs::DocShape{}.withVersion("1.7")));
    // A line break is legal in a file name on this platform, and the copy must keep the name
    // unchanged.
    const QString broken = "line\nbreak.pdf";
    ASSERT_TRUE(batesdocs::makeTextPdf(in(broken)));
    RunState run;
    batesprocessall(optionsWith(out("")),
                    {{in(name), name, ""}, {in("v17.pdf"), "v17.pdf", ""}, {in(broken), broken, ""}}, run,
                    {});
    EXPECT_TRUE(QFile::exists(out(broken)));
    const QString output = out(name);
    ASSERT_TRUE(QFile::exists(output)) << run.texttoadd().toStdString();
    EXPECT_FALSE(QFile::exists("pwned"));
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
    EXPECT_FALSE(QFile::exists(in("pwned")));
    EXPECT_FALSE(QFile::exists(out("pwned")));

    const QString info = toolOutput("pdfinfo", {output});
    EXPECT_TRUE(
        info.contains(QRegularExpression("Producer:\\s+" + QRegularExpression::escape(producer) + "\n")))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+T\u00eftle\n")));
    EXPECT_TRUE(info.contains(QRegularExpression("PDF version:\\s+1\\.4\n")));
    EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", output}).ok());

    // The copy is opened with the qpdf library, since the link's target and the catalog's metadata
    // stream are easier to reach as objects than through a tool's text.
    QPDF stamped;
    stamped.processFile(QFile::encodeName(output).constData());
    EXPECT_TRUE(stamped.getRoot().getKey("/Metadata").isStream());
    auto firstPage = QPDFPageDocumentHelper(stamped).getAllPages().front().getObjectHandle();
    ASSERT_TRUE(firstPage.getKey("/Annots").isArray());
    EXPECT_EQ(firstPage.getKey("/Annots").getArrayItem(0).getKey("/A").getKey("/URI").getStringValue(),
              "https://example.org/");

    // The source's one font and one unembedded standard face.
    const QStringList fonts = toolOutput("pdffonts", {output}).split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(fonts.size(), 2) << fonts.join('\n').toStdString();
    EXPECT_TRUE(fonts[0].startsWith("Times-Roman"));
    // The space after the name rules out variants such as Helvetica-Bold. The "no" after WinAnsi
    // is the embedded column.
    EXPECT_TRUE(fonts[1].startsWith("Helvetica "));
    EXPECT_TRUE(fonts[1].contains(QRegularExpression("WinAnsi\\s+no")));
    // pdfimages prints two heading lines even for a document without images, so two lines mean
    // that the number was not drawn as a picture.
    EXPECT_EQ(toolOutput("pdfimages", {"-list", output}).split('\n', Qt::SkipEmptyParts).size(), 2);
    // The growth is spread over the 40 pages with integer division, so the copy may be up to
    // 11,999 bytes larger than its source.
    EXPECT_LT((QFileInfo(output).size() - QFileInfo(in(name)).size()) / 40, 300);

    QPDF v17;
    v17.processFile(QFile::encodeName(out("v17.pdf")).constData());
    // The version comes from the header and the extension level from the catalog, so the two are
    // checked separately.
    EXPECT_EQ(v17.getPDFVersion(), "1.7");
    EXPECT_EQ(v17.getExtensionLevel(), 8);
}

// Annotations lie outside the page's drawing, so scaling the drawing does not move them; their
// rectangles have to be rewritten to stay over the text they belong to.
TEST_F(BatesStamp, ScaledContentTakesItsLinkAreasAlong)
{
    ASSERT_TRUE(batesdocs::makeTextPdf(in("l.pdf"), batesdocs::DocShape{}.withLinkAndXmp()));
    // s is 775.5 / 792, about 0.979. The link's lower edge of 100 becomes 97.92; with the number
    // at the bottom the content is also raised by s * 11, about 10.77, which gives 108.69. With
    // the number at the top the content stays on the bottom edge and the lift is 0.
    const double pad = 11, s = (792 - 1.5 * pad) / 792;
    const struct {
        const char *corner;
        double lift; // how far the scaled content is raised
    } cases[] = {{"Bottom Left", s * pad}, {"Top Right", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.corner);
        ASSERT_TRUE(std::holds_alternative<Stamped>(
            stampDocument(in("l.pdf"), {}, out("l.pdf"), optionsWith(out(""), c.corner, 2), 1)));
        QPDF stamped;
        stamped.processFile(QFile::encodeName(out("l.pdf")).constData());
        auto page = QPDFPageDocumentHelper(stamped).getAllPages().front().getObjectHandle();
        const auto rect = page.getKey("/Annots").getArrayItem(0).getKey("/Rect").getArrayAsRectangle();
        EXPECT_NEAR(rect.llx, s * 100, 0.01);
        EXPECT_NEAR(rect.lly, s * 100 + c.lift, 0.01);
        EXPECT_NEAR(rect.urx, s * 200, 0.01);
        EXPECT_NEAR(rect.ury, s * 120 + c.lift, 0.01);
    }
}

TEST_F(BatesStamp, DamagedAndOddDocumentsGetAReasonOrAStamp)
{
    ASSERT_TRUE(batesdocs::makeTextPdf(in("good.pdf"), batesdocs::DocShape{}.withPages(2)));
    QFile goodFile(in("good.pdf"));
    goodFile.open(QIODevice::ReadOnly);
    const QByteArray good = goodFile.readAll();

    // pageExtras goes into the page itself and pagesExtras into its parent node, so the box,
    // rotation and resources can be given directly or left to be inherited.
    const auto minimal = [](const std::string &pageExtras, const std::string &pagesExtras = "") {
        // A hand-written file without a usable cross-reference table: the
        // reader rebuilds it.
        return QByteArray::fromStdString("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                         "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 " +
                                         pagesExtras + " >> endobj\n3 0 obj << /Type /Page /Parent 2 0 R " +
                                         pageExtras + " >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
    };
    // The truncated file loses the objects the reader would need, whereas cutting at the last
    // "xref" falls inside the closing startxref keyword and costs just the pointer to the table,
    // so that file can still be rebuilt. In loop.pdf the page tree names itself as its child, and
    // in deep.pdf 5000 nested arrays stand in the page object; both claim one page that cannot be
    // reached, unlike nopages.pdf, which claims none.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *reason; // nullptr: stamped
    } cases[] = {
        {"empty.pdf", QByteArray(), "it is damaged or not a PDF"},
        {"truncated.pdf", good.left(good.size() / 3), "it is damaged or not a PDF"},
        {"noxrefleft.pdf", good.left(good.lastIndexOf("xref")), nullptr},
        {"text.pdf", QByteArray("just some words\n"), "it is damaged or not a PDF"},
        {"noxref.pdf", minimal("/MediaBox [0 0 300 300]"), nullptr},
        {"inherited.pdf", minimal("", "/MediaBox [0 0 300 400] /Rotate 90 /Resources << >>"), nullptr},
        {"inverted.pdf", minimal("/MediaBox [300 300 0 0] /Rotate 45"), nullptr},
        // A box with no room is shown as Letter, as readers show it.
        {"flat.pdf", minimal("/MediaBox [0 0 300 0]"), nullptr},
        {"nopages.pdf",
         QByteArray(
             "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [] "
             "/Count 0 >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"),
         "it has no pages"},
        {"loop.pdf",
         QByteArray("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages "
                    "/Kids [2 0 R] "
                    "/Count 1 >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"),
         "none of its pages can be found in the PDF"},
        {"deep.pdf", minimal("/MediaBox [0 0 300 300] /X " + std::string(5000, '[') + std::string(5000, ']')),
         "none of its pages can be found in the PDF"},
    };
    // Each case has its own file name in both folders, so the check for a missing copy cannot be
    // misled by the case before it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(in(c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        const auto result = stampDocument(in(c.name), {}, out(c.name), optionsWith(out("")), 1);
        if (c.reason) {
            ASSERT_TRUE(std::holds_alternative<StampFailure>(result));
            EXPECT_EQ(std::get<StampFailure>(result).reason, c.reason);
            EXPECT_FALSE(QFile::exists(out(c.name)));
        } else {
            ASSERT_TRUE(std::holds_alternative<Stamped>(result))
                << std::get<StampFailure>(result).reason.toStdString();
            // A copy made from a damaged source must itself be sound, so it has to pass qpdf's
            // check as well as show its number.
            EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", out(c.name)}).ok());
            EXPECT_TRUE(wordOf(shownPages(out(c.name)).value(0), "BN000001"));
        }
    }
}

// A PDF of the given objects (numbered from 1) with a cross-reference
// stream; `packed` objects live in object stream `packer`, in that order.
QByteArray pdfWithXrefStream(const QList<QByteArray> &objects, const QList<int> &packed = {}, int packer = 0)
{
    QByteArray pdf = "%PDF-1.5\n";
    // Slot 0 stays unused so that object numbers serve as indexes, and the last slot is for the
    // cross-reference stream itself. Six objects give 8 slots, with the stream as object 7.
    QList<qint64> offsets(objects.size() + 2, 0);
    for (int i = 0; i < objects.size(); ++i) {
        // A packed object is not written here; its bytes are expected inside the packer, and the
        // caller passes an empty entry to keep the numbering.
        if (packed.contains(i + 1))
            continue;
        offsets[i + 1] = pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = int(objects.size()) + 1;
    offsets[xref] = pdf.size();
    QByteArray entries;
    const auto entry = [&](int type, qint64 field2, int field3) {
        // An entry takes 6 bytes to match /W [1 4 1]: the type, a big-endian 32-bit field and one
        // last byte. An offset of 300 is written as 00 00 01 2c.
        entries += char(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            entries += char((field2 >> shift) & 0xff);
        entries += char(field3);
    };
    // Entry 0 is the head of the list of free objects, so the entries that follow line up with
    // object numbers from 1.
    entry(0, 0, 0);
    // Type 2 names the object stream and the position inside it, type 1 a byte offset in the file.
    // With {2, 5} packed in 6, object 5 gets type 2, stream 6, position 1. The order of the list
    // must therefore match the order inside the stream.
    for (int n = 1; n <= xref; ++n)
        packed.contains(n) ? entry(2, packer, int(packed.indexOf(n))) : entry(1, offsets[n], 0);
    // /Size is one more than the highest object number. The root is fixed at object 1, so callers
    // must put the catalog first.
    pdf += QByteArray::number(xref) + " 0 obj\n<< /Type /XRef /Size " + QByteArray::number(xref + 1) +
           " /W [1 4 1] /Root 1 0 R /Length " + QByteArray::number(entries.size()) + " >>\nstream\n" +
           entries + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(offsets[xref]) + "\n%%EOF\n";
    return pdf;
}

// A short write counts as failure, so a test does not go on with a cut-off file. The file is
// closed when the function returns.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// /Length is that of the packed bytes, as PDF requires. The dictionary may be empty when the
// stream needs no other keys, as for page contents.
QByteArray flateStream(const QByteArray &dictionary, const QByteArray &data)
{
    const QByteArray packed = qCompress(data, 9).mid(4); // zlib's format without Qt's length
    return "<< " + dictionary + " /Filter /FlateDecode /Length " + QByteArray::number(packed.size()) +
           " >>\nstream\n" + packed + "\nendstream";
}

// A few kilobytes of Flate can unpack to gigabytes. An object stream that
// unpacks past the reader's limit is refused before any object is read from
// it.
TEST_F(BatesStamp, AnObjectStreamThatUnpacksPastTheLimitIsRefused)
{
    const QByteArray page =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R /Contents 4 0 R >>";
    const QByteArray pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    // Objects 2 and 5 packed, then 136 MB of white space after them.
    QByteArray packedObjects = "2 0 5 " + QByteArray::number(pages.size() + 1) + " ";
    // An object stream opens with pairs of object number and offset, and /First tells where the
    // objects begin. Here the opening is "2 0 5 42 ", 9 bytes long, so object 5 is found 42 bytes
    // after position 9, just past the 41 bytes of the page tree and a space.
    const QByteArray first = QByteArray::number(packedObjects.size());
    packedObjects += pages + " << >> ";
    // 136 MB of spaces is above the limit of 128 MB yet packs down to very little. The two objects
    // stand in front of it, so a reader that stopped early would find them whole; the refusal has
    // to come from the unpacked size.
    packedObjects += QByteArray(136 << 20, ' ');
    ASSERT_TRUE(
        writeFile(in("objstm.pdf"),
                  pdfWithXrefStream({"<< /Type /Catalog /Pages 2 0 R >>",
                                     {},
                                     page,
                                     "<< /Length 0 >>\nstream\n\nendstream",
                                     {},
                                     flateStream("/Type /ObjStm /N 2 /First " + first, packedObjects)},
                                    {2, 5}, 6)));
    // Frees the large buffer before stamping, since the file on disk is all that is needed from
    // here on.
    packedObjects.clear();
    const auto refused = stampDocument(in("objstm.pdf"), {}, out("objstm.pdf"), optionsWith(out("")), 1);
    ASSERT_TRUE(std::holds_alternative<StampFailure>(refused));
    EXPECT_EQ(std::get<StampFailure>(refused).reason, "part of it unpacks to more than 128 MB");
    EXPECT_FALSE(QFile::exists(out("objstm.pdf")));
}

// A page whose drawing unpacks past the limit (a 16 MB stream drawn 64 times)
// is stamped without being read through, in a bounded share of memory: a
// child process stamps it under an address-space limit, and its peak is
// measured.
TEST_F(BatesStamp, ADrawingThatUnpacksPastTheLimitIsStampedInBoundedMemory)
{
    const QByteArray page =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> /Contents 4 0 R >>";
    const QByteArray pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    QByteArray drawing;
    // Four bytes are repeated until exactly 16 MB are reached. The operators do nothing visible,
    // so size is the sole difficulty of this page.
    while (drawing.size() < (16 << 20))
        drawing += "q Q\n";
    QByteArray contents = "[";
    // The same stream is listed 64 times. The file stays small, while reading the page through
    // would yield 1 GB.
    for (int i = 0; i < 64; ++i)
        contents += " 4 0 R";
    contents += " ]";
    QByteArray bigPage = page;
    bigPage.replace("/Contents 4 0 R", "/Contents " + contents);
    ASSERT_TRUE(writeFile(in("drawing.pdf"), pdfWithXrefStream({"<< /Type /Catalog /Pages 2 0 R >>", pages,
                                                                bigPage, flateStream({}, drawing)})));
    drawing.clear();

    // The parent's resident memory just before the fork, in kB. The child starts with those pages,
    // so the figure is subtracted from its peak to leave what stamping added.
    long residentKb = 0;
    QFile status("/proc/self/status");
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            residentKb = line.mid(6).trimmed().split(' ').first().toLong();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Room for what a bounded read takes; an unbounded one fails inside
        // this limit instead of taking the machine's memory.
        rlimit limit{};
        // Reading the limit first keeps the hard limit as it is; the loop below changes the soft
        // one alone.
        getrlimit(RLIMIT_AS, &limit);
        QFile self("/proc/self/status");
        self.open(QIODevice::ReadOnly);
        // The limit covers the whole address space, including what the child inherited, so it is
        // set to the current size plus 768 MB. VmSize is given in kB, hence the factor 1024.
        for (const QByteArray &line : self.readAll().split('\n'))
            if (line.startsWith("VmSize:"))
                limit.rlim_cur =
                    rlim_t(line.mid(7).trimmed().split(' ').first().toULongLong()) * 1024 + (768ULL << 20);
        setrlimit(RLIMIT_AS, &limit);
        // The child passes its result on through the exit status. It leaves by _exit, so it
        // neither carries on with the remaining tests nor runs exit handlers inherited from the
        // parent.
        const auto result = stampDocument(in("drawing.pdf"), {}, out("drawing.pdf"), optionsWith(out("")), 1);
        ::_exit(std::holds_alternative<Stamped>(result) ? 0 : 1);
    }
    int exitStatus = 0;
    ASSERT_EQ(waitpid(child, &exitStatus, 0), child);
    // A child ended by a signal has no exit status to read, so this is settled before the status
    // is compared.
    ASSERT_TRUE(WIFEXITED(exitStatus));
    EXPECT_EQ(WEXITSTATUS(exitStatus), 0);
    rusage usage{};
    // For RUSAGE_CHILDREN the peak is that of the largest child waited for, in kB on Linux. It is
    // available only after waitpid has collected the child.
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss - residentKb, 256L * 1024) << "the stamping's peak grew by that many kB";
    // The number's drawing follows the page's own (reading the page through
    // a renderer would take minutes).
    QPDF stamped;
    stamped.processFile(QFile::encodeName(out("drawing.pdf")).constData());
    std::vector<QPDFObjectHandle> drawn =
        QPDFPageDocumentHelper(stamped).getAllPages().at(0).getObjectHandle().getPageContents();
    // The 64 listed streams are still separate, with two added ones around the count: 66 in total.
    // The last one must show text, which the Tj operator proves.
    ASSERT_EQ(drawn.size(), 66u);
    const std::shared_ptr<Buffer> number = drawn.back().getStreamData();
    EXPECT_TRUE(
        std::string(reinterpret_cast<const char *>(number->getBuffer()), number->getSize()).find(" Tj") !=
        std::string::npos);
}

// The target folder does not exist and must not be created on the way. The reason is compared by
// its beginning, since what follows may vary with the system.
TEST_F(BatesStamp, AnOutputThatCannotBeWrittenIsReportedAndLeavesNothing)
{
    ASSERT_TRUE(batesdocs::makeTextPdf(in("a.pdf")));
    const auto result = stampDocument(in("a.pdf"), {}, dir.filePath("gone/a.pdf"), optionsWith(out("")), 1);
    ASSERT_TRUE(std::holds_alternative<StampFailure>(result));
    EXPECT_TRUE(std::get<StampFailure>(result).reason.startsWith("the copy cannot be written"));
    EXPECT_FALSE(QDir(dir.filePath("gone")).exists());
}

TEST_F(BatesStamp, StartRefusesWhatWouldLoseOrHideWork)
{
    ASSERT_TRUE(batesdocs::makeTextPdf(in("a.pdf")));
    QDir(dir.path()).mkpath("in/sub");
    ASSERT_TRUE(batesdocs::makeTextPdf(in("sub/a.pdf")));
    ASSERT_TRUE(batesdocs::makeTextPdf(in("b.pdf")));
    // A link in the save folder points back at a source. Writing the copy through it would
    // overwrite the listed file though the two paths differ, so comparing path text is not enough
    // to catch it.
    ASSERT_TRUE(QFile::link(in("b.pdf"), out("b.pdf")));
    const std::vector<BatesJob> a{{in("a.pdf"), "a.pdf", ""}};
    // Starts from options that are accepted and changes one thing, so a refusal can be put down to
    // that change.
    const auto with = [&](auto change) {
        BatesOptions o = optionsWith(out(""));
        change(o);
        return o;
    };
    // A row names the message and the control that is to receive the focus. In the prefix row the
    // ordinal sign can be shown by the font, so the message names just the character that cannot.
    // The row with two files of one name takes them from different folders, because the copies are
    // named by the listed name.
    const struct {
        const char *what;
        BatesOptions options;
        QString startNumber;
        std::vector<BatesJob> jobs;
        QString message; // empty: accepted
        QString focus;
    } cases[] = {
        {"accepted", optionsWith(out("")), "1", a, {}, {}},
        {"no folder", with([](BatesOptions &o) { o.mbsavein.clear(); }), "1", a,
         "Please Select A Folder to Save the PDFs In", "Button2"},
        {"vanished folder", with([&](BatesOptions &o) { o.mbsavein = dir.filePath("gone/"); }), "1", a,
         "Please Select A Folder to Save the PDFs In", "Button2"},
        {"no start number", optionsWith(out("")), "", a, "Please Enter the Starting Running Number",
         "batesstartnumber"},
        {"unshowable prefix", with([](BatesOptions &o) { o.mbprefix = "N\u00ba\u6f22-"; }), "1", a,
         "The Bates number's font cannot show these characters: \u6f22", "batesprefix"},
        {"unshowable suffix", with([](BatesOptions &o) { o.mbsuffix = "\u2192"; }), "1", a,
         "The Bates number's font cannot show these characters: \u2192", "batessuffix"},
        {"two of one name",
         optionsWith(out("")),
         "1",
         {a[0], {in("sub/a.pdf"), "a.pdf", ""}},
         "Two listed files are named a.pdf: their stamped copies would replace each other in the save folder",
         "bateslist"},
        {"over its source", with([&](BatesOptions &o) { o.mbsavein = in("") + "/"; }), "1", a,
         "The stamped copy of a.pdf would replace the listed file " + in("a.pdf") +
             ": Please Select Another Folder to Save the PDFs In",
         "Button2"},
        {"over a listed file by a link",
         optionsWith(out("")),
         "1",
         {{in("b.pdf"), "b.pdf", ""}},
         "The stamped copy of b.pdf would replace the listed file " + in("b.pdf") +
             ": Please Select Another Folder to Save the PDFs In",
         "Button2"},
    };
    // The accepted row must give no refusal at all. For the others the refusal is asserted first,
    // since its message and focus are read through it.
    for (const auto &c : cases) {
        const auto refusal = checkStart(c.options, c.startNumber, c.jobs);
        if (c.message.isEmpty()) {
            EXPECT_FALSE(refusal) << c.what;
            continue;
        }
        ASSERT_TRUE(refusal) << c.what;
        EXPECT_EQ(refusal->message, c.message) << c.what;
        EXPECT_EQ(refusal->focus, c.focus) << c.what;
    }
}

} // namespace
