// Every value type's and list type's JSON reader, through one table: the input's first byte
// chooses the type, the rest is JSON text. Whatever is read must be written and summarised
// without fault, its text form must read back as the same text, and releasing it must leave
// the heap as it was.
#include "fuzz/ZemFuzz.h"

#include "library/ZemRenderedLayers.h"
#include "node/zem.time/ZemTime.h"
#include "node/zem.time/ZemTimeUnit.h"
#include "platform/ZemHeap.h"
#include "type/ZemAnchor.h"
#include "type/ZemAudioInputDevice.h"
#include "type/ZemAudioOutputDevice.h"
#include "type/ZemAudioSamples.h"
#include "type/ZemBlendMode.h"
#include "type/ZemBoolean.h"
#include "type/ZemColor.h"
#include "type/ZemCoordinateUnit.h"
#include "type/ZemCubemap.h"
#include "type/ZemCursor.h"
#include "type/ZemCurve.h"
#include "type/ZemCurveEasing.h"
#include "type/ZemDragEvent.h"
#include "type/ZemFont.h"
#include "type/ZemHorizontalAlignment.h"
#include "type/ZemImage.h"
#include "type/ZemImageColorDepth.h"
#include "type/ZemImageWrapMode.h"
#include "type/ZemInteger.h"
#include "type/ZemInteraction.h"
#include "type/ZemInteractionType.h"
#include "type/ZemLayer.h"
#include "type/ZemLoopType.h"
#include "type/ZemMesh.h"
#include "type/ZemModifierKey.h"
#include "type/ZemMouseButton.h"
#include "type/ZemMultisample.h"
#include "type/ZemOrientation.h"
#include "type/ZemPoint2d.h"
#include "type/ZemPoint3d.h"
#include "type/ZemPoint4d.h"
#include "type/ZemReal.h"
#include "type/ZemRectangle.h"
#include "type/ZemSceneObject.h"
#include "type/ZemScreen.h"
#include "type/ZemShader.h"
#include "type/ZemText.h"
#include "type/ZemTextCase.h"
#include "type/ZemTransform.h"
#include "type/ZemTransform2d.h"
#include "type/ZemUrl.h"
#include "type/ZemUuid.h"
#include "type/ZemVerticalAlignment.h"
#include "type/ZemWindowProperty.h"
#include "type/ZemWindowReference.h"
#include "type/list/ZemList_ZemAnchor.h"
#include "type/list/ZemList_ZemAudioInputDevice.h"
#include "type/list/ZemList_ZemAudioOutputDevice.h"
#include "type/list/ZemList_ZemAudioSamples.h"
#include "type/list/ZemList_ZemBlendMode.h"
#include "type/list/ZemList_ZemBoolean.h"
#include "type/list/ZemList_ZemColor.h"
#include "type/list/ZemList_ZemCoordinateUnit.h"
#include "type/list/ZemList_ZemCursor.h"
#include "type/list/ZemList_ZemCurve.h"
#include "type/list/ZemList_ZemCurveEasing.h"
#include "type/list/ZemList_ZemHorizontalAlignment.h"
#include "type/list/ZemList_ZemImage.h"
#include "type/list/ZemList_ZemImageColorDepth.h"
#include "type/list/ZemList_ZemImageWrapMode.h"
#include "type/list/ZemList_ZemInteger.h"
#include "type/list/ZemList_ZemInteraction.h"
#include "type/list/ZemList_ZemInteractionType.h"
#include "type/list/ZemList_ZemLayer.h"
#include "type/list/ZemList_ZemLoopType.h"
#include "type/list/ZemList_ZemModifierKey.h"
#include "type/list/ZemList_ZemMouseButton.h"
#include "type/list/ZemList_ZemMultisample.h"
#include "type/list/ZemList_ZemOrientation.h"
#include "type/list/ZemList_ZemPoint2d.h"
#include "type/list/ZemList_ZemPoint3d.h"
#include "type/list/ZemList_ZemPoint4d.h"
#include "type/list/ZemList_ZemReal.h"
#include "type/list/ZemList_ZemSceneObject.h"
#include "type/list/ZemList_ZemScreen.h"
#include "type/list/ZemList_ZemText.h"
#include "type/list/ZemList_ZemTextCase.h"
#include "type/list/ZemList_ZemTime.h"
#include "type/list/ZemList_ZemTimeUnit.h"
#include "type/list/ZemList_ZemUrl.h"
#include "type/list/ZemList_ZemUuid.h"
#include "type/list/ZemList_ZemVerticalAlignment.h"
#include "type/list/ZemList_ZemWindowProperty.h"

