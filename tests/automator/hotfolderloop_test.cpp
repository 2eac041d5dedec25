// The hot-folder loop end to end over real files, with a stand-in TIFF writer,
// a pace of milliseconds and a clock the test moves.

#include "automator/hotfolderloop.h"
#include "automator/wakeup.h"
#include "logblocks.h"
#include "pagehelper/pagehelperpool.h"
#include "platform/child.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/publisher.h"
#include "recordfaults.h"
#include "refusingshare.h"
#include "stubwriter.h"
#include "support/brokenreader.h"
#include "support/qstringprint.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace automator;

namespace
{

constexpr int kDpi = 9; // small pages: 612 x 792 points become 77 x 99 pixels

// How long a test waits for the loop at most: far longer than a busy machine
// takes for a page, far shorter than a loop period that only the folder
// watch or a stop may cut short.
constexpr int kWaitMs = 20000;

struct Bench {
    QTemporaryDir root;
    QDir hot, save, move;
    AutomatorOptions options;
    StubWriter stub;
    QStringList log; // oldest first
    std::atomic<bool> stop{false};
    Wakeup wakeup;
    std::unique_ptr<HotFolderLoop> loop;
    // The loop's clock: each pass moves it on by `step`.
    std::atomic<qint64> clockMs{0};
    qint64 step = 100;
    LoopTiming timing{200, 20, 500, 1, {}};

    Bench()
    {
        QDir(root.path()).mkpath("hot");
        QDir(root.path()).mkpath("save");
        QDir(root.path()).mkpath("move");
        hot.setPath(root.filePath("hot"));
        save.setPath(root.filePath("save"));
        move.setPath(root.filePath("move"));
        options.adpi = QString::number(kDpi);
        options.atiffcompression = "LZW";
        options.aquality = 70;
        options.ahotfolder = hot.path() + "/";
        options.asavein = save.path() + "/";
        options.amovefolder = move.path() + "/";
    }

    // The loop running on a thread of its own; ended as the bench is, even
    // when an assertion leaves the test early.
    std::unique_ptr<QThread> runner;
    void start()
    {
        runner.reset(QThread::create([this] { loop->run(); }));
        runner->start();
    }
    bool end(int ms)
    {
        stop = true;
        wakeup.wake();
        return runner->wait(ms);
    }
    ~Bench()
    {
        if (runner && !runner->isFinished())
            end(kWaitMs);
    }

    HotFolderLoop &make()
    {
        LoopTiming own = timing;
        own.clock = [this] { return qint64(clockMs); };
        loop = std::make_unique<HotFolderLoop>(
            options, stub.writer(),
            [this](const QString &line) {
                QMutexLocker lock(&logMutex);
                log << line;
                lineGiven.wakeAll();
            },
            stop, wakeup, own);
        return *loop;
    }
    QMutex logMutex;
    QWaitCondition lineGiven;
    // Waits until the loop has given `line`, or a few seconds have passed.
    bool waitLogged(const QString &line)
    {
        QMutexLocker lock(&logMutex);
        QDeadlineTimer deadline(10000);
        while (!log.contains(line))
            if (!lineGiven.wait(&logMutex, deadline))
                return false;
        return true;
    }
    // Two looks: what was there at the first is taken at the second.
    void passes(int n = 2)
    {
        if (!loop)
            make();
        for (int i = 0; i < n; ++i) {
            loop->pass();
            clockMs += step;
        }
    }
    bool pdf(const QString &name, int pages, const QString &title = {})
    {
        return docmaker::makePdf(hot.filePath(name), pages, {title.isEmpty() ? name : title, "", "", "", ""});
    }
    QStringList files(const QDir &dir) const
    {
        return dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    int logged(const QString &part) const { return log.filter(part).size(); }
    // A new start, of a PDF converted once whose TIFF stands: it is only
    // taken out of the hot folder, with `line` alone, and not converted again.
    void onlyTakenOutAtTheNextStart(const QStringList &moveHolds, const QString &line)
    {
        stop = false;
        log.clear();
        make();
        passes(3);
        EXPECT_EQ(stub.totalCalls(), 1);
        EXPECT_EQ(files(save), QStringList{"doc.tif"});
        EXPECT_EQ(files(hot), QStringList());
        EXPECT_EQ(files(move), moveHolds);
        EXPECT_EQ(log, QStringList{QString(line).replace("%move", move.path())})
            << log.join("\n").toStdString();
    }
};

int tiffPages(const QString &path)
{
    const auto info = testsupport::runTool("tiffinfo", {path});
    return QString::fromUtf8(info.standardOutput).count("TIFF Directory at offset");
}

// Makes a file undeletable where this process can: immutable as root, a
// read-only folder otherwise.
bool makeUnremovable(const QString &file, const QString &folder, bool on)
{
    return testsupport::makeUnchangeable(::geteuid() == 0 ? file : folder, on);
}

// Whether the file shows up in time.
bool appears(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(path) && clock.elapsed() < kWaitMs)
        QThread::yieldCurrentThread();
    return QFile::exists(path);
}

} // namespace

TEST(HotFolderLoop, ABurstIsConvertedExactlyOnceEachWithEveryPage)
{
    Bench b;
    for (int n = 1; n <= 12; ++n)
        ASSERT_TRUE(b.pdf(QString("doc%1.pdf").arg(n), 1 + n % 4));
    ASSERT_TRUE(b.pdf("same.pdf", 2, "lower"));
    ASSERT_TRUE(b.pdf("same.PDF", 3, "upper"));
    b.passes(4);

    EXPECT_EQ(b.files(b.hot), QStringList());
    EXPECT_EQ(b.stub.totalCalls(), 14);
    for (int n = 1; n <= 12; ++n) {
        EXPECT_EQ(tiffPages(b.save.filePath(QString("doc%1.tif").arg(n))), 1 + n % 4) << n;
        EXPECT_EQ(b.logged(QString("Converting doc%1.pdf to doc%1.tif").arg(n)), 1);
        EXPECT_EQ(b.logged(QString("Removing doc%1.pdf").arg(n)), 1);
    }
    // "same.pdf" and "same.PDF" both keep their pages under two names.
    QList<int> samePages{tiffPages(b.save.filePath("same.tif")), tiffPages(b.save.filePath("same (2).tif"))};
    std::sort(samePages.begin(), samePages.end());
    EXPECT_EQ(samePages, QList<int>({2, 3}));
    EXPECT_TRUE(b.files(b.save).filter(QRegularExpression("^\\.")).isEmpty()); // no work file left
}

TEST(HotFolderLoop, NothingIsTakenBeforeTwoLooksSawItUnchanged)
{
    Bench b;
    ASSERT_TRUE(b.pdf("a.pdf", 1));
    b.passes(1);
    EXPECT_EQ(b.stub.totalCalls(), 0);
    EXPECT_TRUE(b.log.isEmpty());
    b.passes(1);
    EXPECT_EQ(b.stub.totalCalls(), 1);
}

TEST(HotFolderLoop, ASlowWriterIsConvertedOnceWhenCompleteWithEveryPage)
{
    Bench b;
    QByteArray whole;
    {
        QTemporaryDir elsewhere;
        ASSERT_TRUE(docmaker::makePdf(elsewhere.filePath("w.pdf"), 5));
        QFile source(elsewhere.filePath("w.pdf"));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        whole = source.readAll();
    }
    QFile writer(b.hot.filePath("slow.pdf"));
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    const int chunk = int(whole.size() / 4) + 1;
    for (int at = 0; at < whole.size(); at += chunk) {
        writer.write(whole.mid(at, chunk));
        writer.flush();
        b.passes(3); // the writer pauses for longer than the settle delay
        EXPECT_EQ(b.stub.totalCalls(), 0);
    }
    writer.close();
    b.passes(2);
    EXPECT_EQ(b.stub.totalCalls(), 1);
    EXPECT_EQ(tiffPages(b.save.filePath("slow.tif")), 5);
    EXPECT_FALSE(b.hot.exists("slow.pdf"));
    EXPECT_EQ(b.logged("faulty"), 0);
}

