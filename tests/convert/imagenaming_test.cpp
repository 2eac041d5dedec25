/*
 * Checks how outputName turns a NamingInput (mode, source, page, pattern and save folder) into a
 * folder, a file name, a multipage flag and an error. One helper builds a usable input, and the
 * tests change just the fields they are about before the call, so the expected text shows the
 * effect of those fields. A refusal shows as a non-empty error. The tests create no files; paths
 * such as /u/out are plain text.
 */
#include "convert/image/naming.h"

#include "platform/filenames.h"

#include <gtest/gtest.h>

using namespace convert::image;

namespace
{

// The baseline of the tests here. The import root "^N..A^" stands for having none: a row further
// down keeps the tree under it, in lower case, and still gets the bare save folder.
NamingInput input(const QString &mode, const QString &source, qint64 pages)
{
    NamingInput in;
    in.mode = mode;
    in.sourceName = source;
    in.sourceFolder = QStringLiteral("/u/in");
    in.sourcePageCount = pages;
    in.importRoot = QStringLiteral("^N..A^");
    in.pattern = QStringLiteral("{Filename} Page {PageNo}");
    // The slash at the end is deliberate: the expected folders carry none, so the join must not
    // double it.
    in.saveIn = QStringLiteral("/u/out/");
    in.mergeName = QStringLiteral("All.tif");
    return in;
}

} // namespace

TEST(ImageNaming, ModesPatternsAndNumbersGiveTheirNames)
{
    struct Row {
        NamingInput in;
        const char *fileName;
        bool multipage;
    };
    // Takes the input by value, so a row's change stays within that row.
    auto with = [](NamingInput in, auto change) {
        change(in);
        return in;
    };
    // The pattern counts only for a source of several pages: "scan.tif" with one page gives
    // "scan.JPG", while page 2 of the three in "report.pdf", padded to three digits, gives "report
    // Page 002.PNG".
    const Row rows[] = {
        {input(modes::jpeg, "scan.tif", 1), "scan.JPG", false},
        {with(input(modes::png, "report.pdf", 3),
              [](NamingInput &i) {
                  i.zeroPadding = 3;
                  i.pageNumber = 2;
              }),
         "report Page 002.PNG", false},
        {with(input(modes::heic, "r.pdf", 9),
              [](NamingInput &i) {
                  // Placeholders are matched whatever their case. The page number is the page's
                  // place in the source (5), the running number its place among the pages taken
                  // (3), hence "r-5-3".
                  i.pattern = "{filename}-{PAGENO}-{runningno}";
                  i.pageNumber = 5;
                  i.pagePosition = 3;
              }),
         "r-5-3.HEIC", false},
        {with(input(modes::singleTiff, "r.pdf", 200),
              [](NamingInput &i) {
                  i.zeroPadding = 2;
                  i.pageNumber = 123;
              }),
         "r Page 123.TIF", false},
        {with(input(modes::singleTiff, "a{PageNo}.tif", 2),
              [](NamingInput &i) {
                  // The source's own name holds a placeholder. It is filled in like one of the
                  // pattern: "a{PageNo}-2" becomes "a2-2".
                  i.pattern = "{Filename}-{RunningNo}";
                  i.pageNumber = 2;
                  i.pagePosition = 2;
              }),
         "a2-2.TIF", false},
        {input(modes::text, "notes.pdf", 7), "notes.TXT", false},
        {input(modes::oneFile, "scan.pdf", 7), "scan.TIF", true},
        {input(modes::merged, "scan.pdf", 7), "All.tif", true},
        {with(input(modes::custom, "c.pdf", 1),
              [](NamingInput &i) {
                  // In the custom mode the page's colour picks the format. The two rows after this
                  // one leave the flag alone and so go by the grey format; "GIF" has no extension
                  // there and the bare name remains.
                  i.pageIsColour = true;
                  i.colourFormat = "PNG";
              }),
         "c.PNG", false},
        {with(input(modes::custom, "c.pdf", 1), [](NamingInput &i) { i.greyFormat = "tiff"; }), "c.TIF",
         false},
        {with(input(modes::custom, "c.pdf", 1), [](NamingInput &i) { i.greyFormat = "GIF"; }), "c", false},
        {input(modes::jpeg, "archive.tar.pdf", 1), "archive.tar.JPG", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.fileName);
        const OutputName out = outputName(row.in);
        EXPECT_EQ(out.fileName, QString::fromUtf8(row.fileName));
        EXPECT_EQ(out.multipage, row.multipage);
        EXPECT_EQ(out.folder, QStringLiteral("/u/out"));
        EXPECT_TRUE(out.error.isEmpty());
    }
}

