// Transforms against an independent reference (GLM, in double precision): rotation
// matrices from Euler angles and quaternions, Euler angles and quaternions read back,
// decomposition, composition, inversion and point mapping; then the JSON forms, the identity
// test, the summaries and the billboard matrix.
#include "type/ZemTransform.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// Copies the returned text and frees it, so the caller gives up the pointer. Null turns into
// "(null)", which matches none of the expected strings.
std::string take(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

/// Rotation about x first, then y, then z, as the reference builds it.
glm::dmat4 referenceEuler(double x, double y, double z)
{
    // glm::rotate multiplies on the right, so the calls run z, y, x to build Rz * Ry * Rx. A
    // column vector then meets the x rotation first.
    glm::dmat4 m(1.0);
    m = glm::rotate(m, z, glm::dvec3(0, 0, 1));
    m = glm::rotate(m, y, glm::dvec3(0, 1, 0));
    m = glm::rotate(m, x, glm::dvec3(1, 0, 0));
    return m;
}

// Builds translation * rotation * scale. With column vectors the rightmost factor acts first, so a
// point is scaled, then rotated, then moved.
glm::dmat4 referenceTrs(ZemPoint3d t, glm::dmat4 rotation, ZemPoint3d s)
{
    return glm::translate(glm::dmat4(1.0), glm::dvec3(t.x, t.y, t.z)) * rotation *
           glm::scale(glm::dmat4(1.0), glm::dvec3(s.x, s.y, s.z));
}

/// The largest difference between our column-major matrix and the reference's.
double maxDifference(const float *m, const glm::dmat4 &reference)
{
    // Element (row r, column c) sits at m[4 * c + r], and GLM indexes as [column][row], so the
    // same pair addresses both matrices. The translation is therefore found in m[12] to m[14].
    double worst = 0;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            worst = std::max(worst, std::fabs(m[4 * c + r] - reference[c][r]));
    return worst;
}

// The 3x3 counterpart: here a column is three floats long, so row r of column c is rotation[3 * c
// + r].
double maxRotationDifference(const float *rotation, const glm::dmat3 &reference)
{
    double worst = 0;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            worst = std::max(worst, std::fabs(rotation[3 * c + r] - reference[c][r]));
    return worst;
}

// Source of random inputs for the comparison tests. GoogleTest builds a new fixture for each test,
// so with the fixed seed every test starts from the same engine state and does not depend on which
// tests ran before it.
struct TransformFixture : ::testing::Test {
    std::mt19937 random{20261221};
    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); }
    ZemPoint3d randomPoint(double low, double high)
    {
        // C++ leaves the evaluation order of these three arguments open, so which draw becomes x,
        // y or z may differ between compilers. Tests should rely on the range only, not on
        // particular values.
        return ZemPoint3d_make((float)uniform(low, high), (float)uniform(low, high), (float)uniform(low, high));
    }
    ZemPoint4d randomUnitQuaternion()
    {
        // The GLM constructor is given w first, while ZemPoint4d takes x, y, z, w, so the
        // components are passed by name in the next line. Normalising in double before narrowing
        // keeps the float quaternion at unit length to within float rounding.
        glm::dquat q = glm::normalize(glm::dquat(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)));
        return ZemPoint4d_make((float)q.x, (float)q.y, (float)q.z, (float)q.w);
    }
};

// Single-precision components and products: a few units of float epsilon per element.
const double rotationTolerance = 1e-6;

// Compares the matrix built straight from Euler angles with the GLM product. The angles cover -pi
// to pi on every axis, so y angles beyond a quarter turn are included.
TEST_F(TransformFixture, EulerRotationMatchesTheReference)
{
    for (int i = 0; i < 1000; ++i) {
        ZemPoint3d e = randomPoint(-M_PI, M_PI);
        float R[9];
        ZemTransform_rotationMatrixFromEuler(R, e);
        // The ASSERT form stops at the first bad sample instead of reporting up to a thousand, and
        // the streamed index tells which one it was.
        ASSERT_LT(maxRotationDifference(R, glm::dmat3(referenceEuler(e.x, e.y, e.z))), rotationTolerance) << i;
    }
}

