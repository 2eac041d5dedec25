/*
 * Checks the help PDF in the bundle's resources by running the external tools pdfinfo and
 * pdftotext on it, so both must be installed for these tests to pass.
 */
#include "support/qstringprint.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace
{

QString helpDocument()
{
    return QDir(QString::fromLocal8Bit(qgetenv("FOLVANE_BUNDLE_DIR")))
        .filePath("Contents/Resources/folvane.pdf");
}

} // namespace

TEST(HelpDocument, IsAValidPdfInTheResources)
{
    const QString path = helpDocument();
    ASSERT_TRUE(QFileInfo(path).isFile()) << path.toStdString();

    const auto info = testsupport::runTool("pdfinfo", {path});
    ASSERT_TRUE(info.started) << "pdfinfo is missing";
    EXPECT_EQ(info.exitCode, 0) << info.standardError.toStdString();
    // Checked apart from the exit code, as pdfinfo can report damage it recovers from and still
    // exit with 0.
    EXPECT_TRUE(info.standardError.isEmpty()) << info.standardError.toStdString();
    EXPECT_TRUE(info.standardOutput.contains("Title:           Folvane Help"));
}

TEST(HelpDocument, DescribesEveryPage)
{
    const auto text = testsupport::runTool("pdftotext", {helpDocument(), "-"});
    ASSERT_TRUE(text.ok());
    // Collapses line breaks and runs of spaces, so a name split across two lines, such as Bates
    // Numbering, still matches.
    const QString words = QString::fromUtf8(text.standardOutput).simplified();
    for (const QString &page : QStringList{"Control Center", "Preferences", "PDF Optimizer",
                                           "Filename Changer", "Bates Numbering", "PDF to TIFF Automator"})
        EXPECT_GE(words.count(page), 2) << page.toStdString() << " is named and has its own section";
}
