// Pages a PDF reader draws come out stamped, however unusual the file's page
// tree or page boxes, and files locked with an empty user password stamp as
// the list opened them: without asking.

#include "bates/batesdocs.h"
#include "bates/batesfixture.h"
#include "bates/batesrun.h"
#include "lists/fileprobe.h"
#include "run/runstate.h"
#include "support/oddpdfs.h"
#include "support/oddwordpdfs.h"

#include <gtest/gtest.h>
#include <map>

using namespace bates;

namespace
{

QString textOf(const QString &pdf, const QString &password = {})
{
    QStringList args;
    if (!password.isEmpty())
        args << "-opw" << password;
    return QString::fromUtf8(testsupport::runTool("pdftotext", args << pdf << "-").standardOutput);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class BatesOddPages : public batestest::Folders
{
};

// One run through every kind: each page a reader draws is stamped, the
// numbers run on through the files, and each copy checks clean.
TEST_F(BatesOddPages, EveryPageAReaderDrawsIsStamped)
{
    const QList<oddwordpdfs::OddPdf> cases = oddwordpdfs::drawableOddPdfs();
    std::vector<BatesJob> jobs;
    for (const oddwordpdfs::OddPdf &c : cases) {
        ASSERT_TRUE(writeFile(in(c.name), c.bytes));
        jobs.push_back({in(c.name), c.name, ""});
    }
    RunState run;
    batesprocessall(batestest::optionsWith(out("")), jobs, run, {});
    EXPECT_FALSE(run.texttoadd().contains("could not be stamped")) << run.texttoadd().toStdString();
    int number = 1;
    for (const oddwordpdfs::OddPdf &c : cases) {
        SCOPED_TRACE(c.name);
        const QString copy = out(c.name);
        ASSERT_TRUE(QFile::exists(copy)) << run.texttoadd().toStdString();
        EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", copy}).ok());
        EXPECT_EQ(oddwordpdfs::pageSizes(copy), c.sizes);
        const QStringList pages = textOf(copy).split('\f');
        for (int k = 0; k < c.sizes.size(); ++k, ++number) {
            EXPECT_TRUE(pages.value(k).contains(QString("Page%1").arg(k + 1))) << k;
            EXPECT_TRUE(pages.value(k).contains(QString("BN%1").arg(number, 6, 10, QChar('0'))))
                << k << ": " << pages.value(k).toStdString();
        }
    }
}

// In each page handling the padded pages of a fallen-back box keep their
// number inside the page.
TEST_F(BatesOddPages, PaddingAnEmptyBoxPadsTheBoxItFallsBackTo)
{
    ASSERT_TRUE(writeFile(in("empty.pdf"), oddwordpdfs::boxedPage("/MediaBox [0 0 0 0]")));
    const struct {
        qint64 handling;
        const char *size;
    } cases[] = {{0, "612 x 792"}, {1, "612 x 803"}, {2, "612 x 792"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.handling);
        RunState run;
        batesprocessall(batestest::optionsWith(out(""), "Bottom Right", c.handling),
                        {{in("empty.pdf"), "empty.pdf", ""}}, run, {});
        ASSERT_TRUE(QFile::exists(out("empty.pdf"))) << run.texttoadd().toStdString();
        EXPECT_EQ(oddwordpdfs::pageSizes(out("empty.pdf")), QStringList{c.size});
        EXPECT_TRUE(textOf(out("empty.pdf")).contains("BN000001"));
    }
}

// The list opens a file locked with an empty user password without asking,
// so its row holds no password: the run opens it the same way and the copy
// keeps the lock.
TEST_F(BatesOddPages, AFileLockedWithAnEmptyUserPasswordIsStampedWithoutOne)
{
    ASSERT_TRUE(batesdocs::makeTextPdf(in("plain.pdf"), batesdocs::DocShape{}.withPages(2)));
    for (const oddwordpdfs::Encryption &method : oddwordpdfs::encryptions()) {
        SCOPED_TRACE(method.name);
        const QString name = QString(method.name) + ".pdf";
        ASSERT_TRUE(oddwordpdfs::encryptWithEmptyUserPassword(in("plain.pdf"), in(name), method));
        RunState run;
        batesprocessall(batestest::optionsWith(out("")), {{in(name), name, ""}}, run, {});
        ASSERT_TRUE(QFile::exists(out(name))) << run.texttoadd().toStdString();
        EXPECT_FALSE(run.texttoadd().contains("could not be stamped")) << run.texttoadd().toStdString();
        EXPECT_EQ(testsupport::shownEncryption(out(name), "owner"),
                  testsupport::shownEncryption(in(name), "owner"));
        EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", out(name)}).ok());
        const QStringList pages = textOf(out(name)).split('\f');
        EXPECT_TRUE(pages.value(1).contains("BN000002")) << pages.value(1).toStdString();
    }
}

// Page trees a plain walk reads otherwise than readers, each between two good
// files in one run: every page the list shows is stamped, in the place
// readers show it, or named in its own line; a page not stamped bears no
// number, so the numbers run on over the pages stamped in list order. Each
// copy checks clean and holds the pages stamped; no source changes.
TEST_F(BatesOddPages, EveryPageTheListShowsIsStampedOrNamed)
{
    ASSERT_TRUE(batesdocs::makeTextPdf(in("a.pdf"), batesdocs::DocShape{}.withPages(2)));
    ASSERT_TRUE(batesdocs::makeTextPdf(in("z.pdf"), batesdocs::DocShape{}.withPages(1)));
    const QList<oddwordpdfs::TreeShape> shapes = oddwordpdfs::pageTreeShapes();
    std::vector<BatesJob> jobs{{in("a.pdf"), "a.pdf", ""}};
    std::map<QString, QByteArray> before;
    for (const oddwordpdfs::TreeShape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        ASSERT_TRUE(writeFile(in(shape.name), shape.bytes));
        // Readers count the pages the list shows.
        const lists::FileFacts listed =
            lists::probeFile({in(shape.name), shape.name}, lists::AddSource::FileDialogOrDrop);
        ASSERT_TRUE(listed.accepted) << listed.refusal.toStdString();
        EXPECT_EQ(listed.pageCount, shape.counted);
        EXPECT_EQ(oddpdfs::pdfinfoPages(in(shape.name)), shape.counted);
        jobs.push_back({in(shape.name), shape.name, ""});
    }
    jobs.push_back({in("z.pdf"), "z.pdf", ""});
    for (const BatesJob &job : jobs)
        before[job.name] = testsupport::checksum(job.path);
    RunState run;
    batesprocessall(batestest::optionsWith(out("")), jobs, run, {});

    const QString said = run.texttoadd();
    EXPECT_FALSE(said.contains("could not")) << said.toStdString();
    int number = 3;
    for (const oddwordpdfs::TreeShape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        const QString copy = out(shape.name);
        ASSERT_TRUE(QFile::exists(copy)) << said.toStdString();
        EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", copy}).ok());
        EXPECT_EQ(oddpdfs::pdfinfoPages(copy), shape.found.size());
        const QStringList pages = textOf(copy).split('\f');
        for (int k = 0; k < shape.found.size(); ++k, ++number) {
            EXPECT_TRUE(pages.value(k).contains(shape.found[k])) << k << ": " << pages.value(k).toStdString();
            EXPECT_TRUE(pages.value(k).contains(QString("BN%1").arg(number, 6, 10, QChar('0'))))
                << k << ": " << pages.value(k).toStdString();
        }
        // Each page not stamped in its own line, the newest on top.
        QStringList expected;
        for (int page = shape.counted; page > shape.found.size(); --page)
            expected << pageLeftOutLine(page, shape.name);
        QStringList lines = said.split('\n').filter(shape.name);
        lines.removeAll("Now Adding Bates Numbering to " + QString(shape.name));
        EXPECT_EQ(lines, expected);
    }
    EXPECT_TRUE(textOf(out("z.pdf")).contains(QString("BN%1").arg(number, 6, 10, QChar('0'))));
    for (const BatesJob &job : jobs)
        EXPECT_EQ(testsupport::checksum(job.path), before[job.name]) << job.name.toStdString();
}

// Files the list takes, as a PDF reader counts pages in them, whose pages
// cannot be found for stamping, between two good files: each gets its one
// line, uses no number and leaves nothing; the good files are stamped on.
TEST_F(BatesOddPages, AListedFileWhosePagesCannotBeFoundIsNamedAndTheRunGoesOn)
{
    ASSERT_TRUE(batesdocs::makeTextPdf(in("a.pdf"), batesdocs::DocShape{}.withPages(2)));
    ASSERT_TRUE(batesdocs::makeTextPdf(in("z.pdf"), batesdocs::DocShape{}.withPages(1)));
    // The line of each page-less shape; none where the list does not take it.
    const std::map<QString, QString> reasons{
        {"counts-none.pdf", {}},
        {"counts-three-holds-none.pdf", "none of its pages can be found in the PDF"},
        // A tree that holds something else where its pages should be.
        {"counts-three-kids-no-page.pdf", "none of its pages can be found in the PDF"},
    };
    std::vector<BatesJob> jobs{{in("a.pdf"), "a.pdf", ""}};
    for (const oddpdfs::OddPdf &pdf : oddpdfs::pagelessShapes()) {
        ASSERT_TRUE(reasons.count(pdf.name)) << pdf.name;
        ASSERT_TRUE(writeFile(in(pdf.name), pdf.bytes));
        // Listed as the Bates list lists a PDF.
        const bool listed =
            lists::probeFile({in(pdf.name), pdf.name}, lists::AddSource::FileDialogOrDrop).accepted;
        EXPECT_EQ(listed, !reasons.at(pdf.name).isEmpty()) << pdf.name;
        if (listed)
            jobs.push_back({in(pdf.name), pdf.name, ""});
    }
    jobs.push_back({in("z.pdf"), "z.pdf", ""});
    RunState run;
    batesprocessall(batestest::optionsWith(out("")), jobs, run, {});

    const QString said = run.texttoadd();
    for (const auto &[name, reason] : reasons) {
        if (reason.isEmpty())
            continue;
        SCOPED_TRACE(name.toStdString());
        QStringList lines = said.split('\n').filter(name);
        lines.removeAll("Now Adding Bates Numbering to " + name);
        EXPECT_EQ(lines, QStringList{name + " could not be stamped: " + reason}) << said.toStdString();
    }
    EXPECT_EQ(QDir(out("")).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.pdf", "z.pdf"}));
    EXPECT_TRUE(textOf(out("a.pdf")).split('\f').value(1).contains("BN000002"));
    EXPECT_TRUE(textOf(out("z.pdf")).contains("BN000003")) << "no number is used by a refused file";
}

} // namespace
