/**
 * The scene object: the node of every scene graph. A group of other scene objects, a mesh
 * drawn with a shader, a camera, a light or a piece of text, each with a name, a transform
 * relative to its parent and an id. A 2-D layer is the very same object.
 *
 * A scene object is a reference-counted heap record; a null handle means "no object" and is
 * accepted everywhere. Each kind keeps its own fields: a group its child list, a text object
 * its text, font, scale flag and wrap width, cameras their eight numbers, lights their colour
 * and four numbers. Setting a field that the object's kind does not have is logged and
 * ignored, and every held value is released when the object goes, whatever its kind.
 *
 * Ownership: an object holds one reference to its name, mesh and shader, a group one to its
 * child list (which holds one to each child), a text object one to its text and the texts of
 * its font. Objects form trees by reference: one object may sit under several parents.
 * Makers return a new object with no reference held; whoever keeps it retains it. Getters
 * lend (no reference is taken). Texts returned as JSON text or summaries are new heap
 * memory the caller frees.
 *
 * Walks over trees: `ZemSceneObject_visit` hands out all siblings of a run before any of
 * their descendants (camera and light searches, bounds and flattening use it); `apply`,
 * `find*`, `copy`, `getStatistics`, `dump` and the JSON forms go depth first, children in
 * order. A tree that contains itself (possible by editing child lists: a group holding one
 * of its own ancestors, once or several times) is not entered again where a walk meets a
 * group already on its own way down: the walk logs it once and goes on with the next
 * sibling, so it ends in time linear in the tree's places (type/ZemSceneObjectPath.h); the
 * JSON form writes null there and a copy holds a null item. Any tree is also cut at a depth
 * of `ZemSceneObject_maximumDepth` levels with a log line.
 *
 * Threads: an object may be read from several threads at once but must not be changed while
 * another thread reads it. `ZemSceneObject_getNextId` is atomic.
 */
#pragma once

#include "type/ZemBlendMode.h"
#include "type/ZemColor.h"
#include "type/ZemFont.h"
#include "type/ZemMesh.h"
#include "type/ZemPoint3d.h"
#include "type/ZemText.h"
#include "type/ZemTransform.h"
#include "type/ZemTypeProtocol.h"

#include <json-c/json.h>
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct _ZemShader;
struct ZemImageRecord;
struct ZemCubemapRecord;
struct ZemList_ZemSceneObject_struct;

extern const char *ZemSceneObject__moduleDetails;

/// The kinds, with the kind names the JSON form and the summaries use.
typedef enum {
    ZemSceneObjectSubType_Empty = 0,               ///< "empty": no object
    ZemSceneObjectSubType_Group = 1,               ///< "group"
    ZemSceneObjectSubType_Mesh = 2,                ///< "mesh"
    ZemSceneObjectSubType_PerspectiveCamera = 3,   ///< "camera-perspective"
    ZemSceneObjectSubType_StereoCamera = 4,        ///< "camera-stereo"
    ZemSceneObjectSubType_OrthographicCamera = 5,  ///< "camera-orthographic"
    ZemSceneObjectSubType_FisheyeCamera = 6,       ///< "camera-fisheye"
    ZemSceneObjectSubType_AmbientLight = 7,        ///< "light-ambient"
    ZemSceneObjectSubType_PointLight = 8,          ///< "light-point"
    ZemSceneObjectSubType_Spotlight = 9,           ///< "light-spot"
    ZemSceneObjectSubType_Text = 10,               ///< "text"
    // Range markers: the type holds any 32-bit value (other values read as "empty").
    ZemSceneObjectSubType_RangeLow = -0x7FFFFFFF - 1,
    ZemSceneObjectSubType_RangeHigh = 0x7FFFFFFF,
} ZemSceneObjectSubType;

typedef struct ZemSceneObjectRecord *ZemSceneObject;
typedef struct ZemList_ZemSceneObject_struct *ZemList_ZemSceneObject;

/// Depth at which walks stop descending.
#define ZemSceneObject_maximumDepth 1000

/// The kind name of a kind value; "empty" outside 1 to 10. Static text.
const char *ZemSceneObject_cStringForType(ZemSceneObjectSubType type);

// ---- creation, ids and references ----

