/*
 * Wraps an image in a layer that carries the id of its node, with ids handed out from a counter
 * that starts at 1.
 */
#if __has_include("type/ZemPoint2d.h") && __has_include("type/ZemAnchor.h") && __has_include("type/ZemOrientation.h")
#include "node/zem.layer/zem.layer.make.scaled.h"

#include <atomic>

namespace {
std::atomic<uint64_t> nextId{1};
}

extern "C" uint64_t zem_layer_make_scaled__nodeInstanceInit(void) { return nextId.fetch_add(1); }

extern "C" void zem_layer_make_scaled__nodeInstanceEvent(void **instance, ZemImage image, ZemAnchor anchor,
                                                         ZemPoint2d center, ZemReal rotation, ZemReal width,
                                                         ZemOrientation fixed, ZemReal opacity, ZemLayer *layer)
{
    *layer = ZemLayer_make(nullptr, image, center, (float)rotation, (float)width, fixed, (float)opacity);
    // The holder's pointer value is the id itself, as returned by nodeInstanceInit, not an
    // address: it must never be dereferenced or freed.
    ZemLayer_setId(*layer, (uint64_t)(uintptr_t)*instance);
}
#endif
