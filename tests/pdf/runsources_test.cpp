// The PDF runs read each source as the file they read at their start: one
// replaced or changed part way through is left out with its line, never
// read as a mix of two files (changedsource_test.cpp changes it at each step
// of qf's); what is not a regular file under a listed name
// is said to be what it is; a qf that says without end costs only what
// it was doing; and a qf that ends while it reads a source costs that
// source alone.

#include "pdf/pdfrunfixture.h"
#include "support/fakeqf.h"
#include "support/testsupport.h"

#include <QRegularExpression>
#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace pdfruntest;

namespace
{

// b.pdf is changed when the first output is written (the run's writer
// starts), after the run read every source and before it reads b's row.
TEST_F(PdfRunTest, ASourceChangedPartWayIsLeftOutWithItsLine)
{
    ASSERT_TRUE(docmaker::makePdf(in() + "/a.pdf", 2));
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("other.pdf"), 1, {}, 300, 400));
    const QByteArray other = QFile::encodeName(dir.filePath("other.pdf"));
    const QByteArray b = QFile::encodeName(in() + "/b.pdf");
    const struct {
        const char *how;
        QByteArray change;
    } changes[] = {
        {"rewritten in place", "cp '" + other + "' '" + b + "'"},
        {"replaced by another file", "cp '" + other + "' '" + b + ".new' && mv '" + b + ".new' '" + b + "'"},
    };
    const struct {
        const char *mode;
        QStringList written; // what stands in the save folder: a.pdf's pages
    } modes[] = {
        {kOneFile, {"a.pdf"}},
        {kSingle, {"a_001.pdf", "a_002.pdf"}},
        {kMerge, {"All.pdf"}},
    };
    for (const auto &change : changes) {
        for (const auto &mode : modes) {
            SCOPED_TRACE(QString("%1, %2").arg(change.how, mode.mode).toStdString());
            ASSERT_TRUE(docmaker::makePdf(in() + "/b.pdf", 3));
            QDir(out()).removeRecursively();
            QDir().mkpath(out());
            testsupport::FakeQf qf("[ \"$2\" = serve ] && " + change.change);
            ConversionRun run = baseRun(mode.mode);
            run.jobs = {row("a.pdf", "1-2"), row("b.pdf", "1-3")};
            RunState state;
            pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
            EXPECT_TRUE(
                state.texttoadd().split('\n').contains("b.pdf was changed during the run and is left out"))
                << state.texttoadd().toStdString();
            EXPECT_TRUE(state.errorlist().contains("b.pdf")) << state.errorlist().toStdString();
            EXPECT_EQ(QDir(out()).entryList(QDir::Files, QDir::Name), mode.written);
            for (const QString &written : mode.written)
                EXPECT_TRUE(checks(out() + "/" + written)) << written.toStdString();
            if (QString(mode.mode) == kMerge) {
                EXPECT_EQ(info(out() + "/All.pdf", "Pages"), "2");
            }
        }
    }
}

// The run holds each source's descriptor from its start to its end, up to
// half the files it may have open; a merge of more sources than that reads
// the rest by their paths, every page there, and lets every descriptor go.
TEST_F(PdfRunTest, MoreSourcesThanDescriptorsAreReadByPathAndNoneIsKept)
{
    constexpr int kSources = 40;
    ConversionRun run = baseRun(kMerge);
    for (int i = 0; i < kSources; ++i) {
        const QString name = QString("s%1.pdf").arg(i, 2, 10, QChar('0'));
        ASSERT_TRUE(docmaker::makePdf(in() + "/" + name, 1, {}, 100 + i, 100));
        run.jobs.push_back(row(name, "1"));
    }
    // The descriptors of this process open on a source.
    const auto sourcesOpen = [this] {
        int n = 0;
        for (const QFileInfo &fd :
             QDir("/proc/self/fd").entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            n += fd.symLinkTarget().startsWith(in()) ? 1 : 0;
        return n;
    };
    struct rlimit before {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    struct rlimit fewer = before;
    fewer.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &fewer), 0);
    RunState state;
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    EXPECT_EQ(sourcesOpen(), 0);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_TRUE(checks(out() + "/All.pdf")) << state.texttoadd().toStdString();
    EXPECT_EQ(info(out() + "/All.pdf", "Pages"), QString::number(kSources));
    EXPECT_TRUE(state.errorlist().isEmpty()) << state.errorlist().toStdString();
    // Each page is its source's: the widths run 100, 101, ...
    const QString sizes = tool("pdfinfo", {"-f", "1", "-l", QString::number(kSources), out() + "/All.pdf"});
    for (int i = 0; i < kSources; i += 7)
        EXPECT_TRUE(sizes.contains(
            QRegularExpression(QString("Page +%1 size: +%2 x 100 pts").arg(i + 1).arg(100 + i))))
            << i << sizes.toStdString();
}

