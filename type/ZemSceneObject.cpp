// The scene-object record: creation, ids, references and the plain accessors.
#include "type/ZemSceneObject.h"

#include "platform/ZemHeap.h"
#include "type/ZemSceneObject_internal.h"
#include "type/ZemShader.h"
#include "type/list/ZemList_ZemSceneObject.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

// Creates scene-object records, hands out ids and gives guarded access to their fields.
// ZemSceneObject_makeEmpty zeroes a record, enters its address in a process-wide set and registers
// it with the heap together with `destroy`, which takes the address out again and releases
// whatever the record holds. Setters for held values retain the new one before releasing the old
// one; setters for one kind's fields first ask `kindHas`. Getters lend what they return and answer
// a default for a null object. The helpers in `zem::scene` supply matrices, child arrays and log
// lines for tree walks. Two mechanisms cover shared state: a mutex for the address set and an
// atomic counter for ids; the records themselves have no lock.
const char *ZemSceneObject__moduleDetails =
    "{\"title\":\"Scene Object\",\"description\":\"A 3D Object: visible (mesh), or virtual (group, light, "
    "camera).\",\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"csgjs\",\"ZemBlendMode\",\"ZemBoolean\","
    "\"ZemCubemap\",\"ZemFont\",\"ZemMesh\",\"ZemMeshUtility\",\"ZemPoint3d\",\"ZemShader\",\"ZemText\","
    "\"ZemTransform\",\"ZemList_ZemImage\",\"ZemList_ZemSceneObject\"]}";

namespace {

// Indexed directly by the kind value, so the order must follow ZemSceneObjectSubType: entry 3 is
// "camera-perspective" because PerspectiveCamera is 3. A new kind needs its name here and a higher
// bound in ZemSceneObject_cStringForType.
const char *const kTypeNames[] = {
    "empty",          "group",         "mesh",        "camera-perspective", "camera-stereo", "camera-orthographic",
    "camera-fisheye", "light-ambient", "light-point", "light-spot",         "text"};

// Holds the last id handed out; 0 means none yet, which keeps 0 free for objects that were given
// no id.
std::atomic<uint64_t> nextId{0};

// Guards `liveObjects`; each insert, erase and lookup takes it.
std::mutex liveLock;
// Addresses of the records between creation and destruction. Being in the set takes no reference,
// so it does not keep an object alive.
std::unordered_set<const void *> liveObjects;

// Runs through the heap registration made in ZemSceneObject_makeEmpty, not by a direct call. The
// address leaves the set first, so ZemSceneObject_isLive already answers false while the parts are
// being released.
void destroy(void *pointer)
{
    auto object = static_cast<ZemSceneObject>(pointer);
    {
        // The lock covers the erase alone. Releasing the child list below can drop a child's last
        // reference and run this function again on the same thread, which must then be able to
        // take this non-recursive mutex.
        std::lock_guard<std::mutex> guard(liveLock);
        liveObjects.erase(object);
    }
    ZemRelease(object->name);
    ZemRelease(object->mesh);
    ZemRelease(object->shader);
    // Every kind's part is released, whatever the kind is now (setType may have changed it).
    ZemRelease(object->text.text);
    // `hasFont` is false until a font is set, so a zeroed font that holds no references is not
    // released.
    if (object->text.hasFont)
        ZemFont_release(object->text.font);
    ZemList_ZemSceneObject_release(object->group.childObjects);
    ZemRelease(object->worldCamera);
    // Matches the `calloc` in ZemSceneObject_makeEmpty and must come last, since the releases
    // above read the record.
    std::free(object);
}

/// Logs that a setter does not apply to the object's kind; answers whether it applies.
bool kindHas(ZemSceneObject object, bool applies, const char *function, const char *field)
{
    // `object` must not be null, because the message reads its kind; callers test the handle
    // before calling. `function` is the setter's own name, as `__func__` here would name this
    // helper.
    if (!applies)
        ZemLog("type/ZemSceneObject", __LINE__, function,
               "Error: a scene object of kind \"%s\" has no %s; the value is ignored.",
               ZemSceneObject_cStringForType(object->type), field);
    return applies;
}

template <class T>
void replaceHeld(T *&held, T *fresh)
{
    // Retaining first matters when `fresh` is the value already held: with one reference the count
    // goes 1, 2, 1. Releasing first would take it to 0 and destroy the value about to be stored.
    ZemRetain(fresh);
    ZemRelease(held);
    held = fresh;
}

// The counterpart of `replaceHeld` for ZemText, with the same order for the same reason.
void replaceHeldText(ZemText &held, ZemText fresh)
{
    ZemRetain(fresh);
    ZemRelease(held);
    held = fresh;
}

}  // namespace

