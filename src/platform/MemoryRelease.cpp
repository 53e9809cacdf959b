#include "platform/MemoryRelease.h"

#include <atomic>
#include <new>

#include <sys/mman.h>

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
std::atomic<std::size_t> mapped{0};
}

void *mapBytes(std::size_t bytes)
{
    void *block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    mapped.fetch_add(bytes, std::memory_order_relaxed);
    return block;
}

void unmapBytes(void *block, std::size_t bytes)
{
    munmap(block, bytes);
    mapped.fetch_sub(bytes, std::memory_order_relaxed);
}

std::size_t mappedBytesInUse()
{
    return mapped.load(std::memory_order_relaxed);
}
