// Meshes on the real shared GL context: upload and readback, copies sharing pool buffers,
// element validation, counts, the shared meshes, forms and the lazy-read lock.
#include "type/ZemMesh.h"

#include "platform/ZemGlContext.h"
#include "platform/ZemGlPool.h"
#include "type/ZemSceneTestFixture.h"
#include "type/list/ZemList_ZemColor.h"
#include "type/list/ZemList_ZemPoint2d.h"
#include "type/list/ZemList_ZemPoint3d.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using zemtest::SceneTest;

// Copies into malloc memory because the mesh takes over the arrays it is given, so the tests do
// not free them. An empty vector gives null, which is how a mesh is told that a section is absent.
// The memcpy limits T to trivially copyable types.
template <class T>
T *heapCopy(const std::vector<T> &values)
{
    if (values.empty())
        return nullptr;
    T *p = static_cast<T *>(malloc(values.size() * sizeof(T)));
    memcpy(p, values.data(), values.size() * sizeof(T));
    return p;
}

// Steps of 0.25 from starts that are exact in binary give exact floats, so arrays can be compared
// byte by byte. Different starts keep the sections apart, so a section read from the wrong offset
// shows up.
std::vector<float> ramp(size_t count, float start)
{
    std::vector<float> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = start + 0.25f * static_cast<float>(i);
    return values;
}

// An empty expectation means the section must be absent, that is, null. The ASSERT leaves only
// this helper, which keeps memcmp away from a null pointer while the calling test goes on.
template <class T>
void expectArray(const T *actual, const std::vector<T> &expected, const char *what)
{
    if (expected.empty()) {
        EXPECT_EQ(actual, nullptr) << what;
        return;
    }
    ASSERT_NE(actual, nullptr) << what;
    EXPECT_EQ(0, memcmp(actual, expected.data(), expected.size() * sizeof(T))) << what;
}

using MeshTest = SceneTest;

TEST_F(MeshTest, MethodKeysModesAndCulling)
{
    // The last two rows lie outside the enum on either side. They get the key "unknown" and are
    // drawn as separate triangles.
    struct Row {
        int method;
        const char *key;
        unsigned glMode;
    } rows[] = {
        {0, "individualTriangles", GL_TRIANGLES},
        {1, "triangleStrip", GL_TRIANGLE_STRIP},
        {2, "triangleFan", GL_TRIANGLE_FAN},
        {3, "individualLines", GL_LINES},
        {4, "lineStrip", GL_LINE_STRIP},
        {5, "points", GL_POINTS},
        {6, "unknown", GL_TRIANGLES},
        {-1, "unknown", GL_TRIANGLES},
    };
    for (const Row &row : rows) {
        auto method = static_cast<ZemMesh_ElementAssemblyMethod>(row.method);
        EXPECT_STREQ(ZemMesh_cStringForElementAssemblyMethod(method), row.key) << row.method;
        // Only 0 to 5 can be read back: 6 and -1 share one key, so the key cannot tell which of
        // them it came from.
        if (row.method >= 0 && row.method <= 5) {
            EXPECT_EQ(ZemMesh_elementAssemblyMethodFromCString(row.key), method) << row.key;
        }
        // No vertices and no buffers are needed here, as the draw mode depends on the method
        // alone.
        ZemMesh mesh = ZemMesh_makeFromGPUBuffers(0, 0, 0, 0, 0, 0, 0, 0, 0, method);
        EXPECT_EQ(ZemMesh_getGlMode(mesh), row.glMode) << row.method;
        // A mesh is made without a reference, so a retain followed by a release destroys it.
        ZemMesh_retain(mesh);
        ZemMesh_release(mesh);
    }
    EXPECT_EQ(ZemMesh_elementAssemblyMethodFromCString("nonsense"), ZemMesh_IndividualTriangles);
    EXPECT_EQ(ZemMesh_elementAssemblyMethodFromCString(nullptr), ZemMesh_IndividualTriangles);
    // 0 is also the value of GL_POINTS, so this result alone does not tell a null mesh from a mesh
    // of points.
    EXPECT_EQ(ZemMesh_getGlMode(nullptr), 0u);

    ZemMesh mesh = ZemMesh_makeFromGPUBuffers(0, 0, 0, 0, 0, 0, 0, 0, 0, ZemMesh_IndividualTriangles);
    ZemMesh_retain(mesh);
    EXPECT_EQ(ZemMesh_getFaceCulling(mesh), ZemMesh_CullBackfaces) << "back faces at creation";
    // The settings 0 and 3 both give 0, which names no face in GL.
    const struct {
        int culling;
        unsigned gl;
    } culls[] = {{0, 0}, {1, GL_BACK}, {2, GL_FRONT}, {3, 0}};
    for (auto c : culls) {
        ZemMesh_setFaceCulling(mesh, static_cast<ZemMesh_FaceCulling>(c.culling));
        EXPECT_EQ(ZemMesh_getFaceCullingGL(mesh), c.gl) << c.culling;
    }
    EXPECT_EQ(ZemMesh_getFaceCullingGL(nullptr), 0u);
    ZemMesh_release(mesh);
}

