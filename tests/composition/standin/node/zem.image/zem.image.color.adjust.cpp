/*
 * Answers each event with a new blank image of the input's size and remembers the hue shift it was
 * given. That value is one atomic shared by all instances, so a test reads the latest event's
 * value whichever node it came from.
 */
#include "node/zem.image/zem.image.color.adjust.h"

#include <atomic>
#include <cstdlib>

#include "node/ZemStandIn_internal.h"
#include "platform/ZemHeap.h"

namespace {
std::atomic<double> lastHueShift{0};
}

extern "C" void *zem_image_color_adjust__nodeInstanceInit(void)
{
    // The contents are never used here; the block only gives the node an instance to register and
    // hold.
    void *instance = std::calloc(1, 16);
    ZemRegisterF(instance, std::free, "node/zem.image/zem.image.color.adjust", __LINE__, "nodeInstanceInit", "instance");
    return instance;
}

extern "C" void zem_image_color_adjust__nodeInstanceEvent(void **instance, ZemImage image, ZemReal saturation,
                                                          ZemReal vibrance, ZemReal hueShift, ZemReal temperature,
                                                          ZemReal tint, ZemReal contrast, ZemReal brightness,
                                                          ZemReal exposure, ZemReal gamma, ZemImage *adjustedImage)
{
    // Stored before the image is looked at, so an event with a null image is recorded too.
    lastHueShift.store(hueShift);
    *adjustedImage = image ? zemStandIn_makeImage(image->pixelsWide, image->pixelsHigh) : nullptr;
}

extern "C" void zem_image_color_adjust__nodeInstanceFini(void **instance) {}

extern "C" double zemStandIn_lastHueShift(void) { return lastHueShift.load(); }
