/**
 * Port value operations by type index: what the generated code does with a value slot
 * without knowing its type (store, retain, release, clear, text forms). One row a type of
 * `ZEM_PORT_TYPES`, made from the type module's protocol functions.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "composition/ZemCompositionGraph_internal.h"
#include "type/ZemAnchor.h"
#include "type/ZemAudioInputDevice.h"
#include "type/ZemAudioSamples.h"
#include "type/ZemBoolean.h"
#include "type/ZemColor.h"
#include "type/ZemImage.h"
#include "type/ZemImageColorDepth.h"
#include "type/ZemInteger.h"
#include "type/ZemLayer.h"
#include "type/ZemMultisample.h"
#include "type/ZemOrientation.h"
#include "type/ZemPoint2d.h"
#include "type/ZemReal.h"
#include "type/ZemTransform2d.h"
#include "type/list/ZemList_ZemAudioSamples.h"
#include "type/list/ZemList_ZemLayer.h"
#include "type/list/ZemList_ZemPoint2d.h"
#include "type/list/ZemList_ZemReal.h"

namespace zem::composition {

/// The operations of one port type on value slots. Slots are the runtime's port buffers.
struct PortType {
    const char *name;
    size_t size;    ///< bytes of one value (the port buffer's size)
    bool retained;  ///< stored with the type's retain, dropped with its release
    /// Parses `text` and writes the unretained result into the slot (no release of the old).
    void (*parseInto)(void *slot, const char *text);
    /// New heap text of the slot's value: 0 summary, 1 text form, other: interprocess form
    /// where the type has one, else the text form (null for the event-only type).
    char *(*text)(const void *slot, int serialization);
    /// The type's retain and release of the value in the slot (no-ops for plain types).
    void (*retain)(const void *slot);
    void (*release)(const void *slot);
    /// Writes the type's null value (null handle, empty record) into the slot.
    void (*clear)(void *slot);
};

const PortType &portType(uint32_t typeIndex);

/// Stores the value in `from` into `to` as the cables do: retained types retain the new
/// value before releasing the old one; other types are copied.
void storeValue(uint32_t typeIndex, void *to, const void *from);

/// The display summary of a slot's value (new heap text, or null).
inline char *summaryOf(uint32_t typeIndex, const void *slot)
{
    return portType(typeIndex).text(slot, 0);
}

/// Largest slot size of any type (every value copy on the stack fits in this).
constexpr size_t kMaxValueSize = 64;

}  // namespace zem::composition
