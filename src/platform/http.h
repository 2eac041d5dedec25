#pragma once
// A small HTTP GET on libcurl for short text answers (the update check).
//
// Every request has a connection time-out, a time-out for the whole transfer
// and a limit on the body, so a silent or hostile server can neither hang the
// caller nor make it allocate without bound. Only http and https addresses are
// followed; certificates are verified. Blocking: call it on a worker thread.
// Safe to call from any number of threads at once (each call has its own
// handle); `cancel`, when given, may be set from another thread and ends the
// request within about a second.

#include <QByteArray>
#include <QString>
#include <atomic>

namespace platform::http
{

struct Limits {
    int connectTimeoutMs = 10000;
    int transferTimeoutMs = 30000;
    qint64 maxBodyBytes = 64 * 1024;
};

struct Response {
    bool transferred = false; // the server answered and the whole body arrived
    long status = 0;          // the HTTP status code, 0 when there was no answer
    QByteArray body;
    QString error; // why the request failed, for diagnostics only

    // A complete answer with a success status.
    bool ok() const { return transferred && status >= 200 && status < 300; }
};

Response get(const QString &url, const Limits &limits = {}, const std::atomic<bool> *cancel = nullptr);

} // namespace platform::http