TEST_F(TransformFixture, QuaternionRotationMatchesTheReference)
{
    for (int i = 0; i < 1000; ++i) {
        ZemPoint4d q = randomUnitQuaternion();
        float R[9];
        ZemTransform_rotationMatrixFromQuaternion(R, q);
        glm::dmat3 reference = glm::mat3_cast(glm::dquat(q.w, q.x, q.y, q.z));
        // The bound is four times the Euler one, because the quaternion is already rounded to
        // float and the matrix elements are built from products of its components.
        ASSERT_LT(maxRotationDifference(R, reference), 4 * rotationTolerance) << i;
    }
}

TEST_F(TransformFixture, MakeQuaternionNormalisesAndGetEulerDescribesTheSameRotation)
{
    for (int i = 0; i < 1000; ++i) {
        ZemPoint4d q = randomUnitQuaternion();
        // Gives the constructor a quaternion of length 3. It describes the same rotation only
        // after normalising, so the stored components must come back as those of q.
        ZemPoint4d scaled = ZemPoint4d_make(q.x * 3, q.y * 3, q.z * 3, q.w * 3);
        ZemTransform t = ZemTransform_makeQuaternion(ZemPoint3d_make(0, 0, 0), scaled, ZemPoint3d_make(1, 1, 1));
        EXPECT_NEAR(t.quaternion.x, q.x, 1e-6);
        EXPECT_NEAR(t.quaternion.w, q.w, 1e-6);

        // The angles read back rebuild the quaternion's rotation in the reference.
        ZemPoint3d e = ZemTransform_getEuler(t);
        // Several angle triples can describe one rotation, so the angles are not compared
        // directly. They are turned back into a matrix and compared as a rotation.
        glm::dmat3 reference = glm::mat3_cast(glm::dquat(q.w, q.x, q.y, q.z));
        // This bound is looser than the next one, since the rotation has passed through float
        // angles and back, while the next check compares the stored matrix directly.
        ASSERT_LT(maxRotationDifference(t.rotation, glm::dmat3(referenceEuler(e.x, e.y, e.z))), 1e-4) << i;
        ASSERT_LT(maxRotationDifference(t.rotation, reference), 4 * rotationTolerance) << i;
    }
}

TEST_F(TransformFixture, GetQuaternionOfEulerAnglesIsTheReferenceQuaternion)
{
    for (int i = 0; i < 1000; ++i) {
        ZemPoint3d e = randomPoint(-M_PI, M_PI);
        ZemTransform t = ZemTransform_makeEuler(ZemPoint3d_make(0, 0, 0), e, ZemPoint3d_make(1, 1, 1));
        ZemPoint4d q = ZemTransform_getQuaternion(t);
        glm::dquat reference = glm::quat_cast(glm::dmat3(referenceEuler(e.x, e.y, e.z)));
        // q and -q are the same rotation, and the two libraries may choose different ones. A
        // negative dot product means opposite choices, so the reference is flipped before the
        // components are compared.
        double sign = (reference.w * q.w + reference.x * q.x + reference.y * q.y + reference.z * q.z) < 0 ? -1 : 1;
        ASSERT_NEAR(q.x, sign * reference.x, 1e-6) << i;
        ASSERT_NEAR(q.y, sign * reference.y, 1e-6) << i;
        ASSERT_NEAR(q.z, sign * reference.z, 1e-6) << i;
        ASSERT_NEAR(q.w, sign * reference.w, 1e-6) << i;
    }
}

// Checks the matrix and the point mapping against one reference, so the two ways of applying a
// transform must also agree with each other.
TEST_F(TransformFixture, MatrixAndPointMappingMatchTheReference)
{
    for (int i = 0; i < 500; ++i) {
        // Each axis gets its own scale, so a mistake in the order of scale and rotation would
        // show. Staying at 0.25 or above keeps the scales away from zero.
        ZemPoint3d t = randomPoint(-10, 10), e = randomPoint(-M_PI, M_PI), s = randomPoint(0.25, 4);
        float m[16];
        ZemTransform_getMatrix(ZemTransform_makeEuler(t, e, s), m);
        glm::dmat4 reference = referenceTrs(t, referenceEuler(e.x, e.y, e.z), s);
        ASSERT_LT(maxDifference(m, reference), 1e-5) << i;

        ZemPoint3d p = randomPoint(-5, 5);
        ZemPoint3d mapped = ZemTransform_transform_ZemPoint3d(p, ZemTransform_makeEuler(t, e, s));
        // The fourth component of 1 makes the translation take part in the product; with 0 only
        // rotation and scale would act.
        glm::dvec4 expected = reference * glm::dvec4(p.x, p.y, p.z, 1);
        ASSERT_NEAR(mapped.x, expected.x, 1e-4);
        ASSERT_NEAR(mapped.y, expected.y, 1e-4);
        ASSERT_NEAR(mapped.z, expected.z, 1e-4);
    }
}

