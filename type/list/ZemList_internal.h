/**
 * The one list template behind every list type, and the macros that make a list module.
 *
 * A list module's source is three lines (see type/list/README.md):
 *
 *     #include "type/list/ZemList_ZemReal.h"
 *     #include "type/list/ZemList_internal.h"
 *     ZEM_LIST_DEFINE(ZemReal, none)
 *     ZEM_LIST_DEFINE_ORDER(ZemReal)      // only when ZemReal has areEqual and isLessThan
 *
 * The element type T must offer `T_makeFromJson`, `T_getJson` and `T_getSummary`; the
 * group `own` also `T_retain` and `T_release`; ZEM_LIST_DEFINE_ORDER also `T_areEqual` and
 * `T_isLessThan`. Items must be trivially copyable: the list moves them as bytes.
 *
 * Everything here is for list modules only (C++ inside, C names outside).
 */
#pragma once

#include "platform/ZemHeap.h"
#include "type/list/ZemList.h"

#include <json-c/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace zem::list {

/// The list record: the items, how many there are, how many fit before the array must grow.
/// The item array is a separate allocation (null while nothing was ever stored).
template <class T>
struct Record {
    T *items = nullptr;
    uint64_t count = 0;
    uint64_t capacity = 0;
};

/// The largest item array a list may hold, in bytes. Requests beyond it (a negative integer
/// passed as a position to SetValue with growing, a count of 2^63) are refused up front
/// instead of being handed to the allocator.
inline constexpr uint64_t kMaxBytes = uint64_t(1) << 40;

// ---- shared helpers (ZemList.cpp) ----

/// Logs that `function` of `source` could not get memory, then ends the process. For the
/// makers, which must always return a whole list.
[[noreturn]] void abortOutOfMemory(const char *source, const char *function);

/// Logs that `function` of `source` left the list unchanged because it could not grow it
/// to `wanted` items.
void logCannotGrow(const char *source, const char *function, uint64_t wanted);

/// A slot drawn uniformly from `first` to `last` inclusive (first <= last); `first` itself,
/// without drawing, when the two are equal.
uint64_t randomSlot(uint64_t first, uint64_t last);

/// The HTML summary of `count` items, whose summaries `itemSummary` gives (new C text,
/// freed here; null counts as empty). Never null; the caller frees the result.
char *summarize(uint64_t count, char *(*itemSummary)(const void *list, uint64_t slot), const void *list);

// ---- the in-place sort ----
// An introsort: three-way quicksort partitions, insertion sort on short ranges, heapsort
// once the partitions have gone too deep. Every loop is bounded by indices, never by what
// the order answers, so an order that is not a strict weak order (NaN reals, partial
// orders, even one that answers at random) still ends after O(n log n) comparisons and
// touches nothing outside items[0, n). Items of which neither is less stay together in the
// middle partition, so many equal items cost one pass, not a quadratic one.

namespace sorting {

template <class T, class Less>
void insertion(T *a, size_t lo, size_t hi, Less &less)
{
    for (size_t i = lo + 1; i < hi; ++i) {
        T v = a[i];
        size_t j = i;
        while (j > lo && less(v, a[j - 1])) {
            a[j] = a[j - 1];
            --j;
        }
        a[j] = v;
    }
}

template <class T, class Less>
void siftDown(T *a, size_t root, size_t n, Less &less)
{
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= n)
            return;
        if (child + 1 < n && less(a[child], a[child + 1]))
            ++child;
        if (!less(a[root], a[child]))
            return;
        std::swap(a[root], a[child]);
        root = child;
    }
}

template <class T, class Less>
void heap(T *a, size_t n, Less &less)
{
    for (size_t i = n / 2; i-- > 0;)
        siftDown(a, i, n, less);
    for (size_t end = n; end > 1; --end) {
        std::swap(a[0], a[end - 1]);
        siftDown(a, 0, end - 1, less);
    }
}

template <class T, class Less>
const T &medianOfThree(const T &x, const T &y, const T &z, Less &less)
{
    if (less(y, x))
        return less(z, y) ? y : (less(z, x) ? z : x);
    return less(z, x) ? x : (less(z, y) ? z : y);
}

