#pragma once
// The hot folder's log of files converted side by side: each file's lines
// come as one block once the file is done, so the blocks come in the order
// the files were done in, which a test does not fix.

#include <QList>
#include <QStringList>

#include <algorithm>

// Whether `log` holds the blocks of `expected` (each `size` lines, one
// file's), each whole and once, in any order.
inline bool sameBlocks(const QStringList &log, const QStringList &expected, qsizetype size)
{
    if (log.size() != expected.size() || size <= 0)
        return false;
    QList<QStringList> said, wanted;
    for (qsizetype at = 0; at < log.size(); at += size) {
        said << log.mid(at, size);
        wanted << expected.mid(at, size);
    }
    std::sort(said.begin(), said.end());
    std::sort(wanted.begin(), wanted.end());
    return said == wanted;
}
