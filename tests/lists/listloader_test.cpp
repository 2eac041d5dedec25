// The list loader: rows come back on the loader's own thread in the files'
// order however they are cut into batches, a cancel ends a folder load part
// way and nothing of it arrives afterwards, and a locked PDF's question is
// asked on the owning thread while the loader waits for its answer.

#include "docmaker.h"
#include "leftoutfiles.h"
#include "lists/endings.h"
#include "lists/listloader.h"
#include "pagehelper/pagehelperpool.h"
#include "platform/filenames.h"
#include "run/readerfailures.h"

#include "support/brokenreader.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

using namespace lists;

namespace
{

class ListLoading : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { testsupport::removeAll(dir.path()); }

    QString path(const QString &name) const { return dir.filePath(name); }
    DropBufferRow file(const QString &name) const { return {path(name), name}; }

    // Pictures are listed without being opened, so empty ones do.
    void touch(const QString &name) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // Hands the job in with recording callbacks and waits until the loader is idle.
    void loadAndWait(LoadJob job)
    {
        job.rows = [this](std::vector<LoadedFile> &&batch) {
            onOwner = onOwner && QThread::currentThread() == qApp->thread();
            batches.push_back(int(batch.size()));
            // As the lists do: each at its place among the job's rows.
            for (LoadedFile &loaded : batch)
                rows.insert(rows.end() - qsizetype(loaded.later), std::move(loaded));
            return int(batch.size()) - refusePerBatch;
        };
        job.done = [this](int added, const QStringList &said) {
            onOwner = onOwner && QThread::currentThread() == qApp->thread();
            doneCount.push_back(added);
            notes = said;
        };
        QSignalSpy idle(&loader, &ListLoader::idle);
        loader.load(std::move(job));
        ASSERT_TRUE(idle.wait(20000));
        EXPECT_FALSE(loader.isBusy());
    }

    QStringList names() const
    {
        QStringList result;
        for (const LoadedFile &loaded : rows)
            result << loaded.file.name;
        return result;
    }

    QTemporaryDir dir;
    ListLoader loader;
    std::vector<LoadedFile> rows;
    std::vector<int> batches;
    std::vector<int> doneCount;
    QStringList notes; // the last job's lines of what it left out
    int refusePerBatch = 0;
    bool onOwner = true;
};

TEST_F(ListLoading, RowsKeepThePathOrderAcrossBatchesAndCountWhatTheListTook)
{
    QStringList expected;
    for (int i = 0; i < 150; ++i) {
        // Case and digits mixed so that the order is the loader's, not the file system's.
        const QString name = QString(i % 2 ? "Pic%1.png" : "pic%1.png").arg(i, 3, 10, QChar('0'));
        touch(name);
        expected << name;
    }
    ASSERT_TRUE(docmaker::makePdf(path("pic075b.pdf"), 3));
    expected << "pic075b.pdf";
    std::vector<DropBufferRow> files;
    for (auto name = expected.crbegin(); name != expected.crend(); ++name)
        files.push_back(file(*name)); // handed in backwards
    std::vector<DropBufferRow> sorted = files;
    sortByPath(sorted);
    QStringList sortedNames;
    for (const DropBufferRow &f : sorted)
        sortedNames << f.name;

    loader.setBatchLimits(7, std::chrono::hours(1));
    refusePerBatch = 1; // the list takes all but one of every batch
    LoadJob job;
    job.files = files;
    job.sortByPath = true;
    loadAndWait(std::move(job));

    EXPECT_TRUE(onOwner);
    EXPECT_EQ(names(), sortedNames);
    ASSERT_GT(batches.size(), 20u);
    for (const int size : batches)
        EXPECT_LE(size, 7);
    ASSERT_EQ(doneCount.size(), 1u);
    EXPECT_EQ(doneCount[0], int(expected.size()) - int(batches.size()));
    const auto pdf = std::find_if(rows.begin(), rows.end(),
                                  [](const LoadedFile &l) { return l.file.name.endsWith(".pdf"); });
    ASSERT_NE(pdf, rows.end());
    EXPECT_EQ(pdf->row.cells[PageCountCell], QString("3"));
    EXPECT_EQ(pdf->row.cells[IsPdfCell], QString("yes"));
}

