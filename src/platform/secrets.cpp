/*
 * Turns batches of keyring reads and writes into single requests, runs them through QtKeychain one
 * at a time and reports each batch once. readAll and writeAll make one request per key, whose
 * finish function records the answer in a batch shared by all of them. The queue starts a job for
 * its front request and calls finish when the job ends, misses its deadline or is abandoned.
 * Nothing here takes a lock, so calls and answers must stay on one thread, and that thread must
 * run an event loop.
 */
#include "platform/secrets.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <algorithm>
#include <deque>
#include <memory>

namespace platform::secrets
{

namespace
{

// One key of one read or write; `finish` reports whether the service answered.
struct Request {
    enum Kind { Read, Write, Remove } kind = Read;
    QString service;
    QString key;
    QString value;
    // Counted from the start of this request's own job, not from add(): three requests of 1000 ms
    // each may take about 3000 ms together.
    int timeoutMs = 0;
    std::function<void(bool answered, const QString &value, bool found)> finish;
};

// Hands the requests to QtKeychain one at a time. QtKeychain runs its own jobs
// one after the other as well, and a job that never ends holds every later
// one; so only one job is ever in its hands, and ours is the queue that waits.
class Queue : public QObject
{
public:
    static Queue &instance()
    {
        // Made by the first caller, so its timers fire on that caller's thread.
        static Queue *queue = new Queue; // lives as long as the process
        return *queue;
    }

    void add(Request request)
    {
        // The start is posted so that no finish runs inside the caller's call. Several adds in a
        // row post several next() calls; the first starts a job and the others return at its
        // guard.
        m_waiting.push_back(std::move(request));
        if (!m_job)
            QTimer::singleShot(0, this, [this] { next(); });
    }

    void abandonReads()
    {
        // The queue is sorted out before any finish runs, because a finish may lead to new
        // requests being added to m_waiting. Reads added that way are kept, not dropped.
        std::deque<Request> kept;
        std::deque<Request> dropped;
        for (Request &request : m_waiting)
            (request.kind == Request::Read ? dropped : kept).push_back(std::move(request));
        m_waiting = std::move(kept);
        if (m_job && m_current.kind == Request::Read)
            cancelCurrent();
        for (Request &request : dropped)
            request.finish(false, {}, false);
    }

    // The posted report of an empty batch is not in the queue and does not count here.
    bool idle() const { return !m_job && m_waiting.empty(); }

private:
    void next()
    {
        if (m_job || m_waiting.empty())
            return;
        m_current = std::move(m_waiting.front());
        m_waiting.pop_front();

        QKeychain::Job *job = nullptr;
        if (m_current.kind == Request::Read) {
            job = new QKeychain::ReadPasswordJob(m_current.service);
        } else if (m_current.kind == Request::Write) {
            auto *write = new QKeychain::WritePasswordJob(m_current.service);
            write->setTextData(m_current.value);
            job = write;
        } else {
            job = new QKeychain::DeletePasswordJob(m_current.service);
        }
        // Deleted by us: a cancelled job must outlive its late answer.
        job->setAutoDelete(false);
        // Without a secure store the job fails rather than keeping the secret in plain text.
        job->setInsecureFallback(false);
        job->setKey(m_current.key);
        m_job = job;
        connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job *done) { finished(done); });
        // Started before the job, so that an answer arriving within start() still stops it. A
        // negative timeout becomes 0 and expires on the next pass of the event loop.
        m_deadline.start(std::max(0, m_current.timeoutMs));
        job->start();
    }

    void finished(QKeychain::Job *job)
    {
        if (job != m_job)
            return;
        m_deadline.stop();
        m_job = nullptr;
        job->disconnect(this);
        // The job is still emitting its signal, so deletion is left to the event loop; its error
        // and text can be read until then.
        job->deleteLater();
        const QKeychain::Error error = job->error();
        QString value;
        if (m_current.kind == Request::Read && error == QKeychain::NoError)
            value = static_cast<QKeychain::ReadPasswordJob *>(job)->textData();
        const bool notThere = error == QKeychain::EntryNotFound;
        // A missing entry is a full answer to a read and leaves nothing to do for a removal, but
        // for a write it is a failure. Other errors count as not answered.
        const bool answered = error == QKeychain::NoError || (notThere && m_current.kind != Request::Write);
        // Moved out and cleared first, since finish may add requests or run an event loop that
        // starts the next job; next() below then finds m_job set and returns.
        Request request = std::move(m_current);
        m_current = {};
        request.finish(answered, value, error == QKeychain::NoError);
        next();
    }

