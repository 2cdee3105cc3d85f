// Scene objects: ids, kind fields, makers, walks and searches, bounds, flattening, copies, JSON
// round trips and summaries, and trees that contain themselves.
#include "type/ZemSceneObject.h"

#include "type/ZemImage.h"
#include "type/ZemSceneTestFixture.h"
#include "type/ZemShader.h"
#include "type/ZemShaderShaders.h"
#include "type/list/ZemList_ZemLayer.h"
#include "type/list/ZemList_ZemSceneObject.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Fixture for the tests below. Makers hand out objects that nobody holds yet (a reference count of
// 0), so a test either passes an object to keep() or retains and releases it by hand. An object
// that is put into a group is held by that group's list and needs no keep() of its own.
class SceneObjectTest : public zemtest::SceneTest {
protected:
    void makeShared() override
    {
        // The base's shared values come first, then the default shader is added to them. Meshes
        // made with a null shader take this one, and the tests compare it by pointer, so it has to
        // be one long-lived value.
        SceneTest::makeShared();
        ZemShader_makeDefaultShader();
    }
    /// Objects the test keeps: retained now, released in teardown (before the leak check).
    ZemSceneObject keep(ZemSceneObject object)
    {
        // One retain per call, matched by one release per entry in TearDown. Keeping the same
        // object twice is therefore balanced, and so is keeping an object that a group holds as
        // well.
        ZemSceneObject_retain(object);
        kept.push_back(object);
        return object;
    }
    void TearDown() override
    {
        // Gives back one reference per entry. Groups that lose their last holder here let go of
        // their children too, so the order within the vector does not matter.
        for (ZemSceneObject object : kept)
            ZemSceneObject_release(object);
        // The entries may point to freed objects from here on, so they are dropped at once.
        kept.clear();
        // Has to come last: the base looks for values left alive, and the kept objects would still
        // count if they were released after it.
        SceneTest::TearDown();
    }
    // Holds one reference per entry. Duplicates are allowed.
    std::vector<ZemSceneObject> kept;
};

// Takes over a malloc'd C string and returns its content as a std::string, so that summaries and
// JSON texts can be compared inline without a leak. A null pointer reads as "(null)", which makes
// a failed comparison readable instead of crashing.
std::string take(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

// A pure move: no rotation and a scale of 1 on all axes, so composed positions in the tests can be
// worked out by simple addition.
ZemTransform translation(float x, float y, float z)
{
    return ZemTransform_makeEuler(ZemPoint3d_make(x, y, z), ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(1, 1, 1));
}

// Returns the object it was given, so that it can wrap a maker call inside a larger expression.
// The new text has no holder besides the object.
ZemSceneObject named(ZemSceneObject object, const char *name)
{
    ZemSceneObject_setName(object, ZemText_make(name));
    return object;
}

// Makes a group whose list exists even when there are no children. That differs from
// ZemSceneObject_makeGroup(nullptr, ...), which gives a group with no list at all, and several
// tests rely on the difference. Null children are appended as null entries. Without a name the
// group stays unnamed, which visitOrder shows as "?".
ZemSceneObject group(std::vector<ZemSceneObject> children, const char *name = nullptr,
                     ZemTransform transform = ZemTransform_makeIdentity())
{
    // The list is not retained here, so the group becomes its one holder and frees it along with
    // itself.
    ZemList_ZemSceneObject list = ZemListCreate_ZemSceneObject();
    for (ZemSceneObject child : children)
        ZemListAppendValue_ZemSceneObject(list, child);
    ZemSceneObject g = ZemSceneObject_makeGroup(list, transform);
    return name ? named(g, name) : g;
}

// The smallest visible object: the shared quad at the origin, 4 vertices and 6 elements, with the
// default shader filled in for the null one. All leaves share one mesh, which matters to the tests
// on culling and copies.
ZemSceneObject leaf(const char *name)
{
    return named(ZemSceneObject_makeMesh(ZemMesh_makeQuad(), nullptr, ZemTransform_makeIdentity()), name);
}

const ZemColor kWhite{1, 1, 1, 1};

// Runs first in the process: the counter starts at 0.
TEST_F(SceneObjectTest, IdsStartAtOneAndAreUniqueAcrossThreads)
{
    EXPECT_EQ(ZemSceneObject_getNextId(), 1u);
    EXPECT_EQ(ZemSceneObject_getNextId(), 2u);
    // One vector per thread, sized before the threads start. The threads write to separate
    // vectors, so the lists need no lock and the id counter is the one thing they contend for.
    std::vector<std::vector<uint64_t>> ids(8);
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while earlier threads may still be
    // running.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i)
                ids[t].push_back(ZemSceneObject_getNextId());
        });
    // All threads must have ended before their vectors are read.
    for (auto &thread : threads)
        thread.join();
    std::set<uint64_t> all;
    for (auto &list : ids)
        all.insert(list.begin(), list.end());
    // A set drops duplicates, so a single id handed out twice among the 8 x 1000 would make this
    // 7999 or less.
    EXPECT_EQ(all.size(), 8000u);
    // 1 and 2 were taken above, so the threads start at 3.
    EXPECT_EQ(*all.begin(), 3u);
    // Makers do not draw from the counter: an object has the id 0 until setId gives it another.
    EXPECT_EQ(ZemSceneObject_getId(keep(ZemSceneObject_makeEmpty())), 0u);
}

TEST_F(SceneObjectTest, EachKindKeepsItsOwnFields)
{
    // One object from each family: group, mesh, light and text. Fields of one kind are then set on
    // another.
    ZemSceneObject g = keep(group({leaf("child")}));
    ZemSceneObject mesh = keep(leaf("m"));
    ZemSceneObject light = keep(ZemSceneObject_makeAmbientLight(kWhite, 0.5f));
    ZemSceneObject text = keep(ZemSceneObject_makeText(ZemText_make("hello"), ZemFont_makeDefault(), 0, 100));

    // Fields of another kind are refused with a log line, and nothing of the kind's own changes.
    log.clear();
    ZemText refused = ZemText_make("not a text");
    // Held by the test, so the text outlives the refusal and its count can still be read. The
    // count of 1 below is this reference alone.
    ZemRetain(refused);
    ZemSceneObject_setText(g, refused);
    EXPECT_EQ(ZemHeap_getReferenceCount(refused), 1) << "a refused value is not held";
    ZemRelease(refused);
    EXPECT_TRUE(log.contains("has no text"));
    EXPECT_EQ(ZemListGetCount_ZemSceneObject(ZemSceneObject_getChildObjects(g)), 1u);
    EXPECT_EQ(ZemSceneObject_getText(g), nullptr);
    ZemList_ZemSceneObject refusedList = ZemListCreate_ZemSceneObject();
    // Same pattern as with the text: the test's own reference keeps the list valid whether or not
    // the setter takes it.
    ZemList_ZemSceneObject_retain(refusedList);
    ZemSceneObject_setChildObjects(mesh, refusedList);
    EXPECT_EQ(ZemSceneObject_getChildObjects(mesh), nullptr);
    ZemList_ZemSceneObject_release(refusedList);
    ZemSceneObject_setCameraFieldOfView(light, 45);
    // A getter for a field the kind does not have answers a neutral value, here 0 and not the 45
    // just passed in.
    EXPECT_EQ(ZemSceneObject_getCameraFieldOfView(light), 0);
    ZemSceneObject_setTextFont(mesh, ZemFont_makeDefault());
    EXPECT_TRUE(log.contains("has no text font"));

    for (ZemSceneObject o : {mesh, light, text})
        EXPECT_EQ(ZemSceneObject_getChildObjects(o), nullptr);
    EXPECT_STREQ(ZemSceneObject_getText(text), "hello");
    EXPECT_FLOAT_EQ(ZemSceneObject_getTextWrapWidth(text), 100);

    // Changing the kind number of a group keeps its list held, and freeing releases it once.
    ZemSceneObject changed = group({leaf("c")});
    // Retained by hand instead of through keep(), so that the object is freed at the release
    // below, inside the test.
    ZemSceneObject_retain(changed);
    ZemSceneObject_setType(changed, ZemSceneObjectSubType_Text);
    // The getter goes by the current kind number, so the list can no longer be reached through it
    // although the object still holds it.
    EXPECT_EQ(ZemSceneObject_getChildObjects(changed), nullptr);
    ZemSceneObject_setText(changed, ZemText_make("now a text"));
    ZemSceneObject_release(changed);

    // The same name set again stays held once; a null object answers the defaults.
    ZemText name = ZemText_make("same");
    ZemSceneObject_setName(mesh, name);
    // The object is the name's one holder. A setter that released the old value before retaining
    // the new one would free the text here and then store a dangling pointer.
    ZemSceneObject_setName(mesh, name);
    EXPECT_EQ(ZemHeap_getReferenceCount(name), 1);
    // With a null object the getters answer what an empty object would: kind Empty, the default
    // font and a scale of 1.
    EXPECT_EQ(ZemSceneObject_getType(nullptr), ZemSceneObjectSubType_Empty);
    EXPECT_EQ(ZemSceneObject_getTextFont(nullptr).pointSize, ZemFont_makeDefault().pointSize);
    EXPECT_FLOAT_EQ(ZemSceneObject_getTransform(nullptr).scale.x, 1);
    EXPECT_FALSE(ZemSceneObject_isPopulated(nullptr));
    EXPECT_FALSE(ZemSceneObject_isPopulated(keep(ZemSceneObject_makeEmpty())));
    // Setting a field of a null object has to be harmless. The name is still held by mesh, so it
    // stays valid.
    ZemSceneObject_setName(nullptr, name);

    // A child held elsewhere survives its group.
    ZemSceneObject child = keep(leaf("survivor"));
    ZemSceneObject parent = group({child});
    ZemSceneObject_retain(parent);
    // One reference from keep() and one from the group's list. Freeing the group takes away its
    // own and leaves the test's.
    EXPECT_EQ(ZemHeap_getReferenceCount(child), 2);
    ZemSceneObject_release(parent);
    EXPECT_EQ(ZemHeap_getReferenceCount(child), 1);
}