TEST_F(ListLoading, ACancelPartWayThroughAFolderEndsItAndLetsTheNextLoadRun)
{
    for (int i = 0; i < 400; ++i)
        touch(QString("f%1.png").arg(i, 3, 10, QChar('0')));
    loader.setBatchLimits(10, std::chrono::hours(1));
    const QString folder = dir.path();
    int delivered = 0;
    bool doneRan = false;
    LoadJob job;
    job.collect = [folder](const std::function<bool()> &stopped) {
        return loadrecursive(folder, false, {".png"}, stopped);
    };
    job.source = AddSource::FolderLoad;
    job.rows = [&](std::vector<LoadedFile> &&batch) {
        delivered += int(batch.size());
        loader.cancel(); // as Clear List does while the rows come in
        return int(batch.size());
    };
    job.done = [&](int, const QStringList &) { doneRan = true; };
    QSignalSpy idle(&loader, &ListLoader::idle);
    loader.load(std::move(job));
    ASSERT_TRUE(idle.wait(20000));
    EXPECT_FALSE(loader.isBusy());

    // A later load runs, and no call of the cancelled one comes after it.
    touch("z-after.png");
    LoadJob after;
    after.files = {file("z-after.png")};
    loadAndWait(std::move(after));
    EXPECT_EQ(names(), QStringList{"z-after.png"});
    EXPECT_EQ(delivered, 10);
    EXPECT_FALSE(doneRan);
}

TEST_F(ListLoading, ALockedPdfIsAskedOnTheOwningThreadWhileTheLoaderWaits)
{
    ASSERT_TRUE(docmaker::makePdf(path("plain.pdf"), 2));
    ASSERT_TRUE(docmaker::encryptPdf(path("plain.pdf"), path("b-locked.pdf"), "user", "owner", 256));
    ASSERT_TRUE(docmaker::encryptPdf(path("plain.pdf"), path("c-given-up.pdf"), "user", "owner", 256));
    touch("a-first.png");
    touch("d-last.png");

    QStringList asked;
    QList<QStringList> listedAtQuestion;
    QList<std::optional<QString>> answers{QString("wrong"), QString("user"), std::nullopt};
    loader.setPasswordAsker([&](const QString &name) -> std::optional<QString> {
        onOwner = onOwner && QThread::currentThread() == qApp->thread();
        asked << name;
        listedAtQuestion << names();
        return answers.takeFirst();
    });
    loader.setBatchLimits(100, std::chrono::hours(1));
    LoadJob job;
    job.files = {file("d-last.png"), file("c-given-up.pdf"), file("b-locked.pdf"), file("a-first.png")};
    job.sortByPath = true;
    loadAndWait(std::move(job));

    EXPECT_TRUE(onOwner);
    // The questions come in the files' order.
    EXPECT_EQ(asked, (QStringList{"b-locked.pdf", "b-locked.pdf", "c-given-up.pdf"}));
    // The row before the locked file is on the list when its question comes
    // (and the one after it may be, probed meanwhile).
    ASSERT_FALSE(listedAtQuestion.isEmpty());
    EXPECT_EQ(listedAtQuestion.first().value(0), "a-first.png");
    EXPECT_FALSE(listedAtQuestion.first().contains("b-locked.pdf"));
    EXPECT_EQ(names(), (QStringList{"a-first.png", "b-locked.pdf", "d-last.png"}));
    EXPECT_EQ(rows[1].row.cells[UnlockPasswordCell], QString("user"));
    EXPECT_EQ(rows[1].row.cells[PageCountCell], QString("2"));
    EXPECT_TRUE(rows[0].row.cells[UnlockPasswordCell].isEmpty());
}

TEST_F(ListLoading, ACancelFromThePromptEndsTheLoad)
{
    ASSERT_TRUE(docmaker::makePdf(path("plain.pdf"), 1));
    ASSERT_TRUE(docmaker::encryptPdf(path("plain.pdf"), path("b-locked.pdf"), "user", "owner", 256));
    touch("a.png");
    touch("c.png");
    bool doneRan = false;
    QStringList listedAtQuestion;
    loader.setPasswordAsker([&](const QString &) -> std::optional<QString> {
        listedAtQuestion = names();
        loader.cancel(); // the window closes while the prompt is up
        return QString("user");
    });
    LoadJob job;
    job.files = {file("a.png"), file("b-locked.pdf"), file("c.png")};
    job.rows = [&](std::vector<LoadedFile> &&batch) {
        for (LoadedFile &loaded : batch)
            rows.insert(rows.end() - qsizetype(loaded.later), std::move(loaded));
        return int(rows.size());
    };
    job.done = [&](int, const QStringList &) { doneRan = true; };
    QSignalSpy idle(&loader, &ListLoader::idle);
    loader.load(std::move(job));
    ASSERT_TRUE(idle.wait(20000));
    // Whatever is still queued is let through; none of it may arrive.
    QCoreApplication::processEvents();
    QThread::msleep(1);
    QCoreApplication::processEvents();
    // What was listed before the question stays (the file after the locked
    // one may be, probed meanwhile); nothing comes after the cancel.
    EXPECT_EQ(listedAtQuestion.value(0), "a.png");
    EXPECT_EQ(names(), listedAtQuestion);
    EXPECT_FALSE(doneRan);
}

