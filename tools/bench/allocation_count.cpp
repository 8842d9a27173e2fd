// The replaceable global allocation functions, each counting its call before
// it takes memory from malloc. Only the benchmark executable has them.
#include "tools/bench/allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Atomic because several threads may allocate at once. Relaxed order is enough for an exact total,
// as no other data is published through it.
std::atomic<std::uint64_t> allocations{0};

void* take(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    // A request for 0 bytes must still give a pointer that is not null, while malloc(0) may return
    // null; hence at least 1.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* takeAligned(std::size_t size, std::align_val_t align)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    // posix_memalign accepts only powers of two that are multiples of a pointer's size, so with
    // 8-byte pointers an alignment of 4 is raised to 8.
    const std::size_t a = std::size_t(align) < sizeof(void*) ? sizeof(void*) : std::size_t(align);
    void* p = nullptr;
    if (posix_memalign(&p, a, size ? size : 1) == 0)
        return p;
    throw std::bad_alloc();
}
}

std::uint64_t allocationCount()
{
    return allocations.load(std::memory_order_relaxed);
}

void* operator new(std::size_t size)
{
    return take(size);
}
void* operator new[](std::size_t size)
{
    return take(size);
}
// Goes through take so that the call is counted too, and turns its exception into the null this
// form promises.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return take(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return take(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t align)
{
    return takeAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align)
{
    return takeAligned(size, align);
}
// Memory from malloc and from posix_memalign is both released by free, so the sized and aligned
// forms below need nothing different.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
