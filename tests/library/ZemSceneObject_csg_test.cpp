// Solid geometry of scene objects: cubes as scene objects (plain, mirrored, nested in groups)
// measured independently, the list rules, operands without triangles, the result's form, the
// quality table, and operands that share one mesh converting in parallel.
#include "library/ZemSceneObject_csg.h"

#include "library/ZemSolidMeasures.h"
#include "type/ZemSceneTestFixture.h"
#include "type/ZemShader.h"
#include "type/ZemShaderShaders.h"
#include "type/list/ZemList_ZemSceneObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zemtest::SolidMeasures;

// Every scene object or list that a test touches goes through keep or listOf, which take one
// retain each; TearDown gives back exactly those retains. A test body therefore needs no cleanup
// of its own, even when an ASSERT returns from it early.
class SceneObjectCsgTest : public zemtest::SceneTest {
protected:
    void makeShared() override
    {
        SceneTest::makeShared();
        ZemShader_makeDefaultShader();
    }
    /// Objects the test keeps: retained now, released in teardown (before the leak check).
    ZemSceneObject keep(ZemSceneObject object)
    {
        // Null is passed through but not stored, so TearDown can release each entry unchecked and
        // a test can still assert on the returned value. Keeping the same object twice is fine: it
        // takes two retains and gets two releases.
        if (object) {
            ZemSceneObject_retain(object);
            kept.push_back(object);
        }
        return object;
    }
    // The list is retained once here and released once in TearDown. Null items are appended like
    // any others, which the tests of empty operands depend on.
    ZemList_ZemSceneObject listOf(std::initializer_list<ZemSceneObject> items)
    {
        ZemList_ZemSceneObject list = ZemListCreate_ZemSceneObject();
        for (ZemSceneObject item : items)
            ZemListAppendValue_ZemSceneObject(list, item);
        ZemList_ZemSceneObject_retain(list);
        lists.push_back(list);
        return list;
    }
    void TearDown() override
    {
        // The order matters at the end: the base teardown must run last, because references still
        // held at that point would count as leaks. Releasing the lists first cannot destroy a kept
        // object, since kept holds a retain of its own.
        for (ZemList_ZemSceneObject list : lists)
            ZemList_ZemSceneObject_release(list);
        for (ZemSceneObject object : kept)
            ZemSceneObject_release(object);
        kept.clear();
        SceneTest::TearDown();
    }
    std::vector<ZemSceneObject> kept;
    std::vector<ZemList_ZemSceneObject> lists;
};

// Translation and scale only; the rotation is always zero. A negative scale component mirrors the
// object.
ZemTransform placed(float x, float y, float z, ZemPoint3d scale = ZemPoint3d_make(1, 1, 1))
{
    return ZemTransform_makeEuler(ZemPoint3d_make(x, y, z), ZemPoint3d_make(0, 0, 0), scale);
}

/// The triangles of a mesh object, measured.
SolidMeasures measureObject(ZemSceneObject object)
{
    // Flat layout for measureTriangles: nine doubles per triangle, x, y, z for each of three
    // corners. The coordinates are the mesh's own and the object's transform is not applied, which
    // is right for results because they carry the identity transform (see ResultForm).
    std::vector<double> corners;
    ZemMesh mesh = ZemSceneObject_getMesh(object);
    unsigned n = 0, c = 0;
    float *p = nullptr;
    unsigned *e = nullptr;
    ZemMesh_getCPUBuffers(mesh, &n, &p, nullptr, nullptr, nullptr, &c, &e);
    // Written as k + 3 <= c because c - 3 would wrap around for an unsigned count of 0. With no
    // elements the loop body never runs, so p and e are not read and an empty mesh measures as no
    // triangles.
    for (unsigned k = 0; k + 3 <= c; k += 3)
        for (int j = 0; j < 3; ++j)
            corners.insert(corners.end(), {p[3 * e[k + j]], p[3 * e[k + j] + 1], p[3 * e[k + j] + 2]});
    return zemtest::measureTriangles(corners);
}

TEST(SceneObjectCsgQuality, ToleranceTable)
{
    const struct {
        float quality, epsilon;
    } rows[] = {
        {1, 0.00001f}, {2, 0.00001f}, {0.5f, 0.0031622776f}, {0.2f, 0.1f}, {0, 1},
        {-3, 1},       {NAN, 1},      {INFINITY, 0.00001f},
    };
    for (const auto &row : rows)
        EXPECT_FLOAT_EQ(convertQualityToEpsilon(row.quality), row.epsilon) << row.quality;
}

