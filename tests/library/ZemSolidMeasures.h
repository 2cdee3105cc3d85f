// Independent measures of closed triangle surfaces for the solid-geometry tests: the enclosed
// volume by the divergence theorem, the area by summing triangles, and the vector area (zero
// for a closed surface), all in double precision; and test solids as csgjs models.
#pragma once

#include "library/csgjs.h"

#include <cmath>
#include <vector>

namespace zemtest {

struct SolidMeasures {
    double volume = 0, area = 0;
    double vectorArea[3] = {0, 0, 0};
    size_t triangles = 0;
    double vectorAreaLength() const
    {
        return std::sqrt(vectorArea[0] * vectorArea[0] + vectorArea[1] * vectorArea[1] + vectorArea[2] * vectorArea[2]);
    }
};

/// Measures the triangles given as 9 coordinates each.
inline SolidMeasures measureTriangles(const std::vector<double> &corners)
{
    SolidMeasures m;
    for (size_t k = 0; k + 9 <= corners.size(); k += 9) {
        const double *p = &corners[k];
        const double a[3] = {p[0], p[1], p[2]}, b[3] = {p[3], p[4], p[5]}, c[3] = {p[6], p[7], p[8]};
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        // Signed volume of the tetrahedron (origin, a, b, c): a . (b x c) / 6.
        m.volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) +
                     a[2] * (b[0] * c[1] - b[1] * c[0])) /
                    6;
        m.area += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
        for (int i = 0; i < 3; ++i)
            m.vectorArea[i] += n[i] / 2;
        ++m.triangles;
    }
    return m;
}

inline SolidMeasures measure(const csgjs_model &model)
{
    std::vector<double> corners;
    for (size_t k = 0; k + 3 <= model.indices.size(); k += 3)
        for (int j = 0; j < 3; ++j) {
            const csgjs_vector &p = model.vertices[model.indices[k + j]].pos;
            corners.insert(corners.end(), {p.x, p.y, p.z});
        }
    return measureTriangles(corners);
}

/// An axis-aligned box from `lo` to `hi`: 8 shared corners, 12 triangles wound outwards.
inline csgjs_model boxModel(const double lo[3], const double hi[3])
{
    csgjs_model m;
    for (int i = 0; i < 8; ++i) {
        csgjs_vertex v;
        v.pos = {float(i & 1 ? hi[0] : lo[0]), float(i & 2 ? hi[1] : lo[1]), float(i & 4 ? hi[2] : lo[2])};
        m.vertices.push_back(v);
    }
    m.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return m;
}

/// A unit cube centred on (x, y, z).
inline csgjs_model cubeModel(double x, double y, double z)
{
    const double lo[3] = {x - 0.5, y - 0.5, z - 0.5}, hi[3] = {x + 0.5, y + 0.5, z + 0.5};
    return boxModel(lo, hi);
}

/// A UV sphere of radius 1 centred on the origin, wound outwards, with normals and texture
/// coordinates.
inline csgjs_model sphereModel(int rings, int segments)
{
    csgjs_model m;
    auto vertex = [&](double theta, double phi) {
        csgjs_vertex v;
        const double x = std::sin(theta) * std::cos(phi), y = std::cos(theta), z = std::sin(theta) * std::sin(phi);
        v.pos = {float(x), float(y), float(z)};
        v.normal = v.pos;
        v.uv = {float(phi / (2 * M_PI)), float(theta / M_PI), 0};
        m.vertices.push_back(v);
    };
    vertex(0, 0);
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
            vertex(M_PI * r / rings, 2 * M_PI * s / segments);
    vertex(M_PI, 0);
    const int south = int(m.vertices.size()) - 1;
    auto at = [&](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
    auto tri = [&](int a, int b, int c) { m.indices.insert(m.indices.end(), {a, b, c}); };
    for (int s = 0; s < segments; ++s) {
        tri(0, at(1, s + 1), at(1, s));
        for (int r = 1; r + 1 < rings; ++r) {
            tri(at(r, s), at(r, s + 1), at(r + 1, s));
            tri(at(r, s + 1), at(r + 1, s + 1), at(r + 1, s));
        }
        tri(south, at(rings - 1, s), at(rings - 1, s + 1));
    }
    return m;
}

}  // namespace zemtest