TEST_F(MeshTest, CountsByMethod)
{
    // Complete elements leave out the unfinished tail: 7 vertices as triangles give 6, for 2
    // triangles. Splitting gives each primitive in a strip or fan its own corners: a strip of 5
    // has 3 triangles and needs 9 vertices, and a line strip of 3 has 2 lines and needs 4. Methods
    // that are already separate keep their raw vertex count, 7 in the first row, tail included.
    struct Row {
        int method;
        unsigned c;
        unsigned long complete, primitives, splitVertices;
    } rows[] = {
        {0, 7, 6, 2, 7}, {0, 2, 0, 0, 2}, {1, 5, 5, 3, 9}, {1, 2, 0, 0, 0}, {2, 6, 6, 4, 12}, {2, 1, 0, 0, 0},
        {3, 5, 4, 2, 5}, {4, 3, 3, 2, 4}, {4, 1, 0, 0, 0}, {5, 4, 4, 4, 4}, {0, 0, 0, 0, 0},  {9, 6, 0, 0, 0},
    };
    // One float more than needed is handed over, because heapCopy turns an empty vector into null
    // and the row with 0 vertices would otherwise have no positions array.
    for (const Row &row : rows) {
        // Counted by vertices (no elements): positions are all zero.
        ZemMesh mesh =
            ZemMesh_makeFromCPUBuffers(row.c, heapCopy(std::vector<float>(3 * row.c + 1, 0.f)), nullptr, nullptr,
                                       nullptr, 0, nullptr, static_cast<ZemMesh_ElementAssemblyMethod>(row.method));
        ZemMesh_retain(mesh);
        EXPECT_EQ(ZemMesh_getCompleteElementCount(mesh), row.complete) << row.method << "/" << row.c;
        EXPECT_EQ(ZemMesh_getSplitPrimitiveCount(mesh), row.primitives) << row.method << "/" << row.c;
        EXPECT_EQ(ZemMesh_getSplitVertexCount(mesh), row.splitVertices) << row.method << "/" << row.c;
        ZemMesh_release(mesh);
    }
    // The row with method 9 gives zero for all three counts and logs its number.
    EXPECT_TRUE(log.contains("Error: Unknown submesh element assembly method: 9"));
    EXPECT_EQ(ZemMesh_getCompleteElementCount(nullptr), 0u);
}

