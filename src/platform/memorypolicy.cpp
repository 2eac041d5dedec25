#include "platform/memorypolicy.h"

#include <malloc.h>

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
    malloc_trim(0);
}

} // namespace platform::memory