TEST(HotFolderLoop, RejectedFilesAreParkedOnceWithoutLooping)
{
    Bench b;
    QTemporaryDir work;
    ASSERT_TRUE(docmaker::makePdf(work.filePath("plain.pdf"), 2));
    ASSERT_TRUE(
        docmaker::encryptPdf(work.filePath("plain.pdf"), b.hot.filePath("locked.pdf"), "user", "owner", 256));
    ASSERT_TRUE(
        docmaker::encryptPdf(work.filePath("plain.pdf"), b.hot.filePath("owneronly.pdf"), "", "owner", 128));
    ASSERT_TRUE(docmaker::writeBytes(b.hot.filePath("text.pdf"), "just some text\n"));
    ASSERT_TRUE(docmaker::writeBytes(b.hot.filePath("empty.pdf"), ""));
    QDir(b.hot.filePath("Automator_Error")).mkpath(".");
    ASSERT_TRUE(docmaker::writeBytes(b.hot.filePath("Automator_Error/locked.pdf"), "earlier"));

    const QString errors = b.hot.filePath("Automator_Error");
    b.passes(2);
    // Locked at once, under the next free name; faulty ones are looked at again first.
    EXPECT_EQ(b.log
                  .filter("locked.pdf is password protected and cannot be processed and moved to " + errors +
                          "/locked (2).pdf")
                  .size(),
              1);
    EXPECT_TRUE(b.hot.exists("text.pdf"));
    EXPECT_EQ(b.logged("faulty"), 0);
    b.passes(6);
    for (const char *name : {"text.pdf", "empty.pdf"})
        EXPECT_EQ(
            b.log.filter(QString(name) + " is faulty and cannot be processed and moved to " + errors).size(),
            1)
            << name;
    EXPECT_EQ(b.files(QDir(errors)), QStringList({"empty.pdf", "locked (2).pdf", "locked.pdf", "text.pdf"}));
    // The owner password alone does not lock the pages: converted.
    EXPECT_EQ(tiffPages(b.save.filePath("owneronly.tif")), 2);
    EXPECT_EQ(b.stub.totalCalls(), 1);
    EXPECT_EQ(b.files(b.hot), QStringList());
}

TEST(HotFolderLoop, ADocumentThatEndsItsPageReaderIsParkedAndTheLoopGoesOn)
{
    // The reader answers for every document what it finds (one page and its
    // name as the title, whatever the file holds) and dies on the one whose
    // name says so: that file is faulty, parked once quiet, and the next one
    // is converted as the reader found it, not as this process would.
    platform::PageHelperPool reader({FOLVANE_FAKE_HELPER, 1, 1024});
    Bench b;
    b.timing.reader = &reader;
    ASSERT_TRUE(b.pdf("a-crash.pdf", 2));
    ASSERT_TRUE(b.pdf("b.pdf", 3, "inside the file"));
    b.passes(2);
    EXPECT_EQ(b.logged("faulty"), 0);
    EXPECT_TRUE(b.hot.exists("a-crash.pdf"));
    EXPECT_EQ(tiffPages(b.save.filePath("b.tif")), 1);
    EXPECT_EQ(b.stub.calls.value("b"), 1);
    EXPECT_EQ(b.stub.totalCalls(), 1);
    b.passes(6);
    const QString errors = b.hot.filePath("Automator_Error");
    EXPECT_EQ(b.logged("a-crash.pdf is faulty and cannot be processed and moved to " + errors), 1)
        << b.log.join(" | ").toStdString();
    EXPECT_EQ(b.files(QDir(errors)), QStringList({"a-crash.pdf"}));
    EXPECT_EQ(b.files(b.hot), QStringList());
    EXPECT_EQ(b.stub.totalCalls(), 1);
}

// A page reader that is broken itself, whatever it reads (one that ends at
// once, one that never answers): good PDFs are neither parked as faulty nor
// converted, each stays in the hot folder with one line that blames the
// reader, and is tried again later, not only when it changes: once the
// reader works again, every one is converted.
TEST(HotFolderLoop, ABrokenPageReaderLeavesGoodPdfsWhereTheyAreAndTriesThemAgain)
{
    for (const char *fault : testsupport::BrokenReader::faults) {
        SCOPED_TRACE(fault);
        std::optional<testsupport::BrokenReader> broken(std::in_place, fault);
        platform::PageHelperPool reader({FOLVANE_FAKE_HELPER, 1});
        Bench b;
        b.timing.reader = &reader;
        const QStringList names{"good-a.pdf", "good-b.pdf", "good-c.pdf"};
        for (const QString &name : names)
            ASSERT_TRUE(b.pdf(name, 2));
        b.passes(8);
        for (const QString &name : names)
            EXPECT_EQ(b.logged(name +
                               " cannot be converted now: the page reader of Folvane failed. It stays in "
                               "the Hot Folder and is tried again later."),
                      1)
                << b.log.join(" | ").toStdString();
        EXPECT_EQ(b.logged("faulty"), 0);
        EXPECT_EQ(b.files(b.hot), names);
        EXPECT_FALSE(b.hot.exists("Automator_Error"));
        EXPECT_EQ(b.stub.totalCalls(), 0);

        // The reader works again: the files are taken at a later look, unchanged.
        broken.reset();
        b.step = 60 * 1000;
        b.passes(3);
        EXPECT_EQ(b.stub.totalCalls(), 3) << b.log.join(" | ").toStdString();
        EXPECT_EQ(b.files(b.hot), QStringList());
        EXPECT_EQ(b.logged("the page reader of Folvane failed"), 3) << "said once each";
    }
}

TEST(HotFolderLoop, AFileThatChangesWhileStillUnreadableStartsAfresh)
{
    Bench b;
    ASSERT_TRUE(docmaker::writeBytes(b.hot.filePath("a.pdf"), "%PDF-1.4 part"));
    b.passes(3); // two failed looks
    ASSERT_TRUE(docmaker::makePdf(b.hot.filePath("a.pdf"), 2));
    b.passes(3);
    EXPECT_EQ(b.logged("faulty"), 0);
    EXPECT_EQ(tiffPages(b.save.filePath("a.tif")), 2);
}

