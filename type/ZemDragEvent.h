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
#include "type/ZemTypeProtocol.h"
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

/// The two fields set, the reserved bytes zero. Ownership: `urls` is stored without being
/// retained (the caller's reference passes to whoever retains the event).
ZemDragEvent ZemDragEvent_make(ZemList_ZemUrl urls, ZemPoint2d position);
/// Equal positions and equal lists.
bool ZemDragEvent_areEqual(ZemDragEvent a, ZemDragEvent b);
/// By position, then by list.
bool ZemDragEvent_isLessThan(ZemDragEvent a, ZemDragEvent b);

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemDragEvent_makeFromJson`: "position" ((0, 0) when missing) and "urls" (a new
///  unretained list; null when missing). `js` is borrowed.
/// - `ZemDragEvent_getJson`: a new object the caller puts, with "position" and, only when the
///  list is not null, "urls".
/// - `ZemDragEvent_getSummary`: "x,y<br>" and the list's summary; new plain heap text that
///  the caller frees.
/// - `ZemDragEvent_retain`, `ZemDragEvent_release`: a reference on the URL list;
///  null-tolerant.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemDragEvent)

#ifdef __cplusplus
}
#endif
