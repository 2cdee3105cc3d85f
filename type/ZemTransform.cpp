/*
 * Builds 3D transforms from angles, quaternions, a look-at target, a 2D transform or a matrix, and
 * turns them into matrices, JSON and text. Each maker fills the 3x3 rotation together with the
 * form it came from, and the type field says which form to read back. ZemTransform_getMatrix reads
 * only rotation, scale and translation, so code that changes the angles or the quaternion must
 * rebuild rotation through a maker. Compositing goes through 4x4 matrices and comes back as a
 * quaternion transform. Angles are in radians.
 */
#include "type/ZemTransform.h"

#include <cfloat>
#include <cmath>

#include "type/ZemReal.h"
#include "type/ZemText.h"
#include "type/ZemTypeProtocol_internal.h"
#include "type/ZemValueForms_internal.h"

using namespace zem::internal;

namespace {

// Much coarser than the 2^-23 cutoff used when writing JSON numbers: 0.000005 counts as zero in
// the identity test, yet is written out as it is when another part of the transform is not the
// identity.
const float identityTolerance = 0.00001f;

// The components go into a local array first, so a failed read answers the whole fallback and
// never a mix of read and default values.
ZemPoint3d readPoint3d(json_object *js, ZemPoint3d fallback)
{
    float v[3] = {0, 0, 0};
    if (!readFloatArray(js, v, 3))
        return fallback;
    return ZemPoint3d_make(v[0], v[1], v[2]);
}

/// A JSON real, with a magnitude below 2^-23 written as exactly 0.
json_object *newComponent(float value)
{
    return json_object_new_double(std::fabs(value) < FLT_EPSILON ? 0.0 : (double)value);
}

// The array takes over the reference to each number added, and the caller owns the array.
// ZemTransform_getJson passes that ownership on to the object it fills.
json_object *newArray(const float *values, int count)
{
    json_object *array = json_object_new_array();
    for (int i = 0; i < count; ++i)
        json_object_array_add(array, newComponent(values[i]));
    return array;
}

json_object *newArray(ZemPoint3d p)
{
    const float v[3] = {p.x, p.y, p.z};
    return newArray(v, 3);
}

bool isNearZero(float value)
{
    return std::fabs(value) < identityTolerance;
}

// Comparisons are written so that NaN fails them: a transform with a NaN in a tested component is
// not the identity. The test goes by the stored form, so Euler angles of a full turn (about
// 6.28319) are not the identity either, though they turn nothing.
bool isIdentity(const ZemTransform &t)
{
    if (!isNearZero(t.translation.x) || !isNearZero(t.translation.y) || !isNearZero(t.translation.z))
        return false;
    if (!(std::fabs(t.scale.x - 1.0) < identityTolerance) || !(std::fabs(t.scale.y - 1.0) < identityTolerance) ||
        !(std::fabs(t.scale.z - 1.0) < identityTolerance))
        return false;
    switch (t.type) {
    case ZemTransformTypeEuler: return isNearZero(t.euler.x) && isNearZero(t.euler.y) && isNearZero(t.euler.z);
    case ZemTransformTypeQuaternion:
        // A quaternion and its negative describe the same rotation, so w may be near 1 or near -1.
        return isNearZero(t.quaternion.x) && isNearZero(t.quaternion.y) && isNearZero(t.quaternion.z) &&
               (std::fabs(t.quaternion.w - 1.0) < identityTolerance ||
                std::fabs(t.quaternion.w + 1.0) < identityTolerance);
    case ZemTransformTypeTargeted:
        // A look-at is the identity only when its basis is: the target lies straight down
        // the negative z axis from the position. (Which point it looks at says nothing by
        // itself; a look-at toward (1, 0, 0) turns the object.)
        for (int i = 0; i < 9; ++i) {
            float expected = (i % 4 == 0) ? 1.f : 0.f;
            if (!(std::fabs(t.rotation[i] - expected) < identityTolerance))
                return false;
        }
        return true;
    }
    return false;
}

/// Truncation toward zero; values an integer cannot hold (NaN, an infinite scale factor)
/// give 0 instead of undefined behaviour.
int64_t truncateToInteger(double value)
{
    // The bound lies just below 2^63 (about 9.223e18), which keeps the cast within int64_t on both
    // sides. 151.5 gives 151 and -151.5 gives -151.
    return (std::isfinite(value) && std::fabs(value) < 9.2e18) ? (int64_t)value : 0;
}

void setIdentityRotation(float *rotation)
{
    // Indexes 0, 4 and 8 are the diagonal of the 3x3 matrix.
    for (int i = 0; i < 9; ++i)
        rotation[i] = (i % 4 == 0) ? 1.f : 0.f;
}

}  // namespace