template <class T, class Less>
void intro(T *a, size_t lo, size_t hi, unsigned depth, Less &less)
{
    while (hi - lo > 16) {
        if (depth == 0) {
            heap(a + lo, hi - lo, less);
            return;
        }
        --depth;
        const T pivot = medianOfThree(a[lo], a[lo + (hi - lo) / 2], a[hi - 1], less);
        // Invariant: [lo, lt) less than the pivot, [lt, i) neither, [gt, hi) greater.
        size_t lt = lo, i = lo, gt = hi;
        while (i < gt) {
            if (less(a[i], pivot)) {
                std::swap(a[lt++], a[i++]);
            } else if (less(pivot, a[i])) {
                std::swap(a[i], a[--gt]);
            } else {
                ++i;
            }
        }
        // Recurse into the smaller side, loop on the larger one: the stack stays O(log n).
        if (lt - lo < hi - gt) {
            intro(a, lo, lt, depth, less);
            lo = gt;
        } else {
            intro(a, gt, hi, depth, less);
            hi = lt;
        }
    }
    insertion(a, lo, hi, less);
}

}  // namespace sorting

/// Sorts items[0, n) in place by `less(x, y)` ("x goes before y"); not stable.
template <class T, class Less>
void sortItems(T *items, size_t n, Less less)
{
    if (n < 2)
        return;
    unsigned depth = 2;
    for (size_t m = n; m > 1; m >>= 1)
        depth += 2;
    sorting::intro(items, 0, n, depth, less);
}

// ---- the list operations ----

/// Traits name the element type, the list's handle type and source name, and the item's
/// element functions (`retain`, `release`, `makeFromJson`, `getJson`, `getSummary`);
/// ZEM_LIST_DEFINE writes them. `holdsReferences` is false for the group none.
template <class Traits>
struct List {
    using T = typename Traits::Item;
    using Handle = typename Traits::Handle;
    using Body = std::remove_pointer_t<Handle>;
    static_assert(std::is_base_of_v<Record<T>, Body>);
    static_assert(std::is_trivially_copyable_v<T>, "list items are moved as bytes");
    static_assert(alignof(T) <= alignof(std::max_align_t));

    static constexpr uint64_t maxCount = kMaxBytes / sizeof(T);

    // ---- storage ----

    /// A new, unregistered record whose array has room for exactly `capacity` items.
    /// Null when `capacity` is more than a list may hold or memory is short.
    static Handle allocate(uint64_t capacity)
    {
        if (capacity > maxCount)
            return nullptr;
        Handle list = new (std::nothrow) Body();
        if (!list)
            return nullptr;
        if (capacity > 0) {
            list->items = static_cast<T *>(std::malloc(capacity * sizeof(T)));
            if (!list->items) {
                delete list;
                return nullptr;
            }
            list->capacity = capacity;
        }
        return list;
    }

    static Handle registered(Handle list, const char *function, const char *variable)
    {
        ZemRegisterF(list, destroyCallback, Traits::source, __LINE__, function, variable);
        return list;
    }

    /// Makes room for `needed` items, growing to the larger of twice the old capacity and
    /// `needed`. False (nothing changed) when that is impossible.
    static bool reserve(Handle list, uint64_t needed)
    {
        if (needed <= list->capacity)
            return true;
        if (needed > maxCount)
            return false;
        uint64_t capacity = list->capacity > maxCount / 2 ? maxCount : list->capacity * 2;
        if (capacity < needed)
            capacity = needed;
        void *grown = std::realloc(list->items, capacity * sizeof(T));
        if (!grown)
            return false;
        list->items = static_cast<T *>(grown);
        list->capacity = capacity;
        return true;
    }

    /// Opens a gap at `slot` (0..count) and stores `value` there, retained. Logs and changes
    /// nothing when the array cannot grow.
    static void insertAt(Handle list, uint64_t slot, T value, const char *function)
    {
        if (!reserve(list, list->count + 1)) {
            logCannotGrow(Traits::source, function, list->count + 1);
            return;
        }
        Traits::retain(value);
        std::memmove(static_cast<void *>(list->items + slot + 1), static_cast<const void *>(list->items + slot),
                     (list->count - slot) * sizeof(T));
        list->items[slot] = value;
        ++list->count;
    }