#include <json-c/json.h>

#include <cstring>
#include <string>

namespace {

// The types whose readers are fuzzed; each has the seven protocol functions. An input's
// first byte is a row of the table below (types, then lists), so new types go at the end of
// their list, and a new list's row moves every list after it.
#define ZEM_FUZZED_TYPES(X)                                                                                            \
    X(ZemAnchor) X(ZemAudioInputDevice) X(ZemAudioOutputDevice) X(ZemAudioSamples) X(ZemBlendMode) X(ZemBoolean)      \
    X(ZemColor) X(ZemCoordinateUnit) X(ZemCubemap) X(ZemCursor) X(ZemCurve) X(ZemCurveEasing) X(ZemDragEvent)         \
    X(ZemFont) X(ZemHorizontalAlignment) X(ZemImage) X(ZemImageColorDepth) X(ZemImageWrapMode) X(ZemInteger)          \
    X(ZemInteraction) X(ZemInteractionType) X(ZemLayer) X(ZemLoopType) X(ZemMesh) X(ZemModifierKey)                   \
    X(ZemMouseButton) X(ZemMultisample) X(ZemOrientation) X(ZemPoint2d) X(ZemPoint3d) X(ZemPoint4d) X(ZemReal)        \
    X(ZemRectangle) X(ZemSceneObject) X(ZemScreen) X(ZemShader) X(ZemText) X(ZemTextCase) X(ZemTransform)             \
    X(ZemTransform2d) X(ZemUrl) X(ZemUuid) X(ZemVerticalAlignment) X(ZemWindowProperty) X(ZemWindowReference)         \
    X(ZemTime) X(ZemTimeUnit) X(ZemRenderedLayers)

// The list types, by element type.
#define ZEM_FUZZED_LISTS(X)                                                                                            \
    X(ZemAnchor) X(ZemAudioInputDevice) X(ZemAudioOutputDevice) X(ZemAudioSamples) X(ZemBlendMode) X(ZemBoolean)      \
    X(ZemColor) X(ZemCoordinateUnit) X(ZemCursor) X(ZemCurve) X(ZemCurveEasing) X(ZemHorizontalAlignment)             \
    X(ZemImage) X(ZemImageColorDepth) X(ZemImageWrapMode) X(ZemInteger) X(ZemInteraction) X(ZemInteractionType)       \
    X(ZemLayer) X(ZemLoopType) X(ZemModifierKey) X(ZemMouseButton) X(ZemMultisample) X(ZemOrientation)                \
    X(ZemPoint2d) X(ZemPoint3d) X(ZemPoint4d) X(ZemReal) X(ZemSceneObject) X(ZemScreen) X(ZemText) X(ZemTextCase)     \
    X(ZemTime) X(ZemTimeUnit) X(ZemUrl) X(ZemUuid) X(ZemVerticalAlignment) X(ZemWindowProperty)

// One reader's round: read the JSON, write and summarise the value, read its text form back
// and write that again (the same text), and release both.
template <typename T, T (*makeFromJson)(json_object *), json_object *(*getJson)(T), char *(*getSummary)(T),
          T (*makeFromString)(const char *), char *(*getString)(T), void (*retain)(T), void (*release)(T)>
void readAndWrite(const char *name, json_object *js)
{
    T value = makeFromJson(js);
    retain(value);
    json_object_put(getJson(value));
    zemfuzz::take(getSummary(value));
    const std::string written = zemfuzz::take(getString(value));
    T again = makeFromString(written.c_str());
    retain(again);
    const std::string rewritten = zemfuzz::take(getString(again));
    ZEM_FUZZ_CHECK(rewritten == written, "%s: %s reads back as %s", name, written.c_str(), rewritten.c_str());
    release(again);
    release(value);
}

struct Reader {
    const char *name;
    void (*read)(const char *name, json_object *js);
};

#define ZEM_FUZZ_TYPE_ROW(T)                                                                                           \
    {#T, readAndWrite<T, T##_makeFromJson, T##_getJson, T##_getSummary, T##_makeFromString, T##_getString,          \
                      T##_retain, T##_release>},
#define ZEM_FUZZ_LIST_ROW(T)                                                                                           \
    {"ZemList_" #T,                                                                                                    \
     readAndWrite<ZemList_##T, ZemList_##T##_makeFromJson, ZemList_##T##_getJson, ZemList_##T##_getSummary,           \
                  ZemList_##T##_makeFromString, ZemList_##T##_getString, ZemList_##T##_retain,                      \
                  ZemList_##T##_release>},

// A window property's retain and release do nothing, by design: the title text and the
// screen name it reads are never released, so its heap count (and its list's) is not checked.
bool heapIsCounted(const char *name)
{
    return strcmp(name, "ZemWindowProperty") != 0 && strcmp(name, "ZemList_ZemWindowProperty") != 0;
}

const Reader readers[] = {ZEM_FUZZED_TYPES(ZEM_FUZZ_TYPE_ROW) ZEM_FUZZED_LISTS(ZEM_FUZZ_LIST_ROW)};
constexpr size_t readerCount = sizeof readers / sizeof *readers;

// Sizes asked for in the JSON (images, layers) are kept small: a large image is no fault,
// only slow, and would crowd out everything else in the time a run has.
void clampSizes(json_object *js, int depth = 0)
{
    if (!js || depth > 64)
        return;
    if (json_object_is_type(js, json_type_array)) {
        for (size_t i = 0; i < json_object_array_length(js); ++i)
            clampSizes(json_object_array_get_idx(js, i), depth + 1);
        return;
    }
    if (!json_object_is_type(js, json_type_object))
        return;
    json_object_object_foreach(js, key, member)
    {
        static const char *const sizes[] = {"pixelsWide", "pixelsHigh", "width", "height"};
        bool isSize = false;
        for (const char *s : sizes)
            isSize = isSize || strcmp(key, s) == 0;
        if (isSize && json_object_is_type(member, json_type_int)) {
            int64_t v = json_object_get_int64(member);
            if (v > 256 || v < -256)
                json_object_set_int64(member, v % 257);
        } else if (isSize && json_object_is_type(member, json_type_double)) {
            double v = json_object_get_double(member);
            if (!(v >= -256 && v <= 256))
                json_object_set_double(member, 16);
        } else {
            clampSizes(member, depth + 1);
        }
    }
}

}  // namespace

// Every reader once on a few plain texts first: values some types make once and keep for
// the process (the default shader, for one) are then already there when the heap is counted.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zemfuzz::quietLog();
    for (const Reader &reader : readers)
        for (const char *text : {"null", "{}", "[]", "1", "\"x\"", "[{}]"}) {
            json_object *js = json_tokener_parse(text);
            reader.read(reader.name, js);
            json_object_put(js);
        }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const Reader &reader = readers[data[0] % readerCount];
    json_tokener *tokener = json_tokener_new();
    json_object *js = json_tokener_parse_ex(tokener, reinterpret_cast<const char *>(data + 1), int(size - 1));
    json_tokener_free(tokener);
    clampSizes(js);

    const size_t live = ZemHeap_getLiveCount();
    reader.read(reader.name, js);
    json_object_put(js);
    ZEM_FUZZ_CHECK(ZemHeap_getLiveCount() == live || !heapIsCounted(reader.name),
                   "%s: %zu heap values before, %zu after", reader.name, live, ZemHeap_getLiveCount());
    return 0;
}