TEST(HotFolderLoop, MoveOriginalNeverReplacesAFileInTheMoveFolder)
{
    Bench b;
    b.options.aafterprocessing = 1;
    ASSERT_TRUE(docmaker::writeBytes(b.move.filePath("a.pdf"), "older"));
    ASSERT_TRUE(docmaker::writeBytes(b.save.filePath("a.tif"), "older tiff"));
    ASSERT_TRUE(b.pdf("a.pdf", 2));
    ASSERT_TRUE(b.pdf("b.pdf", 1));
    b.passes();

    EXPECT_EQ(b.files(b.move), QStringList({"a (2).pdf", "a.pdf", "b.pdf"}));
    EXPECT_EQ(b.files(b.save), QStringList({"a (2).tif", "a.tif", "b.tif"}));
    QFile kept(b.move.filePath("a.pdf"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("older"));
    EXPECT_EQ(tiffPages(b.save.filePath("a (2).tif")), 2);
    EXPECT_EQ(b.logged("Converting a.pdf to a (2).tif"), 1);
    EXPECT_EQ(b.logged("Moving a.pdf to " + b.move.filePath("a (2).pdf")), 1);
    EXPECT_EQ(b.logged("Moving b.pdf to " + b.move.path() + "/"), 1);
    EXPECT_EQ(b.files(b.hot), QStringList());
}

TEST(HotFolderLoop, WithoutASaveFolderTheTiffsStayInTheHotFolderAndAreNotTakenAgain)
{
    Bench b;
    b.options.asavein.clear();
    ASSERT_TRUE(b.pdf("a.pdf", 1));
    b.passes(4);
    EXPECT_EQ(b.files(b.hot), QStringList({"a.tif"}));
    EXPECT_EQ(b.stub.totalCalls(), 1);
}

TEST(HotFolderLoop, UnusableFoldersKeepThePdfsAndAreReportedOnce)
{
    struct Row {
        const char *what;
        int after;
        const char *saveIn; // under the root; a file named so stands in the way
        const char *moveIn;
        const char *message;
    };
    const Row rows[] = {
        {"save folder is a file", 0, "blocked/save", "move", "The Save In Folder"},
        {"move folder missing", 1, "save", "gone", "The Move In Folder"},
    };
    for (const Row &row : rows) {
        Bench b;
        ASSERT_TRUE(docmaker::writeBytes(b.root.filePath("blocked"), "a file"));
        b.options.aafterprocessing = row.after;
        b.options.asavein = b.root.filePath(row.saveIn);
        b.options.amovefolder = b.root.filePath(row.moveIn);
        ASSERT_TRUE(b.pdf("a.pdf", 1));
        ASSERT_TRUE(b.pdf("b.pdf", 1));
        b.passes(5);
        EXPECT_EQ(b.files(b.hot), QStringList({"a.pdf", "b.pdf"})) << row.what;
        EXPECT_EQ(b.stub.totalCalls(), 0) << row.what;
        EXPECT_EQ(b.log.size(), 1) << row.what << b.log.join(" | ").toStdString();
        EXPECT_EQ(b.logged(row.message), 1) << row.what;
        // Once the folder is there, the work goes on.
        QDir(b.root.path()).mkpath(row.after ? row.moveIn : "save");
        b.options.asavein = b.save.path();
        b.make();
        b.passes(2);
        EXPECT_EQ(b.files(b.hot), QStringList()) << row.what;
    }
}

TEST(HotFolderLoop, AConvertedFileThatCannotBeRemovedIsNotConvertedAgain)
{
    Bench b;
    ASSERT_TRUE(b.pdf("stuck.pdf", 1));
    if (!makeUnremovable(b.hot.filePath("stuck.pdf"), b.hot.path(), true))
        GTEST_SKIP() << "cannot make a file undeletable here";
    b.passes(6);
    makeUnremovable(b.hot.filePath("stuck.pdf"), b.hot.path(), false);
    EXPECT_EQ(b.stub.totalCalls(), 1);
    EXPECT_TRUE(b.hot.exists("stuck.pdf"));
    EXPECT_EQ(b.files(b.save), QStringList({"stuck.tif"}));
    EXPECT_EQ(b.logged("stuck.pdf was converted but cannot be removed"), 1);
}

// A PDF converted on a share that refuses to remove its name in the Hot
// Folder stays there, under its name in the move folder too where it was
// moved: its line says how it got there (a second name of the file on its
// own disk, a copy on another), that it is not converted again and that its
// removal is tried again; neither the loop of a later start nor one of its
// looks converts it again, until it changes: then it is a new drop. A later
// start only tries its removal again, which the share refuses still.
TEST(HotFolderLoop, AConvertedFileTheShareKeepsInTheHotFolderIsNotConvertedAgainAtTheNextStart)
{
    testsupport::ShareFolder otherDisk;
    const QString busy = QString::fromLocal8Bit(std::strerror(EBUSY));
    const QString stays =
        ", but its name in the Hot Folder stays too: it could not be removed (" + busy + ")";
    const QString moved = "doc.pdf was moved to %move/doc%n.pdf" + stays;
    const QString notAgain = ". It will not be converted again, and its removal is tried again later.";
    const struct {
        const char *what;
        int after; // 0: Delete Original, 1: Move Original
        bool moveToOtherDisk;
        bool numbersNames;
        // What is said of the PDF as it came, and once changed: %move is the
        // move folder, %n the PDF's number there.
        QString said, saidOfTheChanged;
        // What the next start says as it tries again: the one line of what
        // came of it.
        QStringList saidAgain;
    } rows[] = {
        {"delete",
         0,
         false,
         false,
         "doc.pdf was converted but cannot be removed: " + busy + notAgain,
         {},
         {"doc.pdf was converted but cannot be removed: " + busy + notAgain}},
        {"move on its disk", 1, false, false, moved + notAgain, {}, {moved + notAgain}},
        // Its first name in the move folder shows the number of its name in
        // the Hot Folder, as the share numbers them by their last part.
        {"move on a share that numbers its names",
         1,
         false,
         true,
         moved + notAgain,
         moved + ", and this share cannot tell whether that name still holds this file" + notAgain,
         {moved + notAgain}},
        {"move to another disk",
         1,
         true,
         false,
         "doc.pdf was copied to %move/doc%n.pdf" + stays + notAgain,
         {},
         {"doc.pdf was copied to %move/doc%n.pdf" + stays + notAgain}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        if (row.moveToOtherDisk && !otherDisk.valid())
            GTEST_SKIP() << "no second file system to move to";
        Bench b;
        b.options.aafterprocessing = row.after;
        if (row.moveToOtherDisk) {
            ASSERT_TRUE(QDir().mkpath(otherDisk.filePath("move")));
            b.move.setPath(otherDisk.filePath("move"));
            b.options.amovefolder = b.move.path();
        }
        const auto line = [&](const QString &text, const char *number) {
            return QString(text).replace("%move", b.move.path()).replace("%n", number);
        };
        const auto said = [&](const QString &text, const char *number) {
            return b.logged(line(text, number));
        };
        ASSERT_TRUE(b.pdf("doc.pdf", 2));
        const RefusingShare share("doc.pdf", row.numbersNames);
        b.passes(4);
        EXPECT_EQ(b.stub.totalCalls(), 1);
        EXPECT_EQ(b.files(b.save), QStringList{"doc.tif"});
        EXPECT_EQ(b.files(b.hot), QStringList{"doc.pdf"});
        EXPECT_EQ(b.files(b.move), row.after ? QStringList{"doc.pdf"} : QStringList());
        EXPECT_EQ(said(row.said, ""), 1) << b.log.join("\n").toStdString();

        // The next start: a loop of its own, which knows nothing of the
        // first but what the application kept.
        b.log.clear();
        b.make();
        b.passes(4);
        EXPECT_EQ(b.stub.totalCalls(), 1);
        EXPECT_EQ(b.files(b.save), QStringList{"doc.tif"});
        EXPECT_EQ(b.files(b.hot), QStringList{"doc.pdf"});
        EXPECT_EQ(b.files(b.move), row.after ? QStringList{"doc.pdf"} : QStringList());
        QStringList again;
        for (const QString &text : row.saidAgain)
            again << line(text, "");
        EXPECT_EQ(b.log, again) << b.log.join("\n").toStdString();

        // Changed, it is converted as a new drop, and left as the first.
        const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 5}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(b.hot.filePath("doc.pdf")).constData(), times, 0),
                  0);
        b.log.clear();
        b.passes(4);
        EXPECT_EQ(b.stub.totalCalls(), 2);
        EXPECT_EQ(b.files(b.save), QStringList({"doc (2).tif", "doc.tif"}));
        EXPECT_EQ(b.files(b.hot), QStringList{"doc.pdf"});
        EXPECT_EQ(b.files(b.move), row.after ? QStringList({"doc (2).pdf", "doc.pdf"}) : QStringList());
        EXPECT_EQ(said(row.saidOfTheChanged.isEmpty() ? row.said : row.saidOfTheChanged, " (2)"), 1)
            << b.log.join("\n").toStdString();

        // And so at the start after that.
        b.log.clear();
        b.make();
        b.passes(4);
        EXPECT_EQ(b.stub.totalCalls(), 2);
        EXPECT_EQ(b.logged("Converting"), 0);
        EXPECT_EQ(b.logged(notAgain), 1) << b.log.join("\n").toStdString();
    }
}

