// The graphics window: a top-level window of the window toolkit whose content view shows
// the frames of its layer.
//
// Geometry inside is in points with the origin at the lower left and y growing upwards from
// the bottom of the first screen; the toolkit's root coordinates (y down from the top) are
// converted at the edge by platform/ZemWindowGeometry.h.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "library/ZemGraphicsWindowFullScreen_internal.h"
#include "library/ZemGraphicsWindow_internal.h"
#include "library/ZemGraphicsWindowRecording.h"
#include "library/ZemRenderedLayers.h"
#include "type/ZemWindowReference.h"
#include "platform/ZemApp.h"
#include "platform/ZemHeap.h"
#include "platform/ZemNativeWindowFullScreen.h"
#include "platform/ZemToolkit.h"
#include "platform/ZemWindowRegistry.h"
#include "platform/ZemWindowGeometry.h"

// Wraps a toolkit window together with a layer that draws its frames and a view that holds its
// content, and carries it from creation to release. The toolkit reports resizes, moves, exposure,
// keys, focus and full-screen changes through static callbacks that receive the window as context
// and forward to its methods. Gaining focus makes a window the main one and installs its own menu
// bar, which keyDown searches for shortcuts and perform acts on; losing focus puts the earlier
// menu back. Closing detaches the callbacks before the toolkit window is destroyed, and freeing
// closes first if that has not happened yet.
const char *ZemGraphicsWindow__moduleDetails =
    "{\"title\":\"ZemGraphicsWindow\",\"dependencies\":[\"ZemGraphicsLayer\",\"ZemGraphicsView\","
    "\"ZemGraphicsWindowDelegate\",\"ZemRenderedLayers\",\"ZemScreenCommon\",\"ZemWindowProperty\","
    "\"ZemWindowRecorder\",\"ZemWindowReference\",\"ZemList_ZemWindowProperty\"]}";
const char *ZemGraphicsWindowDelegate__moduleDetails =
    "{\"title\":\"ZemGraphicsWindow\",\"dependencies\":[\"ZemGraphicsWindow\",\"ZemWindow\","
    "\"ZemWindowReference\"]}";

