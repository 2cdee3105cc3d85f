/**
 * One stage of a file drag over a window (entered, moved, dropped, left): the pointer's
 * position in composition coordinates of the window's content and the dragged files as
 * normalised file URLs.
 *
 * A record passed by value; the URL list (may be null) is held by reference: retain and
 * release retain and release it. `ZemDragEvent_make` stores the list without retaining it.
 * Pure values; any thread.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "type/ZemPoint2d.h"
#include "type/ZemUrl.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    ZemPoint2d position;   ///< composition coordinates of the window's content
    ZemList_ZemUrl urls;   ///< the dragged files; may be null
    uint8_t reserved[42];  ///< always zero
} ZemDragEvent;

extern const char *ZemDragEvent__moduleDetails;

/// The two fields set, the reserved bytes zero; `urls` is stored without being retained.
ZemDragEvent ZemDragEvent_make(ZemList_ZemUrl urls, ZemPoint2d position);
/// "position" ((0, 0) when missing) and "urls" (null when missing). `js` is borrowed.
ZemDragEvent ZemDragEvent_makeFromJson(struct json_object *js);
/// A new object with "position" and, only when the list is not null, "urls".
struct json_object *ZemDragEvent_getJson(ZemDragEvent event);
/// "x,y<br>" and the list's summary; new plain heap text that the caller frees.
char *ZemDragEvent_getSummary(ZemDragEvent event);
/// Equal positions and equal lists.
bool ZemDragEvent_areEqual(ZemDragEvent a, ZemDragEvent b);
/// By position, then by list.
bool ZemDragEvent_isLessThan(ZemDragEvent a, ZemDragEvent b);
ZemDragEvent ZemDragEvent_makeFromString(const char *text);
char *ZemDragEvent_getString(ZemDragEvent event);
void ZemDragEvent_retain(ZemDragEvent event);
void ZemDragEvent_release(ZemDragEvent event);

#ifdef __cplusplus
}
#endif