extern "C" {

const char *ZemTransform__moduleDetails =
    "{\"title\":\"3D Transform\",\"description\":\"A 3D transformation (scale, rotation, translation).\","
    "\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"ZemInteger\",\"ZemPoint3d\",\"ZemPoint4d\",\"ZemText\",\"ZemTransform2d\"]}";

// ---- rotation matrices ----

void ZemTransform_rotationMatrixFromEuler(float *R, ZemPoint3d euler)
{
    // Turns about x first, then y, then z. Each group of three values is where one axis ends up:
    // with euler (0, 0, pi/2), R[0..2] is (0, 1, 0), so x turns onto y, and R[3..5] is (-1, 0, 0).
    // ZemTransform_getEuler and ZemTransform_getQuaternion depend on this order; changing it here
    // alone would make them disagree with the matrix.
    double sx = std::sin((double)euler.x), cx = std::cos((double)euler.x);
    double sy = std::sin((double)euler.y), cy = std::cos((double)euler.y);
    double sz = std::sin((double)euler.z), cz = std::cos((double)euler.z);
    R[0] = (float)(cy * cz);
    R[1] = (float)(cy * sz);
    R[2] = (float)(-sy);
    R[3] = (float)(sy * cz * sx - sz * cx);
    R[4] = (float)(sy * sx * sz + cz * cx);
    R[5] = (float)(cy * sx);
    R[6] = (float)(cz * cx * sy + sz * sx);
    R[7] = (float)(sy * cx * sz - cz * sx);
    R[8] = (float)(cy * cx);
}

void ZemTransform_rotationMatrixFromQuaternion(float *R, ZemPoint4d q)
{
    // Holds for a unit quaternion only, since the diagonal terms assume x²+y²+z²+w² = 1;
    // ZemTransform_makeQuaternion normalizes before calling. The layout is the same as for Euler
    // angles: (0, 0, 0.7071, 0.7071) also gives (0, 1, 0) in R[0..2].
    float x = q.x, y = q.y, z = q.z, w = q.w;
    R[0] = 1 - 2 * (y * y + z * z);
    R[1] = 2 * (x * y + w * z);
    R[2] = 2 * (x * z - w * y);
    R[3] = 2 * (x * y - w * z);
    R[4] = 1 - 2 * (x * x + z * z);
    R[5] = 2 * (y * z + w * x);
    R[6] = 2 * (x * z + w * y);
    R[7] = 2 * (y * z - w * x);
    R[8] = 1 - 2 * (x * x + y * y);
}

ZemPoint4d ZemTransform_quaternionFromBasis(ZemPoint3d a, ZemPoint3d b, ZemPoint3d c)
{
    // The other components are divided by w, so 1 + a.x + b.y + c.z must be above zero. The three
    // unit axes give w = sqrt(4) / 2 = 1 and zero for x, y and z.
    float w = (float)(std::sqrt(1.0 + a.x + b.y + c.z) / 2);
    float w4 = 4 * w;
    return ZemPoint4d_make((c.y - b.z) / w4, (a.z - c.x) / w4, (b.x - a.y) / w4, w);
}

// ---- makers ----

ZemTransform ZemTransform_makeIdentity(void)
{
    ZemTransform t = {};
    t.translation = ZemPoint3d_make(0, 0, 0);
    setIdentityRotation(t.rotation);
    t.scale = ZemPoint3d_make(1, 1, 1);
    t.type = ZemTransformTypeEuler;
    t.euler = ZemPoint3d_make(0, 0, 0);
    return t;
}

ZemTransform ZemTransform_makeEuler(ZemPoint3d translation, ZemPoint3d euler, ZemPoint3d scale)
{
    ZemTransform t = {};
    t.translation = translation;
    ZemTransform_rotationMatrixFromEuler(t.rotation, euler);
    t.scale = scale;
    t.type = ZemTransformTypeEuler;
    t.euler = euler;
    return t;
}

ZemTransform ZemTransform_makeQuaternion(ZemPoint3d translation, ZemPoint4d q, ZemPoint3d scale)
{
    // The input may have any length except zero, which would divide by zero. (0, 0, 2, 0) is
    // stored as (0, 0, 1, 0), a half turn about z. The normalized value is what the transform
    // keeps and writes to JSON, not the one passed in.
    float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    q = ZemPoint4d_make(q.x / length, q.y / length, q.z / length, q.w / length);

    ZemTransform t = {};
    t.translation = translation;
    ZemTransform_rotationMatrixFromQuaternion(t.rotation, q);
    t.scale = scale;
    t.type = ZemTransformTypeQuaternion;
    t.quaternion = q;
    return t;
}

ZemTransform ZemTransform_makeFromTarget(ZemPoint3d position, ZemPoint3d target, ZemPoint3d upDirection)
{
    // The z axis points from the target back to the position, so the object looks along its
    // negative z. The axes are defined only when position and target differ and upDirection is not
    // parallel to the line between them. Position (0, 0, 5), target (0, 0, 0) and up (0, 1, 0)
    // give n = (0, 0, 1), s = (1, 0, 0) and u = (0, 1, 0), which is no turn.
    ZemPoint3d n =
        ZemPoint3d_normalize(ZemPoint3d_make(position.x - target.x, position.y - target.y, position.z - target.z));
    ZemPoint3d s = ZemPoint3d_normalize(ZemPoint3d_crossProduct(upDirection, n));
    // Needs no normalizing: n and s are unit vectors at right angles. It is upDirection made
    // square to the line of sight, so a slanted upDirection is allowed.
    ZemPoint3d u = ZemPoint3d_crossProduct(n, s);

    ZemTransform t = {};
    t.translation = position;
    const float basis[9] = {s.x, s.y, s.z, u.x, u.y, u.z, n.x, n.y, n.z};
    for (int i = 0; i < 9; ++i)
        t.rotation[i] = basis[i];
    t.scale = ZemPoint3d_make(1, 1, 1);
    t.type = ZemTransformTypeTargeted;
    t.euler = ZemPoint3d_make(0, 0, 0);
    t.quaternion = ZemPoint4d_make(0, 0, 0, 0);
    t.target = target;
    t.upDirection = upDirection;
    return t;
}

ZemTransform ZemTransform_makeFrom2d(ZemTransform2d t2d)
{
    // The 2D rotation becomes a turn about z, with depth 0 and a z scale of 1. Being of the Euler
    // type, the result gives that angle back unchanged through ZemTransform_get2d.
    return ZemTransform_makeEuler(ZemPoint3d_make(t2d.translation.x, t2d.translation.y, 0),
                                  ZemPoint3d_make(0, 0, (float)t2d.rotation),
                                  ZemPoint3d_make(t2d.scale.x, t2d.scale.y, 1));
}

ZemTransform ZemTransform_makeFromMatrix4x4(const float *m)
{
    ZemTransform t = {};
    t.translation = ZemPoint3d_make(m[12], m[13], m[14]);
    // Each scale is the length of one transformed axis, so it is never negative, and none may be
    // zero because the axes are divided by it next. An axis of (0, 2, 0) gives scale 2 and
    // rotation values (0, 1, 0).
    float sx = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    float sy = std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]);
    float sz = std::sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
    t.scale = ZemPoint3d_make(sx, sy, sz);

    float *r = t.rotation;
    r[0] = m[0] / sx, r[1] = m[1] / sx, r[2] = m[2] / sx;
    r[3] = m[4] / sy, r[4] = m[5] / sy, r[5] = m[6] / sy;
    r[6] = m[8] / sz, r[7] = m[9] / sz, r[8] = m[10] / sz;

    // Pick the largest of the four quaternion components to divide by.
    float tr;
    ZemPoint4d q;
    // The signs of the diagonal steer to a branch where tr, four times the square of one
    // component, is at least 1, so the square root below never divides by something tiny. A
    // quarter turn about z has r[8] = 1 and r[0] = r[4] = 0, takes the last branch, and gets tr =
    // 2 and q = (0, 0, 2, 2).
    if (r[8] < 0) {
        if (r[0] > r[4]) {
            tr = 1 + r[0] - r[4] - r[8];
            q = ZemPoint4d_make(tr, r[1] + r[3], r[2] + r[6], r[5] - r[7]);
        } else {
            tr = 1 - r[0] + r[4] - r[8];
            q = ZemPoint4d_make(r[1] + r[3], tr, r[5] + r[7], r[6] - r[2]);
        }
    } else {
        if (r[0] < -r[4]) {
            tr = 1 - r[0] - r[4] + r[8];
            q = ZemPoint4d_make(r[2] + r[6], r[5] + r[7], tr, r[1] - r[3]);
        } else {
            tr = 1 + r[0] + r[4] + r[8];
            q = ZemPoint4d_make(r[5] - r[7], r[6] - r[2], r[1] - r[3], tr);
        }
    }
    // In each branch q is the wanted quaternion times four times its chosen component, and this
    // factor undoes that. Continuing the quarter turn, f = 0.5 / 1.4142 = 0.35355 and the result
    // is (0, 0, 0.7071, 0.7071).
    float f = (float)(0.5 / std::sqrt((double)tr));
    t.quaternion = ZemPoint4d_make(q.x * f, q.y * f, q.z * f, q.w * f);
    t.type = ZemTransformTypeQuaternion;
    return t;
}

