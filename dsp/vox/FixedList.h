#pragma once

#include <array>
#include <cstddef>

namespace torvelin::vox
{

// A list with a fixed capacity held inline. The vocal chain's settings record is copied on the
// audio thread when a new chain is taken over; with inline storage that copy never allocates and
// costs the same whatever text the record was parsed from. Appending to a full list drops the
// element, so the first `Capacity` elements are the ones kept.
template <typename T, int Capacity>
class FixedList
{
public:
    static_assert (Capacity > 0);
    static constexpr int capacity = Capacity;

    FixedList() = default;
    FixedList (const FixedList&) = default;
    FixedList& operator= (const FixedList&) = default;

    // A move hands the elements over and leaves the source empty, as a moved-from list would be.
    FixedList (FixedList&& other) noexcept : items (other.items), count (other.count) { other.count = 0; }

    FixedList& operator= (FixedList&& other) noexcept
    {
        if (this != &other)
        {
            items = other.items;
            count = other.count;
            other.count = 0;
        }
        return *this;
    }

    // False (and nothing stored) when the list is full.
    bool push_back (const T& item) noexcept
    {
        if (count >= Capacity)
            return false;
        items[(size_t) count++] = item;
        return true;
    }

    void clear() noexcept { count = 0; }

    int size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    bool full() const noexcept { return count == Capacity; }

    const T& operator[] (int i) const noexcept { return items[(size_t) i]; }
    T& operator[] (int i) noexcept { return items[(size_t) i]; }

    const T* begin() const noexcept { return items.data(); }
    const T* end() const noexcept { return items.data() + count; }
    T* begin() noexcept { return items.data(); }
    T* end() noexcept { return items.data() + count; }

private:
    std::array<T, (size_t) Capacity> items {};
    int count = 0;
};

} // namespace torvelin::vox