// Two parts may be added to the save folder, in this order: the source folder's path below the
// import root, then a folder named after the source. With both on, /u/in/a under root /u/in gives
// /u/out/a/scan. The merged and one-file modes get no folder per source even when it is asked for.
TEST(ImageNaming, FoldersFollowTheKeptTreeAndOneFolderPerFile)
{
    struct Row {
        const char *mode, *sourceFolder, *importRoot;
        bool keepTree, oneFolder;
        const char *folder;
    } rows[] = {
        {"Extract to Multiple Single Page TIFF", "/u/in/a/b", "/u/in", true, false, "/u/out/a/b"},
        {"Extract to Multiple Single Page TIFF", "/u/in", "/u/in", true, false, "/u/out"},
        {"Extract to Multiple Single Page TIFF", "/u/in/a", "^n..a^", true, false, "/u/out"},
        // A root that is only a name prefix, or differs in case, is not the root.
        {"Extract to Multiple Single Page TIFF", "/u/input/a", "/u/in", true, false, "/u/out"},
        {"Extract to Multiple Single Page TIFF", "/U/IN/a", "/u/in", true, false, "/u/out"},
        // The root's text further inside the path is left alone.
        {"Extract to Multiple Single Page TIFF", "/u/in/x/u/in", "/u/in", true, false, "/u/out/x/u/in"},
        {"Extract to Multiple Single Page TIFF", "/u/in/a", "/u/in", false, false, "/u/out"},
        {"Extract to Multiple Single Page JPEG", "/u/in/a", "/u/in", false, true, "/u/out/scan"},
        {"Extract to Multiple Single Page JPEG", "/u/in/a", "/u/in", true, true, "/u/out/a/scan"},
        {"Extract to Multiple Text Files", "/u/in", "^N..A^", false, true, "/u/out/scan"},
        {"Merge All Documents to a Single Multipages TIFF", "/u/in", "^N..A^", false, true, "/u/out"},
        {"Extract One File to One Multipages TIFF", "/u/in", "^N..A^", false, true, "/u/out"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.mode) + " " + row.sourceFolder);
        NamingInput in = input(QString::fromLatin1(row.mode), QStringLiteral("scan.pdf"), 1);
        in.sourceFolder = QString::fromLatin1(row.sourceFolder);
        in.importRoot = QString::fromLatin1(row.importRoot);
        in.keepTree = row.keepTree;
        in.oneFolderPerFile = row.oneFolder;
        EXPECT_EQ(outputName(in).folder, QString::fromLatin1(row.folder));
    }
}

TEST(ImageNaming, NamesThatAreNoFileNamesAreRefused)
{
    // Path parts, separators and control characters all lead to an error, whether they stand alone
    // or beside a valid placeholder.
    for (const char *pattern :
         {"{Filename}/../x", "..", ".", "/", "../escaped {PageNo}", "a\nb", "tab\there", "bell\a"}) {
        SCOPED_TRACE(pattern);
        NamingInput in = input(modes::custom, "s.pdf", 3);
        in.greyFormat = "GIF"; // no extension: the pattern alone is the name
        in.pattern = QString::fromLatin1(pattern);
        EXPECT_FALSE(outputName(in).error.isEmpty());
    }
    NamingInput merged = input(modes::merged, "s.pdf", 3);
    // The merged file's name comes from its own field, not from the pattern, and has to pass the
    // same test.
    merged.mergeName = QStringLiteral("../All.tif");
    EXPECT_FALSE(outputName(merged).error.isEmpty());
}

// An output is named after its source as the file system holds the name: a
// line end and bytes that are no UTF-8 stay, in the name and in the folder of
// its own; only the user's own text may add no control character.
TEST(ImageNaming, OutputsKeepTheirSourcesBytes)
{
    struct Case {
        QString mode;
        QByteArray source;
        qint64 pages;
        const char *pattern;
        QByteArray path; // empty: refused
    };
    const Case cases[] = {
        {modes::jpeg, "r\xE9sum\xE9.pdf", 1, "{Filename}", "/u/out/r\xE9sum\xE9.JPG"},
        {modes::png, "a\nb.pdf", 2, "{Filename}_{PageNo}", "/u/out/a\nb_2.PNG"},
        {modes::oneFile, "a\nb.pdf", 3, "{Filename}", "/u/out/a\nb.TIF"},
        {modes::text, "\xE9t\xE9\r.tif", 1, "{Filename}", "/u/out/\xE9t\xE9\r.TXT"},
        {modes::png, "a\nb.pdf", 2, "{Filename}\t{PageNo}", ""},
        {modes::png, "plain.pdf", 2, "{Filename}\n{PageNo}", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source.toHex().toStdString());
        NamingInput in = input(c.mode, platform::pathFromNative(c.source), c.pages);
        in.pattern = QString::fromLatin1(c.pattern);
        // Set for all rows, though just those with {PageNo} show it: "a\nb.pdf" becomes
        // "a\nb_2.PNG".
        in.pageNumber = 2;
        const OutputName out = outputName(in);
        // A refused output is turned into an empty path first, so this one comparison covers both
        // the names that are accepted and those that are refused.
        EXPECT_EQ(platform::nativePath(out.error.isEmpty() ? out.path() : QString()), c.path);
    }
    // With a folder per source the name appears twice in the path, and both places must hold the
    // same bytes.
    NamingInput perFolder = input(modes::jpeg, platform::pathFromNative("d\xE9j\xE0\n.tif"), 1);
    perFolder.oneFolderPerFile = true;
    const OutputName out = outputName(perFolder);
    ASSERT_TRUE(out.error.isEmpty()) << out.error.toStdString();
    EXPECT_EQ(platform::nativePath(out.path()), QByteArray("/u/out/d\xE9j\xE0\n/d\xE9j\xE0\n.JPG"));
    NamingInput merged = input(modes::merged, platform::pathFromNative("a\nb.pdf"), 3);
    // The merge name is the user's text, so a line end in it is refused, although one in a
    // source's name is kept.
    merged.mergeName = QStringLiteral("All\n.tif");
    EXPECT_FALSE(outputName(merged).error.isEmpty());
}

// The width is a minimum: 7 at width 3 gains two zeros, 123 at width 2 keeps its three digits, and
// 5 at width 20 gets nineteen zeros.
TEST(ImageNaming, PaddingNeverCuts)
{
    EXPECT_EQ(padded(7, 3), QStringLiteral("007"));
    EXPECT_EQ(padded(123, 2), QStringLiteral("123"));
    EXPECT_EQ(padded(5, 1), QStringLiteral("5"));
    EXPECT_EQ(padded(5, 20), QString(19, u'0') + u'5');
}
