// The control requests: any text answered as the runtime's control thread answers a
// request from the runner, without sockets. This executable is its own small composition
// (the entry points below: two published inputs that keep what is set, one output), so
// that requests that reach the composition are answered too. Every reply is one JSON
// object of valid UTF-8 with "ok"; a refused request says why; only "stop" asks to stop.
#include "fuzz/ZemFuzz.h"

#include "platform/ZemRunnerChannel.h"
#include "platform/ZemRuntimeState_internal.h"

#include <json-c/json.h>

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex portsMutex;
std::map<std::string, std::string> inputValues = {{"width", "640"}, {"title", "\"untitled\""}};
const char *const inputNames[] = {"width", "title"};
const char *const inputTypes[] = {"ZemInteger", "ZemText"};
const char *const inputDetails[] = {"{}", "{}"};
const char *const outputNames[] = {"image"};
const char *const outputTypes[] = {"ZemImage"};
const char *const outputDetails[] = {"{}"};

ZemRuntimeState *startedState()
{
    static ZemRuntimeState *state = [] {
        auto *made = new ZemRuntimeState;  // kept for the process, as a composition keeps its own
        made->init(nullptr, nullptr, nullptr, false, 0, -1, false, "", dlopen(nullptr, RTLD_NOW));
        made->startComposition();
        return made;
    }();
    return state;
}

}  // namespace

#define ZEM_EXPORT extern "C" __attribute__((visibility("default")))
ZEM_EXPORT void zemSetup(void) {}
ZEM_EXPORT void zemInstanceInit(void) {}
ZEM_EXPORT void zemInstanceTriggerStart(void) {}
ZEM_EXPORT void zemInstanceTriggerStop(void) {}
ZEM_EXPORT void zemInstanceFini(void) {}
ZEM_EXPORT void zemCleanup(void) {}
ZEM_EXPORT int getPublishedInputPortCount(void)
{
    return 2;
}
ZEM_EXPORT int getPublishedOutputPortCount(void)
{
    return 1;
}
ZEM_EXPORT const char *const *getPublishedInputPortNames(void)
{
    return inputNames;
}
ZEM_EXPORT const char *const *getPublishedOutputPortNames(void)
{
    return outputNames;
}
ZEM_EXPORT const char *const *getPublishedInputPortTypes(void)
{
    return inputTypes;
}
ZEM_EXPORT const char *const *getPublishedOutputPortTypes(void)
{
    return outputTypes;
}
ZEM_EXPORT const char *const *getPublishedInputPortDetails(void)
{
    return inputDetails;
}
ZEM_EXPORT const char *const *getPublishedOutputPortDetails(void)
{
    return outputDetails;
}
ZEM_EXPORT char *getPublishedInputPortValue(const char *name, int serialization)
{
    std::lock_guard<std::mutex> lock(portsMutex);
    auto found = inputValues.find(name);
    return found == inputValues.end() ? nullptr : strdup(found->second.c_str());
}
ZEM_EXPORT char *getPublishedOutputPortValue(const char *name, int serialization)
{
    return strcmp(name, "image") == 0 ? strdup("null") : nullptr;
}
ZEM_EXPORT void setPublishedInputPortValue(const char *name, const char *value)
{
    // What is set comes back as it was given, valid UTF-8 or not: the reply must escape it.
    std::lock_guard<std::mutex> lock(portsMutex);
    auto found = inputValues.find(name);
    if (found != inputValues.end())
        found->second = value;
}
ZEM_EXPORT void firePublishedInputPortEvent(const char *const *names, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i)
        ZEM_FUZZ_CHECK(names[i], "a null name fired");
}
ZEM_EXPORT void zemSetInputPortValue(const char *port, const char *value)
{
    ZEM_FUZZ_CHECK(port && value, "a null port or value set");
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zemfuzz::quietLog();
    startedState();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    bool stop = true;
    const std::string reply = startedState()->answerRequest(text, &stop);

    ZEM_FUZZ_CHECK(zemfuzz::isValidUtf8(reply), "the reply to %s is not UTF-8: %s", text.c_str(), reply.c_str());
    json_tokener *tokener = json_tokener_new();
    json_object *js = json_tokener_parse_ex(tokener, reply.data(), int(reply.size()));
    const bool whole = json_tokener_get_error(tokener) == json_tokener_success &&
                       json_tokener_get_parse_end(tokener) == reply.size();
    json_tokener_free(tokener);
    ZEM_FUZZ_CHECK(js && whole && json_object_is_type(js, json_type_object), "the reply %s is no JSON object",
                   reply.c_str());
    json_object *ok = nullptr, *error = nullptr, *op = nullptr;
    ZEM_FUZZ_CHECK(json_object_object_get_ex(js, ZEM_RUNNER_KEY_OK, &ok) && json_object_is_type(ok, json_type_boolean),
                   "the reply %s has no \"ok\"", reply.c_str());
    if (!json_object_get_boolean(ok))
        ZEM_FUZZ_CHECK(json_object_object_get_ex(js, ZEM_RUNNER_KEY_ERROR, &error) &&
                           json_object_is_type(error, json_type_string) && json_object_get_string_len(error) > 0,
                       "the refusal %s says nothing", reply.c_str());
    json_object_put(js);

    // Only an accepted "stop" asks to stop.
    json_object *request = json_tokener_parse(text.c_str());
    const bool isStop = json_object_object_get_ex(request, ZEM_RUNNER_KEY_OP, &op) &&
                        json_object_is_type(op, json_type_string) &&
                        strcmp(json_object_get_string(op), ZEM_RUNNER_OP_STOP) == 0;
    json_object_put(request);
    ZEM_FUZZ_CHECK(!stop || isStop, "%s asked to stop", text.c_str());
    return 0;
}