    /// Releases the item at `slot` and closes the gap.
    static void removeAt(Handle list, uint64_t slot)
    {
        Traits::release(list->items[slot]);
        std::memmove(static_cast<void *>(list->items + slot), static_cast<const void *>(list->items + slot + 1),
                     (list->count - slot - 1) * sizeof(T));
        --list->count;
    }

    /// The slot that reading, replacing and exchanging address: 0 gives the first item,
    /// a position past the end the last. The list must hold items.
    static uint64_t clampedSlot(Handle list, uint64_t position)
    {
        if (position == 0)
            return 0;
        if (position > list->count)
            return list->count - 1;
        return position - 1;
    }

    static void retainAll(Handle list)
    {
        if constexpr (Traits::holdsReferences) {
            for (uint64_t i = 0; i < list->count; ++i)
                Traits::retain(list->items[i]);
        }
    }

    // ---- making and lifetime ----

    static Handle create(const char *function, const char *variable)
    {
        Handle list = allocate(0);
        if (!list)
            abortOutOfMemory(Traits::source, function);
        return registered(list, function, variable);
    }

    static Handle createWithCount(uint64_t count, T value, const char *function)
    {
        if (count > maxCount) {
            logCannotGrow(Traits::source, function, count);
            return create(function, "l");
        }
        Handle list = allocate(count);
        if (!list)
            abortOutOfMemory(Traits::source, function);
        for (uint64_t i = 0; i < count; ++i)
            list->items[i] = value;
        list->count = count;
        registered(list, function, "l");
        for (uint64_t i = 0; i < count; ++i)
            Traits::retain(value);
        return list;
    }

    /// A new registered list holding copies of items[first, first + n), each retained.
    static Handle copyRun(Handle source, uint64_t first, uint64_t n, const char *function)
    {
        Handle list = allocate(n);
        if (!list)
            abortOutOfMemory(Traits::source, function);
        if (n > 0) {
            std::memcpy(static_cast<void *>(list->items), static_cast<const void *>(source->items + first),
                        n * sizeof(T));
        }
        list->count = n;
        registered(list, function, "newList");
        retainAll(list);
        return list;
    }

    static Handle copy(Handle list, const char *function)
    {
        if (!list)
            return nullptr;
        return copyRun(list, 0, list->count, function);
    }

    static void destroyCallback(void *pointer)
    {
        Handle list = static_cast<Handle>(pointer);
        if (!list)
            return;
        removeAll(list);
        std::free(list->items);
        delete list;
    }

    static void retainList(Handle list) { ZemRetain(list); }
    static void releaseList(Handle list) { ZemRelease(list); }

    // ---- reading ----

    static uint64_t getCount(Handle list) { return list ? list->count : 0; }

    static T *getData(Handle list) { return list && list->count ? list->items : nullptr; }

    static void foreach (Handle list, bool (*function)(T, void *), void *context)
    {
        if (!list || !function)
            return;
        for (uint64_t i = 0; i < list->count; ++i) {
            if (!function(list->items[i], context))
                return;
        }
    }

    static T getValue(Handle list, uint64_t position)
    {
        if (!list || list->count == 0)
            return Traits::makeFromJson(nullptr);
        return list->items[clampedSlot(list, position)];
    }

    // ---- editing by position ----

    static void setValue(Handle list, T value, uint64_t position, bool grow, const char *function)
    {
        if (!list)
            return;
        const uint64_t p = position == 0 ? 0 : position - 1;
        if (grow && p >= list->count) {
            if (p >= maxCount || !reserve(list, p + 1)) {
                logCannotGrow(Traits::source, function, p + 1);
                return;
            }
            std::memset(static_cast<void *>(list->items + list->count), 0, (p - list->count) * sizeof(T));
            list->items[p] = value;
            list->count = p + 1;
            Traits::retain(value);
            return;
        }
        if (list->count == 0)
            return;
        const uint64_t slot = clampedSlot(list, position);
        T old = list->items[slot];
        list->items[slot] = value;
        // Retain before release: storing the item already in the slot keeps it alive.
        Traits::retain(value);
        Traits::release(old);
    }

