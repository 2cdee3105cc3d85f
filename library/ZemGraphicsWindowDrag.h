/**
 * Files dragged onto a graphics window: the window reports each stage of the drag (entered,
 * moved to, completed, exited) to four trigger sets of `ZemDragEvent`, each event holding
 * the dragged files as normalised file URLs and the pointer's position in composition
 * coordinates of the window's content (library/ZemMouseCoordinates.h).
 *
 * A drag that offers no file list, or one over a window whose sets are empty, is refused
 * and fires nothing. The list of an event is retained around the firing and released after
 * it: a trigger that keeps the list retains it.
 *
 * Thread safety: adding and removing triggers from any thread (the window's content is
 * reached on the main thread); triggers run on the main thread during the toolkit's drag
 * handling, each set's firing serialised with its changes.
 */
#pragma once

#include "type/ZemDragEvent.h"
#include "type/ZemWindowReference.h"

#ifdef __cplusplus
extern "C" {
#endif

/// The module description of the window's drag operations.
extern const char *ZemGraphicsWindowDrag__moduleDetails;

typedef void (*ZemDragEventTrigger)(ZemDragEvent event);

/// Adds each function (any may be null) to its set; a function already in a set stays once.
/// With a null window, nothing.
/// The functions are kept until they are removed (or the window's content goes); the event each
/// receives is lent for the call: a trigger that keeps its URL list retains it.
void ZemWindowReference_addDragCallbacks(ZemWindowReference window, ZemDragEventTrigger entered,
                                         ZemDragEventTrigger movedTo, ZemDragEventTrigger completed,
                                         ZemDragEventTrigger exited);
/// Removes each function from its set; once this returns none of them runs again.
void ZemWindowReference_removeDragCallbacks(ZemWindowReference window, ZemDragEventTrigger entered,
                                            ZemDragEventTrigger movedTo, ZemDragEventTrigger completed,
                                            ZemDragEventTrigger exited);

#ifdef __cplusplus
}
#endif