TEST_F(SceneObjectTest, SettersOfTheTransform)
{
    ZemSceneObject o = keep(leaf("t"));
    ZemSceneObject_setTranslation(o, ZemPoint3d_make(1, 2, 3));
    // translate adds to the position: (1, 2, 3) + (1, 1, 1) = (2, 3, 4).
    ZemSceneObject_translate(o, ZemPoint3d_make(1, 1, 1));
    ZemSceneObject_setScale(o, ZemPoint3d_make(2, 2, 2));
    // scale multiplies per axis: (2, 2, 2) times (1, 0.5, 3) gives (2, 1, 6).
    ZemSceneObject_scale(o, ZemPoint3d_make(1, 0.5f, 3));
    const ZemTransform t = ZemSceneObject_getTransform(o);
    EXPECT_FLOAT_EQ(t.translation.x, 2);
    EXPECT_FLOAT_EQ(t.translation.z, 4);
    EXPECT_FLOAT_EQ(t.scale.y, 1);
    EXPECT_FLOAT_EQ(t.scale.z, 6);
    // The new transform is applied after the object's own: x goes from 2 to 2 + 1 = 3. Applied
    // before it, the move would be scaled by 2 first and end at 4.
    ZemSceneObject_transform(o, translation(1, 0, 0));
    EXPECT_FLOAT_EQ(ZemSceneObject_getTranslation(o).x, 3);
}

