#pragma once
// A stand-in for the application's TIFF writer in the loop tests: one plain
// page per PDF page at the size the resolution gives, written through the test
// helpers' own libtiff code, so that the loop's check and naming can be tested
// apart from the real encoder. It counts its calls per PDF and can be told to
// fail, to stop the run after the first page, or to call a hook while it works.

#include "automator/hotfolderloop.h"
#include "lists/docmaker.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QWaitCondition>
#include <cmath>

struct StubWriter {
    QMutex mutex;
    QMap<QString, int> calls; // by document title, else page count
    QString failWith;         // non-empty: every call fails so
    bool fileProblem = false; // ... as the disk's failure, not the PDF's
    bool damaged = false;     // ... as a page that could not be read
    std::atomic<bool> *stopAfterFirstPage = nullptr;
    std::function<void()> whileWriting;
    int pagesShort = 0;         // writes this many pages too few
    bool damagedOutput = false; // "succeeds" with a file that is no TIFF
    // Called with the document's title as a call begins, on the loop's threads.
    std::function<void(const QString &title)> beforeWriting;
    // Calls at work now and at most, and calls finished (signalled by `ended`).
    int inFlight = 0;
    int mostInFlight = 0;
    int finished = 0;
    QWaitCondition ended;

    // Waits until `n` calls have finished, or a few seconds have passed.
    bool waitFinished(int n)
    {
        QMutexLocker lock(&mutex);
        QDeadlineTimer deadline(10000);
        while (finished < n)
            if (!ended.wait(&mutex, deadline))
                return false;
        return true;
    }

    int totalCalls()
    {
        QMutexLocker lock(&mutex);
        int total = 0;
        for (int n : std::as_const(calls))
            total += n;
        return total;
    }

    automator::TiffWriter writer()
    {
        return [this](const QString &path, const automator::TiffRequest &request,
                      const std::atomic<bool> &stop) {
            const QString title = request.documentName;
            {
                QMutexLocker lock(&mutex);
                ++calls[title];
                mostInFlight = std::max(mostInFlight, ++inFlight);
            }
            const auto done = qScopeGuard([this] {
                QMutexLocker lock(&mutex);
                --inFlight;
                ++finished;
                ended.wakeAll();
            });
            if (beforeWriting)
                beforeWriting(title);
            automator::TiffWriteResult result;
            if (whileWriting)
                whileWriting();
            if (!failWith.isEmpty()) {
                QFile(path).open(QIODevice::WriteOnly); // a partial file the loop must clear away
                result.error = failWith;
                result.fileProblem = fileProblem;
                result.damaged = damaged;
                return result;
            }
            if (damagedOutput) {
                result.ok = docmaker::writeBytes(path, QByteArray("II*\0garbage", 11));
                return result;
            }
            std::vector<docmaker::TiffPageSpec> pages;
            for (int index = 0; index < request.pagePoints.size() - pagesShort; ++index) {
                if (index == 1 && stopAfterFirstPage)
                    *stopAfterFirstPage = true;
                if (stop) {
                    docmaker::makeTiff(path, pages); // what was written so far
                    result.stopped = true;
                    return result;
                }
                const QSizeF points = request.pagePoints[index];
                docmaker::TiffPageSpec page;
                page.width = int(std::lround(points.width() * request.dpi / 72.0));
                page.height = int(std::lround(points.height() * request.dpi / 72.0));
                page.rowsPerStrip = 64;
                page.documentName = request.documentName;
                pages.push_back(page);
            }
            result.ok = docmaker::makeTiff(path, pages);
            if (!result.ok)
                result.error = "the stub could not write";
            return result;
        };
    }
};
