#include "library/ZemGraphicsWindowRecording.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "library/ZemGraphicsWindowFullScreen_internal.h"
#include "library/ZemGraphicsWindow_internal.h"
#include "library/ZemWindowRecorder.h"
#include "platform/ZemApp.h"
#include "platform/ZemHeap.h"
#include "platform/ZemSaveDialog.h"

namespace zem::internal {

namespace {

// The window the save dialog belongs to, while it still exists (the dialog runs the event
// loop, in which the window may close).
struct SaveTarget {
    ZemGraphicsWindow *window;
    std::shared_ptr<bool> alive;

    ZemNativeWindow *parent() const { return *alive && !window->isClosed ? window->native : nullptr; }
};

char *askForMoviePath(void *context)
{
    const auto *target = static_cast<const SaveTarget *>(context);
    char *name = ZemApp_getName();
    const std::string proposed = std::string(name ? name : "") + ".mov";
    free(name);
    const ZemSaveDialogOptions options = {
        .title = "Save Movie",
        .acceptLabel = "Save",
        .proposedName = proposed.c_str(),
        .filterName = "QuickTime movie (*.mov)",
        .filterPattern = "*.mov",
    };
    return ZemSaveDialog_askForPath(target->parent(), &options);
}

void alertMovieError(void *context, const char *message)
{
    ZemSaveDialog_showAlert(static_cast<const SaveTarget *>(context)->parent(), message);
}

void promptToSaveMovie(const SaveTarget &target, const std::string &temporaryPath)
{
    ZemWindowRecorder_saveMovie(temporaryPath.c_str(), askForMoviePath, alertMovieError,
                                const_cast<SaveTarget *>(&target));
}

// Takes the recorder off the window and its layer and finishes the movie; answers the
// movie's temporary path ("" when nothing was recording).
std::string finish(ZemGraphicsWindow *window)
{
    ZemWindowRecorder *recorder = window->recorder;
    if (!recorder)
        return {};
    // The layer hands over no more frames; those it did are encoded before the file closes.
    if (window->layer)
        window->layer->setRecorder(nullptr);
    window->recorder = nullptr;
    ZemWindowRecorder_finish(recorder);
    std::string path = std::move(window->temporaryMoviePath);
    window->temporaryMoviePath.clear();
    window->updateUI();
    return path;
}

void startRecording(ZemGraphicsWindow *window)
{
    char *path = ZemWindowRecorder_makeTemporaryPath();
    if (!path)
        return;
    window->temporaryMoviePath = path;
    free(path);
    const Rect content = window->currentContentRect();
    const double scale = window->currentBackingScaleFactor();
    ZemWindowRecorder *recorder =
        ZemWindowRecorder_make(window->temporaryMoviePath.c_str(), static_cast<int>(std::trunc(content.width * scale)),
                               static_cast<int>(std::trunc(content.height * scale)));
    if (!recorder)
        return;  // logged; the window stays idle
    window->recorder = recorder;
    if (window->layer)
        window->layer->setRecorder(recorder);
    window->updateUI();
}

}  // namespace

void toggleRecording(ZemGraphicsWindow *window)
{
    if (!window || window->isClosed)
        return;
    if (window->recorder)
        stopRecording(window);
    else
        startRecording(window);
}

void stopRecording(ZemGraphicsWindow *window)
{
    if (!window || !window->recorder)
        return;
    const std::string path = finish(window);
    SaveTarget target{window, window->alive};
    leaveFullScreenThen(window, [target, path] { promptToSaveMovie(target, path); });
}

void finishRecordingOnClose(ZemGraphicsWindow *window)
{
    if (!window || !window->recorder)
        return;
    const std::string path = finish(window);
    ZemUserLog("The window closed while recording; the movie was kept at %s", path.c_str());
}

}  // namespace zem::internal