TEST_F(TransformFixture, InverseMatchesTheReferenceForNonUniformScale)
{
    for (int i = 0; i < 500; ++i) {
        // Scales between 0.25 and 4 keep the matrix invertible and the inverse's elements
        // moderate, which an absolute tolerance of 1e-4 depends on.
        ZemPoint3d t = randomPoint(-10, 10), e = randomPoint(-M_PI, M_PI), s = randomPoint(0.25, 4);
        float m[16], inverse[16];
        ZemTransform_getMatrix(ZemTransform_makeEuler(t, e, s), m);
        ZemTransform_invertMatrix4x4(m, inverse);
        glm::dmat4 reference = glm::inverse(referenceTrs(t, referenceEuler(e.x, e.y, e.z), s));
        ASSERT_LT(maxDifference(inverse, reference), 1e-4) << i;

        float product[16];
        // A second check that needs no GLM inverse: the matrix times its inverse must be the
        // identity. It also exercises the multiplication function.
        ZemTransform_multiplyMatrices4x4(m, inverse, product);
        ASSERT_LT(maxDifference(product, glm::dmat4(1.0)), 1e-4) << i;
    }
}

TEST(Transform, InverseOfTheDocumentedMatrixAndOfAZeroScaleAxis)
{
    float m[16], inverse[16], product[16];
    ZemTransform_getMatrix(
        ZemTransform_makeEuler(ZemPoint3d_make(1, 2, 3), ZemPoint3d_make(0.3f, 0.2f, 0.1f), ZemPoint3d_make(2, 2, 2)),
        m);
    ZemTransform_invertMatrix4x4(m, inverse);
    ZemTransform_multiplyMatrices4x4(m, inverse, product);
    EXPECT_LT(maxDifference(product, glm::dmat4(1.0)), 1e-5);

    // A y scale of 0 flattens one axis, so no true inverse exists. The test asks only for finite
    // numbers, where a plain division by the zero scale would leave infinities or NaN.
    ZemTransform_getMatrix(
        ZemTransform_makeEuler(ZemPoint3d_make(1, 2, 3), ZemPoint3d_make(0, 0, 0.5f), ZemPoint3d_make(1, 0, 1)), m);
    ZemTransform_invertMatrix4x4(m, inverse);
    for (float v : inverse)
        EXPECT_TRUE(std::isfinite(v));
}

