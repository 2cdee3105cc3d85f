/**
 * csgjs: constructive solid geometry by binary space partitioning of convex polygons, in
 * single precision. Union, difference and intersection of closed triangle models.
 *
 * A model is a vertex array and an index array (every three indices a triangle). Each
 * operation turns both models into polygons, builds a BSP tree of each, clips the trees
 * against each other and writes the surviving polygons back out as triangles, three fresh
 * vertices per triangle (indices 0, 1, 2, ... in order). Knows nothing of scene objects.
 *
 * Polygons whose plane cannot be computed (collinear or repeated first points, NaN) are
 * dropped when a model is read, and indices that name no vertex are skipped (logged). An
 * empty operand gives the sound result: A or empty = A, A and empty = empty, empty minus B =
 * empty, A minus empty = A.
 *
 * Every walk over a tree (build, clip, invert, collect, clone, destroy) is iterative over an
 * explicit first-in-first-out list, so deep trees (a convex solid's tree is a chain as long
 * as its polygon count) do not grow the stack.
 *
 * Values are plain; trees are owned by their root. Threads: no shared state; any number of
 * operations may run at once on different data.
 *
 * This is a C++ interface (records with member functions) used by the scene-object
 * operations; only the module description has C linkage.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

extern const char *csgjs__moduleDetails;

#ifdef __cplusplus
}

#include <vector>

struct csgjs_vector {
    float x = 0, y = 0, z = 0;
};

struct csgjs_vertex {
    csgjs_vector pos;
    csgjs_vector normal;
    csgjs_vector uv;  ///< texture coordinate in x and y; z is 0
};

struct csgjs_polygon;

/// The points p with dot(normal, p) = w.
struct csgjs_plane {
    csgjs_vector normal;
    float w = 0;

    csgjs_plane() = default;
    /// The plane through a, b, c (their winding gives the normal); not ok for collinear points.
    csgjs_plane(const csgjs_vector &a, const csgjs_vector &b, const csgjs_vector &c);
    /// The normal has a length above 0 (false for the zero plane and for NaN).
    bool ok() const;
    void flip();
    /// Puts `polygon`, or its pieces either side of this plane, into the four outputs
    /// (vertices within `epsilon` of the plane count as on it).
    void splitPolygon(const csgjs_polygon &polygon, std::vector<csgjs_polygon> &coplanarFront,
                      std::vector<csgjs_polygon> &coplanarBack, std::vector<csgjs_polygon> &front,
                      std::vector<csgjs_polygon> &back, float epsilon) const;
};

/// A convex polygon, its vertices in order; its plane is computed from the first three
/// positions when it is made and not updated afterwards.
struct csgjs_polygon {
    std::vector<csgjs_vertex> vertices;
    csgjs_plane plane;

    csgjs_polygon() = default;
    explicit csgjs_polygon(std::vector<csgjs_vertex> vertices);
    /// Reverses the vertex order, negates each vertex normal and flips the plane.
    void flip();
};

/// A node of a BSP tree: polygons in its plane, and the subtrees in front and behind.
struct csgjs_csgnode {
    std::vector<csgjs_polygon> polygons;
    csgjs_csgnode *front = nullptr;  ///< owned
    csgjs_csgnode *back = nullptr;   ///< owned
    csgjs_plane plane;

    csgjs_csgnode() = default;
    /// A tree built from `polygons`.
    csgjs_csgnode(const std::vector<csgjs_polygon> &polygons, float epsilon);
    /// Destroys the whole subtree, without recursion.
    ~csgjs_csgnode();
    csgjs_csgnode(const csgjs_csgnode &) = delete;
    csgjs_csgnode &operator=(const csgjs_csgnode &) = delete;

    /// A deep copy (the caller deletes it).
    csgjs_csgnode *clone() const;
    /// Turns the solid inside out.
    void invert();
    /// The parts of `polygons` outside this tree's solid.
    std::vector<csgjs_polygon> clipPolygons(const std::vector<csgjs_polygon> &polygons, float epsilon) const;
    /// Removes the parts of this tree's polygons inside `other`'s solid.
    void clipTo(const csgjs_csgnode &other, float epsilon);
    /// Every node's polygons, in walk order.
    std::vector<csgjs_polygon> allPolygons() const;
    /// Adds polygons to the tree.
    void build(const std::vector<csgjs_polygon> &polygons, float epsilon);
};

struct csgjs_model {
    std::vector<csgjs_vertex> vertices;
    std::vector<int> indices;  ///< every three a triangle
};

/// a or b.
csgjs_model csgjs_union(const csgjs_model &a, const csgjs_model &b, float epsilon);
/// a minus b.
csgjs_model csgjs_difference(const csgjs_model &a, const csgjs_model &b, float epsilon);
/// a and b.
csgjs_model csgjs_intersection(const csgjs_model &a, const csgjs_model &b, float epsilon);

#endif
