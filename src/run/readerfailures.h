#pragma once
// A run's or a list load's view of its page reader failing, not its files:
// the line that says so for a file, and the count of such failures in a row,
// in the order the files are taken, after which the reader is no longer asked
// instead of being waited out for every page of every file.
//
// What is counted is files, not pages: a reader failure is one only after a
// fresh page helper failed too (pagehelper/pagehelperpool.h), and the pages
// of one file that fail so count once.
//
// A count belongs to one thread (the thread that takes the results in order).

#include <QString>
#include <atomic>

namespace run
{

// The line of a file the page reader failed on.
inline QString readerFailedLine(const QString &name)
{
    return QStringLiteral("%1 could not be read because the page reader of Folvane failed").arg(name);
}

class ReaderFailures
{
public:
    static constexpr int inARow = 3;

    // Notes how a file, or a page of it, came out (`file` tells the files
    // apart); true when the reader has now failed on `inARow` files in a row.
    // The reader is then given up for good: later notes change nothing and
    // answer false.
    bool note(qint64 file, bool readerFailed)
    {
        if (givenUp())
            return false;
        if (!readerFailed) {
            m_inARow = 0;
            m_lastFailed = -1;
            return false;
        }
        if (file != m_lastFailed)
            ++m_inARow;
        m_lastFailed = file;
        return givenUp();
    }

    // The reader has failed `inARow` times in a row: it is not asked again.
    bool givenUp() const { return m_inARow >= inARow; }

    // The line of the run that stops.
    static QString stopLine() { return failedInARow() + QStringLiteral(": the run stops"); }

    // The line of a run or a load that goes on without the reader: the files
    // that need it are left out, each with its line, without asking it.
    static QString givenUpLine()
    {
        return failedInARow() + QStringLiteral(": the files that need it are left out");
    }

private:
    static QString failedInARow()
    {
        return QStringLiteral("The page reader of Folvane failed %1 times in a row").arg(inARow);
    }

    int m_inARow = 0;
    qint64 m_lastFailed = -1;
};

// The same count for files read at once on several threads (one note each),
// as their answers come in: the files read beside those that failed are not
// each waited out before the count in order (ReaderFailures) can tell.
// Thread-safe.
class ConcurrentReaderFailures
{
public:
    void note(bool readerFailed)
    {
        if (readerFailed)
            ++m_inARow;
        else
            m_inARow = 0;
    }
    bool givenUp() const { return m_inARow >= ReaderFailures::inARow; }

private:
    std::atomic<int> m_inARow{0};
};

} // namespace run