namespace zem::scene {

const float kIdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void localMatrix(ZemSceneObject object, float *matrix)
{
    ZemTransform_getMatrix(object->transform, matrix);
}

// The local matrix is the first operand and the parent's the second, so the object's own transform
// applies before its parent's. Matrix products do not commute: swapping the operands would
// misplace the children of rotated or scaled parents.
void compositeMatrix(ZemSceneObject object, const float *parent, float *composite)
{
    float local[16];
    localMatrix(object, local);
    ZemTransform_multiplyMatrices4x4(local, parent, composite);
}

// The caller passes its own name in `function`, so the log line points to the walk that was cut
// short.
void logDepthLimit(const char *function)
{
    ZemLog("type/ZemSceneObject", __LINE__, function,
           "Error: the scene tree is deeper than %d levels (does a group contain itself?); the walk stops there.",
           ZemSceneObject_maximumDepth);
}

void logContainsItself(const char *function)
{
    ZemLog("type/ZemSceneObject", __LINE__, function,
           "Error: the scene tree contains itself (a group holds one of its own ancestors); the walk does not "
           "enter it again there.");
}

// Gives a walk the child array and its length in one call. A null object, another kind or a group
// without a list gives 0 and a null array, so a loop over the count needs no further test. No
// reference is taken on the list or its items.
uint64_t children(ZemSceneObject object, ZemSceneObject **items)
{
    // The kind decides, not the list: an object that was a group and changed kind may still hold
    // its list, yet it has no children here.
    if (!object || object->type != ZemSceneObjectSubType_Group || !object->group.childObjects) {
        *items = nullptr;
        return 0;
    }
    *items = ZemListGetData_ZemSceneObject(object->group.childObjects);
    return ZemListGetCount_ZemSceneObject(object->group.childObjects);
}

}  // namespace zem::scene

