/*
 * Tunes the C heap through glibc calls, and works out memory figures by plain arithmetic that
 * keeps no state.
 */
#include "platform/memorypolicy.h"

#include <QByteArray>

#include <algorithm>
#include <malloc.h>
#include <unistd.h>

namespace platform::memory
{

void keepLargeBlocks()
{
    // Blocks up to 256 MB come from the heap; up to 1 GB of free heap stays.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

void giveBackFreeMemory()
{
    // The thresholds set by keepLargeBlocks() stay in force after this.
    malloc_trim(0);
}

qint64 budgetBytes()
{
    constexpr qint64 megabyte = 1024 * 1024;
    bool set = false;
    const qint64 asked = qEnvironmentVariableIntValue("FOLVANE_MEMORY_BUDGET_MB", &set);
    // Zero, a negative number or text that is no integer falls through to the machine's own
    // memory.
    if (set && asked > 0)
        return asked * megabyte;
    const qint64 pages = ::sysconf(_SC_PHYS_PAGES);
    const qint64 pageSize = ::sysconf(_SC_PAGESIZE);
    constexpr qint64 most = 4096 * megabyte;
    if (pages <= 0 || pageSize <= 0)
        return most;
    // 8 GB gives 2 GB; from 16 GB up the cap holds.
    return std::min(most, pages * pageSize / 4);
}

qint64 openDocumentBytes(qint64 objects, qint64 pages)
{
    constexpr qint64 objectBytes = 1024;
    constexpr qint64 pageBytes = 12 * 1024;
    constexpr qint64 most = qint64(1) << 50;
    // Counts are capped before they are multiplied, so no product can overflow: 1024 objects and
    // 256 pages add 1 MB and 3 MB, 260 MB in all.
    return documentWorkingBytes + std::min(std::max<qint64>(0, objects), most / objectBytes) * objectBytes +
           std::min(std::max<qint64>(0, pages), most / pageBytes) * pageBytes;
}

} // namespace platform::memory