// ---- queries ----

ZemTransform2d ZemTransform_get2d(ZemTransform t)
{
    return ZemTransform2d_make(ZemPoint2d_make(t.translation.x, t.translation.y), ZemTransform_getEuler(t).z,
                               ZemPoint2d_make(t.scale.x, t.scale.y));
}

void ZemTransform_getMatrix(ZemTransform t, float *m)
{
    // Each rotation triple is multiplied by one scale factor, so scaling happens along the
    // object's own axes before the turn, and translation comes last in m[12..14].
    // ZemTransform_makeFromMatrix4x4 takes this same layout apart; the two must change together.
    m[0] = t.rotation[0] * t.scale.x;
    m[1] = t.rotation[1] * t.scale.x;
    m[2] = t.rotation[2] * t.scale.x;
    m[3] = 0;
    m[4] = t.rotation[3] * t.scale.y;
    m[5] = t.rotation[4] * t.scale.y;
    m[6] = t.rotation[5] * t.scale.y;
    m[7] = 0;
    m[8] = t.rotation[6] * t.scale.z;
    m[9] = t.rotation[7] * t.scale.z;
    m[10] = t.rotation[8] * t.scale.z;
    m[11] = 0;
    m[12] = t.translation.x;
    m[13] = t.translation.y;
    m[14] = t.translation.z;
    m[15] = 1;
}

