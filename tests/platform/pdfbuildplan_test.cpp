// Build plans: their bytes carry every step and text as it was, refuse what
// they do not know, and replay with the failed pages left out; the password
// test answers as libqpdf's own encoder does.

#include "lists/docmaker.h"
#include "platform/pdfbuildplan.h"
#include "platform/pdfwriter.h"
#include "support/pdfbombs.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <qpdf/QUtil.hh>
#include <sys/stat.h>

namespace
{
using platform::PdfBuildPlan;
using platform::PdfBuildStep;

PdfBuildPlan everyStep()
{
    PdfBuildPlan plan;
    plan.level = "7";
    plan.pictures = "/tmp/folvane-pages-1-abc def";
    plan.name = "A = B\nC.pdf";
    plan.save.title = QString::fromUtf8("T\xc3\xaftle with spaces");
    plan.save.keywords = "a, b";
    plan.save.userPassword = QString::fromUtf8("p\xd0\xb0 ss\n=%");
    plan.save.ownerPassword = "";
    plan.save.allowPrint = true;
    plan.save.aes256 = true;
    plan.save.version = "1.7";
    plan.save.expectedPages = 3;
    plan.sources = {{"/in/a b.pdf", "secret word", {}},
                    {QString::fromUtf8("/in/\xc3\xa9.pdf"),
                     "",
                     {66306, 1ULL << 62, 123456789012LL, -5, 1700000000123456789LL},
                     7}};
    const auto step = [](PdfBuildStep::Kind kind) {
        PdfBuildStep s;
        s.kind = kind;
        return s;
    };
    PdfBuildStep page = step(PdfBuildStep::Kind::SourcePage);
    page.source = 1;
    page.index = 4;
    PdfBuildStep drawn = step(PdfBuildStep::Kind::DrawnSourcePage);
    drawn.source = 0;
    drawn.index = 0;
    drawn.size = QSizeF(306.5, 0.1 + 0.2);
    drawn.transform = QTransform(0, -0.5, 0.5, 0, 1.0 / 3, -792.25);
    PdfBuildStep jpeg = step(PdfBuildStep::Kind::JpegFilePage);
    jpeg.path = "/in/x y.jpg";
    jpeg.width = 640;
    jpeg.height = 480;
    jpeg.colourspace = 3;
    jpeg.size = QSizeF(640, 480);
    PdfBuildStep picture = step(PdfBuildStep::Kind::PicturePage);
    picture.bytes = {123456789012LL, 77};
    picture.width = 3;
    picture.height = 2;
    picture.grey = true;
    picture.jpeg = false;
    PdfBuildStep overlay = step(PdfBuildStep::Kind::Overlay);
    overlay.index = 2;
    overlay.key = "caption 612x792";
    overlay.bytes = {0, 4096};
    overlay.transform = QTransform(1, 0, 0, 1, 0, 0);
    overlay.shownHeight = 792;
    PdfBuildStep info = step(PdfBuildStep::Kind::KeepInfo);
    info.source = 0;
    PdfBuildStep viewing = step(PdfBuildStep::Kind::KeepViewing);
    viewing.source = 1;
    plan.steps = {page, drawn, jpeg, picture, overlay, info, viewing, step(PdfBuildStep::Kind::Prune)};
    return plan;
}

TEST(PdfBuildPlan, EveryStepAndTextComesBackAsItWas)
{
    const PdfBuildPlan plan = everyStep();
    const QByteArray bytes = plan.toBytes();
    const std::optional<PdfBuildPlan> back = PdfBuildPlan::fromBytes(bytes);
    ASSERT_TRUE(back.has_value()) << bytes.toStdString();
    EXPECT_EQ(*back, plan);
    EXPECT_EQ(back->toBytes(), bytes);
    // Texts are words of their own: no password or name shows as it stands.
    EXPECT_FALSE(bytes.contains("secret word"));
    EXPECT_FALSE(bytes.contains("A = B\nC"));
}

TEST(PdfBuildPlan, AnythingItDoesNotKnowIsRefused)
{
    const QByteArray good = everyStep().toBytes();
    const auto cut = [&](const QByteArray &from, const QByteArray &to) {
        QByteArray b = good;
        return b.replace(from, to);
    };
    const struct {
        const char *why;
        QByteArray bytes;
    } cases[] = {
        {"empty", ""},
        {"no end", cut("\nend\n", "\n")},
        {"after the end", good + "level =1\n"},
        {"another format", cut("plan 1", "plan 2")},
        {"an unknown line", cut("level", "lever")},
        {"an unknown step", cut("step 7 ", "step 8 ")},
        {"a step of a source not given", cut("step 0 1 4", "step 0 2 4")},
        {"a word missing", cut(" =1.7 3\n", " =1.7\n")},
        {"a word too many", cut(" =1.7 3\n", " =1.7 3 4\n")},
        {"a text without its mark", cut("level =7", "level 7")},
        {"a flag that is no flag", cut(" 0 1 1 =1.7", " 0 2 1 =1.7")},
        {"a negative byte range", cut("123456789012 77", "-5 77")},
        {"a number that is none", cut("306.5", "3o6.5")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_NE(c.bytes, good);
        EXPECT_FALSE(PdfBuildPlan::fromBytes(c.bytes).has_value());
    }
}

TEST(PdfBuildPlan, PasswordsEncodableAsLibqpdfWritesThem)
{
    // Every code point alone, and a few mixes.
    for (char32_t c = 1; c < 0x110000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString text = QString::fromUcs4(&c, 1);
        std::string single;
        const bool theirs = QUtil::utf8_to_pdf_doc(text.toUtf8().toStdString(), single);
        ASSERT_EQ(platform::pdfDocEncodable(text), theirs) << std::hex << uint32_t(c);
    }
    for (const char *mix : {"plain", "caf\xc3\xa9 \xe2\x82\xac", "\xd0\xbf\xd0\xb0",
                            "a\xe2\x80\x94"
                            "b\xf0\x9f\x98\x80"}) {
        std::string single;
        const QString text = QString::fromUtf8(mix);
        EXPECT_EQ(platform::pdfDocEncodable(text), QUtil::utf8_to_pdf_doc(std::string(mix), single)) << mix;
    }
}

TEST(PdfBuildPlan, AReplayLeavesOutAPageThatFailsAndTheOverlaysOnIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("a.pdf"), 2));
    // The overlay's bytes sit after something else in the pictures file.
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("overlay.pdf"), 1, {}, 100, 50));
    QFile overlay(dir.filePath("overlay.pdf"));
    ASSERT_TRUE(overlay.open(QIODevice::ReadOnly));
    const QByteArray overlayBytes = overlay.readAll();
    ASSERT_TRUE(docmaker::writeBytes(dir.filePath("pictures"), QByteArray(10, 'x') + overlayBytes));

    PdfBuildPlan plan;
    plan.name = "out.pdf";
    plan.pictures = dir.filePath("pictures");
    plan.sources = {{dir.filePath("a.pdf"), "", {}}};
    const auto page = [](int index) {
        PdfBuildStep s;
        s.kind = PdfBuildStep::Kind::SourcePage;
        s.source = 0;
        s.index = index;
        return s;
    };
    const auto overlayOn = [&](int recorded) {
        PdfBuildStep s;
        s.kind = PdfBuildStep::Kind::Overlay;
        s.index = recorded;
        s.key = "k";
        s.bytes = {10, overlayBytes.size()};
        s.shownHeight = 792;
        return s;
    };
    // Pages 1, 9 (not there), 2; overlays on the second and third recorded pages.
    plan.steps = {page(0), page(8), overlayOn(1), page(1), overlayOn(2)};
    const platform::PdfReplay replay = platform::replayPdfBuild(plan, dir.filePath("out.pdf"));
    ASSERT_TRUE(replay.written.ok()) << replay.written.message().toStdString();
    ASSERT_EQ(replay.failedSteps.size(), 1u);
    EXPECT_EQ(replay.failedSteps.front().first, 1);
    EXPECT_EQ(replay.failedSteps.front().second.kind, platform::ErrorKind::NotFound);
    const QString pages =
        QString::fromUtf8(
            testsupport::runTool("qpdf", {"--show-npages", dir.filePath("out.pdf")}).standardOutput)
            .trimmed();
    EXPECT_EQ(pages, "2");
    // The overlay on the page that stands is drawn once; the other is gone.
    ASSERT_EQ(testsupport::runTool("qpdf", {"--qdf", "--object-streams=disable", dir.filePath("out.pdf"),
                                            dir.filePath("qdf.pdf")})
                  .exitCode,
              0);
    QFile qdf(dir.filePath("qdf.pdf"));
    ASSERT_TRUE(qdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(qdf.readAll().count("/FvOv0 Do"), 1);

    // Nothing that stands: no file, and a line that says so.
    plan.steps = {page(8)};
    const platform::PdfReplay empty = platform::replayPdfBuild(plan, dir.filePath("empty.pdf"));
    EXPECT_FALSE(empty.written.ok());
    EXPECT_EQ(empty.written.message(), "Nothing to write for out.pdf");
    // A source that does not open is left out with its own line, here with
    // every page.
    plan.sources = {{dir.filePath("missing.pdf"), "", {}}};
    plan.steps = {page(0)};
    const platform::PdfReplay missing = platform::replayPdfBuild(plan, dir.filePath("m.pdf"));
    EXPECT_EQ(missing.written.message(), "Nothing to write for out.pdf");
    ASSERT_EQ(missing.leftOut.size(), 1u);
    EXPECT_EQ(missing.leftOut.front().source, 0);
    EXPECT_EQ(missing.leftOut.front().error.message, "missing.pdf could not be found");
}

