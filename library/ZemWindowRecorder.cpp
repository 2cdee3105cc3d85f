// The window recorder: frames copied on the GPU on the drawing thread, downloaded and
// encoded in order on the recorder's serial queue, and the finished movie moved into place.
#include "library/ZemWindowRecorder.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "library/ZemImageResize.h"
#include "platform/ZemDispatch.h"
#include "platform/ZemHeap.h"
#include "platform/ZemMovieWriter.h"
#include "type/ZemImage.h"
#include "type/ZemUuid.h"

// Records drawn frames into a movie file. On the drawing thread each surface is copied or resized
// into an image of its own, which goes to a serial queue where it is downloaded, given a timestamp
// and appended to the movie writer. The queue keeps frames in order and confines the writer and
// the timing fields to one thread at a time; a backlog count decides when frames are dropped.
// Finishing refuses new frames, lets the queued ones run, completes the movie and deletes the
// recorder. The movie is written to the path given at the start, and a separate step moves it to a
// place the user picks.
const char *ZemWindowRecorder__moduleDetails =
    "{\"title\":\"ZemWindowRecorder\",\"dependencies\":[\"ZemGlPool\",\"ZemGraphicsWindow\",\"ZemGraphicsLayer\","
    "\"ZemImage\",\"ZemImageRenderer\",\"ZemImageResize\",\"ZemShader\"]}";

struct ZemWindowRecorderImpl {
    ZemDispatchQueue queue = nullptr;
    bool first = true;  // queue only
    // Set under `drawLock`, but also read on the queue without it, hence atomic.
    std::atomic<bool> stopping{false};
    std::mutex drawLock;           // held by saveImage while it queues a frame
    double startTime = 0;          // queue only
    // Starts below 0 so that the first frame can take tick 0.
    int64_t priorFrameTicks = -1;  // queue only
    // The movie's size, fixed when the recorder is made; frames of another size are resized before
    // they are queued.
    int originalWidth = 0, originalHeight = 0;
    int frameCount = 0;         // queue only
    double totalSyncTime = 0;   // drawing thread
    double totalAsyncTime = 0;  // queue only
    ZemMovieWriter *writer = nullptr;
    ZemImageResize resize = nullptr;  // drawing thread

    // Frames queued for the background step and not yet started.
    std::atomic<int> backlog{0};
    // Compared with the frames waiting behind the one being encoded, which is no longer counted
    // itself.
    int backlogLimit = 8;

    // Null selects `ZemLogGetTime`. Read on the queue without a lock, so set it before frames are
    // queued.
    double (*now)(void *) = nullptr;
    void *nowContext = nullptr;
};

namespace {

// The wrapped texture belongs to the surface, so releasing the wrapper must leave it alone.
void noFree(ZemImage) {}

double clockOf(ZemWindowRecorder *recorder)
{
    return recorder->now ? recorder->now(recorder->nowContext) : ZemLogGetTime();
}

struct Background {
    ZemWindowRecorder *recorder;
    ZemImage frame;
};

// Downloads a frame and appends it (on the queue).
void backgroundStep(void *context)
{
    auto *work = static_cast<Background *>(context);
    ZemWindowRecorder *recorder = work->recorder;
    recorder->backlog.fetch_sub(1);
    const double t1 = ZemLogGetElapsedTime();
    // The pixels belong to the frame, which is therefore released only after the append has
    // returned.
    const unsigned char *pixels = ZemImage_getBuffer(work->frame, GL_BGRA);
    if (!pixels) {
        ZemUserLog("Error: Couldn't download image.");
    } else {
        ZemWindowRecorder_appendBuffer(recorder, pixels, recorder->originalWidth, recorder->originalHeight);
        recorder->totalAsyncTime += ZemLogGetElapsedTime() - t1;
        ++recorder->frameCount;
    }
    ZemRelease(work->frame);
    delete work;
}

}  // namespace