// Builds a matrix from known parts, takes it apart with ZemTransform_makeFromMatrix4x4 and
// compares the parts, then reassembles them as a final check.
TEST_F(TransformFixture, DecomposingAMatrixRecoversTranslationScaleAndRotationInEveryBranch)
{
    // r0, r4 and r8 are the diagonal of the rotation, and the first four entries are chosen by
    // their signs. A half turn about x has the diagonal (1, -1, -1), about y (-1, 1, -1) and about
    // z (-1, -1, 1), while a turn of 0.01 leaves all three close to 1. The random rotations added
    // below vary the angles.
    std::vector<glm::dmat4> rotations = {
        glm::rotate(glm::dmat4(1.0), M_PI, glm::dvec3(1, 0, 0)),  // r8 < 0, r0 > r4
        glm::rotate(glm::dmat4(1.0), M_PI, glm::dvec3(0, 1, 0)),  // r8 < 0, r0 <= r4
        glm::rotate(glm::dmat4(1.0), M_PI, glm::dvec3(0, 0, 1)),  // r8 >= 0, r0 < -r4
        glm::rotate(glm::dmat4(1.0), 0.01, glm::dvec3(1, 2, 3)),  // r8 >= 0, the trace
    };
    for (int i = 0; i < 200; ++i)
        rotations.push_back(referenceEuler(uniform(-M_PI, M_PI), uniform(-M_PI, M_PI), uniform(-M_PI, M_PI)));
    for (size_t i = 0; i < rotations.size(); ++i) {
        // The scales are positive, which makes the answer unique: a sign could otherwise move
        // between scale and rotation without changing the matrix.
        ZemPoint3d t = randomPoint(-10, 10), s = randomPoint(0.25, 4);
        glm::dmat4 reference = referenceTrs(t, rotations[i], s);
        float m[16];
        // k / 4 is the column and k % 4 the row, so the double matrix is flattened into
        // column-major floats.
        for (int k = 0; k < 16; ++k)
            m[k] = (float)reference[k / 4][k % 4];
        ZemTransform d = ZemTransform_makeFromMatrix4x4(m);
        EXPECT_EQ(d.type, ZemTransformTypeQuaternion);
        EXPECT_NEAR(d.translation.x, t.x, 1e-5);
        EXPECT_NEAR(d.scale.x, s.x, 1e-5);
        EXPECT_NEAR(d.scale.y, s.y, 1e-5);
        EXPECT_NEAR(d.scale.z, s.z, 1e-5);
        // The quaternion is the reference's (up to sign) and rebuilds the same matrix.
        glm::dquat q = glm::quat_cast(glm::dmat3(rotations[i]));
        // Aligns the signs, as either q or -q is a correct result of the decomposition.
        double sign =
            (q.w * d.quaternion.w + q.x * d.quaternion.x + q.y * d.quaternion.y + q.z * d.quaternion.z) < 0 ? -1 : 1;
        EXPECT_NEAR(d.quaternion.x, sign * q.x, 1e-5) << i;
        EXPECT_NEAR(d.quaternion.y, sign * q.y, 1e-5) << i;
        EXPECT_NEAR(d.quaternion.z, sign * q.z, 1e-5) << i;
        EXPECT_NEAR(d.quaternion.w, sign * q.w, 1e-5) << i;
        float rebuilt[16];
        // Sends the recovered parts back through the quaternion constructor, so parts that look
        // right one by one must also fit together.
        ZemTransform_getMatrix(ZemTransform_makeQuaternion(d.translation, d.quaternion, d.scale), rebuilt);
        EXPECT_LT(maxDifference(rebuilt, reference), 1e-4) << i;
    }
}

TEST_F(TransformFixture, CompositeAppliesTheFirstThenTheSecond)
{
    for (int i = 0; i < 200; ++i) {
        ZemTransform a = ZemTransform_makeEuler(randomPoint(-5, 5), randomPoint(-3, 3), randomPoint(0.5, 2));
        // The second transform has the same scale on all axes on purpose. Scaling unevenly after
        // a's rotation could shear the result, and no single translation, rotation and scale can
        // express a shear. The first transform may scale unevenly, because its scale acts before
        // any rotation.
        ZemTransform b =
            ZemTransform_makeEuler(randomPoint(-5, 5), randomPoint(-3, 3), ZemPoint3d_make(1.5f, 1.5f, 1.5f));
        ZemTransform c = ZemTransform_composite(a, b);
        EXPECT_EQ(c.type, ZemTransformTypeQuaternion);
        float ma[16], mb[16], mc[16];
        ZemTransform_getMatrix(a, ma);
        ZemTransform_getMatrix(b, mb);
        ZemTransform_getMatrix(c, mc);
        glm::dmat4 A, B;
        // Copies the float matrices into GLM ones, so the expected product is computed in double
        // and mainly the error of the composite itself is measured.
        for (int k = 0; k < 16; ++k) {
            A[k / 4][k % 4] = ma[k];
            B[k / 4][k % 4] = mb[k];
        }
        // With column vectors B * A applies A first, the order in which the composite takes its
        // arguments.
        ASSERT_LT(maxDifference(mc, B * A), 1e-4) << i;
    }
}