ZemPoint3d ZemTransform_getEuler(ZemTransform t)
{
    if (t.type == ZemTransformTypeEuler)
        return t.euler;
    // Two-component products and their sums in single precision, the rest in double.
    float x = t.quaternion.x, y = t.quaternion.y, z = t.quaternion.z, w = t.quaternion.w;
    float wxyz = w * x + y * z, xxyy = x * x + y * y;
    float wyzx = w * y - z * x;
    float wzxy = w * z + x * y, yyzz = y * y + z * z;
    // Rounding can push this slightly past 1 or -1 near a quarter turn about y, where asin would
    // return NaN, hence the clamp.
    double e = 2.0 * (double)wyzx;
    e = e > 1 ? 1 : (e < -1 ? -1 : e);
    return ZemPoint3d_make((float)std::atan2(2.0 * (double)wxyz, 1.0 - 2.0 * (double)xxyy), (float)std::asin(e),
                           (float)std::atan2(2.0 * (double)wzxy, 1.0 - 2.0 * (double)yyzz));
}

ZemPoint4d ZemTransform_getQuaternion(ZemTransform t)
{
    if (t.type == ZemTransformTypeQuaternion)
        return t.quaternion;
    // Half angles, combined in the same x, y, z order as the Euler matrix. Angles (0, 0, pi/2)
    // give (0, 0, 0.7071, 0.7071).
    double sx = std::sin(t.euler.x / 2.0), cx = std::cos(t.euler.x / 2.0);
    double sy = std::sin(t.euler.y / 2.0), cy = std::cos(t.euler.y / 2.0);
    double sz = std::sin(t.euler.z / 2.0), cz = std::cos(t.euler.z / 2.0);
    ZemPoint4d q = ZemPoint4d_make((float)(cz * sx * cy - sz * cx * sy), (float)(cz * cx * sy + sz * sx * cy),
                                   (float)(sz * cx * cy - cz * sx * sy), (float)(cz * cx * cy + sz * sx * sy));
    // The components were rounded to float one by one, so the length is brought back to 1 here.
    float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return ZemPoint4d_make(q.x / length, q.y / length, q.z / length, q.w / length);
}

