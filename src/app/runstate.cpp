/*
 * Keeps one run's marks, texts and counters behind a single mutex, so workers can write while the
 * screen side reads. Each method takes the lock for its whole body. The mutex is not recursive: a
 * method that called another one while holding it would deadlock.
 */
#include "app/runstate.h"

#include <QMutexLocker>

bool RunState::begin()
{
    QMutexLocker lock(&m_mutex);
    if (m_running)
        return false;
    // Only the marks and the stop request are reset here; status text, progress and errors keep
    // their values until their setters are called.
    m_running = true;
    m_finished = false;
    pleasestop = false;
    return true;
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
    // With two workers the first end takes the count from 2 to 1 and leaves the mark unset; the
    // second reaches 0 and sets it.
    if (m_workers == 0)
        m_finished = true;
}

int RunState::activeWorkers() const
{
    QMutexLocker lock(&m_mutex);
    return m_workers;
}

QString RunState::texttoadd() const
{
    QMutexLocker lock(&m_mutex);
    return m_text;
}

void RunState::settexttoadd(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    m_text = text;
}

void RunState::prependtexttoadd(const QString &line)
{
    QMutexLocker lock(&m_mutex);
    // Reading and writing under one lock keeps lines that two workers add at once from overwriting
    // each other.
    m_text.prepend(line + '\n');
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
}

void RunState::addnowvalue(qint64 step)
{
    QMutexLocker lock(&m_mutex);
    m_value += step;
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
}

void RunState::appenderrorlist(const QString &line)
{
    QMutexLocker lock(&m_mutex);
    m_errors += line + '\n';
}

RunState::View RunState::view() const
{
    QMutexLocker lock(&m_mutex);
    // Reads the fields directly, in the order View declares them, because the getters would lock
    // again.
    return View{m_running, m_finished, m_text, m_value, m_busy, m_errors};
}
