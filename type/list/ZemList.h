/**
 * The list types: one ordered list type per element type, all made from one pattern.
 *
 * A list is a handle (`ZemList_ZemReal`, a pointer to an opaque record) to a contiguous
 * array of items held by value: a real as its double, a record copied whole, a heap value
 * as its pointer. Positions count from 1. Every list a maker returns is registered with the
 * heap and unretained: whoever keeps it retains it (`ZemList_X_retain`) and releases it
 * when done; the last release destroys it and releases its items, last to first.
 *
 * The null list (a null handle) is a valid list meaning "no list at all": it reads as
 * empty, editing it changes nothing, makers from part of a list return it when nothing is
 * left, and its JSON is null, while an empty list's is "[]".
 *
 * Item ownership follows the element type's group:
 *   none: nothing is called when items are stored or dropped;
 *   heap: `ZemRetain` / `ZemRelease` on the item pointer (texts, images, layers);
 *   own:  the element type's own `X_retain` / `X_release` with the item by value.
 * Every operation that stores an item retains it once per stored copy; every operation
 * that drops one releases it once. Reading lends: the item stays valid only while the list
 * holds it.
 *
 * Positions, as the operations clamp them (count = item count):
 *   GetValue, SetValue, ExchangeValues: 0 means the first item, past the end the last;
 *   InsertValue: 0 inserts at the front, past the end appends;
 *   RemoveValue: 0 and positions past the end remove nothing.
 *
 * Threads: a list has no lock. It may cross threads, but it is changed by one thread at a
 * time and not while another reads it; several threads may read it at once.
 *
 * Each element type's header (`type/list/ZemList_ZemReal.h`) declares its list with the
 * macros below; type/list/README.md says how to add a list for a new element type.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

struct json_object;

#ifdef __cplusplus
#define ZEM_LIST_C_BEGIN extern "C" {
#define ZEM_LIST_C_END }
#else
#define ZEM_LIST_C_BEGIN
#define ZEM_LIST_C_END
#endif

/**
 * Declares the list type `ZemList_T` of the element type `T` and its 27 operations.
 * The element type must be declared before.
 */