ZemPoint3d ZemTransform_getDirection(ZemTransform t)
{
    // A targeted transform stores no quaternion (it is zero); its look-at basis is the
    // rotation, so its x axis is the direction.
    if (t.type == ZemTransformTypeTargeted)
        return ZemPoint3d_make(t.rotation[0], t.rotation[1], t.rotation[2]);

    // Zero translation and unit scale leave only the turn, so the result is a direction of length
    // 1 whatever the position or scale of t. A quarter turn about z gives (0, 1, 0).
    ZemPoint3d zero = ZemPoint3d_make(0, 0, 0), one = ZemPoint3d_make(1, 1, 1);
    ZemTransform rotationOnly = t.type == ZemTransformTypeEuler ? ZemTransform_makeEuler(zero, t.euler, one)
                                                                : ZemTransform_makeQuaternion(zero, t.quaternion, one);
    float m[16];
    ZemTransform_getMatrix(rotationOnly, m);
    return ZemTransform_transformPoint(m, ZemPoint3d_make(1, 0, 0));
}

ZemPoint3d ZemTransform_transform_ZemPoint3d(ZemPoint3d point, ZemTransform t)
{
    // The matrix is rebuilt on every call. For many points under one transform, get the matrix
    // once and call ZemTransform_transformPoint directly.
    float m[16];
    ZemTransform_getMatrix(t, m);
    return ZemTransform_transformPoint(m, point);
}

ZemPoint2d ZemTransform_transform_ZemPoint2d(ZemPoint2d point, ZemTransform t)
{
    // The point is placed at z = 0 and the resulting z is dropped, so a turn about x or y
    // foreshortens it without any perspective.
    ZemPoint3d p = ZemTransform_transform_ZemPoint3d(ZemPoint3d_make(point.x, point.y, 0), t);
    return ZemPoint2d_make(p.x, p.y);
}