TEST(Transform, BasisQuaternionAndDirection)
{
    // The basis vectors are read as the rows of the rotation: a rotation's transposed
    // columns give its quaternion.
    ZemTransform t =
        ZemTransform_makeEuler(ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(0.4f, -0.2f, 1.1f), ZemPoint3d_make(1, 1, 1));
    const float *R = t.rotation;
    // R is column-major, so R[0], R[3], R[6] is its first row; passing R[0], R[1], R[2] would give
    // the transposed and thus the opposite rotation. The signs are not aligned below, so both
    // functions must also choose the same one of q and -q.
    ZemPoint4d q = ZemTransform_quaternionFromBasis(
        ZemPoint3d_make(R[0], R[3], R[6]), ZemPoint3d_make(R[1], R[4], R[7]), ZemPoint3d_make(R[2], R[5], R[8]));
    ZemPoint4d expected = ZemTransform_getQuaternion(t);
    EXPECT_NEAR(q.x, expected.x, 1e-5);
    EXPECT_NEAR(q.y, expected.y, 1e-5);
    EXPECT_NEAR(q.z, expected.z, 1e-5);
    EXPECT_NEAR(q.w, expected.w, 1e-5);

    // The translation of 5 and the scale of 3 must not reach the direction: it is the x axis
    // turned by 90 degrees, (0, 1, 0), still of length 1. The mapping below gets the same vector
    // from a transform that only rotates.
    ZemTransform quarter = ZemTransform_makeEuler(ZemPoint3d_make(5, 5, 5), ZemPoint3d_make(0, 0, (float)M_PI_2),
                                                  ZemPoint3d_make(3, 3, 3));
    ZemPoint3d d = ZemTransform_getDirection(quarter);
    EXPECT_NEAR(d.x, 0, 1e-6);
    EXPECT_NEAR(d.y, 1, 1e-6);
    ZemPoint3d mapped = ZemTransform_transform_ZemPoint3d(
        ZemPoint3d_make(1, 0, 0), ZemTransform_makeEuler(ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(0, 0, (float)M_PI_2),
                                                         ZemPoint3d_make(1, 1, 1)));
    EXPECT_NEAR(mapped.x, 0, 1e-6);
    EXPECT_NEAR(mapped.y, 1, 1e-6);

    // A look-at reports its own x axis, never NaN.
    ZemTransform look =
        ZemTransform_makeFromTarget(ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(1, 0, 0), ZemPoint3d_make(0, 1, 0));
    ZemPoint3d lookDirection = ZemTransform_getDirection(look);
    // The z axis runs from the target (1, 0, 0) back to the origin, which is (-1, 0, 0). Up
    // crossed with it, (0, 1, 0) x (-1, 0, 0), gives the x axis (0, 0, 1).
    EXPECT_NEAR(lookDirection.z, 1, 1e-6);
    EXPECT_FALSE(std::isnan(lookDirection.x));
}

TEST(Transform, LookAtBasisAndTwoDimensionalForms)
{
    // The object's z axis points from the target toward the position.
    ZemTransform t =
        ZemTransform_makeFromTarget(ZemPoint3d_make(0, 0, 5), ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(0, 1, 0));
    EXPECT_EQ(t.type, ZemTransformTypeTargeted);
    // rotation[8] and rotation[0] are the z part of the z axis and the x part of the x axis. From
    // (0, 0, 5) toward the origin the z axis is (0, 0, 1) and up x z is (1, 0, 0), so the object
    // is not turned at all. That is why an angle of 0 and a quaternion w of 1 are expected next.
    EXPECT_FLOAT_EQ(t.rotation[8], 1);
    EXPECT_FLOAT_EQ(t.rotation[0], 1);
    ZemPoint3d e = ZemTransform_getEuler(t);
    EXPECT_EQ(e.x, 0);
    ZemPoint4d q = ZemTransform_getQuaternion(t);
    EXPECT_EQ(q.w, 1);

    ZemTransform2d t2 = ZemTransform2d_make(ZemPoint2d_make(1, 2), 0.5, ZemPoint2d_make(2, 3));
    // A 2D transform has no z scale, so 1 is filled in; a 0 would flatten the object. Going back
    // to 2D must recover the angle from the rotation about z.
    ZemTransform from2d = ZemTransform_makeFrom2d(t2);
    EXPECT_EQ(from2d.scale.z, 1);
    ZemTransform2d back = ZemTransform_get2d(from2d);
    EXPECT_FLOAT_EQ(back.translation.y, 2);
    EXPECT_NEAR(back.rotation, 0.5, 1e-6);
    EXPECT_FLOAT_EQ(back.scale.x, 2);
}

TEST(Transform, TransformRectangleBoundsTheMappedCorners)
{
    float m[16];
    ZemTransform_getMatrix(ZemTransform_makeEuler(ZemPoint3d_make(1, 0, 0), ZemPoint3d_make(0, 0, (float)M_PI_4),
                                                  ZemPoint3d_make(1, 1, 1)),
                           m);
    // The rectangle is given by center and size, so its corners are (±1, ±1), at distance sqrt(2)
    // from the center. Turned by 45 degrees they land on the axes, which makes the box 2 *
    // sqrt(2), about 2.83, wide and high. The translation then moves the center to x = 1.
    ZemRectangle r = ZemTransform_transformRectangle(m, ZemRectangle_make(0, 0, 2, 2));
    EXPECT_NEAR(r.center.x, 1, 1e-6);
    EXPECT_NEAR(r.center.y, 0, 1e-6);
    EXPECT_NEAR(r.size.x, 2 * std::sqrt(2.0), 1e-5);
    EXPECT_NEAR(r.size.y, 2 * std::sqrt(2.0), 1e-5);
}

