/*
 * Makes an image layer of a given size, moves it to its anchor and stamps it with the id drawn
 * once at init. Reusing that id ties together the layers made by successive events.
 */
#include "node/zem.layer/zem.layer.make.scaled.h"

#include "library/ZemLayerBounds.h"
#include "type/ZemSceneObject.h"

#include <cstdint>

const char *zem_layer_make_scaled__moduleDetails =
    "{\"title\":\"Make Image Layer (Scaled)\",\"keywords\":[\"billboard\",\"sprite\",\"scaled\",\"stretch\",\"fill\","
    "\"shrink\",\"blow up\",\"enlarge\",\"magnify\",\"render\",\"convert\"],\"version\":\"3.1.0\","
    "\"node\":{\"exampleCompositions\":[\"ShowImage.zem\"]}}";

extern "C" {

uint64_t zem_layer_make_scaled__nodeInstanceInit(void)
{
    return ZemSceneObject_getNextId();
}

void zem_layer_make_scaled__nodeInstanceEvent(void **instance, ZemImage image, ZemAnchor anchor, ZemPoint2d center,
                                              ZemReal rotation, ZemReal width, ZemOrientation fixed, ZemReal opacity,
                                              ZemLayer *layer)
{
    ZemLayer made = ZemLayer_make(nullptr, image, center, rotation, width, fixed, opacity);
    // A centred anchor keeps the layer; any other places it in a group by its anchor point.
    made = ZemLayer_setAnchor(made, anchor, -1, -1, -1.0);
    if (layer)
        *layer = made;
    // The holder carries the id number itself, not an address: an id of 7 arrives as the pointer
    // value 7. It must be converted back, never dereferenced or freed. No layer means nothing to
    // stamp.
    if (made && instance)
        ZemLayer_setId(made, uint64_t(reinterpret_cast<uintptr_t>(*instance)));
}

}  // extern "C"
