// Real-world PDFs that are damaged, fuzzed or oddly built (the shared folder
// of files from the wild beside the source tree), each listed as the list
// lists it and merged between two good files. A file qpdf merges (its own
// merge of the file ends with 0, or 3 for warnings) goes in with the pages
// qpdf's merge holds: the output passes qpdf --check and no line leaves the
// file out, since its bytes never change. A file qpdf cannot open gets one
// line in the user's words, and the good files are written as before. No
// file of the folder is ever changed.

#include "convert/pageranges.h"
#include "lists/fileprobe.h"
#include "lists/runtable.h"
#include "pdf/pdfrunfixture.h"
#include "support/pdfmaker.h"
#include "support/realworldfaults.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace pdfruntest;

namespace
{

constexpr int kFirstPages = 2; // a.pdf's
constexpr int kLastPages = 3;  // c.pdf's

class RealWorldFaults : public PdfRunTest, public ::testing::WithParamInterface<std::string>
{
public:
    QString fault() const { return realworldfaults::path(GetParam()); }
    QString name() const { return QString::fromStdString(GetParam()); }

    void SetUp() override
    {
        PdfRunTest::SetUp();
        if (!QFileInfo(fault()).isFile())
            GTEST_SKIP() << "the real-world files are not beside the source tree: " << fault().toStdString();
        pdfmaker::writeText(in() + "/a.pdf", kFirstPages);
        pdfmaker::writeText(in() + "/c.pdf", kLastPages);
        before = testsupport::checksum(fault());
        ASSERT_FALSE(before.isEmpty());
        // What qpdf's own merge of the file alone makes of it.
        const QString merged = dir.filePath("qpdf-merge.pdf");
        const auto qpdf =
            testsupport::runTool("qpdf", {"--no-warn", "--empty", "--pages", fault(), "--", merged});
        ASSERT_TRUE(qpdf.started);
        qpdfMerges = qpdf.exitCode == 0 || qpdf.exitCode == 3;
        qpdfPages = qpdfMerges ? info(merged, "Pages").toInt() : 0;
        if (qpdfMerges) {
            ASSERT_GT(qpdfPages, 0);
            qpdfCheck = checkExit(merged);
        }
    }

    void TearDown() override
    {
        if (!before.isEmpty()) {
            EXPECT_EQ(testsupport::checksum(fault()), before) << "the source changed";
        }
    }

    // The job rows of the files as the list makes them, and the lines of
    // those it does not list. A file the list leaves out still goes to the
    // run as a row of its own, so what the run makes of it is seen too.
    lists::JobList listed(const QStringList &paths, QStringList &lines)
    {
        std::vector<lists::FileListRow> rows;
        for (const QString &path : paths) {
            const lists::FileFacts facts =
                lists::probeFile({path, QFileInfo(path).fileName()}, lists::AddSource::FileDialogOrDrop);
            lists::LeftOut leftOut;
            const auto made =
                lists::finishRow(facts, lists::AddSource::FileDialogOrDrop, {}, {}, {}, &leftOut);
            if (made) {
                rows.push_back(*made);
                continue;
            }
            lines << leftOut.line;
            lists::FileListRow row;
            row.cells[lists::NameCell] = QFileInfo(path).fileName();
            row.cells[lists::FolderCell] = QFileInfo(path).absolutePath();
            row.cells[lists::PageCountCell] = QString::number(std::max(qpdfPages, 1));
            row.cells[lists::PageRangeCell] = QString("1-%1").arg(std::max(qpdfPages, 1));
            row.cells[lists::IsPdfCell] = "yes";
            row.cells[lists::AllPagesCell] = "yes";
            rows.push_back(row);
        }
        return lists::copyToRunTable(rows);
    }

    // The run's lines that name the file (not its page and row lines).
    QStringList linesOf(const RunState &state) const
    {
        QStringList out;
        for (const QString &line : state.texttoadd().split('\n'))
            if (line.contains(name()) && !line.endsWith(" is being Processed") &&
                !line.startsWith("Working On "))
                out << line;
        return out;
    }

    // qpdf --check's exit, and how bad it is: clean, warnings, errors.
    static int checkExit(const QString &pdf)
    {
        const auto r = testsupport::runTool("qpdf", {"--check", pdf});
        return r.started ? r.exitCode : -1;
    }
    static int severity(int exit) { return exit == 0 ? 0 : exit == 3 ? 1 : exit == 2 ? 2 : 3; }

