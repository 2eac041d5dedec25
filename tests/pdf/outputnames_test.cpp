/*
 * Pins down how output names and folders are built from a pattern, a source's folder and a merge
 * name. Each test is a table or short list of inputs given to one function, with no files touched.
 */
#include "pdf/outputnames.h"

#include <gtest/gtest.h>

using namespace pdfoutput;

TEST(OutputNames, SinglePagePattern)
{
    // Token names match in any letter case, and padding is a minimum width: page 7 at width 3
    // gives 007, while 1234 stays whole. In the nested case the stem turns the pattern into
    // a{PageNo}b_{RunningNo}, and then 5 and 2 at width 2 give a05b_02.
    const struct {
        const char *pattern, *stem;
        qint64 page, running, padding;
        const char *expected;
    } cases[] = {
        {"{Filename}_{PageNo}", "scan", 7, 1, 3, "scan_007"},
        {"{filename}-{RUNNINGNO}", "scan", 7, 1, 3, "scan-001"},
        {"{Filename}_{PageNo}", "scan", 12, 2, 1, "scan_12"},
        {"{Filename}_{PageNo}", "scan", 1234, 2, 3, "scan_1234"},
        // The source's own name is expanded first, so a token inside it counts.
        {"{Filename}_{RunningNo}", "a{PageNo}b", 5, 2, 2, "a05b_02"},
        {"p{PageNo}p{PageNo}", "x", 3, 1, 0, "p3p3"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(singlepagename(QString::fromUtf8(c.pattern), QString::fromUtf8(c.stem), c.page, c.running,
                                 c.padding),
                  QString::fromUtf8(c.expected))
            << c.pattern;
}

TEST(OutputNames, KeptFolderTree)
{
    // The root matches without regard to case or a closing slash, but the part below it keeps its
    // own case: /In/Sub under /in/ gives /out/Sub.
    const struct {
        bool keep;
        const char *folder, *root, *expected;
    } cases[] = {
        {true, "/in/sub/deeper", "/in", "/out/sub/deeper"},
        {true, "/In/Sub", "/in/", "/out/Sub"},
        {true, "/in", "/in", "/out"},
        {true, "/inbox/sub", "/in", "/out"},      // a name that only starts like the root
        {true, "/elsewhere/in/x", "/in", "/out"}, // the root's text further in
        {true, "/in/sub", "", "/out"},
        {false, "/in/sub", "/in", "/out"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(outputfolder("/out", c.keep, QString::fromUtf8(c.folder), QString::fromUtf8(c.root)),
                  QString::fromUtf8(c.expected))
            << c.folder << " under " << c.root;
}

TEST(OutputNames, MergeNameNamesOneFile)
{
    EXPECT_TRUE(isplainfilename("All.pdf"));
    EXPECT_TRUE(isplainfilename("a..b.pdf"));
    for (const char *bad : {"", "  ", "../x.pdf", "sub/x.pdf", ".", "..", "/", "line\nend.pdf", "a\x7f.pdf"})
        EXPECT_FALSE(isplainfilename(QString::fromUtf8(bad))) << bad;
}