namespace {

using zem::internal::Rect;

// Content height in points of a new window; with the fallback width in ZemGraphicsWindow_make the
// content is 1024 × 768.
constexpr int defaultHeight = 768;
constexpr int minimumSize = 5;
// A new window stores this both as its current style and as the style it has when windowed.
constexpr uint64_t windowedStyle =
    ZemGraphicsWindowStyleTitled | ZemGraphicsWindowStyleMiniaturizable | ZemGraphicsWindowStyleResizable;

// The callbacks here get the window as a bare pointer, so ZemGraphicsWindow_close must unregister
// them before the window can be deleted.
void onContentChanged(void *context)
{
    static_cast<ZemGraphicsWindow *>(context)->contentChanged();
}

// Repaints through the layer without going through contentChanged, because an exposure does not
// mean that the size changed.
void onExposed(void *context)
{
    auto *window = static_cast<ZemGraphicsWindow *>(context);
    if (!window->isClosed && window->layer)
        window->layer->repaint();
}

void onMoved(void *context)
{
    static_cast<ZemGraphicsWindow *>(context)->moved();
}

void onFullScreenStateChanged(void *context, bool fullScreen)
{
    zem::internal::windowFullScreenStateChanged(static_cast<ZemGraphicsWindow *>(context), fullScreen);
}

using zem::internal::MenuAction;
using zem::internal::MenuBar;
using zem::internal::MenuItem;

// These tags let updateFullScreenMenu find its item wherever it stands in the bar, even though its
// title changes.
constexpr int viewMenuTag = 1000, fullScreenItemTag = 1001;
constexpr unsigned command = ZemNativeWindowModifierCommand, option = ZemNativeWindowModifierOption;

// The main window: set on the main thread, read anywhere.
std::atomic<ZemGraphicsWindow *> mainWindow{nullptr};

// The graphics windows alive, in the order they were made (main thread only).
std::vector<ZemGraphicsWindow *> &liveWindows()
{
    // Closed windows stay in this list until ZemGraphicsWindow_free removes them, so code that
    // walks it has to test isClosed.
    static std::vector<ZemGraphicsWindow *> windows;
    return windows;
}

// Each item gives title, key, modifiers, tag and action. Two titles start empty because they
// depend on the window's state: updateUI fills in the recording one and updateFullScreenMenu the
// full-screen one. A key of 0, as for Zoom, means no shortcut.
std::unique_ptr<MenuBar> makeMenuBar()
{
    auto bar = std::make_unique<MenuBar>();
    MenuItem file{"File"};
    file.items.push_back({"", 'e', command | option, 0, MenuAction::ToggleRecording});
    MenuItem view{"View"};
    view.tag = viewMenuTag;
    view.items.push_back({"", 'f', command, fullScreenItemTag, MenuAction::ToggleFullScreen});
    MenuItem window{"Window"};
    window.items.push_back({"Minimize", 'm', command, 0, MenuAction::Miniaturize});
    window.items.push_back({"Zoom", 0, 0, 0, MenuAction::Zoom});
    window.items.push_back({"Cycle Through Windows", '`', command, 0, MenuAction::CycleWindows});
    bar->push_back(std::move(file));
    bar->push_back(std::move(view));
    bar->push_back(std::move(window));
    return bar;
}

// Both the top-level tag and the item tag must match. The result points into the bar, so it is
// good only while the bar's vectors stay unchanged; null means no such item.
MenuItem *findTagged(MenuBar &bar, int topTag, int itemTag)
{
    for (MenuItem &top : bar)
        if (top.tag == topTag)
            for (MenuItem &item : top.items)
                if (item.tag == itemTag)
                    return &item;
    return nullptr;
}

void onKey(void *context, unsigned keyval, unsigned modifiers)
{
    static_cast<ZemGraphicsWindow *>(context)->keyDown(keyval, modifiers);
}

void onFocus(void *context, bool focused)
{
    auto *window = static_cast<ZemGraphicsWindow *>(context);
    if (focused)
        window->becomeMainWindow();
    else
        window->resignMainWindow();
}

// Callers leave without effect, or with null, when this returns false; the log entry names the
// calling function.
bool onMainThread(const char *function)
{
    if (ZemDispatch_isMainThread())
        return true;
    ZemLog(__FILE__, __LINE__, function, "Error: called off the main thread; ignored.");
    return false;
}

}  // namespace

// Asks the toolkit for the present rectangle and converts it to the lower-left origin used inside,
// whereas contentRectCached may hold an earlier one.
Rect ZemGraphicsWindow::currentContentRect() const
{
    int x = 0, y = 0, width = 0, height = 0;
    ZemNativeWindow_getContentRect(native, &x, &y, &width, &height);
    const ZemWindowGeometryRect global = ZemWindowGeometry_toolkitToGlobal(
        ZemWindowGeometry_getSpace(), {static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
                                       static_cast<double>(height)});
    return {global.x, global.y, global.width, global.height};
}

float ZemGraphicsWindow::currentBackingScaleFactor() const
{
    return static_cast<float>(ZemNativeWindow_getScaleFactor(native));
}

// The trigger is loaded once into a local, so a disableTriggers on another thread between the test
// and the call cannot turn it into a null call. Without a trigger, no layer list is built.
void ZemGraphicsWindow::fireUpdatedWindow()
{
    if (ZemGraphicsWindowUpdatedTrigger trigger = updatedWindow.load()) {
        ZemRenderedLayers renderedLayers = ZemRenderedLayers_makeEmpty();
        ZemRenderedLayers_setWindow(renderedLayers, ZemWindowReference_make(this));
        // Held for the call: freed afterwards unless the trigger kept it.
        ZemRetain(renderedLayers);
        trigger(renderedLayers);
        ZemRelease(renderedLayers);
    }
}

void ZemGraphicsWindow::fireShowedWindow()
{
    if (ZemGraphicsWindowShowedTrigger trigger = showedWindow.load())
        trigger(ZemWindowReference_make(this));
}

