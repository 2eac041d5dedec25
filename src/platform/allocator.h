#pragma once

// Tuning of the C library's allocator for runs that pass large buffers along.
//
// glibc serves every block above a moving threshold (from 128 KiB) by a fresh
// mapping and returns freed memory at the top of the heap to the system. A
// PDF write moves every picture through buffers of a few megabytes, so under
// these defaults each one is mapped, faulted in page by page and unmapped
// again; a merge of scanned JPEGs then spends most of its time in the kernel.
// Keeping such blocks in the heap makes the write a plain copy.

namespace platform
{

// Process-wide and idempotent; any thread may call it at any time.
void keepLargeBuffersInHeap();

} // namespace platform
