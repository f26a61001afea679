#pragma once

// The multiply-accumulate of the equaliser's partitioned convolution, and the buffers it reads.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

// 32- and 64-byte vectors only where the compiler keeps their spills aligned (MinGW does not).
#if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
 #define TORVELIN_EQ_FIR_AVX 1
#else
 #define TORVELIN_EQ_FIR_AVX 0
#endif

namespace torvelin::mix
{

// Floats on 64-byte boundaries: with every block of bins a multiple of 16 floats long (see
// firBinPitch), no vector load of the multiply-accumulate straddles two cache lines.
template <typename T>
struct CacheLineAllocator
{
    using value_type = T;
    static constexpr std::align_val_t alignment { 64 };

    CacheLineAllocator() noexcept = default;
    template <typename U>
    CacheLineAllocator (const CacheLineAllocator<U>&) noexcept {}

    T* allocate (std::size_t n) { return static_cast<T*> (::operator new (n * sizeof (T), alignment)); }
    void deallocate (T* p, std::size_t) noexcept { ::operator delete (p, alignment); }

    template <typename U>
    bool operator== (const CacheLineAllocator<U>&) const noexcept { return true; }
    template <typename U>
    bool operator!= (const CacheLineAllocator<U>&) const noexcept { return false; }
};

using FirFloats = std::vector<float, CacheLineAllocator<float>>;

// The floats one block of `bins` real (or imaginary) parts takes in a split spectrum: the bins
// rounded up to a whole number of cache lines.
constexpr int firBinPitch (int bins) noexcept { return (bins + 15) & ~15; }

// Slot p of a delay line (counted back from its newest slot) times partition p of a kernel,
// for first <= p < count; every slot and partition is one split block of `stride` floats whose
// imaginary parts begin `imaginary` floats after its real parts.
struct FirPartitionProducts
{
    const float* line = nullptr;
    int newestSlot = 0;
    int numSlots = 1;
    const float* kernel = nullptr;
    int first = 0;
    int count = 0;
    int stride = 0;
    int imaginary = 0;

    const float* slot (int p) const noexcept
    {
        const int s = newestSlot - p;
        return line + (std::ptrdiff_t) (s < 0 ? s + numSlots : s) * stride;
    }
    const float* partition (int p) const noexcept { return kernel + (std::ptrdiff_t) p * stride; }
};

// One output's sums: the products of its first list, then of its second (numLists 1 or 2), into
// the split block re / im.
struct FirProductSums
{
    float* re = nullptr;
    float* im = nullptr;
    FirPartitionProducts lists[2];
    int numLists = 1;
};

// Bins [0, numBins) of every output's sums, each bin's sum taken list after list, partition after
// partition, in that order. `simd` 0 SSE2 (plain code without it), 1 AVX, 2 AVX-512: every width
// gives the same bits. The outputs share a pass over the bins, so a delay line that two outputs
// read is fetched from memory once.
void firSumsOfProducts (const FirProductSums* sums, int numSums, int numBins, int simd) noexcept;

} // namespace torvelin::mix
