#pragma once

#include <cstddef>

namespace torvelin::test
{

// Counts heap allocations and frees made by the current thread while armed. The test binary
// replaces the global operator new/delete, so anything the audio path allocates is seen, JUCE's
// and the standard library's included.
class AllocationGuard
{
public:
    AllocationGuard() noexcept;
    ~AllocationGuard() noexcept;

    size_t allocations() const noexcept;
    size_t deallocations() const noexcept;
    bool clean() const noexcept { return allocations() == 0 && deallocations() == 0; }

    AllocationGuard (const AllocationGuard&) = delete;
    AllocationGuard& operator= (const AllocationGuard&) = delete;

private:
    size_t startAllocations, startDeallocations;
    bool wasArmed;
};

} // namespace torvelin::test
