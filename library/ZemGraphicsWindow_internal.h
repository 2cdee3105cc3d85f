// The graphics window, its layer and its view as the three modules share them.
//
// Threads: the window and the view live on the main thread; the layer's frame runs on its
// draw queue while the main thread waits for it (`ZemGraphicsLayer::display`), and its
// `draw` may be called from any thread. What the draw queue reads of the window is taken on
// the main thread before each frame (`FrameInputs`), so the draw queue never calls the
// window toolkit.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "library/ZemDisplayRefresh.h"
#include "library/ZemGraphicsWindow.h"
#include "library/ZemWindowRecorder.h"
#include "platform/ZemDispatch.h"
#include "platform/ZemNativeWindow.h"
#include "platform/ZemWindowGlContext.h"
#include "type/ZemScreen.h"
#include "type/ZemWindowProperty.h"
#include "type/list/ZemList_ZemWindowProperty.h"

namespace zem::internal {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect &) const = default;
};

}  // namespace zem::internal

struct ZemGraphicsView;
struct ZemGraphicsLayer;

// ---- view ----

struct ZemGraphicsView {
    explicit ZemGraphicsView(ZemGraphicsWindow *window);

    // The viewport in backing pixels, origin at the lower left; read and written whole.
    zem::internal::Rect getViewport() const;
    void setViewport(const zem::internal::Rect &viewport);

    // Shows the window's cursor over the content (main thread).
    void resetCursorRects();

    ZemGraphicsWindow *window;
    std::shared_ptr<ZemGraphicsLayer> layer;

    // Main thread only (through the main queue). Each set holds a function at most once.
    std::vector<void *> touchTriggers, zoomedTriggers, swipedLeftTriggers, swipedRightTriggers;

private:
    mutable std::mutex viewportLock;
    zem::internal::Rect viewport;
};

// ---- layer ----

struct ZemGraphicsLayer : std::enable_shared_from_this<ZemGraphicsLayer> {
    // What a frame reads of the window, taken on the main thread.
    struct FrameInputs {
        zem::internal::Rect layerPixels;  // L: the layer's frame in backing pixels
        bool fullScreen = false;
        double aspectWidth = 0, aspectHeight = 0;
        bool windowedResizable = true;
        zem::internal::Rect windowedContentPixels;
    };

    ZemGraphicsLayer(ZemGraphicsWindow *window, ZemGraphicsWindowInitCallback initCallback,
                     ZemGraphicsWindowUpdateBackingCallback updateBackingCallback, float backingScaleFactor,
                     ZemGraphicsWindowResizeCallback resizeCallback, ZemGraphicsWindowDrawCallback drawCallback,
                     void *userData);
    ~ZemGraphicsLayer();

    // Any thread: requests a redisplay on the main queue, at most one per 0.4 s until honoured.
    void draw();
    // Main thread: draws one frame now (on the draw queue, waiting for it).
    void display();
    // Main thread: shows the last frame again (after an exposure), asking for none.
    void repaint();
    // Main thread: adapts to a new backing scale factor.
    void viewDidChangeBackingProperties();
    // Any thread: starts and stops the display refresh that calls the window's
    // requested-frame trigger; `disableTriggers` returns once the refresh has stopped.
    void enableTriggers();
    void disableTriggers();
    // Main thread: stops drawing for good and gives back what the layer holds.
    void close();
    // Main thread: hands every frame drawn from now on to `recorder` (null: to none),
    // starting with the frame shown now; the frame in flight ends first.
    void setRecorder(ZemWindowRecorder *recorder);

    // For tests: redisplays requested by `draw`, and frames drawn.
    std::atomic<uint64_t> redisplayRequests{0};
    std::atomic<uint64_t> framesDrawn{0};