// Separates a real resize from other content changes. With 1024 × 768 last seen, a report of 1024
// × 768 only redisplays the layer, which covers a changed scale factor, while 1280 × 768 also runs
// windowDidResize. Position is not compared.
void ZemGraphicsWindow::contentChanged()
{
    if (isClosed)
        return;
    const Rect content = currentContentRect();
    const bool resized = content.width != sizeSeen.width || content.height != sizeSeen.height;
    // Stored before windowDidResize runs, so another report of the same size arriving meanwhile
    // does not count as a second resize.
    sizeSeen = content;
    // The layer redraws when its bounds or its backing scale factor change.
    if (layer)
        layer->display();
    if (resized)
        windowDidResize();
}

void ZemGraphicsWindow::moved()
{
    if (!isClosed)
        windowDidMove();
}

// A repeated focus report must stop at the isMain test: going on would replace the bar that is
// installed and overwrite oldMenu, losing the menu that resignMainWindow has to put back.
void ZemGraphicsWindow::becomeMainWindow()
{
    if (isClosed || isMain)
        return;
    isMain = true;
    mainWindow.store(this);
    // The menu bar hides while the main window is in borderless full screen.
    if (!isInMacFullScreenMode)
        zem::internal::setFullScreenPresentation(zem::internal::isFullScreen(this));
    // The application gets only a plain pointer to the bar; the window's own menu member keeps it
    // alive while it is installed.
    menu = makeMenuBar();
    oldMenu = ZemApp_setMenuItems(menu.get());
    // These two calls fill in the titles that makeMenuBar leaves empty.
    updateFullScreenMenu();
    updateUI();
}

// Runs on loss of focus and again from ZemGraphicsWindow_close, so it does nothing for a window
// that is not main.
void ZemGraphicsWindow::resignMainWindow()
{
    if (!isMain)
        return;
    isMain = false;
    ZemGraphicsWindow *self = this;
    // Clears the pointer only if it still names this window; if another one became main first, its
    // entry stays. The local copy is needed because a failed exchange overwrites it with the value
    // found.
    mainWindow.compare_exchange_strong(self, nullptr);
    ZemApp_setMenu(oldMenu);
    oldMenu = nullptr;
}

// The bar is made when the window first becomes main, so before that there is nothing to update;
// becomeMainWindow calls this again once the bar exists.
void ZemGraphicsWindow::updateFullScreenMenu()
{
    if (!menu)
        return;
    if (MenuItem *item = findTagged(*menu, viewMenuTag, fullScreenItemTag))
        item->title = fullScreen ? "Exit Full Screen" : "Enter Full Screen";
}

void ZemGraphicsWindow::updateUI()
{
    if (!menu)
        return;
    for (MenuItem &top : *menu)
        for (MenuItem &item : top.items)
            if (item.action == MenuAction::ToggleRecording)
                item.title = recorder ? "Stop Recording\u2026" : "Start Recording";
}

void ZemGraphicsWindow::keyDown(unsigned keyval, unsigned modifiers)
{
    // Key equivalents of the installed menus come first.
    if (menu && isMain && (modifiers & (command | option))) {
        // Modifiers other than command and option are dropped, and the rest must match exactly.
        // Command with 'e' alone does nothing, since that item wants command and option together;
        // with both held it toggles recording.
        const unsigned wanted = modifiers & (command | option);
        for (const MenuItem &top : *menu)
            for (const MenuItem &item : top.items)
                if (item.key && static_cast<unsigned char>(item.key) == keyval && item.modifiers == wanted) {
                    // The return must follow at once: an action can move the focus, and
                    // becomeMainWindow then replaces the very bar these loops are walking.
                    perform(item.action);
                    return;
                }
    }
    // Every other key is swallowed, except Escape in full screen, which leaves it.
    if (keyval == 0xff1b /* Escape */ && fullScreen)
        cancelOperation();
}

