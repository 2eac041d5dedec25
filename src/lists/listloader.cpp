#include "lists/listloader.h"

#include "platform/filecalls.h"

#include "pagehelper/pagehelperpool.h"
#include "platform/filenames.h"
#include "run/readerfailures.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <future>
#include <numeric>

namespace lists
{

namespace
{

// How many files are probed at once ahead of the rows made of them: enough to
// keep the thread pool busy, few enough that a password question does not
// wait behind a long probe.
constexpr size_t kProbeSlice = 64;

bool takesAsPdf(const DropBufferRow &file)
{
    return !file.name.startsWith(QLatin1Char('.')) &&
           file.name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

} // namespace

struct ListLoader::Queued {
    LoadJob job;
    quint64 generation = 0;
    int added = 0; // owning thread only
};

ListLoader::ListLoader(QObject *parent) : QObject(parent), m_thread([this] { run(); })
{
}

ListLoader::~ListLoader()
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_generation;
        m_abandon = true;
        m_stopping = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void ListLoader::setBatchLimits(int rows, std::chrono::milliseconds wait)
{
    const std::lock_guard lock(m_mutex);
    m_batchRows = std::max(rows, 1);
    m_batchWait = wait;
}

void ListLoader::load(LoadJob job)
{
    auto queued = std::make_shared<Queued>();
    queued->job = std::move(job);
    ++m_pending;
    {
        const std::lock_guard lock(m_mutex);
        queued->generation = m_generation.load();
        m_queue.push_back(std::move(queued));
    }
    m_wake.notify_all();
}

void ListLoader::cancel()
{
    {
        const std::lock_guard lock(m_mutex);
        // The generation first: a job that starts after it looks at it
        // after clearing the flag, so no cancel is lost.
        ++m_generation;
        m_abandon = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    if (m_pending > 0) {
        m_pending = 0;
        emit idle();
    }
}

void ListLoader::post(quint64 generation, std::function<void()> call)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation, call = std::move(call)] {
            if (!cancelledSince(generation))
                call();
        },
        Qt::QueuedConnection);
}

void ListLoader::run()
{
    // A call on a file that waits (platform/filecalls.h) ends with the load.
    const platform::filecalls::StopScope stop(&m_abandon);
    while (true) {
        std::shared_ptr<Queued> next;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        m_abandon = false;
        if (!cancelledSince(next->generation))
            work(next, next->generation);
    }
}

std::optional<QString> ListLoader::askOnOwner(const QString &fileName, quint64 generation)
{
    struct Reply {
        bool answered = false;
        std::optional<QString> password;
    };
    auto reply = std::make_shared<Reply>();
    post(generation, [this, reply, fileName] {
        std::optional<QString> password = m_askPassword ? m_askPassword(fileName) : std::nullopt;
        {
            const std::lock_guard lock(m_mutex);
            reply->password = std::move(password);
            reply->answered = true;
        }
        m_wake.notify_all();
    });
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [&] { return reply->answered || m_stopping || cancelledSince(generation); });
    return reply->answered ? reply->password : std::nullopt;
}