// The PDF-only lists: hidden and non-PDF names are passed over, a damaged PDF
// is left out, and a file gone by the time it is taken is listed only when asked.
TEST_F(ListLoading, PdfListsTakeReadablePdfsAndMissingOnesOnlyWhenAsked)
{
    ASSERT_TRUE(docmaker::makePdf(path("good.PDF"), 1));
    ASSERT_TRUE(docmaker::makePdf(path(".hidden.pdf"), 1));
    ASSERT_TRUE(docmaker::makePdf(path("good.pdfx"), 1));
    ASSERT_TRUE(docmaker::writeBytes(path("broken.pdf"), "%PDF-1.4 not really"));
    for (const auto missing : {MissingFile::Skip, MissingFile::List}) {
        rows.clear();
        LoadJob job;
        job.making = RowMaking::Pdfs;
        job.missing = missing;
        job.files = {file("good.PDF"), file(".hidden.pdf"), file("gone.pdf"), file("good.pdfx"),
                     file("broken.pdf")};
        loadAndWait(std::move(job));
        const QStringList expected =
            missing == MissingFile::List ? QStringList{"good.PDF", "gone.pdf"} : QStringList{"good.PDF"};
        EXPECT_EQ(names(), expected);
    }
}

// A folder load lists names that are not UTF-8 by their bytes; what lies
// there under a document's name and is no document is left out with a line,
// its name escaped, and never opened (a pipe would hold the load for good).
TEST_F(ListLoading, AFolderLoadListsEveryNameAndLeavesOutWhatIsNoDocument)
{
    const QByteArray folder = platform::nativePath(dir.path()) + '/';
    ASSERT_TRUE(docmaker::makePdf(path("plain.pdf"), 2));
    ASSERT_EQ(::rename((folder + "plain.pdf").constData(), (folder + "r\xE9sum\xE9.pdf").constData()), 0);
    ASSERT_EQ(::mkfifo((folder + "pipe\n\xE9.pdf").constData(), 0644), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("scans.tif"));
    LoadJob job;
    job.source = AddSource::FolderLoad;
    job.sortByPath = true;
    const QString root = dir.path();
    job.collect = [root](const std::function<bool()> &stopped) {
        return loadrecursive(root, false, filterEndings(""), stopped);
    };
    loadAndWait(std::move(job));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(platform::nativePath(rows[0].row.cells[NameCell]), QByteArray("r\xE9sum\xE9.pdf"));
    EXPECT_EQ(rows[0].row.cells[PageCountCell], QString("2"));
    EXPECT_EQ(notes, (QStringList{"pipe\\n\\xE9.pdf is not a document file (a pipe or a device)",
                                  "scans.tif is a folder, not a document"}));
}

