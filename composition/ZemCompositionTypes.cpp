// Port value operations by type index (see ZemCompositionTypes_internal.h).

#include "composition/ZemCompositionTypes_internal.h"

#include <array>
#include <cstring>
#include <type_traits>

namespace zem::composition {
namespace {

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
template <typename T, auto Make, auto GetString, auto GetSummary, auto Retain, auto Release, auto Interprocess>
PortType row(const char *name, bool retained)
{
    static_assert(sizeof(T) <= kMaxValueSize, "a value copy must fit the stack buffers");
    PortType type{};
    type.name = name;
    type.size = sizeof(T);
    type.retained = retained;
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

/// The event-only type: no value, no texts.
PortType eventOnlyRow()
{
    PortType type{};
    type.name = "event";
    type.parseInto = [](void *, const char *) {};
    type.text = [](const void *, int) -> char * { return nullptr; };
    type.retain = [](const void *) {};
    type.release = [](const void *) {};
    type.clear = [](void *) {};
    return type;
}

}  // namespace

const PortType &portType(uint32_t typeIndex)
{
    static const std::array<PortType, kTypeCount> table = {
#define ZEM_TYPE_ROW(index, T, retained, interprocess)                                                                 \
    row<T, T##_makeFromString, T##_getString, T##_getSummary, T##_retain, T##_release, interprocess>(#T, retained),
        ZEM_PORT_TYPES(ZEM_TYPE_ROW)
#undef ZEM_TYPE_ROW
            eventOnlyRow(),
    };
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
