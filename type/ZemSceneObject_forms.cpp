// The JSON, text and summary forms of scene objects.
#include "type/ZemSceneObject.h"

#include "platform/ZemHeap.h"
#include "type/ZemBoolean.h"
#include "type/ZemReal.h"
#include "type/ZemSceneObjectPath.h"
#include "type/ZemSceneObject_internal.h"
#include "type/ZemShader.h"
#include "type/list/ZemList_ZemSceneObject.h"
#include "type/ZemTypeProtocol_internal.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

/// Nesting of the JSON forms on this thread (a list of children calls back into them), so
/// that a tree that contains itself ends instead of exhausting the stack.
thread_local int jsonDepth = 0;

/// The groups the JSON form is writing on this thread (its way down), so that a group that
/// holds one of its own ancestors is written as null there instead of going round, once or
/// exponentially often.
thread_local zem::scene::WayDown *jsonWay = nullptr;
// Set once a loop has been logged, so further loops met during the same outermost call stay quiet.
// The next outermost WayScope clears it again, which lets two separate calls on the same tree log
// once apiece.
thread_local bool jsonWayReported = false;

/// One object's place on the way down of the JSON form; `ok` is false for a group already on
/// it (logged once per outermost call).
struct WayScope {
    // The three flags are independent. `entered` records that this scope pushed an entry it has to
    // pop, `outermost` that it installed `jsonWay` and has to clear it, and `ok` is what the JSON
    // form tests before writing anything.
    bool ok = true, entered = false, outermost = false;
    // Storage for the whole way, used by the outermost scope alone. Nested scopes reach it through
    // `jsonWay` and leave their own copy of this member empty.
    zem::scene::WayDown own;
    // Joins the way already running on this thread or starts one. Nested calls come in through the
    // list's JSON form, which has no parameter to hand the way along, so the thread-local pointer
    // carries it.
    explicit WayScope(ZemSceneObject o)
    {
        if (!jsonWay) {
            jsonWay = &own;
            jsonWayReported = false;
            outermost = true;
        }
        ZemSceneObject *items;
        // An object without children cannot close a loop and is not recorded. Leaving early here
        // is fine even for the outermost scope, because `outermost` is already set and the
        // destructor still clears `jsonWay`.
        if (!zem::scene::children(o, &items))
            return;
        if (jsonWay->contains(o)) {
            if (!jsonWayReported)
                zem::scene::logContainsItself("ZemSceneObject_getJson");
            jsonWayReported = true;
            // `entered` stays false on this path, so the destructor does not pop the entry that
            // belongs to the ancestor's scope.
            ok = false;
            return;
        }
        jsonWay->enter(o);
        entered = true;
    }
    // Undoes what the constructor did. The entry is popped before the pointer is cleared, since
    // `leave` goes through `jsonWay`. For a group G holding a group A with children, the way runs
    // [G], [G, A], [G] and ends empty.
    ~WayScope()
    {
        if (entered)
            jsonWay->leave();
        if (outermost)
            jsonWay = nullptr;
    }
    // Copying is forbidden because `jsonWay` may point at this very object's `own`, and because a
    // second destructor run would pop an entry twice.
    WayScope(const WayScope &) = delete;
    WayScope &operator=(const WayScope &) = delete;
};

// Counts one level of nesting for as long as it lives. Writing and reading JSON share the one
// counter, and callers must give up at once when `ok` is false.
struct DepthScope {
    bool ok;
    // The counter is raised before it is compared, so the outermost call runs at depth 1 and the
    // deepest accepted one at `ZemSceneObject_maximumDepth` - 1. The call that reaches the limit
    // itself is refused and logged.
    explicit DepthScope(const char *function) : ok(++jsonDepth < ZemSceneObject_maximumDepth)
    {
        if (!ok && jsonDepth == ZemSceneObject_maximumDepth)
            zem::scene::logDepthLimit(function);
    }
    // Lowers the counter for refused calls as well, because the constructor raised it before
    // deciding. Skipping that would leave the thread's depth too high for later calls.
    ~DepthScope() { --jsonDepth; }
};

// The JSON object takes over the new number, so nothing is released here. Widening a float to
// double is exact: 0.1f may appear as 0.10000000149011612 in the text, yet casting it back to
// float yields the same value.
void addDouble(json_object *js, const char *key, float value)
{
    json_object_object_add(js, key, json_object_new_double(static_cast<double>(value)));
}