// Every file a load does not list leaves exactly one line, in the files'
// order, that names it and says why; only what the list's own rules pass
// over leaves none (a dot name added from the file dialog, and in a PDF-only
// list every name that is no PDF's). The same through the file dialog, a
// folder load and a PDF-only list, with a listed file among them.
TEST_F(ListLoading, EveryFileLeftOutLeavesOneLineNamingItAndWhy)
{
    const std::vector<leftout::LeftOutFile> table = leftout::files();
    std::vector<DropBufferRow> files;
    for (const leftout::LeftOutFile &f : table) {
        if (f.make) {
            ASSERT_TRUE(f.make(path(f.name))) << f.name;
        }
        files.push_back(file(f.name));
    }
    touch("p-listed.png");
    files.push_back(file("p-listed.png"));
    std::vector<DropBufferRow> inOrder = files;
    sortByPath(inOrder);
    loader.setPasswordAsker([](const QString &) { return std::optional<QString>(); });

    for (const RowMaking making : {RowMaking::Documents, RowMaking::Pdfs})
        for (const AddSource source : {AddSource::FileDialogOrDrop, AddSource::FolderLoad}) {
            if (making == RowMaking::Pdfs && source == AddSource::FolderLoad)
                continue; // PDF-only lists take every file as the file dialog does
            SCOPED_TRACE(std::string(making == RowMaking::Pdfs ? "PDF list" : "conversion list") +
                         (source == AddSource::FolderLoad ? ", folder load" : ", file dialog"));
            QStringList expectedNotes, expectedNames;
            for (const DropBufferRow &each : inOrder) {
                const auto entry =
                    std::find_if(table.begin(), table.end(), [&](const leftout::LeftOutFile &f) {
                        return each.name == QLatin1String(f.name);
                    });
                leftout::Outcome outcome = entry == table.end()              ? leftout::listed()
                                           : source == AddSource::FolderLoad ? entry->fromFolder
                                                                             : entry->fromDialog;
                const bool pdfName = each.name.endsWith(".pdf") && !each.name.startsWith('.');
                if (making == RowMaking::Pdfs && !pdfName)
                    outcome = leftout::passedOver();
                if (outcome.kind == leftout::Outcome::Listed)
                    expectedNames << each.name;
                else if (outcome.kind == leftout::Outcome::Line)
                    expectedNotes << outcome.line;
            }
            rows.clear();
            notes.clear();
            LoadJob job;
            job.making = making;
            job.source = source;
            job.files = files;
            job.sortByPath = true;
            loadAndWait(std::move(job));
            EXPECT_EQ(notes, expectedNotes);
            EXPECT_EQ(names(), expectedNames);
        }
}

// A PDF that ends the page helper reading it leaves out that file alone: the
// files after it are read by a fresh helper and the load ends as usual.
TEST_F(ListLoading, APdfThatEndsItsReaderIsLeftOutAndTheLoadGoesOn)
{
    platform::PageHelperPool fake({FOLVANE_FAKE_HELPER, 2, 1024});
    for (const char *name : {"a.pdf", "b-crash.pdf", "c.pdf", "d-crash.pdf", "e.pdf"})
        ASSERT_TRUE(docmaker::writeBytes(path(name), "read by the helper alone"));
    for (const RowMaking making : {RowMaking::Documents, RowMaking::Pdfs}) {
        rows.clear();
        doneCount.clear();
        LoadJob job;
        job.making = making;
        job.pdfReader = &fake;
        job.files = {file("e.pdf"), file("d-crash.pdf"), file("c.pdf"), file("b-crash.pdf"), file("a.pdf")};
        job.sortByPath = true;
        loadAndWait(std::move(job));
        EXPECT_EQ(names(), (QStringList{"a.pdf", "c.pdf", "e.pdf"}));
        ASSERT_EQ(doneCount, std::vector<int>{3});
        EXPECT_EQ(rows[1].row.cells[TitleCell], QString("c"));
        EXPECT_FALSE(fake.held()) << "the helpers let go when the load ends";
    }
}

// A page reader that is broken itself (one that ends at once, one that never
// answers): each PDF is left out with a line that blames the reader, not the
// file, in the files' order; the pictures among them are listed and do not
// break the count; after a few failures in a row a line says the reader is
// given up, the PDFs after it (more than one round of probes) still get their
// lines, and the load ends soon.
TEST_F(ListLoading, ABrokenPageReaderIsBlamedForEachPdfAndGivenUpAfterAFew)
{
    std::vector<DropBufferRow> files;
    QStringList pdfs;
    for (int i = 1; i <= 70; ++i) {
        const QString name = QString("doc-%1.pdf").arg(i, 3, 10, QChar('0'));
        ASSERT_TRUE(docmaker::writeBytes(path(name), "read by the helper alone"));
        files.push_back(file(name));
        pdfs << name;
    }
    touch("doc-001a.png");
    files.push_back(file("doc-001a.png"));
    QStringList expected;
    for (const QString &name : pdfs)
        expected << name + " could not be added to the list: the page reader of Folvane failed";
    expected.insert(run::ReaderFailures::inARow, run::ReaderFailures::givenUpLine());

    // The PDFs probed at once: one on each thread of the pool, and one on
    // the loader's own.
    const int readAtOnce = QThreadPool::globalInstance()->maxThreadCount() + 1;
    for (const char *fault : testsupport::BrokenReader::faults) {
        const testsupport::BrokenReader broken(fault);
        ASSERT_TRUE(broken.ready());
        for (const RowMaking making : {RowMaking::Documents, RowMaking::Pdfs}) {
            SCOPED_TRACE(std::string(fault) + (making == RowMaking::Pdfs ? " pdfs" : " documents"));
            platform::PageHelperPool fake({FOLVANE_FAKE_HELPER, 2, 1024});
            rows.clear();
            notes.clear();
            LoadJob job;
            job.making = making;
            job.pdfReader = &fake;
            job.files = files;
            job.sortByPath = true;
            loadAndWait(std::move(job));
            // The load's work on the reader is bounded by its tries, not by
            // the files: two helpers (a fresh one after the first) for each
            // PDF read before the failures in a row gave it up, or beside them.
            EXPECT_LE(broken.takeStarts(), 2 * (run::ReaderFailures::inARow + readAtOnce));
            EXPECT_EQ(notes, expected);
            EXPECT_EQ(names(), making == RowMaking::Documents ? QStringList{"doc-001a.png"} : QStringList{});
            EXPECT_TRUE(fake.runningHelpers().empty());
        }
    }
}