TEST_F(SceneObjectCsgTest, CubesAsSceneObjects)
{
    // The second cube is placed directly, mirrored (x scale -1: the same solid, wound inside
    // out by the transform) or nested in a translated group; all must give the same solids.
    const struct {
        const char *placement;
        float dx, dy, dz;
        // For unit cubes shifted by 0.5 in x the overlap is 0.5 * 1 * 1 = 0.5, so the union is 2 -
        // 0.5 = 1.5 and the difference 1 - 0.5 = 0.5. Shifted by 0.5 on all axes the overlap is
        // 0.125, giving 1.875 and 0.875.
        double unionVolume, intersectionVolume, differenceVolume;
        // The union shifted in x is a 1.5 by 1 by 1 box with area 2 * (1.5 + 1.5 + 1) = 8. In the
        // diagonal case the union has 12 - 1.5 = 10.5, and the difference keeps 6, because the
        // notch cut from the corner exposes as much surface as it removes.
        double unionArea, intersectionArea, differenceArea;
    } rows[] = {
        {"plain", 0.5f, 0, 0, 1.5, 0.5, 0.5, 8, 4, 4},
        {"mirrored", 0.5f, 0, 0, 1.5, 0.5, 0.5, 8, 4, 4},
        {"nested", 0.5f, 0, 0, 1.5, 0.5, 0.5, 8, 4, 4},
        {"plain", 0.5f, 0.5f, 0.5f, 1.875, 0.125, 0.875, 10.5, 1.5, 6},
        {"mirrored", 0.5f, 0.5f, 0.5f, 1.875, 0.125, 0.875, 10.5, 1.5, 6},
        {"plain", 1, 0, 0, 2, 0, 1, 10, -1, 6},  // touching: the intersection's area is not defined
    };
    for (const auto &row : rows) {
        const std::string id = std::string(row.placement) + " (" + std::to_string(row.dx) + ", " +
                               std::to_string(row.dy) + ", " + std::to_string(row.dz) + ")";
        ZemSceneObject a = keep(ZemSceneObject_makeCube1(placed(0, 0, 0), nullptr));
        ZemSceneObject b;
        if (std::string(row.placement) == "mirrored") {
            b = keep(ZemSceneObject_makeCube1(placed(row.dx, row.dy, row.dz, ZemPoint3d_make(-1, 1, 1)), nullptr));
        } else if (std::string(row.placement) == "nested") {
            // The offset is split, y on the cube and x and z on the group, so the position is
            // right only if both transforms are combined. In the nested row y is 0, so the whole
            // shift comes from the group.
            ZemList_ZemSceneObject inner = ZemListCreate_ZemSceneObject();
            ZemListAppendValue_ZemSceneObject(inner, ZemSceneObject_makeCube1(placed(0, row.dy, 0), nullptr));
            b = keep(ZemSceneObject_makeGroup(inner, placed(row.dx, 0, row.dz)));
        } else {
            b = keep(ZemSceneObject_makeCube1(placed(row.dx, row.dy, row.dz), nullptr));
        }
        ZemSceneObject u = keep(ZemSceneObject_union(listOf({a, b}), 1));
        ZemSceneObject i = keep(ZemSceneObject_intersect(listOf({a, b}), 1));
        ZemSceneObject d = keep(ZemSceneObject_subtract(a, b, 1));
        ASSERT_TRUE(u && i && d) << id;
        const SolidMeasures mu = measureObject(u), mi = measureObject(i), md = measureObject(d);
        EXPECT_NEAR(mu.volume, row.unionVolume, 1e-5) << id;
        EXPECT_NEAR(mi.volume, row.intersectionVolume, 1e-5) << id;
        EXPECT_NEAR(md.volume, row.differenceVolume, 1e-5) << id;
        EXPECT_NEAR(mu.area, row.unionArea, 1e-5) << id;
        // A negative expected area marks a row whose area is not checked.
        if (row.intersectionArea >= 0) {
            EXPECT_NEAR(mi.area, row.intersectionArea, 1e-5) << id;
        }
        EXPECT_NEAR(md.area, row.differenceArea, 1e-5) << id;
        // On a closed, consistently wound surface the oriented triangle areas cancel to zero. A
        // missing or flipped triangle leaves a remainder, which volume and area alone might not
        // reveal clearly.
        for (const SolidMeasures &m : {mu, mi, md})
            EXPECT_LT(m.vectorAreaLength(), 1e-5) << id << ": closed";
    }
}

