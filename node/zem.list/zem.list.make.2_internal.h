// The list-making classes of two items differ only by element type: one body for all.
#pragma once

/// Defines `zem_list_make_2_T__nodeEvent`: a new list of item 1 then item 2 (the list
/// retains its items). The events are ignored and the out event is not written.
#define ZEM_LIST_MAKE_2_DEFINE(T)                                                                                      \
    void zem_list_make_2_##T##__nodeEvent(T item1, bool item1Event, T item2, bool item2Event, ZemList_##T *list,       \
                                          bool *listEvent)                                                             \
    {                                                                                                                  \
        *list = ZemListCreate_##T();                                                                                   \
        ZemListAppendValue_##T(*list, item1);                                                                          \
        ZemListAppendValue_##T(*list, item2);                                                                          \
    }