TEST_F(SceneObjectTest, Makers)
{
    void *pixels = calloc(640 * 480, 4);
    // The image is given free as the way to dispose of the pixels, so the buffer has to come from
    // calloc and must not be freed here. 640 x 480 gives the 4:3 ratio used in the expected
    // scales.
    ZemImage image = ZemImage_makeFromBuffer(pixels, GL_RGBA, 640, 480, ZemImageColorDepth_8bpc, free);
    ZemImage_retain(image);
    // One row per maker, with the kind and scale it should give. An image of 640 x 480 with size 2
    // becomes 2 wide and 2 x 480 / 640 = 1.5 high when the flag after the size is 0, and 2 high
    // and 2 x 640 / 480 = 2.6667 wide when it is 1. The checks after the loop address rows by
    // index, so a new row belongs at the end.
    struct Row {
        const char *id;
        ZemSceneObject object;
        ZemSceneObjectSubType type;
        // Only x and y are compared below.
        ZemPoint3d scale;
    } rows[] = {
        {"image horizontal",
         ZemSceneObject_makeImage(image, {0, 0, 0}, {0, 0, 0}, 2, 0, 1),
         ZemSceneObjectSubType_Mesh,
         {2, 1.5f, 1}},
        {"image vertical",
         ZemSceneObject_makeImage(image, {0, 0, 0}, {0, 0, 0}, 2, 1, 1),
         ZemSceneObjectSubType_Mesh,
         {2.6666667f, 2, 1}},
        {"lit image",
         ZemSceneObject_makeLitImage(image, {0, 0, 0}, {0, 0, 90}, 1, 0, 1, kWhite, 0.5),
         ZemSceneObjectSubType_Mesh,
         {1, 0.75f, 1}},
        {"quad", ZemSceneObject_makeQuad(nullptr, {1, 2, 3}, {0, 0, 0}, 3, 4), ZemSceneObjectSubType_Mesh, {3, 4, 1}},
        {"group",
         ZemSceneObject_makeGroup(nullptr, ZemTransform_makeIdentity()),
         ZemSceneObjectSubType_Group,
         {1, 1, 1}},
        {"cube1",
         ZemSceneObject_makeCube1(ZemTransform_makeIdentity(), nullptr),
         ZemSceneObjectSubType_Mesh,
         {1, 1, 1}},
        {"text",
         ZemSceneObject_makeText(ZemText_make("t"), ZemFont_makeDefault(), 1, 2),
         ZemSceneObjectSubType_Text,
         {1, 1, 1}},
        {"perspective",
         ZemSceneObject_makePerspectiveCamera(nullptr, translation(0, 0, 2), 60, 0.5f, 50),
         ZemSceneObjectSubType_PerspectiveCamera,
         {1, 1, 1}},
        {"stereo",
         ZemSceneObject_makeStereoCamera(nullptr, translation(0, 0, 2), 60, 0.5f, 50, 3, 0.1f),
         ZemSceneObjectSubType_StereoCamera,
         {1, 1, 1}},
        {"orthographic",
         ZemSceneObject_makeOrthographicCamera(nullptr, translation(0, 0, 2), 2, 0.5f, 50),
         ZemSceneObjectSubType_OrthographicCamera,
         {1, 1, 1}},
        {"fisheye",
         ZemSceneObject_makeFisheyeCamera(nullptr, translation(5, 5, 5), 180, 0.2f, 0.9f),
         ZemSceneObjectSubType_FisheyeCamera,
         {1, 1, 1}},
        {"ambient", ZemSceneObject_makeAmbientLight(kWhite, 0.3f), ZemSceneObjectSubType_AmbientLight, {1, 1, 1}},
        {"point",
         ZemSceneObject_makePointLight(kWhite, 1, {1, 2, 3}, 4, 3),
         ZemSceneObjectSubType_PointLight,
         {1, 1, 1}},
        {"spot",
         ZemSceneObject_makeSpotlight(kWhite, 1, 0.5f, 4, -1, translation(0, 1, 0)),
         ZemSceneObjectSubType_Spotlight,
         {1, 1, 1}},
    };
    for (Row &row : rows) {
        ASSERT_NE(row.object, nullptr) << row.id;
        // Kept right after the null check, so an expectation that fails later on still leaves
        // nothing behind.
        keep(row.object);
        EXPECT_EQ(ZemSceneObject_getType(row.object), row.type) << row.id;
        EXPECT_EQ(ZemSceneObject_getId(row.object), 0u) << row.id << ": makers leave the id 0";
        const ZemPoint3d s = ZemSceneObject_getTransform(row.object).scale;
        EXPECT_FLOAT_EQ(s.x, row.scale.x) << row.id;
        EXPECT_FLOAT_EQ(s.y, row.scale.y) << row.id;
    }
    // Pointer comparison: both quads are shared meshes. A plain image uses the one without
    // normals, while a lit image needs normals for shading and uses the other.
    EXPECT_EQ(ZemSceneObject_getMesh(rows[0].object), ZemMesh_makeQuadWithoutNormals());
    EXPECT_EQ(ZemSceneObject_getMesh(rows[2].object), ZemMesh_makeQuad());
    // The maker was given 90 degrees and the Euler angles come back in radians: 90 degrees is
    // about 1.5707963.
    EXPECT_NEAR(ZemTransform_getEuler(ZemSceneObject_getTransform(rows[2].object)).z, 1.5707963, 1e-6);
    EXPECT_EQ(ZemSceneObject_getShader(rows[3].object), ZemShader_makeDefaultShader());
    // No list stays no list; the maker does not create an empty one.
    EXPECT_EQ(ZemSceneObject_getChildObjects(rows[4].object), nullptr);
    EXPECT_EQ(ZemSceneObject_getMesh(rows[5].object), ZemMesh_makeCube());
    EXPECT_TRUE(ZemSceneObject_shouldTextScaleWithScene(rows[6].object));
    EXPECT_EQ(ZemSceneObject_getMesh(rows[6].object), nullptr);
    EXPECT_FLOAT_EQ(ZemSceneObject_getCameraConfocalDistance(rows[8].object), 3);
    EXPECT_FLOAT_EQ(ZemSceneObject_getCameraWidth(rows[9].object), 2);
    // The fisheye maker takes no depth range (its last two numbers are other settings), so the
    // range is fixed at 0 to 1000.
    EXPECT_FLOAT_EQ(ZemSceneObject_getCameraDistanceMin(rows[10].object), 0);
    EXPECT_FLOAT_EQ(ZemSceneObject_getCameraDistanceMax(rows[10].object), 1000);
    EXPECT_STREQ(ZemSceneObject_getName(rows[11].object), "Ambient Light");
    EXPECT_STREQ(ZemSceneObject_getName(rows[12].object), "Point Light");
    EXPECT_FLOAT_EQ(ZemSceneObject_getLightSharpness(rows[12].object), 1) << "sharpness 3 is clamped";
    EXPECT_FLOAT_EQ(ZemSceneObject_getTranslation(rows[12].object).z, 3);
    EXPECT_STREQ(ZemSceneObject_getName(rows[13].object), "Spot Light");
    EXPECT_FLOAT_EQ(ZemSceneObject_getLightSharpness(rows[13].object), 0) << "sharpness -1 is clamped";
    EXPECT_FLOAT_EQ(ZemSceneObject_getLightCone(rows[13].object), 0.5f);

    // A mesh without a shader gets the default one; no mesh keeps no shader.
    ZemSceneObject bare = keep(ZemSceneObject_makeMesh(nullptr, nullptr, ZemTransform_makeIdentity()));
    EXPECT_EQ(ZemSceneObject_getShader(bare), nullptr);
    EXPECT_EQ(ZemSceneObject_makeImage(nullptr, {0, 0, 0}, {0, 0, 0}, 1, 0, 1), nullptr);

    // The default camera looks from z = 1 with a 90 degree field of view and a depth range of 0.1
    // to 10.
    ZemSceneObject camera = keep(ZemSceneObject_makeDefaultCamera());
    EXPECT_STREQ(ZemSceneObject_getName(camera), "default camera");
    EXPECT_FLOAT_EQ(ZemSceneObject_getCameraFieldOfView(camera), 90);
    EXPECT_FLOAT_EQ(ZemSceneObject_getCameraDistanceMin(camera), 0.1f);
    EXPECT_FLOAT_EQ(ZemSceneObject_getCameraDistanceMax(camera), 10);
    EXPECT_FLOAT_EQ(ZemSceneObject_getTranslation(camera).z, 1);

    // Cubes: six faces in order, each a unit quad half a unit out along its normal.
    ZemShader faces[6];
    for (ZemShader &f : faces)
        f = ZemShader_make_ZemColor(kWhite);
    ZemSceneObject cube =
        keep(ZemSceneObject_makeCube(translation(1, 0, 0), faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]));
    ZemList_ZemSceneObject sides = ZemSceneObject_getChildObjects(cube);
    ASSERT_EQ(ZemListGetCount_ZemSceneObject(sides), 6u);
    // The order follows the maker's shader arguments: front (+z), left (-x), right (+x), back
    // (-z), top (+y), bottom (-y). Positions are relative to the cube, so its own move by 1 along
    // x does not show in them.
    const ZemPoint3d expected[6] = {{0, 0, 0.5f},  {-0.5f, 0, 0}, {0.5f, 0, 0},
                                    {0, 0, -0.5f}, {0, 0.5f, 0},  {0, -0.5f, 0}};
    for (int i = 0; i < 6; ++i) {
        // List positions start at 1 while the arrays here start at 0.
        ZemSceneObject side = ZemListGetValue_ZemSceneObject(sides, i + 1);
        EXPECT_EQ(ZemSceneObject_getShader(side), faces[i]) << i;
        EXPECT_EQ(ZemSceneObject_getMesh(side), ZemMesh_makeQuad()) << i;
        const ZemPoint3d t = ZemSceneObject_getTranslation(side);
        EXPECT_FLOAT_EQ(t.x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(t.y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(t.z, expected[i].z) << i;
    }
    // Bounds include the cube's own transform, so the centre is at x = 1. The faces half a unit
    // out on both sides make the size 1 on all axes. The small tolerance allows for rounding in
    // the turned faces.
    ZemBox box = ZemSceneObject_bounds(cube);
    EXPECT_NEAR(box.center.x, 1, 1e-6);
    EXPECT_NEAR(box.size.x, 1, 1e-6);
    EXPECT_NEAR(box.size.y, 1, 1e-6);
    EXPECT_NEAR(box.size.z, 1, 1e-6);

    // Asks for 1 column, 1000 rows and 5 slices. The counts below show the first raised to 2 and
    // the second lowered to 512, while 5 is within the range and stays.
    ZemSceneObject multi = keep(ZemSceneObject_makeCubeMulti(ZemTransform_makeIdentity(), 1, 1000, 5, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr));
    ZemList_ZemSceneObject multiSides = ZemSceneObject_getChildObjects(multi);
    // Takes a list position, counted from 1. A face has the product of its two divisions as its
    // vertex count: the front 2 x 512 = 1024, the left 5 x 512 = 2560, the top 2 x 5 = 10.
    auto vertexCount = [&](int position) {
        return ZemSceneObject_getVertexCount(ZemListGetValue_ZemSceneObject(multiSides, position));
    };
    EXPECT_EQ(vertexCount(1), 2u * 512u) << "front: columns 2, rows 512";
    EXPECT_EQ(vertexCount(2), 5u * 512u) << "left: slices 5, rows 512";
    EXPECT_EQ(vertexCount(5), 2u * 5u) << "top: columns 2, slices 5";
    EXPECT_EQ(ZemSceneObject_getMesh(ZemListGetValue_ZemSceneObject(multiSides, 1)),
              ZemSceneObject_getMesh(ZemListGetValue_ZemSceneObject(multiSides, 4)))
        << "front and back share their plane";
    // Ends the test's own hold on the image, taken right after it was made.
    ZemImage_release(image);
}

// R with children A (a1, a2), B (b1) and C.
struct Tree {
    // Plain pointers that hold nothing. They stay valid as long as the root is kept, because the
    // groups hold everything below it.
    ZemSceneObject root, a, a1, a2, b, b1, c;
};
// Builds from the leaves up, since a group needs its children when it is made. Nothing is retained
// here: the caller has to keep the root.
Tree makeTree()
{
    Tree t;
    t.a1 = leaf("a1");
    t.a2 = leaf("a2");
    t.b1 = leaf("b1");
    t.c = leaf("C");
    t.a = group({t.a1, t.a2}, "A");
    t.b = group({t.b1}, "B");
    t.root = group({t.a, t.b, t.c}, "R");
    return t;
}

// Returns the names in the order in which ZemSceneObject_visit meets the objects, with "?" for an
// unnamed one. A negative stopAfter visits everything. Otherwise the callback returns false once
// that many names are recorded, so 3 gives at most three names.
std::vector<std::string> visitOrder(ZemSceneObject root, int stopAfter = -1)
{
    // The callback is a plain function pointer and cannot capture, so its state travels through
    // the void pointer.
    struct Context {
        std::vector<std::string> names;
        int stopAfter;
    } context{{}, stopAfter};
    ZemSceneObject_visit(
        root,
        [](ZemSceneObject o, const float *, void *p) {
            auto &c = *static_cast<Context *>(p);
            c.names.push_back(ZemSceneObject_getName(o) ? ZemSceneObject_getName(o) : "?");
            // Evaluated after the name was added, so the object that reaches the limit is still
            // part of the result.
            return c.stopAfter < 0 || static_cast<int>(c.names.size()) < c.stopAfter;
        },
        &context);
    return context.names;
}

TEST_F(SceneObjectTest, TraversalOrder)
{
    Tree t = makeTree();
    keep(t.root);
    using V = std::vector<std::string>;
    // Not a plain breadth-first order: all siblings come first, then the children of the last
    // group, then those of the groups before it. That puts b1 ahead of a1 and a2.
    EXPECT_EQ(visitOrder(t.root), (V{"R", "A", "B", "C", "b1", "a1", "a2"})) << "siblings first";
    EXPECT_EQ(visitOrder(t.root, 1), (V{"R"})) << "false at the root stops at once";
    EXPECT_EQ(visitOrder(t.root, 3), (V{"R", "A", "B"}));
    EXPECT_TRUE(visitOrder(nullptr).empty());

    std::vector<std::string> applied;
    // apply uses another order than visit, and its callback returns nothing, so it cannot be
    // stopped early.
    ZemSceneObject_apply(
        t.root,
        [](ZemSceneObject o, const float *, void *p) {
            // Building a string from a null name would be undefined, but all objects of this tree
            // are named.
            static_cast<std::vector<std::string> *>(p)->push_back(ZemSceneObject_getName(o));
        },
        &applied);
    EXPECT_EQ(applied, (V{"R", "A", "a1", "a2", "B", "b1", "C"})) << "depth first";

    // A null child is skipped without ending the walk.
    ZemSceneObject withNull = keep(group({nullptr, leaf("x")}, "N"));
    EXPECT_EQ(visitOrder(withNull), (V{"N", "x"}));

    // Composite matrices: a child's is its parent's applied after its own.
    ZemSceneObject inner = leaf("inner");
    // The child sits at x = 1 within a group that scales by 3 and moves by 2 along y.
    ZemSceneObject_setTransform(inner, translation(1, 0, 0));
    ZemSceneObject outer = keep(
        group({inner}, "outer",
              ZemTransform_makeEuler(ZemPoint3d_make(0, 2, 0), ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(3, 3, 3))));
    std::vector<float> translations;
    ZemSceneObject_visit(
        outer,
        [](ZemSceneObject, const float *m, void *p) {
            auto &v = *static_cast<std::vector<float> *>(p);
            // In the column-major 4 x 4 matrix, entries 12 and 13 are the x and y of the
            // translation.
            v.insert(v.end(), {m[12], m[13]});
            return true;
        },
        &translations);
    // The outer group is at (0, 2). The inner leaf's (1, 0) is scaled to (3, 0) and then moved to
    // (3, 2). The opposite order of multiplication would give (1, 2).
    EXPECT_EQ(translations, (std::vector<float>{0, 2, 3, 2}));
}

TEST_F(SceneObjectTest, Searches)
{
    Tree t = makeTree();
    keep(t.root);
    // Reused for the searches below and retained, because a new list has no holder.
    ZemList_ZemSceneObject ancestors = ZemListCreate_ZemSceneObject();
    ZemList_ZemSceneObject_retain(ancestors);
    ZemSceneObject found = nullptr;
    // On a hit the ancestors run from the root down to the parent of the object found, without the
    // object itself: R and B for b1.
    ASSERT_TRUE(ZemSceneObject_find(t.root, "b1", ancestors, &found));
    EXPECT_EQ(found, t.b1);
    ASSERT_EQ(ZemListGetCount_ZemSceneObject(ancestors), 2u);
    EXPECT_EQ(ZemListGetValue_ZemSceneObject(ancestors, 1), t.root);
    EXPECT_EQ(ZemListGetValue_ZemSceneObject(ancestors, 2), t.b);
    // Emptied between searches, so that the counts checked next belong to one search alone.
    ZemListRemoveAll_ZemSceneObject(ancestors);

    ZemSceneObject_setId(t.a2, 77);
    ASSERT_TRUE(ZemSceneObject_findById(t.root, 77, ancestors, &found));
    EXPECT_EQ(found, t.a2);
    EXPECT_EQ(ZemListGetCount_ZemSceneObject(ancestors), 2u);
    ZemListRemoveAll_ZemSceneObject(ancestors);
    // A miss has to undo what the search noted on its way down, or the list would still hold
    // groups of a path that led nowhere.
    EXPECT_FALSE(ZemSceneObject_findById(t.root, 78, ancestors, &found));
    EXPECT_EQ(ZemListGetCount_ZemSceneObject(ancestors), 0u);

    // Passing no ancestor list is allowed. This search goes depth first and meets a1 before C,
    // whereas visit would reach C first.
    ASSERT_TRUE(ZemSceneObject_findWithType(t.root, ZemSceneObjectSubType_Mesh, nullptr, &found));
    EXPECT_EQ(found, t.a1) << "depth first: a1 comes before C";
    // The root itself takes part in the search and is the first group met.
    ASSERT_TRUE(ZemSceneObject_findWithType(t.root, ZemSceneObjectSubType_Group, nullptr, &found));
    EXPECT_EQ(found, t.root);
    EXPECT_FALSE(ZemSceneObject_find(nullptr, "x", nullptr, &found));
    ZemList_ZemSceneObject_release(ancestors);
}

TEST_F(SceneObjectTest, FindCameraSiblingsFirstAndTreeUnchanged)
{
    // The nested camera is at z = 1 inside a group moved by 10 along x, so its place in the world
    // is (10, 0, 1).
    ZemSceneObject nested =
        ZemSceneObject_makePerspectiveCamera(ZemText_make("nested"), translation(0, 0, 1), 60, 1, 9);
    ZemSceneObject later = ZemSceneObject_makeOrthographicCamera(ZemText_make("later"), translation(0, 0, 2), 2, 1, 9);
    ZemSceneObject moved = group({nested}, "moved", translation(10, 0, 0));
    ZemSceneObject root = keep(group({moved, later}, "root"));

    ZemSceneObject camera = nullptr;
    // No name filter: the first camera met is the answer. The order is that of visit, which looks
    // at both children of the root before going into "moved".
    ASSERT_TRUE(ZemSceneObject_findCamera(root, nullptr, &camera));
    // A later search may replace the answer the tree holds, so the test takes a reference of its
    // own.
    keep(camera);
    EXPECT_STREQ(ZemSceneObject_getName(camera), "later") << "a later sibling comes before a nested camera";
    EXPECT_NE(camera, later) << "a copy is returned";

    // The nested camera, found by name, carries its world transform; the tree keeps its own,
    // so searching again gives the same answer (a transformed group no longer drifts it).
    for (int round = 0; round < 3; ++round) {
        ZemSceneObject found = nullptr;
        // The filter "nest" finds "nested": part of the name is enough.
        ASSERT_TRUE(ZemSceneObject_findCamera(root, "nest", &found));
        keep(found);
        EXPECT_NEAR(ZemSceneObject_getTranslation(found).x, 10, 1e-5) << round;
        EXPECT_NEAR(ZemSceneObject_getTranslation(found).z, 1, 1e-5) << round;
        EXPECT_FLOAT_EQ(ZemSceneObject_getCameraFieldOfView(found), 60);
        EXPECT_FLOAT_EQ(ZemSceneObject_getTranslation(nested).x, 0) << "the tree is not changed";
    }
    ZemSceneObject none = nullptr;
    // A miss returns false and leaves the output as it was, which is why none starts as null.
    EXPECT_FALSE(ZemSceneObject_findCamera(root, "absent", &none));
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(ZemSceneObject_findCamera(nullptr, nullptr, &none));
    // The empty filter matches only named cameras.
    ZemSceneObject unnamed = keep(group({ZemSceneObject_makeDefaultCamera()}));
    // Takes the name away again from the only child. Its camera is now unnamed, which separates
    // the empty filter from no filter at all.
    ZemSceneObject_setName(ZemListGetValue_ZemSceneObject(ZemSceneObject_getChildObjects(unnamed), 1), nullptr);
    EXPECT_FALSE(ZemSceneObject_findCamera(unnamed, "", &none));
    // A null filter asks for no name, so the unnamed camera matches.
    EXPECT_TRUE(ZemSceneObject_findCamera(unnamed, nullptr, &none));
    keep(none);
}

// The camera found belongs to the tree: a caller that neither retains nor releases it, however
// often it searches, leaves no value behind; and a caller that retained an answer keeps it
// unchanged when the tree changes and a new search answers anew.
TEST_F(SceneObjectTest, FoundCamerasBelongToTheTree)
{
    ZemSceneObject lens = ZemSceneObject_makePerspectiveCamera(ZemText_make("lens"), translation(0, 0, 1), 60, 1, 9);
    ZemSceneObject moved = group({lens}, "moved", translation(2, 0, 0));
    ZemSceneObject root = group({moved}, "root");
    // Held by hand, not through keep(), because the test frees the tree itself and then looks at
    // the live count.
    ZemSceneObject_retain(root);
    // Baseline with the whole tree alive and no search made yet. The counts below are measured
    // against it.
    const size_t before = ZemHeap_getLiveCount();

    ZemSceneObject first = nullptr;
    ASSERT_TRUE(ZemSceneObject_findCamera(root, "lens", &first));
    const size_t afterOne = ZemHeap_getLiveCount();
    EXPECT_LE(afterOne, before + 1) << "at most the one answer the camera keeps";
    int others = 0;
    for (int i = 0; i < 1000; ++i) {
        ZemSceneObject found = nullptr;
        ASSERT_TRUE(ZemSceneObject_findCamera(root, nullptr, &found));
        // Adds 1 for an answer that is not the first one. The sum is checked once after the loop
        // instead of reporting up to 1000 failures.
        others += found != first;
    }
    EXPECT_EQ(ZemHeap_getLiveCount(), afterOne) << "1000 searches leave nothing behind";
    EXPECT_EQ(others, 0) << "an unchanged tree answers the same camera";
    EXPECT_NEAR(ZemSceneObject_getTranslation(first).x, 2, 1e-6) << "the answer is still valid and placed";

    // A retained answer stays as it was when its camera moves; the new search answers anew.
    ZemSceneObject_retain(first);
    // Moving the parent and not the camera: the kept answer carries a world transform, so a change
    // anywhere above the camera has to make it out of date.
    ZemSceneObject_setTransform(moved, translation(-3, 0, 0));
    ZemSceneObject again = nullptr;
    ASSERT_TRUE(ZemSceneObject_findCamera(root, "lens", &again));
    // The old answer is still retained, so its address cannot have been reused and a different
    // pointer really means a new object.
    EXPECT_NE(again, first);
    EXPECT_NEAR(ZemSceneObject_getTranslation(again).x, -3, 1e-6);
    EXPECT_NEAR(ZemSceneObject_getTranslation(first).x, 2, 1e-6);
    // The tree already let go of the old answer when it made the new one, so this frees it.
    ZemSceneObject_release(first);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(ZemSceneObject_findCamera(root, "lens", &again));
    // Same count as after the first search: one answer is kept, and the new one has taken the
    // place of the old.
    EXPECT_EQ(ZemHeap_getLiveCount(), afterOne) << "the replaced answer went with its last reference";

    // Releasing the tree takes the kept answer with it (the fixture's teardown checks that
    // nothing is left).
    ZemSceneObject_release(root);
    // Fewer than the baseline, since the objects of the tree that were counted there are gone too.
    EXPECT_LT(ZemHeap_getLiveCount(), before);
}

// Runs one light search and holds its two lists for as long as the value lives. Each use stands in
// a block of its own, so the lists go before the next search starts.
struct Lights {
    ZemColor ambient{};
    // No search result can be -1 here, so a search that left the brightness unwritten would show
    // up.
    float brightness = -1;
    ZemList_ZemSceneObject points = nullptr, spots = nullptr;
    Lights(ZemSceneObject root)
    {
        ZemSceneObject_findLights(root, &ambient, &brightness, &points, &spots);
        // The lists come back without a holder. They are retained at once, and the destructor's
        // release then frees them together with the copies they hold.
        ZemList_ZemSceneObject_retain(points);
        ZemList_ZemSceneObject_retain(spots);
    }
    ~Lights()
    {
        ZemList_ZemSceneObject_release(points);
        ZemList_ZemSceneObject_release(spots);
    }
};

TEST_F(SceneObjectTest, FindLights)
{
    {
        // A tree without any light. The search then supplies white ambient light at 0.05 and three
        // point lights, in a fixed order that the brightness values check.
        Lights none(keep(group({leaf("x")})));
        EXPECT_FLOAT_EQ(none.brightness, 0.05f);
        EXPECT_FLOAT_EQ(none.ambient.r, 1);
        ASSERT_EQ(ZemListGetCount_ZemSceneObject(none.points), 3u) << "the default light set";
        const float brightness[3] = {0.7f, 0.2f, 0.15f};
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(ZemSceneObject_getLightBrightness(ZemListGetValue_ZemSceneObject(none.points, i + 1)),
                            brightness[i]);
        EXPECT_FLOAT_EQ(ZemSceneObject_getTranslation(ZemListGetValue_ZemSceneObject(none.points, 1)).x, -1);
        EXPECT_EQ(ZemListGetCount_ZemSceneObject(none.spots), 0u);
    }
    {
        // Brightness adds up and colour is averaged: 0.3 + 0.4 = 0.7, and red with blue gives 0.5
        // of each. The average does not weigh by brightness, or red would be 0.3 / 0.7, about
        // 0.43.
        Lights ambient(keep(group({ZemSceneObject_makeAmbientLight({1, 0, 0, 1}, 0.3f),
                                   ZemSceneObject_makeAmbientLight({0, 0, 1, 1}, 0.4f)})));
        // One light of any kind in the tree is enough to keep the default set out; here ambient
        // light alone does it.
        EXPECT_EQ(ZemListGetCount_ZemSceneObject(ambient.points), 0u) << "no default lights";
        EXPECT_NEAR(ambient.brightness, 0.7f, 1e-6);
        EXPECT_FLOAT_EQ(ambient.ambient.r, 0.5f);
        EXPECT_FLOAT_EQ(ambient.ambient.b, 0.5f);
    }
    {
        ZemSceneObject point = ZemSceneObject_makePointLight(kWhite, 1, {1, 0, 0}, 5, 0);
        // The point light is at (1, 0, 0) inside a group moved up by 3, so the copy returned is at
        // y = 3 while the original keeps y = 0.
        Lights points(keep(group({point}, nullptr, translation(0, 3, 0))));
        ASSERT_EQ(ZemListGetCount_ZemSceneObject(points.points), 1u);
        // The tree has a light but no ambient one, so the ambient sum is 0 and not the 0.05 of a
        // tree without lights.
        EXPECT_FLOAT_EQ(points.brightness, 0);
        EXPECT_FLOAT_EQ(points.ambient.a, 0) << "the average of no colours";
        ZemSceneObject copy = ZemListGetValue_ZemSceneObject(points.points, 1);
        EXPECT_NE(copy, point);
        EXPECT_NEAR(ZemSceneObject_getTranslation(copy).y, 3, 1e-6) << "copies carry the world transform";
        EXPECT_FLOAT_EQ(ZemSceneObject_getTranslation(point).y, 0);
    }
    // All outputs are optional, and a null root is accepted.
    ZemSceneObject_findLights(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(SceneObjectTest, BoundsCenterAndNormalize)
{
    // A quad of 3 x 3 marked as real size counts as a point at its translation: the box has the
    // right centre but no extent.
    ZemSceneObject realSize = keep(ZemSceneObject_makeQuad(nullptr, {0.5f, 0.25f, 0}, {0, 0, 0}, 3, 3));
    ZemSceneObject_setRealSize(realSize, true);
    ZemBox box = ZemSceneObject_bounds(realSize);
    EXPECT_FLOAT_EQ(box.center.x, 0.5f);
    EXPECT_FLOAT_EQ(box.center.y, 0.25f);
    EXPECT_FLOAT_EQ(box.size.x, 0);

    // Nothing to measure gives a zero box at the origin, for an empty group as well as for null.
    box = ZemSceneObject_bounds(keep(group({})));
    EXPECT_FLOAT_EQ(box.size.x, 0);
    EXPECT_FLOAT_EQ(box.center.x, 0);
    box = ZemSceneObject_bounds(nullptr);
    EXPECT_FLOAT_EQ(box.size.y, 0);

    // Two quads side by side: 4 x 2 x 1 with a cube behind.
    ZemSceneObject left = ZemSceneObject_makeQuad(nullptr, {-1, 0, 0}, {0, 0, 0}, 2, 2);
    ZemSceneObject right = ZemSceneObject_makeQuad(nullptr, {1, 0, 0}, {0, 0, 0}, 2, 2);
    // The unit cube is centred at z = -0.5 and reaches from -1 to 0, ending in the plane of the
    // quads. The whole is therefore 1 deep with its centre at -0.5.
    ZemSceneObject cube = ZemSceneObject_makeCube1(translation(0, 0, -0.5f), nullptr);
    // The quads span x from -2 to 2. The group's move by 2 turns that into 0 to 4, with the centre
    // at 2.
    ZemSceneObject all = keep(group({left, right, cube}, nullptr, translation(2, 0, 0)));
    box = ZemSceneObject_bounds(all);
    EXPECT_FLOAT_EQ(box.center.x, 2);
    EXPECT_FLOAT_EQ(box.size.x, 4);
    EXPECT_FLOAT_EQ(box.size.y, 2);
    EXPECT_FLOAT_EQ(box.size.z, 1);
    EXPECT_FLOAT_EQ(box.center.z, -0.5f);
    // Scales by 1 over the largest side, here 1 / 4. The translation is scaled along with it, from
    // 2 to 0.5, so the object shrinks towards the origin and not in place.
    ZemSceneObject_normalize(all);
    EXPECT_FLOAT_EQ(ZemSceneObject_getTransform(all).scale.x, 0.25f);
    EXPECT_FLOAT_EQ(ZemSceneObject_getTranslation(all).x, 0.5f);
    // Moves the box's centre to the origin and leaves the size alone.
    ZemSceneObject_center(all);
    box = ZemSceneObject_bounds(all);
    EXPECT_NEAR(box.center.x, 0, 1e-6);
    EXPECT_NEAR(box.center.z, 0, 1e-6);
    // A box without extent has no largest side to divide by.
    ZemSceneObject empty = keep(group({}, nullptr, translation(3, 0, 0)));
    ZemSceneObject_normalize(empty);
    EXPECT_FLOAT_EQ(ZemSceneObject_getTranslation(empty).x, 3) << "an empty box changes nothing";

    // The shader's object scale shrinks the box.
    ZemSceneObject circle =
        keep(ZemSceneObject_makeQuad(ZemShader_makeUnlitCircleShader(kWhite, 1), {0, 0, 0}, {0, 0, 0}, 2, 2));
    // The quad is 2 wide, and this shader's object scale halves that to 1.
    EXPECT_FLOAT_EQ(ZemSceneObject_bounds(circle).size.x, 1);
}

TEST_F(SceneObjectTest, TreeWideSettersAndCopy)
{
    Tree t = makeTree();
    keep(t.root);
    // Set at the root and applied to all below, groups included, although a group draws nothing
    // itself.
    ZemSceneObject_setBlendMode(t.root, ZemBlendMode_Multiply);
    for (ZemSceneObject o : {t.root, t.a, t.a1, t.b1, t.c})
        EXPECT_EQ(ZemSceneObject_getBlendMode(o), ZemBlendMode_Multiply);

    // Culling belongs to the mesh and not to the object, and the leaves share one quad. The setter
    // therefore has to give the objects a mesh copy first, or it would change all other users of
    // the quad.
    ZemSceneObject_setFaceCulling(t.root, ZemMesh_CullNone);
    EXPECT_EQ(ZemMesh_getFaceCulling(ZemSceneObject_getMesh(t.a1)), ZemMesh_CullNone);
    EXPECT_NE(ZemSceneObject_getMesh(t.a1), ZemMesh_makeQuad()) << "a copy, so the shared quad keeps its culling";
    EXPECT_EQ(ZemMesh_getFaceCulling(ZemMesh_makeQuad()), ZemMesh_CullBackfaces);
    // A group has no mesh, and setting the culling does not give it one.
    EXPECT_EQ(ZemSceneObject_getMesh(t.a), nullptr);

    // An id marks b1, so that its counterpart in the copy can be found.
    ZemSceneObject_setId(t.b1, 5);
    ZemSceneObject copy = keep(ZemSceneObject_copy(t.root));
    // Same names in the same order, so the copy has the same shape.
    EXPECT_EQ(visitOrder(copy), visitOrder(t.root));
    ZemSceneObject found = nullptr;
    ASSERT_TRUE(ZemSceneObject_findById(copy, 5, nullptr, &found));
    // The objects themselves are new, down to the leaves. What they refer to is shared, as the
    // pointer comparisons show.
    EXPECT_NE(found, t.b1);
    EXPECT_EQ(ZemSceneObject_getMesh(found), ZemSceneObject_getMesh(t.b1)) << "meshes are shared";
    EXPECT_EQ(ZemSceneObject_getName(found), ZemSceneObject_getName(t.b1)) << "names are shared";
    EXPECT_EQ(ZemSceneObject_copy(nullptr), nullptr);
    // Both source and copy need a holder, hence two keeps. Copying has to preserve the difference
    // between a group without a list and one with an empty list.
    ZemSceneObject noList = keep(ZemSceneObject_copy(keep(ZemSceneObject_makeGroup(nullptr, translation(1, 1, 1)))));
    EXPECT_EQ(ZemSceneObject_getChildObjects(noList), nullptr);
    EXPECT_FLOAT_EQ(ZemSceneObject_getTranslation(noList).y, 1);
    ZemSceneObject text = keep(ZemSceneObject_makeText(ZemText_make("copied"), ZemFont_makeDefault(), 1, 3));
    ZemSceneObject textCopy = keep(ZemSceneObject_copy(text));
    EXPECT_EQ(ZemSceneObject_getText(textCopy), ZemSceneObject_getText(text));
    EXPECT_FLOAT_EQ(ZemSceneObject_getTextWrapWidth(textCopy), 3);
}

// Lets a braced list of numbers be passed where meshOf wants a vector of positions.
std::vector<float> positions(std::initializer_list<float> values)
{
    return values;
}

// Builds a mesh from positions given as x, y, z triples. An empty elements vector makes a mesh
// without an element buffer. The mesh gets no texture coordinates, and its normals, if asked for,
// all point along +z. The buffers are malloc'd copies handed over to the mesh, so they are not
// freed here.
ZemMesh meshOf(const std::vector<float> &p, std::vector<unsigned> elements, ZemMesh_ElementAssemblyMethod method,
               bool withNormals)
{
    // Three floats per vertex: 15 numbers make 5 vertices.
    const unsigned n = static_cast<unsigned>(p.size() / 3);
    float *pp = static_cast<float *>(malloc(p.size() * 4));
    memcpy(pp, p.data(), p.size() * 4);
    float *nn = nullptr;
    if (withNormals) {
        nn = static_cast<float *>(malloc(p.size() * 4));
        for (unsigned i = 0; i < n; ++i)
            nn[3 * i] = 0, nn[3 * i + 1] = 0, nn[3 * i + 2] = 1;
    }
    // Stays null when there are no elements, together with a count of 0.
    unsigned *e = nullptr;
    if (!elements.empty()) {
        e = static_cast<unsigned *>(malloc(elements.size() * 4));
        memcpy(e, elements.data(), elements.size() * 4);
    }
    return ZemMesh_makeFromCPUBuffers(n, pp, nn, nullptr, nullptr, static_cast<unsigned>(elements.size()), e, method);
}

TEST_F(SceneObjectTest, Flatten)
{
    // A 5-vertex strip without elements gives three triangles, alternating winding.
    ZemSceneObject strip = ZemSceneObject_makeMesh(
        meshOf(positions({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 2, 0}), {}, ZemMesh_TriangleStrip, false), nullptr,
        translation(10, 0, 0));
    // The inner keep frees the source group and the outer one the flattened result.
    ZemSceneObject flat = keep(ZemSceneObject_flatten(keep(group({strip}))));
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(ZemSceneObject_getType(flat), ZemSceneObjectSubType_Mesh) << "one family gives a mesh object";
    ZemMesh merged = ZemSceneObject_getMesh(flat);
    unsigned count = 0, vertexCount = 0;
    unsigned *e = nullptr;
    // t starts as a non-null dummy, so finding null after the call proves that the call wrote it.
    float *p = nullptr, *nn = nullptr, *t = reinterpret_cast<float *>(1);
    ZemMesh_getCPUBuffers(merged, &vertexCount, &p, &nn, &t, nullptr, &count, &e);
    ASSERT_EQ(count, 9u);
    // A strip of n vertices gives n - 2 triangles, here 3 with 9 indices. Odd triangles swap their
    // first two corners, so 1, 2, 3 becomes 2, 1, 3; without that, every second triangle would
    // face the other way.
    EXPECT_EQ(std::vector<unsigned>(e, e + 9), (std::vector<unsigned>{0, 1, 2, 2, 1, 3, 2, 3, 4}));
    // p[3] is the x of the second vertex: 1 in the mesh plus 10 from the object's transform.
    EXPECT_FLOAT_EQ(p[3], 11) << "positions in world space";
    EXPECT_EQ(t, nullptr) << "no texture coordinates anywhere: none kept";
    ASSERT_NE(nn, nullptr);
    EXPECT_EQ(nn[0], 0.f) << "entries of meshes without normals are zero";
    EXPECT_EQ(ZemMesh_getElementAssemblyMethod(merged), ZemMesh_IndividualTriangles);

    // Triangles (a fan with elements and the shared quad) and points give a group, triangles
    // first; indices are offset by the vertices merged before.
    ZemSceneObject fan = ZemSceneObject_makeMesh(
        meshOf(positions({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}), {0, 1, 2, 3}, ZemMesh_TriangleFan, true), nullptr,
        ZemTransform_makeIdentity());
    ZemMesh pointMesh = meshOf(positions({5, 5, 5, 6, 6, 6}), {}, ZemMesh_Points, false);
    // An unusual size, so that the check below shows it was carried over to the merged mesh.
    ZemMesh_setPrimitiveSize(pointMesh, 0.25);
    ZemSceneObject points = ZemSceneObject_makeMesh(pointMesh, nullptr, ZemTransform_makeIdentity());
    // The points come first in the source, yet the result lists the triangles first: the parts are
    // ordered by family and not by appearance.
    ZemSceneObject both = keep(ZemSceneObject_flatten(keep(group({points, fan, leaf("quad")}))));
    ASSERT_EQ(ZemSceneObject_getType(both), ZemSceneObjectSubType_Group);
    ZemList_ZemSceneObject parts = ZemSceneObject_getChildObjects(both);
    ASSERT_EQ(ZemListGetCount_ZemSceneObject(parts), 2u);
    ZemMesh triangles = ZemSceneObject_getMesh(ZemListGetValue_ZemSceneObject(parts, 1));
    ZemMesh pointsMerged = ZemSceneObject_getMesh(ZemListGetValue_ZemSceneObject(parts, 2));
    EXPECT_EQ(ZemMesh_getElementAssemblyMethod(pointsMerged), ZemMesh_Points);
    EXPECT_DOUBLE_EQ(ZemMesh_getPrimitiveSize(pointsMerged), 0.25);
    EXPECT_EQ(ZemSceneObject_getShader(ZemListGetValue_ZemSceneObject(parts, 1)), ZemShader_makeDefaultShader());
    // Fan and quad have 4 vertices each, so 8 in all, and two triangles each, so 12 indices.
    ZemMesh_getCPUBuffers(triangles, &vertexCount, nullptr, nullptr, &t, nullptr, &count, &e);
    EXPECT_EQ(vertexCount, 8u);
    ASSERT_EQ(count, 12u);
    // The fan 0, 1, 2, 3 becomes 0, 1, 2 and 0, 2, 3. The quad's own indices 2, 0, 1, 1, 3, 2 are
    // raised by the fan's 4 vertices to 6, 4, 5, 5, 7, 6.
    EXPECT_EQ(std::vector<unsigned>(e, e + 12), (std::vector<unsigned>{0, 1, 2, 0, 2, 3, 6, 4, 5, 5, 7, 6}));
    ASSERT_NE(t, nullptr) << "the quad has texture coordinates";
    // Once one mesh has texture coordinates the merged mesh needs an entry for all vertices. The
    // fan was merged first and has none, so the array starts with zeros.
    EXPECT_EQ(t[0], 0.f) << "the fan's entries are zero";

    // A tree without any mesh to merge gives null and not an empty group.
    EXPECT_EQ(ZemSceneObject_flatten(keep(group({ZemSceneObject_makeDefaultCamera()}))), nullptr);
    EXPECT_EQ(ZemSceneObject_flatten(nullptr), nullptr);
}

TEST_F(SceneObjectTest, StatisticsAndGroupSummary)
{
    // One shader for both meshes: the summary is expected to list it once and not once per object.
    ZemShader shader = ZemShader_make_ZemColor(kWhite);
    ZemSceneObject g = keep(group({ZemSceneObject_makeMesh(ZemMesh_makeQuad(), shader, ZemTransform_makeIdentity()),
                                   ZemSceneObject_makeMesh(ZemMesh_makeQuad(), shader, ZemTransform_makeIdentity())}));
    uint64_t descendants = 0, vertices = 0, elements = 0;
    // The root is not its own descendant, so two quads give 2 descendants, 2 x 4 = 8 vertices and
    // 2 x 6 = 12 elements.
    ZemSceneObject_getStatistics(g, &descendants, &vertices, &elements);
    EXPECT_EQ(descendants, 2u);
    EXPECT_EQ(vertices, 8u);
    EXPECT_EQ(elements, 12u);
    // Taken from the transform's own summary, so this test does not depend on how a transform is
    // worded.
    const std::string transform = take(ZemTransform_getSummary(ZemTransform_makeIdentity()));
    // The first line counts the group alone, which has no mesh. The totals appear further down
    // because there are descendants.
    EXPECT_EQ(take(ZemSceneObject_getSummary(g)),
              "<div>0 vertices, 0 elements</div><div>" + transform +
                  "</div><div>ID 0</div><div>2 child objects</div><div>2 descendants</div>"
                  "<div>Total, including descendants:</div><div>8 vertices, 12 elements</div>"
                  "<div>Shaders:<ul><li>" +
                  std::string(shader->name) + "</li></ul></div>");

    ZemSceneObject mesh = keep(named(ZemSceneObject_makeMesh(ZemMesh_makeQuad(), shader, translation(0, 0, 0)), "m"));
    ZemSceneObject_setId(mesh, 9);
    // With no children, the descendant count and the totals are left out.
    EXPECT_EQ(take(ZemSceneObject_getSummary(mesh)),
              "<div>Object named \"m\"</div><div>4 vertices, 6 elements</div><div>" +
                  take(ZemTransform_getSummary(translation(0, 0, 0))) +
                  "</div><div>ID 9</div><div>0 child objects</div><div>Shaders:<ul><li>" + std::string(shader->name) +
                  "</li></ul></div>");
    // A single child and descendant are written in the singular.
    ZemSceneObject one = keep(group({leaf("x")}));
    EXPECT_NE(take(ZemSceneObject_getSummary(one)).find("<div>1 child object</div><div>1 descendant</div>"),
              std::string::npos);
    EXPECT_EQ(take(ZemSceneObject_getSummary(nullptr)), "No object");
    EXPECT_EQ(take(ZemSceneObject_getSummary(keep(ZemSceneObject_makeEmpty()))), "No object");
}

TEST_F(SceneObjectTest, SummariesOfCamerasLightsAndText)
{
    ZemSceneObject camera = keep(ZemSceneObject_makePerspectiveCamera(
        ZemText_make("cam"), ZemTransform_makeEuler({1, 2, 3}, {0, 0, 0}, {1, 1, 1}), 90, 0.5f, 20));
    const std::string point = take(ZemPoint3d_getSummary(ZemPoint3d_make(1, 2, 3)));
    // The expected rotation uses negative zeros. The summaries are compared as text, where 0 and
    // -0 may read differently.
    const std::string rotated = take(ZemPoint3d_getSummary(ZemPoint3d_make(-0.f, -0.f, -0.f)));
    EXPECT_EQ(take(ZemSceneObject_getSummary(camera)),
              "<div>Camera-perspective named \"cam\"</div><div>At (" + point + ")</div><div>Rotated (" + rotated +
                  ")</div><div>90° field of view</div><div>Shows objects between depth 0.5 and 20</div>");
    ZemSceneObject ortho =
        keep(ZemSceneObject_makeOrthographicCamera(nullptr, ZemTransform_makeIdentity(), 2.5f, 1, 2));
    // A missing name is written as an empty one.
    EXPECT_NE(take(ZemSceneObject_getSummary(ortho)).find("named \"\"</div>"), std::string::npos);
    EXPECT_NE(take(ZemSceneObject_getSummary(ortho)).find("<div>2.5 unit width</div>"), std::string::npos);

    // The cone is given as pi / 4 in radians, and the summary shows it as 45 degrees.
    ZemSceneObject spot =
        keep(ZemSceneObject_makeSpotlight({1, 0, 0, 1}, 0.5f, 3.141592653589793f / 4, 7, 0.25f, translation(1, 2, 3)));
    const std::string spotSummary = take(ZemSceneObject_getSummary(spot));
    // rfind with start 0 can match at the very beginning only, so this is a prefix test. It stops
    // at the direction, whose digits are not fixed here.
    EXPECT_EQ(spotSummary.rfind("<div>Light-spot</div><div>Color " +
                                    take(ZemColor_getShortSummary(ZemColor{1, 0, 0, 1})) +
                                    "</div><div>Brightness 0.5</div><div>Position (" + point +
                                    ")</div><div>Range 7 units (0.25 sharpness)</div><div>Direction (",
                                0),
              0u)
        << spotSummary;
    EXPECT_NE(spotSummary.find("<div>Cone 45°</div>"), std::string::npos) << spotSummary;
    ZemSceneObject ambient = keep(ZemSceneObject_makeAmbientLight(kWhite, 1));
    const std::string ambientSummary = take(ZemSceneObject_getSummary(ambient));
    // Ambient light has no place or direction, so its summary has no such lines.
    EXPECT_EQ(ambientSummary.find("Position"), std::string::npos);
    EXPECT_EQ(ambientSummary.rfind("<div>Light-ambient</div>", 0), 0u);

    ZemSceneObject text = keep(ZemSceneObject_makeText(ZemText_make("Hi"), ZemFont_makeDefault(), 0, 0));
    ZemSceneObject_setTranslation(text, ZemPoint3d_make(0.5f, -1, 0));
    ZemSceneObject_setId(text, 12);
    // Shows x and y only, without trailing zeros. The font's summary runs straight into "at" with
    // no space added in between.
    EXPECT_EQ(take(ZemSceneObject_getSummary(text)), "<div>\"Hi\"</div><div>" +
                                                         take(ZemFont_getSummary(ZemFont_makeDefault())) +
                                                         "at (0.5,-1)</div><div>ID 12</div>");
    ZemSceneObject noText = keep(ZemSceneObject_makeText(nullptr, ZemFont_makeDefault(), 0, 0));
    EXPECT_EQ(take(ZemSceneObject_getSummary(noText)).rfind("<div>\"\"</div>", 0), 0u);
}

// Writes an object to its JSON text and reads it back, checking on the way that json-c accepts the
// text. Meshes are written as pointers, so the original has to stay alive until the result was
// read. The result is not retained: the caller keeps it.
ZemSceneObject roundTrip(ZemSceneObject object)
{
    char *text = ZemSceneObject_getString(object);
    json_object *parsed = json_tokener_parse(text);
    EXPECT_NE(parsed, nullptr) << "the text parses: " << text;
    json_object_put(parsed);
    ZemSceneObject back = ZemSceneObject_makeFromString(text);
    free(text);
    return back;
}

TEST_F(SceneObjectTest, JsonRoundTripsOfEveryKind)
{
    ZemShader shader = ZemShader_make_ZemColor(kWhite);
    ZemMesh mesh = ZemMesh_makePlane(3, 3);
    ZemSceneObject meshObject = named(ZemSceneObject_makeMesh(mesh, shader, translation(1, 2, 3)), "mesh");
    ZemSceneObject_setBlendMode(meshObject, ZemBlendMode_Multiply);
    ZemSceneObject_setRealSize(meshObject, true);
    ZemSceneObject text = ZemSceneObject_makeText(ZemText_make("words"), ZemFont_makeDefault(), 1, 0.5f);
    // A text object can carry a mesh as well, and the round trip has to bring back both.
    ZemSceneObject_setMesh(text, mesh);
    // The checks after the loop use rows 0, 1 and 3 by index, so the order of these rows matters.
    struct Row {
        const char *id;
        ZemSceneObject object;
    } rows[] = {
        {"group", group({leaf("a"), nullptr, group({})}, "g", translation(0, 1, 0))},
        {"group without list", ZemSceneObject_makeGroup(nullptr, ZemTransform_makeIdentity())},
        {"mesh", meshObject},
        {"perspective", ZemSceneObject_makePerspectiveCamera(ZemText_make("p"), translation(0, 0, 2), 60, 0.5f, 50)},
        {"stereo", ZemSceneObject_makeStereoCamera(ZemText_make("s"), translation(0, 0, 2), 60, 0.5f, 50, 3, 0.1f)},
        {"orthographic", ZemSceneObject_makeOrthographicCamera(ZemText_make("o"), translation(0, 0, 2), 2, 0.5f, 50)},
        {"fisheye", ZemSceneObject_makeFisheyeCamera(ZemText_make("f"), translation(5, 5, 5), 180, 0.2f, 0.9f)},
        {"ambient", ZemSceneObject_makeAmbientLight({1, 0.5f, 0, 1}, 0.3f)},
        {"point", ZemSceneObject_makePointLight({0, 1, 0, 1}, 0.8f, {1, 2, 3}, 4, 0.5f)},
        {"spot", ZemSceneObject_makeSpotlight({0, 0, 1, 1}, 0.6f, 0.5f, 9, 0.75f, translation(0, 1, 0))},
        {"text", text},
    };
    for (Row &row : rows) {
        keep(row.object);
        // 4294967297 is 2^32 + 1: an id cut to 32 bits on the way would come back as 1.
        ZemSceneObject_setId(row.object, 4294967297ull);
        ZemSceneObject back = roundTrip(row.object);
        ASSERT_NE(back, nullptr) << row.id;
        keep(back);
        EXPECT_EQ(ZemSceneObject_getType(back), ZemSceneObject_getType(row.object)) << row.id;
        EXPECT_EQ(ZemSceneObject_getId(back), 4294967297ull) << row.id << ": all 64 bits of the id";
        EXPECT_EQ(take(ZemSceneObject_getString(back)).size() > 0, true);
        // Writing the object read back gives the same text, except for names the kind drops.
        if (ZemSceneObject_getType(row.object) != ZemSceneObjectSubType_Group &&
            ZemSceneObject_getType(row.object) != ZemSceneObjectSubType_Text) {
            EXPECT_EQ(take(ZemSceneObject_getString(back)), take(ZemSceneObject_getString(row.object))) << row.id;
        }
        // Read for all kinds alike. A kind without the field answers its default on both sides, so
        // the comparison holds there too.
        EXPECT_FLOAT_EQ(ZemSceneObject_getCameraFieldOfView(back), ZemSceneObject_getCameraFieldOfView(row.object))
            << row.id;
        EXPECT_FLOAT_EQ(ZemSceneObject_getLightSharpness(back), ZemSceneObject_getLightSharpness(row.object)) << row.id;
    }
    // The group: its null child and its empty group come back in place; its name does not.
    ZemSceneObject g = roundTrip(rows[0].object);
    keep(g);
    ZemList_ZemSceneObject children = ZemSceneObject_getChildObjects(g);
    // A reader that skipped null entries would give 2 here and move the empty group to the wrong
    // position.
    ASSERT_EQ(ZemListGetCount_ZemSceneObject(children), 3u);
    EXPECT_STREQ(ZemSceneObject_getName(ZemListGetValue_ZemSceneObject(children, 1)), "a");
    EXPECT_EQ(ZemListGetValue_ZemSceneObject(children, 2), nullptr);
    ZemSceneObject emptyGroup = ZemListGetValue_ZemSceneObject(children, 3);
    EXPECT_EQ(ZemSceneObject_getType(emptyGroup), ZemSceneObjectSubType_Group);
    EXPECT_EQ(ZemListGetCount_ZemSceneObject(ZemSceneObject_getChildObjects(emptyGroup)), 0u);
    // An empty list and no list are written differently: this group has a list of 0 entries, while
    // the one without a list comes back without one.
    EXPECT_NE(ZemSceneObject_getChildObjects(emptyGroup), nullptr);
    EXPECT_EQ(ZemSceneObject_getName(g), nullptr);
    EXPECT_FLOAT_EQ(ZemSceneObject_getTranslation(g).y, 1);
    ZemSceneObject noList = keep(roundTrip(rows[1].object));
    EXPECT_EQ(ZemSceneObject_getChildObjects(noList), nullptr);

    ZemSceneObject m = keep(roundTrip(meshObject));
    // The very same mesh, not an equal one, since the JSON holds its pointer.
    EXPECT_EQ(ZemSceneObject_getMesh(m), mesh);
    EXPECT_EQ(ZemSceneObject_getShader(m), shader);
    EXPECT_STREQ(ZemSceneObject_getName(m), "mesh");
    EXPECT_EQ(ZemSceneObject_getBlendMode(m), ZemBlendMode_Multiply);
    EXPECT_TRUE(ZemSceneObject_isRealSize(m));
    ZemSceneObject t = keep(roundTrip(text));
    EXPECT_STREQ(ZemSceneObject_getText(t), "words");
    EXPECT_EQ(ZemSceneObject_getMesh(t), mesh);
    EXPECT_TRUE(ZemSceneObject_shouldTextScaleWithScene(t));
    EXPECT_FLOAT_EQ(ZemSceneObject_getTextWrapWidth(t), 0.5f);
    EXPECT_STREQ(ZemSceneObject_getName(keep(roundTrip(rows[3].object))), "p");
}

TEST_F(SceneObjectTest, JsonReadingCases)
{
    // Texts to read and whether they should give no object. The last row shows that a type alone
    // is enough: all other fields have defaults.
    struct Row {
        const char *id;
        const char *json;
        bool isNull;
    } rows[] = {
        {"empty type", R"({"type":"empty","name":"x","transform":"identity"})", true},
        {"no type", R"({"name":"x"})", true},
        {"unknown type", R"({"type":"teapot"})", true},
        {"type not a text", R"({"type":2})", true},
        {"not an object", R"([1,2,3])", true},
        {"not JSON", "{{{", true},
        {"null", "null", true},
        {"unknown pointer", R"({"pointer":12345})", true},
        {"mesh", R"({"type":"mesh"})", false},
    };
    for (const Row &row : rows) {
        ZemSceneObject o = ZemSceneObject_makeFromString(row.json);
        EXPECT_EQ(o == nullptr, row.isNull) << row.id;
        // The object read has no holder yet, so it is kept in order to be freed.
        if (o) {
            keep(o);
        }
    }

    ZemSceneObject point = keep(ZemSceneObject_makeFromString(
        R"({"type":"light-point","name":"mine","lightSharpness":2,"lightBrightness":1,"lightRange":3,)"
        R"("transform":{"translation":[1,2,3],"eulerRotation":[1,0,0],"scale":[2,2,2]}})"));
    // Lights of this kind get their fixed name, whatever the JSON says.
    EXPECT_STREQ(ZemSceneObject_getName(point), "Point Light");
    // The reader applies the same clamp as the maker: 2 becomes 1.
    EXPECT_FLOAT_EQ(ZemSceneObject_getLightSharpness(point), 1);
    EXPECT_FLOAT_EQ(ZemSceneObject_getTranslation(point).y, 2);
    EXPECT_FLOAT_EQ(ZemSceneObject_getTransform(point).scale.x, 1) << "only the translation is kept";

    ZemSceneObject fisheye = keep(ZemSceneObject_makeFromString(
        R"({"type":"camera-fisheye","cameraDistanceMin":5,"cameraDistanceMax":6,"cameraFieldOfView":100})"));
    // The distances in the text (5 and 6) are ignored in favour of the fixed range, and the writer
    // leaves them out.
    EXPECT_FLOAT_EQ(ZemSceneObject_getCameraDistanceMin(fisheye), 0);
    EXPECT_FLOAT_EQ(ZemSceneObject_getCameraDistanceMax(fisheye), 1000);
    const std::string fisheyeJson = take(ZemSceneObject_getString(fisheye));
    EXPECT_EQ(fisheyeJson.find("Distance"), std::string::npos) << fisheyeJson;

    ZemSceneObject text = keep(ZemSceneObject_makeFromString(R"({"type":"text","text":"hi"})"));
    // A text without a wrap width is not wrapped: the default is infinity and not 0. JSON has no
    // number for infinity, so the way back checks that the writer expresses it in a form the
    // reader knows.
    EXPECT_TRUE(std::isinf(ZemSceneObject_getTextWrapWidth(text)));
    ZemSceneObject textBack = keep(roundTrip(text));
    EXPECT_TRUE(std::isinf(ZemSceneObject_getTextWrapWidth(textBack))) << "an infinite wrap width survives";

    ZemSceneObject normal = keep(leaf("n"));
    const std::string normalJson = take(ZemSceneObject_getString(normal));
    // The normal blend mode is left out of the text, and a text without the field reads back as
    // normal.
    EXPECT_EQ(normalJson.find("blendMode"), std::string::npos);
    // Fixes the order of the first keys: id, type, then mesh.
    EXPECT_EQ(normalJson.rfind(R"({"id":0,"type":"mesh","mesh":{"pointer":)", 0), 0u) << normalJson;
    EXPECT_EQ(ZemSceneObject_getBlendMode(keep(roundTrip(normal))), ZemBlendMode_Normal);
    EXPECT_EQ(take(ZemSceneObject_getString(keep(ZemSceneObject_makeAmbientLight(kWhite, 1)))).find("transform"),
              std::string::npos);
    EXPECT_EQ(ZemSceneObject_getJson(nullptr), nullptr);
    // A null object has no JSON value, which prints as the text "null".
    EXPECT_EQ(take(ZemSceneObject_getString(nullptr)), "null");

    // The same-process form answers live objects only.
    ZemSceneObject live = keep(leaf("live"));
    // The address as a plain decimal number, the form the reader takes.
    const std::string pointer = "{\"pointer\":" + std::to_string(reinterpret_cast<uintptr_t>(live)) + "}";
    EXPECT_EQ(ZemSceneObject_makeFromString(pointer.c_str()), live);
    ZemSceneObject gone = ZemSceneObject_makeEmpty();
    ZemSceneObject_retain(gone);
    // Built while the object is still alive. The release below frees it, and the reader must then
    // refuse the number without touching the memory behind it.
    const std::string gonePointer = "{\"pointer\":" + std::to_string(reinterpret_cast<uintptr_t>(gone)) + "}";
    ZemSceneObject_release(gone);
    log.clear();
    EXPECT_EQ(ZemSceneObject_makeFromString(gonePointer.c_str()), nullptr);
    EXPECT_TRUE(log.contains("is not a scene object"));
}

/// What every walk of the scene object gives for one tree.
struct Walks {
    // Names recorded by visit and apply on the tree, and by visit on its copy.
    std::vector<std::string> visited, applied, copyVisited;
    uint64_t descendants = 0;
    // Both start as true while the tests expect false, so a search that did not run cannot pass
    // for one that found nothing.
    bool foundAbsent = true, foundCamera = true;
    uint64_t pointLights = 0;
    ZemBox box{};
    std::string summary, json;
    bool flattened = false;
};

/// Every walk, those that only count first: a walk that goes round then spins instead of
/// growing memory without end (the visit stops itself after 1000 objects, the others keep
/// at most that many names).
Walks walkEverywhere(ZemSceneObject root)
{
    Walks w;
    w.visited = visitOrder(root, 1000);
    ZemSceneObject_apply(
        root,
        [](ZemSceneObject o, const float *, void *c) {
            auto &names = *static_cast<std::vector<std::string> *>(c);
            // apply cannot be stopped by its callback, so the limit is on what is stored.
            if (names.size() < 1000)
                names.push_back(ZemSceneObject_getName(o) ? ZemSceneObject_getName(o) : "?");
        },
        &w.applied);
    // The vertex and element counts are not wanted, and null skips them.
    ZemSceneObject_getStatistics(root, &w.descendants, nullptr, nullptr);
    ZemSceneObject found = nullptr;
    // None of the trees holds such a name, id or spotlight, so no search can end early on a hit
    // and all three have to cover the whole tree. With || a later search runs only if those before
    // it missed.
    w.foundAbsent = ZemSceneObject_find(root, "absent", nullptr, &found) ||
                    ZemSceneObject_findById(root, 987654, nullptr, &found) ||
                    ZemSceneObject_findWithType(root, ZemSceneObjectSubType_Spotlight, nullptr, &found);
    w.foundCamera = ZemSceneObject_findCamera(root, nullptr, &found);
    ZemColor ambient;
    float brightness;
    ZemList_ZemSceneObject points = nullptr, spots = nullptr;
    ZemSceneObject_findLights(root, &ambient, &brightness, &points, &spots);
    w.pointLights = ZemListGetCount_ZemSceneObject(points);
    // A list without a holder is freed by a retain followed by a release. Nothing but the count is
    // needed from it.
    ZemList_ZemSceneObject_retain(points), ZemList_ZemSceneObject_release(points);
    ZemList_ZemSceneObject_retain(spots), ZemList_ZemSceneObject_release(spots);
    w.box = ZemSceneObject_bounds(root);
    w.summary = take(ZemSceneObject_getSummary(root));
    w.json = take(ZemSceneObject_getString(root));
    ZemSceneObject copy = ZemSceneObject_copy(root);
    // Held while it is visited, then freed. A copy that contained a loop would hold itself and
    // stay alive after this release.
    ZemSceneObject_retain(copy);
    w.copyVisited = visitOrder(copy, 1000);
    ZemSceneObject_release(copy);
    ZemSceneObject flat = ZemSceneObject_flatten(root);
    w.flattened = flat != nullptr;
    // Follows the null check above, as flatten may give no object.
    ZemSceneObject_retain(flat);
    ZemSceneObject_release(flat);
    // Changes the tree, so it runs after the walks whose results are kept. Neither it nor the dump
    // gives a value: they only have to end.
    ZemSceneObject_setBlendMode(root, ZemBlendMode_Multiply);
    ZemSceneObject_dump(root);
    return w;
}

// A group that contains itself, once or several times, directly or through another group:
// every walk meets it again on its own way down and stops there, with a log line, so each
// walk ends at once (a depth cut alone would follow each of the exponentially many ways
// round) and walks every object once through each of its places. The walks run on a worker
// with a generous bound, so that a walk that goes round fails instead of hanging the suite.
TEST_F(SceneObjectTest, TreesThatContainThemselvesAreWalkedOnceThroughEachPlace)
{
    using V = std::vector<std::string>;
    // loop: [inside, loop] (moved, so that the object's boxes differ with the matrix).
    ZemSceneObject once = keep(group({leaf("inside")}, "once", translation(1, 0, 0)));
    // twice: [inside, twice, twice]; pair: a = [b, b], b = [a, a, inside].
    ZemSceneObject twice = keep(group({leaf("inside")}, "twice", translation(1, 0, 0)));
    // Starts with an empty list and not without one, because the loop below appends to it.
    ZemSceneObject b = group({}, "b", translation(0, 1, 0));
    ZemSceneObject a = keep(group({b, b}, "a"));
    // A group cannot be in its own list before it exists, so the rows name what to append to which
    // holder, and the test closes the loops just before the walks.
    const struct {
        const char *id;
        ZemSceneObject root;
        std::vector<std::pair<ZemSceneObject, std::vector<ZemSceneObject>>> add;
        V visited, applied;
        // Counts the places in the lists, including those where a repeated group is met but not
        // entered. The first row has inside and the loop, 2. The second has inside and two loops,
        // 3. In the third, a has two places and b is walked through both of them with three places
        // each: 2 + 2 x 3 = 8.
        uint64_t descendants;
    } rows[] = {
        {"holds itself once", once, {{once, {once}}}, V{"once", "inside"}, V{"once", "inside"}, 2},
        {"holds itself twice", twice, {{twice, {twice, twice}}}, V{"twice", "inside"}, V{"twice", "inside"}, 3},
        {"two groups hold each other twice",
         a,
         {{b, {a, a, leaf("inside")}}},
         V{"a", "b", "b", "inside", "inside"},
         V{"a", "b", "inside", "b", "inside"},
         8},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.id);
        for (const auto &[holder, items] : row.add)
            for (ZemSceneObject item : items)
                ZemListAppendValue_ZemSceneObject(ZemSceneObject_getChildObjects(holder), item);
        // Cleared per row, so the message about the loop has to come from this row's walks.
        log.clear();
        Walks w;
        zemtest::finishesWithin(row.id, 120, [&] { w = walkEverywhere(row.root); });
        EXPECT_EQ(w.visited, row.visited);
        EXPECT_EQ(w.applied, row.applied);
        EXPECT_EQ(w.copyVisited, row.visited) << "the copy holds no loop: the same objects once each";
        EXPECT_EQ(w.descendants, row.descendants);
        EXPECT_FALSE(w.foundAbsent);
        EXPECT_FALSE(w.foundCamera);
        EXPECT_EQ(w.pointLights, 3u) << "the default light set";
        // Following a loop would apply the group's move by 1 along x once more, put another quad
        // beside the first and widen the box.
        EXPECT_NEAR(w.box.size.x, 1, 1e-6);
        EXPECT_TRUE(w.flattened);
        EXPECT_LT(w.summary.size(), 2000u) << w.summary;
        EXPECT_LT(w.json.size(), 4000u) << "the repeated group is written as null";
        EXPECT_NE(w.json.find("null"), std::string::npos) << w.json;
        EXPECT_TRUE(log.contains("contains itself"));
        // The loop must be recognised as such. Ending through the depth limit would also stop the
        // walk, but far too late for groups that hold each other twice.
        EXPECT_FALSE(log.contains("deeper than"));
        // Break the loops so that the trees can be freed.
        for (const auto &[holder, items] : row.add)
            for (size_t i = 0; i < items.size(); ++i)
                ZemListRemoveLastValue_ZemSceneObject(ZemSceneObject_getChildObjects(holder));
    }
}

// A tree deeper than the depth limit that does not contain itself is cut there, with a log
// line, and every walk ends.
TEST_F(SceneObjectTest, TreesDeeperThanTheLimitAreCut)
{
    ZemSceneObject chain = leaf("bottom");
    // Wraps the leaf in 10 groups more than the limit, so the leaf is well beyond the cut however
    // the levels are counted.
    for (int i = 0; i < ZemSceneObject_maximumDepth + 10; ++i)
        chain = group({chain}, "level");
    keep(chain);
    log.clear();
    const size_t visited = visitOrder(chain).size();
    // Each level holds a single object, so the number visited is the number of levels walked.
    EXPECT_EQ(visited, size_t(ZemSceneObject_maximumDepth));
    EXPECT_TRUE(log.contains("deeper than"));
    uint64_t descendants = 0;
    ZemSceneObject_getStatistics(chain, &descendants, nullptr, nullptr);
    // A loose lower bound: the count has to go far down but need not match the visit's limit
    // exactly.
    EXPECT_GT(descendants, 100u);
    ZemSceneObject found = nullptr;
    EXPECT_FALSE(ZemSceneObject_find(chain, "bottom", nullptr, &found)) << "beyond the cut";
    // Writing JSON also walks the tree and has to return a value for the part above the cut.
    json_object *js = ZemSceneObject_getJson(chain);
    EXPECT_NE(js, nullptr);
    json_object_put(js);
    // The copy has no other holder, so retaining and releasing it frees the whole chain.
    ZemSceneObject copy = ZemSceneObject_copy(chain);
    ZemSceneObject_retain(copy);
    ZemSceneObject_release(copy);
}

TEST_F(SceneObjectTest, ListsOfSceneObjectsAndLayers)
{
    ZemList_ZemLayer layers = ZemListCreate_ZemLayer();
    ZemList_ZemLayer_retain(layers);
    // A layer is a scene object here, so leaf() can supply one.
    ZemLayer layer = leaf("layer");
    ZemListAppendValue_ZemLayer(layers, layer);
    ZemListAppendValue_ZemLayer(layers, nullptr);
    // The list is the layer's only holder, so releasing the list at the end frees it.
    EXPECT_EQ(ZemHeap_getReferenceCount(layer), 1) << "the list keeps the layer alive";
    char *text = ZemList_ZemLayer_getString(layers);
    ZemList_ZemLayer back = ZemList_ZemLayer_makeFromString(text);
    free(text);
    ZemList_ZemLayer_retain(back);
    ASSERT_EQ(ZemListGetCount_ZemLayer(back), 2u);
    EXPECT_STREQ(ZemSceneObject_getName(ZemListGetValue_ZemLayer(back, 1)), "layer");
    // The null entry keeps its place through the text instead of being dropped, and the summary
    // shows it as "No object".
    EXPECT_EQ(ZemListGetValue_ZemLayer(back, 2), nullptr);
    const std::string summary = take(ZemList_ZemLayer_getSummary(back));
    EXPECT_NE(summary.find("No object"), std::string::npos) << summary;
    ZemList_ZemLayer_release(back);
    ZemList_ZemLayer_release(layers);

    // An entry of an unknown type reads as null but still counts, so the list has 3 entries.
    ZemList_ZemSceneObject objects = ZemList_ZemSceneObject_makeFromString(R"([{"type":"group"},null,{"type":"x"}])");
    ZemList_ZemSceneObject_retain(objects);
    EXPECT_EQ(ZemListGetCount_ZemSceneObject(objects), 3u);
    EXPECT_EQ(ZemSceneObject_getType(ZemListGetValue_ZemSceneObject(objects, 1)), ZemSceneObjectSubType_Group);
    ZemList_ZemSceneObject_release(objects);
}

}  // namespace
