/**
 * Constructive solid geometry of scene objects: union, difference and intersection of solid
 * trees, made with the csgjs core.
 *
 * Each operand tree is flattened into one world-space triangle mesh (its transforms baked
 * in; name, shader, blend mode and vertex colours are not carried over) and converted into
 * a csgjs model; the conversions run in parallel on the dispatch layer's global queue, and
 * the BSP operations then run on the calling thread, which blocks until the result is made.
 * An operand without triangles (no geometry, or only lines or points) counts as empty.
 *
 * The quality (0 to 1) sets the classification tolerance: 10^(-5 quality), so quality 1 is
 * 0.00001 and quality 0 (or less, or NaN) is 1. A lower quality cuts fewer polygons.
 *
 * The result is a new mesh scene object (no reference held) with the default shader and the
 * identity transform; its triangles have three vertices each. Union and intersection of a
 * one-item list give that item itself, of an empty list null.
 *
 * Threads: any thread except one that the conversions would wait for (they may read meshes
 * back through the GL context). The operand trees must not change during the call.
 */
#pragma once

#include "type/ZemSceneObject.h"

#ifdef __cplusplus
extern "C" {
#endif

/// The union of every item of the list.
/// Ownership (union and intersection): a new object with no reference held, or null; a list of one
/// item answers that item itself (lent, not retained). The list is borrowed.
ZemSceneObject ZemSceneObject_union(ZemList_ZemSceneObject objects, float quality);
/// The intersection of every item of the list.
ZemSceneObject ZemSceneObject_intersect(ZemList_ZemSceneObject objects, float quality);
/// a minus b.
/// Ownership: a new object with no reference held, or null; `a` and `b` are borrowed.
ZemSceneObject ZemSceneObject_subtract(ZemSceneObject a, ZemSceneObject b, float quality);

#ifdef __cplusplus
}

#include "library/csgjs.h"

/// The tolerance of a quality: 10^(-5 q) with q clamped to 0..1 (NaN counts as 0).
float convertQualityToEpsilon(float quality);
/// The triangles of a flattened tree as a model; empty for null, for a tree without
/// triangles, or one that mixes triangles with lines or points.
csgjs_model ZemSceneObject_getCsgjsModel(ZemSceneObject object);
/// A new mesh scene object (no reference held) of the model's triangles.
ZemSceneObject ZemSceneObject_makeFromCsgjsModel(const csgjs_model &model);
#endif