/// A new object of kind empty: id 0, no name, mesh or shader, identity transform, blend mode
/// normal, both flags false.
/// Ownership: a new object with no reference held.
ZemSceneObject ZemSceneObject_makeEmpty(void);
/// Atomically the next process-wide id: 1 for the first call, never 0. (Retain and release
/// are in the protocol, under the forms.)
uint64_t ZemSceneObject_getNextId(void);
/// Non-null and not of kind empty.
bool ZemSceneObject_isPopulated(ZemSceneObject object);
/// Whether `pointer` is a scene object alive in this process.
bool ZemSceneObject_isLive(const void *pointer);

// ---- getters (borrowed; the stated default for null) ----

ZemSceneObjectSubType ZemSceneObject_getType(ZemSceneObject object);
uint64_t ZemSceneObject_getId(ZemSceneObject object);
/// Borrowed: valid while the object holds it.
ZemText ZemSceneObject_getName(ZemSceneObject object);
/// The identity transform for null.
ZemTransform ZemSceneObject_getTransform(ZemSceneObject object);
ZemPoint3d ZemSceneObject_getTranslation(ZemSceneObject object);
/// Borrowed: valid while the object holds it.
ZemMesh ZemSceneObject_getMesh(ZemSceneObject object);
/// Borrowed: valid while the object holds it.
struct _ZemShader *ZemSceneObject_getShader(ZemSceneObject object);
bool ZemSceneObject_isRealSize(ZemSceneObject object);
bool ZemSceneObject_shouldPreservePhysicalSize(ZemSceneObject object);
ZemBlendMode ZemSceneObject_getBlendMode(ZemSceneObject object);
/// The child list of a group; null for every other kind.
/// Borrowed: valid while the group holds it; a caller that keeps it retains it.
ZemList_ZemSceneObject ZemSceneObject_getChildObjects(ZemSceneObject object);
/// Borrowed: valid while the object holds it.
ZemText ZemSceneObject_getText(ZemSceneObject object);
/// A copy of the text font (its texts lent); `ZemFont_makeDefault()` for null and non-text objects.
ZemFont ZemSceneObject_getTextFont(ZemSceneObject object);
bool ZemSceneObject_shouldTextScaleWithScene(ZemSceneObject object);
float ZemSceneObject_getTextWrapWidth(ZemSceneObject object);
/// Camera fields (degrees, composition units); 0 for null and non-camera objects.
float ZemSceneObject_getCameraFieldOfView(ZemSceneObject object);
float ZemSceneObject_getCameraWidth(ZemSceneObject object);
float ZemSceneObject_getCameraDistanceMin(ZemSceneObject object);
float ZemSceneObject_getCameraDistanceMax(ZemSceneObject object);
float ZemSceneObject_getCameraConfocalDistance(ZemSceneObject object);
float ZemSceneObject_getCameraIntraocularDistance(ZemSceneObject object);
float ZemSceneObject_getCameraVignetteWidth(ZemSceneObject object);
float ZemSceneObject_getCameraVignetteSharpness(ZemSceneObject object);
/// Light fields; zeros for null and non-light objects. The cone is in radians.
ZemColor ZemSceneObject_getLightColor(ZemSceneObject object);
float ZemSceneObject_getLightBrightness(ZemSceneObject object);
float ZemSceneObject_getLightRange(ZemSceneObject object);
float ZemSceneObject_getLightCone(ZemSceneObject object);
float ZemSceneObject_getLightSharpness(ZemSceneObject object);

// ---- setters (nothing for null; a field the kind lacks is logged and ignored) ----