ZemTransform ZemTransform_composite(ZemTransform a, ZemTransform b)
{
    float ma[16], mb[16], mc[16];
    ZemTransform_getMatrix(a, ma);
    ZemTransform_getMatrix(b, mb);
    ZemTransform_multiplyMatrices4x4(ma, mb, mc);
    // The result is of the quaternion type whatever a and b were, so a target or Euler angles do
    // not survive. Its scale is measured from the product and is never negative.
    return ZemTransform_makeFromMatrix4x4(mc);
}

ZemRectangle ZemTransform_transformRectangle(const float *m, ZemRectangle r)
{
    // Answers the upright box around the four transformed corners, not the turned rectangle
    // itself. A 2 by 1 rectangle centred on the origin becomes 1 by 2 after a quarter turn about
    // z.
    float left = (float)(r.center.x - r.size.x * 0.5), right = (float)(r.center.x + r.size.x * 0.5);
    float bottom = (float)(r.center.y - r.size.y * 0.5), top = (float)(r.center.y + r.size.y * 0.5);
    const ZemPoint3d corners[4] = {ZemPoint3d_make(left, top, 0), ZemPoint3d_make(right, top, 0),
                                   ZemPoint3d_make(left, bottom, 0), ZemPoint3d_make(right, bottom, 0)};
    float minX = FLT_MAX, maxX = -FLT_MAX, minY = FLT_MAX, maxY = -FLT_MAX;
    for (const ZemPoint3d &corner : corners) {
        ZemPoint3d p = ZemTransform_transformPoint(m, corner);
        minX = std::fmin(minX, p.x), maxX = std::fmax(maxX, p.x);
        minY = std::fmin(minY, p.y), maxY = std::fmax(maxY, p.y);
    }
    // The midpoints are summed in double, so adding two large floats cannot overflow before the
    // halving.
    return ZemRectangle_make((float)((minX + (double)maxX) * 0.5), (float)((minY + (double)maxY) * 0.5), maxX - minX,
                             maxY - minY);
}

void ZemTransform_invertMatrix4x4(const float *m, float *out)
{
    ZemPoint3d zero = ZemPoint3d_make(0, 0, 0), one = ZemPoint3d_make(1, 1, 1);
    float T[16];
    // T, R and S are all filled from m before out is first written, so out may be the same array
    // as m.
    ZemTransform_getMatrix(ZemTransform_makeEuler(ZemPoint3d_make(-m[12], -m[13], -m[14]), zero, one), T);

    // The 3x3 block of m transposed, which undoes a pure rotation.
    const float R[16] = {m[0], m[4], m[8], 0, m[1], m[5], m[9], 0, m[2], m[6], m[10], 0, 0, 0, 0, 1};

    auto reciprocalLength = [](float x, float y, float z) {
        // An axis scaled to zero has no inverse; its infinite reciprocal becomes 0, which flattens
        // that axis in the result instead of spreading infinities and NaN.
        float value = 1 / std::sqrt(x * x + y * y + z * z);
        return std::isfinite(value) ? value : 0.f;
    };
    float S[16];
    ZemTransform_getMatrix(
        ZemTransform_makeEuler(zero, zero,
                               ZemPoint3d_make(reciprocalLength(m[0], m[1], m[2]), reciprocalLength(m[4], m[5], m[6]),
                                               reciprocalLength(m[8], m[9], m[10]))),
        S);

    // The transposed block still carries the scale once, so the reciprocal scale enters twice.
    ZemTransform_multiplyMatrices4x4(T, R, out);
    // With a scale of 2, the transposed block holds 2 where the inverse needs 1/2: 2 * 1/2 * 1/2 =
    // 1/2. Both calls read and write out, so they rely on the multiplication accepting its output
    // as an input.
    ZemTransform_multiplyMatrices4x4(out, S, out);
    ZemTransform_multiplyMatrices4x4(out, S, out);
}

