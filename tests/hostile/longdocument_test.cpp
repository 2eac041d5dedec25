// A valid document of 100,000 pages, under a megabyte on disk, as long
// documents made by real writers are: each limit of ours follows the work
// such a file asks for, so it lists with every page, stamps every page, and
// gives the pages asked of it to an image run, under the default budget.

#include "bates/batesfixture.h"
#include "bates/batesrun.h"
#include "convert/image/imagerun.h"
#include "convert/image/naming.h"
#include "convert/imagerunfixture.h"
#include "hostile/runbench.h"
#include "lists/fileprobe.h"
#include "run/runstate.h"
#include "support/longpdf.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

constexpr int kPages = 100000;

class LongDocument : public ::testing::TestWithParam<longpdf::Shape>
{
protected:
    QTemporaryDir root;
    QString in, out;
    const QString name = QStringLiteral("long.pdf");
    void SetUp() override
    {
        in = root.filePath("in");
        out = root.filePath("out");
        ASSERT_TRUE(QDir().mkpath(in) && QDir().mkpath(out));
        ASSERT_TRUE(longpdf::write(source(), kPages, GetParam()));
    }
    QString source() const { return in + u'/' + name; }
    // What pdfinfo, not our reader, counts.
    static int pagesOf(const QString &path)
    {
        const auto info = testsupport::runTool("pdfinfo", {path});
        const QRegularExpressionMatch m =
            QRegularExpression("^Pages:\\s+(\\d+)", QRegularExpression::MultilineOption)
                .match(QString::fromUtf8(info.standardOutput));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
};

TEST_P(LongDocument, ListsWithEveryPage)
{
    const lists::FileFacts facts = lists::probeFile({source(), name}, lists::AddSource::FileDialogOrDrop);
    EXPECT_TRUE(facts.accepted) << facts.refusal.toStdString();
    EXPECT_EQ(facts.pageCount, kPages);
    EXPECT_TRUE(facts.refusal.isEmpty()) << facts.refusal.toStdString();
}

// What a document may take is decided from that document alone: a large
// file listed before it changes nothing.
TEST_P(LongDocument, ListsTheSameAfterAnotherLargeFile)
{
    const QString other = in + "/other.pdf";
    const longpdf::Shape otherShape =
        GetParam() == longpdf::Shape::Inherited ? longpdf::Shape::BoxPerPage : longpdf::Shape::Inherited;
    ASSERT_TRUE(longpdf::write(other, kPages, otherShape));
    for (const QString &path : {other, source()}) {
        const lists::FileFacts facts =
            lists::probeFile({path, QFileInfo(path).fileName()}, lists::AddSource::FileDialogOrDrop);
        EXPECT_TRUE(facts.accepted) << path.toStdString() << ": " << facts.refusal.toStdString();
        EXPECT_EQ(facts.pageCount, kPages) << path.toStdString();
    }
}

TEST_P(LongDocument, StampsEveryPage)
{
    const QByteArray before = testsupport::checksum(source());
    std::vector<bates::BatesJob> jobs{{source(), name, {}}};
    RunState state;
    bates::batesprocessall(batestest::optionsWith(out), jobs, state, [] {});
    const QStringList lines = imagerunfixture::lines(state);
    EXPECT_EQ(lines, QStringList({"Now Adding Bates Numbering to long.pdf", "All Done"}));

    const QString stamped = out + u'/' + name;
    EXPECT_EQ(pagesOf(stamped), kPages);
    EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", stamped}).ok());
    // The first and the last page carry their numbers.
    for (const auto &[page, number] : {std::pair{1, "BN000001"}, std::pair{kPages, "BN100000"}}) {
        const QString n = QString::number(page);
        const auto text = testsupport::runTool("pdftotext", {"-f", n, "-l", n, stamped, "-"});
        EXPECT_TRUE(text.standardOutput.contains(number)) << page;
        EXPECT_TRUE(text.standardOutput.contains("Hello")) << page;
    }
    EXPECT_EQ(testsupport::checksum(source()), before);
}

TEST_P(LongDocument, GivesItsLastPagesToAnImageRun)
{
    ConversionRun run = imagerunfixture::conversion(convert::image::modes::merged, out);
    run.options.mmultitiffilename = QStringLiteral("last.tif");
    run.jobs.push_back(imagerunfixture::job(in, name, kPages, "99999-100000"));
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());
    const QStringList lines = imagerunfixture::lines(state);
    EXPECT_TRUE(lines.contains("last.tif has been Saved")) << lines.join('\n').toStdString();
    const auto info = testsupport::runTool("tiffinfo", {out + "/last.tif"});
    EXPECT_TRUE(info.ok());
    EXPECT_EQ(info.standardOutput.count("TIFF Directory"), 2);
}

// The hot folder reads a long document once for all its looks at its pages
// and gives every page drawn its own time: a thousand pages, each with its
// own box and resources, come out as a thousand directories.
TEST(LongDocumentInTheHotFolder, EveryPageIsConverted)
{
    constexpr int pages = 1000;
    QTemporaryDir root;
    runbench::Bench bench(root.path());
    ASSERT_TRUE(bench.ready());
    ASSERT_TRUE(longpdf::write(bench.in("long.pdf"), pages, longpdf::Shape::BoxPerPage));
    const QStringList lines = bench.hotFolder();
    const std::string said = lines.join(" | ").toStdString();
    EXPECT_TRUE(lines.filter("cannot").isEmpty()) << said;
    const auto info = testsupport::runTool("tiffinfo", {bench.folder("out") + "/long.tif"});
    EXPECT_TRUE(info.ok()) << said;
    EXPECT_EQ(info.standardOutput.count("TIFF Directory"), pages) << said;
    EXPECT_TRUE(QFileInfo::exists(bench.folder("moved") + "/long.pdf")) << said;
}

INSTANTIATE_TEST_SUITE_P(Shapes, LongDocument,
                         ::testing::Values(longpdf::Shape::Inherited, longpdf::Shape::BoxPerPage),
                         [](const ::testing::TestParamInfo<longpdf::Shape> &info) {
                             return info.param == longpdf::Shape::Inherited ? "InheritedBox" : "BoxPerPage";
                         });

} // namespace
