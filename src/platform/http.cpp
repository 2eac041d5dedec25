/*
 * Fetches one http or https address in a single blocking libcurl transfer and gathers the answer
 * in memory. The address is checked before libcurl is touched; then one record on the stack serves
 * both callbacks, one appending body data, the other watching the cancel flag. Either can end the
 * transfer by its return value, and the result code decides whether the caller gets the body or
 * only an error text.
 */
#include "platform/http.h"

#include <QUrl>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace platform::http
{

namespace
{

// Shared by both callbacks; it must outlive curl_easy_perform, since libcurl holds only its
// address.
struct Transfer {
    QByteArray body;
    qint64 maxBodyBytes = 0;
    bool tooLarge = false;
    const std::atomic<bool> *cancel = nullptr;
};

// A piece that would pass the limit is refused whole: with 60000 bytes held and a limit of 65536,
// a piece of 10000 is dropped. The flag lets get() tell this stop from other write errors.
size_t collect(char *data, size_t size, size_t count, void *userdata)
{
    auto *transfer = static_cast<Transfer *>(userdata);
    const size_t bytes = size * count;
    if (transfer->body.size() + qint64(bytes) > transfer->maxBodyBytes) {
        transfer->tooLarge = true;
        return 0; // makes libcurl stop with a write error
    }
    transfer->body.append(data, qsizetype(bytes));
    return bytes;
}

// libcurl calls this at least once a second, also while it waits for data.
int progress(void *userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *transfer = static_cast<Transfer *>(userdata);
    return transfer->cancel && transfer->cancel->load() ? 1 : 0;
}

void initialiseOnce()
{
    // Global set-up must come before the first handle, and several workers may arrive here at
    // once.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

Response get(const QString &url, const Limits &limits, const std::atomic<bool> *cancel)
{
    Response response;
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != "http" && scheme != "https") || parsed.host().isEmpty()) {
        response.error = QStringLiteral("not an http or https address");
        return response;
    }

    initialiseOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        response.error = QStringLiteral("could not create a request");
        return response;
    }

    Transfer transfer;
    transfer.maxBodyBytes = limits.maxBodyBytes;
    transfer.cancel = cancel;
    const QByteArray address = parsed.toEncoded();

    CURL *handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, address.constData());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L); // no SIGALRM: we run on worker threads
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeoutMs));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(limits.transferTimeoutMs));
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBodyBytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    // The progress callback runs only with this at 0; otherwise `cancel` would have no effect.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

    const CURLcode result = curl_easy_perform(handle);
    // Read before the result is judged, so a transfer cut off midway still reports its status
    // while `transferred` stays false.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    if (result != CURLE_OK) {
        response.error = transfer.tooLarge ? QStringLiteral("the answer is larger than allowed")
                                           : QString::fromUtf8(curl_easy_strerror(result));
        return response;
    }
    response.transferred = true;
    response.body = std::move(transfer.body);
    return response;
}

} // namespace platform::http
