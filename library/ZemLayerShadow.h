/**
 * Layers with a shadow: a group of a blurred, recoloured copy of the image (drawn first)
 * and the image layer. The shadow is made with the colour mapping of
 * library/ZemImageResize.h and the blur of library/ZemImageBlur.h.
 *
 * Ownership: the makers return new layers with no reference held, as the layer makers of
 * type/ZemLayer.h do; the image and colour are borrowed.
 */
#pragma once

#include "type/ZemColor.h"
#include "type/ZemImage.h"
#include "type/ZemLayer.h"
#include "type/ZemPoint2d.h"
#include "type/ZemText.h"

#ifdef __cplusplus
extern "C" {
#endif

/// A group of a blurred, recoloured shadow of the image (drawn first) and the image layer.
/// The shadow's offset (`shadowDistance` at `shadowAngle` degrees) turns with the layer and
/// scales with its width. When the shadow image cannot be made, the layer alone.
/// Ownership: a new layer with no reference held (or null); the arguments are borrowed (the layer
/// retains what it keeps).
ZemLayer ZemLayer_makeWithShadow(ZemText name, ZemImage image, ZemPoint2d center, double rotation, double width,
                                 double opacity, ZemColor shadowColor, double shadowBlur, double shadowAngle,
                                 double shadowDistance);
/// Ownership: a new layer with no reference held (or null); the arguments are borrowed (the layer
/// retains what it keeps).
ZemLayer ZemLayer_makeRealSizeWithShadow(ZemText name, ZemImage image, ZemPoint2d center, double opacity,
                                         uint64_t preservePhysicalSize, ZemColor shadowColor, double shadowBlur,
                                         double shadowAngle, double shadowDistance);

#ifdef __cplusplus
}
#endif
