// A source changed while a PDF run reads it: replaced by a rename, rewritten
// in place with its modification time put back (as copying tools that keep
// times do), cut short, or given an incremental update; at each step of qf's
// where that can meet it (before qf reads it, while its pages are taken,
// after they are taken and before the output is written, after it is written
// and before it is read back). qf stops itself at the step (FOLVANE_QF_STOP_AT)
// and the test changes the file then, so no case races the clock.
//
// Whatever the step: the good sources' pages are all there with their text;
// the changed one is wholly as it was, wholly as it became, or left out with
// its line; every output passes qpdf --check, and no page lost its drawing;
// nothing is left behind, and no other input changed.

#include "pdf/pdfrunfixture.h"
#include "support/pdfmaker.h"
#include "support/testsupport.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <qpdf/Pl_Count.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace pdfruntest;

namespace
{

constexpr int kPages = 6;      // b.pdf's pages as the run finds it
constexpr int kNewPages = 5;   // as it is rewritten
constexpr int kGoodPages = 2;  // a.pdf's and c.pdf's
constexpr int kMidwayPage = 3; // the page after which the "take" step stops

// Pages that each say "<label> page <n>" in a standard font.
void writeTextPdf(const QString &path, const std::string &label, int pages)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    for (int n = 1; n <= pages; ++n) {
        QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /Font << >> >>");
        resources.getKey("/Font").replaceKey("/F1", font);
        pdfmaker::addPage(
            pdf, "BT /F1 24 Tf 72 700 Td (" + label + " page " + std::to_string(n) + ") Tj ET\n", resources);
    }
    pdfmaker::save(pdf, path);
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList texts(const QString &label, int pages)
{
    QStringList out;
    for (int n = 1; n <= pages; ++n)
        out << QString("%1 page %2").arg(label).arg(n);
    return out;
}

// The file with an incremental update appended that gives each page the
// drawing "Changed page <n>" (a new revision of each content stream).
QByteArray incrementallyUpdated(const QString &path)
{
    const QByteArray old = bytesOf(path);
    QPDF pdf;
    pdf.processFile(QFile::encodeName(path).constData());
    const qsizetype at = old.lastIndexOf("startxref");
    const QByteArray previous = old.mid(at + 9).trimmed().split('\n').front().trimmed();
    QByteArray update;
    QByteArray table = "xref\n";
    int n = 0;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        const QPDFObjGen content = page.getKey("/Contents").getObjGen();
        const QByteArray drawing =
            "BT /F1 24 Tf 72 700 Td (Changed page " + QByteArray::number(++n) + ") Tj ET\n";
        table += QByteArray::number(content.getObj()) + " 1\n" +
                 QByteArray::number(old.size() + update.size()).rightJustified(10, '0') + ' ' +
                 QByteArray::number(content.getGen()).rightJustified(5, '0') + " n \n";
        update += QByteArray::number(content.getObj()) + ' ' + QByteArray::number(content.getGen()) +
                  " obj\n<< /Length " + QByteArray::number(drawing.size()) + " >>\nstream\n" + drawing +
                  "\nendstream\nendobj\n";
    }
    const qint64 xref = old.size() + update.size();
    const QPDFObjGen root = pdf.getTrailer().getKey("/Root").getObjGen();
    update += table + "trailer\n<< /Size " +
              QByteArray::number(qint64(pdf.getTrailer().getKey("/Size").getIntValue())) + " /Root " +
              QByteArray::number(root.getObj()) + ' ' + QByteArray::number(root.getGen()) + " R /Prev " +
              previous + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return old + update;
}

struct Change {
    const char *how;
    bool newCanStand; // what it becomes is a whole document
    int newPages;
    std::function<void(const QString &b, const QString &rewritten)> apply;
};

