/*
 * Checks how type lists and file names meet: a list is a string of type names split at semicolons,
 * byName turns a name into its FileType, and accepts matches a file's extension against the named
 * types.
 */
#include "app/filetypes.h"

#include <gtest/gtest.h>

TEST(FileTypes, AllNamesTheSixInputTypesInOrder)
{
    EXPECT_EQ(FileTypes11::All(), "image/all;application/pdf;image/x-tiff;image/png;image/tiff;image/jpeg");
    for (const QString &name : FileTypes11::All().split(';'))
        EXPECT_NE(filetypes::byName(name), nullptr) << name.toStdString();
}

TEST(FileTypes, InputListsAcceptDropsByExtensionWithoutCase)
{
    struct Case {
        const char *file;
        bool accepted;
    };
    // Only the last extension counts, so archive.pdf.zip is refused although it contains ".pdf".
    // The .jfif row shows that an extension the types don't list is refused.
    const Case cases[] = {
        {"/docs/scan.pdf", true},    {"/docs/scan.PDF", true},     {"/docs/page.tif", true},
        {"/docs/page.tiff", true},   {"/docs/photo.jpe", true},    {"/docs/photo.JPEG", true},
        {"/docs/photo.jpg", true},   {"/docs/shot.png", true},     {"/docs/names.csv", false},
        {"/docs/photo.jfif", false}, {"/docs/noextension", false}, {"/docs/archive.pdf.zip", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(filetypes::accepts(FileTypes11::All(), QString::fromLatin1(c.file)), c.accepted) << c.file;
}

TEST(FileTypes, AcceptanceFollowsTheNamedTypesOnly)
{
    EXPECT_TRUE(filetypes::accepts("application/pdf", "a.pdf"));
    EXPECT_FALSE(filetypes::accepts("application/pdf", "a.tif"));
    EXPECT_TRUE(filetypes::accepts("csvfile", "list.CSV"));
    // An unknown name, or the empty entry after a semicolon, must match nothing rather than
    // everything.
    EXPECT_FALSE(filetypes::accepts("no/such;", "a.pdf"));
    EXPECT_FALSE(filetypes::accepts("", "a.pdf"));
}

TEST(FileTypes, CsvExportOffersTheSingleCsvType)
{
    const FileType &csv = csvfiletype::csvfile();
    EXPECT_EQ(csv.Name, "csvfile");
    EXPECT_EQ(filetypes::dialogFilter(csv), "csvfile (*.csv *.CSV)");
    // Compares addresses: the lookup must return the same object, not an equal copy.
    EXPECT_EQ(filetypes::byName("csvfile"), &csv);
}
