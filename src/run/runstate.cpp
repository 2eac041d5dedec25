/*
 * Holds a run's values behind one mutex, so that workers can write while a screen polls. Status
 * lines sit in a deque, oldest first, and a line's number is m_firstLine plus its index; dropping
 * lines from the front therefore has to move m_firstLine along. Readers compare the change count
 * first and then ask for the lines after the last number they took. The finished mark follows the
 * worker count, while the running mark stays until close().
 */
#include "run/runstate.h"

#include "platform/filenames.h"

#include <QMutexLocker>
#include <algorithm>

bool RunState::begin()
{
    QMutexLocker lock(&m_mutex);
    if (m_running)
        return false;
    m_running = true;
    m_finished = false;
    // A stop asked while nothing ran is dropped; quitting is not.
    m_stop = m_abandon.load();
    return true;
}

void RunState::requestStop()
{
    QMutexLocker lock(&m_mutex);
    m_stop = true;
}

void RunState::requestAbandon()
{
    QMutexLocker lock(&m_mutex);
    m_abandon = true;
    m_stop = true;
}

void RunState::close()
{
    QMutexLocker lock(&m_mutex);
    m_running = false;
}

bool RunState::isrunning() const
{
    QMutexLocker lock(&m_mutex);
    return m_running;
}

bool RunState::boliao() const
{
    QMutexLocker lock(&m_mutex);
    return m_finished;
}

void RunState::workerLaunched()
{
    QMutexLocker lock(&m_mutex);
    ++m_workers;
    m_finished = false;
}

void RunState::workerEnded()
{
    QMutexLocker lock(&m_mutex);
    if (m_workers > 0)
        --m_workers;
    // With two workers, the first to end leaves the count at 1 and the mark unset; the second sets
    // it. The change count grows either way, so a reader that waits for a change looks again.
    if (m_workers == 0)
        m_finished = true;
    ++m_changes;
}

int RunState::activeWorkers() const
{
    QMutexLocker lock(&m_mutex);
    return m_workers;
}

namespace
{

QString joinNewestFirst(const std::deque<QString> &lines)
{
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size();
    QString text;
    text.reserve(size);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        text += *line;
    return text;
}

} // namespace

QString RunState::texttoadd() const
{
    QMutexLocker lock(&m_mutex);
    return joinNewestFirst(m_lines);
}

void RunState::settexttoadd(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    // Numbers go on growing, so a follower's last number now lies before the
    // first kept line: it starts over.
    m_firstLine += qint64(m_lines.size()) + 1;
    m_lines.clear();
    if (!text.isEmpty())
        m_lines.push_back(text);
    ++m_changes;
}

void RunState::prependtexttoadd(const QString &text)
{
    // A file name in a line may hold a line end or bytes that are no UTF-8:
    // the line shows them escaped and stays one line.
    const QString line = platform::shownName(text);
    {
        QMutexLocker lock(&m_mutex);
        m_lines.push_back(line + '\n');
        if (m_keepLines > 0 && qsizetype(m_lines.size()) > m_keepLines) {
            m_lines.pop_front();
            ++m_firstLine;
        }
        ++m_changes;
    }
    // Called after the lock is released, because the mutex is not recursive: a watcher may call
    // back into this state, for instance to request a stop. It gets the escaped line without its
    // line end.
    if (m_lineWatcher)
        m_lineWatcher(line);
}

void RunState::setLineWatcher(std::function<void(const QString &)> watcher)
{
    m_lineWatcher = std::move(watcher);
}

void RunState::keepNewestLines(qsizetype count)
{
    QMutexLocker lock(&m_mutex);
    m_keepLines = std::max<qsizetype>(0, count);
    while (m_keepLines > 0 && qsizetype(m_lines.size()) > m_keepLines) {
        m_lines.pop_front();
        ++m_firstLine;
    }
}

RunState::StatusLines RunState::linesSince(qint64 after) const
{
    QMutexLocker lock(&m_mutex);
    StatusLines result;
    result.last = m_firstLine + qint64(m_lines.size()) - 1;
    qint64 from = after + 1;
    if (from < m_firstLine) {
        result.restart = true;
        from = m_firstLine;
    }
    // When `after` is already the newest number, the loop adds nothing and `last` comes back
    // unchanged.
    for (qint64 number = from; number <= result.last; ++number)
        result.lines.append(m_lines[size_t(number - m_firstLine)]);
    return result;
}

qint64 RunState::lastLine() const
{
    QMutexLocker lock(&m_mutex);
    return m_firstLine + qint64(m_lines.size()) - 1;
}

qint64 RunState::changes() const
{
    QMutexLocker lock(&m_mutex);
    return m_changes;
}

qint64 RunState::nowvalue() const
{
    QMutexLocker lock(&m_mutex);
    return m_value;
}

void RunState::setnowvalue(qint64 value)
{
    QMutexLocker lock(&m_mutex);
    m_value = value;
    ++m_changes;
}

void RunState::addnowvalue(qint64 step)
{
    QMutexLocker lock(&m_mutex);
    m_value += step;
    ++m_changes;
}

bool RunState::stillprocessing() const
{
    QMutexLocker lock(&m_mutex);
    return m_busy;
}

void RunState::setstillprocessing(bool busy)
{
    QMutexLocker lock(&m_mutex);
    m_busy = busy;
}

QString RunState::errorlist() const
{
    QMutexLocker lock(&m_mutex);
    return m_errors;
}

void RunState::seterrorlist(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    m_errors = text;
    // The paths go with the text they were listed in, so a file that fails again can be listed
    // again.
    m_failedFiles.clear();
    ++m_changes;
}

void RunState::appenderrorlist(const QString &line)
{
    QMutexLocker lock(&m_mutex);
    m_errors += platform::shownName(line) + '\n';
    ++m_changes;
}

void RunState::addfailedfile(const QString &folder, const QString &name)
{
    QString path = folder;
    // A folder given as "a" or "a/" yields the same path, which the duplicate check below relies
    // on.
    if (!path.endsWith('/'))
        path += '/';
    path += name;
    QMutexLocker lock(&m_mutex);
    // One entry per file, however many of its pages or outputs failed; the
    // entry is the path as a line shows it, one line however it is named.
    if (m_failedFiles.contains(path))
        return;
    m_failedFiles.insert(path);
    m_errors += platform::shownName(path) + '\n';
    ++m_changes;
}

RunState::View RunState::view() const
{
    QMutexLocker lock(&m_mutex);
    // The text is joined here directly, since calling texttoadd() would lock the mutex a second
    // time and deadlock.
    return View{m_running, m_finished, joinNewestFirst(m_lines), m_value, m_busy, m_errors};
}