void ZemTransform_getBillboardMatrix(uint64_t imageWidth, uint64_t imageHeight, double imageScaleFactor,
                                     bool preservePhysicalSize, double translationX, double translationY,
                                     int64_t viewportWidth, int64_t viewportHeight, double backingScaleFactor,
                                     ZemPoint2d mesh0, float *out)
{
    // With preservePhysicalSize, an image of scale factor 1 on a backing scale of 2 covers twice
    // its pixel count in each direction; otherwise one image pixel maps to one viewport pixel.
    double k = preservePhysicalSize ? backingScaleFactor / imageScaleFactor : 1;
    for (int i = 0; i < 16; ++i)
        out[i] = (i % 5 == 0) ? 1.f : 0.f;

    // Everything below divides by the viewport width. Without one, the image collapses to zero
    // size at its unsnapped position.
    if (viewportWidth <= 0) {
        out[0] = 0;
        out[5] = 0;
        out[12] = (float)translationX;
        out[13] = (float)translationY;
        return;
    }

    int64_t w = truncateToInteger(imageWidth * k);
    int64_t h = truncateToInteger(imageHeight * k);
    double vw = (double)viewportWidth;
    // The viewport is 2 units wide, from -1 to 1. An image of 400 by 200 pixels in a viewport 800
    // wide gets out[0] = 1 and out[5] = 0.5; the height is measured against the width too, which
    // keeps the proportions.
    out[0] = (float)(2.0 * w / vw);
    out[5] = (float)h * out[0] / (float)w;

    // Both axes snap to the pixel grid of the viewport width: composition coordinates
    // measure both axes in units of the width.
    out[12] = (float)(std::floor((translationX + 1) / 2 * vw) / vw * 2 - 1);
    out[13] = (float)(std::floor((translationY + 1) / 2 * vw) / vw * 2 - 1);

    // A pixel is 2/vw wide in these units, so 1/vw is half of one.
    float halfPixel = (float)(1.0 / vw);
    // With mesh0.x at -0.5 that edge lies w/2 pixels from the snapped origin. For w = 401 this is
    // 200.5, between two pixels, and the half pixel puts it back on the grid. The truncated size
    // decides, not the source size.
    if (ZemReal_areEqual(mesh0.x, -0.5) && w % 2 != 0)
        out[12] += halfPixel;
    if (ZemReal_areEqual(mesh0.y, -0.5) && h % 2 != 0)
        out[13] -= halfPixel;
    // At an odd width the snapping above moves a y of 0 to -1/vw, and this brings it back to 0. An
    // odd height puts the centre in the middle of a pixel row, so the next step shifts by half a
    // pixel the other way; when both are odd the two cancel.
    if (viewportWidth % 2 != 0)
        out[13] += halfPixel;
    if (viewportHeight % 2 != 0)
        out[13] -= halfPixel;
}

// ---- protocol ----

ZemTransform ZemTransform_makeFromJson(json_object *js)
{
    // Starting from the identity gives absent members their defaults. When several rotation
    // members are present, target wins over quaternionRotation, which wins over eulerRotation.
    ZemTransform t = ZemTransform_makeIdentity();
    ZemPoint3d zero = ZemPoint3d_make(0, 0, 0), one = ZemPoint3d_make(1, 1, 1);

    // A member of the wrong JSON type counts as absent (outside input reaches here).
    if (json_object *target = member(js, "target"); json_object_is_type(target, json_type_array)) {
        // A target ignores any scale member: the maker sets scale to 1, and ZemTransform_getJson
        // writes none for this type.
        return ZemTransform_makeFromTarget(readPoint3d(member(js, "translation"), zero), readPoint3d(target, zero),
                                           readPoint3d(member(js, "upDirection"), ZemPoint3d_make(0, 1, 0)));
    }

    if (json_object *q = member(js, "quaternionRotation"); json_object_is_type(q, json_type_array)) {
        float v[4] = {0, 0, 0, 0};
        readFloatArray(q, v, 4);
        t = ZemTransform_makeQuaternion(zero, ZemPoint4d_make(v[0], v[1], v[2], v[3]), one);
    } else if (json_object *e = member(js, "eulerRotation"); json_object_is_type(e, json_type_array)) {
        t = ZemTransform_makeEuler(zero, readPoint3d(e, zero), one);
    }
    // Translation and scale must come after the rotation, because the makers above replace the
    // whole of t. Setting them directly is enough, since the stored rotation depends on neither.
    t.translation = readPoint3d(member(js, "translation"), t.translation);
    t.scale = readPoint3d(member(js, "scale"), t.scale);
    return t;
}