// A PDF converted whose removal or move a share refused is taken out of the
// Hot Folder once the share lets it, without being converted again: at a
// later look of the same start, or at a later start. Where its move left it
// in the move folder under both names, only its name in the Hot Folder goes.
// Once it is taken out, the record forgets it.
TEST(HotFolderLoop, AConvertedFileTheShareRefusedIsTakenOutOnceTheShareLetsIt)
{
    testsupport::ShareFolder otherDisk;
    const QString busy = QString::fromLocal8Bit(std::strerror(EBUSY));
    const RefusingShare::Settings linkFails{{"FOLVANE_LINK_FAILS", QByteArray::number(EIO)},
                                            {"FOLVANE_LINK_FAILS_FOR", "name:doc.pdf"}};
    const struct {
        const char *what;
        int after; // 0: Delete Original, 1: Move Original
        bool moveToOtherDisk;
        RefusingShare::Settings share;
        // The share once it lets the PDF be taken out: none, or one that
        // numbers its names still.
        RefusingShare::Settings letsIt;
        QString refused;       // the line of the refusal, its end left out
        QString takenOut;      // what the try that takes it out says
        QStringList moveHolds; // at the end
    } rows[] = {
        {"delete",
         0,
         false,
         RefusingShare::removalsRefused("doc.pdf"),
         {},
         "doc.pdf was converted but cannot be removed: " + busy,
         "Removing doc.pdf",
         {}},
        {"move refused",
         1,
         false,
         linkFails,
         {},
         "doc.pdf was converted but cannot be moved: " + platform::writeReason(EIO),
         "Moving doc.pdf to %move/",
         {"doc.pdf"}},
        {"move on its disk, its name staying",
         1,
         false,
         RefusingShare::removalsRefused("doc.pdf"),
         {},
         "doc.pdf was moved to %move/doc.pdf, but its name in the Hot Folder stays too",
         "Removing doc.pdf: it stands in %move/doc.pdf already",
         {"doc.pdf"}},
        {"move on a share that numbers its names, its name staying",
         1,
         false,
         RefusingShare::removalsRefused("doc.pdf", true),
         {{"FOLVANE_NUMBER_PER_NAME", "1"}},
         "doc.pdf was moved to %move/doc.pdf, but its name in the Hot Folder stays too",
         "Removing doc.pdf: it stands in %move/doc.pdf already",
         {"doc.pdf"}},
        {"move to another disk, its name staying",
         1,
         true,
         RefusingShare::removalsRefused("doc.pdf"),
         {},
         "doc.pdf was copied to %move/doc.pdf, but its name in the Hot Folder stays too",
         "Removing doc.pdf: it stands in %move/doc.pdf already",
         {"doc.pdf"}},
    };
    const QString notAgain = ". It will not be converted again, and its";
    for (const auto &row : rows) {
        for (const bool laterStart : {true, false}) {
            SCOPED_TRACE(row.what);
            SCOPED_TRACE(laterStart ? "at a later start" : "at a later look");
            if (row.moveToOtherDisk && !otherDisk.valid())
                GTEST_SKIP() << "no second file system to move to";
            Bench b;
            b.options.aafterprocessing = row.after;
            if (row.moveToOtherDisk) {
                b.move.setPath(otherDisk.filePath(laterStart ? "move-start" : "move-look"));
                ASSERT_TRUE(QDir().mkpath(b.move.path()));
                b.options.amovefolder = b.move.path();
            }
            const auto line = [&](const QString &text) {
                return QString(text).replace("%move", b.move.path());
            };
            ASSERT_TRUE(b.pdf("doc.pdf", 2));
            std::optional<RefusingShare> share(std::in_place, row.share);
            b.passes(4);
            EXPECT_EQ(b.stub.totalCalls(), 1);
            EXPECT_EQ(b.files(b.hot), QStringList{"doc.pdf"});
            EXPECT_EQ(b.logged(line(row.refused)), 1) << b.log.join("\n").toStdString();
            EXPECT_EQ(b.logged(notAgain), 1);
            if (laterStart) {
                // A start while the share refuses still tries once, and says
                // only what came of it.
                b.log.clear();
                b.make();
                b.passes(4);
                EXPECT_EQ(b.stub.totalCalls(), 1);
                EXPECT_EQ(b.files(b.hot), QStringList{"doc.pdf"});
                EXPECT_EQ(b.logged(line(row.refused)), 1) << b.log.join("\n").toStdString();
                EXPECT_EQ(b.log.size(), 1) << b.log.join("\n").toStdString();
                b.log.clear();
                share.reset();
                if (!row.letsIt.isEmpty())
                    share.emplace(row.letsIt);
                b.make();
                b.passes(2);
            } else {
                // Its look comes after a pause of a few periods.
                b.log.clear();
                share.reset();
                if (!row.letsIt.isEmpty())
                    share.emplace(row.letsIt);
                b.step = 1000;
                b.passes(2);
            }
            EXPECT_EQ(b.stub.totalCalls(), 1);
            EXPECT_EQ(b.files(b.save), QStringList{"doc.tif"});
            EXPECT_EQ(b.files(b.hot), QStringList());
            EXPECT_EQ(b.files(b.move), row.moveHolds);
            EXPECT_EQ(b.log, QStringList{line(row.takenOut)}) << b.log.join("\n").toStdString();
            // Forgotten: the record holds nothing of this hot folder.
            QFile record(KeptRecord::defaultFile());
            ASSERT_TRUE(record.open(QIODevice::ReadOnly));
            EXPECT_FALSE(record.readAll().contains(QFile::encodeName(b.hot.path())));
        }
    }
}

// A PDF whose move got no answer (its move folder's share stopped answering
// once its TIFF was written) stays in the Hot Folder with its TIFF saved:
// the loop of the next start, once the folder answers, only moves it.
TEST(HotFolderLoop, AConvertedFileWhoseMoveGotNoAnswerIsOnlyMovedAtTheNextStart)
{
    testsupport::ShareFolder share;
    if (!share.valid())
        GTEST_SKIP() << "no mount apart from the home to stand for a share";
    const testsupport::ShortStretches stretches;
    Bench b;
    b.options.aafterprocessing = 1;
    ASSERT_TRUE(QDir().mkpath(share.filePath("move")));
    b.move.setPath(share.filePath("move"));
    b.options.amovefolder = b.move.path();
    std::optional<testsupport::FailingShare> failing;
    b.stub.whileWriting = [&] {
        failing.emplace(b.move.path(), qint64(1) << 50, true, testsupport::FailingCalls::All);
    };
    ASSERT_TRUE(b.pdf("doc.pdf", 1));
    b.passes(3);
    ASSERT_TRUE(failing);
    EXPECT_EQ(b.stub.totalCalls(), 1);
    EXPECT_EQ(b.files(b.save), QStringList{"doc.tif"});
    EXPECT_EQ(b.files(b.hot), QStringList{"doc.pdf"});
    EXPECT_EQ(
        b.logged("doc.pdf was converted but cannot be moved now: its file or folder stopped answering. It "
                 "stays in the Hot Folder and is moved once it answers."),
        1)
        << b.log.join("\n");

    // The share answers again, and the application starts anew.
    b.stub.whileWriting = nullptr;
    failing->release();
    EXPECT_TRUE(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));
    failing.reset();
    b.onlyTakenOutAtTheNextStart({"doc.pdf"}, "Moving doc.pdf to %move/");
}