    static void insertValue(Handle list, T value, uint64_t position, const char *function)
    {
        if (!list)
            return;
        uint64_t slot = position == 0 ? 0 : position - 1;
        if (position > list->count)
            slot = list->count;
        insertAt(list, slot, value, function);
    }

    static void appendValue(Handle list, T value, const char *function)
    {
        if (list)
            insertAt(list, list->count, value, function);
    }

    static void prependValue(Handle list, T value, const char *function)
    {
        if (list)
            insertAt(list, 0, value, function);
    }

    // ---- removing ----

    static void removeFirstValue(Handle list)
    {
        if (list && list->count)
            removeAt(list, 0);
    }

    static void removeLastValue(Handle list)
    {
        if (list && list->count)
            removeAt(list, list->count - 1);
    }

    static void removeAll(Handle list)
    {
        if (!list)
            return;
        while (list->count)
            removeAt(list, list->count - 1);
    }

    static void removeValue(Handle list, uint64_t position)
    {
        if (!list || position == 0 || position > list->count)
            return;
        removeAt(list, position - 1);
    }

    // ---- reordering and subsets ----

    static void exchangeValues(Handle list, uint64_t first, uint64_t second)
    {
        if (!list || list->count == 0)
            return;
        std::swap(list->items[clampedSlot(list, first)], list->items[clampedSlot(list, second)]);
    }

    static void reverse(Handle list)
    {
        if (!list || list->count == 0)
            return;
        for (uint64_t lo = 0, hi = list->count - 1; lo < hi; ++lo, --hi) {
            std::swap(list->items[lo], list->items[hi]);
        }
    }

    static void shuffle(Handle list, double amount)
    {
        if (!list || list->count == 0)
            return;
        if (!(amount > 0))
            return;  // negative, zero and NaN: nothing is drawn
        if (amount > 1)
            amount = 1;
        const double n = static_cast<double>(list->count) * amount;
        for (uint64_t i = 0; static_cast<double>(i) < n && i < list->count; ++i) {
            std::swap(list->items[i], list->items[randomSlot(i, list->count - 1)]);
        }
    }

    static Handle subset(Handle list, int64_t start, int64_t length, const char *function)
    {
        if (!list || list->count == 0)
            return nullptr;
        // The run ends at position start + length - 1, clipped to the list; a start of 0 or
        // less shortens it rather than shifting it. 128-bit arithmetic: no overflow.
        const __int128 count = list->count;
        const __int128 first = start > 0 ? __int128(start) - 1 : 0;
        const __int128 end = __int128(start) + length - 2;
        const __int128 last = end < count ? end : count - 1;
        if (first > last)
            return nullptr;
        return copyRun(list, uint64_t(first), uint64_t(last - first + 1), function);
    }

    // ---- sorting, duplicates and comparison (element order types only) ----

    template <class Less>
    static void sort(Handle list, Less less)
    {
        if (!list || list->count < 2)
            return;
        sortItems(list->items, list->count, less);
    }

    template <class Equal>
    static Handle removeDuplicates(Handle list, Equal equal, const char *function)
    {
        if (!list || list->count == 0)
            return nullptr;
        Handle kept = allocate(0);
        if (!kept)
            abortOutOfMemory(Traits::source, function);
        registered(kept, function, "newList");
        for (uint64_t i = 0; i < list->count; ++i) {
            const T item = list->items[i];
            bool duplicate = false;
            for (uint64_t k = 0; k < kept->count && !duplicate; ++k) {
                duplicate = equal(item, kept->items[k]);
            }
            if (duplicate)
                continue;
            if (!reserve(kept, kept->count + 1))
                abortOutOfMemory(Traits::source, function);
            kept->items[kept->count++] = item;
        }
        retainAll(kept);
        return kept;
    }

    template <class Equal>
    static bool areEqual(Handle a, Handle b, Equal equal)
    {
        if (a == b)
            return true;
        if (!a || !b)
            return false;
        if (a->count != b->count)
            return false;
        for (uint64_t i = 0; i < a->count; ++i) {
            if (!equal(a->items[i], b->items[i]))
                return false;
        }
        return true;
    }

