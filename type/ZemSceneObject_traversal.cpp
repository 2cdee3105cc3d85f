// Walks over scene trees and what is built on them: searches, cameras and lights, boxes,
// tree-wide setters, copies, flattening into world-space meshes, counts and the dump.
#include "type/ZemSceneObject.h"

#include "platform/ZemHeap.h"
#include "type/ZemSceneObjectPath.h"
#include "type/ZemSceneObject_internal.h"
#include "type/ZemShader.h"
#include "type/list/ZemList_ZemColor.h"
#include "type/list/ZemList_ZemSceneObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

using zem::scene::children;
using zem::scene::compositeMatrix;
using zem::scene::kIdentityMatrix;
using zem::scene::WayDown;
using zem::scene::WaysDown;

namespace {

/// One entry of the visit's work list: a run of siblings and their parent's composite matrix.
struct TreeState {
    // `objects` is borrowed: it points at the parent's children, or at a local variable for the
    // root. That storage must stay put until the run has been worked off.
    uint64_t count;
    ZemSceneObject *objects;
    float parent[16];
    int depth;
    int64_t place;  ///< the parent's place in the ways down
};

/// The visit with a C++ callable.
void visitTree(ZemSceneObject root, const std::function<bool(ZemSceneObject, const float *)> &callback)
{
    // Works without recursion, so a deep tree uses heap and not stack. Siblings are visited before
    // their descendants, and the newest run is taken first. For a root R with children A and B,
    // where A holds a and B holds b, the order is R, A, B, b, a.
    if (!root)
        return;
    std::deque<TreeState> work;
    WaysDown ways;
    ZemSceneObject rootItem = root;
    // The root is treated as a run of one sibling under an identity parent, so the loop needs no
    // special case for it.
    TreeState first{1, &rootItem, {}, 0, WaysDown::top};
    std::memcpy(first.parent, kIdentityMatrix, sizeof first.parent);
    work.push_back(first);
    // Each flag keeps its message to one per walk, however many branches are cut.
    bool cut = false, round = false;
    while (!work.empty()) {
        // Copied before the pop, since popping destroys the entry.
        const TreeState state = work.front();
        work.pop_front();
        for (uint64_t i = 0; i < state.count; ++i) {
            ZemSceneObject object = state.objects[i];
            if (!object)
                continue;
            TreeState next{};
            // Counted before the callback because the loop test comes first: a group on its own
            // way down must not reach the callback a second time. An object without children skips
            // the search.
            next.count = children(object, &next.objects);
            if (next.count && ways.contains(state.place, object)) {
                if (!round)
                    zem::scene::logContainsItself("ZemSceneObject_visit");
                round = true;
                continue;
            }
            // `next.parent` now holds this object's own composite. The callback receives it, and
            // the children's run inherits it as their parent matrix.
            compositeMatrix(object, state.parent, next.parent);
            // False ends the whole walk and not just this branch, which lets a search stop at its
            // first hit.
            if (!callback(object, next.parent))
                return;
            // The callback may have changed the object's children.
            next.count = children(object, &next.objects);
            if (next.count == 0)
                continue;
            next.place = ways.enter(object, state.place);
            next.depth = state.depth + 1;
            // The object itself has been visited; its children are what gets dropped. With the
            // root at depth 0, the deepest visited objects sit at `ZemSceneObject_maximumDepth` -
            // 1, and the walk goes on with the other branches.
            if (next.depth >= ZemSceneObject_maximumDepth) {
                if (!cut)
                    zem::scene::logDepthLimit("ZemSceneObject_visit");
                cut = true;
                continue;
            }
            work.push_front(next);
        }
    }
}

/// Whether a depth-first walk enters `object`: not when it is a group with children already on
/// the way down (logged once per walk through `reported`).
bool mayEnter(ZemSceneObject object, const WayDown &way, bool &reported, const char *function)
{
    // Asks for children first, so that leaves pass without a search through the way.
    ZemSceneObject *items;
    if (!children(object, &items) || !way.contains(object))
        return true;
    if (!reported)
        zem::scene::logContainsItself(function);
    reported = true;
    return false;
}

/// Depth-first pre-order walk with the depth limit, not entering a group on its own way down;
/// `callback` answers whether to go on.
bool walkDepthFirst(ZemSceneObject object, int depth, const char *function,
                    const std::function<bool(ZemSceneObject, int)> &callback, WayDown &way, bool &reported)
{
    // Null items count as success, so a gap in a list does not end the walk.
    if (!object)
        return true;
    // Answering false here ends the whole walk through the callers above, unlike in `visitTree`,
    // where the remaining branches are still visited. It also means the limit is logged once.
    if (depth >= ZemSceneObject_maximumDepth) {
        zem::scene::logDepthLimit(function);
        return false;
    }
    if (!mayEnter(object, way, reported, function))
        return true;
    // Runs before the object's children are read, so children the callback has set are the ones
    // walked.
    if (!callback(object, depth))
        return false;
    ZemSceneObject *items;
    const uint64_t count = children(object, &items);
    way.enter(object);
    for (uint64_t i = 0; i < count; ++i) {
        // The list may not change during a walk; re-read the item in case the callback changed it.
        children(object, &items);
        if (!walkDepthFirst(items[i], depth + 1, function, callback, way, reported)) {
            // The way is restored on the early return too, so that it is balanced whichever way
            // the walk ends.
            way.leave();
            return false;
        }
    }
    way.leave();
    return true;
}

// Starts a walk with an empty way; the longer overload passes that same way down through its
// recursion.
bool walkDepthFirst(ZemSceneObject object, int depth, const char *function,
                    const std::function<bool(ZemSceneObject, int)> &callback)
{
    WayDown way;
    bool reported = false;
    return walkDepthFirst(object, depth, function, callback, way, reported);
}

// Depth-first search that answers the first match in pre-order, meaning a parent before its
// children and a child's whole subtree before the next child. On success the ancestors are
// appended to the caller's list from the root down; on failure neither the list nor `found` is
// touched.
bool findMatching(ZemSceneObject root, ZemList_ZemSceneObject ancestors, ZemSceneObject *found, const char *function,
                  const std::function<bool(ZemSceneObject)> &matches)
{
    WayDown path;
    bool reported = false;
    ZemSceneObject match = nullptr;
    // A recursive search keeps the path from the root to the current object's parent.
    std::function<bool(ZemSceneObject, int)> descend = [&](ZemSceneObject object, int depth) -> bool {
        if (!object)
            return false;
        if (depth >= ZemSceneObject_maximumDepth) {
            zem::scene::logDepthLimit(function);
            return false;
        }
        if (!mayEnter(object, path, reported, function))
            return false;
        // Tested before the object is entered, so the match is not part of its own ancestors. If
        // the root itself matches, nothing is appended.
        if (matches(object)) {
            match = object;
            return true;
        }
        ZemSceneObject *items;
        const uint64_t count = children(object, &items);
        path.enter(object);
        // A hit returns without calling `leave`, and that is deliberate: the entries left in
        // `path` are exactly the ancestors. For a match C inside G inside R, the path ends as [R,
        // G]. Branches without a hit do leave, so they add nothing to it.
        for (uint64_t i = 0; i < count; ++i)
            if (descend(items[i], depth + 1))
                return true;
        path.leave();
        return false;
    };
    if (!descend(root, 0))
        return false;
    if (found)
        *found = match;
    for (ZemSceneObject ancestor : path.objects())
        ZemListAppendValue_ZemSceneObject(ancestors, ancestor);
    return true;
}

/// A copy of `object` whose transform is its world transform.
ZemSceneObject worldCopy(ZemSceneObject object, const float *composite)
{
    // The copy is new, so setting its transform leaves the object in the tree alone. Rewriting the
    // original would apply its parents' transforms again at the next search.
    ZemSceneObject copy = ZemSceneObject_copy(object);
    copy->transform = ZemTransform_makeFromMatrix4x4(composite);
    return copy;
}

/// Guards every camera's kept answer (`worldCamera`).
std::mutex worldCameraLock;

// Compares representations and not values. A NaN field equals itself this way, so it does not make
// an unchanged camera look changed, while 0.0 and -0.0 count as different.
template <class T>
bool sameBytes(const T &a, const T &b)
{
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

/// Whether two world copies of a camera answer alike: every field a copy takes, compared
/// exactly (the parts compared as bytes hold only 32-bit numbers, so no padding).
bool sameWorldCopy(ZemSceneObject a, ZemSceneObject b)
{
    static_assert(sizeof(ZemTransform) % sizeof(float) == 0 && sizeof(a->camera) == 8 * sizeof(float));
    // Names, meshes, shaders and texts are compared by address. Equal text at another address
    // counts as a difference, which costs no more than a replaced answer. Fonts are not compared
    // at all, so a copy that has one never counts as the same. A field added to `copyTree` needs a
    // test here as well, or a change to it would go unnoticed.
    return a->type == b->type && a->id == b->id && a->name == b->name && sameBytes(a->transform, b->transform) &&
           a->mesh == b->mesh && a->shader == b->shader && a->isRealSize == b->isRealSize &&
           a->preservePhysicalSize == b->preservePhysicalSize && a->blendMode == b->blendMode &&
           sameBytes(a->camera, b->camera) && sameBytes(a->light, b->light) && a->text.text == b->text.text &&
           !a->text.hasFont && !b->text.hasFont && a->text.scaleWithScene == b->text.scaleWithScene &&
           sameBytes(a->text.wrapWidth, b->text.wrapWidth);
}

// Copies the object and its children recursively. The camera's kept answer `worldCamera` is left
// out, so a copied camera works out its own when it is searched for.
ZemSceneObject copyTree(ZemSceneObject object, int depth, WayDown &way, bool &reported)
{
    if (!object)
        return nullptr;
    ZemSceneObject copy = ZemSceneObject_makeEmpty();
    copy->type = object->type;
    copy->id = object->id;
    ZemSceneObject_setName(copy, object->name);
    copy->transform = object->transform;
    ZemSceneObject_setMesh(copy, object->mesh);
    ZemSceneObject_setShader(copy, object->shader);
    copy->isRealSize = object->isRealSize;
    copy->preservePhysicalSize = object->preservePhysicalSize;
    copy->blendMode = object->blendMode;
    copy->camera = object->camera;
    copy->light = object->light;
    // The struct assignment on the next line copies the bare pointer, which by itself does not
    // count as a reference. Without this retain, the object and its copy would both release the
    // one reference.
    ZemRetain(object->text.text);
    copy->text = object->text;
    if (copy->text.hasFont)
        ZemFont_retain(copy->text.font);
    // A group whose list exists but is empty gets an empty list in the copy; a group without a
    // list stays without one.
    if (object->group.childObjects) {
        ZemList_ZemSceneObject list = ZemListCreate_ZemSceneObject();
        ZemSceneObject *items;
        const uint64_t count = ZemListGetCount_ZemSceneObject(object->group.childObjects);
        items = ZemListGetData_ZemSceneObject(object->group.childObjects);
        // The check sits at the parent, so children past the limit are not copied and the list
        // stays empty. An empty list loses nothing there and is not logged.
        if (depth + 1 >= ZemSceneObject_maximumDepth) {
            if (count)
                zem::scene::logDepthLimit("ZemSceneObject_copy");
        } else {
            // A child that is a group on the way down (the tree contains itself there) is
            // copied as a null item: the copy holds no loop, and its children keep their places.
            way.enter(object);
            for (uint64_t i = 0; i < count; ++i)
                ZemListAppendValue_ZemSceneObject(list,
                                                  items[i] && mayEnter(items[i], way, reported, "ZemSceneObject_copy")
                                                      ? copyTree(items[i], depth + 1, way, reported)
                                                      : nullptr);
            way.leave();
        }
        ZemList_ZemSceneObject_retain(list);
        copy->group.childObjects = list;
    }
    return copy;
}

/// The three families of primitives that flattening merges.
enum Family { Triangles, Lines, Points, FamilyCount };

// Strips and fans go to the same family as individual primitives, because `appendElements` breaks
// them up. An unknown method gives -1, and both passes of flattening skip such a mesh.
int familyOf(ZemMesh_ElementAssemblyMethod method)
{
    switch (method) {
    case ZemMesh_IndividualTriangles:
    case ZemMesh_TriangleStrip:
    case ZemMesh_TriangleFan: return Triangles;
    case ZemMesh_IndividualLines:
    case ZemMesh_LineStrip: return Lines;
    case ZemMesh_Points: return Points;
    default: return -1;
    }
}

// The counts are totals from the first pass and fix the buffer sizes; the fills are write
// positions in the second pass and must not pass them. They are 64 bits wide so that a sum beyond
// 32 bits can be noticed instead of wrapping round.
struct Merged {
    uint64_t vertexCount = 0, primitiveCount = 0;
    uint64_t vertexFill = 0, elementFill = 0;
    float *positions = nullptr, *normals = nullptr, *textureCoordinates = nullptr;
    unsigned *elements = nullptr;
};

/// Appends the primitives of one mesh (its elements, or its vertices in order) as individual
/// primitives with `base` added to every index.
void appendElements(Merged &m, ZemMesh_ElementAssemblyMethod method, const unsigned *e, uint64_t elementCount,
                    uint64_t vertexCount, unsigned base, uint64_t primitives)
{
    // `c` is the number of corners to read. Without an element buffer the vertices serve in order,
    // as if the indices were 0, 1, 2 and so on.
    const uint64_t c = e ? elementCount : vertexCount;
    auto at = [&](uint64_t i) { return base + (e ? e[i] : static_cast<unsigned>(i)); };
    auto put = [&](unsigned index) { m.elements[m.elementFill++] = index; };
    switch (method) {
    case ZemMesh_IndividualTriangles:
        // Bounded by whole primitives, so corners beyond the last counted triangle are not taken
        // over.
        for (uint64_t i = 0; i < 3 * primitives; ++i)
            put(at(i));
        break;
    case ZemMesh_IndividualLines:
        for (uint64_t i = 0; i < 2 * primitives; ++i)
            put(at(i));
        break;
    case ZemMesh_Points:
        for (uint64_t i = 0; i < c; ++i)
            put(at(i));
        break;
    case ZemMesh_TriangleStrip:
        for (uint64_t i = 2; i < c; ++i) {
            // Neighbouring triangles in a strip alternate their winding, so odd ones swap their
            // first two corners. Vertices 0 to 3 give (0, 1, 2) and (2, 1, 3), which face the same
            // way. Starting at 2 means a strip with fewer than three corners yields nothing, with
            // no subtraction that could wrap.
            if (i % 2 == 0) {
                put(at(i - 2));
                put(at(i - 1));
            } else {
                put(at(i - 1));
                put(at(i - 2));
            }
            put(at(i));
        }
        break;
    case ZemMesh_TriangleFan:
        // All triangles share the first corner: four corners give (0, 1, 2) and (0, 2, 3).
        for (uint64_t i = 2; i < c; ++i) {
            put(at(0));
            put(at(i - 1));
            put(at(i));
        }
        break;
    case ZemMesh_LineStrip:
        // Inner corners are written twice: three corners give the lines (0, 1) and (1, 2).
        for (uint64_t i = 1; i < c; ++i) {
            put(at(i - 1));
            put(at(i));
        }
        break;
    default: break;
    }
}

// Adds to the caller's counters without clearing them, so they must be set beforehand; any of the
// three may be null. A group's whole list length is added, null items included, and deeper groups
// add theirs. A root with 2 children, one of which has 3, gives 2 + 3 = 5 descendants.
void statistics(ZemSceneObject object, uint64_t *descendants, uint64_t *vertices, uint64_t *elements, int depth)
{
    walkDepthFirst(object, depth, "ZemSceneObject_getStatistics", [&](ZemSceneObject o, int) {
        if (o->type == ZemSceneObjectSubType_Group && o->group.childObjects && descendants)
            *descendants += ZemListGetCount_ZemSceneObject(o->group.childObjects);
        if (vertices)
            *vertices += ZemSceneObject_getVertexCount(o);
        if (elements)
            *elements += ZemSceneObject_getElementCount(o);
        return true;
    });
}

}  // namespace

extern "C" {

void ZemSceneObject_visit(ZemSceneObject root, ZemSceneObject_VisitFunction function, void *context)
{
    if (!function)
        return;
    // Wraps the C function and its context in a callable; its answer decides whether the walk goes
    // on.
    visitTree(root, [&](ZemSceneObject object, const float *matrix) { return function(object, matrix, context); });
}

// Unlike `ZemSceneObject_visit`, this walk goes depth-first and cannot be stopped by the function.
// A parent is handled before its children, and a child's subtree before the next child.
void ZemSceneObject_apply(ZemSceneObject root, ZemSceneObject_ApplyFunction function, void *context)
{
    if (!root || !function)
        return;
    WayDown way;
    bool reported = false;
    std::function<void(ZemSceneObject, const float *, int)> apply = [&](ZemSceneObject object, const float *parent,
                                                                        int depth) {
        // Cuts this branch alone; the siblings of its ancestors are still handled.
        if (depth >= ZemSceneObject_maximumDepth) {
            zem::scene::logDepthLimit("ZemSceneObject_apply");
            return;
        }
        if (!mayEnter(object, way, reported, "ZemSceneObject_apply"))
            return;
        // Lives in this call's frame while the children are handled, so passing its address down
        // is enough.
        float composite[16];
        compositeMatrix(object, parent, composite);
        function(object, composite, context);
        ZemSceneObject *items;
        const uint64_t count = children(object, &items);
        way.enter(object);
        for (uint64_t i = 0; i < count; ++i) {
            children(object, &items);
            if (items[i])
                apply(items[i], composite, depth + 1);
        }
        way.leave();
    };
    apply(root, kIdentityMatrix, 0);
}

bool ZemSceneObject_find(ZemSceneObject root, ZemText name, ZemList_ZemSceneObject ancestors, ZemSceneObject *found)
{
    // Compares the whole name, whereas `ZemSceneObject_findCamera` accepts a part of it.
    return findMatching(root, ancestors, found, __func__,
                        [&](ZemSceneObject o) { return ZemText_areEqual(o->name, name); });
}

bool ZemSceneObject_findById(ZemSceneObject root, uint64_t id, ZemList_ZemSceneObject ancestors, ZemSceneObject *found)
{
    return findMatching(root, ancestors, found, __func__, [&](ZemSceneObject o) { return o->id == id; });
}

bool ZemSceneObject_findWithType(ZemSceneObject root, ZemSceneObjectSubType type, ZemList_ZemSceneObject ancestors,
                                 ZemSceneObject *found)
{
    return findMatching(root, ancestors, found, __func__, [&](ZemSceneObject o) { return o->type == type; });
}

// Answers the first camera in the order of `visitTree`, so one near the root wins over one further
// down. On failure `camera` is left untouched.
bool ZemSceneObject_findCamera(ZemSceneObject root, ZemText nameFilter, ZemSceneObject *camera)
{
    ZemSceneObject match = nullptr, fresh = nullptr;
    visitTree(root, [&](ZemSceneObject object, const float *composite) {
        if (!zem::scene::isCamera(object->type))
            return true;
        // The filter is a case-sensitive substring: "main" fits "main camera" but not "Main". With
        // a filter, a camera without a name is passed over; a null filter accepts any camera.
        if (nameFilter && (!object->name || !std::strstr(object->name, nameFilter)))
            return true;
        // The camera in the tree keeps its own transform (searching again must not move it
        // once more by its parents' transforms); the answer is a copy placed in the world.
        match = object;
        fresh = worldCopy(object, composite);
        return false;
    });
    if (!match)
        return false;
    // The camera keeps its answer, so that a caller holds no reference and leaks nothing. The
    // answer already kept stays while it is still right, so that searching an unchanged tree
    // again answers the very same object; a kept answer is never changed (a caller on another
    // thread may hold it), only replaced.
    ZemSceneObject_retain(fresh);
    ZemSceneObject answer = fresh, dropped = nullptr;
    {
        // Comparing and replacing happen under one lock, so two searches cannot both replace the
        // same kept answer. On the first search nothing is kept yet and `fresh` is stored. On an
        // unchanged tree the kept copy is answered and `fresh` is dropped. Once a parent has
        // moved, the transforms differ and `fresh` takes over.
        std::lock_guard<std::mutex> guard(worldCameraLock);
        if (match->worldCamera && sameWorldCopy(match->worldCamera, fresh)) {
            answer = match->worldCamera;
            dropped = fresh;
        } else {
            dropped = match->worldCamera;
            match->worldCamera = fresh;
        }
    }
    // Released after the guard is gone, so freeing a copy does not hold up other searches. Exactly
    // one of the two candidates is dropped, which balances the retain above.
    ZemSceneObject_release(dropped);
    if (camera)
        *camera = answer;
    return true;
}

// Collects all lights in one walk. Ambient lights are merged into one color and brightness, while
// point lights and spotlights become copies placed in the world, leaving the tree unchanged. Each
// output pointer may be null.
void ZemSceneObject_findLights(ZemSceneObject root, ZemColor *ambientColor, float *ambientBrightness,
                               ZemList_ZemSceneObject *pointLights, ZemList_ZemSceneObject *spotLights)
{
    float brightness = 0;
    ZemList_ZemSceneObject points = ZemListCreate_ZemSceneObject(), spots = ZemListCreate_ZemSceneObject();
    ZemList_ZemColor colors = ZemListCreate_ZemColor();
    // Held for the length of this function and released once the average has been taken.
    ZemList_ZemColor_retain(colors);
    visitTree(root, [&](ZemSceneObject object, const float *composite) {
        switch (object->type) {
        case ZemSceneObjectSubType_Spotlight:
            ZemListAppendValue_ZemSceneObject(spots, worldCopy(object, composite));
            break;
        case ZemSceneObjectSubType_PointLight:
            ZemListAppendValue_ZemSceneObject(points, worldCopy(object, composite));
            break;
        case ZemSceneObjectSubType_AmbientLight:
            ZemListAppendValue_ZemColor(colors, object->light.color);
            // Brightnesses add up while the colors are averaged: two ambient lights of 0.3 and 0.2
            // give 0.5 in their mean color.
            brightness += object->light.brightness;
            break;
        default: break;
        }
        return true;
    });
    ZemColor ambient;
    // A single light of any kind is enough to keep the defaults out. A scene with one spotlight
    // and no ambient light therefore reports an ambient brightness of 0.
    if (ZemListGetCount_ZemColor(colors) || ZemListGetCount_ZemSceneObject(points) ||
        ZemListGetCount_ZemSceneObject(spots)) {
        ambient = ZemColor_average(colors);
    } else {
        // No light at all: the default light set.
        const ZemColor white{1, 1, 1, 1};
        ambient = white;
        brightness = 0.05f;
        // Three white point lights of unequal strength at fixed positions. No default spotlight is
        // added, so that list stays empty.
        const struct {
            float brightness;
            ZemPoint3d position;
            float range, sharpness;
        } defaults[3] = {{0.7f, {-1, 1, 1}, 5, 0.5f}, {0.2f, {0.5f, 0, 1}, 5, 0}, {0.15f, {1, 0.75f, -0.5f}, 5, 0}};
        for (const auto &d : defaults)
            ZemListAppendValue_ZemSceneObject(
                points, ZemSceneObject_makePointLight(white, d.brightness, d.position, d.range, d.sharpness));
    }
    ZemList_ZemColor_release(colors);
    if (ambientColor)
        *ambientColor = ambient;
    if (ambientBrightness)
        *ambientBrightness = brightness;
    // Lists the caller does not take are freed here.
    auto hand = [](ZemList_ZemSceneObject list, ZemList_ZemSceneObject *out) {
        if (out) {
            *out = list;
        } else {
            ZemList_ZemSceneObject_retain(list);
            ZemList_ZemSceneObject_release(list);
        }
    };
    hand(points, pointLights);
    hand(spots, spotLights);
}

// Merges the boxes of all populated meshes in the tree. The walk starts from an identity matrix,
// so the object's own transform counts but that of any parent outside the tree does not. A tree
// without such a mesh gives a zero box at the origin.
ZemBox ZemSceneObject_bounds(ZemSceneObject object)
{
    bool any = false;
    double lo[3] = {}, hi[3] = {};
    visitTree(object, [&](ZemSceneObject o, const float *m) {
        if (!ZemMesh_isPopulated(o->mesh))
            return true;
        ZemBox box{};
        if (o->isRealSize || o->type == ZemSceneObjectSubType_Text) {
            // The size stays zero, so these objects widen the result just enough to contain their
            // position. Elements 12 to 14 of the matrix are its translation.
            box.center = ZemPoint3d_make(m[12], m[13], m[14]);
        } else {
            box = ZemMesh_bounds(o->mesh, m);
            if (o->shader) {
                // The scale changes the size and leaves the center where it is. A center of 1 with
                // size 4 and scale 0.5 covers 0 to 2.
                const float s = o->shader->objectScale;
                box.size = ZemPoint3d_make(box.size.x * s, box.size.y * s, box.size.z * s);
            }
        }
        const double c[3] = {box.center.x, box.center.y, box.center.z}, s[3] = {box.size.x, box.size.y, box.size.z};
        for (int a = 0; a < 3; ++a) {
            const double boxLo = c[a] - s[a] / 2, boxHi = c[a] + s[a] / 2;
            // The first box is taken as it is; merging it with the initial zeros would pull the
            // origin into every result. Boxes covering 0 to 2 and 4 to 6 on an axis give 0 to 6,
            // that is center 3 and size 6.
            lo[a] = any ? std::fmin(lo[a], boxLo) : boxLo;
            hi[a] = any ? std::fmax(hi[a], boxHi) : boxHi;
        }
        any = true;
        return true;
    });
    ZemBox result{};
    if (any) {
        result.center =
            ZemPoint3d_make(static_cast<float>((lo[0] + hi[0]) / 2), static_cast<float>((lo[1] + hi[1]) / 2),
                            static_cast<float>((lo[2] + hi[2]) / 2));
        result.size = ZemPoint3d_make(static_cast<float>(hi[0] - lo[0]), static_cast<float>(hi[1] - lo[1]),
                                      static_cast<float>(hi[2] - lo[2]));
    }
    return result;
}

void ZemSceneObject_center(ZemSceneObject object)
{
    if (!object)
        return;
    // Measured with the object's own transform applied, so the negated center is the shift that is
    // needed in its parent's space.
    const ZemBox box = ZemSceneObject_bounds(object);
    ZemSceneObject_translate(object, ZemPoint3d_make(-box.center.x, -box.center.y, -box.center.z));
}

// Scales all axes by one factor so that the longest side of the box becomes 1, which keeps the
// proportions. A box of (2, 4, 1) gives the factor 0.25 and ends as (0.5, 1, 0.25). The object is
// not centered.
void ZemSceneObject_normalize(ZemSceneObject object)
{
    if (!object)
        return;
    const ZemBox box = ZemSceneObject_bounds(object);
    const float m = std::fmax(std::fmax(box.size.x, box.size.y), box.size.z);
    // An empty tree or a single point has no longest side to divide by, so it is left as it is.
    if (std::fabs(m) < 0.00001f)
        return;
    const float f = 1 / m;
    ZemSceneObject_scale(object, ZemPoint3d_make(f, f, f));
    // The offset shrinks by the same factor and so keeps its proportion to the size: with a factor
    // of 0.25, a translation of 8 becomes 2.
    const ZemPoint3d t = object->transform.translation;
    object->transform.translation = ZemPoint3d_make(t.x * f, t.y * f, t.z * f);
}

void ZemSceneObject_setBlendMode(ZemSceneObject root, ZemBlendMode blendMode)
{
    // The context is the address of the parameter, which is good for the whole walk because
    // `ZemSceneObject_apply` has finished when it returns.
    ZemSceneObject_apply(
        root,
        [](ZemSceneObject object, const float *, void *context) {
            object->blendMode = *static_cast<ZemBlendMode *>(context);
        },
        &blendMode);
}

void ZemSceneObject_setFaceCulling(ZemSceneObject root, ZemMesh_FaceCulling faceCulling)
{
    ZemSceneObject_apply(
        root,
        [](ZemSceneObject object, const float *, void *context) {
            // A copy sharing the GPU buffers, so that meshes used by other trees keep their culling.
            ZemMesh copy = ZemMesh_copyShallow(object->mesh);
            ZemMesh_setFaceCulling(copy, *static_cast<ZemMesh_FaceCulling *>(context));
            ZemSceneObject_setMesh(object, copy);
        },
        &faceCulling);
}

ZemSceneObject ZemSceneObject_copy(ZemSceneObject object)
{
    WayDown way;
    bool reported = false;
    return copyTree(object, 0, way, reported);
}

// Bakes a tree into at most one mesh per family, with vertices already in world space. The first
// walk adds up sizes, the buffers are then allocated once, and a second walk fills them. Shaders
// are not carried over. Null is answered when nothing can be merged.
ZemSceneObject ZemSceneObject_flatten(ZemSceneObject root)
{
    if (!root)
        return nullptr;
    Merged families[FamilyCount];
    ZemMesh_FaceCulling culling = ZemMesh_CullBackfaces;
    double lineSize = 0, pointSize = 0;
    visitTree(root, [&](ZemSceneObject o, const float *) {
        if (!o->mesh)
            return true;
        const int f = familyOf(ZemMesh_getElementAssemblyMethod(o->mesh));
        if (f < 0)
            return true;
        unsigned vertexCount = 0;
        ZemMesh_getCPUBuffers(o->mesh, &vertexCount, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        families[f].vertexCount += vertexCount;
        families[f].primitiveCount += ZemMesh_getSplitPrimitiveCount(o->mesh);
        // A merged mesh can have just one culling mode and one size, so the last mesh visited in a
        // family decides it for all.
        if (f == Triangles)
            culling = ZemMesh_getFaceCulling(o->mesh);
        else if (f == Lines)
            lineSize = ZemMesh_getPrimitiveSize(o->mesh);
        else
            pointSize = ZemMesh_getPrimitiveSize(o->mesh);
        return true;
    });
    // Corners per primitive, indexed by `Family`; the order of the enum and of this table must
    // agree.
    const unsigned perPrimitive[FamilyCount] = {3, 2, 1};
    for (int f = 0; f < FamilyCount; ++f) {
        Merged &m = families[f];
        if (!m.vertexCount)
            continue;
        if (m.vertexCount > UINT32_MAX || perPrimitive[f] * m.primitiveCount > UINT32_MAX) {
            ZemUserLog("Error: the merged %s would have more than 2^32 vertices or elements; they are left out.",
                       f == Triangles ? "triangles"
                       : f == Lines   ? "lines"
                                      : "points");
            // A zero vertex count marks the family as absent, and the fill pass and the mesh
            // building both test for it.
            m.vertexCount = 0;
            continue;
        }
        ZemMesh_allocateCPUBuffers(static_cast<unsigned>(m.vertexCount), &m.positions, &m.normals,
                                   &m.textureCoordinates, nullptr,
                                   static_cast<unsigned>(perPrimitive[f] * m.primitiveCount), &m.elements);
        // Vertices of meshes without normals or texture coordinates read as zero there.
        std::memset(m.normals, 0, 12 * m.vertexCount);
        std::memset(m.textureCoordinates, 0, 8 * m.vertexCount);
    }
    bool anyTextureCoordinates = false;
    visitTree(root, [&](ZemSceneObject o, const float *M) {
        if (!o->mesh)
            return true;
        const ZemMesh_ElementAssemblyMethod method = ZemMesh_getElementAssemblyMethod(o->mesh);
        const int f = familyOf(method);
        if (f < 0 || !families[f].vertexCount)
            return true;
        Merged &m = families[f];
        unsigned n = 0, elementCount = 0;
        float *p = nullptr, *nn = nullptr, *t = nullptr;
        unsigned *e = nullptr;
        ZemMesh_getCPUBuffers(o->mesh, &n, &p, &nn, &t, nullptr, &elementCount, &e);
        // The sizes are read afresh here, so this and the next test keep the writes inside what
        // the first pass reserved. A mesh that does not fit is passed over whole, before anything
        // of it is written.
        if (!p || m.vertexFill + n > m.vertexCount)
            return true;
        const uint64_t primitives = ZemMesh_getSplitPrimitiveCount(o->mesh);
        if (m.elementFill + perPrimitive[f] * primitives > perPrimitive[f] * m.primitiveCount)
            return true;
        // Indices of a mesh start at 0, so they are moved behind the vertices already merged.
        // After a first mesh of 24 vertices, index 5 of the second becomes 29.
        const unsigned base = static_cast<unsigned>(m.vertexFill);
        for (unsigned i = 0; i < n; ++i) {
            const float x = p[3 * i], y = p[3 * i + 1], z = p[3 * i + 2];
            float *q = m.positions + 3 * (base + i);
            // The matrix is stored by columns, with the translation in elements 12 to 14.
            q[0] = M[0] * x + M[4] * y + M[8] * z + M[12];
            q[1] = M[1] * x + M[5] * y + M[9] * z + M[13];
            q[2] = M[2] * x + M[6] * y + M[10] * z + M[14];
            if (nn) {
                const float a = nn[3 * i], b = nn[3 * i + 1], c = nn[3 * i + 2];
                float *r = m.normals + 3 * (base + i);
                // Normals are directions, so the translation is left out.
                r[0] = M[0] * a + M[4] * b + M[8] * c;
                r[1] = M[1] * a + M[5] * b + M[9] * c;
                r[2] = M[2] * a + M[6] * b + M[10] * c;
            }
            if (t) {
                m.textureCoordinates[2 * (base + i)] = t[2 * i];
                m.textureCoordinates[2 * (base + i) + 1] = t[2 * i + 1];
            }
        }
        // Shared by all families: if one mesh anywhere has texture coordinates, each merged mesh
        // keeps its buffer, with zeros where there were none.
        anyTextureCoordinates = anyTextureCoordinates || t;
        // Remembered so that the swap below touches this mesh's triangles and not those merged
        // before it.
        const uint64_t firstElement = m.elementFill;
        appendElements(m, method, e, e ? elementCount : 0, n, base, primitives);
        // A mirroring transform (negative determinant) turns the winding round; reversing
        // each triangle keeps the front faces outside, so a mirrored solid is not inside out.
        const double det = double(M[0]) * (double(M[5]) * M[10] - double(M[9]) * M[6]) -
                           double(M[4]) * (double(M[1]) * M[10] - double(M[9]) * M[2]) +
                           double(M[8]) * (double(M[1]) * M[6] - double(M[5]) * M[2]);
        // A scale of (-1, 1, 1) has determinant -1, and a triangle (0, 1, 2) is then stored as (0,
        // 2, 1). Lines and points have no winding and are left alone.
        if (f == Triangles && det < 0)
            for (uint64_t k = firstElement; k + 2 < m.elementFill; k += 3)
                std::swap(m.elements[k + 1], m.elements[k + 2]);
        m.vertexFill += n;
        return true;
    });
    // What is built holds individual primitives whatever the sources used, as strips and fans were
    // broken up while filling.
    const ZemMesh_ElementAssemblyMethod methods[FamilyCount] = {ZemMesh_IndividualTriangles, ZemMesh_IndividualLines,
                                                                ZemMesh_Points};
    std::vector<ZemMesh> meshes;
    for (int f = 0; f < FamilyCount; ++f) {
        Merged &m = families[f];
        if (!m.vertexCount)
            continue;
        // When no mesh had any, the zeroed buffer is dropped, so the merged mesh has no texture
        // coordinates instead of meaningless ones.
        if (!anyTextureCoordinates) {
            std::free(m.textureCoordinates);
            m.textureCoordinates = nullptr;
        }
        ZemMesh mesh = ZemMesh_makeFromCPUBuffers(static_cast<unsigned>(m.vertexCount), m.positions, m.normals,
                                                  m.textureCoordinates, nullptr, static_cast<unsigned>(m.elementFill),
                                                  m.elements, methods[f]);
        if (f == Triangles)
            ZemMesh_setFaceCulling(mesh, culling);
        else
            ZemMesh_setPrimitiveSize(mesh, f == Lines ? lineSize : pointSize);
        meshes.push_back(mesh);
    }
    if (meshes.empty())
        return nullptr;
    // A single family is answered as a plain mesh object; two or three are wrapped in a group. The
    // transforms are identity because the vertices already contain the world placement.
    if (meshes.size() == 1)
        return ZemSceneObject_makeMesh(meshes[0], nullptr, ZemTransform_makeIdentity());
    ZemList_ZemSceneObject list = ZemListCreate_ZemSceneObject();
    for (ZemMesh mesh : meshes)
        ZemListAppendValue_ZemSceneObject(list, ZemSceneObject_makeMesh(mesh, nullptr, ZemTransform_makeIdentity()));
    return ZemSceneObject_makeGroup(list, ZemTransform_makeIdentity());
}

// Counts the object's own mesh and ignores its children; an object without a mesh, or a null one,
// has 0. `ZemSceneObject_getStatistics` adds up a whole tree.
uint64_t ZemSceneObject_getVertexCount(ZemSceneObject object)
{
    unsigned count = 0;
    if (object && object->mesh)
        ZemMesh_getCPUBuffers(object->mesh, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return count;
}

uint64_t ZemSceneObject_getElementCount(ZemSceneObject object)
{
    unsigned count = 0;
    if (object && object->mesh)
        ZemMesh_getCPUBuffers(object->mesh, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr);
    return count;
}

void ZemSceneObject_getStatistics(ZemSceneObject object, uint64_t *descendantCount, uint64_t *totalVertexCount,
                                  uint64_t *totalElementCount)
{
    statistics(object, descendantCount, totalVertexCount, totalElementCount, 0);
}

// Prints the tree to stderr, one line per object with one tab per level. Null items are printed as
// well, so that the positions in a list can be read off.
void ZemSceneObject_dump(ZemSceneObject object)
{
    WayDown way;
    bool reported = false;
    std::function<void(ZemSceneObject, int)> dump = [&](ZemSceneObject o, int depth) {
        std::string line(static_cast<size_t>(depth), '\t');
        if (!o) {
            std::fprintf(stderr, "%sno object\n", line.c_str());
            return;
        }
        // A group met again on its own way down gets no line here.
        if (!mayEnter(o, way, reported, "ZemSceneObject_dump"))
            return;
        char *transform = ZemTransform_getSummary(o->transform);
        std::fprintf(stderr, "%s%s \"%s\" (%s) ", line.c_str(), ZemSceneObject_cStringForType(o->type),
                     o->name ? o->name : "(no name)", transform ? transform : "");
        std::free(transform);
        if (o->type == ZemSceneObjectSubType_Mesh)
            std::fprintf(stderr, "%lu vertices, %lu elements, shader '%s' (%p)",
                         static_cast<unsigned long>(ZemSceneObject_getVertexCount(o)),
                         static_cast<unsigned long>(ZemSceneObject_getElementCount(o)),
                         o->shader && o->shader->name ? o->shader->name : "", static_cast<void *>(o->shader));
        std::fputc('\n', stderr);
        ZemSceneObject *items;
        const uint64_t count = children(o, &items);
        // The object's line is already printed when the limit cuts off its children. This returns
        // before `enter`, so the way stays balanced.
        if (count && depth + 1 >= ZemSceneObject_maximumDepth) {
            zem::scene::logDepthLimit("ZemSceneObject_dump");
            return;
        }
        way.enter(o);
        for (uint64_t i = 0; i < count; ++i)
            dump(items[i], depth + 1);
        way.leave();
    };
    dump(object, 0);
}

}  // extern "C"