TEST_F(SceneObjectCsgTest, ResultForm)
{
    ZemSceneObject a = keep(ZemSceneObject_makeCube1(placed(0, 0, 0), nullptr));
    ZemSceneObject b = keep(ZemSceneObject_makeCube1(placed(0.5f, 0, 0), nullptr));
    ZemSceneObject u = keep(ZemSceneObject_union(listOf({a, b}), 1));
    EXPECT_EQ(ZemSceneObject_getType(u), ZemSceneObjectSubType_Mesh);
    EXPECT_EQ(ZemSceneObject_getShader(u), ZemShader_makeDefaultShader());
    EXPECT_EQ(ZemSceneObject_getName(u), nullptr);
    float m[16], identity[16];
    ZemTransform_getMatrix(ZemSceneObject_getTransform(u), m);
    ZemTransform_getMatrix(ZemTransform_makeIdentity(), identity);
    // A bitwise comparison without tolerance: the operands' placements must end up in the
    // vertices, not in the result's transform. measureObject relies on this.
    EXPECT_EQ(0, std::memcmp(m, identity, sizeof m));
    ZemMesh mesh = ZemSceneObject_getMesh(u);
    EXPECT_EQ(ZemMesh_getElementAssemblyMethod(mesh), ZemMesh_IndividualTriangles);
    unsigned n = 0, c = 0;
    // The start values make the later checks meaningful: normals and t begin null and must be
    // filled in, while colors begins as a non-null dummy, so finding null proves that the call
    // wrote it.
    float *normals = nullptr, *t = nullptr, *colors = reinterpret_cast<float *>(1);
    unsigned *e = nullptr;
    ZemMesh_getCPUBuffers(mesh, &n, nullptr, &normals, &t, &colors, &c, &e);
    ASSERT_GT(c, 0u);
    EXPECT_EQ(n, c) << "three vertices of its own per triangle";
    // Together with n == c this shows that the elements simply count up, so no vertex is shared
    // between triangles.
    for (unsigned k = 0; k < c; ++k)
        ASSERT_EQ(e[k], k);
    EXPECT_NE(normals, nullptr);
    EXPECT_NE(t, nullptr);
    EXPECT_EQ(colors, nullptr);
}

TEST_F(SceneObjectCsgTest, ListRulesAndOperandsWithoutTriangles)
{
    ZemSceneObject a = keep(ZemSceneObject_makeCube1(placed(0, 0, 0), nullptr));
    EXPECT_EQ(ZemSceneObject_union(listOf({}), 1), nullptr);
    EXPECT_EQ(ZemSceneObject_intersect(listOf({}), 1), nullptr);
    EXPECT_EQ(ZemSceneObject_union(nullptr, 1), nullptr);
    // Pointer equality, so no new object is made. The result needs no keep because a is already
    // held.
    EXPECT_EQ(ZemSceneObject_union(listOf({a}), 1), a) << "one item: that item, unconverted";
    EXPECT_EQ(ZemSceneObject_intersect(listOf({a}), 1), a);

    // Three items fold left to right.
    ZemSceneObject b = keep(ZemSceneObject_makeCube1(placed(0.5f, 0, 0), nullptr));
    ZemSceneObject c = keep(ZemSceneObject_makeCube1(placed(1, 0, 0), nullptr));
    // The cubes lie end to end over a length of 2 in x, hence volume 2. For the intersection, a
    // and b leave a slab 0.5 thick that only touches c, so nothing of any volume remains.
    EXPECT_NEAR(measureObject(keep(ZemSceneObject_union(listOf({a, b, c}), 1))).volume, 2, 1e-5);
    EXPECT_NEAR(measureObject(keep(ZemSceneObject_intersect(listOf({a, b, c}), 1))).volume, 0, 1e-6);

    // No geometry, lines only: empty operands.
    ZemSceneObject camera = keep(ZemSceneObject_makeDefaultCamera());
    float *p;
    ZemMesh_allocateCPUBuffers(2, &p, nullptr, nullptr, nullptr, 0, nullptr);
    const float line[6] = {0, 0, 0, 1, 1, 1};
    std::memcpy(p, line, sizeof line);
    ZemSceneObject lines = keep(ZemSceneObject_makeMesh(
        ZemMesh_makeFromCPUBuffers(2, p, nullptr, nullptr, nullptr, 0, nullptr, ZemMesh_IndividualLines), nullptr,
        ZemTransform_makeIdentity()));
    // The cast gives all three items one type, without which the braced list could not be deduced.
    // The empty operand comes first in the union and in the second subtraction, and last in the
    // other two calls, so both positions are covered.
    for (ZemSceneObject empty : {camera, lines, static_cast<ZemSceneObject>(nullptr)}) {
        EXPECT_NEAR(measureObject(keep(ZemSceneObject_union(listOf({empty, a}), 1))).volume, 1, 1e-6);
        ZemSceneObject none = keep(ZemSceneObject_intersect(listOf({a, empty}), 1));
        // An empty result is still an object, unlike the null returned for an empty list.
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(ZemSceneObject_getVertexCount(none), 0u) << "anything and nothing is nothing";
        EXPECT_NEAR(measureObject(keep(ZemSceneObject_subtract(a, empty, 1))).volume, 1, 1e-6);
        EXPECT_EQ(ZemSceneObject_getVertexCount(keep(ZemSceneObject_subtract(empty, a, 1))), 0u);
    }

    // Disjoint cubes intersect to a mesh object without triangles.
    ZemSceneObject far = keep(ZemSceneObject_makeCube1(placed(5, 0, 0), nullptr));
    ZemSceneObject none = keep(ZemSceneObject_intersect(listOf({a, far}), 1));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(ZemSceneObject_getType(none), ZemSceneObjectSubType_Mesh);
    EXPECT_EQ(ZemSceneObject_getElementCount(none), 0u);
}