// A FIFO, a folder and a device under PDF names between two good files: none
// is waited on, each says what it is, and the good pages are merged.
TEST_F(PdfRunTest, WhatIsNotARegularFileGetsItsLineAndTheMergeGoesOn)
{
    ASSERT_TRUE(docmaker::makePdf(in() + "/a.pdf", 2));
    ASSERT_TRUE(docmaker::makePdf(in() + "/z.pdf", 1));
    ASSERT_EQ(::mkfifo(QFile::encodeName(in() + "/fifo.pdf").constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(in() + "/folder.pdf"));
    ASSERT_TRUE(QFile::link("/dev/zero", in() + "/device.pdf"));
    ConversionRun run = baseRun(kMerge);
    run.jobs = {row("a.pdf", "1-2"), row("fifo.pdf", "1"), row("folder.pdf", "1"), row("device.pdf", "1"),
                row("z.pdf", "1")};
    RunState state;
    // Each line says its file was refused for what it is, before it was
    // opened: a pipe opened for reading would wait for a writer for good.
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    const QStringList lines = state.texttoadd().split('\n');
    for (const char *line :
         {"fifo.pdf is not a document file (a pipe or a device)", "folder.pdf is a folder, not a document",
          "device.pdf is not a document file (a pipe or a device)"})
        EXPECT_TRUE(lines.contains(line)) << line << "\n" << state.texttoadd().toStdString();
    ASSERT_TRUE(checks(out() + "/All.pdf")) << state.texttoadd().toStdString();
    EXPECT_EQ(info(out() + "/All.pdf", "Pages"), "3");
}

// A qf that prints without end, reading the sources or writing the output:
// it is ended at its limit and the line says so.
TEST_F(PdfRunTest, AQfThatSaysWithoutEndIsEndedWithALine)
{
    ASSERT_TRUE(docmaker::makePdf(in() + "/a.pdf", 2));
    const struct {
        const char *task;
        const char *line;
    } cases[] = {
        {"source",
         "a.pdf could not be loaded: the program that reads it said more than it may and was ended"},
        {"serve",
         "All.pdf could not be written: the program that writes it said more than it may and was ended"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.task);
        testsupport::FakeQf qf(QByteArray("[ \"$2\" = ") + c.task + " ] && exec yes");
        ConversionRun run = baseRun(kMerge);
        run.jobs = {row("a.pdf", "1-2")};
        RunState state;
        pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
        // Ended by what it said, which the line names.
        EXPECT_TRUE(state.texttoadd().split('\n').contains(c.line)) << state.texttoadd().toStdString();
        EXPECT_FALSE(QFile::exists(out() + "/All.pdf"));
    }
}

// Kills, while it lives, every child of this process that stopped itself
// (a qf at the step FOLVANE_QF_STOP_AT names), as a qf ended from outside
// part way through its job.
class KillsStoppedChildren
{
public:
    KillsStoppedChildren()
        : m_thread([this] {
              while (!m_done) {
                  for (const int pid : testsupport::children())
                      if (testsupport::processState(pid) == 'T') {
                          ::kill(pid, SIGKILL);
                          ++m_killed;
                      }
                  ::usleep(5000);
              }
          })
    {
    }
    ~KillsStoppedChildren()
    {
        m_done = true;
        m_thread.join();
    }
    int killed() const { return m_killed; }

private:
    std::atomic<bool> m_done{false};
    std::atomic<int> m_killed{0};
    std::thread m_thread;
};

// A qf ended while it reads the run's sources, or while a build takes a
// source's pages, costs no other source: the sources it had read stand, the
// one it was reading is tried once more in a fresh qf, and a source that
// ends every qf that reads it is left out with its line while every other
// page is written. Each start of a qf of the named job stops (and is
// killed) at the step its row gives; the pages are told apart by their
// widths: a.pdf's 100 points, b.pdf's 200, c.pdf's 300.
TEST_F(PdfRunTest, AQfEndedWhileItReadsASourceCostsThatSourceAlone)
{
    ASSERT_TRUE(docmaker::makePdf(in() + "/a.pdf", 2, {}, 100, 100));
    ASSERT_TRUE(docmaker::makePdf(in() + "/b.pdf", 3, {}, 200, 100));
    ASSERT_TRUE(docmaker::makePdf(in() + "/c.pdf", 1, {}, 300, 100));
    const QStringList all{"100", "100", "200", "200", "200", "300"};
    const QStringList withoutB{"100", "100", "300"};
    const char *bLine = "b.pdf could not be loaded: the program that reads it ended before it was done";
    const struct {
        const char *what;
        const char *job;    // the task of the qf that is ended
        QByteArray stops;   // the step of each start of it, in turn; the last for every later one
        QStringList widths; // of the merged pages
        const char *line;   // said of b.pdf, or none
    } cases[] = {
        // The second qf ends on a source the first had read: it stands.
        {"sources: ended at b, then at a", "source", "read b.pdf\nread a.pdf\n-", all, nullptr},
        {"sources: b ends every reader", "source", "read b.pdf", withoutB, bLine},
        {"build: b ends every build", "serve", "take b.pdf 1", withoutB, bLine},
    };
    for (const auto &c : cases) {
        for (const char *mode : {kMerge, kOneFile}) {
            SCOPED_TRACE(std::string(c.what) + ", " + mode);
            QDir(out()).removeRecursively();
            QDir().mkpath(out());
            // The n-th start of a qf of the job takes the n-th line of "stops".
            testsupport::FakeQf qf(
                "if [ \"$2\" = " + QByteArray(c.job) +
                " ]; then\n"
                "  here=\"$(dirname \"$0\")\"; echo >> \"$here/starts\"\n"
                "  n=$(wc -l < \"$here/starts\"); step=$(sed -n \"${n}p\" \"$here/stops\")\n"
                "  [ -n \"$step\" ] || step=$(tail -n 1 \"$here/stops\")\n"
                "  [ \"$step\" = - ] || export FOLVANE_QF_STOP_AT=\"$step\"\n"
                "fi");
            QFile stops(qf.file("stops"));
            ASSERT_TRUE(stops.open(QIODevice::WriteOnly));
            stops.write(c.stops + '\n');
            stops.close();
            ConversionRun run = baseRun(mode);
            run.jobs = {row("a.pdf", "1-2"), row("b.pdf", "1-3"), row("c.pdf", "1")};
            RunState state;
            {
                KillsStoppedChildren killer;
                pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
                EXPECT_GE(killer.killed(), 1) << "no qf came to its step";
            }
            const QStringList lines = state.texttoadd().split('\n');
            const std::string said = state.texttoadd().toStdString();
            EXPECT_EQ(lines.contains(bLine), c.line != nullptr) << said;
            EXPECT_EQ(state.errorlist().contains("b.pdf"), c.line != nullptr) << said;
            EXPECT_FALSE(state.errorlist().contains("a.pdf")) << said;
            EXPECT_FALSE(state.errorlist().contains("c.pdf")) << said;
            QStringList outputs;
            for (const QString &name : QDir(out()).entryList(QDir::Files | QDir::Hidden, QDir::Name))
                outputs << out() + "/" + name;
            QStringList widths;
            for (const QString &output : outputs) {
                EXPECT_TRUE(checks(output)) << output.toStdString();
                const QString sizes = tool("pdfinfo", {"-f", "1", "-l", "99", output});
                QRegularExpressionMatchIterator it =
                    QRegularExpression("Page +\\d+ size: +(\\d+) x 100 pts").globalMatch(sizes);
                while (it.hasNext())
                    widths << it.next().captured(1);
            }
            EXPECT_EQ(widths, c.widths) << said;
            // Merged: All.pdf; else one a file, but b.pdf's when it is left out.
            EXPECT_EQ(outputs.size(), QString(mode) == kMerge ? 1
                                      : c.line                ? 2
                                                              : 3)
                << outputs.join(' ').toStdString();
        }
    }
}

} // namespace