// One row per combination of optional sections: what goes up comes back byte for byte, both
// from the mesh itself and from a shallow copy that has only the GPU buffers.
TEST_F(MeshTest, UploadAndReadbackGiveTheSameArrays)
{
    struct Row {
        const char *id;
        bool normals, textureCoordinates, colors, elements;
    } rows[] = {
        {"positions only", false, false, false, false},
        {"normals", true, false, false, false},
        {"texture coordinates", false, true, false, true},
        {"colours", false, false, true, true},
        {"everything", true, true, true, true},
    };
    const unsigned n = 5;
    for (const Row &row : rows) {
        std::vector<float> positions = ramp(3 * n, 1), normals, uv, colors;
        std::vector<unsigned> elements;
        if (row.normals)
            normals = ramp(3 * n, -3);
        if (row.textureCoordinates)
            uv = ramp(2 * n, 0.5f);
        if (row.colors)
            colors = ramp(4 * n, 0.125f);
        // Vertex 2 is used twice and the highest index is 4, so all six are valid for five
        // vertices and none is dropped.
        if (row.elements)
            elements = {0, 1, 2, 2, 3, 4};
        ZemMesh mesh = ZemMesh_makeFromCPUBuffers(n, heapCopy(positions), heapCopy(normals), heapCopy(uv),
                                                  heapCopy(colors), static_cast<unsigned>(elements.size()),
                                                  heapCopy(elements), ZemMesh_IndividualTriangles);
        ZemMesh_retain(mesh);
        unsigned combined = 0, elementBuffer = 0;
        // Started at 1 so that a 0 afterwards was really written, and is not just an output left
        // alone.
        unsigned long normalOffset = 1, uvOffset = 1, colorOffset = 1;
        ZemMesh_getGPUBuffers(mesh, nullptr, &combined, &normalOffset, &uvOffset, &colorOffset, nullptr,
                              &elementBuffer);
        EXPECT_NE(combined, 0u) << row.id;
        // All vertex sections share one buffer in the order positions, normals, texture
        // coordinates, colours. Positions take 12 bytes per vertex, so with 5 vertices the normals
        // start at 60. Texture coordinates start at 120 after normals, or at 60 without them. An
        // offset of 0 means that the section is absent, since positions hold that place.
        EXPECT_EQ(normalOffset, row.normals ? 12ul * n : 0ul) << row.id;
        EXPECT_EQ(uvOffset, row.textureCoordinates ? (row.normals ? 24ul : 12ul) * n : 0ul) << row.id;
        EXPECT_EQ(colorOffset != 0, row.colors) << row.id;
        EXPECT_EQ(elementBuffer != 0, row.elements) << row.id;

        ZemMesh shallow = ZemMesh_copyShallow(mesh);
        ZemMesh_retain(shallow);
        EXPECT_EQ(shallow->positions, nullptr) << "a shallow copy starts without CPU arrays";
        // 99 is no real count, so the rows without elements show that 0 is actually written.
        unsigned vertexCount = 0, elementCount = 99;
        float *p = nullptr, *nn = nullptr, *t = nullptr, *c = nullptr;
        unsigned *e = nullptr;
        // The shallow copy has no arrays yet, so this call must read them back from the GPU. A
        // match therefore proves the upload as well as the download.
        ZemMesh_getCPUBuffers(shallow, &vertexCount, &p, &nn, &t, &c, &elementCount, &e);
        EXPECT_EQ(vertexCount, n) << row.id;
        EXPECT_EQ(elementCount, elements.size()) << row.id;
        expectArray(p, positions, row.id);
        expectArray(nn, normals, row.id);
        expectArray(t, uv, row.id);
        expectArray(c, colors, row.id);
        expectArray(e, elements, row.id);

        ZemMesh deep = ZemMesh_copy(mesh);
        ZemMesh_retain(deep);
        // The pointers now refer to the deep copy's arrays. They belong to the mesh they came
        // from, so they are compared before that mesh is released.
        ZemMesh_getCPUBuffers(deep, nullptr, &p, &nn, &t, &c, nullptr, &e);
        expectArray(p, positions, row.id);
        expectArray(c, colors, row.id);
        expectArray(t, uv, row.id);
        ZemMesh_release(deep);
        ZemMesh_release(shallow);
        ZemMesh_release(mesh);
    }
}

TEST_F(MeshTest, MeshFromGpuBuffersReadsBackOnceOnDemand)
{
    const unsigned n = 3;
    // Nine position floats and six texture coordinate floats, 60 bytes in all. The texture
    // coordinates start at byte 36, the 12 * n passed to the mesh below.
    std::vector<float> block = ramp(3 * n + 2 * n, 2);  // positions, then texture coordinates
    std::vector<unsigned> elements = {2, 1, 0};
    unsigned combined = 0, elementBuffer = 0;
    ASSERT_TRUE(zem::glPerform([&](ZemGlContextObj ctx) {
        combined = ZemGlPool_use(ctx, 0, block.size() * 4);
        ZemGlPool_retain(combined);
        // The copy target is used for filling because it is not part of vertex array state.
        // Binding the element buffer to GL_ELEMENT_ARRAY_BUFFER instead would change the vertex
        // array object bound in the shared context.
        glBindBuffer(GL_COPY_WRITE_BUFFER, combined);
        glBufferSubData(GL_COPY_WRITE_BUFFER, 0, block.size() * 4, block.data());
        elementBuffer = ZemGlPool_use(ctx, 1, elements.size() * 4);
        ZemGlPool_retain(elementBuffer);
        glBindBuffer(GL_COPY_WRITE_BUFFER, elementBuffer);
        glBufferSubData(GL_COPY_WRITE_BUFFER, 0, elements.size() * 4, elements.data());
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }));
    ZemMesh mesh = ZemMesh_makeFromGPUBuffers(n, combined, block.size() * 4, 0, 12 * n, 0, 3, elementBuffer, 12,
                                              ZemMesh_IndividualTriangles);
    ZemMesh_retain(mesh);
    // A non-null marker that is not to be dereferenced. Only an explicit write of null for the
    // missing normals makes the check below pass.
    float *p = nullptr, *t = nullptr, *nn = reinterpret_cast<float *>(1);
    unsigned *e = nullptr;
    ZemMesh_getCPUBuffers(mesh, nullptr, &p, &nn, &t, nullptr, nullptr, &e);
    expectArray(p, std::vector<float>(block.begin(), block.begin() + 3 * n), "positions");
    expectArray(t, std::vector<float>(block.begin() + 3 * n, block.end()), "texture coordinates");
    expectArray(e, elements, "elements");
    EXPECT_EQ(nn, nullptr) << "no normals in the buffer";
    float *p2 = nullptr;
    ZemMesh_getCPUBuffers(mesh, nullptr, &p2, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(p2, p) << "a second call reads nothing again";

    // Elements read back are checked like elements handed over: a triangle naming vertex 7
    // of a 3-vertex mesh is dropped.
    std::vector<unsigned> badElements = {0, 1, 2, 7, 1, 0};
    unsigned badBuffer = 0;
    unsigned positionsBuffer = 0;
    zem::glPerform([&](ZemGlContextObj ctx) {
        // 36 bytes are three positions of 12 bytes, taken from the start of the block.
        positionsBuffer = ZemGlPool_use(ctx, 0, 36);
        ZemGlPool_retain(positionsBuffer);
        glBindBuffer(GL_COPY_WRITE_BUFFER, positionsBuffer);
        glBufferSubData(GL_COPY_WRITE_BUFFER, 0, 36, block.data());
        badBuffer = ZemGlPool_use(ctx, 1, 24);
        ZemGlPool_retain(badBuffer);
        glBindBuffer(GL_COPY_WRITE_BUFFER, badBuffer);
        glBufferSubData(GL_COPY_WRITE_BUFFER, 0, 24, badElements.data());
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    });
    ZemMesh bad =
        ZemMesh_makeFromGPUBuffers(3, positionsBuffer, 36, 0, 0, 0, 6, badBuffer, 24, ZemMesh_IndividualTriangles);
    ZemMesh_retain(bad);
    unsigned badCount = 0;
    ZemMesh_getCPUBuffers(bad, nullptr, nullptr, nullptr, nullptr, nullptr, &badCount, &e);
    // Six indices went up and three come back: the count is corrected together with the array.
    EXPECT_EQ(badCount, 3u);
    EXPECT_TRUE(log.contains("beyond its 3"));
    ZemMesh_release(bad);

    // With the identity matrix the box is that of the raw positions. The x values are 2, 2.75 and
    // 3.5, so the centre is 2.75 and the size 1.5. The temporary vector lives until the call has
    // returned.
    ZemBox box = ZemMesh_bounds(mesh, std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}.data());
    EXPECT_FLOAT_EQ(box.center.x, (2 + 2 + 6 * 0.25f) / 2);
    EXPECT_FLOAT_EQ(box.size.x, 6 * 0.25f);
    ZemMesh_release(mesh);
}

