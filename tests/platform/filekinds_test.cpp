// One table of file kinds serves every reader of a name: the lists (drops,
// probe, folder filters, open panel), the preview, the runs and the PDF run's
// page kinds. Each row of this table says what each of them makes of a name.
#include "app/filetypes.h"
#include "convert/sourcedocument.h"
#include "lists/endings.h"
#include "pdf/pagegeometry.h"
#include "platform/filekinds.h"

#include <gtest/gtest.h>

using convert::SourceKind;
using lists::PreviewKind;
using platform::FileKind;

TEST(FileKinds, EveryReaderOfANameAgrees)
{
    struct Case {
        const char *name;
        FileKind listKind; // the list's kind and its probe
        bool dropped;      // taken by a drop
        PreviewKind preview;
        SourceKind source; // the runs
        const char *pdfRunKind;
        bool inFolderLoad; // "Include All Supported File Types"
    };
    const Case cases[] = {
        {"a.pdf", FileKind::Pdf, true, PreviewKind::Pdf, SourceKind::Pdf, "pdf", true},
        {"A.PDF", FileKind::Pdf, true, PreviewKind::Pdf, SourceKind::Pdf, "pdf", true},
        {"b.tif", FileKind::Tiff, true, PreviewKind::Tiff, SourceKind::Tiff, "tif", true},
        {"b.TiFF", FileKind::Tiff, true, PreviewKind::Tiff, SourceKind::Tiff, "tif", true},
        {"c.png", FileKind::Png, true, PreviewKind::Png, SourceKind::Png, "png", true},
        {"d.JPG", FileKind::Jpeg, true, PreviewKind::Jpeg, SourceKind::Jpeg, "jpg", true},
        {"d.jpeg", FileKind::Jpeg, true, PreviewKind::Jpeg, SourceKind::Jpeg, "jpg", true},
        // The preview does not read ".jpe"; the lists and runs do.
        {"d.jpe", FileKind::Jpeg, true, PreviewKind::None, SourceKind::Jpeg, "jpg", true},
        // ".jfif" is read by the preview and the runs, but no drop takes it.
        {"d.jfif", FileKind::Other, false, PreviewKind::Jpeg, SourceKind::Jpeg, "jpg", true},
        {"e.gif", FileKind::Other, false, PreviewKind::None, SourceKind::Unknown, "unknown", false},
        {"scan.pdf.zip", FileKind::Other, false, PreviewKind::None, SourceKind::Unknown, "unknown", false},
        {"pdf", FileKind::Other, false, PreviewKind::None, SourceKind::Unknown, "unknown", false},
        {"/docs.pdf/notes", FileKind::Other, false, PreviewKind::None, SourceKind::Unknown, "unknown", false},
        {"/in/x.y/scan.Tif", FileKind::Tiff, true, PreviewKind::Tiff, SourceKind::Tiff, "tif", true},
    };
    const QStringList allEndings = lists::filterEndings(lists::folderFilterChoices().first());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(lists::kindOfName(name), c.listKind);
        EXPECT_EQ(lists::isAcceptedByDrop(name), c.dropped);
        EXPECT_EQ(lists::previewKindOfName(name), c.preview);
        EXPECT_EQ(convert::sourceKind(name), c.source);
        EXPECT_EQ(PDFCaption::getfiletype(name), QString::fromLatin1(c.pdfRunKind));
        EXPECT_EQ(lists::matchesFilter(name.section('/', -1), allEndings), c.inFolderLoad);
    }
}

// The filters of a folder load and the open panel offer the table's endings:
// each kind's own, and every one for the first choice.
TEST(FileKinds, FolderFiltersAndTheOpenPanelOfferTheTablesEndings)
{
    const QStringList choices = lists::folderFilterChoices();
    const std::pair<QString, QStringList> filters[] = {
        {choices[0], {".pdf", ".tiff", ".tif", ".png", ".jpg", ".jpe", ".jpeg", ".jfif"}},
        {choices[1], {".tiff", ".tif"}},
        {choices[2], {".pdf"}},
        {choices[3], {".jpg", ".jpe", ".jpeg", ".jfif"}},
        {choices[4], {".png"}},
        {"no such choice", {".pdf", ".tiff", ".tif", ".png", ".jpg", ".jpe", ".jpeg", ".jfif"}},
    };
    for (const auto &[choice, endings] : filters) {
        QStringList got = lists::filterEndings(choice);
        for (QString &ending : got)
            ending = ending.toLower();
        EXPECT_EQ(got, endings) << choice.toStdString();
    }
    EXPECT_EQ(lists::openPanelExtensions(),
              (QStringList{"pdf", "tiff", "tif", "png", "jpg", "jpe", "jpeg", "jfif"}));
    EXPECT_EQ(FileTypes11::ImageJpeg().Extensions, (QStringList{".jpg", ".jpe", ".jpeg"}));
    EXPECT_EQ(FileTypes11::ImageTiff().Extensions, (QStringList{".tiff", ".tif"}));
}