    ZemGraphicsWindow *window;
    ZemGraphicsView *view = nullptr;
    ZemGraphicsWindowInitCallback initCallback;
    ZemGraphicsWindowUpdateBackingCallback updateBackingCallback;
    ZemGraphicsWindowResizeCallback resizeCallback;
    ZemGraphicsWindowDrawCallback drawCallback;
    void *userData;
    float contentsScale;

private:
    void drawFrame(const FrameInputs &inputs);
    bool prepareContext();
    void releaseContext();
    // Draw queue, with the context current.
    void present();
    void forgetLastFrame();

    ZemDispatchQueue drawQueue;
    std::atomic<double> renderScheduled;
    ZemDisplayRefresh displayRefresh = nullptr;  // one reference held until close
    std::atomic<bool> closed{false};

    // Draw queue only.
    ZemIoSurface ioSurface = nullptr;
    ZemWindowRecorder *recorder = nullptr;
    bool firstFrame = true;
    ZemWindowGlContext *context = nullptr;
    bool contextFailed = false;
    unsigned int vertexArray = 0, vertexBuffer = 0, program = 0;
    int receiveTextureUniform = -1, receiveTextureOffsetUniform = -1;
    unsigned int lastTexture = 0;  // the last frame's texture in the window's context
    unsigned long lastTextureBytes = 0;
    zem::internal::Rect lastViewport, lastLayerPixels;
    std::string displayName;
    unsigned long contentXid = 0;

    // Main thread only.
    uint64_t framesRenderedSinceProfileLogged = 0;
    double lastProfileLoggedTime = 0;
};

// ---- menus ----

namespace zem::internal {

enum class MenuAction { NoAction, ToggleRecording, ToggleFullScreen, Miniaturize, Zoom, CycleWindows };

// One menu item; a top-level item holds its menu's items. Key equivalents are a lower-case
// character with Command/Option bits (platform/ZemNativeWindow.h).
struct MenuItem {
    std::string title;
    char key = 0;
    unsigned modifiers = 0;
    int tag = 0;
    MenuAction action = MenuAction::NoAction;
    std::vector<MenuItem> items;
};

using MenuBar = std::vector<MenuItem>;

}  // namespace zem::internal

// ---- window ----

struct ZemGraphicsWindow {
    ZemNativeWindow *native = nullptr;
    zem::internal::Rect contentRectCached;  // points, lower-left origin, y up
    float backingScaleFactorCached = 1;
    void *oldMenu = nullptr;
    std::atomic<bool> isClosed{false};
    int cursor = 1;
    bool maintainsPixelSizeWhenBackingChanges = false;
    std::string titleBackup;
    uint64_t styleMaskWhenWindowed = 0;
    zem::internal::Rect contentRectWhenWindowed;
    uint64_t compositionUid = 0;
    bool constrainToScreen = true;
    bool userResizedWindow = false;
    bool programmaticallyResizingWindow = false;
    double aspectWidth = 0, aspectHeight = 0;

    // Full screen (library/ZemGraphicsWindowFullScreen_internal.h), main thread only.
    // The current style mask: 0 in borderless full screen; the windowed style plus
    // resizable in native full screen.
    uint64_t styleMask =
        ZemGraphicsWindowStyleTitled | ZemGraphicsWindowStyleMiniaturizable | ZemGraphicsWindowStyleResizable;
    // Native full screen: set from the request to enter until the request to leave (or as
    // the window manager reports a change the user made).
    bool isInMacFullScreenMode = false;
    // A native transition that this window started runs (it holds the transition gate).
    bool programmaticallyTransitioningFullScreen = false;
    uint64_t fullScreenGateToken = 0;  // the gate's token for that transition, 0 = none
    bool fullScreenTransitionEnters = false;
    // Where the content sat inside the frame when windowed (the decorations), points.
    int windowedFrameOffsetX = 0, windowedFrameOffsetY = 0;
    // Full screen to enter on this screen once the current exit has finished (retained).
    std::optional<ZemScreen> shouldGoFullscreen;
    // Work to run once the window is windowed again.
    std::vector<std::function<void()>> whenWindowed;
    // isInMacFullScreenMode || styleMask == 0, kept by the full-screen code for the
    // main-thread readers (layer, mouse).
    bool fullScreen = false;