// Stop pressed while the move or removal of a converted PDF waits for its
// share (before the stuck stretch would give it up) ends the start at once,
// with a line that says so: its TIFF stands, and the next start only takes
// the PDF out, or where its move went half through (its second name made),
// only removes its name in the Hot Folder.
TEST(HotFolderLoop, APdfWhoseMoveOrRemovalAStopEndedIsOnlyTakenOutAtTheNextStart)
{
    testsupport::ShareFolder share;
    if (!share.valid())
        GTEST_SKIP() << "no mount apart from the home to stand for a share";
    const struct {
        const char *what;
        int after;        // 0: Delete Original, 1: Move Original
        bool moveToShare; // the move folder's share stops answering; else the
                          // removal of the PDF's name does not return
        QString stopped;
        QString next; // all the next start says
        QStringList moveHolds;
    } rows[] = {
        {"delete",
         0,
         false,
         "doc.pdf was converted, but the process was stopped before it was removed. Where it stays in the "
         "Hot "
         "Folder, the next start removes it without converting it again.",
         "Removing doc.pdf",
         {}},
        {"move on its disk",
         1,
         false,
         "doc.pdf was converted, but the process was stopped before it was moved. Where it stays in the Hot "
         "Folder, the next start moves it without converting it again.",
         "Removing doc.pdf: it stands in %move/doc.pdf already",
         {"doc.pdf"}},
        {"move to a share",
         1,
         true,
         "doc.pdf was converted, but the process was stopped before it was moved. Where it stays in the Hot "
         "Folder, the next start moves it without converting it again.",
         "Moving doc.pdf to %move/",
         {"doc.pdf"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Bench b;
        b.options.aafterprocessing = row.after;
        if (row.moveToShare) {
            b.move.setPath(share.filePath("move"));
            ASSERT_TRUE(QDir().mkpath(b.move.path()));
            b.options.amovefolder = b.move.path();
        }
        const QString marker = b.root.filePath("removal-waits");
        std::optional<RefusingShare> refusing;
        std::optional<testsupport::FailingShare> failing;
        if (row.moveToShare)
            b.stub.whileWriting = [&] {
                failing.emplace(b.move.path(), qint64(1) << 50, true, testsupport::FailingCalls::All);
            };
        else
            refusing.emplace(RefusingShare::Settings{{"FOLVANE_UNLINK_FAILS", QByteArray::number(EBUSY)},
                                                     {"FOLVANE_UNLINK_FAILS_FOR", "name:doc.pdf"},
                                                     {"FOLVANE_UNLINK_STALLS", QFile::encodeName(marker)}});
        ASSERT_TRUE(b.pdf("doc.pdf", 1));
        b.make();
        b.start();
        EXPECT_TRUE(testsupport::eventually(
            [&] { return row.moveToShare ? failing && failing->stalled() : QFile::exists(marker); }));
        ASSERT_TRUE(b.end(kWaitMs));
        EXPECT_EQ(b.stub.totalCalls(), 1);
        EXPECT_EQ(b.files(b.save), QStringList{"doc.tif"});
        EXPECT_EQ(b.logged(row.stopped), 1) << b.log.join("\n").toStdString();

        // The share answers again, and the application starts anew.
        b.stub.whileWriting = nullptr;
        if (failing)
            failing->release();
        EXPECT_TRUE(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));
        failing.reset();
        refusing.reset();
        b.onlyTakenOutAtTheNextStart(row.moveHolds, row.next);
    }
}

// The record the application keeps of the converted PDFs that stay in the
// Hot Folder, when it cannot be read (no permission to read it, a symbolic
// link, a folder or a pipe under its name) or cannot be written (a full
// disk): one line says so and why, it is never written over, and no line
// promises that a PDF is not converted again beyond this start.
TEST(HotFolderLoop, ARecordThatCannotBeUsedIsSaidOnceAndNeverWrittenOver)
{
    const QString busy = QString::fromLocal8Bit(std::strerror(EBUSY));
    struct Row {
        const char *what;
        std::optional<RecordFault> fault; // none: a full disk as it is written
        const char *why;                  // empty: the full disk's words
    };
    QList<Row> rows;
    for (const RecordFaultRow &fault : kRecordFaults)
        rows.append({fault.what, fault.fault, fault.why});
    rows.append({"a full disk", std::nullopt, ""});
    const QString record = KeptRecord::defaultFile();
    const QString shownRecord = platform::shownName(record);
    const QString weak =
        "It will not be converted again until the process is started again, and its removal is "
        "tried again later.";
    const QString strong = "It will not be converted again, and its removal is tried again later.";
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        if (row.fault && !canPut(*row.fault))
            continue;
        clearRecord(record);
        Bench b;
        ASSERT_TRUE(b.pdf("doc.pdf", 1));
        std::optional<RefusingShare> share(std::in_place, RefusingShare::removalsRefused("doc*"));
        b.passes(4);
        ASSERT_EQ(b.stub.totalCalls(), 1);
        ASSERT_TRUE(QFile::exists(record));
        EXPECT_EQ(b.logged("doc.pdf was converted but cannot be removed: " + busy + ". " + strong), 1)
            << b.log.join("\n").toStdString();

        std::optional<testsupport::FullDisk> full;
        QString why = row.why;
        if (row.fault) {
            ASSERT_TRUE(putInPlaceOfRecord(record, *row.fault));
            if (row.fault == RecordFault::NoPermissionOfTheShare) {
                share.reset();
                share.emplace(RefusingShare::removalsRefused("doc*") + recordRefused());
            }
        } else {
            // Readable, and larger than a file may grow now: the entry of a
            // new PDF cannot be written.
            QFile file(record);
            ASSERT_TRUE(file.open(QIODevice::Append));
            for (int n = 1; n <= 2000; ++n)
                file.write("alone " + QByteArray::number(n) + " 10 20 30 /another/hot/folder " +
                           QByteArray::number(n) + ".pdf " + QByteArray(64, 'a') + " 1 " +
                           QByteArray(64, 'b') + " t.tif\n");
            file.close();
            ASSERT_TRUE(b.pdf("doc-new.pdf", 1));
            full.emplace(64 * 1024);
            why = platform::temporaryFolderReason(EFBIG);
        }
        const QStringList before = whatStands(record);

        b.log.clear();
        b.make();
        b.passes(4);
        full.reset();
        // Nothing tells that it was converted: it is, again. Where the
        // record was read, only the new PDF is converted.
        EXPECT_EQ(b.stub.totalCalls(), 2);
        const QString said =
            "The record of the converted PDFs that stay in the Hot Folder, " + shownRecord +
            (row.fault
                 ? ", cannot be read: " + why +
                       ". It is not written over, and such a PDF may be converted again."
                 : ", cannot be written: " + why + ". Such a PDF may be converted again at the next start.");
        EXPECT_EQ(b.logged(said), 1) << b.log.join("\n").toStdString();
        // The PDF the record could not keep is promised no more than this
        // start keeps; one the record holds is true to its word.
        EXPECT_EQ(b.logged(QString(row.fault ? "doc.pdf" : "doc-new.pdf") +
                           " was converted but cannot be removed: " + busy + ". " + weak),
                  1)
            << b.log.join("\n").toStdString();
        EXPECT_EQ(b.logged("doc.pdf was converted but cannot be removed: " + busy + ". " + strong),
                  row.fault ? 0 : 1);
        EXPECT_EQ(b.logged("The record of"), 1) << "said once";
        EXPECT_EQ(b.logged("It will not be converted again."), 0);
        EXPECT_EQ(whatStands(record), before) << "not written over";
        share.reset();
        clearRecord(record);
    }
}

