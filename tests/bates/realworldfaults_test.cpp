// Real-world PDFs that are damaged, fuzzed or oddly built (the shared folder
// of files from the wild beside the source tree), each stamped between two
// good files. A file qf stamps and reads back is published: the application's
// own look at the copy (a PDF with the pages stamped, or with as many as
// readers find in the source) never refuses it. Every page the list shows is
// stamped or named: each page left out of a copy in its own line, a file that
// is not stamped in one line. The good files around it are stamped as before,
// the numbers run on over the pages stamped, nothing is left behind and no
// file of the folder is changed.

#include "bates/batesfixture.h"
#include "bates/batesrun.h"
#include "lists/fileprobe.h"
#include "run/runstate.h"
#include "support/oddpdfs.h"
#include "support/pdfmaker.h"
#include "support/realworldfaults.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace
{

using batestest::optionsWith;

QString pdftext(const QString &pdf)
{
    return QString::fromUtf8(testsupport::runTool("pdftotext", {pdf, "-"}).standardOutput);
}

class BatesRealWorldFaults : public batestest::Folders, public ::testing::WithParamInterface<std::string>
{
};

TEST_P(BatesRealWorldFaults, StampedBetweenTwoGoodFilesOrNamedInOneLine)
{
    const QString fault = realworldfaults::path(GetParam());
    if (!QFileInfo(fault).isFile())
        GTEST_SKIP() << "the real-world files are not beside the source tree: " << fault.toStdString();
    const QString name = QString::fromStdString(GetParam());
    const QByteArray before = testsupport::checksum(fault);
    const lists::FileFacts listed = lists::probeFile({fault, name}, lists::AddSource::FileDialogOrDrop);
    pdfmaker::writeText(in("a.pdf"), 2);
    pdfmaker::writeText(in("c.pdf"), 2);
    RunState run;
    bates::batesprocessall(optionsWith(out("")),
                           {{in("a.pdf"), "a.pdf", ""}, {fault, name, ""}, {in("c.pdf"), "c.pdf", ""}}, run,
                           {});
    const QStringList failed = run.texttoadd().split('\n', Qt::SkipEmptyParts).filter("could not");
    const bool stamped = QFileInfo::exists(out(name));
    EXPECT_EQ(failed.size(), stamped ? 0 : 1) << run.texttoadd().toStdString();
    for (const QString &line : failed) {
        EXPECT_TRUE(line.startsWith(name + " could not be stamped: ")) << line.toStdString();
        EXPECT_FALSE(line.contains("the written file does not read back")) << line.toStdString();
    }
    const int pages = stamped ? oddpdfs::pdfinfoPages(out(name)) : 0;
    if (stamped) {
        EXPECT_GT(pages, 0);
        // The pages the list shows past those stamped, each in its line.
        QStringList expected;
        for (int page = listed.accepted ? listed.pageCount : 0; page > pages; --page)
            expected << bates::pageLeftOutLine(page, name);
        QStringList named = run.texttoadd().split('\n').filter(name);
        named = named.filter(QRegularExpression("^Page \\d+ of "));
        EXPECT_EQ(named, expected) << run.texttoadd().toStdString();
    }
    EXPECT_TRUE(pdftext(out("c.pdf")).contains(QString("BN%1").arg(2 + pages + 1, 6, 10, QChar('0'))))
        << "the numbers run on over the pages stamped";
    QStringList written{"a.pdf", "c.pdf"};
    if (stamped)
        written << name;
    written.sort();
    QStringList found = QDir(out("")).entryList(QDir::Files | QDir::Hidden);
    found.sort();
    EXPECT_EQ(found, written);
    EXPECT_EQ(oddpdfs::pdfinfoPages(out("a.pdf")), 2);
    EXPECT_EQ(oddpdfs::pdfinfoPages(out("c.pdf")), 2);
    EXPECT_EQ(testsupport::checksum(fault), before);
}

INSTANTIATE_TEST_SUITE_P(Files, BatesRealWorldFaults, ::testing::ValuesIn(realworldfaults::files()),
                         realworldfaults::caseName);

} // namespace
