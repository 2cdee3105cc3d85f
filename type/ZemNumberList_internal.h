/**
 * The list helpers that integers and reals share: minimum and maximum with their
 * positions, and the spread test. Header-only, for type/ZemInteger.cpp and type/ZemReal.cpp.
 *
 * The items are read in place from the list's contiguous array (a null list is empty).
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace zem::internal {

template <typename T>
bool isUnordered(T value)
{
    if constexpr (std::is_floating_point_v<T>)
        return std::isnan(value);
    else
        return false;
}

/// The first item for which no earlier item is `better` and its 1-based position. NaN
/// items are never chosen; when no item can be (an empty list, or only NaN), the answer is
/// `none` at position 0.
template <typename T, typename Better>
T pickItem(const T *items, uint64_t count, uint64_t *outIndex, T none, Better better)
{
    uint64_t position = 0;
    T result = none;
    for (uint64_t i = 0; i < count; ++i) {
        if (isUnordered(items[i]))
            continue;
        if (position == 0 || better(items[i], result)) {
            result = items[i];
            position = i + 1;
        }
    }
    if (outIndex)
        *outIndex = position;
    return result;
}

template <typename T>
T minItem(const T *items, uint64_t count, uint64_t *outIndex, T none)
{
    return pickItem(items, count, outIndex, none, [](T a, T b) { return a < b; });
}

template <typename T>
T maxItem(const T *items, uint64_t count, uint64_t *outIndex, T none)
{
    return pickItem(items, count, outIndex, none, [](T a, T b) { return a > b; });
}

/// The mean of the items, summed in order in `Sum`; 0 for no items.
template <typename T, typename Sum>
T averageOf(const T *items, uint64_t count)
{
    if (count == 0)
        return 0;
    Sum sum = 0;
    for (uint64_t i = 0; i < count; ++i)
        sum += items[i];
    return static_cast<T>(sum / static_cast<Sum>(count));
}

}  // namespace zem::internal
