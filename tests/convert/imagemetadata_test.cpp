/*
 * Checks which metadata an output receives and whether it really arrives in the file. Values are
 * chosen from a list row or the run options, then written to small generated pictures through the
 * general update, the ExifTool route, the resolution update or the EXIF copy. The results are read
 * back with exiftool or tiffinfo instead of the code under test. Tests that write share one
 * ExifTool object across their calls, and each works in its own temporary folder.
 */
#include "convert/imagemetadata.h"

#include "convert/tiffwriter.h"
#include "lists/docmaker.h"
#include "lists/runtable.h"
#include "support/qstringprint.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using convert::MetadataValues;

namespace
{

QMap<QString, QString> tagsOf(const QString &path)
{
    return testsupport::exiftoolTags(path);
}

// Whether one of the tags holds the value.
bool holds(const QMap<QString, QString> &tags, const QStringList &keys, const QString &value)
{
    // A missing key reads as an empty string, so asking for an empty value would match an absent
    // tag; the calls here pass non-empty ones. Several keys are accepted because the same value
    // may sit in EXIF or in XMP, depending on the format.
    for (const QString &key : keys)
        if (tags.value(key) == value)
            return true;
    return false;
}

// The quotes in the title and the comma in the keywords are deliberate: they are characters a
// writer could mistake for syntax.
MetadataValues sample()
{
    MetadataValues v;
    v.title = "A \"title\"";
    v.author = "Pat";
    v.subject = "Subject";
    v.keywords = "one,two";
    v.copyright = "(c) Us";
    v.resolution = "300";
    v.software = "Folvane v" FOLVANE_VERSION;
    return v;
}

} // namespace