void ListLoader::work(const std::shared_ptr<Queued> &queued, quint64 generation)
{
    LoadJob &job = queued->job;
    const std::function<bool()> stopped = [this, generation] { return cancelledSince(generation); };
    if (job.resolveImportRoot) {
        const QString resolved = platform::canonicalPath(job.importRoot);
        if (!resolved.isEmpty())
            job.importRoot = QDir::toNativeSeparators(resolved);
    }
    int batchRows = 0;
    std::chrono::milliseconds batchWait{};
    {
        const std::lock_guard lock(m_mutex);
        batchRows = m_batchRows;
        batchWait = m_batchWait;
    }

    std::vector<DropBufferRow> files;
    QStringList notes;
    if (job.collect) {
        FolderWalk found = job.collect(stopped);
        files = std::move(found.files);
        notes = std::move(found.notes);
    }
    files.insert(files.end(), job.files.begin(), job.files.end());
    if (job.sortByPath)
        sortByPath(files);
    if (job.making == RowMaking::Pdfs)
        std::erase_if(files, [](const DropBufferRow &file) { return !takesAsPdf(file); });

    // The batch goes to the owning thread as a shared value: a queued call
    // may be copied.
    auto batch = std::make_shared<std::vector<LoadedFile>>();
    auto lastHandOver = std::chrono::steady_clock::now();
    const auto handOver = [&] {
        if (batch->empty())
            return;
        post(generation, [target = queued, batch] {
            if (target->job.rows)
                target->added += target->job.rows(std::move(*batch));
        });
        batch = std::make_shared<std::vector<LoadedFile>>();
        lastHandOver = std::chrono::steady_clock::now();
    };
    // The rows found before a question are shown before it is asked.
    const PasswordAsker ask = [&](const QString &fileName) {
        handOver();
        return askOnOwner(fileName, generation);
    };
    const AddSource probeSource = job.making == RowMaking::Pdfs ? AddSource::FileDialogOrDrop : job.source;
    platform::PageHelperPool &helpers = job.pdfReader ? *job.pdfReader : platform::PageHelperPool::forRuns();
    run::ConcurrentReaderFailures failingAtOnce;
    PdfReader reader{&helpers, &m_abandon, false, &failingAtOnce};
    // A page reader that fails on a few PDFs in a row is broken itself: the
    // PDFs after them are left out with their lines at once, rather than
    // each waiting for it again.
    run::ReaderFailures readerFailures;
    // The helpers keep what they opened from one file to the next while the
    // job probes, and let go of it when the job ends.
    std::optional<platform::PageHelperPool::Hold> held;
    if (job.making != RowMaking::AsGiven && !files.empty())
        held.emplace(helpers.hold());

    const auto sliceAt = [&files](size_t start) {
        return std::vector<DropBufferRow>(files.begin() + qsizetype(start),
                                          files.begin() +
                                              qsizetype(std::min(files.size(), start + kProbeSlice)));
    };
    // What the probes ask of the file system is asked for a slice at once, a
    // call for each folder rather than one for each file, and the next
    // slice's while this one is probed. What was opened and not taken
    // (a load that ends early) is closed.
    struct Preparing {
        std::future<std::vector<platform::FolderFile>> pending;
        std::vector<platform::FolderFile> take()
        {
            return pending.valid() ? pending.get() : std::vector<platform::FolderFile>{};
        }
        ~Preparing()
        {
            std::vector<platform::FolderFile> left = take();
            platform::closeUntaken(left);
        }
    } preparing;
    const auto prepare = [&](size_t start) {
        if (job.making == RowMaking::AsGiven || start >= files.size())
            return;
        preparing.pending = std::async(std::launch::async, [this, probeSource, slice = sliceAt(start)] {
            const platform::filecalls::StopScope stop(&m_abandon);
            return prepareProbes(slice, probeSource);
        });
    };
    prepare(0);

    for (size_t start = 0; start < files.size(); start += kProbeSlice) {
        if (stopped())
            return;
        const std::vector<DropBufferRow> slice = sliceAt(start);
        QList<FileFacts> facts;
        if (job.making != RowMaking::AsGiven) {
            std::vector<platform::FolderFile> prepared = preparing.take();
            prepare(start + kProbeSlice);
            std::vector<size_t> order(slice.size());
            std::iota(order.begin(), order.end(), size_t(0));
            facts = QtConcurrent::blockingMapped<QList<FileFacts>>(
                order, [this, probeSource, &reader, &slice, &prepared](size_t k) {
                    const platform::filecalls::StopScope stop(&m_abandon);
                    return probeFile(slice[k], probeSource, reader, &prepared[k]);
                });
            platform::closeUntaken(prepared);
        }
        for (size_t k = 0; k < slice.size(); ++k) {
            if (stopped())
                return;
            const DropBufferRow &file = slice[k];
            LoadedFile loaded{file, {}, start + k};
            if (job.making == RowMaking::AsGiven) {
                if (job.make && !job.make(loaded))
                    continue;
            } else {
                const FileFacts &probed = facts[qsizetype(k)];
                const bool pdfs = job.making == RowMaking::Pdfs;
                // A PDF-only list may take a file that is gone as it is.
                const bool takenGone =
                    pdfs && job.missing == MissingFile::List && !platform::pathExists(file.path);
                LeftOut leftOut;
                std::optional<FileListRow> row;
                if (!takenGone)
                    row = finishRow(probed, pdfs ? AddSource::FileDialogOrDrop : job.source, job.importRoot,
                                    ask, reader, &leftOut);
                const bool listed =
                    takenGone || (row && (!pdfs || row->cells[IsPdfCell] == QLatin1String("yes")));
                // A file that is not listed leaves its line; only what the
                // list's own rules pass over has none.
                if (!listed && !leftOut.line.isEmpty())
                    notes << leftOut.line;
                const ReaderOutcome outcome = leftOut.readerFailed ? ReaderOutcome::Failed : probed.reader;
                if (outcome != ReaderOutcome::NotAsked &&
                    readerFailures.note(qint64(start + k), outcome == ReaderOutcome::Failed)) {
                    reader.givenUp = true;
                    notes << run::ReaderFailures::givenUpLine();
                }
                if (!listed)
                    continue;
                if (row)
                    loaded.row = std::move(*row);
            }
            batch->push_back(std::move(loaded));
            if (int(batch->size()) >= batchRows ||
                std::chrono::steady_clock::now() - lastHandOver >= batchWait)
                handOver();
        }
    }
    handOver();
    held.reset();
    post(generation, [this, target = queued, notes] {
        if (target->job.done)
            target->job.done(target->added, notes);
        if (m_pending > 0 && --m_pending == 0)
            emit idle();
    });
}

} // namespace lists
