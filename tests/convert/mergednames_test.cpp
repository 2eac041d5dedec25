// A merged output is written under the name typed for it, with or without an
// ending, and holds every page there.

#include "convert/image/imagerun.h"
#include "convert/imagerunfixture.h"
#include "lists/docmaker.h"
#include "pdf/pdfrun.h"
#include "support/testsupport.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

// These texts are the mode names handed to the run. The cases below hold references to them, which
// stay valid because the strings live as long as the program.
const QString kPdfMerge = QStringLiteral("Merge All Documents to a Single PDF File");
const QString kTiffMerge = QStringLiteral("Merge All Documents to a Single Multipages TIFF");

// What a checking tool says of a file, and whether it ended well.
struct Said {
    bool ok = false;
    QString text;
};

Said says(const char *tool, const QStringList &arguments)
{
    const auto said = testsupport::runTool(QString::fromLatin1(tool), arguments);
    // Both streams are joined, so a tool's complaints appear in the failure message beside its
    // normal output.
    return {said.ok(), QString::fromUtf8(said.standardOutput + said.standardError)};
}

} // namespace

TEST(MergedNames, AMergedFileHoldsEveryPageUnderTheNameAsTyped)
{
    QTemporaryDir in;
    ASSERT_TRUE(docmaker::makePdf(in.filePath("report.pdf"), 2));
    QImage photo(160, 120, QImage::Format_RGB32);
    // Neighbouring pixels differ strongly, so the photo is no flat area that compresses to almost
    // nothing.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x * 37 % 256, y * 53 % 256, (x * y) % 256));
    ASSERT_TRUE(photo.save(in.filePath("photo.png"), "PNG"));

    const struct {
        const QString &mode;
        const char *name;
        const char *level; // the PDF's compression level ("1" writes its pictures as they are)
    } cases[] = {
        {kPdfMerge, "Merged", "1"},     {kPdfMerge, "merged.pdf", "1"}, {kPdfMerge, "merged.PDF", "1"},
        {kPdfMerge, "merged.tif", "1"}, {kPdfMerge, "Merged", "5"},     {kTiffMerge, "Merged", ""},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE((c.mode + " as " + name + " at " + c.level).toStdString());
        // A new folder and a new state for each case keep its file list and messages apart from
        // those of the case before.
        QTemporaryDir out;
        RunState state;
        const bool pdf = c.mode == kPdfMerge;
        if (pdf) {
            ConversionRun run = imagerunfixture::mergedPdfRun(out.path());
            // The two merges read their names from different options: this one for PDF,
            // mmultitiffilename for TIFF.
            run.options.mcombinefilename = name;
            run.options.mpdfcompressionlevel = QString::fromLatin1(c.level);
            run.jobs = {imagerunfixture::job(in.path(), "report.pdf", 2, "1-2"),
                        imagerunfixture::job(in.path(), "photo.png", 1, "1")};
            run.jobs[0].ispdf = true;
            pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
        } else {
            ConversionRun run = imagerunfixture::conversion(c.mode, out.path());
            run.options.mmultitiffilename = name;
            run.jobs = {imagerunfixture::job(in.path(), "report.pdf", 2, "1-2"),
                        imagerunfixture::job(in.path(), "photo.png", 1, "1")};
            convert::image::processall(run, state, convert::ImageRunPolicy::current());
        }

        // Hidden files are listed too, so a leftover working file fails the test as much as a
        // wrong name does. "merged.tif" must stay as typed even for a PDF, with no ending added.
        // The std::string form lets gtest print both sides readably.
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).join('|').toStdString(),
                  name.toStdString())
            << state.texttoadd().toStdString();
        EXPECT_EQ(state.errorlist().toStdString(), "");
        // The output is named only by its saving, with nothing it lacks.
        QStringList naming;
        // The space after the name keeps out lines about a longer name that merely begins the same
        // way.
        for (const QString &line : imagerunfixture::lines(state))
            if (line.startsWith(name + ' '))
                naming << line;
        // The PDF run must not name its output in the messages at all, while the TIFF run names it
        // exactly once, when it is saved.
        EXPECT_EQ(naming.join('|').toStdString(), pdf ? "" : (name + " has been Saved").toStdString());

        const QString merged = out.filePath(name);
        if (pdf) {
            // qpdf checks the file's structure, and pdfinfo below counts its pages.
            const Said check = says("qpdf", {"--check", merged});
            EXPECT_TRUE(check.ok) << check.text.toStdString();
            const Said info = says("pdfinfo", {merged});
            EXPECT_TRUE(info.ok) << info.text.toStdString();
            // Two pages of the report and one photo make 3. The multiline option lets ^ and $
            // match at each line, so a count of 13 or 30 would not pass.
            EXPECT_TRUE(
                info.text.contains(QRegularExpression("^Pages: +3$", QRegularExpression::MultilineOption)))
                << info.text.toStdString();
        } else {
            const Said info = says("tiffinfo", {merged});
            EXPECT_TRUE(info.ok) << info.text.toStdString();
            // tiffinfo prints this heading once for each directory, and a multipage TIFF has one
            // directory per page, so counting headings counts pages.
            EXPECT_EQ(info.text.count("TIFF Directory at offset"), 3) << info.text.toStdString();
        }
    }
}
