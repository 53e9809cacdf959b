#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>

// Gives back to the system the memory the allocator keeps free after work that freed much of it (the
// library's load and index build leave it spread over the worker threads' arenas). Safe on any thread.
void releaseFreeMemory();

// Empties a container and gives its room back, with the allocator it has: clear() and assigning {} keep a
// vector's room.
template <typename Container> void giveBack(Container &container)
{
    if constexpr (requires { container.get_allocator(); })
        container = Container(container.get_allocator());
    else
        container = Container();
}

// A worker thread's arena grows a page at a time, each step a system call. A thread about to allocate about
// `bytes` lets its arena grow by that much in large steps first; the room stays untouched, so it costs no
// resident memory.
void reserveThreadHeap(std::size_t bytes);

// Blocks straight from the system, for MappedAllocator (mapping throws std::bad_alloc when refused), and the
// bytes mapped and not yet given back (the heap's own figures leave them out).
void *mapBytes(std::size_t bytes);
void unmapBytes(void *block, std::size_t bytes);
std::size_t mappedBytesInUse();
// The bytes the heap hands out now, those mapped above included; none where the heap is not the C library's
// (the address sanitizer's allocator stands in for it).
std::optional<std::size_t> heapBytesInUse();

// An allocator for large arrays that live for a while and then go: blocks of 128 KB or more are mapped from
// the system and given back when freed, instead of staying in the freeing thread's arena where nothing else
// may reuse them. Smaller ones, and all of an allocator made with `mapped` false, come from the heap.
template <typename T>
struct MappedAllocator
{
    using value_type = T;
    // A container keeps the allocator its blocks came from.
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    static constexpr std::size_t kMappedBytes = 128 * 1024;

    MappedAllocator() = default;
    explicit MappedAllocator(bool mapped) : mapped(mapped) {}
    template <typename U>
    MappedAllocator(const MappedAllocator<U> &other) : mapped(other.mapped)
    {
    }

    T *allocate(std::size_t n)
    {
        return maps(n) ? static_cast<T *>(mapBytes(n * sizeof(T))) : std::allocator<T>().allocate(n);
    }
    void deallocate(T *block, std::size_t n)
    {
        if (maps(n))
            unmapBytes(block, n * sizeof(T));
        else
            std::allocator<T>().deallocate(block, n);
    }
    template <typename U>
    bool operator==(const MappedAllocator<U> &other) const
    {
        return mapped == other.mapped;
    }

    bool mapped = true;

private:
    bool maps(std::size_t n) const { return mapped && n * sizeof(T) >= kMappedBytes; }
};
