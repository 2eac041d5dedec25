// PDFs whose page trees or boxes are odd but drawable go through the hot
// folder with the real TIFF writer: each becomes a TIFF with every page the
// renderer draws, at its media box's size, and none is parked as faulty.

#include "automator/hotfolderloop.h"
#include "automator/tiffoutput.h"
#include "automator/wakeup.h"
#include "support/oddpdfs.h"
#include "support/testsupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace automator;

TEST(OddPages, TheHotFolderConvertsEveryDrawablePageAtItsMediaBoxsSize)
{
    QTemporaryDir root;
    QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath("hot") && dir.mkpath("out"));
    const std::vector<oddpdfs::OddPdf> pdfs = oddpdfs::all();
    for (const oddpdfs::OddPdf &pdf : pdfs)
        ASSERT_TRUE(pdfbombs::save(dir.filePath("hot/") + pdf.name, pdf.bytes));
    AutomatorOptions options;
    options.adpi = QStringLiteral("144");
    options.atiffcompression = QStringLiteral("CCITT G4");
    options.aquality = 70;
    options.ahotfolder = dir.filePath("hot");
    options.asavein = dir.filePath("out");
    std::atomic<bool> stop{false};
    Wakeup wakeup;
    QStringList log;
    HotFolderLoop loop(
        options, applicationTiffWriter(), [&log](const QString &line) { log << line; }, stop, wakeup,
        LoopTiming{100, 10, 30000, 0, {}});
    loop.pass();
    loop.pass();

    EXPECT_TRUE(log.filter("faulty").isEmpty()) << log.join('\n').toStdString();
    static const QRegularExpression size(QStringLiteral("Image Width: (\\d+) Image Length: (\\d+)"));
    for (const oddpdfs::OddPdf &pdf : pdfs) {
        SCOPED_TRACE(pdf.name);
        const QString tiff = dir.filePath("out/") + QString::fromLatin1(pdf.name).replace(".pdf", ".tif");
        const auto info = testsupport::runTool(QStringLiteral("tiffinfo"), {tiff});
        ASSERT_TRUE(info.ok()) << info.standardError.constData();
        QStringList sizes, expected;
        for (const auto &match : size.globalMatch(QString::fromUtf8(info.standardOutput)))
            sizes << match.captured(1) + " x " + match.captured(2);
        // The media box is drawn: a crop box narrower than it does not count.
        const bool cropped = QByteArray(pdf.name) == "inverted-crop-box.pdf";
        for (const QSize &page : pdf.pages) {
            const QSize media = cropped ? QSize(200, 100) : page;
            expected << QStringLiteral("%1 x %2").arg(media.width() * 2).arg(media.height() * 2);
        }
        EXPECT_EQ(sizes.join(", ").toStdString(), expected.join(", ").toStdString());
    }
}
