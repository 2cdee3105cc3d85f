// Shared by the select classes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define ZEM_SELECT_KEYWORDS                                                                                            \
    "\"switch\",\"multiplexer\",\"if then else statement\",\"case\",\"route\",\"condition\","                          \
    "\"control flow\",\"activate\",\"deactivate\",\"enable\",\"disable\",\"choose\",\"pick\","                         \
    "\"mode\",\"block\",\"door\""

/// The 0-based option that `which` picks among `count`: at most 1 picks the first, `count`
/// or more the last.
static inline size_t zemSelectOption(int64_t which, size_t count)
{
    if (which <= 1)
        return 0;
    if ((uint64_t)which >= count)
        return count - 1;
    return (size_t)(which - 1);
}
