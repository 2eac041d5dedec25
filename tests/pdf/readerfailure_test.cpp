// The PDF run against a page reader that is broken itself (one that ends at
// once, one that never answers): the pictures it decodes are blamed on it,
// not called damaged; after a few failures in a row it is no longer asked,
// each picture after that still getting its line; the PDFs and the JPEGs
// kept as their own bytes, which need no reader (the run reads a JPEG's
// header itself when its reader fails), come out; and the run's work on the
// reader is bounded by its tries.

#include "pdf/pdfrunfixture.h"
#include "run/readerfailures.h"
#include "support/brokenreader.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace
{
using namespace pdfruntest;

class BrokenReaderRun : public PdfRunTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(BrokenReaderRun, PicturesAreBlamedOnTheReaderWhichIsGivenUpAfterAFewWhilePdfsGoOn)
{
    const testsupport::BrokenReader reader(GetParam());
    ASSERT_TRUE(reader.ready());
    // In the run's order; the PDF and the JPEG between the pictures need no
    // reader and do not break the count.
    struct File {
        const char *name;
        bool comesOut;
    };
    const std::vector<File> files{{"a.tif", false}, {"b.pdf", true},  {"c.png", false}, {"d.jpg", true},
                                  {"e.tif", false}, {"f.png", false}, {"g.tif", false}, {"h.pdf", true}};
    ConversionRun run = baseRun(kMerge);
    for (const File &file : files) {
        const QString path = in() + "/" + file.name;
        const QString name = file.name;
        ASSERT_TRUE(name.endsWith(".pdf")   ? docmaker::makePdf(path, 1)
                    : name.endsWith(".tif") ? docmaker::makeTiff(path, {docmaker::TiffPageSpec{}})
                    : name.endsWith(".png") ? docmaker::makeImage(path, 60, 40, Qt::red, "PNG")
                                            : docmaker::makeImage(path, 60, 40, Qt::blue, "JPEG"));
        run.jobs.push_back(row(name, "1"));
    }
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    // What the run spends on the reader: two helpers at most for each
    // picture it reads, a fresh one after the first.
    const auto read = std::count_if(files.begin(), files.end(),
                                    [](const File &file) { return !QString(file.name).endsWith(".pdf"); });
    EXPECT_LE(reader.takeStarts(), 2 * int(read));

    QStringList said = state.texttoadd().split('\n', Qt::SkipEmptyParts);
    std::reverse(said.begin(), said.end());
    const std::string all = said.join(" | ").toStdString();
    // The pictures' lines, and the line that gives up the reader after the
    // third of them, in the order the run took them.
    QStringList blamed;
    for (const File &file : files)
        if (!file.comesOut)
            blamed << run::readerFailedLine(file.name);
    blamed.insert(run::ReaderFailures::inARow, run::ReaderFailures::givenUpLine());
    QStringList told;
    for (const QString &line : said)
        if (line.contains("page reader"))
            told << line;
    EXPECT_EQ(told, blamed) << all;
    EXPECT_FALSE(state.texttoadd().contains("damaged")) << all;
    EXPECT_FALSE(state.texttoadd().contains("faulty")) << all;
    for (const File &file : files)
        EXPECT_EQ(state.errorlist().contains(in() + "/" + file.name), !file.comesOut) << file.name;
    const QString merged = out() + "/All.pdf";
    ASSERT_TRUE(checks(merged)) << all;
    EXPECT_EQ(info(merged, "Pages"), "3");
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenReaderRun, ::testing::ValuesIn(testsupport::BrokenReader::faults));

} // namespace
