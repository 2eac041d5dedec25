/*
 * Keeps a capped list of stamped lines behind one mutex. add() tells its caller whether to
 * schedule an update, and takeText() hands over the text and rearms that answer. The ICU formatter
 * is shared by every stamp, so it is used under the same lock.
 */
#include "automator/statuslog.h"

#include "platform/filenames.h"

#include <QMutexLocker>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace automator
{

struct StatusLog::Formatter {
    std::unique_ptr<icu::DateFormat> format;
};

StatusLog::StatusLog(const QByteArray &locale) : m_format(std::make_unique<Formatter>())
{
    const icu::Locale chosen = locale.isEmpty() ? icu::Locale::getDefault() : icu::Locale(locale.constData());
    m_format->format.reset(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium, chosen));
}

// Defined here because unique_ptr can delete Formatter only where the type is complete.
StatusLog::~StatusLog() = default;

bool StatusLog::add(const QString &message)
{
    return add(message, QDateTime::currentDateTime());
}

bool StatusLog::add(const QString &message, const QDateTime &when)
{
    QMutexLocker lock(&m_mutex);
    // Trimming before the prepend keeps the cap: 2000 lines drop to 1999, then the new one makes
    // 2000.
    while (m_lines.size() >= kMaxLines)
        m_lines.removeLast();
    // A file name may hold a line end: the line shows it escaped.
    m_lines.prepend(stampLocked(when) + QLatin1Char(' ') + platform::shownName(message));
    const bool schedule = !m_updatePending;
    m_updatePending = true;
    return schedule;
}

void StatusLog::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}

QStringList StatusLog::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

bool StatusLog::isEmpty() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines.isEmpty();
}

QString StatusLog::takeText()
{
    QMutexLocker lock(&m_mutex);
    // Cleared under the lock that guards the join, so a line added afterwards asks for a new
    // update.
    m_updatePending = false;
    return m_lines.join(QLatin1Char('\n'));
}

QString StatusLog::stamp(const QDateTime &when) const
{
    QMutexLocker lock(&m_mutex);
    return stampLocked(when);
}

// The caller holds m_mutex. It is not recursive, so add() calling stamp() instead would deadlock.
QString StatusLog::stampLocked(const QDateTime &when) const
{
    // Without a formatter for the locale the line still carries its moment.
    if (!m_format->format)
        return when.toString(Qt::ISODate);
    icu::UnicodeString text;
    m_format->format->format(static_cast<UDate>(when.toMSecsSinceEpoch()), text);
    // Both sides are UTF-16; the length is passed because getBuffer() need not be null-terminated.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace automator
