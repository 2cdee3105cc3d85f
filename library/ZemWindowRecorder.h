/**
 * Recording what a graphics window shows into a QuickTime movie with one H.264 track
 * (platform/ZemMovieWriter.h), and moving the finished movie to where the user chose.
 *
 * A recorder is made for a movie size (the window's content in backing pixels when
 * recording starts). Each frame the window's layer draws is handed over as its surface: on
 * the drawing thread the frame is copied on the GPU (or, when its size differs from the
 * movie's, resized to fit inside it), then downloaded and encoded in the background, in
 * the order drawn. Presentation times follow the clock in ticks of 1/60 s, start at 0 with
 * the first frame, and strictly increase (a frame less than a tick after the last gets the
 * next tick). When the encoder falls behind by more than a small backlog, frames are
 * dropped with a warning. `finish` ignores frames handed over after it has begun, encodes
 * every frame accepted before, and closes the movie.
 *
 * Thread safety: `saveImage` on the window's drawing thread (a thread with no GL context of
 * the shared pool current, as the layer's draw queue); `finish` on any other thread, once;
 * the file functions on any thread.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "platform/ZemFileMove.h"
#include "platform/ZemGlPool.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZemWindowRecorderImpl ZemWindowRecorder;

extern const char *ZemWindowRecorder__moduleDetails;

/// Starts a movie of `width` × `height` pixels at `path`. Null (logged) on failure.
/// Ownership: a new recorder the caller owns; `ZemWindowRecorder_finish` frees it. `path` is read
/// during the call only.
ZemWindowRecorder *ZemWindowRecorder_make(const char *path, int width, int height);

/// Records the frame drawn from `surface` (not kept: it may go back to the pool once this
/// returns). A null surface or one of width or height 0 is logged and skipped.
void ZemWindowRecorder_saveImage(ZemWindowRecorder *recorder, ZemIoSurface surface);

/// Encodes one frame of the movie's size: 8-bit B, G, R, A, rows bottom-up, tightly packed
/// (the background step of `saveImage`; on the recorder's queue, or for tests before any
/// `saveImage`).
/// The pixels are read during the call only.
void ZemWindowRecorder_appendBuffer(ZemWindowRecorder *recorder, const unsigned char *bgra, int width, int height);

/// Finishes the movie (every frame accepted so far is encoded first) and frees the
/// recorder. Answers whether the movie was completed (a failure is logged). Null-tolerant.
bool ZemWindowRecorder_finish(ZemWindowRecorder *recorder);

/// A new path for a temporary movie: the temporary directory ($TMPDIR, else /tmp) joined
/// with a new UUID, without extension. The caller frees it.
char *ZemWindowRecorder_makeTemporaryPath(void);

/// Asks where to save a movie: a new malloc'd path, or null when the user cancels.
typedef char *(*ZemWindowRecorderAskFunction)(void *context);
/// Shows a failure to the user (the text is borrowed).
typedef void (*ZemWindowRecorderAlertFunction)(void *context, const char *message);

/// Saves the finished movie at `temporaryPath`: asks for a place; cancelled, the movie stays
/// where it is. Otherwise it is moved there; when something is there already, it is
/// replaced. When the move or the replace fails, the reason is shown and the user is asked
/// again. Answers whether the movie was saved.
/// `ask`, `alert` and `context` are used during the call only; the paths `ask` answers are freed
/// here.
bool ZemWindowRecorder_saveMovie(const char *temporaryPath, ZemWindowRecorderAskFunction ask,
                                 ZemWindowRecorderAlertFunction alert, void *context);

// ---- for tests ----

/// Times come from `now(context)` in seconds instead of the log clock (null: the log clock).
/// `now` and `context` are kept, not owned, while the recorder lives.
void ZemWindowRecorder_setClock(ZemWindowRecorder *recorder, double (*now)(void *context), void *context);
/// How many frames may wait for the encoder before new ones are dropped (default 8).
void ZemWindowRecorder_setBacklogLimit(ZemWindowRecorder *recorder, int frames);
/// Runs `work(context)` on the recorder's queue without waiting (to hold the queue busy).
/// `context` is not owned; it must stay valid until `work` has run.
void ZemWindowRecorder_runOnQueue(ZemWindowRecorder *recorder, void (*work)(void *context), void *context);

#ifdef __cplusplus
}
#endif