#define ZEM_LIST_DECLARE(T)                                                                                            \
    typedef struct ZemList_##T##_struct *ZemList_##T;                                                                  \
    ZEM_LIST_C_BEGIN                                                                                                   \
    /* ---- module description ---- */                                                                                 \
    /** JSON text: title "List of T elements", version, dependencies "ZemInteger" and T. */                            \
    extern const char *ZemList_##T##__moduleDetails;                                                                   \
                                                                                                                       \
    /* ---- making and lifetime ---- */                                                                                \
    /** A new empty list, registered and unretained; never the null list. */                                           \
    ZemList_##T ZemListCreate_##T(void);                                                                               \
    /** A new list of `count` copies of `value`, each copy retained; never the null list.     \
        A count beyond what a list can hold is logged and gives a new empty list. */                        \
    ZemList_##T ZemListCreateWithCount_##T(uint64_t count, T value);                                                   \
    /** A new list with the same items (each retained once more); null for the null list. */                           \
    ZemList_##T ZemListCopy_##T(ZemList_##T list);                                                                     \
    /** The heap's destroy callback: releases every item, last to first, and frees the list. \
        List users never call it; they release the list. */                         \
    void ZemListDestroy_##T(void *list);                                                                               \
    /** Adds or takes one reference on the list itself. Null-tolerant. */                                              \
    void ZemList_##T##_retain(ZemList_##T list);                                                                       \
    void ZemList_##T##_release(ZemList_##T list);                                                                      \
                                                                                                                       \
    /* ---- reading (items are lent) ---- */                                                                           \
    /** The item count; 0 for the null list. */                                                                        \
    uint64_t ZemListGetCount_##T(ZemList_##T list);                                                                    \
    /** The first of the contiguous items, or null for the null or an empty list. Borrowed,   \
        valid until items are added or removed or the list is destroyed. A caller that        \
        stores an item through it retains that item itself; the list later releases it. */                        \
    T *ZemListGetData_##T(ZemList_##T list);                                                                           \
    /** Calls `function` with each item in order, stopping after the first call that answers \
        false. The function must not change the list. Nothing is called for an empty list.   \
        Items are lent to each call; `function` and `context` are not kept after the return. */                         \
    void ZemListForeach_##T(ZemList_##T list, bool (*function)(T item, void *context), void *context);                 \
    /** The item at `position`, clamped to the ends; lent, not retained. The null or an      \
        empty list gives the element type's default (its makeFromJson of null). */                         \
    T ZemListGetValue_##T(ZemList_##T list, uint64_t position);                                                        \
                                                                                                                       \
    /* ---- editing by position (each stored value is retained; the caller keeps its own) */                           \
    /** Replaces the item at `position` (clamped); the new value is retained before the old   \
        one is released. With `expandListIfNeeded` and a position at or past the end (0 counts \
        as 1) the list first grows to that position, new slots holding zero bytes. An empty   \
        list without the flag is left alone. */                        \
    void ZemListSetValue_##T(ZemList_##T list, T value, uint64_t position, bool expandListIfNeeded);                   \
    /** Inserts before `position`: 0 and 1 insert at the front, past the end appends. */                               \
    void ZemListInsertValue_##T(ZemList_##T list, T value, uint64_t position);                                         \
    void ZemListAppendValue_##T(ZemList_##T list, T value);                                                            \
    void ZemListPrependValue_##T(ZemList_##T list, T value);                                                           \
                                                                                                                       \
    /* ---- removing (each removed item is released) ---- */                                                           \
    void ZemListRemoveFirstValue_##T(ZemList_##T list);                                                                \
    void ZemListRemoveLastValue_##T(ZemList_##T list);                                                                 \
    /** Removes every item, last to first; the list stays usable. */                                                   \
    void ZemListRemoveAll_##T(ZemList_##T list);                                                                       \
    /** Removes the item at `position`; 0 and positions past the end remove nothing. */                                \
    void ZemListRemoveValue_##T(ZemList_##T list, uint64_t position);                                                  \
                                                                                                                       \
    /* ---- reordering and subsets ---- */                                                                             \
    /** Swaps the items at two positions, each clamped to the ends. */                                                 \
    void ZemListExchangeValues_##T(ZemList_##T list, uint64_t firstPosition, uint64_t secondPosition);                 \
    void ZemListReverse_##T(ZemList_##T list);                                                                         \
    /** Gives the first count x amount slots (rounded up) a uniformly drawn item, from the    \
        front; `amount` is clamped to 0..1 (NaN counts as 0). 1 is a full uniform shuffle. */                        \
    void ZemListShuffle_##T(ZemList_##T list, double amount);                                                          \
    /** A new list of positions max(start, 1) to start + length - 1 (clipped to the end),     \
        each item retained; the null list when that run is empty. */                        \
    ZemList_##T ZemListSubset_##T(ZemList_##T list, int64_t start, int64_t length);                                    \
                                                                                                                       \
    /* ---- text forms ---- */                                                                                         \
    /** Null JSON gives the null list; JSON that is not an array an empty list; an array a    \
        list of its elements read by the element type. The list is new and unretained; `js` is \
        borrowed. */                        \
    ZemList_##T ZemList_##T##_makeFromJson(struct json_object *js);                                                    \
    /** A new JSON array owned by the caller (`json_object_put`); null for the null list. */                           \
    struct json_object *ZemList_##T##_getJson(ZemList_##T list);                                                       \
    /** Parses JSON text (null text and text that is not JSON give the null list). */                                  \
    ZemList_##T ZemList_##T##_makeFromString(const char *string);                                                      \
    /** Compact JSON text ("null" for the null list, "[]" for an empty one); caller frees. */                          \
    char *ZemList_##T##_getString(ZemList_##T list);                                                                   \
    /** HTML summary: "Empty list", or "List containing N item(s): <ul>...</ul>" showing at   \
        most 20 items and none after 401 bytes of item summaries; caller frees. */                        \
    char *ZemList_##T##_getSummary(ZemList_##T list);                                                                  \
    ZEM_LIST_C_END

/**
 * Declares the four operations of list types whose element type has both an `areEqual`
 * and an `isLessThan`. Use after ZEM_LIST_DECLARE(T).
 */
#define ZEM_LIST_DECLARE_ORDER(T)                                                                                      \
    ZEM_LIST_C_BEGIN                                                                                                   \
    /* ---- sorting, duplicates and comparison ---- */                                                                 \
    /** Sorts in place into ascending order by `T_isLessThan` (not stable). Any order, also   \
        one that is not a strict weak order (NaN reals), ends and stays inside the list. */                        \
    void ZemListSort_##T(ZemList_##T list);                                                                            \
    /** A new list of the items not equal (`T_areEqual`) to an earlier kept item, each kept   \
        item retained; the null list for the null or an empty list. */                        \
    ZemList_##T ZemListRemoveDuplicates_##T(ZemList_##T list);                                                         \
    /** Same handle: true; exactly one null: false; else equal counts and equal items. */                              \
    bool ZemList_##T##_areEqual(ZemList_##T a, ZemList_##T b);                                                         \
    /** The null list first; then fewer items first; then the first differing item. */                                 \
    bool ZemList_##T##_isLessThan(ZemList_##T a, ZemList_##T b);                                                       \
    ZEM_LIST_C_END