// ---- JSON and summaries ----

TEST(Transform, IdentityIsWrittenAsTheWordOnlyWhenItIsOne)
{
    // Rows on both sides of the tolerance: a deviation of 0.000001 still counts as identity and
    // one of 0.0001 does not. The quaternion (0, 0, 0, -1) belongs to the true rows because it is
    // the same rotation as (0, 0, 0, 1).
    const struct {
        ZemTransform t;
        bool identity;
    } rows[] = {
        {ZemTransform_makeIdentity(), true},
        {ZemTransform_makeEuler(ZemPoint3d_make(0.000001f, 0, 0), ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(1, 1, 1)),
         true},
        {ZemTransform_makeEuler(ZemPoint3d_make(0.0001f, 0, 0), ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(1, 1, 1)),
         false},
        {ZemTransform_makeEuler(ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(0.000001f, 0, 0), ZemPoint3d_make(1, 1, 1)),
         true},
        {ZemTransform_makeEuler(ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(1, 1.0001f, 1)),
         false},
        {ZemTransform_makeQuaternion(ZemPoint3d_make(0, 0, 0), ZemPoint4d_make(0, 0, 0, -1), ZemPoint3d_make(1, 1, 1)),
         true},
        {ZemTransform_makeQuaternion(ZemPoint3d_make(0, 0, 0), ZemPoint4d_make(0.1f, 0, 0, 1),
                                     ZemPoint3d_make(1, 1, 1)),
         false},
        // Looking down -z from the origin changes nothing; looking toward (1, 0, 0) turns the object.
        {ZemTransform_makeFromTarget(ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(0, 0, -1), ZemPoint3d_make(0, 1, 0)),
         true},
        {ZemTransform_makeFromTarget(ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(1, 0, 0), ZemPoint3d_make(0, 1, 0)),
         false},
    };
    int i = 0;
    // The JSON and the summary are checked against the same flag, so the two must agree on what an
    // identity is. The row index and the JSON in the message show which row failed.
    for (auto &row : rows) {
        std::string json = take(ZemTransform_getString(row.t));
        EXPECT_EQ(json == "\"identity\"", row.identity) << i << " " << json;
        EXPECT_EQ(take(ZemTransform_getSummary(row.t)) == "Identity transform (no change)", row.identity) << i;
        ++i;
    }
}

TEST(Transform, ALookAtTowardTheXAxisSurvivesAJsonRoundTrip)
{
    ZemTransform t =
        ZemTransform_makeFromTarget(ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(1, 0, 0), ZemPoint3d_make(0, 1, 0));
    std::string json = take(ZemTransform_getString(t));
    // A look-at is written as its three points, with neither rotation nor scale. Reading it must
    // therefore compute the rotation anew, which the nine comparisons below verify.
    EXPECT_EQ(json, "{\"translation\":[0.0,0.0,0.0],\"target\":[1.0,0.0,0.0],\"upDirection\":[0.0,1.0,0.0]}");
    ZemTransform back = ZemTransform_makeFromString(json.c_str());
    EXPECT_EQ(back.type, ZemTransformTypeTargeted);
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(back.rotation[i], t.rotation[i]) << i;
}