const std::vector<Change> &changes()
{
    static const std::vector<Change> all = {
        {"replaced by a rename", true, kNewPages,
         [](const QString &b, const QString &rewritten) {
             ASSERT_TRUE(QFile::copy(rewritten, b + ".new"));
             ASSERT_EQ(::rename(QFile::encodeName(b + ".new").constData(), QFile::encodeName(b).constData()),
                       0);
         }},
        {"rewritten in place, its time put back", true, kNewPages,
         [](const QString &b, const QString &rewritten) {
             struct stat before {
             };
             ASSERT_EQ(::stat(QFile::encodeName(b).constData(), &before), 0);
             const QByteArray bytes = bytesOf(rewritten);
             const int fd = ::open(QFile::encodeName(b).constData(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0), bytes.size());
             ASSERT_EQ(::ftruncate(fd, bytes.size()), 0);
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::futimens(fd, times), 0);
             ::close(fd);
         }},
        {"cut short", false, 0,
         [](const QString &b, const QString &) {
             ASSERT_EQ(::truncate(QFile::encodeName(b).constData(), QFileInfo(b).size() / 2), 0);
         }},
        {"given an incremental update", true, kPages,
         [](const QString &b, const QString &) {
             const QByteArray updated = incrementallyUpdated(b);
             QFile file(b);
             ASSERT_TRUE(file.open(QIODevice::Append));
             ASSERT_EQ(file.write(updated.mid(file.size())), updated.size() - file.size());
         }},
    };
    return all;
}

// Continues every child of this process that stopped itself; the first one
// only after `change` ran. Watches until `done`.
class StoppedChildren
{
public:
    explicit StoppedChildren(std::function<void()> change)
        : m_change(std::move(change)), m_thread([this] { watch(); })
    {
    }
    ~StoppedChildren()
    {
        m_done = true;
        m_thread.join();
    }
    bool changed() const { return m_changed; }

private:
    void watch()
    {
        while (!m_done) {
            for (const int pid : testsupport::children()) {
                if (testsupport::processState(pid) != 'T')
                    continue;
                if (!m_changed) {
                    m_change();
                    m_changed = true;
                }
                ::kill(pid, SIGCONT);
            }
            ::usleep(5000);
        }
    }
    std::function<void()> m_change;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_changed{false};
    std::thread m_thread;
};

