/*
 * Holds process-wide application state and answers questions about the running process. The menu
 * bar pointer sits behind a mutex and the presentation options in an atomic, so threads can set
 * them without locking of their own. Working directory and finaliser calls go through the runtime
 * state when one exists.
 */
#include "platform/ZemApp.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

#include "platform/ZemHeap.h"
#include "platform/ZemRuntimeState_internal.h"
#include "platform/ZemToolkit.h"

extern "C" {

pthread_t ZemApp_mainThread;
void *ZemApp_splashWindow = nullptr;
double ZemApp_windowFadeSeconds = 0.25;
int ZemGraphicsWindowDefaultWidth = 1024;

}  // extern "C"

namespace {

std::mutex menuMutex;
void *menuBar = nullptr;
std::atomic<unsigned long> presentationOptions{0};

// Each caller passes its own static flag and string, so the variable is read once and the returned
// pointer stays valid. Later changes to the environment are not seen.
const char *environmentPath(const char *variable, std::once_flag &once, std::string &value)
{
    std::call_once(once, [&] {
        const char *text = getenv(variable);
        value = text ? text : "";
    });
    return value.c_str();
}

}  // namespace

extern "C" {

void ZemApp_init(bool isApplication)
{
    // Screens and other queries work without the toolkit; windows and mouse input need it,
    // and it starts on the main thread only (a call elsewhere changes nothing).
    if (isApplication)
        ZemToolkit_start();
}

void ZemApp_executeOnMainThread(void *context, ZemDispatchFunction work)
{
    // A null function is dropped before anything reaches the queue.
    if (!work)
        return;
    ZemDispatch_sync(ZemDispatchQueue_getMain(), context, work);
}

char *ZemApp_getName(void)
{
    // readlink writes no terminator, so one byte beyond PATH_MAX is kept for it.
    char path[PATH_MAX + 1];
    ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0)
        return strdup("Quellora");
    path[length] = '\0';
    const char *slash = strrchr(path, '/');
    // "/opt/demo/player" gives "player"; a path without a slash is copied whole.
    return strdup(slash ? slash + 1 : path);
}

void *ZemApp_setMenuItems(void *items)
{
    // Reading and replacing under one lock keeps two concurrent callers from both receiving the
    // same previous menu.
    std::lock_guard<std::mutex> lock(menuMutex);
    void *previous = menuBar;
    menuBar = items;
    return previous;
}

void ZemApp_setMenu(void *menu)
{
    std::lock_guard<std::mutex> lock(menuMutex);
    menuBar = menu;
}

void ZemApp_setPresentationOptions(unsigned long options)
{
    presentationOptions.store(options);
}

unsigned long ZemApp_getPresentationOptions(void)
{
    return presentationOptions.load();
}

const char *ZemGetFrameworkPath(void)
{
    static std::once_flag once;
    static std::string value;
    return environmentPath("ZEM_FRAMEWORK_PATH", once, value);
}

const char *ZemGetRunnerFrameworkPath(void)
{
    static std::once_flag once;
    static std::string value;
    return environmentPath("ZEM_RUNNER_FRAMEWORK_PATH", once, value);
}

char *ZemGetWorkingDirectory(void)
{
    if (ZemRuntimeState *state = ZemRuntimeState::fromCompositionState(nullptr))
        return state->getPersistentState()->getWorkingDirectory();
    return ZemRuntimePersistentState::getCurrentWorkingDirectory();
}

void ZemAddCompositionFiniCallback(void (*callback)(void))
{
    if (ZemRuntimeState *state = ZemRuntimeState::fromCompositionState(nullptr))
        state->getPersistentState()->addFiniCallback(callback);
}

}  // extern "C"