TEST_F(SceneObjectCsgTest, TriangleStripsTakePart)
{
    // A cube of six faces, each a unit square wound as a triangle strip: flattening turns the
    // strips into individual triangles, so the cube takes part like any other.
    ZemList_ZemSceneObject faces = ZemListCreate_ZemSceneObject();
    const float q = static_cast<float>(M_PI / 2);  // a quarter turn
    // The strip below lies in the plane z = 0.5. Four quarter turns about y carry it to the four
    // sides, and the turns of q and -q about x make the remaining two faces.
    const float rotations[6][3] = {{0, 0, 0}, {0, q, 0}, {0, 2 * q, 0}, {0, 3 * q, 0}, {q, 0, 0}, {-q, 0, 0}};
    for (const auto &r : rotations) {
        float *p;
        ZemMesh_allocateCPUBuffers(4, &p, nullptr, nullptr, nullptr, 0, nullptr);
        // Four strip vertices make two triangles, the second with its order swapped to keep the
        // winding. The first runs counter-clockwise seen from +z, so the face points outwards.
        const float strip[12] = {-0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
        std::memcpy(p, strip, sizeof strip);
        ZemMesh mesh = ZemMesh_makeFromCPUBuffers(4, p, nullptr, nullptr, nullptr, 0, nullptr, ZemMesh_TriangleStrip);
        ZemListAppendValue_ZemSceneObject(
            faces,
            ZemSceneObject_makeMesh(mesh, nullptr,
                                    ZemTransform_makeEuler(ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(r[0], r[1], r[2]),
                                                           ZemPoint3d_make(1, 1, 1))));
    }
    ZemSceneObject cube = keep(ZemSceneObject_makeGroup(faces, ZemTransform_makeIdentity()));
    ZemSceneObject b = keep(ZemSceneObject_makeCube1(placed(0.5f, 0, 0), nullptr));
    const SolidMeasures m = measureObject(keep(ZemSceneObject_union(listOf({cube, b}), 1)));
    // The tolerance is looser than for the built-in cubes: quarter turns in float are not exact,
    // so corners of adjoining faces can differ by rounding.
    EXPECT_NEAR(m.volume, 1.5, 1e-4);
    EXPECT_NEAR(m.area, 8, 1e-4);
}

TEST_F(SceneObjectCsgTest, OperandsSharingOneMeshConvertInParallel)
{
    // A mesh made from GPU buffers has no CPU arrays until they are first asked for: both
    // conversions read it back at once, through the mesh's own lock.
    for (int round = 0; round < 4; ++round) {
        ZemMesh shared = ZemMesh_copyShallow(ZemMesh_makeCube());
        ZemSceneObject a = keep(ZemSceneObject_makeMesh(shared, nullptr, placed(0, 0, 0)));
        ZemSceneObject b = keep(ZemSceneObject_makeMesh(shared, nullptr, placed(0.5f, 0, 0)));
        if (round % 2 == 0)
            EXPECT_NEAR(measureObject(keep(ZemSceneObject_union(listOf({a, b}), 1))).volume, 1.5, 1e-5);
        else
            EXPECT_NEAR(measureObject(keep(ZemSceneObject_subtract(a, b, 1))).volume, 0.5, 1e-5);
    }
}

}  // namespace
