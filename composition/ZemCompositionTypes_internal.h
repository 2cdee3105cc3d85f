/**
 * Port value operations by type index: what the generated code does with a value slot
 * without knowing its type (store, retain, release, clear, text forms).
 *
 * Every type module is picked up when its header is present. A type whose module is not
 * part of the build yet answers with an "absent" row: its slots hold zero bytes, its texts
 * are null and a write is logged once. The composition then runs, with those ports inert.
 *
 * The `ZEM_HAVE_*` macros say which modules were found; the node adapters that pass typed
 * values to node classes use them too.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "composition/ZemCompositionGraph_internal.h"

// ---- which type modules are part of this build ----
#if __has_include("type/ZemReal.h")
#include "type/ZemReal.h"
#define ZEM_HAVE_REAL 1
#endif
#if __has_include("type/ZemInteger.h")
#include "type/ZemInteger.h"
#define ZEM_HAVE_INTEGER 1
#endif
#if __has_include("type/ZemBoolean.h")
#include "type/ZemBoolean.h"
#define ZEM_HAVE_BOOLEAN 1
#endif
#if __has_include("type/ZemPoint2d.h")
#include "type/ZemPoint2d.h"
#define ZEM_HAVE_POINT2D 1
#endif
#if __has_include("type/ZemTransform2d.h")
#include "type/ZemTransform2d.h"
#define ZEM_HAVE_TRANSFORM2D 1
#endif
#if __has_include("type/ZemColor.h")
#include "type/ZemColor.h"
#define ZEM_HAVE_COLOR 1
#endif
#if __has_include("type/ZemAnchor.h")
#include "type/ZemAnchor.h"
#define ZEM_HAVE_ANCHOR 1
#endif
#if __has_include("type/ZemOrientation.h")
#include "type/ZemOrientation.h"
#define ZEM_HAVE_ORIENTATION 1
#endif
#if __has_include("type/ZemMultisample.h")
#include "type/ZemMultisample.h"
#define ZEM_HAVE_MULTISAMPLE 1
#endif
#if __has_include("type/ZemImageColorDepth.h")
#include "type/ZemImageColorDepth.h"
#define ZEM_HAVE_IMAGECOLORDEPTH 1
#endif
#if __has_include("type/ZemImage.h")
#include "type/ZemImage.h"
#define ZEM_HAVE_IMAGE 1
#endif
#if __has_include("type/ZemLayer.h")
#include "type/ZemLayer.h"
#define ZEM_HAVE_LAYER 1
#endif
#if __has_include("type/ZemAudioSamples.h")
#include "type/ZemAudioSamples.h"
#define ZEM_HAVE_AUDIOSAMPLES 1
#endif
#if __has_include("type/ZemAudioInputDevice.h")
#include "type/ZemAudioInputDevice.h"
#define ZEM_HAVE_AUDIOINPUTDEVICE 1
#endif
#if __has_include("type/list/ZemList_ZemReal.h")
#include "type/list/ZemList_ZemReal.h"
#define ZEM_HAVE_LIST_REAL 1
#endif
#if __has_include("type/list/ZemList_ZemPoint2d.h")
#include "type/list/ZemList_ZemPoint2d.h"
#define ZEM_HAVE_LIST_POINT2D 1
#endif
#if __has_include("type/list/ZemList_ZemLayer.h")
#include "type/list/ZemList_ZemLayer.h"
#define ZEM_HAVE_LIST_LAYER 1
#endif
#if __has_include("type/list/ZemList_ZemAudioSamples.h")
#include "type/list/ZemList_ZemAudioSamples.h"
#define ZEM_HAVE_LIST_AUDIOSAMPLES 1
#endif

namespace zem::composition {

/// The operations of one port type on value slots. Slots are the runtime's port buffers.
struct PortType {
    const char *name;
    size_t size;     ///< bytes of one value (the port buffer's size)
    bool retained;   ///< stored with the type's retain, dropped with its release
    bool available;  ///< the type's module is part of this build
    /// Parses `text` and writes the unretained result into the slot (no release of the old).
    void (*parseInto)(void *slot, const char *text);
    /// New heap text of the slot's value: 0 summary, 1 text form, other: interprocess form
    /// where the type has one, else the text form. Null for an absent type.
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