// A document whose share stops answering as the load takes it, among files
// that answer, and first of them in the files' order (handed so, not sorted:
// where the share's folder sorts beside the others' depends on the machine's
// temporary folder). The files that answer are listed at once, while its call
// still waits: should the share answer after all, its row goes to its place,
// first. And where it does not, its call let go, the document is named in
// one stretch: here its helper ends when killed (as one asleep on a page of
// a share's file does), so its share is not held gone, and nothing may ask
// for the document again.
TEST_F(ListLoading, AFileWhoseShareStopsAnsweringHoldsNoOtherRowAndCostsOneStretch)
{
    testsupport::ShareFolder share;
    if (!share.valid())
        GTEST_SKIP() << "no mount apart from the home to stand for a share";
    const QString book = share.filePath("book.pdf");
    ASSERT_TRUE(docmaker::makePdf(book, 3));
    ASSERT_TRUE(docmaker::makePdf(path("a.pdf"), 2));
    touch("c.png");
    const std::vector<DropBufferRow> files{{book, "book.pdf"}, file("a.pdf"), file("c.png")};
    const auto load = [&] {
        rows.clear();
        notes.clear();
        doneCount.clear();
        LoadJob job;
        job.files = files;
        job.rows = [this](std::vector<LoadedFile> &&batch) {
            for (LoadedFile &loaded : batch)
                rows.insert(rows.end() - qsizetype(loaded.later), std::move(loaded));
            return int(batch.size());
        };
        job.done = [this](int added, const QStringList &said) {
            doneCount.push_back(added);
            notes = said;
        };
        loader.load(std::move(job));
    };
    const QStringList answering{"a.pdf", "c.png"};
    {
        SCOPED_TRACE("the share answers after all");
        // Far longer than listing the others takes on a busy machine.
        const testsupport::ShortStretches stretches("120000");
        // Its calls wait until released, then are made; its reads answer.
        testsupport::FailingShare failing(book, qint64(1) << 40, true, testsupport::FailingCalls::Output);
        load();
        EXPECT_TRUE(QTest::qWaitFor([&] { return names() == answering && failing.stalled(); }, 60000))
            << names().join(", ");
        EXPECT_TRUE(loader.isBusy()) << "the document's call still waits";
        failing.release();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !loader.isBusy(); }, 60000));
        EXPECT_EQ(names(), (QStringList{"book.pdf", "a.pdf", "c.png"}));
        EXPECT_EQ(notes, QStringList());
    }
    {
        SCOPED_TRACE("the share does not answer");
        const testsupport::ShortStretches stretches("1500");
        testsupport::FailingShare failing(book, 0, true, testsupport::FailingCalls::All);
        qputenv("FOLVANE_FAIL_READS_MODE", "asleep");
        load();
        // Each call that waits on the document tells so afresh.
        int waits = 0;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                if (failing.stalled()) {
                    ++waits;
                    failing.forgetStalled();
                }
                return !loader.isBusy();
            },
            120000));
        EXPECT_EQ(waits, 1);
        EXPECT_EQ(names(), answering);
        EXPECT_EQ(notes,
                  QStringList{"book.pdf could not be added to the list: it could not be read: its file "
                              "or folder stopped answering"});
    }
}

