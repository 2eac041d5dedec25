/*
 * Exercises the state that a run's workers and the screen share, and the worker that reports into
 * it. begin() claims the run, launched workers are counted until they end, and boliao() turns true
 * when the last one has ended, while isrunning() holds until close(). Meanwhile status lines,
 * progress and failed files are written, and a reader asks changes() whether anything moved and
 * linesSince() for the lines after the last one it saw.
 */
#include "run/runstate.h"

#include "platform/filenames.h"
#include "run/runworker.h"

#include <QSemaphore>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

TEST(RunState, OneRunOfAKindAtATime)
{
    RunState run;
    run.requestStop();
    ASSERT_TRUE(run.begin());
    EXPECT_TRUE(run.isrunning());
    EXPECT_FALSE(run.stopRequested()); // a stop request made while idle is dropped
    EXPECT_FALSE(run.stopFlag());
    // A second begin() is refused while the run is claimed and must leave the claim as it is; only
    // close() makes the next one succeed.
    EXPECT_FALSE(run.begin());
    run.close();
    EXPECT_FALSE(run.isrunning());
    EXPECT_TRUE(run.begin());
}

TEST(RunState, StatusTextIsNewestFirstAndErrorsAreAppended)
{
    RunState run;
    run.prependtexttoadd("first");
    run.prependtexttoadd("second");
    EXPECT_EQ(run.texttoadd(), "second\nfirst\n");
    run.appenderrorlist("/a.pdf");
    run.appenderrorlist("/b.tif");
    EXPECT_EQ(run.errorlist(), "/a.pdf\n/b.tif\n");
    // One view carries both texts. Nothing writes between these calls, so it must equal what the
    // separate getters give.
    const RunState::View view = run.view();
    EXPECT_EQ(view.texttoadd, run.texttoadd());
    EXPECT_EQ(view.errorlist, run.errorlist());
}

TEST(RunState, ProgressFromTwoThreadsIsNotLost)
{
    RunState run;
    ASSERT_TRUE(run.begin());
    // Both workers run this same body, 20000 additions each. If reading and writing the count were
    // not one step, two threads could store the same value and the total would fall short of
    // 40000.
    auto count = [&run] {
        for (int i = 0; i < 20000; ++i)
            run.addnowvalue();
    };
    RunWorker first("first", run, count);
    RunWorker second("second", run, count);
    first.launch();
    second.launch();
    first.wait();
    second.wait();
    EXPECT_EQ(run.nowvalue(), 40000);
    EXPECT_TRUE(run.boliao());
}

// One way a worker's body can end, with the status line expected on top of the text afterwards.
struct FailureCase {
    const char *name;
    std::function<void()> body;
    QString firstLine; // empty: no failure reported
};

TEST(RunWorker, EveryWayOfEndingMarksTheRunFinished)
{
    // The int case is not a std::exception, so there is no what() text to quote and the message
    // ends without a reason. The null body makes an empty std::function; calling that would throw
    // std::bad_function_call, yet the case expects no failure line.
    const FailureCase cases[] = {
        {"returns", [] {}, QString()},
        {"throws a standard error", [] { throw std::runtime_error("cannot read page 3"); },
         "The run stopped because of an unexpected error: cannot read page 3"},
        {"throws something else", [] { throw 42; }, "The run stopped because of an unexpected error."},
        {"has no body", nullptr, QString()},
    };
    for (const FailureCase &c : cases) {
        RunState run;
        ASSERT_TRUE(run.begin());
        // Written before the launch so that the check below also shows that a failure line goes
        // above the earlier text and does not replace it.
        run.prependtexttoadd("Processing a.pdf");
        RunWorker worker("worker", run, c.body);
        ASSERT_TRUE(worker.launch());
        worker.wait();
        EXPECT_TRUE(run.boliao()) << c.name;
        EXPECT_EQ(run.activeWorkers(), 0) << c.name;
        const QString expected =
            c.firstLine.isEmpty() ? "Processing a.pdf\n" : c.firstLine + "\nProcessing a.pdf\n";
        EXPECT_EQ(run.texttoadd(), expected) << c.name;
        EXPECT_TRUE(run.isrunning()) << c.name; // the screen side closes the run
    }
}

TEST(RunWorker, RunFinishesWhenItsLastWorkerEnds)
{
    RunState run;
    ASSERT_TRUE(run.begin());
    // Starts with nothing to acquire, so the second body blocks until the release below. That
    // keeps one worker active for certain while the checks after first.wait() run.
    QSemaphore releaseSecond;
    RunWorker first("first", run, [] {});
    RunWorker second("second", run, [&releaseSecond] { releaseSecond.acquire(); });
    first.launch();
    second.launch();
    first.wait();
    EXPECT_FALSE(run.boliao());
    EXPECT_EQ(run.activeWorkers(), 1);
    releaseSecond.release();
    second.wait();
    EXPECT_TRUE(run.boliao());
}

TEST(RunWorker, ABusyWorkerIsNotStartedTwice)
{
    RunState run;
    ASSERT_TRUE(run.begin());
    QSemaphore release;
    RunWorker worker("worker", run, [&release] { release.acquire(); });
    ASSERT_TRUE(worker.launch());
    EXPECT_FALSE(worker.launch());
    // The refused launch must not be counted: there is only one body to end, and a count of 2
    // would never come back to zero.
    EXPECT_EQ(run.activeWorkers(), 1);
    release.release();
    worker.wait();
    EXPECT_TRUE(run.boliao());
    // Once its body has ended it starts again at once.
    worker.setBody([] {});
    EXPECT_TRUE(worker.launch());
    worker.wait();
    EXPECT_TRUE(run.boliao());
}