    QByteArray before;
    int qpdfCheck = 0; // qpdf --check of qpdf's own merge
    bool qpdfMerges = false;
    int qpdfPages = 0;
};

TEST_P(RealWorldFaults, MergedBetweenTwoGoodFiles)
{
    QStringList listLines;
    ConversionRun run = baseRun(kMerge);
    run.jobs = listed({in() + "/a.pdf", fault(), in() + "/c.pdf"}, listLines);
    ASSERT_EQ(run.jobs.size(), 3u);
    const qsizetype asked = qsizetype(pageranges::threadgetpages(run.jobs[1].pagerange).size());
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    const QString merged = out() + "/All.pdf";
    const QStringList lines = linesOf(state);
    const std::string said = QString("range %1, qpdf %2 (%3, check %4): %5\nlist: %6")
                                 .arg(run.jobs[1].pagerange)
                                 .arg(qpdfPages)
                                 .arg(qpdfMerges ? "merges" : "fails")
                                 .arg(qpdfCheck)
                                 .arg(lines.join(" | "), listLines.join(" | "))
                                 .toStdString();
    ASSERT_TRUE(QFileInfo(merged).isFile()) << said;
    // As sound as qpdf's own merge of the file: what its check finds in the
    // output is the damage the file brings, no more.
    EXPECT_LE(severity(checkExit(merged)), severity(qpdfMerges ? qpdfCheck : 0)) << said;
    const int pages = info(merged, "Pages").toInt();
    EXPECT_TRUE(pageText(merged, 1).startsWith("Page 1, line 1:")) << said;
    EXPECT_TRUE(pageText(merged, pages).contains("Page 3, line 1:")) << said;
    EXPECT_FALSE(state.errorlist().contains("a.pdf")) << said;
    EXPECT_FALSE(state.errorlist().contains("c.pdf")) << said;
    if (qpdfMerges) {
        // Not left out: every page the list asked for is there but a page
        // a line names (one the file lists that libqpdf finds no page for).
        // The list counts the pages as readers count them; a page libqpdf
        // does not find among them is named too.
        qsizetype pageLines = 0;
        for (const QString &line : lines) {
            EXPECT_FALSE(line.contains("left out")) << said;
            const bool named =
                line.startsWith(name() + " Page ") || line.startsWith(name() + " has no page ");
            EXPECT_TRUE(named) << said;
            pageLines += named ? 1 : 0;
        }
        EXPECT_EQ(pages, kFirstPages + asked - pageLines + kLastPages) << said;
        EXPECT_LT(pageLines, asked) << said;
        // A file that opens without a password is never said to want one.
        EXPECT_FALSE(lines.join(' ').contains("password")) << said;
    } else if (pages == kFirstPages + kLastPages) {
        // Not taken: one line, in the user's words.
        ASSERT_EQ(lines.size(), 1) << said;
        EXPECT_FALSE(lines.front().contains("left out")) << said;
        EXPECT_FALSE(lines.front().contains("password")) << said;
        EXPECT_TRUE(state.errorlist().contains(name())) << said;
    } else {
        // Read where qpdf's merge gives up: taken, a page it does not find
        // among those the list counts named.
        for (const QString &line : lines)
            EXPECT_TRUE(line.startsWith(name() + " has no page ")) << said;
        EXPECT_EQ(pages, kFirstPages + asked - lines.size() + kLastPages) << said;
    }
}

// One PDF a file: the damaged file's own output holds its pages, as sound
// as qpdf's merge of it, and no line leaves it out.
using RealWorldFaultsAlone = RealWorldFaults;

TEST_P(RealWorldFaultsAlone, WrittenToAPdfOfItsOwn)
{
    QStringList listLines;
    ConversionRun run = baseRun(kOneFile);
    run.jobs = listed({fault()}, listLines);
    ASSERT_EQ(run.jobs.size(), 1u);
    ASSERT_TRUE(listLines.isEmpty()) << listLines.join(" | ").toStdString();
    const qsizetype asked = qsizetype(pageranges::threadgetpages(run.jobs[0].pagerange).size());
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    const QString written = out() + "/" + QFileInfo(name()).completeBaseName() + ".pdf";
    const std::string said = linesOf(state).join(" | ").toStdString();
    ASSERT_TRUE(qpdfMerges);
    ASSERT_TRUE(QFileInfo(written).isFile()) << said;
    EXPECT_EQ(info(written, "Pages").toInt(), asked) << said;
    EXPECT_LE(severity(checkExit(written)), severity(qpdfCheck)) << said;
    EXPECT_TRUE(linesOf(state).isEmpty()) << said;
    EXPECT_TRUE(state.errorlist().isEmpty()) << said;
}

INSTANTIATE_TEST_SUITE_P(Files, RealWorldFaultsAlone,
                         ::testing::Values("32e7713f_damaged-stream.pdf", "a5e86538_broken-lzw.pdf",
                                           "4314025a_bad-data-out.pdf", "4e2f534b_69977e.fuzz.pdf",
                                           "9507da7c_poppler-90-0-fuzzed.pdf"),
                         realworldfaults::caseName);

INSTANTIATE_TEST_SUITE_P(Files, RealWorldFaults, ::testing::ValuesIn(realworldfaults::files()),
                         realworldfaults::caseName);

} // namespace
