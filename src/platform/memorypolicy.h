#pragma once
// How the heap treats the large blocks of page pictures during a run, and how
// much memory the application and its helpers may take together.
//
// A page at 300 dpi is tens of megabytes. By default every such block is
// mapped fresh from the system and given back when freed, so each page pays
// for zeroing and faulting in its memory again: measured on a 20-page run,
// that cost as much processor time as rendering the pages. While a run works
// the heap keeps such blocks for the next page; when it ends the free memory
// goes back to the system, so an idle application holds no run's pages.
//
// Process-wide and safe from any thread.

#include <QtGlobal>

namespace platform::memory
{

void keepLargeBlocks();
void giveBackFreeMemory();

// The memory budget of the application and every helper it starts, together:
// a quarter of the machine's memory, never more than 4 GB. The variable
// FOLVANE_MEMORY_BUDGET_MB (tests and benchmarks only) sets it instead.
qint64 budgetBytes();

// What a reader holds of an open document, told by what the document says it
// holds before its pages are read: each object its cross-reference table
// lists (1 KB), and each page its tree counts with the attributes written on
// it, boxes and resources (12 KB), beside the working room of its work
// (fonts, parsed pages, the pictures decoded while a page is drawn). Counts
// below 0 count as none; the sum saturates far above any machine's memory.
inline constexpr qint64 documentWorkingBytes = 256LL * 1024 * 1024;
qint64 openDocumentBytes(qint64 objects, qint64 pages);

} // namespace platform::memory
