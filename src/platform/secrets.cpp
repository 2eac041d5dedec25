#include "platform/secrets.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace platform::secrets
{

namespace
{

// Starts every job, then runs a local event loop until all have finished or the
// time is up; `onFinished` sees each job that finished in time. A job that
// finishes after the time-out deletes itself unseen.
void runJobs(const std::vector<QKeychain::Job *> &jobs, int timeoutMs,
             const std::function<void(QKeychain::Job *)> &onFinished)
{
    if (jobs.empty())
        return;
    QEventLoop loop;
    auto pending = std::make_shared<int>(int(jobs.size()));
    for (QKeychain::Job *job : jobs) {
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, &loop, [&, pending](QKeychain::Job *done) {
            onFinished(done);
            if (--*pending == 0)
                loop.quit();
        });
    }
    QTimer::singleShot(std::max(0, timeoutMs), &loop, &QEventLoop::quit);
    for (QKeychain::Job *job : jobs)
        job->start();
    if (*pending > 0)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

ReadResult readAll(const QString &service, const QStringList &keys, int timeoutMs)
{
    ReadResult result;
    std::vector<QKeychain::Job *> jobs;
    for (const QString &key : keys) {
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        jobs.push_back(job);
    }
    int answered = 0;
    runJobs(jobs, timeoutMs, [&](QKeychain::Job *job) {
        auto *read = static_cast<QKeychain::ReadPasswordJob *>(job);
        if (read->error() == QKeychain::NoError) {
            result.values.insert(read->key(), read->textData());
            ++answered;
        } else if (read->error() == QKeychain::EntryNotFound) {
            ++answered;
        }
    });
    result.available = !keys.isEmpty() && answered == keys.size();
    if (!result.available)
        result.values.clear();
    return result;
}

bool writeAll(const QString &service, const QList<QPair<QString, QString>> &entries, int timeoutMs)
{
    std::vector<QKeychain::Job *> jobs;
    for (const auto &[key, value] : entries) {
        QKeychain::Job *job = nullptr;
        if (value.isEmpty()) {
            job = new QKeychain::DeletePasswordJob(service);
        } else {
            auto *write = new QKeychain::WritePasswordJob(service);
            write->setTextData(value);
            job = write;
        }
        job->setKey(key);
        jobs.push_back(job);
    }
    int taken = 0;
    runJobs(jobs, timeoutMs, [&](QKeychain::Job *job) {
        // Removing an entry that is not there is no failure.
        const bool isDelete = qobject_cast<QKeychain::DeletePasswordJob *>(job) != nullptr;
        if (job->error() == QKeychain::NoError || (isDelete && job->error() == QKeychain::EntryNotFound))
            ++taken;
    });
    return taken == int(entries.size());
}

} // namespace platform::secrets