    template <class Less>
    static bool isLessThan(Handle a, Handle b, Less less)
    {
        if (!a || !b)
            return !a && b;
        if (a->count != b->count)
            return a->count < b->count;
        for (uint64_t i = 0; i < a->count; ++i) {
            if (less(a->items[i], b->items[i]))
                return true;
            if (less(b->items[i], a->items[i]))
                return false;
        }
        return false;
    }

    // ---- text forms ----

    static Handle makeFromJson(json_object *js, const char *function)
    {
        if (!js)
            return nullptr;
        Handle list = create(function, "l");
        if (!json_object_is_type(js, json_type_array))
            return list;
        const size_t n = json_object_array_length(js);
        for (size_t i = 0; i < n; ++i) {
            appendValue(list, Traits::makeFromJson(json_object_array_get_idx(js, i)), function);
        }
        return list;
    }

    /// A JSON array of `form` of each item (null for the null list unless `nullGivesArray`).
    /// `form` gives a new object or null, which stands as null in the array.
    template <class Form>
    static json_object *jsonArrayOf(Handle list, Form form, bool nullGivesArray)
    {
        if (!list && !nullGivesArray)
            return nullptr;
        json_object *array = json_object_new_array();
        for (uint64_t i = 0; i < getCount(list); ++i) {
            json_object_array_add(array, form(list->items[i]));
        }
        return array;
    }

    static json_object *getJson(Handle list) { return jsonArrayOf(list, Traits::getJson, false); }

    static Handle makeFromString(const char *string, const char *function)
    {
        if (!string)
            return nullptr;
        json_object *js = json_tokener_parse(string);
        Handle list = makeFromJson(js, function);
        json_object_put(js);
        return list;
    }

    /// Compact JSON text of `js` (json-c writes null as "null"); gives `js` back.
    static char *stringOf(json_object *js)
    {
        char *text = strdup(json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN));
        json_object_put(js);
        if (!text)
            abortOutOfMemory(Traits::source, "getString");
        return text;
    }

    static char *getString(Handle list) { return stringOf(getJson(list)); }

    static char *getSummary(Handle list)
    {
        return summarize(
            getCount(list),
            [](const void *l, uint64_t slot) {
                return Traits::getSummary(static_cast<Handle>(const_cast<void *>(l))->items[slot]);
            },
            list);
    }
};

}  // namespace zem::list

// ---- making a list module ----

// What storing and dropping an item calls, per ownership group.
#define ZEM_LIST_HOLDS_none false
#define ZEM_LIST_HOLDS_heap true
#define ZEM_LIST_HOLDS_own true
#define ZEM_LIST_RETAIN_none(T, item) ((void)(item))
#define ZEM_LIST_RETAIN_heap(T, item) ZemRetain(item)
#define ZEM_LIST_RETAIN_own(T, item) T##_retain(item)
#define ZEM_LIST_RELEASE_none(T, item) ((void)(item))
#define ZEM_LIST_RELEASE_heap(T, item) ZemRelease(item)
#define ZEM_LIST_RELEASE_own(T, item) T##_release(item)

/**
 * Defines the list module of element type T with ownership group `none`, `heap` or `own`:
 * the record, the traits and the 27 C functions and module description that
 * ZEM_LIST_DECLARE(T) declares. `ZemList_T_ops` names the template instance, for extra
 * operations a module adds by hand.
 */
