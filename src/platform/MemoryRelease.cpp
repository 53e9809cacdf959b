#include "platform/MemoryRelease.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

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

void reserveThreadHeap(std::size_t bytes)
{
#if defined(__GLIBC__)
    // Pieces below the smallest size the allocator maps on its own come from the arena. Freed in the order
    // they were taken, they merge into one free stretch and then into the arena's top, which is trimmed once.
    constexpr std::size_t piece = 120 * 1024;
    constexpr std::size_t most = 48 * 1024 * 1024; // within one arena heap
    const std::size_t wanted = std::min(bytes, most);
    std::vector<void *> pieces;
    pieces.reserve(wanted / piece + 1);
    for (std::size_t taken = 0; taken < wanted; taken += piece) {
        void *block = std::malloc(piece);
        if (!block)
            break;
        pieces.push_back(block);
    }
    for (void *block : pieces)
        std::free(block);
#else
    (void)bytes;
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

std::optional<std::size_t> heapBytesInUse()
{
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd + mappedBytesInUse();
#else
    return std::nullopt;
#endif
}
