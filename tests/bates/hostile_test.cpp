// What is not a PDF under a listed name, a copy that would not read back, and
// a qf that misbehaves: each file gets its line within seconds and the run
// goes on with the next.

#include "bates/batesdocs.h"
#include "bates/batesfixture.h"
#include "bates/batesrun.h"
#include "bates/stamper.h"
#include "run/runstate.h"
#include "support/fakeqf.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <sys/stat.h>

using namespace bates;

namespace
{

using batestest::optionsWith;

class BatesHostile : public batestest::Folders
{
};

// A FIFO, a folder and a device under listed names, and a PDF on a share
// whose reads fail past its first bytes, each between good files: none is
// waited on, each gets its one line, and the numbers run on.
TEST_F(BatesHostile, WhatIsNotARegularFileOrCannotBeReadGetsItsLineAndTheRunGoesOn)
{
    ASSERT_TRUE(batesdocs::makeTextPdf(in("a.pdf"), batesdocs::DocShape{}.withPages(2)));
    ASSERT_TRUE(batesdocs::makeTextPdf(in("z.pdf")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(in("fifo.pdf")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(in("folder.pdf")));
    ASSERT_TRUE(QFile::link("/dev/zero", in("device.pdf")));
    ASSERT_TRUE(batesdocs::makeTextPdf(in("unreadable.pdf"), batesdocs::DocShape{}.withPages(2)));
    const testsupport::FailingShare share(in("unreadable.pdf"), 100, false);
    const std::vector<BatesJob> jobs{{in("a.pdf"), "a.pdf", ""},
                                     {in("fifo.pdf"), "fifo.pdf", ""},
                                     {in("folder.pdf"), "folder.pdf", ""},
                                     {in("device.pdf"), "device.pdf", ""},
                                     {in("unreadable.pdf"), "unreadable.pdf", ""},
                                     {in("z.pdf"), "z.pdf", ""}};
    RunState run;
    // Each line says its file was refused for what it is, before it was
    // opened: a pipe opened for reading would wait for a writer for good.
    batesprocessall(optionsWith(out("")), jobs, run, {});
    const QStringList lines = run.texttoadd().split('\n');
    for (const char *line :
         {"fifo.pdf could not be stamped: it is not a document file (a pipe or a device)",
          "folder.pdf could not be stamped: it is a folder, not a document",
          "device.pdf could not be stamped: it is not a document file (a pipe or a device)",
          "unreadable.pdf could not be read: input/output error"})
        EXPECT_TRUE(lines.contains(line)) << line << "\n" << run.texttoadd().toStdString();
    EXPECT_EQ(lines.filter("could not").size(), 4) << run.texttoadd().toStdString();
    EXPECT_EQ(QDir(out("")).entryList(QDir::Files), (QStringList{"a.pdf", "z.pdf"}));
    const auto text = testsupport::runTool("pdftotext", {out("z.pdf"), "-"});
    EXPECT_TRUE(text.standardOutput.contains("BN000003")) << text.standardOutput.toStdString();
}

// An encryption dictionary whose /Length misstates the key: libqpdf reads the
// source, but the copy it would write cannot be decoded. The read-back finds
// it and no copy is left.
TEST_F(BatesHostile, ACopyWhoseDrawingDoesNotReadBackIsRefused)
{
    ASSERT_TRUE(batesdocs::makeTextPdf(in("plain.pdf"), batesdocs::DocShape{}.withPages(2)));
    ASSERT_TRUE(batesdocs::encrypt(in("plain.pdf"), in("aes.pdf"), "", "owner", 128, {"--use-aes=y"}));
    QFile file(in("aes.pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    const QByteArray stated = "/Filter /Standard /Length 128";
    ASSERT_EQ(bytes.count(stated), 1);
    bytes.replace(stated, "/Filter /Standard /Length  40");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    // The source itself reads as a reader reads it.
    ASSERT_TRUE(testsupport::runTool("pdftotext", {in("aes.pdf"), "-"}).standardOutput.contains("Text2"));

    const StampResult result = stampDocument(in("aes.pdf"), "", out("aes.pdf"), optionsWith(out("")), 1);
    ASSERT_TRUE(std::holds_alternative<StampFailure>(result));
    EXPECT_EQ(std::get<StampFailure>(result).reason,
              "page 1 of its copy does not read back as the page it was made from");
    EXPECT_TRUE(QDir(out("")).isEmpty());
}

// A qf that says without end, one that dies and one that cannot be found:
// each file gets the reason, nothing is left, and the run goes on.
TEST_F(BatesHostile, AQfThatMisbehavesCostsOnlyItsFile)
{
    ASSERT_TRUE(batesdocs::makeTextPdf(in("a.pdf")));
    const struct {
        const char *what;
        QByteArray body;
        const char *reason;
    } cases[] = {
        {"says without end", "[ \"$2\" = stamp ] && exec yes",
         "the program that stamps it said more than it may and was ended"},
        {"dies", "[ \"$2\" = stamp ] && kill -KILL $$",
         "the program that stamps it ended before it was done"},
        {"sleeps", "[ \"$2\" = stamp ] && exec sleep 30",
         "the program that stamps it stopped working and was ended"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::FakeQf qf(c.body);
        qputenv("FOLVANE_STUCK_MS", "300");
        const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_STUCK_MS"); });
        pdf::QfLimits limits;
        limits.answerBytes = 1 << 20;
        // The reason says which bound ended it: what it said, or its sleep
        // past the stuck stretch, not the end of its own sleep.
        const StampResult result =
            stampDocument(in("a.pdf"), "", out("a.pdf"), optionsWith(out("")), 1, {}, limits);
        ASSERT_TRUE(std::holds_alternative<StampFailure>(result));
        EXPECT_EQ(std::get<StampFailure>(result).reason, c.reason);
        EXPECT_TRUE(QDir(out("")).isEmpty());
    }
}

// Three files, the middle one's qf misbehaving: a qf that dies once is
// replaced and its file stamped; one that dies each time is replaced once,
// then costs only that file its line; one that trickles a byte a second or
// sleeps without a word costs only that file its line, after one stuck
// stretch: it is not tried again. The numbers run on through every file
// that is stamped.
TEST_F(BatesHostile, AQfThatDiesOnceIsReplacedAndOneThatHangsCostsOnlyItsFile)
{
    ASSERT_TRUE(batesdocs::makeTextPdf(in("a.pdf"), batesdocs::DocShape{}.withPages(2)));
    ASSERT_TRUE(batesdocs::makeTextPdf(in("b.pdf")));
    ASSERT_TRUE(batesdocs::makeTextPdf(in("c.pdf"), batesdocs::DocShape{}.withPages(2)));
    // The stamp job reads its input through a descriptor: its name is the
    // descriptor's.
    const QByteArray onB = "fd=$(printf '%s\\n' \"$@\" | sed -n '/^--input-fd$/{n;p;}')\n"
                           "case \"$(readlink /proc/$$/fd/$fd)\" in */b.pdf)\n";
    using testsupport::FakeQf;
    const struct {
        const char *what;
        QByteArray body;
        const char *line; // b.pdf's, or "" when it is stamped
        int onB = 0;      // the qf that met b.pdf, and ended or hung on it
    } cases[] = {
        {"killed on its first job", "[ \"$2\" = stamp ] && " + FakeQf::onFirst("kill -KILL $$"), ""},
        {"dies on b.pdf each time", onB + FakeQf::noted("kill -KILL $$") + ";; esac",
         "b.pdf could not be stamped: the program that stamps it ended before it was done", 2},
        {"trickles on b.pdf", onB + FakeQf::noted(testsupport::kTricklesForEver) + ";; esac",
         "b.pdf could not be stamped: the program that stamps it stopped working and was ended", 1},
        {"silent on b.pdf", onB + FakeQf::noted(testsupport::kSilentForEver) + ";; esac",
         "b.pdf could not be stamped: the program that stamps it stopped working and was ended", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::removeAll(out(""));
        ASSERT_TRUE(QDir().mkpath(out("")));
        testsupport::FakeQf qf(c.body);
        qputenv("FOLVANE_STUCK_MS", testsupport::kTestStuckMs);
        const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_STUCK_MS"); });
        RunState run;
        batesprocessall(optionsWith(out("")),
                        {{in("a.pdf"), "a.pdf", ""}, {in("b.pdf"), "b.pdf", ""}, {in("c.pdf"), "c.pdf", ""}},
                        run, {});
        const QStringList lines = run.texttoadd().split('\n', Qt::SkipEmptyParts);
        const bool stamped = !*c.line;
        EXPECT_EQ(qf.timesNoted(), c.onB) << run.texttoadd().toStdString();
        EXPECT_EQ(lines.filter("could not").size(), stamped ? 0 : 1) << run.texttoadd().toStdString();
        if (!stamped) {
            EXPECT_TRUE(lines.contains(c.line)) << run.texttoadd().toStdString();
        }
        EXPECT_EQ(QDir(out("")).entryList(QDir::Files | QDir::Hidden),
                  (stamped ? QStringList{"a.pdf", "b.pdf", "c.pdf"} : QStringList{"a.pdf", "c.pdf"}));
        const auto text = [&](const QString &name) {
            return testsupport::runTool("pdftotext", {out(name), "-"}).standardOutput;
        };
        EXPECT_TRUE(text("a.pdf").contains("BN000001")) << text("a.pdf").toStdString();
        EXPECT_TRUE(text("a.pdf").contains("BN000002")) << text("a.pdf").toStdString();
        if (stamped) {
            EXPECT_TRUE(text("b.pdf").contains("BN000003")) << text("b.pdf").toStdString();
        }
        const int next = stamped ? 4 : 3;
        for (const int number : {next, next + 1}) {
            const QByteArray word = "BN" + QByteArray::number(number).rightJustified(6, '0');
            EXPECT_TRUE(text("c.pdf").contains(word)) << word.constData() << text("c.pdf").toStdString();
        }
        EXPECT_FALSE(text("c.pdf").contains("BN" + QByteArray::number(next + 2).rightJustified(6, '0')));
    }
}

// A qf that answers that it stamped the middle file but left its copy empty,
// cut short or a page short: that copy is not published under any name, the
// file gets one line and uses no numbers, and the files around it are
// stamped as before.
TEST_F(BatesHostile, ACopyQfSaysItWroteIsPublishedOnlyWhenItOpensWithItsPages)
{
    for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
        ASSERT_TRUE(batesdocs::makeTextPdf(in(name), batesdocs::DocShape{}.withPages(2)));
    // The stamp job reads its input through a descriptor: its name is the
    // descriptor's.
    const QByteArray onB =
        "readlink \"/proc/$$/fd/$(printf '%s\\n' \"$@\" | sed -n '/^--input-fd$/{n;p;}')\" |"
        " grep -q '/b\\.pdf$'";
    for (const testsupport::QfLie &lie : testsupport::kQfLies) {
        SCOPED_TRACE(lie.what);
        testsupport::removeAll(out(""));
        ASSERT_TRUE(QDir().mkpath(out("")));
        testsupport::FakeQf qf(testsupport::FakeQf::lyingAbout(out(""), lie.body, onB));
        RunState run;
        batesprocessall(optionsWith(out("")),
                        {{in("a.pdf"), "a.pdf", ""}, {in("b.pdf"), "b.pdf", ""}, {in("c.pdf"), "c.pdf", ""}},
                        run, {});
        const QStringList lines = run.texttoadd().split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.filter("could not").size(), 1) << run.texttoadd().toStdString();
        EXPECT_TRUE(lines.contains("b.pdf could not be stamped: the copy cannot be written: the written file "
                                   "does not read back with every page"))
            << run.texttoadd().toStdString();
        EXPECT_EQ(QDir(out("")).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.pdf", "c.pdf"}));
        const auto text = [&](const QString &name) {
            return testsupport::runTool("pdftotext", {out(name), "-"}).standardOutput;
        };
        for (const auto &[name, numbers] : {std::pair{"a.pdf", QList<QByteArray>{"BN000001", "BN000002"}},
                                            {"c.pdf", {"BN000003", "BN000004"}}})
            for (const QByteArray &number : numbers)
                EXPECT_TRUE(text(name).contains(number)) << name << " " << number.constData();
    }
}

} // namespace
