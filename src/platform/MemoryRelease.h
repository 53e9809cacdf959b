#pragma once
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

#include <sys/mman.h>

// Gives back to the system the memory the allocator keeps free after work that freed much of it (the
// library's load and index build leave it spread over the worker threads' arenas). Safe on any thread.
void releaseFreeMemory();

// The bytes mapped by MappedAllocator and not yet given back (the heap's own figures leave them out).
std::size_t mappedBytesInUse();
void noteMappedBytes(std::ptrdiff_t change);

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
        if (!maps(n))
            return std::allocator<T>().allocate(n);
        void *block = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
        noteMappedBytes(std::ptrdiff_t(n * sizeof(T)));
        return static_cast<T *>(block);
    }
    void deallocate(T *block, std::size_t n)
    {
        if (!maps(n)) {
            std::allocator<T>().deallocate(block, n);
            return;
        }
        munmap(block, n * sizeof(T));
        noteMappedBytes(-std::ptrdiff_t(n * sizeof(T)));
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