#define ZEM_LIST_DEFINE(T, group)                                                                                      \
    struct ZemList_##T##_struct : zem::list::Record<T> {};                                                             \
    namespace {                                                                                                        \
    struct ZemList_##T##_traits {                                                                                      \
        using Item = T;                                                                                                \
        using Handle = ZemList_##T;                                                                                    \
        static constexpr const char *source = "type/list/ZemList_" #T;                                                 \
        static constexpr bool holdsReferences = ZEM_LIST_HOLDS_##group;                                                \
        static void retain(T item) { ZEM_LIST_RETAIN_##group(T, item); }                                               \
        static void release(T item) { ZEM_LIST_RELEASE_##group(T, item); }                                             \
        static T makeFromJson(struct json_object *js) { return T##_makeFromJson(js); }                                 \
        static struct json_object *getJson(T item) { return T##_getJson(item); }                                       \
        static char *getSummary(T item) { return T##_getSummary(item); }                                               \
    };                                                                                                                 \
    using ZemList_##T##_ops [[maybe_unused]] = zem::list::List<ZemList_##T##_traits>;                                  \
    }                                                                                                                  \
    extern "C" {                                                                                                       \
    const char *ZemList_##T##__moduleDetails =                                                                         \
        "{\"title\":\"List of " #T " elements\",\"keywords\":[],\"version\":\"1.0.0\","                                \
        "\"dependencies\":[\"ZemInteger\",\"" #T "\"]}";                                                               \
    ZemList_##T ZemListCreate_##T(void)                                                                                \
    {                                                                                                                  \
        return ZemList_##T##_ops::create(__func__, "l");                                                               \
    }                                                                                                                  \
    ZemList_##T ZemListCreateWithCount_##T(uint64_t count, T value)                                                    \
    {                                                                                                                  \
        return ZemList_##T##_ops::createWithCount(count, value, __func__);                                             \
    }                                                                                                                  \
    ZemList_##T ZemListCopy_##T(ZemList_##T list)                                                                      \
    {                                                                                                                  \
        return ZemList_##T##_ops::copy(list, __func__);                                                                \
    }                                                                                                                  \
    void ZemListDestroy_##T(void *list)                                                                                \
    {                                                                                                                  \
        ZemList_##T##_ops::destroyCallback(list);                                                                      \
    }                                                                                                                  \
    void ZemList_##T##_retain(ZemList_##T list)                                                                        \
    {                                                                                                                  \
        ZemList_##T##_ops::retainList(list);                                                                           \
    }                                                                                                                  \
    void ZemList_##T##_release(ZemList_##T list)                                                                       \
    {                                                                                                                  \
        ZemList_##T##_ops::releaseList(list);                                                                          \
    }                                                                                                                  \
    uint64_t ZemListGetCount_##T(ZemList_##T list)                                                                     \
    {                                                                                                                  \
        return ZemList_##T##_ops::getCount(list);                                                                      \
    }                                                                                                                  \
    T *ZemListGetData_##T(ZemList_##T list)                                                                            \
    {                                                                                                                  \
        return ZemList_##T##_ops::getData(list);                                                                       \
    }                                                                                                                  \
    void ZemListForeach_##T(ZemList_##T list, bool (*function)(T, void *), void *context)                              \
    {                                                                                                                  \
        ZemList_##T##_ops::foreach (list, function, context);                                                          \
    }                                                                                                                  \
    T ZemListGetValue_##T(ZemList_##T list, uint64_t position)                                                         \
    {                                                                                                                  \
        return ZemList_##T##_ops::getValue(list, position);                                                            \
    }                                                                                                                  \
    void ZemListSetValue_##T(ZemList_##T list, T value, uint64_t position, bool expandListIfNeeded)                    \
    {                                                                                                                  \
        ZemList_##T##_ops::setValue(list, value, position, expandListIfNeeded, __func__);                              \
    }                                                                                                                  \
    void ZemListInsertValue_##T(ZemList_##T list, T value, uint64_t position)                                          \
    {                                                                                                                  \
        ZemList_##T##_ops::insertValue(list, value, position, __func__);                                               \
    }                                                                                                                  \
    void ZemListAppendValue_##T(ZemList_##T list, T value)                                                             \
    {                                                                                                                  \
        ZemList_##T##_ops::appendValue(list, value, __func__);                                                         \
    }                                                                                                                  \
    void ZemListPrependValue_##T(ZemList_##T list, T value)                                                            \
    {                                                                                                                  \
        ZemList_##T##_ops::prependValue(list, value, __func__);                                                        \
    }                                                                                                                  \
    void ZemListRemoveFirstValue_##T(ZemList_##T list)                                                                 \
    {                                                                                                                  \
        ZemList_##T##_ops::removeFirstValue(list);                                                                     \
    }                                                                                                                  \
    void ZemListRemoveLastValue_##T(ZemList_##T list)                                                                  \
    {                                                                                                                  \
        ZemList_##T##_ops::removeLastValue(list);                                                                      \
    }                                                                                                                  \
    void ZemListRemoveAll_##T(ZemList_##T list)                                                                        \
    {                                                                                                                  \
        ZemList_##T##_ops::removeAll(list);                                                                            \
    }                                                                                                                  \
    void ZemListRemoveValue_##T(ZemList_##T list, uint64_t position)                                                   \
    {                                                                                                                  \
        ZemList_##T##_ops::removeValue(list, position);                                                                \
    }                                                                                                                  \
    void ZemListExchangeValues_##T(ZemList_##T list, uint64_t firstPosition, uint64_t secondPosition)                  \
    {                                                                                                                  \
        ZemList_##T##_ops::exchangeValues(list, firstPosition, secondPosition);                                        \
    }                                                                                                                  \
    void ZemListReverse_##T(ZemList_##T list)                                                                          \
    {                                                                                                                  \
        ZemList_##T##_ops::reverse(list);                                                                              \
    }                                                                                                                  \
    void ZemListShuffle_##T(ZemList_##T list, double amount)                                                           \
    {                                                                                                                  \
        ZemList_##T##_ops::shuffle(list, amount);                                                                      \
    }                                                                                                                  \
    ZemList_##T ZemListSubset_##T(ZemList_##T list, int64_t start, int64_t length)                                     \
    {                                                                                                                  \
        return ZemList_##T##_ops::subset(list, start, length, __func__);                                               \
    }                                                                                                                  \
    ZemList_##T ZemList_##T##_makeFromJson(struct json_object *js)                                                     \
    {                                                                                                                  \
        return ZemList_##T##_ops::makeFromJson(js, "ZemListCreate_" #T);                                               \
    }                                                                                                                  \
    struct json_object *ZemList_##T##_getJson(ZemList_##T list)                                                        \
    {                                                                                                                  \
        return ZemList_##T##_ops::getJson(list);                                                                       \
    }                                                                                                                  \
    ZemList_##T ZemList_##T##_makeFromString(const char *string)                                                       \
    {                                                                                                                  \
        return ZemList_##T##_ops::makeFromString(string, "ZemListCreate_" #T);                                         \
    }                                                                                                                  \
    char *ZemList_##T##_getString(ZemList_##T list)                                                                    \
    {                                                                                                                  \
        return ZemList_##T##_ops::getString(list);                                                                     \
    }                                                                                                                  \
    char *ZemList_##T##_getSummary(ZemList_##T list)                                                                   \
    {                                                                                                                  \
        return ZemList_##T##_ops::getSummary(list);                                                                    \
    }                                                                                                                  \
    }

/**
 * Defines Sort, RemoveDuplicates, areEqual and isLessThan of the list of T, on
 * `T_isLessThan` and `T_areEqual`. Use after ZEM_LIST_DEFINE(T, group).
 */
#define ZEM_LIST_DEFINE_ORDER(T)                                                                                       \
    extern "C" {                                                                                                       \
    void ZemListSort_##T(ZemList_##T list)                                                                             \
    {                                                                                                                  \
        ZemList_##T##_ops::sort(list, [](const T &a, const T &b) -> bool { return T##_isLessThan(a, b); });            \
    }                                                                                                                  \
    ZemList_##T ZemListRemoveDuplicates_##T(ZemList_##T list)                                                          \
    {                                                                                                                  \
        return ZemList_##T##_ops::removeDuplicates(                                                                    \
            list, [](const T &a, const T &b) -> bool { return T##_areEqual(a, b); }, __func__);                        \
    }                                                                                                                  \
    bool ZemList_##T##_areEqual(ZemList_##T a, ZemList_##T b)                                                          \
    {                                                                                                                  \
        return ZemList_##T##_ops::areEqual(a, b, [](const T &x, const T &y) -> bool { return T##_areEqual(x, y); });   \
    }                                                                                                                  \
    bool ZemList_##T##_isLessThan(ZemList_##T a, ZemList_##T b)                                                        \
    {                                                                                                                  \
        return ZemList_##T##_ops::isLessThan(a, b,                                                                     \
                                             [](const T &x, const T &y) -> bool { return T##_isLessThan(x, y); });     \
    }                                                                                                                  \
    }
