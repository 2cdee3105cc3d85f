/**
 * A graphics window passed as a port value: the address of the window object (a heap
 * value), null for no window. References retain and release the window through the heap.
 *
 * The JSON form is {"pointer": address}. Reading it honours only the address of a live
 * window of this process (platform/ZemWindowRegistry.h); any other number, and anything
 * else, reads as null with one log line, so that input from outside can never make the
 * process use an address of its choosing.
 *
 * The window's getters (size, position, focus, full screen, screen, drags) belong to the
 * window library. Thread safety: any thread; the summary waits for the main thread.
 */
#pragma once

#include <stdbool.h>

#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

typedef void *ZemWindowReference;

extern const char *ZemWindowReference__moduleDetails;

/// The same address. Ownership: no reference is taken; whoever keeps it retains it.
ZemWindowReference ZemWindowReference_make(void *window);
/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemWindowReference_makeFromJson`: {"pointer": n} gives the window at n when it is a live
///  window (no reference held); anything else null. `js` is borrowed.
/// - `ZemWindowReference_getJson`: {"pointer": address}, a new object the caller puts; a null
///  reference gives no object (its text is "null").
/// - `ZemWindowReference_getSummary`: "No window" for null (or a window no longer live);
///  otherwise "Title: “…”" with the window's title, read on the main thread. New plain heap
///  text that the caller frees.
/// - `ZemWindowReference_retain`, `ZemWindowReference_release`: `ZemRetain` / `ZemRelease` of
///  the address (null-tolerant).
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemWindowReference)
/// The same forms as `ZemWindowReference_getJson` and `ZemWindowReference_getString` (a new
/// object the caller puts, new heap text the caller frees).
struct json_object *ZemWindowReference_getInterprocessJson(ZemWindowReference value);
char *ZemWindowReference_getInterprocessString(ZemWindowReference value);

#ifdef __cplusplus
}
#endif