TEST(Transform, JsonFormsAndTinyComponents)
{
    // The first two components lie on either side of a cutoff: 1e-8 is written as 0.0, while 1e-6
    // is kept with the digits of its float value. The 2D form, in contrast, writes 1e-8 out.
    ZemTransform t =
        ZemTransform_makeEuler(ZemPoint3d_make(1e-8f, 1e-6f, 2), ZemPoint3d_make(0, 0, 1), ZemPoint3d_make(1, 1, 1));
    EXPECT_EQ(
        take(ZemTransform_getString(t)),
        "{\"translation\":[0.0,9.9999999747524271e-07,2.0],\"eulerRotation\":[0.0,0.0,1.0],\"scale\":[1.0,1.0,1.0]}");

    // (0, 0, 1, 1) has length sqrt(2), so the stored z is about 0.7071. The round trip is compared
    // with this stored value, not with the 1 passed in.
    ZemTransform q =
        ZemTransform_makeQuaternion(ZemPoint3d_make(0, 0, 0), ZemPoint4d_make(0, 0, 1, 1), ZemPoint3d_make(2, 2, 2));
    // The temporary string returned by take lives until the end of the full expression, so c_str()
    // stays valid while the text is parsed.
    ZemTransform qBack = ZemTransform_makeFromString(take(ZemTransform_getString(q)).c_str());
    EXPECT_EQ(qBack.type, ZemTransformTypeQuaternion);
    EXPECT_FLOAT_EQ(qBack.quaternion.z, q.quaternion.z);
    EXPECT_FLOAT_EQ(qBack.scale.y, 2);

    // A missing scale is read as 1, not 0, which would collapse the object. The next input gives a
    // scale of 2 and expects the same rotation[0], so the scale is kept out of the rotation
    // matrix.
    ZemTransform e = ZemTransform_makeFromString("{\"eulerRotation\":[0,0,1]}");
    EXPECT_EQ(e.scale.x, 1);
    EXPECT_FLOAT_EQ(e.euler.z, 1);
    ZemTransform es = ZemTransform_makeFromString("{\"eulerRotation\":[0,0,1],\"scale\":[2,2,2]}");
    EXPECT_EQ(es.scale.z, 2);
    EXPECT_FLOAT_EQ(es.rotation[0], e.rotation[0]);

    // Position and up direction are absent here. Looking from the origin down -z leaves the object
    // unturned, and i % 4 == 0 picks elements 0, 4 and 8, the diagonal of the 3x3 matrix.
    ZemTransform target = ZemTransform_makeFromString("{\"target\":[0,0,-1]}");
    EXPECT_EQ(target.type, ZemTransformTypeTargeted);
    EXPECT_EQ(target.scale.y, 1);
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(target.rotation[i], i % 4 == 0 ? 1.f : 0.f);

    ZemTransform word = ZemTransform_makeFromString("\"identity\"");
    EXPECT_EQ(take(ZemTransform_getString(word)), "\"identity\"");
}

TEST(Transform, MembersOfTheWrongJsonTypeCountAsAbsent)
{
    // Covers wrong types, arrays with unusable elements, empty arrays, and 1e400, which is beyond
    // the range of a double. No particular values are expected in the loop: each input must give a
    // transform that can be written as JSON and summarised.
    const char *inputs[] = {
        "{\"translation\":5}",
        "{\"target\":5,\"translation\":[1,2,3]}",
        "{\"quaternionRotation\":{\"x\":1},\"eulerRotation\":\"abc\"}",
        "{\"scale\":null,\"upDirection\":7,\"target\":true}",
        "{\"translation\":[\"a\",{},[]],\"scale\":[1e400,-1e400]}",
        "{\"target\":[],\"upDirection\":[],\"translation\":[]}",
    };
    for (const char *input : inputs) {
        ZemTransform t = ZemTransform_makeFromString(input);
        char *json = ZemTransform_getString(t);
        EXPECT_NE(json, nullptr) << input;
        free(json);
        free(ZemTransform_getSummary(t));
    }
    // A target that is not an array must not select the look-at form. The valid translation beside
    // it is still read, and the type falls back to Euler.
    ZemTransform t = ZemTransform_makeFromString("{\"target\":5,\"translation\":[1,2,3]}");
    EXPECT_EQ(t.type, ZemTransformTypeEuler);
    EXPECT_EQ(t.translation.z, 3);
}

TEST(Transform, Summaries)
{
    // Angles are stored in radians and shown in degrees, so pi / 2 appears as 90°.
    ZemTransform e = ZemTransform_makeEuler(ZemPoint3d_make(1, 2, 3), ZemPoint3d_make(0, 0, (float)M_PI_2),
                                            ZemPoint3d_make(1, 1, 1));
    EXPECT_EQ(take(ZemTransform_getSummary(e)),
              "<div>Translation (1, 2, 3)</div><div>Rotation (0\u00b0, 0\u00b0, 90\u00b0) Euler</div>"
              "<div>Scale (1, 1, 1)</div>");
    // The quaternion (0, 0, 0, 2) appears normalised as (0, 0, 0, 1). That alone is no rotation,
    // but the translation and the scale keep the summary from being the identity sentence.
    ZemTransform q =
        ZemTransform_makeQuaternion(ZemPoint3d_make(0, 0, 1), ZemPoint4d_make(0, 0, 0, 2), ZemPoint3d_make(2, 1, 1));
    EXPECT_EQ(take(ZemTransform_getSummary(q)),
              "<div>Translation (0, 0, 1)</div><div>Rotation (0, 0, 0, 1) Quaternion</div><div>Scale (2, 1, 1)</div>");
    ZemTransform look =
        ZemTransform_makeFromTarget(ZemPoint3d_make(1, 2, 3), ZemPoint3d_make(4, 5, 6), ZemPoint3d_make(0, 1, 0));
    EXPECT_EQ(take(ZemTransform_getSummary(look)),
              "<div>Position (1, 2, 3)</div><div>Target (4, 5, 6)</div><div>Up (0, 1, 0)</div>");
}

