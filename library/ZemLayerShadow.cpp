/*
 * Builds an image layer and, behind it, a second layer showing the same image recoloured and
 * blurred, and returns the two as a group. Both public makers only fill in arguments for one
 * private function. That function makes the image layer first, so there is something to return
 * when no usable shadow image comes out. A single matrix, made from centre, rotation and width,
 * places both layers, which keeps the shadow attached to the image.
 */
#include "library/ZemLayerShadow.h"

#include "library/ZemImageBlur.h"
#include "library/ZemImageResize.h"
#include "platform/ZemHeap.h"
#include "type/ZemTransform.h"
#include "type/list/ZemList_ZemColor.h"

#include <cmath>

namespace {

/// The shared part of both shadow makers.
ZemLayer makeWithShadow(ZemText name, ZemImage image, ZemPoint2d center, double rotation, double width, double opacity,
                        bool preservePhysicalSize, ZemColor shadowColor, double shadowBlur, double shadowAngle,
                        double shadowDistance, bool isRealSize)
{
    if (!image)
        return nullptr;
    // The angle arrives in degrees and is turned into radians here, while ZemLayer_make below gets
    // the degrees. The width serves as the scale, so offsets put through this matrix are measured
    // in layer widths.
    ZemTransform transform = ZemTransform_makeFrom2d(
        ZemTransform2d_make(center, rotation * M_PI / 180, ZemPoint2d{float(width), float(width)}));
    float m[16];
    ZemTransform_getMatrix(transform, m);
    ZemPoint3d layerCenter = ZemTransform_transformPoint(m, ZemPoint3d{0, 0, 0});
    ZemLayer layer = ZemLayer_make(name, image, ZemPoint2d{layerCenter.x, layerCenter.y}, rotation, width,
                                   ZemOrientation_Horizontal, opacity);
    if (!layer)
        return nullptr;
    ZemSceneObject_setRealSize(layer, isRealSize);
    ZemSceneObject_setPreservePhysicalSize(layer, preservePhysicalSize);

    ZemList_ZemColor colours = ZemListCreate_ZemColor();
    ZemRetain(colours);
    ZemListAppendValue_ZemColor(colours, shadowColor);
    ZemImage shadowImage = ZemImage_mapColors(image, colours, 1);
    // New objects come with no reference held, so each one is retained as soon as it is made and
    // released once its user is done.
    ZemRetain(shadowImage);
    ZemRelease(colours);
    ZemImage blurred = nullptr;
    if (shadowImage) {
        ZemImageBlur blur = ZemImageBlur_make();
        ZemRetain(blur);
        blurred = blur ? ZemImageBlur_blur(blur, shadowImage, nullptr, 0, true, shadowBlur, 1) : nullptr;
        ZemRetain(blurred);
        ZemRelease(blur);
    }
    // Without a shadow image (the recolouring or the blur failed) the layer stands alone.
    if (!blurred || !blurred->pixelsWide || !image->pixelsWide) {
        ZemRelease(blurred);
        ZemRelease(shadowImage);
        return layer;
    }
    float a = float(shadowAngle * M_PI / 180);
    // The offset is given in the layer's own space: with width 2, a distance of 0.1 moves the
    // shadow by 0.2, in a direction turned by the rotation.
    ZemPoint3d shadowCenter = ZemTransform_transformPoint(
        m, ZemPoint3d{float(shadowDistance * std::cos(a)), float(shadowDistance * std::sin(a)), 0});
    // Keeps both images at the same size per pixel: if a 400 pixel image shown at width 1 has a
    // 480 pixel blurred copy, the shadow is 1.2 wide.
    double shadowWidth = width * (double(blurred->pixelsWide) / double(image->pixelsWide));
    ZemLayer shadow = ZemLayer_make(nullptr, blurred, ZemPoint2d{shadowCenter.x, shadowCenter.y}, rotation, shadowWidth,
                                    ZemOrientation_Horizontal, opacity);
    ZemSceneObject_setRealSize(shadow, isRealSize);
    ZemSceneObject_setPreservePhysicalSize(shadow, preservePhysicalSize);
    ZemLayer group = ZemLayer_makeGroup2(shadow, layer, ZemTransform2d_makeIdentity());
    ZemRelease(blurred);
    ZemRelease(shadowImage);
    return group;
}

}  // namespace

extern "C" {

ZemLayer ZemLayer_makeWithShadow(ZemText name, ZemImage image, ZemPoint2d center, double rotation, double width,
                                 double opacity, ZemColor shadowColor, double shadowBlur, double shadowAngle,
                                 double shadowDistance)
{
    return makeWithShadow(name, image, center, rotation, width, opacity, false, shadowColor, shadowBlur, shadowAngle,
                          shadowDistance, false);
}

ZemLayer ZemLayer_makeRealSizeWithShadow(ZemText name, ZemImage image, ZemPoint2d center, double opacity,
                                         uint64_t preservePhysicalSize, ZemColor shadowColor, double shadowBlur,
                                         double shadowAngle, double shadowDistance)
{
    // Rotation 0 and width 1 leave the matrix a plain shift, so here the shadow distance is not
    // scaled.
    return makeWithShadow(name, image, center, 0, 1, opacity, preservePhysicalSize != 0, shadowColor, shadowBlur,
                          shadowAngle, shadowDistance, true);
}

}  // extern "C"