json_object *ZemTransform_getJson(ZemTransform t)
{
    // The caller owns the returned value, which is a string here and an object otherwise. Values
    // within the tolerance are lost: a translation of 0.000001 alone is written as "identity".
    if (isIdentity(t))
        return json_object_new_string("identity");

    json_object *js = json_object_new_object();
    json_object_object_add(js, "translation", newArray(t.translation));
    switch (t.type) {
    case ZemTransformTypeQuaternion: {
        const float q[4] = {t.quaternion.x, t.quaternion.y, t.quaternion.z, t.quaternion.w};
        json_object_object_add(js, "quaternionRotation", newArray(q, 4));
        break;
    }
    case ZemTransformTypeEuler: json_object_object_add(js, "eulerRotation", newArray(t.euler)); break;
    case ZemTransformTypeTargeted:
        json_object_object_add(js, "target", newArray(t.target));
        json_object_object_add(js, "upDirection", newArray(t.upDirection));
        break;
    }
    if (t.type != ZemTransformTypeTargeted)
        json_object_object_add(js, "scale", newArray(t.scale));
    return js;
}

char *ZemTransform_getSummary(ZemTransform t)
{
    if (isIdentity(t))
        return ZemText_format("Identity transform (no change)");

    if (t.type == ZemTransformTypeTargeted)
        return ZemText_format(
            "<div>Position (%g, %g, %g)</div><div>Target (%g, %g, %g)</div><div>Up (%g, %g, %g)</div>", t.translation.x,
            t.translation.y, t.translation.z, t.target.x, t.target.y, t.target.z, t.upDirection.x, t.upDirection.y,
            t.upDirection.z);

    char *rotation;
    if (t.type == ZemTransformTypeQuaternion) {
        rotation = ZemText_format("(%g, %g, %g, %g) Quaternion", t.quaternion.x, t.quaternion.y, t.quaternion.z,
                                  t.quaternion.w);
    } else {
        // 180 / pi: the stored angles are radians and are shown in degrees, so 1.570796 reads as
        // 90.
        const float degrees = 57.29578f;
        rotation = ZemText_format("(%g\u00b0, %g\u00b0, %g\u00b0) Euler", (double)(t.euler.x * degrees),
                                  (double)(t.euler.y * degrees), (double)(t.euler.z * degrees));
    }
    char *summary =
        ZemText_format("<div>Translation (%g, %g, %g)</div><div>Rotation %s</div><div>Scale (%g, %g, %g)</div>",
                       t.translation.x, t.translation.y, t.translation.z, rotation, t.scale.x, t.scale.y, t.scale.z);
    // The summary already holds a copy of the rotation text. The summary itself is plain heap
    // memory that the caller frees.
    free(rotation);
    return summary;
}

ZemTransform ZemTransform_makeFromString(const char *text)
{
    return makeFromJsonText<ZemTransform>(text, ZemTransform_makeFromJson);
}

char *ZemTransform_getString(ZemTransform t)
{
    return jsonText(t, ZemTransform_getJson);
}

// Transforms are passed by value and no maker here allocates for them, so there is nothing to
// count.
void ZemTransform_retain(ZemTransform t) {}
void ZemTransform_release(ZemTransform t) {}
}