void ZemGraphicsWindow::perform(MenuAction action)
{
    switch (action) {
    case MenuAction::ToggleRecording: zem::internal::toggleRecording(this); break;
    case MenuAction::ToggleFullScreen: toggleFullScreen(); break;
    case MenuAction::Miniaturize: ZemNativeWindow_miniaturize(native); break;
    case MenuAction::Zoom: ZemNativeWindow_zoom(native); break;
    case MenuAction::CycleWindows: {
        // The next open graphics window after this one, in the order they were made.
        std::vector<ZemGraphicsWindow *> &windows = liveWindows();
        auto at = std::find(windows.begin(), windows.end(), this);
        if (at == windows.end() || windows.size() < 2)
            break;
        // Starts one place after this window and wraps round without reaching it again. With three
        // windows and this one at index 2, the steps 1 and 2 give indexes 0 and 1. If the others
        // are all closed, nothing happens.
        for (size_t step = 1; step < windows.size(); ++step) {
            ZemGraphicsWindow *next = windows[(static_cast<size_t>(at - windows.begin()) + step) % windows.size()];
            if (!next->isClosed) {
                ZemNativeWindow_orderFront(next->native);
                ZemNativeWindow_makeKey(next->native);
                break;
            }
        }
        break;
    }
    case MenuAction::NoAction: break;
    }
}

void ZemGraphicsWindow::toggleFullScreen()
{
    zem::internal::toggleFullScreen(this);
}

void ZemGraphicsWindow::cancelOperation()
{
    zem::internal::cancelOperation(this);
}

namespace zem::internal {

// Null while no window is main. The pointer is borrowed and does not keep the window alive.
ZemGraphicsWindow *mainGraphicsWindow()
{
    return mainWindow.load();
}

// Hands out a plain pointer; the window's shared pointer stays the owner, so the result must not
// be used after the window is freed.
ZemGraphicsLayer *graphicsLayerOf(ZemGraphicsWindow *window)
{
    return window ? window->layer.get() : nullptr;
}

}  // namespace zem::internal