extern "C" {

ZemWindowRecorder *ZemWindowRecorder_make(const char *path, int width, int height)
{
    char *error = nullptr;
    // Opened before anything else is made, so a failure leaves only the error text to free.
    ZemMovieWriter *writer = ZemMovieWriter_open(path, width, height, &error);
    if (!writer) {
        ZemUserLog("Error starting writing: %s", error ? error : "unknown error");
        free(error);
        return nullptr;
    }
    auto *recorder = new ZemWindowRecorderImpl();
    recorder->writer = writer;
    recorder->originalWidth = width;
    recorder->originalHeight = height;
    recorder->queue = ZemDispatchQueue_create("org.zem.ZemWindowRecorder", ZemDispatchQueueAttribute_Serial);
    recorder->resize = ZemImageResize_make();
    if (recorder->resize)
        ZemRetain(recorder->resize);
    return recorder;
}

void ZemWindowRecorder_saveImage(ZemWindowRecorder *recorder, ZemIoSurface surface)
{
    if (!recorder)
        return;
    if (!surface) {
        ZemUserLog("Error: NULL IOSurface. Skipping frame.");
        return;
    }
    const unsigned short w = ZemIoSurfacePool_getWidth(surface);
    const unsigned short h = ZemIoSurfacePool_getHeight(surface);
    if (w == 0 || h == 0) {
        ZemUserLog("Error: Invalid viewport size %dx%d. Skipping frame.", w, h);
        return;
    }
    // Taken before the lock, so time spent waiting for it counts as render-blocking time too.
    const double t0 = ZemLogGetElapsedTime();
    // The GPU copy runs here, on the drawing thread, so that this thread never waits for the
    // encoder; `drawLock` keeps `finish` from closing the movie between the check of
    // `stopping` and the queueing of the frame.
    std::lock_guard<std::mutex> guard(recorder->drawLock);
    if (recorder->stopping)
        return;
    ZemImage wrapper = ZemImage_makeClientOwnedGlTextureRectangle(ZemIoSurfacePool_getTexture(surface), GL_RGBA8, w, h,
                                                                  noFree, nullptr);
    if (!wrapper) {
        ZemUserLog("Error: Couldn't read the frame's texture.");
        return;
    }
    ZemRetain(wrapper);
    ZemImage frame;
    // Even a frame of the right size is copied: the wrapper only borrows the surface's texture,
    // which could be drawn over before the queue reads it.
    if (w == recorder->originalWidth && h == recorder->originalHeight) {
        frame = ZemImage_makeCopy(wrapper, false, 0, 0, false);
    } else {
        frame = ZemImageResize_resize(wrapper, recorder->resize, ZemSizingMode_Fit,
                                      static_cast<uint64_t>(recorder->originalWidth),
                                      static_cast<uint64_t>(recorder->originalHeight));
        if (!frame) {
            ZemUserLog("Error: Failed to resize image.");
            ZemRelease(wrapper);
            return;
        }
    }
    if (!frame) {
        ZemUserLog("Error: Failed to copy image.");
        ZemRelease(wrapper);
        return;
    }
    // This reference travels with the queued work and is dropped by `backgroundStep`.
    ZemRetain(frame);
    ZemRelease(wrapper);
    // Raised before queueing; otherwise the step could start first and take the count to -1.
    recorder->backlog.fetch_add(1);
    ZemDispatch_async(recorder->queue, new Background{recorder, frame}, backgroundStep);
    recorder->totalSyncTime += ZemLogGetElapsedTime() - t0;
}

void ZemWindowRecorder_appendBuffer(ZemWindowRecorder *recorder, const unsigned char *bgra, int width, int height)
{
    if (!recorder || !bgra)
        return;
    if (width != recorder->originalWidth || height != recorder->originalHeight) {
        ZemUserLog("Error: Frame of %dx%d for a movie of %dx%d. Skipping frame.", width, height,
                   recorder->originalWidth, recorder->originalHeight);
        return;
    }
    const double now = clockOf(recorder);
    int64_t ticks;
    // The first frame defines time zero: it gets tick 0, and later frames are measured from the
    // clock reading taken here.
    if (recorder->first) {
        ticks = 0;
        recorder->first = false;
        recorder->startTime = clockOf(recorder);
    } else {
        ticks = static_cast<int64_t>(
            std::trunc((now - recorder->startTime) * static_cast<double>(ZemMovieWriter_timescale)));
    }
    // Frames accepted before `finish` are still encoded: the background steps queued before
    // it run to the end.
    if (!recorder->stopping && recorder->backlog.load() >= recorder->backlogLimit) {
        // With a limit of 8, a frame is dropped when eight or more others wait behind it.
        // `priorFrameTicks` stays as it was, and later frames keep their own clock times, so the
        // drop does not shift them.
        ZemUserLog("Warning: AVFoundation video encoder isn't keeping up. Dropping this frame.");
        return;
    }
    // Ticks must strictly increase, even when two frames fall in the same tick or the clock steps
    // back: after tick 40, a computed 40 or 38 becomes 41.
    if (ticks <= recorder->priorFrameTicks)
        ticks = recorder->priorFrameTicks + 1;
    char *error = nullptr;
    // Rows are tightly packed at four bytes per pixel, so a 640-pixel row takes 2560 bytes.
    if (!ZemMovieWriter_append(recorder->writer, bgra, width * 4, ticks, &error)) {
        ZemUserLog("Error appending buffer: %s", error ? error : "unknown error");
        free(error);
    }
    // Advances even after a failed append, so a tick is not offered to the writer twice.
    recorder->priorFrameTicks = ticks;
}

bool ZemWindowRecorder_finish(ZemWindowRecorder *recorder)
{
    if (!recorder)
        return true;
    {
        // Waits for a `saveImage` call in progress, whose frame is then queued ahead of the
        // finishing step. Later calls that get the lock see `stopping` and return.
        std::lock_guard<std::mutex> guard(recorder->drawLock);
        recorder->stopping = true;
    }
    bool completed = true;
    // After the frames already queued, which are encoded first.
    struct Finish {
        ZemWindowRecorder *recorder;
        bool completed;
    } finish{recorder, true};
    // The wait lets `finish` live on the stack and guarantees that no earlier step still uses the
    // recorder when it is deleted below. Don't call this from the recorder's own queue, which
    // would wait for itself.
    ZemDispatch_sync(recorder->queue, &finish, [](void *context) {
        auto *finish = static_cast<Finish *>(context);
        char *error = nullptr;
        finish->completed = ZemMovieWriter_finish(finish->recorder->writer, &error);
        finish->recorder->writer = nullptr;
        if (!finish->completed)
            ZemUserLog("Error: %s", error ? error : "the movie could not be completed");
        free(error);
    });
    completed = finish.completed;
    ZemDispatchQueue_release(recorder->queue);
    if (recorder->resize)
        ZemRelease(recorder->resize);
    // The count is also the divisor, so a recording without frames prints no averages.
    if (ZemIsDebugEnabled() && recorder->frameCount > 0) {
        ZemUserLog("Average render-blocking record time per frame: %g", recorder->totalSyncTime / recorder->frameCount);
        ZemUserLog("Average background      record time per frame: %g",
                   recorder->totalAsyncTime / recorder->frameCount);
    }
    delete recorder;
    return completed;
}

char *ZemWindowRecorder_makeTemporaryPath(void)
{
    char *directory = ZemFileMove_copyTemporaryDirectory();
    char *uuid = ZemUuid_getSummary(ZemUuid_make());
    std::string path = std::string(directory ? directory : "/tmp");
    // A slash is added only where needed: "/tmp" and "/tmp/" both lead to "/tmp/" plus the name.
    if (path.empty() || path.back() != '/')
        path += '/';
    path += uuid ? uuid : "movie";
    free(directory);
    free(uuid);
    // The caller owns the text and releases it with `free`.
    return strdup(path.c_str());
}

bool ZemWindowRecorder_saveMovie(const char *temporaryPath, ZemWindowRecorderAskFunction ask,
                                 ZemWindowRecorderAlertFunction alert, void *context)
{
    if (!temporaryPath || !ask)
        return false;
    // Asks again after each failure, so the loop ends only with a saved movie or a null answer
    // from `ask`.
    for (;;) {
        char *chosen = ask(context);
        if (!chosen)
            return false;  // cancelled: the movie stays in the temporary directory
        char *error = nullptr;
        bool saved = false;
        switch (ZemFileMove_move(temporaryPath, chosen, &error)) {
        case ZemFileMove_moved: saved = true; break;
        // An existing file at the chosen path is replaced without asking again.
        case ZemFileMove_exists: saved = ZemFileMove_replace(temporaryPath, chosen, &error); break;
        case ZemFileMove_failed: break;
        }
        free(chosen);
        if (saved) {
            free(error);
            return true;
        }
        // Copied so that the error text can be freed before the alert runs; each round starts with
        // a fresh one.
        const std::string message = error ? error : "The movie could not be saved.";
        free(error);
        ZemUserLog("Error: %s", message.c_str());
        if (alert)
            alert(context, message.c_str());
    }
}

void ZemWindowRecorder_setClock(ZemWindowRecorder *recorder, double (*now)(void *), void *context)
{
    if (!recorder)
        return;
    recorder->now = now;
    recorder->nowContext = context;
}

void ZemWindowRecorder_setBacklogLimit(ZemWindowRecorder *recorder, int frames)
{
    // A limit of 0 drops every frame that arrives before `finish`, since even an empty backlog
    // reaches it; negative values count as 0.
    if (recorder)
        recorder->backlogLimit = frames < 0 ? 0 : frames;
}

void ZemWindowRecorder_runOnQueue(ZemWindowRecorder *recorder, void (*work)(void *), void *context)
{
    // Runs after the frames already queued and holds back later ones until it returns. `context`
    // must stay valid until then.
    if (recorder && work)
        ZemDispatch_async(recorder->queue, context, work);
}

}  // extern "C"
