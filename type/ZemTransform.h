/**
 * A three-dimensional transform: translation, rotation and per-axis scale (applied as
 * scale, rotation, translation), with the rotation kept both as a ready 3x3 basis and in
 * the form it was given (Euler angles, a quaternion, or a target to look at). A plain
 * value passed by value; all functions are pure and thread-safe.
 *
 * Matrices are caller-owned arrays of 16 floats in column-major order: element 4c + r is
 * row r of column c, elements 12, 13, 14 hold the translation; points are columns
 * (x, y, z, 1).
 *
 * JSON: the string "identity", or an object with "translation", then "eulerRotation" or
 * "quaternionRotation" or "target" and "upDirection", then "scale" (arrays of numbers).
 */
#pragma once

#include <json-c/json.h>
#include <stdbool.h>
#include <stdint.h>

#include "type/ZemPoint2d.h"
#include "type/ZemPoint3d.h"
#include "type/ZemPoint4d.h"
#include "type/ZemRectangle.h"
#include "type/ZemTransform2d.h"
#include "type/ZemTypeProtocol.h"

#ifdef __cplusplus
extern "C" {
#endif

/// Which rotation source is authoritative.
typedef enum {
    ZemTransformTypeEuler = 0,
    ZemTransformTypeQuaternion = 1,
    ZemTransformTypeTargeted = 2,
} ZemTransformType;

typedef struct {
    ZemPoint3d translation;  ///< applied last
    float rotation[9];       ///< column-major 3x3: images of the x, y and z axes
    ZemPoint3d scale;        ///< applied first
    ZemTransformType type;
    ZemPoint3d euler;        ///< radians about x, y, z (type Euler)
    ZemPoint4d quaternion;   ///< unit quaternion (x, y, z, w) (type quaternion)
    ZemPoint3d target;       ///< point looked at (type targeted)
    ZemPoint3d upDirection;  ///< up vector of the look-at (type targeted)
} ZemTransform;

extern const char *ZemTransform__moduleDetails;

// ---- matrix helpers ----

/// dst[4r + i] = sum over k of a[4r + k]·b[4k + i], single precision: with column-major
/// matrices the product b × a, which applies a first, then b. `dst` may be `a` when `b` only
/// scales; otherwise it is a third array.
static inline void ZemTransform_multiplyMatrices4x4(const float *a, const float *b, float *dst)
{
    for (int r = 0; r < 4; ++r) {
        float row[4] = {a[4 * r + 0], a[4 * r + 1], a[4 * r + 2], a[4 * r + 3]};
        for (int i = 0; i < 4; ++i)
            dst[4 * r + i] = row[0] * b[0 + i] + row[1] * b[4 + i] + row[2] * b[8 + i] + row[3] * b[12 + i];
    }
}

static inline void ZemTransform_copyMatrix4x4(const float *src, float *dst)
{
    for (int i = 0; i < 16; ++i)
        dst[i] = src[i];
}

/// The matrix applied to (x, y, z, 1), single precision, without division by w.
static inline ZemPoint3d ZemTransform_transformPoint(const float *matrix, ZemPoint3d point)
{
    return ZemPoint3d_make(point.x * matrix[0] + point.y * matrix[4] + point.z * matrix[8] + matrix[12],
                           point.x * matrix[1] + point.y * matrix[5] + point.z * matrix[9] + matrix[13],
                           point.x * matrix[2] + point.y * matrix[6] + point.z * matrix[10] + matrix[14]);
}

// ---- makers ----

/// Translation 0, identity rotation, scale 1, Euler angles 0.
ZemTransform ZemTransform_makeIdentity(void);
/// Rotation about x first, then y, then z (radians).
ZemTransform ZemTransform_makeEuler(ZemPoint3d translation, ZemPoint3d euler, ZemPoint3d scale);
/// The quaternion is normalised first (a zero quaternion gives NaN).
ZemTransform ZemTransform_makeQuaternion(ZemPoint3d translation, ZemPoint4d quaternion, ZemPoint3d scale);
/// A look-at from `position` toward `target`: the object's z axis points from the target
/// toward the position; scale 1; Euler angles and quaternion zero.
ZemTransform ZemTransform_makeFromTarget(ZemPoint3d position, ZemPoint3d target, ZemPoint3d upDirection);
ZemTransform ZemTransform_makeFrom2d(ZemTransform2d transform2d);
/// Decomposes translation, rotation and scale (shear is lost); type quaternion.
ZemTransform ZemTransform_makeFromMatrix4x4(const float *matrix);

// ---- queries ----

ZemTransform2d ZemTransform_get2d(ZemTransform transform);
void ZemTransform_getMatrix(ZemTransform transform, float *matrix);
/// Radians; a targeted transform gives (0, 0, 0).
ZemPoint3d ZemTransform_getEuler(ZemTransform transform);
/// A targeted transform gives (0, 0, 0, 1).
ZemPoint4d ZemTransform_getQuaternion(ZemTransform transform);
/// The unit x axis under the rotation alone (for a targeted transform, under its look-at
/// rotation).
ZemPoint3d ZemTransform_getDirection(ZemTransform transform);
void ZemTransform_rotationMatrixFromEuler(float *rotation, ZemPoint3d euler);
void ZemTransform_rotationMatrixFromQuaternion(float *rotation, ZemPoint4d quaternion);
ZemPoint4d ZemTransform_quaternionFromBasis(ZemPoint3d a, ZemPoint3d b, ZemPoint3d c);
/// `a` applied first, then `b`; always of type quaternion.
ZemTransform ZemTransform_composite(ZemTransform a, ZemTransform b);
ZemPoint3d ZemTransform_transform_ZemPoint3d(ZemPoint3d point, ZemTransform transform);
ZemPoint2d ZemTransform_transform_ZemPoint2d(ZemPoint2d point, ZemTransform transform);
/// The axis-aligned bounds of the rectangle's four corners mapped by `matrix` (z = 0).
ZemRectangle ZemTransform_transformRectangle(const float *matrix, ZemRectangle rectangle);
/// The inverse of a matrix made of translation, rotation and per-axis scale; an axis of
/// zero scale is collapsed rather than spreading NaN.
void ZemTransform_invertMatrix4x4(const float *matrix, float *inverse);
/// The matrix that draws a unit quad at (translationX, translationY) at the image's pixel
/// size (times backingScaleFactor / imageScaleFactor when `preservePhysicalSize`), snapped
/// to whole pixels of the viewport, with half-pixel corrections for odd sizes.
void ZemTransform_getBillboardMatrix(uint64_t imageWidth, uint64_t imageHeight, double imageScaleFactor,
                                     bool preservePhysicalSize, double translationX, double translationY,
                                     int64_t viewportWidth, int64_t viewportHeight, double backingScaleFactor,
                                     ZemPoint2d mesh0, float *matrix);

// ---- protocol ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemTransform_makeFromJson`: Never fails; `js` is borrowed and may be null (giving the
///  identity). Members of the wrong JSON type count as absent.
/// - `ZemTransform_getSummary`: HTML text, or "Identity transform (no change)"; new text, the
///  caller frees it.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemTransform)

#ifdef __cplusplus
}
#endif
