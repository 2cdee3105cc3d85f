/*
 * Turns the toolkit's drag reports on a window into `ZemDragEvent` triggers. The first add for a
 * window makes a `DragSets` and hands it to the native window as the drop context, which is the
 * one place its pointer is kept; later adds and removals fetch it from there through `setsOf`. A
 * drag then reaches `dropped`, which builds one event from the paths and the point and fires the
 * set of the reported stage. `freeSets` goes along with the context as its deleter.
 */
#include "library/ZemGraphicsWindowDrag.h"

#include "library/ZemGraphicsWindow_internal.h"
#include "library/ZemMouseCoordinates_internal.h"
#include "platform/ZemApp.h"
#include "platform/ZemHeap.h"
#include "platform/ZemNativeWindowDrop.h"
#include "type/ZemText.h"
#include "type/ZemTriggerSet.h"
#include "type/ZemUrl.h"
#include "type/list/ZemList_ZemUrl.h"

const char *ZemGraphicsWindowDrag__moduleDetails =
    "{\"title\":\"ZemGraphicsWindowDrag\",\"dependencies\":[\"ZemDragEvent\",\"ZemList_ZemUrl\",\"ZemMouse\"]}";

namespace {

// The window's four sets, owned by its content area (freed with it).
struct DragSets {
    ZemGraphicsWindow *window;
    ZemTriggerSet<ZemDragEvent> entered, movedTo, completed, exited;
};

// Passes the address of `work`, not a copy, so it relies on the call having run the work before it
// returns; `setsOf` reads its captured result right afterwards.
template <typename F>
void onMainThread(F &&work)
{
    ZemApp_executeOnMainThread(&work, [](void *context) { (*static_cast<F *>(context))(); });
}

// Main thread: what the toolkit reports becomes an event for the stage's set.
bool dropped(void *context, ZemNativeWindowDropStage stage, const char *const *paths, double x, double y)
{
    auto *sets = static_cast<DragSets *>(context);
    if (sets->entered.size() == 0)
        return false;
    ZemList_ZemUrl urls = ZemListCreate_ZemUrl();
    // The array ends at a null pointer. If that comes first, the list stays empty and the event
    // still fires.
    for (const char *const *path = paths; *path; path++) {
        ZemText text = ZemText_make(*path);
        ZemRetain(text);
        ZemListAppendValue_ZemUrl(urls, ZemUrl_normalize(text, 0));
        ZemRelease(text);
    }
    // Read anew for each report, so the position follows a window that has moved or been resized
    // since the last one.
    const zem::mouse::WindowGeometry geometry = zem::mouse::geometryOf(sets->window);
    bool inside = false;
    // `inside` isn't consulted: a point beyond the content still makes an event.
    const ZemPoint2d position = zem::mouse::windowPointToZem(geometry, x, y, &inside);
    ZemDragEvent event = ZemDragEvent_make(urls, position);
    ZemRetain(urls);
    switch (stage) {
    case ZemNativeWindowDrop_entered: sets->entered.fire(event); break;
    case ZemNativeWindowDrop_movedTo: sets->movedTo.fire(event); break;
    case ZemNativeWindowDrop_completed: sets->completed.fire(event); break;
    case ZemNativeWindowDrop_exited: sets->exited.fire(event); break;
    }
    ZemRelease(urls);
    return true;
}

void freeSets(void *context)
{
    delete static_cast<DragSets *>(context);
}

// The window's sets, made (with its drop target) the first time.
DragSets *setsOf(ZemGraphicsWindow *window, bool make)
{
    // Stays null when the native window is gone, the window is closed, or there are no sets and
    // `make` is false; both callers then do nothing.
    DragSets *sets = nullptr;
    onMainThread([&] {
        if (!window->native || window->isClosed)
            return;
        sets = static_cast<DragSets *>(ZemNativeWindow_getDropContext(window->native));
        if (!sets && make) {
            sets = new DragSets{window, {}, {}, {}, {}};
            ZemNativeWindow_setDropFunction(window->native, dropped, sets, freeSets);
        }
    });
    return sets;
}

}  // namespace

extern "C" {

void ZemWindowReference_addDragCallbacks(ZemWindowReference window, ZemDragEventTrigger entered,
                                         ZemDragEventTrigger movedTo, ZemDragEventTrigger completed,
                                         ZemDragEventTrigger exited)
{
    if (!window)
        return;
    DragSets *sets = setsOf(static_cast<ZemGraphicsWindow *>(window), true);
    if (!sets)
        return;
    if (entered)
        sets->entered.addTrigger(entered);
    if (movedTo)
        sets->movedTo.addTrigger(movedTo);
    if (completed)
        sets->completed.addTrigger(completed);
    if (exited)
        sets->exited.addTrigger(exited);
}

void ZemWindowReference_removeDragCallbacks(ZemWindowReference window, ZemDragEventTrigger entered,
                                            ZemDragEventTrigger movedTo, ZemDragEventTrigger completed,
                                            ZemDragEventTrigger exited)
{
    if (!window)
        return;
    // With `make` false, a removal never turns a window without sets into a drop target.
    DragSets *sets = setsOf(static_cast<ZemGraphicsWindow *>(window), false);
    if (!sets)
        return;
    // A function added for two stages must be named in both places: passing it just as `entered`
    // leaves it in `movedTo`.
    if (entered)
        sets->entered.removeTrigger(entered);
    if (movedTo)
        sets->movedTo.removeTrigger(movedTo);
    if (completed)
        sets->completed.removeTrigger(completed);
    if (exited)
        sets->exited.removeTrigger(exited);
}

}  // extern "C"