// Puts `bytes` under `path` as it stood, its size and modification time: in
// place (the same file, written over) or as another file renamed over it.
bool putInItsPlace(const QString &path, const QByteArray &bytes, bool inPlace)
{
    struct stat before {
    };
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &before) != 0 || before.st_size != bytes.size())
        return false;
    if (inPlace) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return false;
        file.close();
    } else if (!docmaker::writeBytes(path + ".new", bytes) ||
               ::rename(QFile::encodeName(path + ".new"), native) != 0) {
        return false;
    }
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    return ::utimensat(AT_FDCWD, native.constData(), times, 0) == 0;
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A PDF kept as converted and left in the Hot Folder (its removal refused,
// or its name left there by a move) is taken out only where its bytes are
// the ones converted, at a later look as at a later start. Another PDF put
// in its place as it stood (the same name and size, its time put back,
// written over it or renamed over it) is a new drop: converted, then taken
// out as every PDF is. A copy in the move
// folder changed since (the same size, its time put back) is not the PDF:
// the PDF, then the only copy, is moved again rather than removed.
TEST(HotFolderLoop, APdfIsTakenOutOnlyWhereItsBytesAreTheOnesConverted)
{
    const struct {
        const char *what;
        int after; // 0: Delete Original, 1: Move Original
        bool inPlace;
        bool copyChanged;       // else the PDF in the Hot Folder
        QStringList save, move; // at the end
        int converted;          // of the new PDF
        QString said;           // a line of the next start
    } rows[] = {
        {"delete, another PDF renamed over it",
         0,
         false,
         false,
         {"doc (2).tif", "doc.tif"},
         {},
         1,
         "Converting doc.pdf to doc (2).tif"},
        {"delete, another PDF written over it",
         0,
         true,
         false,
         {"doc (2).tif", "doc.tif"},
         {},
         1,
         "Converting doc.pdf to doc (2).tif"},
        {"move, another PDF renamed over it",
         1,
         false,
         false,
         {"doc (2).tif", "doc.tif"},
         {"doc (2).pdf", "doc.pdf"},
         1,
         "Moving doc.pdf to %move/doc (2).pdf"},
        {"move, its copy in the move folder changed",
         1,
         false,
         true,
         {"doc.tif"},
         {"doc (2).pdf", "doc.pdf"},
         0,
         "Moving doc.pdf to %move/doc (2).pdf"},
    };
    for (const auto &row : rows)
        for (const bool laterStart : {true, false}) {
            SCOPED_TRACE(row.what);
            SCOPED_TRACE(laterStart ? "at a later start" : "at a later look");
            Bench b;
            b.options.aafterprocessing = row.after;
            // Titles of one length: the new PDF is as large as the first.
            ASSERT_TRUE(b.pdf("doc.pdf", 2, "first"));
            const QByteArray first = bytesOf(b.hot.filePath("doc.pdf"));
            ASSERT_TRUE(docmaker::makePdf(b.root.filePath("other.pdf"), 2, {"other", "", "", "", ""}));
            const QByteArray other = bytesOf(b.root.filePath("other.pdf"));
            ASSERT_EQ(other.size(), first.size());
            {
                const RefusingShare share("doc.pdf", false);
                b.passes(4);
            }
            ASSERT_EQ(b.stub.totalCalls(), 1);
            ASSERT_EQ(b.files(b.hot), QStringList{"doc.pdf"});
            if (row.copyChanged)
                ASSERT_TRUE(putInItsPlace(b.move.filePath("doc.pdf"), other, row.inPlace));
            else
                ASSERT_TRUE(putInItsPlace(b.hot.filePath("doc.pdf"), other, row.inPlace));

            // The next start, or a later look of this one, the share letting it.
            b.log.clear();
            if (laterStart)
                b.make();
            else
                b.step = 1000;
            b.passes(4);
            EXPECT_EQ(b.stub.calls.value("other"), row.converted) << b.log.join("\n").toStdString();
            EXPECT_EQ(b.stub.calls.value("first"), 1);
            EXPECT_EQ(b.files(b.hot), QStringList());
            EXPECT_EQ(b.files(b.save), row.save);
            EXPECT_EQ(b.files(b.move), row.move);
            EXPECT_EQ(b.logged(QString(row.said).replace("%move", b.move.path())), 1)
                << b.log.join("\n").toStdString();
            // Nothing of either PDF is lost.
            if (row.after) {
                EXPECT_EQ(bytesOf(b.move.filePath("doc.pdf")), row.copyChanged ? other : first);
                EXPECT_EQ(bytesOf(b.move.filePath("doc (2).pdf")), row.copyChanged ? first : other);
            }
        }
}

// A PDF moved and left in the Hot Folder under its name too is found in the
// move folder under the numbered name it was given, whatever numbered names
// before it are free by then: only its name in the Hot Folder goes.
TEST(HotFolderLoop, APdfMovedUnderALaterNumberedNameIsFoundThere)
{
    Bench b;
    b.options.aafterprocessing = 1;
    ASSERT_TRUE(docmaker::writeBytes(b.move.filePath("doc.pdf"), "another"));
    ASSERT_TRUE(docmaker::writeBytes(b.move.filePath("doc (2).pdf"), "and another"));
    ASSERT_TRUE(b.pdf("doc.pdf", 1));
    {
        const RefusingShare share("doc.pdf", false);
        b.passes(4);
    }
    ASSERT_EQ(b.files(b.move), QStringList({"doc (2).pdf", "doc (3).pdf", "doc.pdf"}));
    ASSERT_EQ(b.files(b.hot), QStringList{"doc.pdf"});
    ASSERT_TRUE(QFile::remove(b.move.filePath("doc (2).pdf")));

    b.log.clear();
    b.make();
    b.passes(4);
    EXPECT_EQ(b.stub.totalCalls(), 1);
    EXPECT_EQ(b.files(b.hot), QStringList());
    EXPECT_EQ(b.files(b.move), QStringList({"doc (3).pdf", "doc.pdf"}));
    EXPECT_EQ(b.log,
              QStringList{"Removing doc.pdf: it stands in " + b.move.filePath("doc (3).pdf") + " already"});
}

// The application killed (SIGKILL) as the TIFF of a PDF takes its name, right
// before or right after: the next start converts the PDF once, where its
// TIFF was not placed, and only removes it where it was. Never a second TIFF.
TEST(HotFolderLoop, AKillAsTheTiffIsPlacedNeverMakesASecondTiff)
{
    const struct {
        const char *moment;
        bool placed;
    } rows[] = {{"before", false}, {"after", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.moment);
        Bench b;
        ASSERT_TRUE(b.pdf("doc.pdf", 2));
        const auto start = [&](bool kill) {
            QProcess runner;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            if (kill) {
                environment.insert("LD_PRELOAD", FOLVANE_KILL_AT);
                environment.insert("FOLVANE_KILL_AT", QString(row.moment) + ":doc.tif");
            }
            runner.setProcessEnvironment(environment);
            runner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            runner.start(FOLVANE_HOT_RUNNER, {b.hot.path(), b.save.path()});
            EXPECT_TRUE(runner.waitForStarted());
            EXPECT_TRUE(runner.waitForFinished(60000));
            const QStringList said =
                QString::fromUtf8(runner.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
            if (kill) {
                EXPECT_EQ(runner.exitStatus(), QProcess::CrashExit) << said.join("\n").toStdString();
                EXPECT_FALSE(said.contains("done"));
            } else {
                EXPECT_EQ(runner.exitCode(), 0);
                EXPECT_TRUE(said.contains("done")) << said.join("\n").toStdString();
            }
            return said;
        };
        const auto tiffs = [&] { return b.save.entryList({"*.tif"}, QDir::Files, QDir::Name); };
        // The lines of a file go out once it is done: the kill cuts them off.
        start(true);
        EXPECT_EQ(tiffs(), row.placed ? QStringList{"doc.tif"} : QStringList());
        EXPECT_EQ(b.files(b.hot), QStringList{"doc.pdf"});

        const QStringList next = start(false);
        EXPECT_EQ(next.filter("Converting").size(), row.placed ? 0 : 1) << next.join("\n").toStdString();
        EXPECT_EQ(next.filter("Removing doc.pdf").size(), 1) << next.join("\n").toStdString();
        EXPECT_EQ(tiffs(), QStringList{"doc.tif"});
        EXPECT_EQ(b.files(b.hot), QStringList());
    }
}

TEST(HotFolderLoop, AWriterFailureKeepsThePdfIsReportedOnceAndLeavesNoFile)
{
    Bench b;
    b.stub.failWith = "the page is too large to be written";
    ASSERT_TRUE(b.pdf("big.pdf", 2));
    b.passes(5);
    EXPECT_EQ(b.stub.totalCalls(), 1);
    EXPECT_TRUE(b.hot.exists("big.pdf"));
    EXPECT_EQ(b.files(b.save), QStringList());
    EXPECT_EQ(b.logged("big.pdf cannot be converted: the page is too large to be written"), 1);
}

TEST(HotFolderLoop, ATiffThatFailsItsCheckIsNotSavedAndThePdfStays)
{
    Bench b;
    b.stub.pagesShort = 1;
    ASSERT_TRUE(b.pdf("a.pdf", 3));
    b.passes(4);
    EXPECT_EQ(b.stub.totalCalls(), 1);
    EXPECT_TRUE(b.hot.exists("a.pdf"));
    EXPECT_EQ(b.files(b.save), QStringList());
    EXPECT_EQ(b.logged("The TIFF of a.pdf failed its check (it holds 2 pages instead of 3)"), 1);
}

TEST(HotFolderLoop, ASourceChangedDuringItsConversionIsConvertedAgainWhole)
{
    Bench b;
    ASSERT_TRUE(b.pdf("grow.pdf", 1, "grow"));
    b.stub.whileWriting = [&b] {
        b.stub.whileWriting = nullptr;
        docmaker::makePdf(b.hot.filePath("grow.pdf"), 4, {"grow", "", "", "", ""});
    };
    b.passes(2);
    EXPECT_EQ(b.logged("grow.pdf changed while it was converted"), 1);
    EXPECT_TRUE(b.hot.exists("grow.pdf"));
    EXPECT_EQ(b.files(b.save), QStringList());
    b.passes(2);
    EXPECT_EQ(tiffPages(b.save.filePath("grow.tif")), 4);
    EXPECT_EQ(b.stub.totalCalls(), 2);
}

TEST(HotFolderLoop, StopDuringAFileLeavesNoTiffAndKeepsThePdf)
{
    Bench b;
    b.stub.stopAfterFirstPage = &b.stop;
    ASSERT_TRUE(b.pdf("a.pdf", 3));
    b.passes(2);
    EXPECT_TRUE(b.stop);
    EXPECT_TRUE(b.hot.exists("a.pdf"));
    EXPECT_EQ(b.files(b.save), QStringList());
    EXPECT_EQ(b.logged("Removing"), 0);
    // The TIFF it began is named.
    EXPECT_EQ(b.log,
              QStringList({"Converting a.pdf to a.tif",
                           "The TIFF of a.pdf is not saved: the run was stopped. The PDF stays in the Hot "
                           "Folder."}));
}

TEST(HotFolderLoop, ALinksTargetIsUntouchedAndWhatIsNoFileIsNamedOnceAndLeftAlone)
{
    Bench b;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(docmaker::makePdf(elsewhere.filePath("target.pdf"), 1));
    ASSERT_TRUE(b.pdf("a.pdf", 1));
    ASSERT_TRUE(QFile::link(elsewhere.filePath("target.pdf"), b.hot.filePath("link.pdf")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(b.hot.filePath("fifo.pdf")).constData(), 0600), 0);
    ASSERT_TRUE(b.hot.mkpath("folder.pdf"));
    ASSERT_TRUE(docmaker::makePdf(b.hot.filePath("folder.pdf/inner.pdf"), 1));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(socket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(b.hot.filePath("socket.pdf"));
    ASSERT_LT(size_t(socketPath.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    // A device only where this process may make one (/dev/null's numbers).
    const bool device = ::mknod(QFile::encodeName(b.hot.filePath("device.pdf")).constData(), S_IFCHR | 0600,
                                makedev(1, 3)) == 0;
    // Links to what is no document, or to nothing: never followed to be
    // opened, read or moved.
    ASSERT_EQ(::mkfifo(QFile::encodeName(elsewhere.filePath("fifo")).constData(), 0600), 0);
    const struct {
        const char *name;
        QString target;
    } links[] = {
        {"zero.pdf", "/dev/zero"},
        {"pipe.pdf", elsewhere.filePath("fifo")},
        {"folder-link.pdf", elsewhere.path()},
        {"loop.pdf", "loop.pdf"},
        {"dangling.pdf", elsewhere.filePath("gone.pdf")},
    };
    for (const auto &link : links)
        ASSERT_EQ(::symlink(QFile::encodeName(link.target).constData(),
                            QFile::encodeName(b.hot.filePath(link.name)).constData()),
                  0)
            << link.name;
    ASSERT_TRUE(b.pdf("z.pdf", 2));
    b.passes(6);

    QStringList said{"dangling.pdf is a link that leads to no file",
                     "fifo.pdf is not a document file (a pipe or a device)",
                     "folder-link.pdf is a folder, not a document",
                     "folder.pdf is a folder, not a document",
                     "loop.pdf is a link that leads to no file",
                     "pipe.pdf is not a document file (a pipe or a device)",
                     "socket.pdf is not a document file (a pipe or a device)",
                     "zero.pdf is not a document file (a pipe or a device)"};
    if (device)
        said.prepend("device.pdf is not a document file (a pipe or a device)");
    for (const QString &line : said)
        EXPECT_EQ(b.log.count(line), 1) << line.toStdString();
    EXPECT_EQ(b.log.size(), said.size() + 4)
        << b.log.join(" | ").toStdString(); // and a.pdf's and z.pdf's two lines each
    EXPECT_TRUE(QFile::exists(elsewhere.filePath("target.pdf")));
    EXPECT_EQ(tiffPages(b.save.filePath("a.tif")), 1);
    EXPECT_EQ(tiffPages(b.save.filePath("z.tif")), 2);
    QStringList left{"dangling.pdf", "fifo.pdf",   "link.pdf", "loop.pdf",
                     "pipe.pdf",     "socket.pdf", "zero.pdf"};
    if (device)
        left.insert(1, "device.pdf");
    EXPECT_EQ(b.files(b.hot), left);
    EXPECT_TRUE(QFileInfo(b.hot.filePath("folder-link.pdf")).isSymLink());
    EXPECT_TRUE(QFile::exists(b.hot.filePath("folder.pdf/inner.pdf")));
    EXPECT_EQ(b.stub.totalCalls(), 2);

    // Something new under a name already said, or a link that now leads to
    // something else, is said again.
    ASSERT_TRUE(b.hot.rmdir("folder.pdf") || QDir(b.hot.filePath("folder.pdf")).removeRecursively());
    ASSERT_EQ(::mkfifo(QFile::encodeName(b.hot.filePath("folder.pdf")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(elsewhere.filePath("gone.pdf")).constData(), 0600), 0);
    b.passes(3);
    EXPECT_EQ(b.log.count("folder.pdf is not a document file (a pipe or a device)"), 1);
    EXPECT_EQ(b.log.count("dangling.pdf is not a document file (a pipe or a device)"), 1);
    EXPECT_EQ(b.log.size(), said.size() + 6);
    ::close(socket);
}

TEST(HotFolderLoop, AHotFolderThatVanishesIsReportedOnceAndWorkResumesWhenItIsBack)
{
    Bench b;
    ASSERT_TRUE(b.hot.removeRecursively());
    b.passes(3);
    EXPECT_EQ(b.log, QStringList({"The Hot Folder " + b.hot.path() + " cannot be found"}));
    ASSERT_TRUE(QDir(b.root.path()).mkpath("hot"));
    ASSERT_TRUE(b.pdf("back.pdf", 1));
    b.passes(2);
    EXPECT_TRUE(QFile::exists(b.save.filePath("back.tif")));
}

TEST(HotFolderLoop, RunWakesOnAnArrivalAndStopEndsItsWaitAtOnce)
{
    Bench b;
    // A long period: only the folder watch can bring the arrival in time.
    b.loop = std::make_unique<HotFolderLoop>(
        b.options, b.stub.writer(), [](const QString &) {}, b.stop, b.wakeup,
        LoopTiming{60000, 20, 500, 1, {}});
    // The first file is there at the start; once it is done the loop waits out its period.
    ASSERT_TRUE(b.pdf("first.pdf", 1));
    b.start();
    EXPECT_TRUE(appears(b.save.filePath("first.tif")));
    ASSERT_TRUE(b.pdf("arrived.pdf", 1));
    EXPECT_TRUE(appears(b.save.filePath("arrived.tif")));
    // Ended long before its period would end its wait.
    EXPECT_TRUE(b.end(kWaitMs));
}

TEST(HotFolderLoop, FortyEightBitColourRewritesTheTiffBeforeItIsNamedAndAFailureKeepsThePdf)
{
    Bench b;
    b.options.a48bitcolor = true;
    ASSERT_TRUE(b.pdf("a.pdf", 2));
    ASSERT_TRUE(b.pdf("b.pdf", 1));
    b.passes(3);
    EXPECT_EQ(b.files(b.save), QStringList({"a.tif", "b.tif"}));
    EXPECT_EQ(b.files(b.hot), QStringList());
    EXPECT_TRUE(b.log.filter("48").isEmpty()) << b.log.join(" | ").toStdString();
    const QString info =
        QString::fromUtf8(testsupport::runTool("tiffinfo", {b.save.filePath("a.tif")}).standardOutput);
    EXPECT_EQ(info.count("Bits/Sample: 16\n"), 2) << info.toStdString();
    EXPECT_EQ(info.count("Samples/Pixel: 3\n"), 2);
    EXPECT_EQ(info.count("DocumentName: a.pdf"), 2);

    // A work file the rewrite cannot read: no TIFF, no work file, the PDF stays
    // and is not taken again.
    b.stub.damagedOutput = true;
    ASSERT_TRUE(b.pdf("c.pdf", 1));
    b.passes(3);
    EXPECT_EQ(b.files(b.hot), QStringList({"c.pdf"}));
    EXPECT_EQ(b.files(b.save), QStringList({"a.tif", "b.tif"}));
    EXPECT_EQ(b.logged("The TIFF of c.pdf cannot be given 48-bit colour: c.tif cannot be read as a TIFF. "
                       "The PDF stays in the Hot Folder."),
              1)
        << b.log.join(" | ").toStdString();
    EXPECT_EQ(b.stub.totalCalls(), 3);
}

TEST(HotFolderLoop, NamesThatAreNotUtf8OrLookLikeCommandsAreOnlyData)
{
    Bench b;
    QTemporaryDir work;
    ASSERT_TRUE(docmaker::makePdf(work.filePath("src.pdf"), 2));
    QFile source(work.filePath("src.pdf"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const QByteArray hot = QFile::encodeName(b.hot.path());
    const QByteArray names[] = {"caf\xe9 \"q\" $(touch x).pdf", "new\nline.pdf"};
    for (const QByteArray &name : names) {
        const int fd = ::open((hot + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
    }
    b.passes(2);
    const QByteArray save = QFile::encodeName(b.save.path());
    for (const QByteArray &name : names) {
        const QByteArray tiff = save + '/' + name.left(name.size() - 4) + ".tif";
        struct stat info {
        };
        EXPECT_EQ(::lstat(tiff.constData(), &info), 0) << name.constData();
        EXPECT_NE(::lstat((hot + '/' + name).constData(), &info), 0) << name.constData();
    }
    EXPECT_FALSE(QFile::exists(b.hot.filePath("x")));
    EXPECT_FALSE(QFile::exists("x"));
    EXPECT_EQ(b.stub.totalCalls(), 2);
}

TEST(HotFolderLoop, ADiskThatCannotTakeTheTiffIsReportedOnceAndThePdfIsTriedAgain)
{
    Bench b;
    b.stub.failWith = "No space left on device";
    b.stub.fileProblem = true;
    ASSERT_TRUE(b.pdf("a.pdf", 1));
    ASSERT_TRUE(b.pdf("b.pdf", 1));
    b.passes(5);
    EXPECT_EQ(b.logged("The TIFF of a.pdf cannot be written: No space left on device"), 1);
    EXPECT_EQ(b.files(b.hot), QStringList({"a.pdf", "b.pdf"}));
    EXPECT_EQ(b.files(b.save), QStringList());

    b.stub.failWith.clear(); // room again
    b.passes(1);
    EXPECT_EQ(b.files(b.hot), QStringList());
    EXPECT_EQ(b.files(b.save), QStringList({"a.tif", "b.tif"}));
    EXPECT_EQ(b.logged("cannot be written"), 1);
}

namespace
{

QByteArray pdfBytes(int pages)
{
    QTemporaryDir elsewhere;
    docmaker::makePdf(elsewhere.filePath("w.pdf"), pages, {"whole", "", "", "", ""});
    QFile source(elsewhere.filePath("w.pdf"));
    source.open(QIODevice::ReadOnly);
    return source.readAll();
}

bool append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

// The product's pace: a look every period, an unreadable file parked only
// after half a minute without change.
void productPace(Bench &b)
{
    b.timing = LoopTiming{1500, 300, 30000, 1, {}};
    b.step = 1500;
}

} // namespace

TEST(HotFolderLoop, AWriterThatClosesTheFileBetweenChunksIsConvertedOnceWithEveryPage)
{
    Bench b;
    productPace(b);
    const QByteArray whole = pdfBytes(6);
    // Pauses of a few seconds up to 20 s, the file closed during each.
    const int pausesMs[] = {3000, 20000, 6000, 15000, 1500};
    const int chunks = int(std::size(pausesMs)) + 1;
    const qsizetype chunk = whole.size() / chunks + 1;
    for (int n = 0; n < chunks - 1; ++n) {
        ASSERT_TRUE(append(b.hot.filePath("scan.pdf"), whole.mid(n * chunk, chunk)));
        for (int waited = 0; waited <= pausesMs[n]; waited += int(b.step))
            b.passes(1);
        EXPECT_EQ(b.stub.totalCalls(), 0) << n;
        EXPECT_TRUE(b.log.isEmpty()) << n << b.log.join(" | ").toStdString();
        EXPECT_FALSE(b.hot.exists("Automator_Error")) << n;
    }
    ASSERT_TRUE(append(b.hot.filePath("scan.pdf"), whole.mid((chunks - 1) * chunk)));
    b.passes(3);
    EXPECT_EQ(b.stub.totalCalls(), 1);
    EXPECT_EQ(tiffPages(b.save.filePath("scan.tif")), 6);
    EXPECT_EQ(b.log, QStringList({"Converting scan.pdf to scan.tif", "Removing scan.pdf"}));
    EXPECT_EQ(b.files(b.hot), QStringList());
    EXPECT_FALSE(b.hot.exists("Automator_Error"));
}

TEST(HotFolderLoop, AFileTruncatedForGoodIsParkedOnceAfterTheQuietTime)
{
    Bench b;
    productPace(b);
    const QByteArray whole = pdfBytes(3);
    ASSERT_TRUE(docmaker::writeBytes(b.hot.filePath("cut.pdf"), whole.left(whole.size() * 3 / 5)));
    b.passes(20); // 28.5 s after the first look
    EXPECT_TRUE(b.log.isEmpty()) << b.log.join(" | ").toStdString();
    EXPECT_TRUE(b.hot.exists("cut.pdf"));
    b.passes(12);
    const QString errors = b.hot.filePath("Automator_Error");
    EXPECT_EQ(b.log, QStringList({"cut.pdf is faulty and cannot be processed and moved to " + errors}));
    EXPECT_EQ(b.files(QDir(errors)), QStringList({"cut.pdf"}));
    EXPECT_EQ(b.stub.totalCalls(), 0);
}

TEST(HotFolderLoop, APageThatCannotBeReadIsTriedAgainOnceQuietAndOnlyThenReported)
{
    Bench b;
    productPace(b);
    b.stub.failWith = "page 2 is too large or damaged to be rendered at 9 dpi";
    b.stub.damaged = true;
    ASSERT_TRUE(b.pdf("a.pdf", 3));
    b.passes(20); // 28.5 s
    EXPECT_EQ(b.stub.totalCalls(), 1);
    EXPECT_EQ(b.log, QStringList({"Converting a.pdf to a.tif"}));
    b.passes(12);
    EXPECT_EQ(b.stub.totalCalls(), 2);
    EXPECT_EQ(b.logged("a.pdf cannot be converted: page 2 is too large or damaged"), 1);
    EXPECT_EQ(b.files(b.hot), QStringList({"a.pdf"}));
    EXPECT_EQ(b.files(b.save), QStringList());
    EXPECT_FALSE(b.hot.exists("Automator_Error"));
}

TEST(HotFolderLoop, ASourceReplacedOrRenamedAwayMidConversionKeepsEveryFileAndSaysSo)
{
    struct Row {
        const char *what;
        const char *line;
        QStringList hotAfter;  // after the first file's turn
        QStringList saveAfter; // once everything has settled
    };
    const Row rows[] = {
        {"replaced",
         "a.pdf changed while it was converted and will be converted again",
         {"a.pdf"},
         {"a.tif"}},
        {"renamed", "a.pdf was renamed or removed while it was converted", {"b.pdf"}, {"b.tif"}},
        {"moved away", "a.pdf was renamed or removed while it was converted", {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Bench b;
        QTemporaryDir elsewhere;
        ASSERT_TRUE(b.pdf("a.pdf", 2, "first"));
        ASSERT_TRUE(docmaker::makePdf(elsewhere.filePath("new.pdf"), 3, {"second", "", "", "", ""}));
        const QString what = row.what;
        b.stub.beforeWriting = [&](const QString &title) {
            if (title != "first")
                return;
            const QByteArray from = QFile::encodeName(b.hot.filePath("a.pdf"));
            if (what == "replaced")
                ::rename(QFile::encodeName(elsewhere.filePath("new.pdf")).constData(), from.constData());
            else if (what == "renamed")
                ::rename(from.constData(), QFile::encodeName(b.hot.filePath("b.pdf")).constData());
            else
                ::rename(from.constData(), QFile::encodeName(elsewhere.filePath("a.pdf")).constData());
        };
        b.passes(2);
        EXPECT_EQ(b.logged(row.line), 1) << b.log.join(" | ").toStdString();
        EXPECT_EQ(b.files(b.hot), row.hotAfter);
        EXPECT_EQ(b.files(b.save), QStringList());
        b.passes(3);
        EXPECT_EQ(b.files(b.save), row.saveAfter);
        EXPECT_EQ(b.files(b.hot), QStringList());
        if (what == "replaced") {
            EXPECT_EQ(tiffPages(b.save.filePath("a.tif")), 3);
        } else if (what == "renamed") {
            EXPECT_EQ(tiffPages(b.save.filePath("b.tif")), 2);
        } else {
            EXPECT_TRUE(QFile::exists(elsewhere.filePath("a.pdf")));
        }
        EXPECT_FALSE(b.hot.exists("Automator_Error"));
    }
}

TEST(HotFolderLoop, SeveralFilesAreConvertedAtOnceAndEachKeepsItsLinesTogether)
{
    Bench b;
    b.timing.filesAtOnce = 4;
    const QStringList names{"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf", "f.pdf"};
    for (const QString &name : names)
        ASSERT_TRUE(b.pdf(name, 1 + int(name.front().unicode() - 'a') % 3));
    // The first file to reach the writer waits until two others are done:
    // their lines come while it is still at work. Which file that is depends on
    // how fast each is opened, so it is not named.
    std::atomic<bool> first{true};
    b.stub.beforeWriting = [&b, &first](const QString &) {
        if (first.exchange(false))
            b.stub.waitFinished(2);
    };
    b.passes(2);
    EXPECT_GE(b.stub.mostInFlight, 2);
    EXPECT_EQ(b.stub.totalCalls(), 6);
    // Each file's two lines together, once it is done.
    QStringList expected;
    for (const QString &name : names)
        expected << "Converting " + name + " to " + QString(name).replace(".pdf", ".tif")
                 << "Removing " + name;
    EXPECT_TRUE(sameBlocks(b.log, expected, 2)) << b.log.join(" | ").toStdString();
    for (const QString &name : names)
        EXPECT_EQ(tiffPages(b.save.filePath(QString(name).replace(".pdf", ".tif"))),
                  1 + int(name.front().unicode() - 'a') % 3)
            << name.toStdString();
    EXPECT_EQ(b.files(b.hot), QStringList());
}

TEST(HotFolderLoop, AFileArrivingWhileAnotherIsConvertedIsTakenBesideIt)
{
    Bench b;
    b.timing.filesAtOnce = 2;
    b.make();
    std::atomic<bool> bigStarted{false};
    std::atomic<bool> lateWasFirst{false};
    // The big file is still at work until another file is done and has
    // given its lines.
    b.stub.beforeWriting = [&](const QString &title) {
        if (title != "big.pdf")
            return;
        bigStarted = true;
        lateWasFirst = b.waitLogged("Removing late.pdf");
    };
    ASSERT_TRUE(b.pdf("big.pdf", 4));
    b.start();
    QElapsedTimer clock;
    clock.start();
    while (!bigStarted && clock.elapsed() < kWaitMs)
        QThread::yieldCurrentThread();
    ASSERT_TRUE(bigStarted);
    ASSERT_TRUE(b.pdf("late.pdf", 1));
    EXPECT_TRUE(appears(b.save.filePath("big.tif")));
    EXPECT_TRUE(b.end(5000));
    EXPECT_TRUE(lateWasFirst);
    EXPECT_EQ(tiffPages(b.save.filePath("late.tif")), 1);
    EXPECT_EQ(tiffPages(b.save.filePath("big.tif")), 4);
    // The late file's lines come once it is done, not after the big file's.
    EXPECT_EQ(b.log, QStringList({"Converting late.pdf to late.tif", "Removing late.pdf",
                                  "Converting big.pdf to big.tif", "Removing big.pdf"}));
}
