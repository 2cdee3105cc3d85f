/*
 * Answers a render request with a blank image of the requested size, ignoring the layers, colour
 * depth and multisampling.
 */
#if __has_include("type/ZemPoint2d.h") && __has_include("type/ZemMultisample.h")
#include "node/zem.layer/zem.layer.render.image2.h"

#include <cstdlib>

#include "node/ZemStandIn_internal.h"
#include "platform/ZemHeap.h"

extern "C" void *zem_layer_render_image2__nodeInstanceInit(void)
{
    // Nothing here reads this block; it serves as the node's registered instance, with std::free
    // given as the way to free it.
    void *instance = std::calloc(1, 16);
    ZemRegisterF(instance, std::free, "node/zem.layer/zem.layer.render.image2", __LINE__, "nodeInstanceInit", "context");
    return instance;
}

extern "C" void zem_layer_render_image2__nodeInstanceEvent(void **instance, ZemList_ZemLayer layers, ZemInteger width,
                                                           ZemInteger height, ZemImageColorDepth colorDepth,
                                                           ZemMultisample multisampling, ZemImage *image)
{
    *image = (width > 0 && height > 0) ? zemStandIn_makeImage((uint64_t)width, (uint64_t)height) : nullptr;
}

// Empty because an event stores nothing in the instance that would need releasing.
extern "C" void zem_layer_render_image2__nodeInstanceFini(void **instance) {}
#endif
