#pragma once
// Asking the maker's update server for the newest version.
//
// The server's address is the Info.plist value "FOLUpdateServer"; the version
// file lies at "/ver/folvane.txt" on it and the download page at
// "/download/folvane.dmg". The request runs on a worker thread of its own
// (UpdateCheckRun), so the window stays responsive while the server is slow;
// the screen side (app/gui/updatecheckui.h) turns the result into messages.
//
// Versions are compared as numbers, part by part ("4.10.0" is newer than
// "4.8.1"). An answer that is not a version (an error page, an empty or
// garbled body, a failed request) never counts as newer: it is reported as an
// unreachable server.

#include "platform/http.h"

#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <optional>

class QThread;

namespace updatecheck
{

inline const QString serverkey = QStringLiteral("FOLUpdateServer");
inline const QString versionpath = QStringLiteral("/ver/folvane.txt");
inline const QString downloadpath = QStringLiteral("/download/folvane.dmg");

// The running version as the check compares it: the text before its third
// "." ("4.8.1.789" -> "4.8.1"); a text with fewer dots stays whole.
QString cutversion(const QString &bundleVersion);

// The numbers of a version text ("4.8.1" -> 4, 8, 1; blanks around it
// ignored), or nothing when the text is not dot-separated whole numbers.
std::optional<QList<quint32>> versionnumbers(const QString &text);

// True when `serverVersion` is a version and later than `localVersion`.
// Missing parts count as 0 ("4.8" equals "4.8.0"). A local version that is
// not a version text ("Not Found") is never older than anything.
bool isnewer(const QString &serverVersion, const QString &localVersion);

// The address of a file on the server: the server address without a trailing
// "/", followed by `path`.
QString serverurl(const QString &server, const QString &path);

struct Config {
    QString server;       // e.g. "https://updates.brindlecote.example"
    QString localVersion; // the cut running version
    platform::http::Limits limits{10000, 20000, 4096};
};

// Server address and running version from the bundle's Info.plist.
Config configfrombundle();

enum class Outcome { Newer, UpToDate, Unreachable };

struct Result {
    Outcome outcome = Outcome::Unreachable;
    QString serverVersion; // the server's version text, trimmed (Newer, UpToDate)
};

// What an answer of the server means for the running version.
Result evaluate(const platform::http::Response &response, const QString &localVersion);

// The whole check, blocking the calling thread: request, then evaluate.
Result check(const Config &config, const std::atomic<bool> *cancel = nullptr);

// One check on a worker thread. `finished` is emitted once, on the thread this
// object lives in. Destroying the object before then stops the request and
// waits (about a second at most) for the thread to end; `finished` is then
// not emitted.
class UpdateCheckRun : public QObject
{
    Q_OBJECT
public:
    explicit UpdateCheckRun(Config config, QObject *parent = nullptr);
    ~UpdateCheckRun() override;

    void start();

signals:
    void finished(const updatecheck::Result &result);

private:
    const Config m_config;
    std::atomic<bool> m_cancel{false};
    QThread *m_thread = nullptr;
};

} // namespace updatecheck