/// The id as written: a JSON integer; ids beyond the signed range are written unsigned.
json_object *idJson(uint64_t id)
{
    // An id of 9223372036854775807 still fits the signed form, while 9223372036854775808 would
    // turn negative there and is therefore written unsigned.
    return id > static_cast<uint64_t>(INT64_MAX) ? json_object_new_uint64(id)
                                                 : json_object_new_int64(static_cast<int64_t>(id));
}

/// Reads all 64 bits of an id, whether json-c holds it signed or unsigned.
uint64_t readId(json_object *js)
{
    // A missing id reads as 0.
    if (!js)
        return 0;
    const int64_t value = json_object_get_int64(js);
    // json-c clamps an unsigned value that is too large for the signed getter to INT64_MAX, so
    // this result means "perhaps larger" and the number is read again unsigned. An id that really
    // is INT64_MAX comes out the same from both getters.
    if (value == INT64_MAX)
        return json_object_get_uint64(js);
    // A negative number keeps its bit pattern: -1 becomes 18446744073709551615.
    return static_cast<uint64_t>(value);
}

// Looks up a key and lends the value, which stays owned by `js`; callers must not release it. A
// missing key and a key holding JSON null both come back as nullptr, so callers cannot tell them
// apart.
json_object *member(json_object *js, const char *key)
{
    json_object *value = nullptr;
    return json_object_object_get_ex(js, key, &value) ? value : nullptr;
}

// A missing member reads as 0, since json-c converts a null object to 0.0. Camera and light
// numbers left out of the JSON therefore arrive at the constructors as 0 and not as some default.
float memberFloat(json_object *js, const char *key)
{
    return static_cast<float>(json_object_get_double(member(js, key)));
}

// Inverts `ZemSceneObject_cStringForType` by trying the types 1 to 10 in turn, so the names are
// kept in one place. The match is exact, including case. A missing value, a value that is not a
// string and an unknown name all give Empty, which the reader takes as failure. A new type with a
// number above 10 needs the loop bound raised.
ZemSceneObjectSubType typeFromName(json_object *value)
{
    const char *name = value && json_object_is_type(value, json_type_string) ? json_object_get_string(value) : nullptr;
    if (name)
        for (int t = 1; t <= 10; ++t)
            if (std::strcmp(name, ZemSceneObject_cStringForType(static_cast<ZemSceneObjectSubType>(t))) == 0)
                return static_cast<ZemSceneObjectSubType>(t);
    return ZemSceneObjectSubType_Empty;
}

