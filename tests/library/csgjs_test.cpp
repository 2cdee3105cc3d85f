// The solid-geometry core on models, measured independently: enclosed volume by the divergence
// theorem, area by summing triangles, closure by the vector area. Unit cubes in several
// arrangements, empty and degenerate operands, the output form, splitting, and a fine sphere
// minus a box on a small stack against a Monte-Carlo estimate.
#include "library/csgjs.h"

#include "platform/ZemHeap.h"
#include "library/ZemSolidMeasures.h"
#include "support/ZemCapturedLog.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

namespace {

using zemtest::cubeModel;
using zemtest::measure;
using zemtest::SolidMeasures;

const float kEpsilon = 0.00001f;

enum Op { Union, Intersection, Difference };

csgjs_model run(Op op, const csgjs_model &a, const csgjs_model &b, float epsilon = kEpsilon)
{
    switch (op) {
    case Union: return csgjs_union(a, b, epsilon);
    case Intersection: return csgjs_intersection(a, b, epsilon);
    default: return csgjs_difference(a, b, epsilon);
    }
}

const char *name(Op op)
{
    return op == Union ? "union" : op == Intersection ? "intersection" : "difference";
}

/// Every output triangle has three vertices of its own, numbered in order.
void expectOutputForm(const csgjs_model &m, const std::string &id)
{
    ASSERT_EQ(m.vertices.size(), m.indices.size()) << id;
    for (size_t i = 0; i < m.indices.size(); ++i)
        ASSERT_EQ(m.indices[i], int(i)) << id;
}

TEST(Csgjs, UnitCubesVolumesAreasAndClosure)
{
    const struct {
        double dx, dy, dz;
        Op op;
        double volume, area;  // area < 0: not checked
    } rows[] = {
        {0.5, 0, 0, Union, 1.5, 8},
        {0.5, 0, 0, Intersection, 0.5, 4},
        {0.5, 0, 0, Difference, 0.5, 4},
        {0.5, 0.5, 0.5, Union, 1.875, 10.5},
        {0.5, 0.5, 0.5, Intersection, 0.125, 1.5},
        {0.5, 0.5, 0.5, Difference, 0.875, 6},
        {1, 0, 0, Union, 2, 10},
        {0.25, 0.25, 0, Difference, 1 - 0.5625, -1},
    };
    for (const auto &row : rows) {
        const std::string id = std::string(name(row.op)) + " offset (" + std::to_string(row.dx) + ", " +
                               std::to_string(row.dy) + ", " + std::to_string(row.dz) + ")";
        const csgjs_model result = run(row.op, cubeModel(0, 0, 0), cubeModel(row.dx, row.dy, row.dz));
        const SolidMeasures m = measure(result);
        EXPECT_NEAR(m.volume, row.volume, 1e-5) << id;
        if (row.area >= 0) {
            EXPECT_NEAR(m.area, row.area, 1e-5) << id;
        }
        EXPECT_LT(m.vectorAreaLength(), 1e-5) << id << ": the surface is closed";
        expectOutputForm(result, id);
        // Every vertex lies in the union's bounding box.
        for (const csgjs_vertex &v : result.vertices) {
            EXPECT_GE(v.pos.x, -0.5f - 1e-6f) << id;
            EXPECT_LE(v.pos.x, row.dx + 0.5 + 1e-6) << id;
            EXPECT_GE(v.pos.y, -0.5f - 1e-6f) << id;
            EXPECT_LE(v.pos.y, row.dy + 0.5 + 1e-6) << id;
        }
    }
}

TEST(Csgjs, DisjointCubesIntersectToNothingAndUniteToBoth)
{
    const csgjs_model a = cubeModel(0, 0, 0), b = cubeModel(3, 0, 0);
    const csgjs_model none = csgjs_intersection(a, b, kEpsilon);
    EXPECT_TRUE(none.vertices.empty());
    EXPECT_TRUE(none.indices.empty());
    EXPECT_NEAR(measure(csgjs_union(a, b, kEpsilon)).volume, 2, 1e-5);
    EXPECT_NEAR(measure(csgjs_difference(a, b, kEpsilon)).volume, 1, 1e-5);
}

TEST(Csgjs, EmptyOperands)
{
    const csgjs_model a = cubeModel(0, 0, 0), empty;
    const struct {
        const char *id;
        Op op;
        bool emptyFirst;
        double volume;
    } rows[] = {
        {"A or empty", Union, false, 1},         {"empty or A", Union, true, 1},
        {"A and empty", Intersection, false, 0}, {"empty and A", Intersection, true, 0},
        {"A minus empty", Difference, false, 1}, {"empty minus A", Difference, true, 0},
    };
    for (const auto &row : rows) {
        const csgjs_model m = row.emptyFirst ? run(row.op, empty, a) : run(row.op, a, empty);
        const SolidMeasures s = measure(m);
        EXPECT_NEAR(s.volume, row.volume, 1e-6) << row.id;
        if (row.volume == 0) {
            EXPECT_EQ(s.triangles, 0u) << row.id;
        } else {
            EXPECT_NEAR(s.area, 6, 1e-6) << row.id;
        }
        expectOutputForm(m, row.id);
    }
}

TEST(Csgjs, DegenerateTrianglesAndBadIndicesAreLeftOut)
{
    zemtest::CapturedLog log;
    ZemLog_setHandler(&zemtest::CapturedLog::handler, &log);
    // A collinear triangle and a repeated-corner triangle first (flattened strips start like
    // this); as the first polygon it would otherwise hand the root an invalid plane.
    csgjs_model a = cubeModel(0, 0, 0);
    const int base = int(a.vertices.size());
    for (int i = 0; i < 3; ++i) {
        csgjs_vertex v;
        v.pos = {float(i) * 0.1f, 0, 0};
        a.vertices.push_back(v);
    }
    a.indices.insert(a.indices.begin(), {base, base + 1, base + 2, 0, 0, 1});
    // And triples naming vertices the model does not have.
    a.indices.insert(a.indices.end(), {0, 1, 99, -1, 2, 3});
    const SolidMeasures m = measure(csgjs_union(a, cubeModel(0.5, 0, 0), kEpsilon));
    EXPECT_NEAR(m.volume, 1.5, 1e-5);
    EXPECT_NEAR(m.area, 8, 1e-5);
    EXPECT_TRUE(log.contains("2 of 16 triangles name vertices the model does not have"));
    ZemLog_setHandler(nullptr, nullptr);
}

/// A unit cube turned about an oblique axis and moved to `offset` on every axis.
csgjs_model turnedCube(double offset, double dx)
{
    csgjs_model m = cubeModel(dx, 0, 0);
    const double a = 0.7, b = 0.4;
    for (csgjs_vertex &v : m.vertices) {
        const double x = v.pos.x, y = v.pos.y, z = v.pos.z;
        const double x1 = std::cos(a) * x - std::sin(a) * y, y1 = std::sin(a) * x + std::cos(a) * y;
        const double y2 = std::cos(b) * y1 - std::sin(b) * z, z2 = std::sin(b) * y1 + std::cos(b) * z;
        v.pos = {float(offset + x1), float(offset + y2), float(offset + z2)};
    }
    return m;
}

TEST(Csgjs, BuildComesToRestFarFromTheOrigin)
{
    // A thousand units out, single-precision rounding puts an oblique triangle's own corners
    // further from its plane than the tolerance of quality 1: a node must still keep the
    // polygon it takes its plane from, or the build never ends, and a cut must stay on its
    // edge. The result is only as good as the tolerance allows, but finite.
    for (double offset : {100.0, 1000.0, 3000.0}) {
        const csgjs_model a = turnedCube(offset, 0), b = turnedCube(offset, 0.5);
        for (const csgjs_model &m : {csgjs_union(a, b, kEpsilon), csgjs_intersection(a, b, kEpsilon)}) {
            EXPECT_FALSE(m.vertices.empty()) << offset;
            for (const csgjs_vertex &v : m.vertices)
                ASSERT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y) && std::isfinite(v.pos.z)) << offset;
        }
        // With a tolerance above the rounding, the far cubes combine as well as near ones.
        const float coarse = 0.01f;
        EXPECT_NEAR(measure(csgjs_union(a, b, coarse)).area, 8, 0.05) << offset;
        EXPECT_NEAR(measure(csgjs_intersection(a, b, coarse)).area, 4, 0.05) << offset;
        EXPECT_NEAR(measure(csgjs_difference(a, b, coarse)).area, 4, 0.05) << offset;
    }
}