    // Ends the job in QtKeychain's eyes, which frees its queue; the object
    // stays until the keyring library's late answer reaches it.
    void cancelCurrent()
    {
        QKeychain::Job *job = m_job;
        m_deadline.stop();
        m_job = nullptr;
        // Disconnected before the forced end, which would otherwise come back through finished().
        job->disconnect(this);
        job->emitFinishedWithError(QKeychain::OtherError, QStringLiteral("Timed out"));
        // Connected only after the forced end, so that the deletion waits for the late answer's
        // signal.
        connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        Request request = std::move(m_current);
        m_current = {};
        request.finish(false, {}, false);
        // Posted rather than called, so that abandonReads() can finish its dropped reads before
        // another job starts.
        QTimer::singleShot(0, this, [this] { next(); });
    }

    Queue()
    {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] {
            if (m_job)
                cancelCurrent();
        });
    }

    std::deque<Request> m_waiting;
    Request m_current;
    QPointer<QKeychain::Job> m_job;
    QTimer m_deadline;
};

// Collects the answers of a batch and reports once, after the last.
template <typename Result> struct Batch {
    Result result;
    int left = 0;
    QPointer<const QObject> context;
    // Tells a batch given no context, which still reports, from one whose context was destroyed,
    // which does not; the pointer is null in both.
    bool hasContext = false;
    std::function<void(const Result &)> done;

    void oneDone()
    {
        if (--left > 0)
            return;
        if (!hasContext || context)
            done(result);
    }
};

} // namespace

void readAll(const QString &service, const QStringList &keys, int timeoutMs, const QObject *context,
             std::function<void(const ReadResult &)> done)
{
    auto batch = std::make_shared<Batch<ReadResult>>();
    batch->left = int(keys.size());
    batch->context = context;
    batch->hasContext = context != nullptr;
    batch->done = std::move(done);
    if (keys.isEmpty()) {
        // No request would ever count this batch down, so a posted call does. The result keeps its
        // defaults, so available is false for an empty list.
        QTimer::singleShot(0, &Queue::instance(), [batch] {
            batch->left = 1;
            batch->oneDone();
        });
        return;
    }
    for (const QString &key : keys) {
        Request request;
        request.kind = Request::Read;
        request.service = service;
        request.key = key;
        request.timeoutMs = timeoutMs;
        request.finish = [batch, key, count = int(keys.size())](bool answered, const QString &value,
                                                                bool found) {
            if (answered) {
                batch->result.answered << key;
                if (found)
                    batch->result.values.insert(key, value);
            }
            // Worked out again at each answer, so only the last one settles it: with 3 keys and 2
            // answered, 2 == 3 leaves it false. A key listed twice counts twice on both sides.
            batch->result.available = batch->result.answered.size() == count;
            batch->oneDone();
        };
        Queue::instance().add(std::move(request));
    }
}

void writeAll(const QString &service, const QList<QPair<QString, QString>> &entries, int timeoutMs,
              const QObject *context, std::function<void(const QStringList &taken)> done)
{
    auto batch = std::make_shared<Batch<QStringList>>();
    batch->left = int(entries.size());
    batch->context = context;
    batch->hasContext = context != nullptr;
    batch->done = std::move(done);
    if (entries.isEmpty()) {
        QTimer::singleShot(0, &Queue::instance(), [batch] {
            batch->left = 1;
            batch->oneDone();
        });
        return;
    }
    // Requests keep the list's order, so of two entries for one key the later is handed over last.
    for (const auto &[key, value] : entries) {
        Request request;
        request.kind = value.isEmpty() ? Request::Remove : Request::Write;
        request.service = service;
        request.key = key;
        request.value = value;
        request.timeoutMs = timeoutMs;
        request.finish = [batch, key](bool answered, const QString &, bool) {
            if (answered)
                batch->result << key;
            batch->oneDone();
        };
        Queue::instance().add(std::move(request));
    }
}

void abandonReads()
{
    Queue::instance().abandonReads();
}

bool waitForPending(int timeoutMs)
{
    Queue &queue = Queue::instance();
    if (queue.idle())
        return true;
    QEventLoop loop;
    QTimer poll;
    // The queue sends no signal when it runs empty, so it is looked at every 5 ms.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (queue.idle())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(std::max(0, timeoutMs), &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return queue.idle();
}

} // namespace platform::secrets
