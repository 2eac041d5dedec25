// A page that is slow for what it draws, not hostile: a slide whose shapes
// each draw a small picture through a soft mask of 128 million samples costs
// the renderer about half a second a draw, at any resolution. Drawn a dozen
// times it takes several seconds at 72 dpi, where it has few pixels: it is
// drawn, between good files, in the merged TIFF, in the hot folder and in the
// preview. The page is kept as short as still shows its cost.

#include "convert/image/naming.h"
#include "hostile/runbench.h"
#include "support/pdfbombs.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

constexpr int kDraws = 12;

enum class Run { MergedTiff, HotFolder, Preview };

struct Case {
    const char *name;
    Run run;
};

std::ostream &operator<<(std::ostream &out, const Case &c)
{
    return out << c.name;
}

// The TIFF's pages as tiffinfo counts them, each "width x height".
QStringList tiffPages(const QString &path)
{
    QStringList pages;
    const auto info = testsupport::runTool("tiffinfo", {path});
    for (const QString &line : QString::fromUtf8(info.standardOutput).split('\n'))
        if (line.contains("Image Width:"))
            pages << line.simplified().section(' ', 2, 2) + 'x' + line.simplified().section(' ', 5, 5);
    return pages;
}

class HeavyPage : public ::testing::TestWithParam<Case>
{
protected:
    QTemporaryDir root;
    runbench::Bench bench{root.path()};
};

TEST_P(HeavyPage, IsDrawnAtScreenResolution)
{
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(bench.ready());
    const QStringList files{"good-1.pdf", "slide.pdf", "good-2.pdf"};
    ASSERT_TRUE(imagerunfixture::makeTextPdf(bench.in(files[0]), {"The first good page"}));
    ASSERT_TRUE(pdfbombs::maskedPictures(bench.in(files[1]), kDraws));
    ASSERT_TRUE(imagerunfixture::makeTextPdf(bench.in(files[2]), {"The second good page"}));
    QStringList lines;
    switch (GetParam().run) {
    case Run::MergedTiff:
        lines = bench.imageRun(convert::image::modes::merged, runbench::firstPages(files));
        // The good pages are A4; the slide's 10 x 7.5 in.
        EXPECT_EQ(tiffPages(bench.folder("out") + "/All.tif"), QStringList({"595x842", "720x540", "595x842"}))
            << lines.join(" | ").toStdString();
        break;
    case Run::HotFolder:
        lines = bench.hotFolder();
        EXPECT_EQ(tiffPages(bench.folder("out") + "/slide.tif"), QStringList{"720x540"})
            << lines.join(" | ").toStdString();
        for (const QString &file : files)
            EXPECT_TRUE(QFileInfo::exists(bench.folder("moved") + u'/' + file)) << file.toStdString();
        break;
    case Run::Preview:
        for (const QString &file : files)
            EXPECT_TRUE(bench.previewShown(file, false)) << file.toStdString();
        break;
    }
    EXPECT_TRUE(lines.filter("slide.pdf").filter(QRegularExpression("too long|cannot|Unable")).isEmpty())
        << lines.join(" | ").toStdString();
}

const Case kCases[] = {
    {"MergedTiff", Run::MergedTiff},
    {"HotFolder", Run::HotFolder},
    {"Preview", Run::Preview},
};

INSTANTIATE_TEST_SUITE_P(EveryRun, HeavyPage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