extern "C" {

const char *ZemSceneObject_cStringForType(ZemSceneObjectSubType type)
{
    // The cast turns negative kinds into large numbers, so one comparison covers both ends: -1
    // becomes 4294967295 and reads as "empty", as 11 does.
    const unsigned value = static_cast<unsigned>(type);
    return value <= 10 ? kTypeNames[value] : "empty";
}

ZemSceneObject ZemSceneObject_makeEmpty(void)
{
    // Zeroed memory is part of the contract: null pointers, id 0 and `hasFont` false are what the
    // setters and `destroy` rely on for fields that were never set.
    auto object = static_cast<ZemSceneObject>(std::calloc(1, sizeof(ZemSceneObjectRecord)));
    // Needed because an all-zero transform has scale 0, which would collapse the object to a
    // point.
    object->transform = ZemTransform_makeIdentity();
    object->blendMode = ZemBlendMode_Normal;
    {
        std::lock_guard<std::mutex> guard(liveLock);
        liveObjects.insert(object);
    }
    // Hands `destroy` to the heap as the record's clean-up. Until this call has run,
    // ZemSceneObject_isLive answers false although the address is already in the set, since it
    // asks for both.
    ZemRegisterF(object, destroy, "type/ZemSceneObject", __LINE__, "ZemSceneObject_makeEmpty", "so");
    return object;
}

uint64_t ZemSceneObject_getNextId(void)
{
    // `fetch_add` returns the value before the addition, hence the + 1: the first call reads 0 and
    // answers 1. Concurrent callers get different ids.
    return nextId.fetch_add(1) + 1;
}

void ZemSceneObject_retain(ZemSceneObject object)
{
    ZemRetain(object);
}

void ZemSceneObject_release(ZemSceneObject object)
{
    ZemRelease(object);
}

bool ZemSceneObject_isPopulated(ZemSceneObject object)
{
    return object && object->type != ZemSceneObjectSubType_Empty;
}

// Compares the pointer only as an address and does not read through it, so it can be asked about a
// value that may not be an object at all.
bool ZemSceneObject_isLive(const void *pointer)
{
    if (!pointer)
        return false;
    std::lock_guard<std::mutex> guard(liveLock);
    return liveObjects.count(pointer) != 0 && ZemHeap_isRegistered(pointer);
}

// ---- getters ----

ZemSceneObjectSubType ZemSceneObject_getType(ZemSceneObject object)
{
    return object ? object->type : ZemSceneObjectSubType_Empty;
}
uint64_t ZemSceneObject_getId(ZemSceneObject object)
{
    return object ? object->id : 0;
}
ZemText ZemSceneObject_getName(ZemSceneObject object)
{
    return object ? object->name : nullptr;
}
ZemTransform ZemSceneObject_getTransform(ZemSceneObject object)
{
    return object ? object->transform : ZemTransform_makeIdentity();
}
ZemPoint3d ZemSceneObject_getTranslation(ZemSceneObject object)
{
    return object ? object->transform.translation : ZemPoint3d_make(0, 0, 0);
}
ZemMesh ZemSceneObject_getMesh(ZemSceneObject object)
{
    return object ? object->mesh : nullptr;
}
struct _ZemShader *ZemSceneObject_getShader(ZemSceneObject object)
{
    return object ? object->shader : nullptr;
}
bool ZemSceneObject_isRealSize(ZemSceneObject object)
{
    return object && object->isRealSize;
}
bool ZemSceneObject_shouldPreservePhysicalSize(ZemSceneObject object)
{
    return object && object->preservePhysicalSize;
}
ZemBlendMode ZemSceneObject_getBlendMode(ZemSceneObject object)
{
    return object ? object->blendMode : ZemBlendMode_Normal;
}
ZemList_ZemSceneObject ZemSceneObject_getChildObjects(ZemSceneObject object)
{
    return object && object->type == ZemSceneObjectSubType_Group ? object->group.childObjects : nullptr;
}
ZemText ZemSceneObject_getText(ZemSceneObject object)
{
    return object ? object->text.text : nullptr;
}
ZemFont ZemSceneObject_getTextFont(ZemSceneObject object)
{
    // Decided by `hasFont` rather than by the kind, so a text object that was given no font also
    // gets the default one.
    return object && object->text.hasFont ? object->text.font : ZemFont_makeDefault();
}
bool ZemSceneObject_shouldTextScaleWithScene(ZemSceneObject object)
{
    return object && object->text.scaleWithScene;
}
float ZemSceneObject_getTextWrapWidth(ZemSceneObject object)
{
    return object ? object->text.wrapWidth : 0;
}

// Defines one getter per camera number: `Name` completes the function name and `field` picks the
// member. The kind is not checked; objects of other kinds answer 0 because their camera part
// starts zeroed.
#define ZEM_SCENE_CAMERA_GETTER(Name, field)                                                                           \
    float ZemSceneObject_getCamera##Name(ZemSceneObject object)                                                        \
    {                                                                                                                  \
        return object ? object->camera.field : 0;                                                                      \
    }
ZEM_SCENE_CAMERA_GETTER(FieldOfView, fieldOfView)
ZEM_SCENE_CAMERA_GETTER(Width, width)
ZEM_SCENE_CAMERA_GETTER(DistanceMin, distanceMin)
ZEM_SCENE_CAMERA_GETTER(DistanceMax, distanceMax)
ZEM_SCENE_CAMERA_GETTER(ConfocalDistance, confocalDistance)
ZEM_SCENE_CAMERA_GETTER(IntraocularDistance, intraocularDistance)
ZEM_SCENE_CAMERA_GETTER(VignetteWidth, vignetteWidth)
ZEM_SCENE_CAMERA_GETTER(VignetteSharpness, vignetteSharpness)
#undef ZEM_SCENE_CAMERA_GETTER

ZemColor ZemSceneObject_getLightColor(ZemSceneObject object)
{
    return object ? object->light.color : ZemColor{0, 0, 0, 0};
}
float ZemSceneObject_getLightBrightness(ZemSceneObject object)
{
    return object ? object->light.brightness : 0;
}
float ZemSceneObject_getLightRange(ZemSceneObject object)
{
    return object ? object->light.range : 0;
}
float ZemSceneObject_getLightCone(ZemSceneObject object)
{
    return object ? object->light.cone : 0;
}
float ZemSceneObject_getLightSharpness(ZemSceneObject object)
{
    return object ? object->light.sharpness : 0;
}

// ---- setters ----

void ZemSceneObject_setType(ZemSceneObject object, ZemSceneObjectSubType type)
{
    // Values held for the former kind stay in the record and are released by `destroy`, so
    // changing the kind loses no reference.
    if (object)
        object->type = type;
}

void ZemSceneObject_setId(ZemSceneObject object, uint64_t id)
{
    if (object)
        object->id = id;
}

void ZemSceneObject_setName(ZemSceneObject object, ZemText name)
{
    if (object)
        replaceHeldText(object->name, name);
}

void ZemSceneObject_setMesh(ZemSceneObject object, ZemMesh mesh)
{
    // Like the name and the shader, the mesh is accepted for every kind, without a `kindHas` test.
    if (object)
        replaceHeld(object->mesh, mesh);
}

void ZemSceneObject_setShader(ZemSceneObject object, struct _ZemShader *shader)
{
    if (object)
        replaceHeld(object->shader, shader);
}

void ZemSceneObject_setText(ZemSceneObject object, ZemText text)
{
    if (object && kindHas(object, object->type == ZemSceneObjectSubType_Text, __func__, "text"))
        replaceHeldText(object->text.text, text);
}

void ZemSceneObject_setChildObjects(ZemSceneObject object, ZemList_ZemSceneObject childObjects)
{
    if (!object || !kindHas(object, object->type == ZemSceneObjectSubType_Group, __func__, "child objects"))
        return;
    // Same order as in `replaceHeld`: setting the list the group already holds must not release
    // its last reference, and with it the children.
    ZemList_ZemSceneObject_retain(childObjects);
    ZemList_ZemSceneObject_release(object->group.childObjects);
    object->group.childObjects = childObjects;
}

void ZemSceneObject_setTextFont(ZemSceneObject object, ZemFont font)
{
    if (!object || !kindHas(object, object->type == ZemSceneObjectSubType_Text, __func__, "text font"))
        return;
    // The new font's texts are retained before the old font's are released, because both fonts may
    // share the same texts.
    ZemFont_retain(font);
    if (object->text.hasFont)
        ZemFont_release(object->text.font);
    object->text.font = font;
    object->text.hasFont = true;
}

void ZemSceneObject_setTransform(ZemSceneObject object, ZemTransform transform)
{
    if (object)
        object->transform = transform;
}

void ZemSceneObject_setTranslation(ZemSceneObject object, ZemPoint3d translation)
{
    if (object)
        object->transform.translation = translation;
}

void ZemSceneObject_setScale(ZemSceneObject object, ZemPoint3d scale)
{
    if (object)
        object->transform.scale = scale;
}

void ZemSceneObject_translate(ZemSceneObject object, ZemPoint3d delta)
{
    if (!object)
        return;
    // A reference into the record, so the assignment below changes the object. The sum ignores the
    // object's own rotation and scale: `delta` is in the parent's coordinates.
    ZemPoint3d &t = object->transform.translation;
    t = ZemPoint3d_make(t.x + delta.x, t.y + delta.y, t.z + delta.z);
}

void ZemSceneObject_scale(ZemSceneObject object, ZemPoint3d factor)
{
    if (!object)
        return;
    // Only the scale changes, the translation stays: scale (3, 4, 5) with factor (2, 1, 1) gives
    // (6, 4, 5). A factor of 0 cannot be undone by scaling again.
    ZemPoint3d &s = object->transform.scale;
    s = ZemPoint3d_make(s.x * factor.x, s.y * factor.y, s.z * factor.z);
}

void ZemSceneObject_transform(ZemSceneObject object, ZemTransform transform)
{
    // The existing transform comes first and the new one second, the same order as local and
    // parent in `compositeMatrix`.
    if (object)
        object->transform = ZemTransform_composite(object->transform, transform);
}

void ZemSceneObject_setRealSize(ZemSceneObject object, bool isRealSize)
{
    if (object)
        object->isRealSize = isRealSize;
}

void ZemSceneObject_setPreservePhysicalSize(ZemSceneObject object, bool preservePhysicalSize)
{
    if (object)
        object->preservePhysicalSize = preservePhysicalSize;
}

// `__func__` expands inside each generated function, so the log names the actual setter, such as
// ZemSceneObject_setCameraFieldOfView. Values are stored as given, with no range check.
#define ZEM_SCENE_CAMERA_SETTER(Name, field, text)                                                                     \
    void ZemSceneObject_setCamera##Name(ZemSceneObject object, float value)                                            \
    {                                                                                                                  \
        if (object && kindHas(object, zem::scene::isCamera(object->type), __func__, text))                             \
            object->camera.field = value;                                                                              \
    }
ZEM_SCENE_CAMERA_SETTER(FieldOfView, fieldOfView, "camera field of view")
ZEM_SCENE_CAMERA_SETTER(DistanceMin, distanceMin, "camera near distance")
ZEM_SCENE_CAMERA_SETTER(DistanceMax, distanceMax, "camera far distance")
#undef ZEM_SCENE_CAMERA_SETTER

}  // extern "C"
