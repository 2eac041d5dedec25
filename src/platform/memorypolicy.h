#pragma once
// How the heap treats the large blocks of page pictures during a run.
//
// A page at 300 dpi is tens of megabytes. By default every such block is
// mapped fresh from the system and given back when freed, so each page pays
// for zeroing and faulting in its memory again: measured on a 20-page run,
// that cost as much processor time as rendering the pages. While a run works
// the heap keeps such blocks for the next page; when it ends the free memory
// goes back to the system, so an idle application holds no run's pages.
//
// Process-wide and safe from any thread.

namespace platform::memory
{

void keepLargeBlocks();
void giveBackFreeMemory();

} // namespace platform::memory
