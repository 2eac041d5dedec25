#pragma once
// The automator's status log (`cstatus`): time-stamped lines, newest first, at
// most 2000 of them. Any thread may add a line; the screen side takes the whole
// text when it shows it.
//
// Threading: every member is safe to call from any thread (one mutex). A burst
// of lines asks for one screen update: add() says whether an update must be
// scheduled, and takeText() - called by that update - clears the request, so
// lines added meanwhile ride along with it.

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>

namespace automator
{

class StatusLog
{
public:
    static constexpr int kMaxLines = 2000;

    // `locale`: an ICU locale name ("en_US"); empty for the user's locale.
    explicit StatusLog(const QByteArray &locale = {});
    ~StatusLog();
    StatusLog(const StatusLog &) = delete;
    StatusLog &operator=(const StatusLog &) = delete;

    // Puts "<stamp> <message>" on top, dropping the oldest line at the cap;
    // the message one line, as platform::shownName shows it.
    // True when no screen update is pending yet: the caller schedules one.
    bool add(const QString &message);
    bool add(const QString &message, const QDateTime &when);
    void clear();

    QStringList lines() const;
    bool isEmpty() const;
    // The lines joined with "\n", no line end after the last; clears the
    // pending screen update.
    QString takeText();

    // The locale's medium date and medium time of `when`.
    QString stamp(const QDateTime &when) const;

private:
    QString stampLocked(const QDateTime &when) const;

    mutable QMutex m_mutex;
    QStringList m_lines;
    bool m_updatePending = false;
    struct Formatter;
    std::unique_ptr<Formatter> m_format; // used under the mutex only
};

} // namespace automator