    // Sizing and window properties (library/ZemGraphicsWindowSizing.cpp), main thread
    // only. Rectangles are global points (platform/ZemWindowGeometry.h); a frame is the
    // content with the window manager's decorations around it.
    void setProperties(ZemList_ZemWindowProperty properties);
    void applyProperty(const ZemWindowProperty &property);
    void setAspectRatio(uint32_t width, uint32_t height);
    void unlockAspectRatio();
    void setResizable(bool resizable);
    zem::internal::Rect liveFrame() const;
    // Resizes the content now, or once the left mouse button is up.
    void scheduleResize(double width, double height);
    void setContentSize(double width, double height);
    void leftMouseChanged(bool down);
    bool leftMouseDown = false;
    double pendingResizeWidth = 0, pendingResizeHeight = 0;  // zero: none
    // A resize the window asked for itself is expected until then (log clock), 0 = none.
    double programmaticResizeUntil = 0;
    zem::internal::Rect frameRectForContentRect(const zem::internal::Rect &content) const;
    zem::internal::Rect contentRectForFrameRect(const zem::internal::Rect &frame) const;
    zem::internal::Rect constrainFrameRect(const zem::internal::Rect &proposed) const;
    void setFrame(const zem::internal::Rect &frame);
    // The delegate's rules: a frame size raised to hold at least the minimum content; after
    // a resize (counted as the user's unless the window made it: triggers fire and
    // `userResizedWindow` is set; `contentRectCached` refreshed in every case); after a move.
    void windowWillResize(double *frameWidth, double *frameHeight) const;
    void windowDidResize();
    void windowDidMove();

    // The menu bar this window installs while it is the main window.
    std::unique_ptr<zem::internal::MenuBar> menu;
    bool isMain = false;
    // While a movie recording runs: its recorder and the movie's temporary path
    // (library/ZemGraphicsWindowRecording.h).
    ZemWindowRecorder *recorder = nullptr;
    std::string temporaryMoviePath;

    // Fire the window triggers that are set, on the calling thread.
    void fireUpdatedWindow();
    void fireShowedWindow();
    // Main thread: the window was resized or moved by someone else (the user, the window
    // manager, another program).
    void contentChanged();
    void moved();
    zem::internal::Rect sizeSeen;  // the content as `contentChanged` last saw it
    int lastX = 0, lastY = 0;

    // Main thread: menus and keys.
    void becomeMainWindow();
    void resignMainWindow();
    void updateFullScreenMenu();
    void updateUI();
    void keyDown(unsigned keyval, unsigned modifiers);
    void perform(zem::internal::MenuAction action);
    // Filled in by the sizing code: full-screen changes and leaving full screen on Escape.
    void toggleFullScreen();
    void cancelOperation();

    // The composition's window triggers; set and cleared from any thread.
    std::atomic<ZemGraphicsWindowUpdatedTrigger> updatedWindow{nullptr};
    std::atomic<ZemGraphicsWindowShowedTrigger> showedWindow{nullptr};
    std::atomic<ZemGraphicsWindowRequestedFrameTrigger> requestedFrame{nullptr};

    std::unique_ptr<ZemGraphicsView> view;
    std::shared_ptr<ZemGraphicsLayer> layer;

    // False once the window is freed: main-queue work that names the window holds a copy
    // and looks here first (main thread only).
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // Main thread: the content rectangle as the toolkit has it now, in points, converted to
    // the lower-left origin with y up from the bottom of the first screen.
    zem::internal::Rect currentContentRect() const;
    float currentBackingScaleFactor() const;
};

namespace zem::internal {

// The application's main window (the graphics window with the keyboard focus), or null.
ZemGraphicsWindow *mainGraphicsWindow();

// The layer of a window, for tests (null for null).
ZemGraphicsLayer *graphicsLayerOf(ZemGraphicsWindow *window);

// The window's sizing starts watching the left mouse button at make and stops at close.
void startSizing(ZemGraphicsWindow *window);
void stopSizing(ZemGraphicsWindow *window);

}  // namespace zem::internal