// ---- billboard ----

TEST(Transform, BillboardMatrix)
{
    float m[16];
    ZemPoint2d centered = ZemPoint2d_make(-0.5f, -0.5f), corner = ZemPoint2d_make(0, 0);

    // With a viewport width of 0 there are no pixels to measure by, so the scale entries must be 0
    // instead of the result of a division. The position is passed through unchanged.
    ZemTransform_getBillboardMatrix(100, 50, 1, false, 0.25, -0.5, 0, 480, 1, centered, m);
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[5], 0);
    EXPECT_EQ(m[12], 0.25f);
    EXPECT_EQ(m[13], -0.5f);
    EXPECT_EQ(m[15], 1);

    // 100 pixels of a 400-pixel viewport is half the width of 2 units.
    ZemTransform_getBillboardMatrix(100, 50, 1, false, 0, 0, 400, 300, 1, corner, m);
    // 2 * 100 / 400 = 0.5. The height is expected in units of the viewport width too: 2 * 50 / 400
    // = 0.25, not 2 * 50 / 300.
    EXPECT_FLOAT_EQ(m[0], 0.5f);
    EXPECT_FLOAT_EQ(m[5], 0.25f);
    EXPECT_FLOAT_EQ(m[12], 0);
    EXPECT_FLOAT_EQ(m[13], 0);

    // An odd viewport width moves y up by half a pixel (1 / width); an odd height takes it off again.
    float even[16], oddWidth[16], oddBoth[16];
    ZemTransform_getBillboardMatrix(10, 10, 1, false, 0, 0, 400, 400, 1, corner, even);
    ZemTransform_getBillboardMatrix(10, 10, 1, false, 0, 0, 401, 400, 1, corner, oddWidth);
    ZemTransform_getBillboardMatrix(10, 10, 1, false, 0, 0, 401, 401, 1, corner, oddBoth);
    // Traced: 0.5 * 401 = 200.5 is floored to pixel 200, and 200 / 401 * 2 - 1 is -1 / 401. Adding
    // the half pixel for the odd width brings y back to about 0, and with both sides odd it stays
    // at -1 / 401.
    double snapped = std::floor(0.5 * 401) / 401 * 2 - 1;
    EXPECT_FLOAT_EQ(oddWidth[13], (float)snapped + 1.f / 401);
    EXPECT_FLOAT_EQ(oddBoth[13], (float)snapped);
    EXPECT_FLOAT_EQ(even[13], 0);

    // A centred quad of odd size moves half a pixel right and down.
    ZemTransform_getBillboardMatrix(11, 11, 1, false, 0, 0, 400, 400, 1, centered, m);
    // A pixel is 2 / 400 of the viewport's 2 units, so half a pixel is 1 / 400: positive x is
    // right, negative y is down.
    EXPECT_FLOAT_EQ(m[12], 1.f / 400);
    EXPECT_FLOAT_EQ(m[13], -1.f / 400);

    // Preserving the physical size scales by backing over image scale factor.
    ZemTransform_getBillboardMatrix(100, 100, 1, true, 0, 0, 400, 400, 2, corner, m);
    // 2 * 100 / 400 = 0.5 is multiplied by the backing factor 2 over the image factor 1, which
    // gives 1.
    EXPECT_FLOAT_EQ(m[0], 1.f);
    // A zero image scale factor gives non-finite numbers, never undefined behaviour.
    ZemTransform_getBillboardMatrix(100, 100, 0, true, 0, 0, 400, 400, 2, corner, m);
    EXPECT_EQ(m[0], 0);
}

}  // namespace