TEST(RunState, AFollowerGetsOnlyTheLinesItHasNotShown)
{
    RunState run;
    EXPECT_EQ(run.lastLine(), 0);
    // Lines are numbered from one, so position 0 asks for everything from the start.
    RunState::StatusLines none = run.linesSince(0);
    EXPECT_TRUE(none.lines.isEmpty());
    EXPECT_FALSE(none.restart);

    run.prependtexttoadd("one");
    // A line end inside a line (a file's name) shows escaped: still one line.
    run.prependtexttoadd("two\nlines");
    RunState::StatusLines first = run.linesSince(0);
    EXPECT_EQ(first.lines, (QStringList{"one\n", "two\\nlines\n"}));
    EXPECT_FALSE(first.restart);
    EXPECT_EQ(first.last, 2);

    run.prependtexttoadd("three");
    // The reader hands back the last number it was given: after 2, only the third line is new.
    RunState::StatusLines next = run.linesSince(first.last);
    EXPECT_EQ(next.lines, QStringList{"three\n"});
    EXPECT_EQ(run.linesSince(next.last).lines, QStringList{});

    // Clearing the text (Clear List) makes a follower start over, also when
    // no line has come since.
    run.settexttoadd(QString());
    RunState::StatusLines cleared = run.linesSince(next.last);
    EXPECT_TRUE(cleared.restart);
    EXPECT_TRUE(cleared.lines.isEmpty());
    run.prependtexttoadd("after");
    // Going on from the position the restart returned makes "after" an ordinary new line, with no
    // second restart.
    RunState::StatusLines after = run.linesSince(cleared.last);
    EXPECT_FALSE(after.restart);
    EXPECT_EQ(after.lines, QStringList{"after\n"});
    EXPECT_EQ(run.texttoadd(), "after\n");

    // A text set whole comes back whole.
    run.settexttoadd("All Done\n");
    EXPECT_EQ(run.texttoadd(), "All Done\n");
    EXPECT_EQ(run.linesSince(0).lines, QStringList{"All Done\n"});
}

TEST(RunState, EveryWriteTheScreenShowsCountsAsAChange)
{
    RunState run;
    // Each entry is checked alone against the count taken just before it. The last one launches
    // and ends a worker, which leaves the number of active workers as it was, yet must still show
    // as a change.
    const std::function<void(RunState &)> writes[] = {
        [](RunState &r) { r.prependtexttoadd("line"); },
        [](RunState &r) { r.setnowvalue(3); },
        [](RunState &r) { r.addnowvalue(); },
        [](RunState &r) { r.addfailedfile("/in", "a.tif"); },
        [](RunState &r) { r.settexttoadd(QString()); },
        [](RunState &r) {
            r.workerLaunched();
            r.workerEnded();
        },
    };
    for (const auto &write : writes) {
        const qint64 before = run.changes();
        write(run);
        EXPECT_GT(run.changes(), before);
    }
    // Reading must not count as a change, or a reader that polls would keep waking itself.
    const qint64 settled = run.changes();
    (void)run.texttoadd();
    (void)run.linesSince(0);
    EXPECT_EQ(run.changes(), settled);
}

TEST(RunState, FailedFilesAreListedAsFolderAndName)
{
    RunState run;
    run.addfailedfile("/in", "a.tif");
    run.addfailedfile("/in/sub/", "b c.pdf");
    // Each file once, however often it fails; a name inside another is another.
    run.addfailedfile("/in/", "a.tif");
    run.addfailedfile("/in/sub", "b c.pdf");
    run.addfailedfile("/in", "sub/b c.pdf.tif");
    // The folder's own slash is not doubled, giving "/in/a.ti". That is the beginning of
    // "/in/a.tif", already listed, so looking for duplicates by plain text search would drop it;
    // whole entries have to be compared.
    run.addfailedfile("/", "in/a.ti");
    EXPECT_EQ(run.errorlist(), "/in/a.tif\n/in/sub/b c.pdf\n/in/sub/b c.pdf.tif\n/in/a.ti\n");

    // A name's line end and bytes that are no UTF-8 show escaped, one line
    // each; the file is still listed once.
    run.seterrorlist(QString());
    run.addfailedfile("/in", platform::pathFromNative("a\nb.pdf"));
    // Byte E9 followed by "s" is not valid UTF-8, so it is listed as the four characters \xE9 and
    // not as a replacement sign, which would hide the byte the name really has.
    run.addfailedfile("/in", platform::pathFromNative("r\xE9sum\xE9.pdf"));
    run.addfailedfile("/in/", platform::pathFromNative("a\nb.pdf"));
    EXPECT_EQ(run.errorlist(), "/in/a\\nb.pdf\n/in/r\\xE9sum\\xE9.pdf\n");
}

// Quitting is a stop too: the one flag the calls a run waits on are handed
// turns true with it, and a new run keeps both.
TEST(RunState, AbandonOutlivesANewRunButStopDoesNot)
{
    RunState run;
    run.requestAbandon();
    EXPECT_TRUE(run.stopFlag());
    // begin() drops a stop asked for while idle, but not an abandon. No requestStop() is made
    // here, so the stop seen afterwards comes from the abandon alone.
    ASSERT_TRUE(run.begin());
    EXPECT_TRUE(run.stopRequested());
    EXPECT_TRUE(run.abandonRequested());
    EXPECT_TRUE(run.stopFlag());
    EXPECT_TRUE(run.abandonFlag());
}
