#include "lists/listloader.h"

#include "platform/filecalls.h"

#include "pagehelper/pagehelperpool.h"
#include "platform/filenames.h"
#include "run/readerfailures.h"

#include <QDir>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <set>

namespace lists
{

namespace
{

// How many files are asked for at once, a call for each of their folders,
// and probed ahead of the rows made of them, two such slices at a time:
// enough to keep the thread pool busy.
constexpr size_t kProbeSlice = 64;
// How often a wait for the probes looks whether the job was cancelled.
constexpr std::chrono::milliseconds kStopLook{50};

// The threads the folders' calls of every load are made on: as many as the
// loads under way may ask at once, so that a call that waits on a share
// never holds another folder's. Never destroyed: a call asleep on a share
// may outlive the window.
QThreadPool &folderCalls()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(int(8 * kProbeSlice));
        return made;
    }();
    return *pool;
}

// The threads the files are probed on, as many as the machine has cores.
// Not the application's shared pool: the window's painting splits its fills
// among that pool's threads and waits for them, and probes queued there (a
// page helper's answer each) would hold every repaint of the window while a
// folder loads. Never destroyed, as folderCalls().
QThreadPool &probeCalls()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(QThread::idealThreadCount());
        return made;
    }();
    return *pool;
}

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
    QStringList walkNotes;
    if (job.collect) {
        FolderWalk found = job.collect(stopped);
        files = std::move(found.files);
        walkNotes = std::move(found.notes);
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
    // The files of the rows handed over so far, by their place in the files'
    // order.
    std::set<size_t> listed;
    const auto handOver = [&] {
        if (batch->empty())
            return;
        // A batch goes in the files' order, each row's place counted among
        // those of the batches before it: its rows then land in a few runs
        // side by side, each put in with one insertion, however the probes
        // ended among them.
        std::sort(batch->begin(), batch->end(),
                  [](const LoadedFile &a, const LoadedFile &b) { return a.index < b.index; });
        for (LoadedFile &loaded : *batch) {
            loaded.later = size_t(std::distance(listed.upper_bound(loaded.index), listed.end()));
            listed.insert(loaded.index);
        }
        post(generation, [target = queued, batch] {
            if (target->job.rows)
                target->added += target->job.rows(std::move(*batch));
        });
        batch = std::make_shared<std::vector<LoadedFile>>();
        lastHandOver = std::chrono::steady_clock::now();
    };
    const auto list = [&](LoadedFile &&loaded) {
        batch->push_back(std::move(loaded));
        if (int(batch->size()) >= batchRows || std::chrono::steady_clock::now() - lastHandOver >= batchWait)
            handOver();
    };
    // The lines of what was left out, by the file each is of.
    std::vector<std::pair<size_t, QString>> notes;
    const auto finish = [&] {
        handOver();
        std::stable_sort(notes.begin(), notes.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList said = walkNotes;
        for (const auto &[index, line] : notes)
            said << line;
        post(generation, [this, target = queued, said] {
            if (target->job.done)
                target->job.done(target->added, said);
            if (m_pending > 0 && --m_pending == 0)
                emit idle();
        });
    };

    if (job.making == RowMaking::AsGiven) {
        for (size_t index = 0; index < files.size(); ++index) {
            if (stopped())
                return;
            LoadedFile loaded{files[index], {}, index};
            if (job.make && !job.make(loaded))
                continue;
            list(std::move(loaded));
        }
        finish();
        return;
    }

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
    // each waiting for it again. Counted in the files' order.
    run::ReaderFailures readerFailures;
    std::vector<std::optional<ReaderOutcome>> outcomes(files.size());
    size_t counted = 0;
    // The helpers keep what they opened from one file to the next while the
    // job probes, and let go of it when the job ends.
    std::optional<platform::PageHelperPool::Hold> held;
    if (!files.empty())
        held.emplace(helpers.hold());

    // The probes: what they ask of the file system is asked a folder at a
    // time (prepareProbes), each folder on a thread of its own, and each
    // file is probed as soon as its folder has answered, beside the others.
    // Their rows are made as they end, the first file first among those
    // ended, each put at its place: a file whose folder or share stopped
    // answering holds no other file's row, and its line comes once its own
    // call is let go. Two slices are under way at once.
    struct Probes {
        std::mutex mutex;
        std::condition_variable ended;
        std::vector<std::optional<FileFacts>> facts;
        std::vector<size_t> done; // probed, not taken yet
        int running = 0;          // folders' calls and probes under way
        void end(size_t index, FileFacts &&probed)
        {
            {
                const std::lock_guard lock(mutex);
                facts[index] = std::move(probed);
                done.push_back(index);
                --running;
            }
            ended.notify_all();
        }
    };
    // What a folder's call opened and no probe took is closed once its
    // probes have ended.
    struct Prepared {
        std::vector<platform::FolderFile> files;
        ~Prepared() { platform::closeUntaken(files); }
    };
    const auto probes = std::make_shared<Probes>();
    probes->facts.resize(files.size());
    const auto probeSlice = [&](size_t start) {
        const std::vector<DropBufferRow> slice(files.begin() + qsizetype(start),
                                               files.begin() +
                                                   qsizetype(std::min(files.size(), start + kProbeSlice)));
        std::vector<bool> grouped(slice.size(), false);
        for (const std::vector<size_t> &group : probeGroups(slice, probeSource)) {
            std::vector<DropBufferRow> folder;
            std::vector<size_t> at;
            for (const size_t k : group) {
                folder.push_back(slice[k]);
                at.push_back(start + k);
                grouped[k] = true;
            }
            {
                const std::lock_guard lock(probes->mutex);
                probes->running += 1 + int(folder.size());
            }
            // What the probes read with, as it stands now.
            const PdfReader probing = reader;
            folderCalls().start(
                [this, probes, folder = std::move(folder), at = std::move(at), probeSource, probing] {
                    const platform::filecalls::StopScope stop(&m_abandon);
                    const auto prepared = std::make_shared<Prepared>();
                    prepared->files = prepareProbes(folder, probeSource);
                    for (size_t k = 0; k < folder.size(); ++k)
                        probeCalls().start([this, probes, prepared, file = folder[k], index = at[k],
                                            probeSource, probing, k] {
                            const platform::filecalls::StopScope stop(&m_abandon);
                            probes->end(index, probeFile(file, probeSource, probing, &prepared->files[k]));
                        });
                    {
                        const std::lock_guard lock(probes->mutex);
                        --probes->running;
                    }
                    probes->ended.notify_all();
                });
        }
        // What the list's own rules pass over asks nothing.
        for (size_t k = 0; k < slice.size(); ++k)
            if (!grouped[k]) {
                {
                    const std::lock_guard lock(probes->mutex);
                    ++probes->running;
                }
                probes->end(start + k, probeFile(slice[k], probeSource, reader));
            }
    };
    // Every probe has ended before the job does: they read with what it
    // holds, and a stop ends them at once.
    const auto awaitProbes = [&] {
        std::unique_lock lock(probes->mutex);
        probes->ended.wait(lock, [&] { return probes->running == 0; });
    };

    size_t launched = 0;
    for (size_t taken = 0; taken < files.size(); ++taken) {
        while (launched < files.size() && launched < (taken / kProbeSlice + 2) * kProbeSlice) {
            probeSlice(launched);
            launched += kProbeSlice;
        }
        size_t index = 0;
        FileFacts probed;
        {
            std::unique_lock lock(probes->mutex);
            // The first file among those probed; but a locked one's question
            // comes once every file before it is listed or named, so that
            // the questions come in the files' order.
            const auto takeable = [&] {
                auto first = probes->done.end();
                for (auto at = probes->done.begin(); at != probes->done.end(); ++at)
                    if ((first == probes->done.end() || *at < *first) &&
                        (!probes->facts[*at]->locked || *at == counted))
                        first = at;
                return first;
            };
            auto next = takeable();
            while (next == probes->done.end() && !stopped()) {
                // Rows made meanwhile go to the list once the batch's time
                // has passed.
                const auto now = std::chrono::steady_clock::now();
                const auto handOverAt = lastHandOver + batchWait;
                if (!batch->empty() && now >= handOverAt) {
                    lock.unlock();
                    handOver();
                    lock.lock();
                } else {
                    probes->ended.wait_until(lock, batch->empty() ? now + kStopLook
                                                                  : std::min(handOverAt, now + kStopLook));
                }
                next = takeable();
            }
            if (stopped())
                break;
            index = *next;
            probes->done.erase(next);
            probed = std::move(*probes->facts[index]);
            probes->facts[index].reset();
        }
        const DropBufferRow &file = files[index];
        LoadedFile loaded{file, {}, index};
        const bool pdfs = job.making == RowMaking::Pdfs;
        // A PDF-only list may take a file that is gone as it is.
        const bool takenGone = pdfs && job.missing == MissingFile::List && !probed.accepted &&
                               !probed.unanswered && !platform::pathExists(file.path);
        LeftOut leftOut;
        std::optional<FileListRow> row;
        if (!takenGone)
            row = finishRow(probed, pdfs ? AddSource::FileDialogOrDrop : job.source, job.importRoot, ask,
                            reader, &leftOut);
        const bool listed = takenGone || (row && (!pdfs || row->cells[IsPdfCell] == QLatin1String("yes")));
        // A file that is not listed leaves its line; only what the list's
        // own rules pass over has none.
        if (!listed && !leftOut.line.isEmpty())
            notes.emplace_back(index, leftOut.line);
        outcomes[index] = leftOut.readerFailed ? ReaderOutcome::Failed : probed.reader;
        for (; counted < files.size() && outcomes[counted]; ++counted)
            if (*outcomes[counted] != ReaderOutcome::NotAsked &&
                readerFailures.note(qint64(counted), *outcomes[counted] == ReaderOutcome::Failed)) {
                reader.givenUp = true;
                notes.emplace_back(counted, run::ReaderFailures::givenUpLine());
            }
        if (!listed)
            continue;
        if (row)
            loaded.row = std::move(*row);
        list(std::move(loaded));
    }
    awaitProbes();
    if (stopped())
        return;
    held.reset();
    finish();
}

} // namespace lists
