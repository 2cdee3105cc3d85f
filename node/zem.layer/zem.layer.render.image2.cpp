/*
 * Draws a list of layers into an image with a scene renderer that lives as long as the node
 * instance. Init creates and retains the renderer, each event hands it a fresh root group and size
 * before rendering, and fini releases it.
 */
#include "node/zem.layer/zem.layer.render.image2.h"

#include "library/ZemSceneRenderer.h"
#include "platform/ZemHeap.h"
#include "type/ZemLayer.h"
#include "type/ZemTransform2d.h"

#include <cstdlib>

const char *zem_layer_render_image2__moduleDetails =
    "{\"title\":\"Render Layers to Image\",\"keywords\":[\"draw\",\"graphics\",\"2D\",\"convert\"],"
    "\"version\":\"2.0.0\",\"dependencies\":[\"ZemSceneRenderer\"],"
    "\"node\":{\"exampleCompositions\":[\"RenderLayers.zem\"]}}";

namespace {

struct Context {
    ZemSceneRenderer renderer;
};

}  // namespace

extern "C" {

void *zem_layer_render_image2__nodeInstanceInit(void)
{
    auto *context = static_cast<Context *>(calloc(1, sizeof(Context)));
    if (!context)
        return nullptr;
    context->renderer = ZemSceneRenderer_make(1.0f);
    // This reference belongs to the record and keeps the renderer between events; nodeInstanceFini
    // gives it back.
    ZemRetain(context->renderer);
    ZemRegisterF(context, free, "node/zem.layer/zem.layer.render.image2", __LINE__, "nodeInstanceInit", "context");
    return context;
}

void zem_layer_render_image2__nodeInstanceEvent(void **instance, ZemList_ZemLayer layers, ZemInteger width,
                                                ZemInteger height, ZemImageColorDepth colorDepth,
                                                ZemMultisample multisampling, ZemImage *image)
{
    if (!instance || !*instance)
        return;
    ZemSceneRenderer renderer = static_cast<Context *>(*instance)->renderer;
    // Starting from null means that a refused size clears the output instead of leaving an earlier
    // image there.
    ZemImage rendered = nullptr;
    // Sizes come from published inputs a runner sets: 0, negative or beyond 32 bits render
    // nothing rather than a texture of some other size.
    if (renderer && width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX) {
        // The list becomes one group with an identity transform, because the renderer takes a
        // single root object and the layers should keep their own placement.
        ZemLayer root = ZemLayer_makeGroup(layers, ZemTransform2d_makeIdentity());
        ZemSceneRenderer_setRootSceneObject(renderer, root);
        // Root and projection must both be set before rendering, since the renderer still has
        // those of the previous event. The range test above makes the casts lossless: 4294967297
        // would otherwise turn into 1.
        ZemSceneRenderer_regenerateProjectionMatrix(renderer, unsigned(width), unsigned(height));
        ZemSceneRenderer_renderToImage(renderer, &rendered, colorDepth, multisampling, nullptr, false);
    }
    if (image)
        *image = rendered;
}

void zem_layer_render_image2__nodeInstanceFini(void **instance)
{
    if (!instance || !*instance)
        return;
    ZemRelease(static_cast<Context *>(*instance)->renderer);
}

}  // extern "C"