extern "C" {

// Gives null off the main thread, before the toolkit has started, or when the toolkit window
// cannot be created; the window object is allocated only after these checks. The caller ends its
// life with ZemGraphicsWindow_free.
ZemGraphicsWindow *ZemGraphicsWindow_make(ZemGraphicsWindowInitCallback initCallback,
                                          ZemGraphicsWindowUpdateBackingCallback updateBackingCallback,
                                          ZemGraphicsWindowResizeCallback resizeCallback,
                                          ZemGraphicsWindowDrawCallback drawCallback, void *userData)
{
    if (!onMainThread(__func__) || !ZemToolkit_isStarted())
        return nullptr;

    // The content starts at the main screen's origin (its lower-left corner).
    const int width = ZemGraphicsWindowDefaultWidth > 0 ? ZemGraphicsWindowDefaultWidth : 1024;
    const Rect content{0, 0, static_cast<double>(width), static_cast<double>(defaultHeight)};
    const ZemWindowGeometryRect toolkit = ZemWindowGeometry_globalToToolkit(
        ZemWindowGeometry_getSpace(), {content.x, content.y, content.width, content.height});
    // The toolkit takes whole numbers, so the position is rounded to the nearest one instead of
    // cut off: 131.6 becomes 132, and −0.6 becomes −1.
    ZemNativeWindow *native = ZemNativeWindow_create(static_cast<int>(std::lround(toolkit.x)),
                                                     static_cast<int>(std::lround(toolkit.y)), width, defaultHeight);
    if (!native)
        return nullptr;

    auto *window = new ZemGraphicsWindow();
    window->native = native;
    window->contentRectWhenWindowed = content;
    window->styleMaskWhenWindowed = windowedStyle;
    window->styleMask = windowedStyle;
    ZemNativeWindow_setStyle(native, false, true);
    window->cursor = 1;
    ZemNativeWindow_setMinimumContentSize(native, minimumSize, minimumSize);
    window->userResizedWindow = false;
    window->programmaticallyResizingWindow = false;
    window->constrainToScreen = true;

    // The name is the caller's to free; setTitle copies it into titleBackup first.
    char *name = ZemApp_getName();
    ZemGraphicsWindow_setTitle(window, name);
    free(name);

    // Must come before the layer is made, since its constructor takes this value.
    window->backingScaleFactorCached = window->currentBackingScaleFactor();
    window->view = std::make_unique<ZemGraphicsView>(window);
    window->layer =
        std::make_shared<ZemGraphicsLayer>(window, initCallback, updateBackingCallback,
                                           window->backingScaleFactorCached, resizeCallback, drawCallback, userData);
    // The layer holds a plain pointer to the view, which is why ZemGraphicsWindow_free drops the
    // layer before the view.
    window->layer->view = window->view.get();
    window->view->layer = window->layer;
    window->contentRectCached = content;
    window->view->resetCursorRects();
    // Registered only now that the view and layer exist, so an event cannot reach a half-built
    // window.
    ZemNativeWindow_setContentChangedFunction(native, onContentChanged, window);
    ZemNativeWindow_setMovedFunction(native, onMoved, window);
    ZemNativeWindow_setExposedFunction(native, onExposed, window);
    ZemNativeWindow_setKeyFunction(native, onKey, window);
    ZemNativeWindow_setFocusFunction(native, onFocus, window);
    ZemNativeWindow_setFullScreenFunction(native, onFullScreenStateChanged, window);
    // Starts at the requested size, so a first report of that same size does not count as a
    // resize.
    window->sizeSeen = content;
    zem::internal::startSizing(window);
    liveWindows().push_back(window);
    return window;
}

// Calls the new trigger once straight away, so it learns the present state without waiting for a
// change. A null trigger is stored too and simply silences the calls.
void ZemGraphicsWindow_enableUpdatedWindowTrigger(ZemGraphicsWindow *window, ZemGraphicsWindowUpdatedTrigger updated)
{
    if (!window || window->isClosed)
        return;
    window->updatedWindow.store(updated);
    window->fireUpdatedWindow();
    if (window->layer)
        window->layer->enableTriggers();
}

// The showed trigger runs at once, and the requested-frame trigger is stored only after it
// returns.
void ZemGraphicsWindow_enableShowedWindowTrigger(ZemGraphicsWindow *window, ZemGraphicsWindowShowedTrigger showed,
                                                 ZemGraphicsWindowRequestedFrameTrigger requested)
{
    if (!window || window->isClosed)
        return;
    window->showedWindow.store(showed);
    if (showed)
        showed(window);
    window->requestedFrame.store(requested);
    // The layer is the window's for its whole life: no hop to the main thread is needed to
    // find it.
    if (window->layer)
        window->layer->enableTriggers();
}

void ZemGraphicsWindow_disableTriggers(ZemGraphicsWindow *window)
{
    if (!window)
        return;
    if (window->layer)
        window->layer->disableTriggers();
    window->updatedWindow.store(nullptr);
    window->showedWindow.store(nullptr);
    window->requestedFrame.store(nullptr);
}

// A second call does nothing. The object itself survives with its title, cached geometry and
// layer, so getters still answer until ZemGraphicsWindow_free.
void ZemGraphicsWindow_close(ZemGraphicsWindow *window)
{
    if (!window || !onMainThread(__func__) || window->isClosed)
        return;
    // The triggers stop first: no frame request reaches a window that is going.
    ZemGraphicsWindow_disableTriggers(window);
    ZemNativeWindow_setContentChangedFunction(window->native, nullptr, nullptr);
    ZemNativeWindow_setMovedFunction(window->native, nullptr, nullptr);
    ZemNativeWindow_setExposedFunction(window->native, nullptr, nullptr);
    ZemNativeWindow_setKeyFunction(window->native, nullptr, nullptr);
    ZemNativeWindow_setFocusFunction(window->native, nullptr, nullptr);
    ZemNativeWindow_setFullScreenFunction(window->native, nullptr, nullptr);
    ZemNativeWindow_setCloseRequestedFunction(window->native, nullptr, nullptr);
    // The focus callback is already detached, so no loss of focus will be reported; without this
    // call the closed window would stay the main one and its menu would stay installed.
    window->resignMainWindow();
    zem::internal::finishRecordingOnClose(window);
    zem::internal::closeFullScreen(window);
    zem::internal::stopSizing(window);
    // References read from outside no longer name a closed window.
    ZemWindowRegistry_remove(window);
    window->isClosed = true;
    if (window->layer)
        window->layer->close();
    // Comes last because the steps above may still use the toolkit window. Clearing the pointer
    // makes getNativeWindow return null from here on.
    ZemNativeWindow_destroy(window->native);
    window->native = nullptr;
}

// Closes the window if it is still open, takes it out of the cycling order, then undoes the links
// between view and layer before deleting it.
void ZemGraphicsWindow_free(ZemGraphicsWindow *window)
{
    if (!window || !onMainThread(__func__))
        return;
    ZemGraphicsWindow_close(window);
    std::vector<ZemGraphicsWindow *> &windows = liveWindows();
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
    if (window->view)
        window->view->layer.reset();
    window->layer.reset();  // a redisplay still queued holds only a weak reference
    *window->alive = false;
    window->view.reset();
    delete window;
}

void ZemGraphicsWindow_draw(ZemGraphicsWindow *window)
{
    // The layer is the window's for its whole life, so no hop to the main thread is needed
    // to find it; the layer itself posts the redisplay there.
    if (window && window->layer)
        window->layer->draw();
}

// A null title counts as empty. The copy in titleBackup is what getTitle returns.
void ZemGraphicsWindow_setTitle(ZemGraphicsWindow *window, const char *title)
{
    if (!window || !onMainThread(__func__))
        return;
    window->titleBackup = title ? title : "";
    ZemNativeWindow_setTitle(window->native, window->titleBackup.c_str());
}

// The pointer leads into the window's own string, so it lasts only until the next setTitle or
// until the window is freed.
const char *ZemGraphicsWindow_getTitle(ZemGraphicsWindow *window)
{
    return window ? window->titleBackup.c_str() : "";
}

void ZemGraphicsWindow_setCompositionUid(ZemGraphicsWindow *window, uint64_t compositionUid)
{
    if (window)
        window->compositionUid = compositionUid;
}

uint64_t ZemGraphicsWindow_getCompositionUid(ZemGraphicsWindow *window)
{
    return window ? window->compositionUid : 0;
}

bool ZemGraphicsWindow_isFullScreen(ZemGraphicsWindow *window)
{
    return zem::internal::isFullScreen(window);
}

// A null window counts as closed, so callers need no separate test.
bool ZemGraphicsWindow_isClosed(ZemGraphicsWindow *window)
{
    return !window || window->isClosed;
}

// Reports the stored rectangle without asking the toolkit. Any output pointer may be null if that
// value is not wanted.
void ZemGraphicsWindow_getContentRectCached(ZemGraphicsWindow *window, double *x, double *y, double *width,
                                            double *height)
{
    const Rect r = window ? window->contentRectCached : Rect{};
    if (x)
        *x = r.x;
    if (y)
        *y = r.y;
    if (width)
        *width = r.width;
    if (height)
        *height = r.height;
}

float ZemGraphicsWindow_getBackingScaleFactorCached(ZemGraphicsWindow *window)
{
    return window ? window->backingScaleFactorCached : 0;
}

// The choice is remembered even on a closed window, but it is applied to the view only while the
// window is open.
void ZemGraphicsWindow_setCursor(ZemGraphicsWindow *window, int cursor)
{
    if (!window || !onMainThread(__func__))
        return;
    window->cursor = cursor;
    if (window->view && !window->isClosed)
        window->view->resetCursorRects();
}

int ZemGraphicsWindow_getCursor(ZemGraphicsWindow *window)
{
    return window ? window->cursor : 0;
}

// Ignored once the window is closed; ZemGraphicsWindow_close clears the function, so `context` has
// to stay valid until then.
void ZemGraphicsWindow_setCloseRequestedFunction(ZemGraphicsWindow *window, void (*requested)(void *context),
                                                 void *context)
{
    if (!window || !onMainThread(__func__) || window->isClosed)
        return;
    ZemNativeWindow_setCloseRequestedFunction(window->native, requested, context);
}

// The toolkit window is borrowed: ZemGraphicsWindow_close destroys it, and this returns null
// afterwards.
struct ZemNativeWindowImpl *ZemGraphicsWindow_getNativeWindow(ZemGraphicsWindow *window)
{
    return window ? window->native : nullptr;
}

}  // extern "C"
