#include "platform/MemoryRelease.h"

#include <algorithm>
#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void releaseFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

namespace {
std::atomic<std::ptrdiff_t> mapped{0};
}

std::size_t mappedBytesInUse()
{
    return std::size_t(std::max<std::ptrdiff_t>(0, mapped.load(std::memory_order_relaxed)));
}

void noteMappedBytes(std::ptrdiff_t change)
{
    mapped.fetch_add(change, std::memory_order_relaxed);
}
