/**
 * Files dropped on a native window (platform/ZemNativeWindow.h): the content area accepts
 * drags that offer "text/uri-list" (the drag-and-drop protocol of X, through the toolkit),
 * reads the dragged URIs once when the drag enters, keeps them for the moves, and reports
 * each stage with the file names and the pointer's position in the window.
 *
 * Thread safety: main thread only.
 */
#pragma once

#include <stdbool.h>

#include "platform/ZemNativeWindow.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ZemNativeWindowDrop_entered = 0,
    ZemNativeWindowDrop_movedTo = 1,
    ZemNativeWindowDrop_completed = 2,
    ZemNativeWindowDrop_exited = 3,
} ZemNativeWindowDropStage;

/// Called for each stage with the dragged files' absolute paths (a null-terminated array in
/// the drag's order, each the file's name as the file system has it: bytes that need not be
/// UTF-8; URIs that name no file of this machine, another host's included, are left out
/// with a log line) and the
/// pointer's position in the window's base coordinates (points, y up from its bottom
/// edge). Answers whether the drag is accepted: entered and moved-to answer the drag
/// (copy, or refused), completed whether the drop succeeded; exited's answer is not used.
typedef bool (*ZemNativeWindowDropFunction)(void *context, ZemNativeWindowDropStage stage, const char *const *paths,
                                            double x, double y);

/// Makes the content area a drop target that reports to `dropped(context, ...)`, and
/// stores `context`; `freeContext(context)` (may be null) runs when the window is destroyed
/// or the function is replaced. A null function refuses every drag.
void ZemNativeWindow_setDropFunction(ZemNativeWindow *window, ZemNativeWindowDropFunction dropped, void *context,
                                     void (*freeContext)(void *context));
/// The context given with the drop function, or null.
/// Borrowed: the window keeps it until `freeContext` runs.
void *ZemNativeWindow_getDropContext(ZemNativeWindow *window);

#ifdef __cplusplus
}
#endif
