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

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

typedef void *ZemWindowReference;

extern const char *ZemWindowReference__moduleDetails;

/// The same address.
ZemWindowReference ZemWindowReference_make(void *window);
/// {"pointer": n} gives the window at n when it is a live window; anything else null.
ZemWindowReference ZemWindowReference_makeFromJson(struct json_object *js);
/// {"pointer": address}; a null reference gives no object (its text is "null").
struct json_object *ZemWindowReference_getJson(ZemWindowReference value);
struct json_object *ZemWindowReference_getInterprocessJson(ZemWindowReference value);
ZemWindowReference ZemWindowReference_makeFromString(const char *text);
char *ZemWindowReference_getString(ZemWindowReference value);
char *ZemWindowReference_getInterprocessString(ZemWindowReference value);
/// "No window" for null (or a window no longer live); otherwise "Title: “…”" with the
/// window's title, read on the main thread. New plain heap text that the caller frees.
char *ZemWindowReference_getSummary(ZemWindowReference value);
/// `ZemRetain` / `ZemRelease` of the address (null-tolerant).
void ZemWindowReference_retain(ZemWindowReference value);
void ZemWindowReference_release(ZemWindowReference value);

#ifdef __cplusplus
}
#endif
