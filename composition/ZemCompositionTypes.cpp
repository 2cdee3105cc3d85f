// Port value operations by type index (see ZemCompositionTypes_internal.h).

#include "composition/ZemCompositionTypes_internal.h"

#include <array>
#include <atomic>
#include <cstring>
#include <type_traits>

#include "platform/ZemHeap.h"

#include <json-c/json.h>

// A type module may be declared before it is implemented: its operations are referenced
// weakly, and a type whose operations are not all linked in counts as absent.
#define ZEM_PRAGMA(x) _Pragma(#x)
#define ZEM_WEAK_OPS(T)                 \
    ZEM_PRAGMA(weak T##_makeFromString) \
    ZEM_PRAGMA(weak T##_getString)      \
    ZEM_PRAGMA(weak T##_getSummary)     \
    ZEM_PRAGMA(weak T##_retain)         \
    ZEM_PRAGMA(weak T##_release)
#ifdef ZEM_HAVE_IMAGE
ZEM_WEAK_OPS(ZemImage)
#pragma weak ZemImage_getInterprocessString
#endif
#ifdef ZEM_HAVE_REAL
ZEM_WEAK_OPS(ZemReal)
#endif
#ifdef ZEM_HAVE_TRANSFORM2D
ZEM_WEAK_OPS(ZemTransform2d)
#endif
#ifdef ZEM_HAVE_POINT2D
ZEM_WEAK_OPS(ZemPoint2d)
#endif
#ifdef ZEM_HAVE_LIST_AUDIOSAMPLES
ZEM_WEAK_OPS(ZemList_ZemAudioSamples)
#endif
#ifdef ZEM_HAVE_AUDIOSAMPLES
ZEM_WEAK_OPS(ZemAudioSamples)
#endif
#ifdef ZEM_HAVE_INTEGER
ZEM_WEAK_OPS(ZemInteger)
#endif
#ifdef ZEM_HAVE_LIST_REAL
ZEM_WEAK_OPS(ZemList_ZemReal)
#endif
#ifdef ZEM_HAVE_LAYER
ZEM_WEAK_OPS(ZemLayer)
#endif
#ifdef ZEM_HAVE_LIST_LAYER
ZEM_WEAK_OPS(ZemList_ZemLayer)
#endif
#ifdef ZEM_HAVE_BOOLEAN
ZEM_WEAK_OPS(ZemBoolean)
#endif
#ifdef ZEM_HAVE_LIST_POINT2D
ZEM_WEAK_OPS(ZemList_ZemPoint2d)
#endif
#ifdef ZEM_HAVE_ANCHOR
ZEM_WEAK_OPS(ZemAnchor)
#endif
#ifdef ZEM_HAVE_ORIENTATION
ZEM_WEAK_OPS(ZemOrientation)
#endif
#ifdef ZEM_HAVE_COLOR
ZEM_WEAK_OPS(ZemColor)
#endif
#ifdef ZEM_HAVE_AUDIOINPUTDEVICE
ZEM_WEAK_OPS(ZemAudioInputDevice)
#endif
#ifdef ZEM_HAVE_IMAGECOLORDEPTH
ZEM_WEAK_OPS(ZemImageColorDepth)
#endif
#ifdef ZEM_HAVE_MULTISAMPLE
ZEM_WEAK_OPS(ZemMultisample)
#endif

namespace zem::composition {
namespace {

/// Whether a weakly referenced operation is linked in.
bool linked(const void *function)
{
    // Read through a volatile so that the comparison is made at run time.
    const void *volatile address = function;
    return address != nullptr;
}

template <typename T>
T load(const void *slot)
{
    T value;
    std::memcpy(&value, slot, sizeof(T));
    return value;
}

template <typename T>
void put(void *slot, const T &value)
{
    std::memcpy(slot, &value, sizeof(T));
}

/// One row from a type module's protocol functions. `Interprocess` is the type's third
/// text form, or null.
PortType absentRow(const char *name, size_t size, bool retained);

template <typename T, auto Make, auto GetString, auto GetSummary, auto Retain, auto Release, auto Interprocess>
PortType row(const char *name, bool retained)
{
    static_assert(sizeof(T) <= kMaxValueSize, "a value copy must fit the stack buffers");
    bool complete = linked(reinterpret_cast<const void *>(Make)) && linked(reinterpret_cast<const void *>(GetString)) &&
                    linked(reinterpret_cast<const void *>(GetSummary)) &&
                    linked(reinterpret_cast<const void *>(Retain)) && linked(reinterpret_cast<const void *>(Release));
    if constexpr (!std::is_same_v<decltype(Interprocess), std::nullptr_t>)
        complete = complete && linked(reinterpret_cast<const void *>(Interprocess));
    if (!complete)
        return absentRow(name, sizeof(T), retained);
    PortType type{};
    type.name = name;
    type.size = sizeof(T);
    type.retained = retained;
    type.available = true;
    type.parseInto = [](void *slot, const char *text) { put<T>(slot, Make(text ? text : "")); };
    type.text = [](const void *slot, int serialization) -> char * {
        T value = load<T>(slot);
        if (serialization == 0)
            return GetSummary(value);
        if constexpr (!std::is_same_v<decltype(Interprocess), std::nullptr_t>) {
            if (serialization != 1)
                return Interprocess(value);
        }
        return GetString(value);
    };
    type.retain = [](const void *slot) { Retain(load<T>(slot)); };
    type.release = [](const void *slot) { Release(load<T>(slot)); };
    type.clear = [](void *slot) { put<T>(slot, Make("null")); };
    return type;
}

std::atomic<bool> absentWriteLogged{false};

/// A type whose module is not in this build: zeroed slots, no texts.
PortType absentRow(const char *name, size_t size, bool retained)
{
    PortType type{};
    type.name = name;
    type.size = size;
    type.retained = retained;
    type.available = false;
    type.parseInto = [](void *slot, const char *) {
        if (!absentWriteLogged.exchange(true))
            ZemUserLog("A port value was written whose type module is not part of this build; it stays empty.");
    };
    type.text = [](const void *, int) -> char * { return nullptr; };
    type.retain = [](const void *) {};
    type.release = [](const void *) {};
    type.clear = [](void *) {};
    return type;
}

/// A handle type whose module is not in this build: its values are heap values all the same,
/// so a slot still holds a reference to what it stores.
[[maybe_unused]] PortType absentHandleRow(const char *name)
{
    PortType type = absentRow(name, sizeof(void *), true);
    type.retain = [](const void *slot) { ZemRetain(load<void *>(slot)); };
    type.release = [](const void *slot) { ZemRelease(load<void *>(slot)); };
    type.clear = [](void *slot) { put<void *>(slot, nullptr); };
    return type;
}

#if defined(ZEM_HAVE_LIST_LAYER) && !defined(ZEM_HAVE_LAYER)
#pragma weak ZemLayer_makeFromJson
#pragma weak ZemLayer_getJson
#pragma weak ZemLayer_getSummary
PortType layerRowFromList()
{
    if (!linked(reinterpret_cast<const void *>(ZemLayer_makeFromJson)) ||
        !linked(reinterpret_cast<const void *>(ZemLayer_getJson)) ||
        !linked(reinterpret_cast<const void *>(ZemLayer_getSummary)))
        return absentHandleRow("ZemLayer");
    PortType type = absentHandleRow("ZemLayer");
    type.available = true;
    type.parseInto = [](void *slot, const char *text) {
        json_object *js = json_tokener_parse(text ? text : "");
        put<ZemLayer>(slot, ZemLayer_makeFromJson(js));
        json_object_put(js);
    };
    type.text = [](const void *slot, int serialization) -> char * {
        ZemLayer layer = load<ZemLayer>(slot);
        if (serialization == 0)
            return ZemLayer_getSummary(layer);
        json_object *js = ZemLayer_getJson(layer);
        char *text = strdup(js ? json_object_to_json_string_ext(js, 0) : "null");
        json_object_put(js);
        return text;
    };
    return type;
}
#endif

#define ZEM_ROW(T, retained) \
    row<T, T##_makeFromString, T##_getString, T##_getSummary, T##_retain, T##_release, nullptr>(#T, retained)

PortType makeRow(uint32_t index)
{
    switch (index) {
    case TypeImage:
#ifdef ZEM_HAVE_IMAGE
        return row<ZemImage, ZemImage_makeFromString, ZemImage_getString, ZemImage_getSummary, ZemImage_retain,
                   ZemImage_release, ZemImage_getInterprocessString>("ZemImage", true);
#else
        return absentHandleRow("ZemImage");
#endif
    case TypeReal:
#ifdef ZEM_HAVE_REAL
        return ZEM_ROW(ZemReal, false);
#else
        return absentRow("ZemReal", 8, false);
#endif
    case TypeTransform2d:
#ifdef ZEM_HAVE_TRANSFORM2D
        return ZEM_ROW(ZemTransform2d, true);
#else
        return absentRow("ZemTransform2d", 24, true);
#endif
    case TypePoint2d:
#ifdef ZEM_HAVE_POINT2D
        return ZEM_ROW(ZemPoint2d, false);
#else
        return absentRow("ZemPoint2d", 8, false);
#endif
    case TypeListAudioSamples:
#ifdef ZEM_HAVE_LIST_AUDIOSAMPLES
        return ZEM_ROW(ZemList_ZemAudioSamples, true);
#else
        return absentHandleRow("ZemList_ZemAudioSamples");
#endif
    case TypeAudioSamples:
#ifdef ZEM_HAVE_AUDIOSAMPLES
        return ZEM_ROW(ZemAudioSamples, true);
#else
        return absentRow("ZemAudioSamples", 24, true);
#endif
    case TypeInteger:
#ifdef ZEM_HAVE_INTEGER
        return ZEM_ROW(ZemInteger, false);
#else
        return absentRow("ZemInteger", 8, false);
#endif
    case TypeListReal:
#ifdef ZEM_HAVE_LIST_REAL
        return ZEM_ROW(ZemList_ZemReal, true);
#else
        return absentHandleRow("ZemList_ZemReal");
#endif
    case TypeLayer:
#ifdef ZEM_HAVE_LAYER
        return ZEM_ROW(ZemLayer, true);
#else
#ifdef ZEM_HAVE_LIST_LAYER
        // The list of layers brings the layer's JSON forms and summary (a layer is a scene
        // object); the layer module itself is not in this build.
        return layerRowFromList();
#else
        return absentHandleRow("ZemLayer");
#endif
#endif
    case TypeListLayer:
#ifdef ZEM_HAVE_LIST_LAYER
        return ZEM_ROW(ZemList_ZemLayer, true);
#else
        return absentHandleRow("ZemList_ZemLayer");
#endif
    case TypeBoolean:
#ifdef ZEM_HAVE_BOOLEAN
        return ZEM_ROW(ZemBoolean, false);
#else
        return absentRow("ZemBoolean", 8, false);
#endif
    case TypeListPoint2d:
#ifdef ZEM_HAVE_LIST_POINT2D
        return ZEM_ROW(ZemList_ZemPoint2d, true);
#else
        return absentHandleRow("ZemList_ZemPoint2d");
#endif
    case TypeAnchor:
#ifdef ZEM_HAVE_ANCHOR
        return ZEM_ROW(ZemAnchor, false);
#else
        return absentRow("ZemAnchor", 8, false);
#endif
    case TypeOrientation:
#ifdef ZEM_HAVE_ORIENTATION
        return ZEM_ROW(ZemOrientation, false);
#else
        return absentRow("ZemOrientation", 4, false);
#endif
    case TypeColor:
#ifdef ZEM_HAVE_COLOR
        return ZEM_ROW(ZemColor, true);
#else
        return absentRow("ZemColor", 16, true);
#endif
    case TypeAudioInputDevice:
#ifdef ZEM_HAVE_AUDIOINPUTDEVICE
        return ZEM_ROW(ZemAudioInputDevice, true);
#else
        return absentRow("ZemAudioInputDevice", 32, true);
#endif
    case TypeImageColorDepth:
#ifdef ZEM_HAVE_IMAGECOLORDEPTH
        return ZEM_ROW(ZemImageColorDepth, false);
#else
        return absentRow("ZemImageColorDepth", 4, false);
#endif
    case TypeMultisample:
#ifdef ZEM_HAVE_MULTISAMPLE
        return ZEM_ROW(ZemMultisample, false);
#else
        return absentRow("ZemMultisample", 4, false);
#endif
    default:
        return absentRow("event", 0, false);
    }
}

#undef ZEM_ROW

}  // namespace

const PortType &portType(uint32_t typeIndex)
{
    static const auto table = [] {
        std::array<PortType, kTypeCount> rows{};
        for (uint32_t i = 0; i < kTypeCount; ++i)
            rows[i] = makeRow(i);
        return rows;
    }();
    return table[typeIndex < kTypeCount ? typeIndex : TypeEventOnly];
}

void storeValue(uint32_t typeIndex, void *to, const void *from)
{
    const PortType &type = portType(typeIndex);
    if (type.size == 0 || to == from)
        return;
    if (!type.retained) {
        std::memcpy(to, from, type.size);
        return;
    }
    // Retain the new value before releasing the old one, so that storing the value a slot
    // already holds keeps it alive.
    unsigned char old[kMaxValueSize];
    std::memcpy(old, to, type.size);
    type.retain(from);
    std::memcpy(to, from, type.size);
    type.release(old);
}

}  // namespace zem::composition