// The files are probed on threads of the loader's own: the application's
// shared thread pool, whose threads the window's painting hands its fills to
// and waits for, never queues behind a load's probes. Here every thread of
// that pool is kept busy until the load has ended.
TEST_F(ListLoading, ALoadLeavesTheSharedThreadPoolToTheWindow)
{
    ASSERT_TRUE(docmaker::makePdf(path("a.pdf"), 2));
    ASSERT_TRUE(docmaker::makePdf(path("b.pdf"), 1));
    touch("c.png");
    QThreadPool *shared = QThreadPool::globalInstance();
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    int holding = 0;
    const auto release = [&] {
        {
            const std::lock_guard lock(mutex);
            released = true;
        }
        wake.notify_all();
        shared->waitForDone();
    };
    for (int i = 0; i < shared->maxThreadCount(); ++i)
        shared->start([&] {
            std::unique_lock lock(mutex);
            ++holding;
            wake.notify_all();
            wake.wait(lock, [&] { return released; });
        });
    {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return holding == shared->maxThreadCount(); });
    }
    LoadJob job;
    job.files = {file("a.pdf"), file("b.pdf"), file("c.png")};
    job.rows = [this](std::vector<LoadedFile> &&batch) {
        for (LoadedFile &loaded : batch)
            rows.insert(rows.end() - qsizetype(loaded.later), std::move(loaded));
        return int(batch.size());
    };
    QSignalSpy idle(&loader, &ListLoader::idle);
    loader.load(std::move(job));
    const bool ended = idle.wait(60000);
    release();
    EXPECT_TRUE(ended);
    EXPECT_EQ(names(), (QStringList{"a.pdf", "b.pdf", "c.png"}));
}

// A batch comes in the files' order however its files' probes ended, each
// row placed among the rows of the batches before it alone: the list puts it
// in with as few insertions as its runs side by side. Here the first file's
// share answers after the others were probed, and all three come in one
// batch.
TEST_F(ListLoading, ABatchComesInTheFilesOrderHoweverItsProbesEnded)
{
    testsupport::ShareFolder share;
    if (!share.valid())
        GTEST_SKIP() << "no mount apart from the home to stand for a share";
    const QString book = share.filePath("book.pdf");
    ASSERT_TRUE(docmaker::makePdf(book, 3));
    ASSERT_TRUE(docmaker::makePdf(path("a.pdf"), 2));
    touch("c.png");
    loader.setBatchLimits(3, std::chrono::hours(1));
    const testsupport::ShortStretches stretches("120000");
    // Its calls wait until released, then are made.
    testsupport::FailingShare failing(book, qint64(1) << 40, true, testsupport::FailingCalls::Output);
    std::vector<std::vector<std::pair<size_t, size_t>>> handed; // each batch's places and laters
    LoadJob job;
    job.files = {{book, "book.pdf"}, file("a.pdf"), file("c.png")};
    job.rows = [&](std::vector<LoadedFile> &&batch) {
        handed.emplace_back();
        for (const LoadedFile &loaded : batch)
            handed.back().emplace_back(loaded.index, loaded.later);
        return int(batch.size());
    };
    loader.load(std::move(job));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failing.stalled(); }, 60000));
    // Time for the local files' probes to end first (a moment each).
    QTest::qWait(2000);
    failing.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loader.isBusy(); }, 60000));
    const std::vector<std::vector<std::pair<size_t, size_t>>> wanted{{{0, 0}, {1, 0}, {2, 0}}};
    EXPECT_EQ(handed, wanted);
}

// Clear List and close do not wait for a PDF that holds its reader.
TEST_F(ListLoading, ACancelAbandonsAPdfItsReaderIsStillReading)
{
    platform::PageHelperPool fake({FOLVANE_FAKE_HELPER, 1, 1024});
    ASSERT_TRUE(docmaker::writeBytes(path("stall.pdf"), "holds its reader for a minute"));
    bool doneRan = false;
    auto loading = std::make_unique<ListLoader>();
    LoadJob job;
    job.pdfReader = &fake;
    job.files = {file("stall.pdf")};
    job.done = [&](int, const QStringList &) { doneRan = true; };
    loading->load(std::move(job));
    // The helper is started for the file's request.
    const auto start = std::chrono::steady_clock::now();
    while (fake.runningHelpers().empty() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        QThread::yieldCurrentThread();
    ASSERT_FALSE(fake.runningHelpers().empty());
    const auto cancelled = std::chrono::steady_clock::now();
    loading->cancel();
    loading.reset(); // waits for the loader's thread
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(10));
    EXPECT_TRUE(fake.runningHelpers().empty()) << "the stalled helper was ended";
    QCoreApplication::processEvents();
    EXPECT_FALSE(doneRan);
}

} // namespace