// Changes the first byte alone and leaves the rest of the name as it is. The cast to unsigned char
// is needed because `toupper` is undefined for negative char values.
std::string capitalised(ZemSceneObjectSubType type)
{
    std::string name = ZemSceneObject_cStringForType(type);
    if (!name.empty())
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

/// Takes a new C text and gives it back as a string ("" for null).
std::string take(char *text)
{
    // The copy is made before the text is freed. Callers use `take(...).c_str()` directly as a
    // format argument; the temporary string lives until the end of that full expression, so the
    // pointer holds for the whole call.
    std::string s = text ? text : "";
    std::free(text);
    return s;
}

// Describes where the camera is, how it is aimed and what it covers. The aim depends on the
// transform's type: Euler transforms show angles, the others show the target point.
char *cameraSummary(ZemSceneObject o)
{
    const std::string kind = capitalised(o->type);
    const ZemTransform &t = o->transform;
    std::string rotationLabel, rotation;
    if (t.type != ZemTransformTypeEuler) {
        rotationLabel = "Target";
        rotation = take(ZemPoint3d_getSummary(t.target));
    } else {
        // The angles are turned from radians into degrees and their sign is flipped, so an Euler
        // angle of 0.5 is shown as about -28.6.
        const ZemPoint3d e = ZemTransform_getEuler(t);
        rotationLabel = "Rotated";
        rotation = take(ZemPoint3d_getSummary(ZemPoint3d_make(e.x * -57.29578f, e.y * -57.29578f, e.z * -57.29578f)));
    }
    // Starts from the perspective wording and then replaces what differs. An orthographic camera
    // has no opening angle, so its width is shown as the value; the stereo and fisheye kinds keep
    // the angle and change just the unit text.
    double value = o->camera.fieldOfView;
    const char *unit = "° field of view";
    if (o->type == ZemSceneObjectSubType_StereoCamera)
        unit = "° field of view (stereoscopic)";
    else if (o->type == ZemSceneObjectSubType_OrthographicCamera)
        value = o->camera.width, unit = " unit width";
    else if (o->type == ZemSceneObjectSubType_FisheyeCamera)
        unit = "° field of view (fisheye)";
    return ZemText_format("<div>%s named \"%s\"</div><div>At (%s)</div><div>%s (%s)</div><div>%g%s</div>"
                          "<div>Shows objects between depth %g and %g</div>",
                          kind.c_str(), o->name ? o->name : "", take(ZemPoint3d_getSummary(t.translation)).c_str(),
                          rotationLabel.c_str(), rotation.c_str(), value, unit,
                          static_cast<double>(o->camera.distanceMin), static_cast<double>(o->camera.distanceMax));
}

// Builds the optional parts first and leaves them as empty strings where a kind has no such
// property, so that one final format serves all lights. Ambient lights get neither part, point
// lights a position, spotlights both.
char *lightSummary(ZemSceneObject o)
{
    std::string position, direction;
    if (o->type != ZemSceneObjectSubType_AmbientLight)
        position = take(ZemText_format("<div>Position (%s)</div><div>Range %g units (%g sharpness)</div>",
                                       take(ZemPoint3d_getSummary(o->transform.translation)).c_str(),
                                       static_cast<double>(o->light.range), static_cast<double>(o->light.sharpness)));
    // The cone is kept in radians and shown in degrees: 0.5 is printed as 28.6479.
    if (o->type == ZemSceneObjectSubType_Spotlight)
        direction = take(ZemText_format("<div>Direction (%s)</div><div>Cone %g°</div>",
                                        take(ZemPoint3d_getSummary(ZemTransform_getDirection(o->transform))).c_str(),
                                        o->light.cone * 180 / 3.141592653589793));
    return ZemText_format("<div>%s</div><div>Color %s</div><div>Brightness %g</div>%s%s", capitalised(o->type).c_str(),
                          take(ZemColor_getShortSummary(o->light.color)).c_str(),
                          static_cast<double>(o->light.brightness), position.c_str(), direction.c_str());
}

// The font comes from the accessor and not from the record's field, because that field holds a
// font just while `hasFont` is set.
char *textSummary(ZemSceneObject o)
{
    const ZemFont font = ZemSceneObject_getTextFont(o);
    return ZemText_format("<div>\"%s\"</div><div>%sat (%g,%g)</div><div>ID %llu</div>",
                          o->text.text ? o->text.text : "", take(ZemFont_getSummary(font)).c_str(),
                          static_cast<double>(o->transform.translation.x),
                          static_cast<double>(o->transform.translation.y), static_cast<unsigned long long>(o->id));
}

// Summary for groups and meshes. Counts of the object itself come first; totals over the subtree
// are added when there are children, and the shader names of the subtree close the text.
char *treeSummary(ZemSceneObject o)
{
    const std::string namePart = o->name ? take(ZemText_format("<div>Object named \"%s\"</div>", o->name)) : "";
    const uint64_t vertices = ZemSceneObject_getVertexCount(o), elements = ZemSceneObject_getElementCount(o);
    const std::string transform = take(ZemTransform_getSummary(o->transform));
    const bool hasList = o->type == ZemSceneObjectSubType_Group && o->group.childObjects;
    // This is the length of the list, so null items count as children too. The plural ending is
    // dropped for exactly one: "1 child object", but "0 child objects".
    const uint64_t childCount = hasList ? ZemListGetCount_ZemSceneObject(o->group.childObjects) : 0;
    const char *childEnding = hasList && childCount == 1 ? "" : "s";
    std::string descendantsPart;
    if (hasList && childCount > 0) {
        // The totals include the object's own vertices and elements, while `descendants` leaves
        // the object itself out.
        uint64_t descendants = 0, totalVertices = 0, totalElements = 0;
        ZemSceneObject_getStatistics(o, &descendants, &totalVertices, &totalElements);
        descendantsPart = take(ZemText_format("<div>%ld descendant%s</div><div>Total, including descendants:</div>"
                                              "<div>%ld vertices, %ld elements</div>",
                                              static_cast<long>(descendants), descendants == 1 ? "" : "s",
                                              static_cast<long>(totalVertices), static_cast<long>(totalElements)));
    }
    std::vector<std::string> shaderNames;
    // The visitor is a plain C function, so its lambda captures nothing and receives the vector
    // through `context`. Names are kept in the order they are first met, and two different shaders
    // with equal names show up as one entry.
    ZemSceneObject_visit(
        o,
        [](ZemSceneObject object, const float *, void *context) {
            auto &names = *static_cast<std::vector<std::string> *>(context);
            if (object->shader && object->shader->name) {
                const std::string name = object->shader->name;
                bool seen = false;
                for (const std::string &n : names)
                    seen = seen || n == name;
                if (!seen)
                    names.push_back(name);
            }
            return true;
        },
        &shaderNames);
    std::string shaderPart;
    if (!shaderNames.empty()) {
        shaderPart = "<div>Shaders:<ul>";
        for (const std::string &name : shaderNames)
            shaderPart += "<li>" + name + "</li>";
        shaderPart += "</ul></div>";
    }
    return ZemText_format("%s<div>%ld vertices, %ld elements</div><div>%s</div><div>ID %lld</div>"
                          "<div>%ld child object%s</div>%s%s",
                          namePart.c_str(), static_cast<long>(vertices), static_cast<long>(elements), transform.c_str(),
                          static_cast<long long>(o->id), static_cast<long>(childCount), childEnding,
                          descendantsPart.c_str(), shaderPart.c_str());
}

}  // namespace