/// Changes the kind number only; the fields of the new kind start as they were (zero).
void ZemSceneObject_setType(ZemSceneObject object, ZemSceneObjectSubType type);
void ZemSceneObject_setId(ZemSceneObject object, uint64_t id);
/// Retains the new value, then releases the old one.
void ZemSceneObject_setName(ZemSceneObject object, ZemText name);
/// Retains the new value, then releases the old one.
void ZemSceneObject_setMesh(ZemSceneObject object, ZemMesh mesh);
/// Retains the new value, then releases the old one.
void ZemSceneObject_setShader(ZemSceneObject object, struct _ZemShader *shader);
/// Text objects only.
/// Retains the new value, then releases the old one.
void ZemSceneObject_setText(ZemSceneObject object, ZemText text);
/// Groups only.
/// Retains the new list, then releases the old one.
void ZemSceneObject_setChildObjects(ZemSceneObject object, ZemList_ZemSceneObject childObjects);
/// Text objects only; the font's texts are retained, the old font's released.
void ZemSceneObject_setTextFont(ZemSceneObject object, ZemFont font);
void ZemSceneObject_setTransform(ZemSceneObject object, ZemTransform transform);
void ZemSceneObject_setTranslation(ZemSceneObject object, ZemPoint3d translation);
void ZemSceneObject_setScale(ZemSceneObject object, ZemPoint3d scale);
/// Adds `delta` to the translation.
void ZemSceneObject_translate(ZemSceneObject object, ZemPoint3d delta);
/// Multiplies the scale by `factor`, component by component.
void ZemSceneObject_scale(ZemSceneObject object, ZemPoint3d factor);
/// The object's transform followed by `transform`.
void ZemSceneObject_transform(ZemSceneObject object, ZemTransform transform);
void ZemSceneObject_setRealSize(ZemSceneObject object, bool isRealSize);
void ZemSceneObject_setPreservePhysicalSize(ZemSceneObject object, bool preservePhysicalSize);
/// Camera objects only.
void ZemSceneObject_setCameraFieldOfView(ZemSceneObject object, float fieldOfView);
void ZemSceneObject_setCameraDistanceMin(ZemSceneObject object, float distanceMin);
void ZemSceneObject_setCameraDistanceMax(ZemSceneObject object, float distanceMax);

// ---- makers (new objects with no reference held, id 0) ----

/// Ownership: a new object with no reference held; the list is borrowed (the group retains it).
ZemSceneObject ZemSceneObject_makeGroup(ZemList_ZemSceneObject childObjects, ZemTransform transform);
/// A mesh without a shader gets the default shader; a null mesh keeps a null shader.
/// Ownership: a new object with no reference held; the mesh and shader are borrowed (the object
/// retains them).
ZemSceneObject ZemSceneObject_makeMesh(ZemMesh mesh, struct _ZemShader *shader, ZemTransform transform);
/// A unit quad (without normals) scaled to width x height; `rotation` in degrees.
/// Ownership: a new object with no reference held; the shader is borrowed (the object retains it).
ZemSceneObject ZemSceneObject_makeQuad(struct _ZemShader *shader, ZemPoint3d center, ZemPoint3d rotation, double width,
                                       double height);
/// Ownership as `ZemSceneObject_makeQuad`.
ZemSceneObject ZemSceneObject_makeQuadWithNormals(struct _ZemShader *shader, ZemPoint3d center, ZemPoint3d rotation,
                                                  double width, double height);
/// An image on a quad `size` wide (fixed 0) or high (any other value), the other side from
/// the image's aspect ratio. Null for a null image or one with no pixels.
/// Ownership: a new object with no reference held (or null); the image is borrowed (the object's
/// shader retains it).
ZemSceneObject ZemSceneObject_makeImage(struct ZemImageRecord *image, ZemPoint3d center, ZemPoint3d rotation,
                                        double size, int64_t fixed, double opacity);
/// Ownership as `ZemSceneObject_makeImage`.
ZemSceneObject ZemSceneObject_makeLitImage(struct ZemImageRecord *image, ZemPoint3d center, ZemPoint3d rotation,
                                           double size, int64_t fixed, double opacity, ZemColor highlightColor,
                                           double shininess);
/// A group of six unit faces (front, left, right, back, top, bottom) on the shared quad.
/// Ownership: a new group with no reference held; the shaders are borrowed (the faces retain them).
ZemSceneObject ZemSceneObject_makeCube(ZemTransform transform, struct _ZemShader *front, struct _ZemShader *left,
                                       struct _ZemShader *right, struct _ZemShader *back, struct _ZemShader *top,
                                       struct _ZemShader *bottom);
