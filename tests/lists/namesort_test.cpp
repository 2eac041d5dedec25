/*
 * Checks compareFileNames by sorting mixed names and by testing its sign directly. The first test
 * wraps it as the "less" of std::sort and reads back name and folder together, so the order of
 * ties shows as well. The second runs it over pairs and triples from a list of near-equal names,
 * all in one folder.
 */
#include "lists/namesort.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

using lists::compareFileNames;

TEST(NameSort, LeadingNumberThenNaturalNameThenFolder)
{
    struct Entry {
        QString name, folder;
    };
    std::vector<Entry> entries{
        {"10 invoice.pdf", "/a"}, {"2 invoice.pdf", "/a"}, {"scan10.tif", "/a"}, {"Scan9.tif", "/a"},
        {"scan9.tif", "/a"},      {"alpha.png", "/b"},     {"alpha.png", "/a"},  {"002 memo.pdf", "/a"},
        {"2.5 notes.pdf", "/a"},  {"Beta.jpg", "/a"},      {"beta.jpg", "/a"},
    };
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return compareFileNames(a.name, a.folder, b.name, b.folder) < 0;
    });
    // The folder is joined to the name because the two alpha.png entries differ in nothing else.
    QStringList order;
    for (const Entry &e : entries)
        order << e.name + "@" + e.folder;
    // Names without a leading number count as 0 and come first.
    EXPECT_EQ(order, (QStringList{"alpha.png@/a", "alpha.png@/b", "Beta.jpg@/a", "beta.jpg@/a",
                                  "Scan9.tif@/a", "scan9.tif@/a", "scan10.tif@/a", "2 invoice.pdf@/a",
                                  "002 memo.pdf@/a", "2.5 notes.pdf@/a", "10 invoice.pdf@/a"}));
}

// What a sort needs of a comparison: never "less" both ways, equal only for
// the very same entry, and transitive.
TEST(NameSort, IsAStrictOrder)
{
    // The near twins matter here: "1.pdf" and "01.pdf" carry the same number, "a.pdf" and "A.pdf"
    // the same letters, yet none may compare as 0.
    const QStringList names{"1.pdf",   "01.pdf", "a.pdf", "A.pdf", "a1.pdf", "a01.pdf",
                            "a10.pdf", "b",      "",      "1",     "1a"};
    for (const QString &a : names)
        for (const QString &b : names) {
            const int ab = compareFileNames(a, "/f", b, "/f");
            // Swapping the sides must give the exact negative, not just the opposite sign.
            EXPECT_EQ(ab, -compareFileNames(b, "/f", a, "/f")) << a.toStdString() << " " << b.toStdString();
            EXPECT_EQ(ab == 0, a == b) << a.toStdString() << " " << b.toStdString();
            for (const QString &c : names) {
                if (ab < 0 && compareFileNames(b, "/f", c, "/f") < 0) {
                    EXPECT_LT(compareFileNames(a, "/f", c, "/f"), 0);
                }
            }
        }
    EXPECT_EQ(compareFileNames("same.pdf", "/x", "same.pdf", "/x"), 0);
}