class ChangedSourceTest : public PdfRunTest
{
public:
    // Each page's text, in order.
    static QStringList pageTexts(const QString &pdf)
    {
        QStringList pages = tool("pdftotext", {pdf, "-"}).split('\f');
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
            pages.removeLast();
        for (QString &page : pages)
            page = page.trimmed();
        return pages;
    }
    // Whether every page draws something (libqpdf reads each page's
    // content streams through).
    static bool everyPageDraws(const QString &pdf)
    {
        try {
            QPDF read;
            read.processFile(QFile::encodeName(pdf).constData());
            for (QPDFObjectHandle page : read.getAllPages()) {
                Pl_Discard discard;
                Pl_Count count("drawing", &discard);
                for (QPDFObjectHandle stream : QPDFPageObjectHelper(page).getPageContents())
                    if (!stream.pipeStreamData(&count, 0, qpdf_dl_specialized))
                        return false;
                if (count.getCount() == 0)
                    return false;
            }
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }

    void runTable(const char *mode)
    {
        const QByteArray steps[] = {"read b.pdf", "take b.pdf " + QByteArray::number(kMidwayPage),
                                    "write b.pdf", "check b.pdf"};
        const QString rewritten = dir.filePath("rewritten.pdf");
        writeTextPdf(rewritten, "Changed", kNewPages);
        writeTextPdf(in() + "/a.pdf", "Alpha", kGoodPages);
        writeTextPdf(in() + "/c.pdf", "Charlie", kGoodPages);
        const QByteArray a = md5(in() + "/a.pdf"), c = md5(in() + "/c.pdf");
        for (const Change &change : changes()) {
            for (const QByteArray &step : steps) {
                SCOPED_TRACE(QString("%1, %2, at \"%3\"").arg(mode, change.how, step).toStdString());
                writeTextPdf(in() + "/b.pdf", "Bravo", kPages);
                QDir(out()).removeRecursively();
                QDir().mkpath(out());
                ConversionRun run = baseRun(mode);
                run.jobs = {row("a.pdf", "1-100"), row("b.pdf", "1-100"), row("c.pdf", "1-100")};
                RunState state;
                qputenv("FOLVANE_QF_STOP_AT", step);
                {
                    StoppedChildren children([&] { change.apply(in() + "/b.pdf", rewritten); });
                    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
                    EXPECT_TRUE(children.changed()) << "qf never came to the step";
                }
                qunsetenv("FOLVANE_QF_STOP_AT");
                const bool said = state.texttoadd().split('\n').contains(
                    "b.pdf was changed during the run and is left out");
                check(mode, change, said, state);
                EXPECT_EQ(md5(in() + "/a.pdf"), a);
                EXPECT_EQ(md5(in() + "/c.pdf"), c);
                EXPECT_TRUE(QDir::temp().entryList({"folvane-pages-*"}, QDir::Files).isEmpty());
            }
        }
    }

    // What the save folder holds after the run.
    void check(const char *mode, const Change &change, bool said, const RunState &state)
    {
        const QStringList oldB = texts("Bravo", kPages);
        const QStringList newB = change.newCanStand ? texts("Changed", change.newPages) : QStringList{"-"};
        const QStringList written = QDir(out()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString &name : written) {
            EXPECT_FALSE(name.startsWith('.')) << "a work file is left: " << name.toStdString();
            EXPECT_TRUE(checks(out() + "/" + name)) << name.toStdString();
            EXPECT_TRUE(everyPageDraws(out() + "/" + name)) << name.toStdString();
        }
        // The changed file, as it stands in the outputs: wholly as it was,
        // wholly as it became, or not there and said so.
        const auto whole = [&](const QStringList &b) {
            if (b.isEmpty()) {
                EXPECT_TRUE(said) << state.texttoadd().toStdString();
                EXPECT_TRUE(state.errorlist().contains("b.pdf")) << state.errorlist().toStdString();
            } else {
                EXPECT_TRUE(b == oldB || b == newB) << b.join(" | ").toStdString();
                EXPECT_FALSE(said) << state.texttoadd().toStdString();
            }
        };
        if (QString(mode) == kMerge) {
            ASSERT_EQ(written, QStringList{"All.pdf"}) << state.texttoadd().toStdString();
            const QStringList pages = pageTexts(out() + "/All.pdf");
            ASSERT_GE(pages.size(), 2 * kGoodPages) << pages.join(" | ").toStdString();
            EXPECT_EQ(pages.mid(0, kGoodPages), texts("Alpha", kGoodPages));
            EXPECT_EQ(pages.mid(pages.size() - kGoodPages), texts("Charlie", kGoodPages));
            whole(pages.mid(kGoodPages, pages.size() - 2 * kGoodPages));
        } else if (QString(mode) == kOneFile) {
            EXPECT_EQ(pageTexts(out() + "/a.pdf"), texts("Alpha", kGoodPages));
            EXPECT_EQ(pageTexts(out() + "/c.pdf"), texts("Charlie", kGoodPages));
            const bool there = written.contains("b.pdf");
            EXPECT_EQ(written.size(), there ? 3 : 2) << written.join(" ").toStdString();
            whole(there ? pageTexts(out() + "/b.pdf") : QStringList());
        } else {
            // One page an output: those of b.pdf written before it changed
            // stand as it was, each whole; the rest are left out with its line.
            QStringList a, b, c;
            for (const QString &name : written) {
                const QStringList page = pageTexts(out() + "/" + name);
                EXPECT_EQ(page.size(), 1) << name.toStdString();
                (name.startsWith("a_") ? a : name.startsWith("b_") ? b : c) << page.join(" | ");
            }
            EXPECT_EQ(a, texts("Alpha", kGoodPages));
            EXPECT_EQ(c, texts("Charlie", kGoodPages));
            if (b == oldB || b == newB) {
                EXPECT_FALSE(said) << state.texttoadd().toStdString();
            } else {
                EXPECT_EQ(b, oldB.mid(0, b.size())) << b.join(" | ").toStdString();
                EXPECT_TRUE(said) << state.texttoadd().toStdString();
                EXPECT_TRUE(state.errorlist().contains("b.pdf")) << state.errorlist().toStdString();
            }
        }
    }
};

TEST_F(ChangedSourceTest, MergedPdf)
{
    runTable(kMerge);
}

TEST_F(ChangedSourceTest, OnePdfPerFile)
{
    runTable(kOneFile);
}

TEST_F(ChangedSourceTest, OnePdfPerPage)
{
    runTable(kSingle);
}

} // namespace