// The lazy read-back is guarded: many threads asking at once all get the one array, and the
// read happens once (ThreadSanitizer and AddressSanitizer would catch a race or a leak).
TEST_F(MeshTest, ConcurrentReadbackOfOneMesh)
{
    ZemMesh source = ZemMesh_makePlane(8, 8);
    ZemMesh_retain(source);
    // Each round needs a new shallow copy, because the read-back happens once per mesh and a copy
    // that has its arrays leaves nothing to race for.
    for (int round = 0; round < 5; ++round) {
        ZemMesh shallow = ZemMesh_copyShallow(source);
        ZemMesh_retain(shallow);
        // One element per thread, so the threads share only the mesh under test.
        std::vector<float *> seen(8, nullptr);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                ZemMesh_getCPUBuffers(shallow, nullptr, &seen[i], nullptr, nullptr, nullptr, nullptr, nullptr);
            });
        for (auto &t : threads)
            t.join();
        // Equal pointers show that the threads got one array, not just arrays with equal contents.
        for (float *p : seen)
            EXPECT_EQ(p, seen[0]);
        ASSERT_NE(seen[0], nullptr);
        ZemMesh_release(shallow);
    }
    ZemMesh_release(source);
}

TEST_F(MeshTest, BadElementsAreDroppedAndNullPositionsRefused)
{
    // With 4 vertices the valid indices are 0 to 3. Separate primitives are dropped whole: in the
    // first row 0, 9, 1 goes and the triangles around it stay. A strip is cut at its first bad
    // index, so the valid 0 after the 4 goes too; closing the gap would join vertices that were
    // not neighbours. The huge index guards the comparison itself, as 0xFFFFFFFF + 1 wraps to 0 in
    // 32 bits.
    struct Row {
        const char *id;
        int method;
        std::vector<unsigned> elements;
        std::vector<unsigned> kept;
    } rows[] = {
        {"triangles", 0, {0, 1, 2, 0, 9, 1, 3, 2, 1}, {0, 1, 2, 3, 2, 1}},
        {"huge index", 0, {0, 1, 2, 0xFFFFFFFFu, 1, 2}, {0, 1, 2}},
        {"lines", 3, {0, 1, 1, 7, 2, 3}, {0, 1, 2, 3}},
        {"points", 5, {0, 4, 1}, {0, 1}},
        {"strip cut", 1, {0, 1, 2, 3, 4, 0}, {0, 1, 2, 3}},
        {"all good", 2, {0, 1, 2, 3}, {0, 1, 2, 3}},
    };
    for (const Row &row : rows) {
        // Cleared for each row because the log is also checked for the absence of the warning.
        log.clear();
        ZemMesh mesh = ZemMesh_makeFromCPUBuffers(4, heapCopy(ramp(12, 0)), nullptr, nullptr, nullptr,
                                                  static_cast<unsigned>(row.elements.size()), heapCopy(row.elements),
                                                  static_cast<ZemMesh_ElementAssemblyMethod>(row.method));
        ZemMesh_retain(mesh);
        unsigned count = 0;
        unsigned *elements = nullptr;
        ZemMesh_getCPUBuffers(mesh, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &elements);
        ASSERT_EQ(count, row.kept.size()) << row.id;
        EXPECT_EQ(0, memcmp(elements, row.kept.data(), 4 * count)) << row.id;
        // The warning must appear exactly when something was dropped, so the "all good" row has to
        // stay silent.
        EXPECT_EQ(log.contains("beyond its 4"), row.kept.size() != row.elements.size()) << row.id;
        // The GPU buffer is sized from the kept indices, 4 bytes each: the first row uploads 6 of
        // its 9, or 24 bytes.
        EXPECT_EQ(ZemMesh_getElementBufferSize(mesh), 4 * count) << row.id;
        ZemMesh_release(mesh);
    }

    log.clear();
    // Three vertices without positions make no mesh, even though normals are given.
    EXPECT_EQ(ZemMesh_makeFromCPUBuffers(3, nullptr, heapCopy(ramp(9, 0)), nullptr, nullptr, 0, nullptr,
                                         ZemMesh_IndividualTriangles),
              nullptr);
    EXPECT_TRUE(log.contains("needs positions"));
    ZemMesh empty = ZemMesh_makeFromCPUBuffers(0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, ZemMesh_Points);
    ASSERT_NE(empty, nullptr) << "no vertices need no positions";
    ZemMesh_retain(empty);
    EXPECT_FALSE(ZemMesh_isPopulated(empty));
    char *summary = ZemMesh_getSummary(empty);
    EXPECT_STREQ(summary, "Mesh without any vertices");
    free(summary);
    ZemMesh_release(empty);
}

