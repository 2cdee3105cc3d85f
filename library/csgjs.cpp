#include "library/csgjs.h"

#include "platform/ZemHeap.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <utility>

const char *csgjs__moduleDetails = "{ \"title\" : \"CSGJS\", }";

namespace {

enum Class { Coplanar = 0, Front = 1, Back = 2, Spanning = 3 };

csgjs_vector operator+(const csgjs_vector &a, const csgjs_vector &b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
csgjs_vector operator-(const csgjs_vector &a, const csgjs_vector &b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
csgjs_vector operator*(const csgjs_vector &a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
csgjs_vector operator-(const csgjs_vector &a)
{
    return {-a.x, -a.y, -a.z};
}
float dot(const csgjs_vector &a, const csgjs_vector &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
csgjs_vector cross(const csgjs_vector &a, const csgjs_vector &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float length(const csgjs_vector &a)
{
    return std::sqrt(dot(a, a));
}
csgjs_vector lerp(const csgjs_vector &a, const csgjs_vector &b, float t)
{
    return a + (b - a) * t;
}

csgjs_vertex interpolate(const csgjs_vertex &a, const csgjs_vertex &b, float t)
{
    // The normal is interpolated as it is, not renormalised.
    return {lerp(a.pos, b.pos, t), lerp(a.normal, b.normal, t), lerp(a.uv, b.uv, t)};
}

/// A piece of a split polygon. Its plane is computed from its own first three positions; a
/// piece whose first three positions are collinear (a cut through a vertex can make one)
/// takes the plane of the polygon it was cut from, in which it lies.
csgjs_polygon piece(std::vector<csgjs_vertex> vertices, const csgjs_plane &parent)
{
    csgjs_polygon polygon(std::move(vertices));
    if (!polygon.plane.ok())
        polygon.plane = parent;
    return polygon;
}

void append(std::vector<csgjs_polygon> &to, std::vector<csgjs_polygon> &&from)
{
    if (to.empty()) {
        to = std::move(from);
        return;
    }
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

/// The split of one polygon by a plane. A polygon passed as an rvalue is moved, not copied,
/// into its output when it is not cut (tree walks hand polygons on by the thousand).
template <class Polygon>
void split(const csgjs_plane &plane, Polygon &&polygon, std::vector<csgjs_polygon> &coplanarFront,
           std::vector<csgjs_polygon> &coplanarBack, std::vector<csgjs_polygon> &front,
           std::vector<csgjs_polygon> &back, float epsilon)
{
    const csgjs_vector &normal = plane.normal;
    const float w = plane.w;
    const std::vector<csgjs_vertex> &vertices = polygon.vertices;
    const size_t n = vertices.size();
    int polygonClass = Coplanar;
    // Small polygons (triangles, mostly) classify without touching the heap.
    int localClasses[8];
    std::vector<int> heapClasses;
    int *classes = localClasses;
    if (n > 8) {
        heapClasses.resize(n);
        classes = heapClasses.data();
    }
    for (size_t i = 0; i < n; ++i) {
        const float t = dot(normal, vertices[i].pos) - w;
        const int c = t < -epsilon ? Back : t > epsilon ? Front : Coplanar;
        polygonClass |= c;
        classes[i] = c;
    }
    switch (polygonClass) {
    case Coplanar:
        (dot(normal, polygon.plane.normal) > 0 ? coplanarFront : coplanarBack)
            .push_back(std::forward<Polygon>(polygon));
        break;
    case Front: front.push_back(std::forward<Polygon>(polygon)); break;
    case Back: back.push_back(std::forward<Polygon>(polygon)); break;
    default: {
        std::vector<csgjs_vertex> f, b;
        f.reserve(n + 1);
        b.reserve(n + 1);
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            const int ci = classes[i], cj = classes[j];
            const csgjs_vertex &vi = vertices[i], &vj = vertices[j];
            if (ci != Back)
                f.push_back(vi);
            if (ci != Front)
                b.push_back(vi);
            if ((ci | cj) == Spanning) {
                float t = (w - dot(normal, vi.pos)) / dot(normal, vj.pos - vi.pos);
                // Exactly, t lies in 0..1 for an edge whose ends are on opposite sides. Far from
                // the origin, rounding can classify two ends that are nearly level as opposite,
                // and the quotient then leaves the edge (or is 0/0): keep the cut on the edge.
                if (!(t >= 0))
                    t = 0;
                else if (t > 1)
                    t = 1;
                const csgjs_vertex v = interpolate(vi, vj, t);
                f.push_back(v);
                b.push_back(v);
            }
        }
        if (f.size() >= 3)
            front.push_back(piece(std::move(f), polygon.plane));
        if (b.size() >= 3)
            back.push_back(piece(std::move(b), polygon.plane));
        break;
    }
    }
}

/// Calls `visit` on every node of the tree, breadth first, front child before back child.
template <class Node, class Visit>
void walk(Node *root, Visit &&visit)
{
    std::deque<Node *> queue{root};
    while (!queue.empty()) {
        Node *node = queue.front();
        queue.pop_front();
        visit(node);
        if (node->front)
            queue.push_back(node->front);
        if (node->back)
            queue.push_back(node->back);
    }
}

// ---- tree operations (each works on clones of its operands) ----

csgjs_csgnode *unionTrees(const csgjs_csgnode &A, const csgjs_csgnode &B, float epsilon)
{
    std::unique_ptr<csgjs_csgnode> a(A.clone()), b(B.clone());
    a->clipTo(*b, epsilon);
    b->clipTo(*a, epsilon);
    b->invert();
    b->clipTo(*a, epsilon);
    b->invert();
    a->build(b->allPolygons(), epsilon);
    return new csgjs_csgnode(a->allPolygons(), epsilon);
}

csgjs_csgnode *subtractTrees(const csgjs_csgnode &A, const csgjs_csgnode &B, float epsilon)
{
    std::unique_ptr<csgjs_csgnode> a(A.clone()), b(B.clone());
    a->invert();
    a->clipTo(*b, epsilon);
    b->clipTo(*a, epsilon);
    b->invert();
    b->clipTo(*a, epsilon);
    b->invert();
    a->build(b->allPolygons(), epsilon);
    a->invert();
    return new csgjs_csgnode(a->allPolygons(), epsilon);
}

csgjs_csgnode *intersectTrees(const csgjs_csgnode &A, const csgjs_csgnode &B, float epsilon)
{
    std::unique_ptr<csgjs_csgnode> a(A.clone()), b(B.clone());
    a->invert();
    b->clipTo(*a, epsilon);
    b->invert();
    a->clipTo(*b, epsilon);
    b->clipTo(*a, epsilon);
    a->build(b->allPolygons(), epsilon);
    a->invert();
    return new csgjs_csgnode(a->allPolygons(), epsilon);
}

// ---- models in and out ----

/// One triangle polygon per index triple. Triples naming a vertex the model lacks are
/// skipped (logged once per model), and so are triangles without a plane (collinear or
/// repeated corners, as flattened strips often have): such a polygon would lend a tree node
/// an invalid plane, which keeps everything and clips nothing.
std::vector<csgjs_polygon> polygonsOf(const csgjs_model &model)
{
    std::vector<csgjs_polygon> polygons;
    const size_t triangles = model.indices.size() / 3, n = model.vertices.size();
    polygons.reserve(triangles);
    size_t bad = 0;
    for (size_t k = 0; k < triangles; ++k) {
        const int *e = &model.indices[3 * k];
        if (e[0] < 0 || e[1] < 0 || e[2] < 0 || size_t(e[0]) >= n || size_t(e[1]) >= n || size_t(e[2]) >= n) {
            ++bad;
            continue;
        }
        csgjs_polygon polygon({model.vertices[e[0]], model.vertices[e[1]], model.vertices[e[2]]});
        if (polygon.plane.ok())
            polygons.push_back(std::move(polygon));
    }
    if (bad)
        ZemUserLog("Warning: %zu of %zu triangles name vertices the model does not have (%zu vertices); they are "
                   "left out.",
                   bad, triangles, n);
    return polygons;
}

/// Each polygon as a fan of triangles (0, k-1, k), every triangle with three fresh vertices.
csgjs_model modelOf(const std::vector<csgjs_polygon> &polygons)
{
    csgjs_model model;
    int next = 0;
    for (const csgjs_polygon &polygon : polygons) {
        const std::vector<csgjs_vertex> &v = polygon.vertices;
        for (size_t k = 2; k < v.size(); ++k) {
            model.vertices.push_back(v[0]);
            model.vertices.push_back(v[k - 1]);
            model.vertices.push_back(v[k]);
            for (int j = 0; j < 3; ++j)
                model.indices.push_back(next++);
        }
    }
    return model;
}

/// What an operation gives when an operand has no polygons.
enum class WithEmpty { Union, Difference, Intersection };

csgjs_model operation(const csgjs_model &a, const csgjs_model &b, float epsilon,
                      csgjs_csgnode *(*treeOperation)(const csgjs_csgnode &, const csgjs_csgnode &, float),
                      WithEmpty rule)
{
    std::vector<csgjs_polygon> pa = polygonsOf(a), pb = polygonsOf(b);
    // An empty tree has no plane and clipping by it keeps everything, so the tree sequences
    // would make A and empty = A and empty minus B = B inside out; answer these directly.
    if (pa.empty() || pb.empty()) {
        switch (rule) {
        case WithEmpty::Union: return modelOf(pa.empty() ? pb : pa);
        case WithEmpty::Difference: return pa.empty() ? csgjs_model{} : modelOf(pa);
        case WithEmpty::Intersection: return csgjs_model{};
        }
    }
    std::unique_ptr<csgjs_csgnode> result;
    {
        const csgjs_csgnode ta(pa, epsilon), tb(pb, epsilon);
        result.reset(treeOperation(ta, tb, epsilon));
    }
    return modelOf(result->allPolygons());
}

}  // namespace

// ---- planes ----

csgjs_plane::csgjs_plane(const csgjs_vector &a, const csgjs_vector &b, const csgjs_vector &c)
{
    const csgjs_vector n = cross(b - a, c - a);
    normal = n * (1 / length(n));
    w = dot(normal, a);
}

bool csgjs_plane::ok() const
{
    return length(normal) > 0;
}

void csgjs_plane::flip()
{
    normal = -normal;
    w = -w;
}

void csgjs_plane::splitPolygon(const csgjs_polygon &polygon, std::vector<csgjs_polygon> &coplanarFront,
                               std::vector<csgjs_polygon> &coplanarBack, std::vector<csgjs_polygon> &front,
                               std::vector<csgjs_polygon> &back, float epsilon) const
{
    split(*this, polygon, coplanarFront, coplanarBack, front, back, epsilon);
}

// ---- polygons ----

csgjs_polygon::csgjs_polygon(std::vector<csgjs_vertex> list) : vertices(std::move(list))
{
    if (vertices.size() >= 3)
        plane = csgjs_plane(vertices[0].pos, vertices[1].pos, vertices[2].pos);
}

void csgjs_polygon::flip()
{
    std::reverse(vertices.begin(), vertices.end());
    for (csgjs_vertex &v : vertices)
        v.normal = -v.normal;
    plane.flip();
}

// ---- trees ----

csgjs_csgnode::csgjs_csgnode(const std::vector<csgjs_polygon> &list, float epsilon)
{
    build(list, epsilon);
}

csgjs_csgnode::~csgjs_csgnode()
{
    std::vector<csgjs_csgnode *> descendants;
    std::deque<csgjs_csgnode *> queue;
    auto take = [&](csgjs_csgnode *&child) {
        if (child) {
            queue.push_back(child);
            child = nullptr;
        }
    };
    take(front);
    take(back);
    while (!queue.empty()) {
        csgjs_csgnode *node = queue.front();
        queue.pop_front();
        take(node->front);
        take(node->back);
        descendants.push_back(node);
    }
    // Each has lost its children already, so deleting it deletes nothing else.
    for (csgjs_csgnode *node : descendants)
        delete node;
}

csgjs_csgnode *csgjs_csgnode::clone() const
{
    auto *root = new csgjs_csgnode;
    std::deque<std::pair<const csgjs_csgnode *, csgjs_csgnode *>> queue{{this, root}};
    while (!queue.empty()) {
        auto [from, to] = queue.front();
        queue.pop_front();
        to->polygons = from->polygons;
        to->plane = from->plane;
        if (from->front) {
            to->front = new csgjs_csgnode;
            queue.emplace_back(from->front, to->front);
        }
        if (from->back) {
            to->back = new csgjs_csgnode;
            queue.emplace_back(from->back, to->back);
        }
    }
    return root;
}

void csgjs_csgnode::invert()
{
    walk(this, [](csgjs_csgnode *node) {
        for (csgjs_polygon &polygon : node->polygons)
            polygon.flip();
        node->plane.flip();
        std::swap(node->front, node->back);
    });
}

namespace {

/// `clipPolygons` on a list it may consume.
std::vector<csgjs_polygon> clip(const csgjs_csgnode *root, std::vector<csgjs_polygon> list, float epsilon)
{
    std::vector<csgjs_polygon> result;
    std::deque<std::pair<const csgjs_csgnode *, std::vector<csgjs_polygon>>> queue;
    queue.emplace_back(root, std::move(list));
    while (!queue.empty()) {
        const csgjs_csgnode *node = queue.front().first;
        std::vector<csgjs_polygon> polygons = std::move(queue.front().second);
        queue.pop_front();
        if (!node->plane.ok()) {
            append(result, std::move(polygons));
            continue;
        }
        std::vector<csgjs_polygon> f, b;
        for (csgjs_polygon &polygon : polygons)
            split(node->plane, std::move(polygon), f, b, f, b, epsilon);
        if (node->front)
            queue.emplace_back(node->front, std::move(f));
        else
            append(result, std::move(f));
        if (node->back)
            queue.emplace_back(node->back, std::move(b));
        // Without a back child the parts behind are inside the solid: dropped.
    }
    return result;
}

}  // namespace

std::vector<csgjs_polygon> csgjs_csgnode::clipPolygons(const std::vector<csgjs_polygon> &list, float epsilon) const
{
    return clip(this, list, epsilon);
}

void csgjs_csgnode::clipTo(const csgjs_csgnode &other, float epsilon)
{
    walk(this, [&](csgjs_csgnode *node) { node->polygons = clip(&other, std::move(node->polygons), epsilon); });
}

std::vector<csgjs_polygon> csgjs_csgnode::allPolygons() const
{
    std::vector<csgjs_polygon> result;
    walk(this,
         [&](const csgjs_csgnode *node) { result.insert(result.end(), node->polygons.begin(), node->polygons.end()); });
    return result;
}

void csgjs_csgnode::build(const std::vector<csgjs_polygon> &list, float epsilon)
{
    if (list.empty())
        return;
    std::deque<std::pair<csgjs_csgnode *, std::vector<csgjs_polygon>>> queue;
    queue.emplace_back(this, list);
    while (!queue.empty()) {
        csgjs_csgnode *node = queue.front().first;
        std::vector<csgjs_polygon> polygons = std::move(queue.front().second);
        queue.pop_front();
        size_t taken = polygons.size();
        if (!node->plane.ok()) {
            // A new node takes the plane of the first polygon that has one, and keeps that
            // polygon without classifying it against its own plane: rounding may put its
            // corners a little off the plane, and a polygon sent on to a child that takes the
            // same plane again would never come to rest.
            for (size_t i = 0; i < polygons.size(); ++i) {
                if (polygons[i].plane.ok()) {
                    taken = i;
                    node->plane = polygons[i].plane;
                    node->polygons.push_back(std::move(polygons[i]));
                    break;
                }
            }
        }
        std::vector<csgjs_polygon> f, b;
        for (size_t i = 0; i < polygons.size(); ++i)
            if (i != taken)
                split(node->plane, std::move(polygons[i]), node->polygons, node->polygons, f, b, epsilon);
        if (!f.empty()) {
            if (!node->front)
                node->front = new csgjs_csgnode;
            queue.emplace_back(node->front, std::move(f));
        }
        if (!b.empty()) {
            if (!node->back)
                node->back = new csgjs_csgnode;
            queue.emplace_back(node->back, std::move(b));
        }
    }
}

// ---- models ----

csgjs_model csgjs_union(const csgjs_model &a, const csgjs_model &b, float epsilon)
{
    return operation(a, b, epsilon, unionTrees, WithEmpty::Union);
}

csgjs_model csgjs_difference(const csgjs_model &a, const csgjs_model &b, float epsilon)
{
    return operation(a, b, epsilon, subtractTrees, WithEmpty::Difference);
}

csgjs_model csgjs_intersection(const csgjs_model &a, const csgjs_model &b, float epsilon)
{
    return operation(a, b, epsilon, intersectTrees, WithEmpty::Intersection);
}
