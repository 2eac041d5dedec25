// The PDF runs read each source as the file they read at their start: one
// replaced or changed part way through is left out with its line, never
// read as a mix of two files (changedsource_test.cpp changes it at each step
// of qf's); what is not a regular file under a listed name
// is said to be what it is; and a qf that says without end costs only what
// it was doing.

#include "pdf/pdfrunfixture.h"
#include "support/fakeqf.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <sys/resource.h>
#include <sys/stat.h>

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
    QElapsedTimer clock;
    clock.start();
    pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    EXPECT_LT(clock.elapsed(), 30000);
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
        QElapsedTimer clock;
        clock.start();
        pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
        EXPECT_LT(clock.elapsed(), 30000);
        EXPECT_TRUE(state.texttoadd().split('\n').contains(c.line)) << state.texttoadd().toStdString();
        EXPECT_FALSE(QFile::exists(out() + "/All.pdf"));
    }
}

} // namespace
