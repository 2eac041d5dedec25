#pragma once
// The address-space limit under which our helper programs (the page helper,
// the filter runner `qf`) work on a user's file: a file that asks for more
// memory than the limit ends in a failed allocation in the helper, never in
// the application. Header-only, so a helper links nothing for it.

#include <sys/resource.h>

namespace platform
{

// Limits this process's address space to `megabytes` (none when <= 0) and
// turns off core files: a helper that dies on a document leaves none behind.
inline void limitAddressSpace(long megabytes)
{
    if (megabytes <= 0)
        return;
    const rlim_t bytes = rlim_t(megabytes) * 1024 * 1024;
    rlimit address{bytes, bytes};
    setrlimit(RLIMIT_AS, &address);
    rlimit core{0, 0};
    setrlimit(RLIMIT_CORE, &core);
}

} // namespace platform