// A source whose file libqpdf mends as it reads it (a stream's length that
// is wrong) is the file as it stands: its pages are all written, none left
// out, however strictly a warning while pages are taken fails a source. And
// a source changed in place after it was first read, its time put back, is
// left out whole while the other is written.
TEST(PdfBuildPlan, AReplayWritesAFileItMendsAndLeavesOutOneThatChanged)
{
    QTemporaryDir dir;
    pdfbombs::Writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Count 2 /Kids [4 0 R 6 0 R] >>");
    w.object(3, pdfbombs::Writer::stream({}, "0 0 0 rg 0 0 20 20 re f"));
    w.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >>");
    // Seven bytes more than the stream holds.
    w.object(5, "<< /Length 30 >>\nstream\n0 0 1 rg 0 0 20 20 re f\nendstream");
    w.object(6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>");
    ASSERT_TRUE(pdfbombs::save(dir.filePath("mended.pdf"), w.withTable()));
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("b.pdf"), 2));
    const platform::FileState mended = platform::fileStateOf(dir.filePath("mended.pdf"));
    const platform::FileState b = platform::fileStateOf(dir.filePath("b.pdf"));
    ASSERT_TRUE(mended.known() && b.known());

    PdfBuildPlan plan;
    plan.name = "out.pdf";
    plan.sources = {{dir.filePath("mended.pdf"), "", mended}, {dir.filePath("b.pdf"), "", b}};
    for (int source = 0; source < 2; ++source)
        for (int index = 0; index < 2; ++index) {
            PdfBuildStep s;
            s.kind = PdfBuildStep::Kind::SourcePage;
            s.source = source;
            s.index = index;
            plan.steps.push_back(s);
        }
    const platform::PdfReplay whole = platform::replayPdfBuild(plan, dir.filePath("whole.pdf"));
    ASSERT_TRUE(whole.written.ok()) << whole.written.message().toStdString();
    EXPECT_TRUE(whole.leftOut.empty());
    EXPECT_TRUE(whole.failedSteps.empty());
    EXPECT_EQ(
        testsupport::runTool("qpdf", {"--show-npages", dir.filePath("whole.pdf")}).standardOutput.trimmed(),
        "4");

    // b.pdf rewritten in place with its own bytes, its times put back: only
    // the time its inode changed tells.
    struct stat before {
    };
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("b.pdf")).constData(), &before), 0);
    QFile again(dir.filePath("b.pdf"));
    ASSERT_TRUE(again.open(QIODevice::ReadWrite));
    const QByteArray bytes = again.readAll();
    ASSERT_TRUE(again.seek(0));
    ASSERT_EQ(again.write(bytes), bytes.size());
    again.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(dir.filePath("b.pdf")).constData(), times, 0), 0);
    ASSERT_NE(platform::fileStateOf(dir.filePath("b.pdf")), b);
    const platform::PdfReplay without = platform::replayPdfBuild(plan, dir.filePath("without.pdf"));
    ASSERT_TRUE(without.written.ok()) << without.written.message().toStdString();
    ASSERT_EQ(without.leftOut.size(), 1u);
    EXPECT_EQ(without.leftOut.front().source, 1);
    EXPECT_TRUE(without.leftOut.front().changed);
    EXPECT_EQ(
        testsupport::runTool("qpdf", {"--show-npages", dir.filePath("without.pdf")}).standardOutput.trimmed(),
        "2");
}

} // namespace
