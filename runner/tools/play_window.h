// The player's window (quellora-play --window): each frame the player reads is shown in a
// graphics window (library/ZemWindow.h) as it arrives, with the window's own keys: Ctrl+F
// enters and leaves full screen, Escape leaves it, Ctrl+Alt+E starts a movie recording and,
// pressed again, stops it and asks where to save the movie.
//
// The window toolkit needs the process's main thread, so the player's job runs on a thread
// of its own while the main thread runs the toolkit's event loop.
#pragma once

#include <cstdint>
#include <functional>

namespace zem::play {

class Window;

/// Opens a window whose content is `width` × `height` pixels and may not be resized (full
/// screen shows the frames at their own size, centred), runs `job` with it on a thread of
/// its own while this thread runs the event loop, then closes the window and answers what
/// the job answered. Without an X display that answers, or when no window can be made, it
/// says so on standard error and answers 2 without running the job. Call from `main`.
int runWithWindow(long width, long height, const std::function<int(Window &)> &job);

class Window {
public:
    /// Shows a frame (RGBA, top row first) as the window's next frame; copied during the
    /// call. A frame that the window has not drawn yet when the next one comes is skipped.
    /// Any thread.
    void show(const unsigned char *rgba, uint64_t width, uint64_t height);
    /// Whether the window has been asked to close (the window manager's close): the job
    /// then ends. Any thread.
    bool closeRequested() const;

    struct State;
    explicit Window(State &state) : state_(state) {}

private:
    State &state_;
};

}  // namespace zem::play
