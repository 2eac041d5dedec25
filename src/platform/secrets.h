#pragma once
// Secrets kept in the desktop's Secret Service (through QtKeychain), never in a
// file of ours.
//
// Every call returns at once: the requests go into one queue of our own and
// are handed to QtKeychain one at a time, and the answer comes back later to a
// function on the calling thread's event loop (never inside the call). Each
// request has a deadline counted from the moment it is handed over; a request
// that misses it is cancelled and counts as not answered, so that a service
// that hangs (paused, waiting on an unlock prompt) holds neither the caller nor
// the requests behind it. A QtKeychain job whose answer is still on its way
// when it is cancelled is kept until that answer comes (the keyring library
// still holds it), and then deleted.
// Main thread only.

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace platform::secrets
{

struct ReadResult {
    // The keys the service answered for, whether or not an entry was found.
    QStringList answered;
    // The entries found; a key without an entry is absent.
    QHash<QString, QString> values;
    // The service answered for every key asked.
    bool available = false;
};

// Reads the entries `keys` of `service`; `done` runs once every key has
// answered or missed its deadline, unless `context` is gone by then.
void readAll(const QString &service, const QStringList &keys, int timeoutMs, const QObject *context,
             std::function<void(const ReadResult &)> done);

// Stores each (key, value) pair under `service`; an empty value removes the
// entry (removing one that is not there is no failure). `done` receives the
// keys the service took, unless `context` is gone by then.
void writeAll(const QString &service, const QList<QPair<QString, QString>> &entries, int timeoutMs,
              const QObject *context, std::function<void(const QStringList &taken)> done);

// Cancels every read that is queued or in the service's hands; their keys
// count as not answered. Writes go on.
void abandonReads();

// Runs the event loop until no request is left or `timeoutMs` has passed;
// true when none is left. For the end of the application, so that a last
// write is not cut off; user input waits meanwhile.
bool waitForPending(int timeoutMs);

} // namespace platform::secrets
