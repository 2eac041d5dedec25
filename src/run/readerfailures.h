#pragma once
// A run's view of its page reader failing, not its files: the line that says
// so for a file, and the count of such failures in a row, in the order the
// run takes its files, after which the run stops trying instead of waiting
// out every page of every file.
//
// A count belongs to one thread (the thread that takes the run's results in
// order).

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
    // `inARow` times in a row.
    bool note(bool readerFailed)
    {
        m_inARow = readerFailed ? m_inARow + 1 : 0;
        return m_inARow >= inARow;
    }

    // The line of the run that stops.
    static QString stopLine()
    {
        return QStringLiteral("The page reader of Folvane failed %1 times in a row: the run stops")
            .arg(inARow);
    }

private:
    int m_inARow = 0;
};

} // namespace run