extern "C" {

// Writes the fields that belong to the object's kind and recurses through the list's JSON form for
// children. The result is a new reference that the caller must put. Null is answered for a null
// object, at the depth limit and for a group already being written further up.
json_object *ZemSceneObject_getJson(ZemSceneObject o)
{
    if (!o)
        return nullptr;
    // Both scopes must stay alive until the return, as the nested calls made for the children rely
    // on the depth and the way they hold.
    DepthScope depth(__func__);
    if (!depth.ok)
        return nullptr;
    WayScope way(o);
    if (!way.ok)
        return nullptr;
    json_object *js = json_object_new_object();
    json_object_object_add(js, "id", idJson(o->id));
    json_object_object_add(js, "type", json_object_new_string(ZemSceneObject_cStringForType(o->type)));
    switch (o->type) {
    case ZemSceneObjectSubType_Group:
        if (o->group.childObjects)
            json_object_object_add(js, "childObjects", ZemList_ZemSceneObject_getJson(o->group.childObjects));
        break;
    case ZemSceneObjectSubType_Mesh:
        if (o->mesh)
            json_object_object_add(js, "mesh", ZemMesh_getJson(o->mesh));
        if (o->shader)
            json_object_object_add(js, "shader", ZemShader_getJson(o->shader));
        json_object_object_add(js, "isRealSize", ZemBoolean_getJson(o->isRealSize));
        json_object_object_add(js, "preservePhysicalSize", ZemBoolean_getJson(o->preservePhysicalSize));
        // Normal is left out, and the reader fills it in again when the key is missing.
        if (o->blendMode != ZemBlendMode_Normal)
            json_object_object_add(js, "blendMode", ZemBlendMode_getJson(o->blendMode));
        break;
    case ZemSceneObjectSubType_PerspectiveCamera:
    case ZemSceneObjectSubType_StereoCamera:
        addDouble(js, "cameraDistanceMin", o->camera.distanceMin);
        addDouble(js, "cameraDistanceMax", o->camera.distanceMax);
        addDouble(js, "cameraFieldOfView", o->camera.fieldOfView);
        if (o->type == ZemSceneObjectSubType_StereoCamera) {
            addDouble(js, "cameraConfocalDistance", o->camera.confocalDistance);
            addDouble(js, "cameraIntraocularDistance", o->camera.intraocularDistance);
        }
        break;
    case ZemSceneObjectSubType_OrthographicCamera:
        addDouble(js, "cameraDistanceMin", o->camera.distanceMin);
        addDouble(js, "cameraDistanceMax", o->camera.distanceMax);
        addDouble(js, "cameraWidth", o->camera.width);
        break;
    case ZemSceneObjectSubType_FisheyeCamera:
        addDouble(js, "cameraFieldOfView", o->camera.fieldOfView);
        addDouble(js, "cameraVignetteWidth", o->camera.vignetteWidth);
        addDouble(js, "cameraVignetteSharpness", o->camera.vignetteSharpness);
        break;
    case ZemSceneObjectSubType_AmbientLight:
    case ZemSceneObjectSubType_PointLight:
    case ZemSceneObjectSubType_Spotlight:
        json_object_object_add(js, "lightColor", ZemColor_getJson(o->light.color));
        addDouble(js, "lightBrightness", o->light.brightness);
        if (o->type != ZemSceneObjectSubType_AmbientLight) {
            addDouble(js, "lightRange", o->light.range);
            addDouble(js, "lightSharpness", o->light.sharpness);
        }
        if (o->type == ZemSceneObjectSubType_Spotlight)
            addDouble(js, "lightCone", o->light.cone);
        break;
    case ZemSceneObjectSubType_Text:
        if (o->text.text)
            json_object_object_add(js, "text", ZemText_getJson(o->text.text));
        json_object_object_add(js, "textFont", ZemFont_getJson(ZemSceneObject_getTextFont(o)));
        if (o->mesh)
            json_object_object_add(js, "mesh", ZemMesh_getJson(o->mesh));
        json_object_object_add(js, "textScaleWithScene", ZemBoolean_getJson(o->text.scaleWithScene));
        json_object_object_add(js, "textWrapWidth", ZemReal_getJson(o->text.wrapWidth));
        break;
    default: break;
    }
    if (o->name)
        json_object_object_add(js, "name", ZemText_getJson(o->name));
    // An ambient light shines alike from everywhere, so no transform is written for it.
    if (o->type != ZemSceneObjectSubType_AmbientLight)
        json_object_object_add(js, "transform", ZemTransform_getJson(o->transform));
    return js;
}

// Rebuilds an object by calling the constructor for its kind, with missing members replaced by
// zero or a default. Null is answered for anything that is not a JSON object, for an unknown type
// and at the depth limit.
ZemSceneObject ZemSceneObject_makeFromJson(json_object *js)
{
    if (!js || !json_object_is_type(js, json_type_object))
        return nullptr;
    if (json_object *pointer = member(js, "pointer")) {
        // The same-process form: only an object alive in this process is answered.
        void *candidate = reinterpret_cast<void *>(static_cast<uintptr_t>(json_object_get_int64(pointer)));
        if (candidate && ZemSceneObject_isLive(candidate))
            return static_cast<ZemSceneObject>(candidate);
        if (candidate)
            ZemUserLog("Error: %p is not a scene object of this process.", candidate);
        return nullptr;
    }
    const ZemSceneObjectSubType type = typeFromName(member(js, "type"));
    if (type == ZemSceneObjectSubType_Empty)
        return nullptr;
    // Taken after the cheap refusals above, so that just calls which may recurse into children
    // count as a level.
    DepthScope depth(__func__);
    if (!depth.ok)
        return nullptr;

    const ZemTransform transform = ZemTransform_makeFromJson(member(js, "transform"));
    // Values read from the JSON that the kind does not keep are dropped again: every heap
    // value read is held until the object is built.
    ZemText name = ZemText_makeFromJson(member(js, "name"));
    ZemRetain(name);
    ZemSceneObject o = nullptr;
    switch (type) {
    case ZemSceneObjectSubType_Group: {
        ZemList_ZemSceneObject list = nullptr;
        // Without the key the list stays null, which mirrors the writer: it leaves the key out for
        // a group that has no list.
        if (json_object *children = member(js, "childObjects"))
            list = ZemList_ZemSceneObject_makeFromJson(children);
        o = ZemSceneObject_makeGroup(list, transform);
        break;
    }
    case ZemSceneObjectSubType_Mesh: {
        ZemMesh mesh = ZemMesh_makeFromJson(member(js, "mesh"));
        json_object *shaderJson = member(js, "shader");
        // A mesh without a shader keeps a null shader; the shader reader is not asked at all in
        // that case.
        ZemShader shader = shaderJson ? ZemShader_makeFromJson(shaderJson) : nullptr;
        o = ZemSceneObject_makeMesh(mesh, shader, transform);
        o->isRealSize = ZemBoolean_makeFromJson(member(js, "isRealSize")) != 0;
        o->preservePhysicalSize = ZemBoolean_makeFromJson(member(js, "preservePhysicalSize")) != 0;
        json_object *blend = member(js, "blendMode");
        o->blendMode = blend ? ZemBlendMode_makeFromJson(blend) : ZemBlendMode_Normal;
        ZemSceneObject_setName(o, name);
        break;
    }
    case ZemSceneObjectSubType_PerspectiveCamera:
        o = ZemSceneObject_makePerspectiveCamera(name, transform, memberFloat(js, "cameraFieldOfView"),
                                                 memberFloat(js, "cameraDistanceMin"),
                                                 memberFloat(js, "cameraDistanceMax"));
        break;
    case ZemSceneObjectSubType_StereoCamera:
        o = ZemSceneObject_makeStereoCamera(name, transform, memberFloat(js, "cameraFieldOfView"),
                                            memberFloat(js, "cameraDistanceMin"), memberFloat(js, "cameraDistanceMax"),
                                            memberFloat(js, "cameraConfocalDistance"),
                                            memberFloat(js, "cameraIntraocularDistance"));
        break;
    case ZemSceneObjectSubType_OrthographicCamera:
        o = ZemSceneObject_makeOrthographicCamera(name, transform, memberFloat(js, "cameraWidth"),
                                                  memberFloat(js, "cameraDistanceMin"),
                                                  memberFloat(js, "cameraDistanceMax"));
        break;
    case ZemSceneObjectSubType_FisheyeCamera:
        o = ZemSceneObject_makeFisheyeCamera(name, transform, memberFloat(js, "cameraFieldOfView"),
                                             memberFloat(js, "cameraVignetteWidth"),
                                             memberFloat(js, "cameraVignetteSharpness"));
        break;
    case ZemSceneObjectSubType_AmbientLight:
        o = ZemSceneObject_makeAmbientLight(ZemColor_makeFromJson(member(js, "lightColor")),
                                            memberFloat(js, "lightBrightness"));
        break;
    case ZemSceneObjectSubType_PointLight:
        o = ZemSceneObject_makePointLight(ZemColor_makeFromJson(member(js, "lightColor")),
                                          memberFloat(js, "lightBrightness"), transform.translation,
                                          memberFloat(js, "lightRange"), memberFloat(js, "lightSharpness"));
        break;
    case ZemSceneObjectSubType_Spotlight:
        o = ZemSceneObject_makeSpotlight(ZemColor_makeFromJson(member(js, "lightColor")),
                                         memberFloat(js, "lightBrightness"), memberFloat(js, "lightCone"),
                                         memberFloat(js, "lightRange"), memberFloat(js, "lightSharpness"), transform);
        break;
    case ZemSceneObjectSubType_Text: {
        ZemText text = ZemText_makeFromJson(member(js, "text"));
        ZemRetain(text);
        json_object *fontJson = member(js, "textFont");
        ZemFont font = fontJson ? ZemFont_makeFromJson(fontJson) : ZemFont_makeDefault();
        ZemFont_retain(font);
        json_object *wrap = member(js, "textWrapWidth");
        // With no width given, the text gets an infinite wrap width.
        const float wrapWidth = wrap ? static_cast<float>(ZemReal_makeFromJson(wrap)) : INFINITY;
        o = ZemSceneObject_makeText(text, font, ZemBoolean_makeFromJson(member(js, "textScaleWithScene")), wrapWidth);
        // `ZemSceneObject_makeText` takes no transform, so it is stored afterwards.
        o->transform = transform;
        ZemSceneObject_setMesh(o, ZemMesh_makeFromJson(member(js, "mesh")));
        ZemFont_release(font);
        ZemRelease(text);
        break;
    }
    default: break;
    }
    ZemRelease(name);
    // Done last, so that the id from the JSON replaces whatever the constructor stored. JSON
    // without an id yields id 0.
    if (o)
        o->id = readId(member(js, "id"));
    return o;
}

// The text belongs to `js`, so it is duplicated before the object is put. A null object gives the
// text "null". The caller frees the result.
char *ZemSceneObject_getString(ZemSceneObject object)
{
    json_object *js = ZemSceneObject_getJson(object);
    char *text = strdup(json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN));
    json_object_put(js);
    return text;
}

ZemSceneObject ZemSceneObject_makeFromString(const char *text)
{
    return zem::internal::makeFromJsonText<ZemSceneObject>(text, ZemSceneObject_makeFromJson);
}

// The result is allocated on every path and must be freed by the caller, including the fixed text
// for no object. Groups and meshes fall through to the last line.
char *ZemSceneObject_getSummary(ZemSceneObject o)
{
    if (!o || o->type == ZemSceneObjectSubType_Empty)
        return strdup("No object");
    if (zem::scene::isCamera(o->type))
        return cameraSummary(o);
    if (zem::scene::isLight(o->type))
        return lightSummary(o);
    if (o->type == ZemSceneObjectSubType_Text)
        return textSummary(o);
    return treeSummary(o);
}

}  // extern "C"