TEST(ImageMetadata, QuotesAreFoldedWithoutBackslashes)
{
    // Curly and low quotes and the grave accent become straight quotes, double or single by their
    // kind. Straight quotes and backslashes pass through with no escaping added.
    const std::pair<QString, QString> cases[] = {
        {QString::fromUtf8("“Big” ‘small’ ‚low„ `grave`"), "\"Big\" 'small' 'low\" 'grave'"},
        {"plain \"kept\" and \\ kept", "plain \"kept\" and \\ kept"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(convert::santitext(in), out);
}

TEST(ImageMetadata, ValuesComeFromTheRowOrTheOptions)
{
    RunOptions o;
    o.mpdftitle = "Option title";
    o.mpdfauthorname = "";
    o.mpdfsubject = "Option subject";
    o.mpdfkeywords = "k";
    // The row differs from the options in its values, so each result shows where it came from.
    lists::ConversionJobRow row;
    row.title = "  Row title ";
    row.author = "Row author";
    row.subject = "   ";
    row.keywords = "a,b";

    // With a row and museforallmeta not set, the row wins and its ends are trimmed. A blank
    // subject does not fall back to "Option subject": it becomes a single space.
    MetadataValues fromRow = convert::chooseMetadata(o, &row, "Source (c)", 300, "4.8.1");
    EXPECT_EQ(fromRow.title, "Row title");
    EXPECT_EQ(fromRow.author, "Row author");
    EXPECT_EQ(fromRow.subject, " ");
    EXPECT_EQ(fromRow.keywords, "a,b");
    EXPECT_EQ(fromRow.copyright, "Source (c)"); // the option is blank
    EXPECT_EQ(fromRow.resolution, "300");
    EXPECT_EQ(fromRow.software, "Folvane v4.8.1");

    // Without a row the options apply. The empty author turns into a single space, and the
    // resolution 50 is raised to 72, while 300 above was kept.
    const MetadataValues merged = convert::chooseMetadata(o, nullptr, " ", 50, "4.8.1");
    EXPECT_EQ(merged.title, "Option title");
    EXPECT_EQ(merged.author, " ");
    EXPECT_EQ(merged.resolution, "72");

    o.museforallmeta = true;
    o.mcopyrighttag = "Option (c)";
    const MetadataValues forAll = convert::chooseMetadata(o, &row, "Source (c)", 96, "4.8.1");
    EXPECT_EQ(forAll.title, "Option title");
    EXPECT_EQ(forAll.copyright, "Option (c)");
}

TEST(ImageMetadata, EveryOutputFormatCarriesTheValues)
{
    QTemporaryDir dir;
    const QString tif = dir.filePath("out.tif"), jpg = dir.filePath("out.jpg"), png = dir.filePath("out.png");
    // The outputs are classic TIFF files (neither toolkit writes into BigTIFF).
    ASSERT_TRUE(docmaker::makeTiff(dir.filePath("big.tif"), {docmaker::TiffPageSpec{}}));
    // The copy made by tiffcp is the file under test; big.tif merely supplies the page.
    ASSERT_TRUE(testsupport::runTool("tiffcp", {dir.filePath("big.tif"), tif}).ok());
    ASSERT_TRUE(docmaker::makeImage(jpg, 8, 8, Qt::red, "JPEG"));
    ASSERT_TRUE(docmaker::makeImage(png, 8, 8, Qt::red, "PNG")); // a fresh PNG holds no packet
    platform::ExifTool exiftool;
    for (const QString &path : {tif, jpg, png}) {
        SCOPED_TRACE(path.toStdString());
        // The format is passed as the text after the last dot, for example "tif" for out.tif.
        const auto written = convert::updatenotesnew(path, path.section('.', -1), sample(), exiftool);
        ASSERT_TRUE(written.ok()) << written.message().toStdString();
        const auto tags = tagsOf(path);
        // The toolkit moves TIFF-schema values into the file's own tags where
        // the format has them.
        EXPECT_TRUE(holds(tags, {"IFD0:Artist", "XMP-tiff:Artist", "XMP-dc:Creator"}, "Pat"));
        EXPECT_TRUE(holds(tags, {"XMP-dc:Rights", "XMP-tiff:Copyright", "IFD0:Copyright"}, "(c) Us"));
        EXPECT_TRUE(holds(tags, {"IFD0:Software", "XMP-tiff:Software", "XMP-xmp:CreatorTool"},
                          "Folvane v" FOLVANE_VERSION));
        // Written as the string "300" and read back the same, with no fraction or unit added.
        EXPECT_TRUE(holds(tags, {"IFD0:XResolution", "XMP-tiff:XResolution"}, "300"));
        EXPECT_TRUE(holds(tags, {"XMP-dc:Description", "XMP-tiff:ImageDescription"}, "Subject"));
        // ExifTool keeps the old file under this suffix unless told to overwrite it, and such a
        // backup would be left beside the user's output.
        EXPECT_FALSE(QFile::exists(path + "_original"));
    }
}

TEST(ImageMetadata, TheExifToolRouteWritesTheSameValuesAndLeavesNoBackup)
{
    QTemporaryDir dir;
    const QString jpg = dir.filePath("out.jpg");
    ASSERT_TRUE(docmaker::makeImage(jpg, 8, 8, Qt::red, "JPEG"));
    platform::ExifTool exiftool;
    MetadataValues values = sample();
    values.author = "Pat\n-all="; // a line end cannot start an option
    ASSERT_TRUE(convert::writeWithExifTool(jpg, values, exiftool).ok());
    const auto tags = tagsOf(jpg);
    // The line end has become a space, so the author stays one value and the other tags survive,
    // as the next checks show.
    EXPECT_EQ(tags.value("IFD0:Artist"), "Pat -all=");
    EXPECT_EQ(tags.value("XMP-dc:Title"), "A \"title\"");
    EXPECT_EQ(tags.value("IFD0:Software"), "Folvane v" FOLVANE_VERSION);
    EXPECT_EQ(tags.value("IFD0:XResolution"), "300");
    EXPECT_FALSE(QFile::exists(jpg + "_original"));
}

TEST(ImageMetadata, FailingRoutesSaySoAndResolutionAndExifReachTheOutput)
{
    QTemporaryDir dir;
    platform::ExifTool exiftool;
    const QString text = dir.filePath("not a picture.jpg");
    // The extension promises a JPEG but the content is no picture, so neither route can write to
    // it.
    ASSERT_TRUE(docmaker::writeBytes(text, "plain text"));
    const auto failed = convert::updatenotesnew(text, "jpg", sample(), exiftool);
    ASSERT_FALSE(failed.ok());
    // Both routes' reasons; the caller names the file.
    EXPECT_EQ(failed.message().count("; "), 1) << failed.message().toStdString();

    const QString png = dir.filePath("dpi.png");
    ASSERT_TRUE(docmaker::makeImage(png, 8, 8, Qt::red, "PNG"));
    // Takes the resolution as a number and must store it in a PNG, which had no metadata packet
    // before.
    ASSERT_TRUE(convert::updatedpi(png, 240, "4.8.1", exiftool).ok());
    EXPECT_TRUE(holds(tagsOf(png), {"XMP-tiff:XResolution", "IFD0:XResolution"}, "240"));

    // The line break in the source name checks that such a path still reaches ExifTool whole.
    const QString source = dir.filePath("camera\nshot.jpg"), output = dir.filePath("copy.jpg");
    ASSERT_TRUE(docmaker::makeImage(source, 8, 8, Qt::red, "JPEG"));
    ASSERT_TRUE(docmaker::makeImage(output, 8, 8, Qt::blue, "JPEG"));
    ASSERT_TRUE(
        testsupport::runTool("exiftool", {"-overwrite_original", "-Make=Cam", "-Model=M1", source}).ok());
    // Gives the source a resolution of its own, so that the copy has something wrong to bring
    // along.
    ASSERT_TRUE(testsupport::runTool("exiftool", {"-overwrite_original", "-XResolution=96", source}).ok());
    // Make and Model must come over from the source, while the resolution is the one passed in.
    ASSERT_TRUE(convert::copyexif(source, output, "240", exiftool).ok());
    const auto tags = tagsOf(output);
    EXPECT_EQ(tags.value("IFD0:Make"), "Cam");
    EXPECT_EQ(tags.value("IFD0:XResolution"), "240"); // the output's, not the source's 96
    EXPECT_EQ(tags.value("IFD0:Model"), "M1");
    EXPECT_FALSE(QFile::exists(output + "_original"));
}

TEST(ImageMetadata, TheExifToolRouteWritesValuesExactlyAsGiven)
{
    QTemporaryDir dir;
    const QString tif = dir.filePath("out.tif");
    ASSERT_TRUE(docmaker::makeTiff(dir.filePath("big.tif"), {docmaker::TiffPageSpec{}}));
    ASSERT_TRUE(testsupport::runTool("tiffcp", {dir.filePath("big.tif"), tif}).ok());
    platform::ExifTool exiftool;
    // Each second string is the line tiffinfo prints: the label, one space, the value and the line
    // end. A value of one space therefore shows as two spaces after the colon.
    const std::pair<QString, QString> cases[] = {
        {" ", "Copyright:  \n"},                             // a space is a value, not a deletion
        {"  (c) Us ", "Copyright:   (c) Us \n"},             // both ends kept
        {"-copyright=", "Copyright: -copyright=\n"},         // no option inside a value
        {"$Make @file \\n", "Copyright: $Make @file \\n\n"}, // nothing expanded
    };
    for (const auto &[copyright, shown] : cases) {
        SCOPED_TRACE(copyright.toStdString());
        MetadataValues values = sample();
        values.copyright = copyright;
        // The same file is written in every pass, so each value also has to replace the one before
        // it.
        ASSERT_TRUE(convert::writeWithExifTool(tif, values, exiftool).ok());
        const auto info = testsupport::runTool("tiffinfo", {tif});
        EXPECT_TRUE(QString::fromUtf8(info.standardOutput).contains(shown))
            << info.standardOutput.constData();
    }
}

// A date at second 0 keeps its seconds through the XMP update, in a TIFF's
// own DateTime and in the EXIF dates of a JPEG alike.
TEST(ImageMetadata, DatesAtSecondZeroKeepTheirSeconds)
{
    QTemporaryDir dir;
    platform::ExifTool exiftool;
    // Second 7 is the comparison: if it passes and 0 fails, the fault lies in the zero seconds and
    // not in dates as such.
    for (const int second : {0, 7}) {
        SCOPED_TRACE(second);
        const QDateTime when(QDate(2024, 5, 1), QTime(10, 30, second));
        // The form TIFF and EXIF use, with colons in the date too: 2024:05:01 10:30:00 for second
        // 0.
        const QString stamp = when.toString("yyyy:MM:dd HH:mm:ss");

        const QString tif = dir.filePath(QStringLiteral("page%1.tif").arg(second));
        convert::TiffPageOptions options;
        options.dateTime = when;
        QImage page(16, 16, QImage::Format_RGB32);
        page.fill(Qt::white);
        // The page is encoded with its date already set, so the update that follows has an
        // existing DateTime to preserve.
        ASSERT_TRUE(docmaker::writeBytes(tif, convert::encodeTiffPage(page, options).bytes));
        ASSERT_TRUE(convert::updatenotesnew(tif, "tif", sample(), exiftool).ok());
        const auto info = testsupport::runTool("tiffinfo", {tif});
        // The line end is part of the match, so a stamp with anything after the seconds would
        // fail.
        EXPECT_TRUE(info.standardOutput.contains("DateTime: " + stamp.toUtf8() + "\n"))
            << info.standardOutput.constData();
        // ExifTool calls the TIFF DateTime tag ModifyDate, so this reads the same field through a
        // second tool.
        EXPECT_EQ(tagsOf(tif).value("IFD0:ModifyDate"), stamp);

        const QString jpg = dir.filePath(QStringLiteral("photo%1.jpg").arg(second));
        ASSERT_TRUE(docmaker::makeImage(jpg, 8, 8, Qt::red, "JPEG"));
        // The three dates are set before the update, which is given none of them and must leave
        // them alone.
        ASSERT_TRUE(
            testsupport::runTool("exiftool", {"-q", "-overwrite_original", "-DateTimeOriginal=" + stamp,
                                              "-CreateDate=" + stamp, "-ModifyDate=" + stamp, jpg})
                .ok());
        ASSERT_TRUE(convert::updatenotesnew(jpg, "jpg", sample(), exiftool).ok());
        const auto tags = tagsOf(jpg);
        for (const char *key : {"ExifIFD:DateTimeOriginal", "ExifIFD:CreateDate", "IFD0:ModifyDate"})
            EXPECT_EQ(tags.value(key), stamp) << key;
    }
}
