#pragma once
// A run's or a list load's view of its page reader failing, not its files:
// the line that says so for a file, and the count of such failures in a row,
// in the order the files are taken, after which the reader is no longer asked
// instead of being waited out for every page of every file.
//
// A count belongs to one thread (the thread that takes the results in order).

#include <QString>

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

    // Notes how a file or page came out; true when the reader has now failed
    // `inARow` times in a row. The reader is then given up for good: later
    // notes change nothing and answer false.
    bool note(bool readerFailed)
    {
        if (givenUp())
            return false;
        m_inARow = readerFailed ? m_inARow + 1 : 0;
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
};

} // namespace run