TEST(Csgjs, SplittingAPolygon)
{
    const csgjs_plane plane(csgjs_vector{0, 0, 0}, csgjs_vector{0, 1, 0}, csgjs_vector{0, 0, 1});  // x = 0, normal +x
    ASSERT_TRUE(plane.ok());
    EXPECT_FLOAT_EQ(plane.normal.x, 1);
    auto vertex = [](float x, float y, float u) {
        csgjs_vertex v;
        v.pos = {x, y, 0};
        v.normal = {0, 0, 1};
        v.uv = {u, 0, 0};
        return v;
    };
    std::vector<csgjs_polygon> cf, cb, f, b;
    // Spanning: a triangle from x = -1 to x = 3 is cut where x = 0, the texture coordinate
    // interpolated along the cut edges.
    plane.splitPolygon(csgjs_polygon({vertex(-1, 0, 0), vertex(3, 0, 1), vertex(3, 1, 1)}), cf, cb, f, b, kEpsilon);
    ASSERT_EQ(f.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(f[0].vertices.size(), 4u);
    EXPECT_EQ(b[0].vertices.size(), 3u);
    for (const csgjs_vertex &v : b[0].vertices)
        EXPECT_LE(v.pos.x, 0.f);
    EXPECT_FLOAT_EQ(b[0].vertices[1].uv.x, 0.25f);
    // Within the tolerance of the plane: kept whole, as coplanar, on the side its normal faces.
    cf.clear(), cb.clear(), f.clear(), b.clear();
    csgjs_polygon near({vertex(0.001f, 0, 0), vertex(0.0005f, 5, 0), vertex(-0.001f, 5, 0)});
    near.vertices[0].pos.z = 0, near.vertices[1].pos.z = 0, near.vertices[2].pos.z = 3;
    near = csgjs_polygon(near.vertices);
    plane.splitPolygon(near, cf, cb, f, b, 0.01f);
    EXPECT_EQ(cf.size() + cb.size(), 1u);
    EXPECT_TRUE(f.empty() && b.empty());
    cf.clear(), cb.clear();
    plane.splitPolygon(near, cf, cb, f, b, 0.0001f);
    EXPECT_EQ(f.size(), 1u);
    EXPECT_EQ(b.size(), 1u);
    // Collinear points make no plane.
    EXPECT_FALSE(csgjs_plane(csgjs_vector{0, 0, 0}, csgjs_vector{1, 1, 1}, csgjs_vector{2, 2, 2}).ok());
    EXPECT_FALSE(csgjs_plane().ok());
}

TEST(Csgjs, CloneAndInvertKeepTheSolid)
{
    const csgjs_model cube = cubeModel(0, 0, 0);
    std::vector<csgjs_polygon> polygons;
    for (size_t k = 0; k < cube.indices.size(); k += 3)
        polygons.emplace_back(std::vector<csgjs_vertex>{
            cube.vertices[cube.indices[k]], cube.vertices[cube.indices[k + 1]], cube.vertices[cube.indices[k + 2]]});
    csgjs_csgnode tree(polygons, kEpsilon);
    EXPECT_EQ(tree.allPolygons().size(), 12u);
    std::unique_ptr<csgjs_csgnode> copy(tree.clone());
    copy->invert();
    csgjs_model inside;
    int next = 0;
    for (const csgjs_polygon &p : copy->allPolygons())
        for (size_t k = 2; k < p.vertices.size(); ++k) {
            inside.vertices.insert(inside.vertices.end(), {p.vertices[0], p.vertices[k - 1], p.vertices[k]});
            inside.indices.insert(inside.indices.end(), {next, next + 1, next + 2});
            next += 3;
        }
    EXPECT_NEAR(measure(inside).volume, -1, 1e-6);
    EXPECT_EQ(tree.allPolygons().size(), 12u) << "the original is untouched";
}

// ---- a fine sphere minus a box, on a small stack ----

struct SphereMinusBox {
    csgjs_model sphere, box, result;
    static void *run(void *context)
    {
        auto *self = static_cast<SphereMinusBox *>(context);
        self->result = csgjs_difference(self->sphere, self->box, kEpsilon);
        return nullptr;
    }
};

TEST(Csgjs, FineSphereMinusABoxAgreesWithMonteCarloOnASmallStack)
{
    const double lo[3] = {0.2, -0.3, -0.5}, hi[3] = {1.4, 0.9, 0.7};
    SphereMinusBox job;
    job.sphere = zemtest::sphereModel(48, 96);
    job.box = zemtest::boxModel(lo, hi);
    ASSERT_GT(job.sphere.indices.size() / 3, 9000u);
    // A convex solid's tree is a chain as long as its polygon count; recursive walks would need
    // far more than this stack.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, &SphereMinusBox::run, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);

    const SolidMeasures m = measure(job.result);
    EXPECT_LT(m.vectorAreaLength(), 1e-3);
    // Monte-Carlo estimate of the ideal solid: inside the unit sphere and outside the box.
    std::mt19937_64 random(20261226);
    std::uniform_real_distribution<double> coordinate(-1, 1);
    const int samples = 2000000;
    int inside = 0;
    for (int i = 0; i < samples; ++i) {
        const double x = coordinate(random), y = coordinate(random), z = coordinate(random);
        const bool inBox = x > lo[0] && x < hi[0] && y > lo[1] && y < hi[1] && z > lo[2] && z < hi[2];
        inside += x * x + y * y + z * z < 1 && !inBox;
    }
    const double estimate = 8.0 * inside / samples;
    EXPECT_NEAR(m.volume / estimate, 1, 0.005) << "volume " << m.volume << ", Monte-Carlo " << estimate;
}

}  // namespace
