/*
 * Replaces the global operator new and delete with versions that count calls while the current
 * thread is armed, and implements the guard that arms them. The operators pass through four
 * helpers, plain and aligned, on top of the C heap. The flag and both counters are thread local,
 * so a guard sees only its own thread and has to be created, read and destroyed there.
 */
#include "support/AllocationGuard.h"

#include <cstdlib>
#include <new>

#if defined (_WIN32)
 #include <malloc.h>
#endif

namespace
{
    thread_local bool armed = false;
    thread_local size_t allocationCount = 0;
    thread_local size_t deallocationCount = 0;

    void* allocate (std::size_t size)
    {
        // Counted before the attempt, so a request that fails counts too.
        if (armed)
            ++allocationCount;
        // malloc may return null for zero bytes, which would look like a failure here.
        if (size == 0)
            size = 1;
        if (void* p = std::malloc (size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (armed)
            ++allocationCount;
        const auto a = static_cast<std::size_t> (alignment);
        // aligned_alloc wants a multiple of the alignment, so 20 bytes at 16 become 32.
        size = (size + a - 1) / a * a;
       #if defined (_WIN32)
        // The Windows C runtime has no aligned_alloc; its aligned blocks need their own free.
        if (void* p = _aligned_malloc (size == 0 ? a : size, a))
       #else
        if (void* p = std::aligned_alloc (a, size == 0 ? a : size))
       #endif
            return p;
        throw std::bad_alloc();
    }

    void release (void* p) noexcept
    {
        if (p == nullptr)
            return;
        if (armed)
            ++deallocationCount;
        std::free (p);
    }

    void releaseAligned (void* p) noexcept
    {
       #if defined (_WIN32)
        if (p == nullptr)
            return;
        if (armed)
            ++deallocationCount;
        _aligned_free (p);
       #else
        // release does the null check and the counting, so counting here as well would count
        // twice.
        release (p);
       #endif
    }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { releaseAligned (p); }

namespace torvelin::test
{

// The counters are never reset; a guard remembers where they stood and reports the difference, so
// guards can be nested.
AllocationGuard::AllocationGuard() noexcept
    : startAllocations (allocationCount), startDeallocations (deallocationCount), wasArmed (armed)
{
    armed = true;
}

// Restoring the earlier state, rather than disarming, keeps an outer guard counting after an inner
// one ends.
AllocationGuard::~AllocationGuard() noexcept { armed = wasArmed; }

size_t AllocationGuard::allocations() const noexcept { return allocationCount - startAllocations; }
size_t AllocationGuard::deallocations() const noexcept { return deallocationCount - startDeallocations; }

} // namespace torvelin::test
