/*
 * Carries a window's address through JSON and text and describes the window by its title. An
 * address read from JSON is only compared with the registry of live windows before it is accepted.
 * The reader takes no reference, so a caller that keeps the result must retain it, while the
 * summary holds its own reference for as long as it needs the window.
 */
#include "type/ZemWindowReference.h"

#include <json-c/json.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/ZemApp.h"
#include "platform/ZemHeap.h"
#include "platform/ZemWindowRegistry.h"
#include "type/ZemText.h"
#include "type/ZemTypeProtocol_internal.h"

namespace {

// Passes the window in and the title out through the single context pointer of the main-thread
// call.
struct TitleRequest {
    void *window;
    char *title;
};

void readTitle(void *context)
{
    auto *request = static_cast<TitleRequest *>(context);
    // The title is a copy owned by the request; the summary frees it.
    request->title = ZemWindowRegistry_copyTitle(request->window);
}

}  // namespace

extern "C" {

const char *ZemWindowReference__moduleDetails =
    "{\"title\":\"Window\",\"version\":\"1.0.0\",\"dependencies\":[\"ZemApp\",\"ZemGraphicsWindow\","
    "\"ZemGraphicsWindowDrag\",\"ZemInteger\",\"ZemReal\",\"ZemScreenCommon\",\"ZemText\"]}";

ZemWindowReference ZemWindowReference_make(void *window)
{
    return window;
}

ZemWindowReference ZemWindowReference_makeFromJson(json_object *js)
{
    json_object *pointer = nullptr;
    // Input that is not an object or lacks the key gives null without a log line.
    if (!json_object_is_type(js, json_type_object) || !json_object_object_get_ex(js, "pointer", &pointer))
        return nullptr;
    if (!json_object_is_type(pointer, json_type_int)) {
        ZemUserLog("Ignoring a window reference whose pointer is not an integer.");
        return nullptr;
    }
    const int64_t address = json_object_get_int64(pointer);
    if (address == 0)
        return nullptr;
    void *window = reinterpret_cast<void *>((uintptr_t)address);
    // Until this test passes, the address is just a number and must not be dereferenced.
    if (!ZemWindowRegistry_isLive(window)) {
        ZemUserLog("Ignoring a window reference that names no live window (%lld).", (long long)address);
        return nullptr;
    }
    return window;
}

json_object *ZemWindowReference_getJson(ZemWindowReference value)
{
    if (!value)
        return nullptr;
    json_object *js = json_object_new_object();
    // The cast keeps the address bits, and the reader's reverse cast restores them, even if the
    // number is negative.
    json_object_object_add(js, "pointer", json_object_new_int64((int64_t)(uintptr_t)value));
    return js;
}

json_object *ZemWindowReference_getInterprocessJson(ZemWindowReference value)
{
    return ZemWindowReference_getJson(value);
}

ZemWindowReference ZemWindowReference_makeFromString(const char *text)
{
    return zem::internal::makeFromJsonText<ZemWindowReference>(text, ZemWindowReference_makeFromJson);
}

char *ZemWindowReference_getString(ZemWindowReference value)
{
    return zem::internal::jsonText(value, ZemWindowReference_getJson);
}

char *ZemWindowReference_getInterprocessString(ZemWindowReference value)
{
    return zem::internal::jsonText(value, ZemWindowReference_getInterprocessJson);
}

char *ZemWindowReference_getSummary(ZemWindowReference value)
{
    // The window is held while its title is read, so that it cannot be freed meanwhile.
    if (!value || !ZemWindowRegistry_tryRetain(value))
        return strdup("No window");
    // Lives on this stack frame, so the call below must not return before `readTitle` has
    // finished.
    TitleRequest request = {value, nullptr};
    ZemApp_executeOnMainThread(&request, readTitle);
    // Balances the successful `tryRetain`. The title is already a separate copy, so it outlives
    // the window.
    ZemRelease(value);
    char *summary = ZemText_format("Title: \u201c%s\u201d", request.title ? request.title : "");
    free(request.title);
    return summary;
}

void ZemWindowReference_retain(ZemWindowReference value)
{
    ZemRetain(value);
}

void ZemWindowReference_release(ZemWindowReference value)
{
    ZemRelease(value);
}
}
