/*
 * Pins how a file name's ending decides what the lists do with it; the checks pass bare names and
 * create no files. Four separate rules are covered: the list kind, acceptance by a drop, the
 * preview kind and the folder filters. They disagree on purpose-sensitive endings: .jfif has a
 * preview and is collected from folders but has list kind Other and is refused by a drop, while
 * .jpe is the reverse for previews. Changing one rule therefore must not be assumed to carry over
 * to the others.
 */
#include "lists/endings.h"

#include <gtest/gtest.h>

using namespace lists;

TEST(Endings, ListKindsByEndingInAnyCase)
{
    // The last ending decides, so "photo.jpg.txt" is Other, and a name that is nothing but an
    // ending, ".pdf", still counts as Pdf.
    const struct {
        const char *name;
        FileKind kind;
    } cases[] = {
        {"scan.TIF", FileKind::Tiff},
        {"Scan.tiff", FileKind::Tiff},
        {"a.JPE", FileKind::Jpeg},
        {"b.jpeg", FileKind::Jpeg},
        {"c.PNG", FileKind::Png},
        {"d.Pdf", FileKind::Pdf},
        {"e.jPg", FileKind::Jpeg},
        {"photo.jfif", FileKind::Other},
        {"photo.jpg.txt", FileKind::Other},
        {"report", FileKind::Other},
        {"report.pdf.bak", FileKind::Other},
        {".pdf", FileKind::Pdf},
        {"archive.tif.gz", FileKind::Other},
        {"notes.txt", FileKind::Other},
        {"f.gif", FileKind::Other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kindOfName(c.name), c.kind) << c.name;
}

TEST(Endings, DropsTakeOnlyTheSevenEndings)
{
    for (const char *name : {"scan.tif", "SCAN.TIFF", "a.jpe", "b.Jpeg", "c.png", "d.pdf", "e.JPG"})
        EXPECT_TRUE(isAcceptedByDrop(name)) << name;
    for (const char *name : {"e.jfif", "f.gif", "notes.txt", "photo.jpg.txt", "noending"})
        EXPECT_FALSE(isAcceptedByDrop(name)) << name;
}

TEST(Endings, PreviewKindsLeaveJpeOut)
{
    EXPECT_EQ(previewKindOfName("a.JFIF"), PreviewKind::Jpeg);
    EXPECT_EQ(previewKindOfName("a.jpeg"), PreviewKind::Jpeg);
    EXPECT_EQ(previewKindOfName("a.jpe"), PreviewKind::None);
    EXPECT_EQ(previewKindOfName("a.Tiff"), PreviewKind::Tiff);
    EXPECT_EQ(previewKindOfName("a.png"), PreviewKind::Png);
    EXPECT_EQ(previewKindOfName("a.PDF"), PreviewKind::Pdf);
    EXPECT_EQ(previewKindOfName("a.gif"), PreviewKind::None);
}

TEST(Endings, FolderFiltersCollectTheirEndingsOnly)
{
    const QStringList names{"a.jpg", "b.JPEG", "c.jpe",  "d.jfif",        "e.tif", "f.TIFF",
                            "g.pdf", "h.png",  "report", "photo.jpg.txt", "i.gif"};
    // Filter texts match in any case, as the lower-case JPEG row shows; an empty or unknown text
    // falls back to the full set.
    const struct {
        const char *filter;
        QStringList collected;
    } cases[] = {
        {"Include All Supported File Types",
         {"a.jpg", "b.JPEG", "c.jpe", "d.jfif", "e.tif", "f.TIFF", "g.pdf", "h.png"}},
        {"Include Only TIFF Documents", {"e.tif", "f.TIFF"}},
        {"Include Only PDF Documents", {"g.pdf"}},
        {"include only jpeg images", {"a.jpg", "b.JPEG", "c.jpe", "d.jfif"}},
        {"Include Only PNG Images", {"h.png"}},
        {"", {"a.jpg", "b.JPEG", "c.jpe", "d.jfif", "e.tif", "f.TIFF", "g.pdf", "h.png"}},
        {"something else", {"a.jpg", "b.JPEG", "c.jpe", "d.jfif", "e.tif", "f.TIFF", "g.pdf", "h.png"}},
    };
    // List equality includes order, so each expected list must follow the order of names.
    for (const auto &c : cases) {
        const QStringList endings = filterEndings(c.filter);
        QStringList collected;
        for (const QString &name : names)
            if (matchesFilter(name, endings))
                collected << name;
        EXPECT_EQ(collected, c.collected) << c.filter;
    }
}