TEST_F(MeshTest, SetCpuBuffersReplacesAndUploadsAgain)
{
    ZemMesh mesh = ZemMesh_makeFromCPUBuffers(3, heapCopy(ramp(9, 0)), nullptr, nullptr, nullptr, 0, nullptr,
                                              ZemMesh_IndividualTriangles);
    ZemMesh_retain(mesh);
    std::vector<float> positions = ramp(12, 10), normals = ramp(12, -1);
    // The vertex count grows from 3 to 4 and elements are added, so the old buffers cannot simply
    // be kept.
    ZemMesh_setCPUBuffers(mesh, 4, heapCopy(positions), heapCopy(normals), nullptr, nullptr, 6,
                          heapCopy(std::vector<unsigned>{0, 1, 2, 2, 1, 3}));
    // A shallow copy sees only the GPU buffers, so reading through it proves that the new arrays
    // were uploaded and not just stored.
    ZemMesh shallow = ZemMesh_copyShallow(mesh);
    ZemMesh_retain(shallow);
    float *p = nullptr, *nn = nullptr;
    unsigned count = 0;
    ZemMesh_getCPUBuffers(shallow, &count, &p, &nn, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(count, 4u);
    expectArray(p, positions, "positions");
    expectArray(nn, normals, "normals");
    // The mesh has no texture coordinates, so this runs the removal on an absent section.
    ZemMesh_removeTextureCoordinates(shallow);
    ZemMesh_release(shallow);

    log.clear();
    // Refused because four vertices are announced without positions. The check comes before the
    // old arrays are given up, as the reads below still find them.
    ZemMesh_setCPUBuffers(mesh, 4, nullptr, heapCopy(normals), nullptr, nullptr, 0, nullptr);
    EXPECT_TRUE(log.contains("needs positions"));
    ZemMesh_getCPUBuffers(mesh, &count, &p, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(count, 4u) << "a refused rebuild leaves the mesh as it was";
    expectArray(p, positions, "positions");
    ZemMesh_release(mesh);
}

// Pool balance: many meshes and copies made and released leave the buffer pool as it was.
TEST_F(MeshTest, PoolsReturnToTheirStartAfterManyMeshes)
{
    for (int i = 0; i < 200; ++i) {
        // Widths from 2 to 8 ask the pool for buffers of different sizes, and odd and even rounds
        // alternate between deep and shallow copies.
        ZemMesh mesh = ZemMesh_makePlane(2 + i % 7, 3);
        ZemMesh_retain(mesh);
        ZemMesh copy = i % 2 ? ZemMesh_copy(mesh) : ZemMesh_copyShallow(mesh);
        ZemMesh_retain(copy);
        // The original goes first, so the copy must keep the buffers alive by itself. For a
        // shallow copy the read below would otherwise find nothing to read from.
        ZemMesh_release(mesh);
        float *p = nullptr;
        ZemMesh_getCPUBuffers(copy, nullptr, &p, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(p, nullptr);
        ZemMesh_release(copy);
    }
    ZemGlPoolStatistics now;
    ZemGlPool_getStatistics(&now);
    // Compared with the count recorded in the fixture rather than with zero, as buffers may
    // already be in use when the test starts.
    EXPECT_EQ(now.buffersOutstanding, poolBaseline.buffersOutstanding);
}

TEST_F(MeshTest, SharedMeshes)
{
    // The quad is made once and shared, so both calls give the same pointer and the test does not
    // release it.
    EXPECT_EQ(ZemMesh_makeQuad(), ZemMesh_makeQuad());
    EXPECT_NE(ZemMesh_makeQuad(), ZemMesh_makeQuadWithoutNormals());

    ZemMesh quad = ZemMesh_makeQuad();
    char *summary = ZemMesh_getSummary(quad);
    EXPECT_STREQ(summary, "<div>4 vertices, 2 triangles</div><div>with first position (-0.5, -0.5, 0)</div>"
                          "<div>✓ positions</div><div>✓ normals</div><div>✓ texture coordinates</div>"
                          "<div>◻ vertex colors</div>");
    free(summary);
    float *nn = reinterpret_cast<float *>(1);
    ZemMesh_getCPUBuffers(ZemMesh_makeQuadWithoutNormals(), nullptr, nullptr, &nn, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(nn, nullptr);

    // The triangle: three corners on a circle of radius 1/sqrt(3), a strip.
    ZemMesh triangle = ZemMesh_makeEquilateralTriangle();
    float *p = nullptr;
    ZemMesh_getCPUBuffers(triangle, nullptr, &p, nullptr, nullptr, nullptr, nullptr, nullptr);
    // A radius of 1/sqrt(3), about 0.57735, gives sides of length 1: the top corner is at y
    // 0.57735, and the lower ones are at x -0.5 and 0.5 with y at minus half the radius,
    // -0.288675.
    EXPECT_NEAR(p[0], 0, 1e-6);
    EXPECT_NEAR(p[1], 0.57735, 1e-5);
    EXPECT_NEAR(p[3], -0.5, 1e-5);
    EXPECT_NEAR(p[4], -0.288675, 1e-5);
    EXPECT_EQ(ZemMesh_getElementAssemblyMethod(triangle), ZemMesh_TriangleStrip);

    // The cube: each triangle's winding agrees with its face normal, and the divergence
    // theorem gives volume 1 (a closed, outward-facing surface).
    ZemMesh cube = ZemMesh_makeCube();
    unsigned vertexCount = 0, elementCount = 0;
    float *normals = nullptr;
    unsigned *elements = nullptr;
    ZemMesh_getCPUBuffers(cube, &vertexCount, &p, &normals, nullptr, nullptr, &elementCount, &elements);
    // Each of the 6 faces has 4 vertices of its own, because a corner shared between faces could
    // carry only one normal. Two triangles per face make 6 x 2 x 3 = 36 elements.
    ASSERT_EQ(vertexCount, 24u);
    ASSERT_EQ(elementCount, 36u);
    double volume = 0;
    for (unsigned t = 0; t < 12; ++t) {
        const float *a = p + 3 * elements[3 * t], *b = p + 3 * elements[3 * t + 1], *c = p + 3 * elements[3 * t + 2];
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        // The first corner's normal stands for the whole triangle, since a face is flat. A
        // positive dot product with the cross product means that the winding faces the same way as
        // the normal.
        const float *normal = normals + 3 * elements[3 * t];
        EXPECT_GT(cross[0] * normal[0] + cross[1] * normal[1] + cross[2] * normal[2], 0) << "triangle " << t;
        // Adds the signed volume of the tetrahedron between the origin and the triangle. Each face
        // lies 0.5 from the origin and each cross product has length 1, so a triangle adds 0.5 / 6
        // = 1/12, and twelve of them make 1. An inward-facing triangle would subtract its share.
        volume += (a[0] * cross[0] + a[1] * cross[1] + a[2] * cross[2]) / 6;
    }
    EXPECT_NEAR(volume, 1.0, 1e-6);
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ZemBox box = ZemMesh_bounds(cube, identity);
    EXPECT_FLOAT_EQ(box.size.x, 1);
    EXPECT_FLOAT_EQ(box.size.z, 1);
    EXPECT_FLOAT_EQ(box.center.y, 0);
    // Releasing a shared mesh more often than it was retained never frees it.
    ZemMesh_retain(cube);
    ZemMesh_release(cube);
    EXPECT_TRUE(ZemMesh_isLive(cube));
}

TEST_F(MeshTest, Plane)
{
    // The arguments count vertices, not cells: 3 x 2 gives 6 vertices, and the 2 x 1 cells between
    // them give 4 triangles or 12 elements.
    ZemMesh plane = ZemMesh_makePlane(3, 2);
    ZemMesh_retain(plane);
    unsigned vertexCount = 0, elementCount = 0;
    float *p = nullptr, *t = nullptr;
    unsigned *e = nullptr;
    ZemMesh_getCPUBuffers(plane, &vertexCount, &p, nullptr, &t, nullptr, &elementCount, &e);
    EXPECT_EQ(vertexCount, 6u);
    ASSERT_EQ(elementCount, 12u);
    // Vertices are numbered row by row, 0 to 2 and then 3 to 5. The first cell is cut into 3, 0, 1
    // and 1, 4, 3, and the second repeats the pattern one column on.
    const unsigned expected[12] = {3, 0, 1, 1, 4, 3, 4, 1, 2, 2, 5, 4};
    EXPECT_EQ(0, memcmp(e, expected, sizeof expected));
    // Vertex 5 is the last one and lies at the corner (0.5, 0.5). Vertex 1 is in the middle
    // column, so its horizontal texture coordinate is 0.5.
    EXPECT_FLOAT_EQ(p[3 * 5], 0.5f);
    EXPECT_FLOAT_EQ(p[3 * 5 + 1], 0.5f);
    EXPECT_FLOAT_EQ(t[2 * 1], 0.5f);
    ZemMesh_release(plane);
}

TEST_F(MeshTest, FormsCheckThePointerAgainstLiveMeshes)
{
    ZemMesh mesh = ZemMesh_makePlane(2, 2);
    ZemMesh_retain(mesh);
    char *text = ZemMesh_getString(mesh);
    // The string form carries the pointer and not the data, so reading it gives the very same
    // mesh. Reading takes no reference either, as the single release below frees the mesh.
    EXPECT_EQ(ZemMesh_makeFromString(text), mesh);
    json_object *js = ZemMesh_getJson(mesh);
    EXPECT_EQ(ZemMesh_makeFromJson(js), mesh);
    json_object_put(js);
    ZemMesh_release(mesh);
    // Cleared so that the message checked next can only come from reading the stale pointer.
    log.clear();
    EXPECT_EQ(ZemMesh_makeFromString(text), nullptr) << "a freed mesh reads as null";
    EXPECT_TRUE(log.contains("is not a mesh"));
    free(text);
    // An address that belongs to no live mesh, a missing pointer, a JSON null and an array all
    // read as null.
    EXPECT_EQ(ZemMesh_makeFromString("{\"pointer\": 12345}"), nullptr);
    EXPECT_EQ(ZemMesh_makeFromString("{}"), nullptr);
    EXPECT_EQ(ZemMesh_makeFromString("null"), nullptr);
    EXPECT_EQ(ZemMesh_makeFromString("[1]"), nullptr);
    EXPECT_EQ(ZemMesh_getJson(nullptr), nullptr);
    char *nullText = ZemMesh_getString(nullptr);
    EXPECT_STREQ(nullText, "null");
    free(nullText);
    char *summary = ZemMesh_getSummary(nullptr);
    EXPECT_STREQ(summary, "Empty mesh");
    free(summary);
}

TEST_F(MeshTest, SummaryOfStripsShowsNoUnderflow)
{
    // A strip has two triangles fewer than vertices. For a single vertex the unsigned 1 - 2 would
    // wrap to a huge number, so the summary must show 0.
    ZemMesh mesh = ZemMesh_makeFromCPUBuffers(1, heapCopy(ramp(3, 1)), nullptr, nullptr, nullptr, 0, nullptr,
                                              ZemMesh_TriangleStrip);
    ZemMesh_retain(mesh);
    char *summary = ZemMesh_getSummary(mesh);
    EXPECT_STREQ(summary, "<div>1 vertex in a strip of 0 triangles</div><div>with first position (1, 1.25, 1.5)</div>"
                          "<div>✓ positions</div><div>◻ normals</div><div>◻ texture coordinates</div>"
                          "<div>◻ vertex colors</div>");
    free(summary);
    ZemMesh_release(mesh);
}

TEST_F(MeshTest, MeshesFromPointLists)
{
    // Point i is (i, -i), so a vertex's coordinates tell which point it was made from.
    ZemList_ZemPoint2d points = ZemListCreate_ZemPoint2d();
    ZemList_ZemPoint2d_retain(points);
    for (int i = 0; i < 7; ++i)
        ZemListAppendValue_ZemPoint2d(points, ZemPoint2d{static_cast<float>(i), static_cast<float>(-i)});
    // Vertices left over from an unfinished primitive are dropped: 7 points make 6 vertices for
    // triangles and for lines, while a fan uses all 7. A 0 means that no mesh is made, either
    // because there are too few points or because the method is unknown.
    const struct {
        int method;
        uint64_t count;
        unsigned vertices;
    } rows[] = {{0, 7, 6}, {1, 2, 0}, {4, 3, 3}, {3, 7, 6}, {5, 1, 1}, {2, 7, 7}, {9, 7, 0}};
    for (auto row : rows) {
        // List positions start at 1, so this takes the first count points.
        ZemList_ZemPoint2d subset = ZemListSubset_ZemPoint2d(points, 1, static_cast<int64_t>(row.count));
        ZemList_ZemPoint2d_retain(subset);
        ZemMesh mesh =
            ZemMesh_make_ZemPoint2d(subset, nullptr, static_cast<ZemMesh_ElementAssemblyMethod>(row.method), 0.5);
        // Released before the mesh is looked at, so the mesh must have copied the points into its
        // own arrays.
        ZemList_ZemPoint2d_release(subset);
        if (row.vertices == 0) {
            EXPECT_EQ(mesh, nullptr) << row.method << "/" << row.count;
            continue;
        }
        ASSERT_NE(mesh, nullptr) << row.method << "/" << row.count;
        ZemMesh_retain(mesh);
        // The 9 and the non-null colour pointer below are markers that the call must overwrite,
        // with 0 and with null.
        unsigned n = 0, e = 9;
        float *p = nullptr, *nn = nullptr, *c = reinterpret_cast<float *>(1);
        ZemMesh_getCPUBuffers(mesh, &n, &p, &nn, nullptr, &c, &e, nullptr);
        EXPECT_EQ(n, row.vertices) << row.method;
        EXPECT_EQ(e, 0u);
        EXPECT_EQ(c, nullptr) << "no colours given";
        // Looks at the last vertex to show that points are dropped from the end: with 7 points as
        // triangles it is (5, -5), the sixth point.
        EXPECT_FLOAT_EQ(p[3 * (n - 1)], static_cast<float>(n - 1));
        EXPECT_FLOAT_EQ(p[3 * (n - 1) + 1], -static_cast<float>(n - 1));
        EXPECT_FLOAT_EQ(p[2], 0);
        // Flat points get a normal along positive z to go with their z of 0.
        EXPECT_FLOAT_EQ(nn[2], 1);
        EXPECT_DOUBLE_EQ(ZemMesh_getPrimitiveSize(mesh), 0.5);
        ZemMesh_release(mesh);
    }
    ZemList_ZemPoint2d_release(points);

    // Three colours over five vertices: 0, 1, 1, 2, 2 (j / 4 x 2 is 0, 0.5, 1, 1.5, 2; halves go
    // up), stored premultiplied.
    ZemList_ZemPoint3d points3 = ZemListCreate_ZemPoint3d();
    ZemList_ZemPoint3d_retain(points3);
    for (int i = 0; i < 5; ++i)
        ZemListAppendValue_ZemPoint3d(points3, ZemPoint3d_make(0, 0, static_cast<float>(i)));
    ZemList_ZemColor colors = ZemListCreate_ZemColor();
    ZemList_ZemColor_retain(colors);
    ZemListAppendValue_ZemColor(colors, ZemColor{1, 0, 0, 1});
    // Half alpha makes the premultiplication visible: green 1 is stored as 0.5. The other two
    // colours have alpha 1 and would look the same either way.
    ZemListAppendValue_ZemColor(colors, ZemColor{0, 1, 0, 0.5f});
    ZemListAppendValue_ZemColor(colors, ZemColor{0, 0, 1, 1});
    ZemMesh mesh = ZemMesh_make_ZemPoint3d(points3, colors, ZemMesh_Points, 1);
    ZemMesh_retain(mesh);
    float *p = nullptr, *c = nullptr;
    ZemMesh_getCPUBuffers(mesh, nullptr, &p, nullptr, nullptr, &c, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    const float expected[5][4] = {{1, 0, 0, 1}, {0, 0.5f, 0, 0.5f}, {0, 0.5f, 0, 0.5f}, {0, 0, 1, 1}, {0, 0, 1, 1}};
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(c[4 * j + i], expected[j][i]) << j << "," << i;
    EXPECT_FLOAT_EQ(p[3 * 4 + 2], 4);
    ZemMesh_release(mesh);
    ZemList_ZemColor_release(colors);
    ZemList_ZemPoint3d_release(points3);
}

}  // namespace
