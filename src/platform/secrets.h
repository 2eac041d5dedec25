#pragma once
// Secrets kept in the desktop's Secret Service (through QtKeychain), never in a
// file of ours. Each call waits for the service on a local event loop, at most
// the given time in all, so that a missing or hanging service cannot block the
// caller for long. Main thread only (the keychain jobs report there).

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace platform::secrets
{

struct ReadResult {
    // False when no Secret Service answered (none running, locked, time-out).
    bool available = false;
    // The entries found; a key without an entry is absent.
    QHash<QString, QString> values;
};

// Reads the entries `keys` of `service`.
ReadResult readAll(const QString &service, const QStringList &keys, int timeoutMs);

// Stores each (key, value) pair under `service`; an empty value removes the
// entry. True when the service took every pair.
bool writeAll(const QString &service, const QList<QPair<QString, QString>> &entries, int timeoutMs);

} // namespace platform::secrets