/// One mesh object on the shared cube.
/// Ownership: a new object with no reference held; the shader is borrowed (the object retains it).
ZemSceneObject ZemSceneObject_makeCube1(ZemTransform transform, struct _ZemShader *shader);
/// Ownership as `ZemSceneObject_makeCube1`.
ZemSceneObject ZemSceneObject_makeCube_ZemShader(ZemTransform transform, struct _ZemShader *shader);
/// Ownership: a new object with no reference held; the image is borrowed (its shader retains it).
ZemSceneObject ZemSceneObject_makeCube_ZemImage(ZemTransform transform, struct ZemImageRecord *image);
/// Ownership: a new object with no reference held.
ZemSceneObject ZemSceneObject_makeCube_ZemColor(ZemTransform transform, ZemColor color);
/// Ownership: a new object with no reference held; the cubemap is borrowed (its shaders retain
/// the faces).
ZemSceneObject ZemSceneObject_makeCube_ZemCubemap(ZemTransform transform, struct ZemCubemapRecord *cubemap);
/// Six faces on subdivided planes; each count is clamped to 2..512.
/// Ownership: a new group with no reference held; the shaders are borrowed (the faces retain them).
ZemSceneObject ZemSceneObject_makeCubeMulti(ZemTransform transform, int64_t columns, int64_t rows, int64_t slices,
                                            struct _ZemShader *front, struct _ZemShader *left, struct _ZemShader *right,
                                            struct _ZemShader *back, struct _ZemShader *top, struct _ZemShader *bottom);
/// A text object (no mesh, identity transform); non-zero `scaleWithScene` is true.
/// Ownership: a new object with no reference held; the text and the font's texts are borrowed (the
/// object retains them).
ZemSceneObject ZemSceneObject_makeText(ZemText text, ZemFont font, uint64_t scaleWithScene, float wrapWidth);
/// Ownership: a new object with no reference held; the name is borrowed (the object retains it).
ZemSceneObject ZemSceneObject_makePerspectiveCamera(ZemText name, ZemTransform transform, float fieldOfView,
                                                    float distanceMin, float distanceMax);
/// Ownership as `ZemSceneObject_makePerspectiveCamera`.
ZemSceneObject ZemSceneObject_makeStereoCamera(ZemText name, ZemTransform transform, float fieldOfView,
                                               float distanceMin, float distanceMax, float confocalDistance,
                                               float intraocularDistance);
/// Ownership as `ZemSceneObject_makePerspectiveCamera`.
ZemSceneObject ZemSceneObject_makeOrthographicCamera(ZemText name, ZemTransform transform, float width,
                                                     float distanceMin, float distanceMax);
/// Near distance 0, far 1000.
/// Ownership as `ZemSceneObject_makePerspectiveCamera`.
ZemSceneObject ZemSceneObject_makeFisheyeCamera(ZemText name, ZemTransform transform, float fieldOfView,
                                                float vignetteWidth, float vignetteSharpness);
/// "default camera": perspective at (0, 0, 1), 90 degrees, 0.1 to 10.
/// Ownership: a new object with no reference held.
ZemSceneObject ZemSceneObject_makeDefaultCamera(void);
/// Ownership: a new object with no reference held.
ZemSceneObject ZemSceneObject_makeAmbientLight(ZemColor color, float brightness);
/// Sharpness clamped to 0..1.
/// Ownership: a new object with no reference held.
ZemSceneObject ZemSceneObject_makePointLight(ZemColor color, float brightness, ZemPoint3d position, float range,
                                             float sharpness);
/// Ownership: a new object with no reference held.
ZemSceneObject ZemSceneObject_makeSpotlight(ZemColor color, float brightness, float cone, float range, float sharpness,
                                            ZemTransform transform);

// ---- walks and searches ----

/// Called with each object and its composite matrix (16 floats, borrowed for the call);
/// answering false ends the walk.
typedef bool (*ZemSceneObject_VisitFunction)(ZemSceneObject object, const float *modelviewMatrix, void *context);
/// Called with each object, which it may change, and its composite matrix.
typedef void (*ZemSceneObject_ApplyFunction)(ZemSceneObject object, const float *modelviewMatrix, void *context);

/// Siblings first: every object of a run of siblings before any of their descendants, the
/// run waiting longest last (root R with children A (a1, a2), B (b1), C: R, A, B, C, b1, a1,
/// a2). Null children are skipped.
/// `root` and `context` are borrowed for the call; the callback is not kept after it returns.
void ZemSceneObject_visit(ZemSceneObject root, ZemSceneObject_VisitFunction function, void *context);
/// Depth first, pre-order, children in order.
/// `root` and `context` are borrowed for the call; the callback is not kept after it returns.
void ZemSceneObject_apply(ZemSceneObject root, ZemSceneObject_ApplyFunction function, void *context);

