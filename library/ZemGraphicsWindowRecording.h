// Movie recording of a graphics window: starting and stopping from the window's File menu
// item (Ctrl+Alt+E), and asking where to save the finished movie.
//
// While recording, the window holds the recorder and the temporary movie's path, and its
// layer hands every frame it draws to the recorder on the draw queue. Stopping finishes the
// movie (every frame the layer handed over is encoded first), leaves full screen and shows
// the save dialog; cancelled, the movie stays in the temporary directory.
//
// Threads: main thread only.
#pragma once

struct ZemGraphicsWindow;

namespace zem::internal {

// Starts a recording, or stops the one that runs.
void toggleRecording(ZemGraphicsWindow *window);
// Stops the recording (if any) and asks where to save the movie.
void stopRecording(ZemGraphicsWindow *window);
// The window is closing: a recording that runs is finished and left in the temporary
// directory, without asking.
void finishRecordingOnClose(ZemGraphicsWindow *window);

}  // namespace zem::internal