/// Depth-first pre-order searches: true with the first match (lent) in `*found`; the path from
/// the root to the match's parent is appended to `ancestors` (may be null).
bool ZemSceneObject_find(ZemSceneObject root, ZemText name, ZemList_ZemSceneObject ancestors, ZemSceneObject *found);
bool ZemSceneObject_findById(ZemSceneObject root, uint64_t id, ZemList_ZemSceneObject ancestors, ZemSceneObject *found);
bool ZemSceneObject_findWithType(ZemSceneObject root, ZemSceneObjectSubType type, ZemList_ZemSceneObject ancestors,
                                 ZemSceneObject *found);
/// The first camera in visit order whose name contains `nameFilter` (any camera for a null
/// filter; every named camera for ""). `*camera` is a copy of it carrying its world
/// transform; the camera in the tree keeps its own transform, so that searching again gives
/// the same answer. Searching again while the camera and its place are unchanged answers the
/// very same copy; once they changed, a new one.
/// Ownership: the answer belongs to the camera in the tree (lent, not retained): it stays valid
/// while the camera lives and is not searched again after a change. A caller that keeps it
/// longer retains it. `root` and `nameFilter` are borrowed.
bool ZemSceneObject_findCamera(ZemSceneObject root, ZemText nameFilter, ZemSceneObject *camera);
/// The ambient colour and brightness and new lists of point and spot lights (copies carrying
/// their world transforms); the default light set when the tree has no light.
/// Ownership: the two lists are new with no reference held; whoever keeps one retains it.
void ZemSceneObject_findLights(ZemSceneObject root, ZemColor *ambientColor, float *ambientBrightness,
                               ZemList_ZemSceneObject *pointLights, ZemList_ZemSceneObject *spotLights);

// ---- geometry ----

/// The box of the tree in its parent's coordinates; the zero box when nothing is measurable.
ZemBox ZemSceneObject_bounds(ZemSceneObject object);
/// Moves the object so that its tree's box is centred on its parent's origin.
void ZemSceneObject_center(ZemSceneObject object);
/// Scales the object (scale and translation) so that its largest box extent is 1.
void ZemSceneObject_normalize(ZemSceneObject object);
/// Sets the blend mode of every object of the tree.
void ZemSceneObject_setBlendMode(ZemSceneObject root, ZemBlendMode blendMode);
/// Gives every object of the tree a shallow copy of its mesh with that culling.
/// The copies are retained by their objects and the old meshes released.
void ZemSceneObject_setFaceCulling(ZemSceneObject root, ZemMesh_FaceCulling faceCulling);
/// A new tree of copies (meshes, shaders and texts shared); null for null.
/// Ownership: the new root has no reference held (each copy is retained by its parent).
ZemSceneObject ZemSceneObject_copy(ZemSceneObject object);
/// The tree's meshes merged into world-space meshes: one mesh object, or a group of up to
/// three (triangles, lines, points); null when there is nothing to merge. Triangles placed by
/// a mirroring transform have their winding reversed, so that they keep facing outwards.
/// Ownership: a new tree with no reference held; the meshes are new, the tree is borrowed.
ZemSceneObject ZemSceneObject_flatten(ZemSceneObject root);

// ---- counts and debugging ----

uint64_t ZemSceneObject_getVertexCount(ZemSceneObject object);
uint64_t ZemSceneObject_getElementCount(ZemSceneObject object);
/// Adds the number of descendants and the vertex and element totals (the object included).
void ZemSceneObject_getStatistics(ZemSceneObject object, uint64_t *descendantCount, uint64_t *totalVertexCount,
                                  uint64_t *totalElementCount);
/// An indented listing of the tree on standard error.
void ZemSceneObject_dump(ZemSceneObject object);

// ---- forms ----

/// The protocol (type/ZemTypeProtocol.h). For this type:
/// - `ZemSceneObject_makeFromJson`: a new object read from its JSON form (no reference
///  held), or null (kind empty, absent or unknown). An object {"pointer": address} gives the
///  live object at that address (no copy, no reference taken), or null. `js` is borrowed.
/// - `ZemSceneObject_getJson`: a new JSON object (the caller puts it): "id", "type", the
///  kind's keys, "name", "transform"; null for null.
/// - `ZemSceneObject_getSummary`: HTML, "No object" for null and kind empty; new heap text
///  the caller frees.
/// - `ZemSceneObject_getString`: new heap text the caller frees.
/// - `ZemSceneObject_retain`, `ZemSceneObject_release`: a reference on the object;
///  null-tolerant.
ZEM_VALUE_TYPE_DECLARE_PROTOCOL(ZemSceneObject)

#ifdef __cplusplus
}
#endif
