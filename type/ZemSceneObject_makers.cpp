// Makers of scene objects of each kind: groups, meshes, quads and images, cubes, text,
// cameras and lights.
#include "type/ZemSceneObject.h"

#include "platform/ZemHeap.h"
#include "type/ZemCubemap.h"
#include "type/ZemImage.h"
#include "type/ZemSceneObject_internal.h"
#include "type/ZemShader.h"
#include "type/ZemShaderShaders.h"
#include "type/list/ZemList_ZemSceneObject.h"

#include <algorithm>

namespace {

/// Degrees to radians, as a single-precision factor.
constexpr float kRadiansPerDegree = 0.017453292f;
// The entries of kFaces are written in radians with these constants, so they go straight to
// ZemTransform_makeEuler and must not pass through toRadians.
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;

// Starts from an empty object and sets its kind before anything else, so that the makers call the
// setters of a kind on an object that is already of that kind. Fields a maker doesn't set keep
// what ZemSceneObject_makeEmpty gave them.
ZemSceneObject makeOfType(ZemSceneObjectSubType type)
{
    ZemSceneObject object = ZemSceneObject_makeEmpty();
    object->type = type;
    return object;
}

// The quad and image makers take rotations in degrees, while ZemTransform_makeEuler works in
// radians; 90 becomes about 1.5708.
ZemPoint3d toRadians(ZemPoint3d degrees)
{
    return ZemPoint3d_make(degrees.x * kRadiansPerDegree, degrees.y * kRadiansPerDegree, degrees.z * kRadiansPerDegree);
}

// The wanted size becomes the x and y scale of a unit quad, and z keeps scale 1 because the quad
// is flat. Sizes are rounded to float only here, after the aspect ratio was worked out in double.
ZemTransform quadTransform(ZemPoint3d center, ZemPoint3d rotation, double width, double height)
{
    return ZemTransform_makeEuler(center, toRadians(rotation),
                                  ZemPoint3d_make(static_cast<float>(width), static_cast<float>(height), 1));
}

/// The quad size of an image `size` wide (fixed 0) or high, in double precision.
bool imageQuadSize(ZemImage image, double size, int64_t fixed, double *width, double *height)
{
    // On failure width and height stay unset, so callers must test the result before they read
    // them.
    if (!image)
        return false;
    // Either count may become the divisor below, and a zero in the other would give a quad without
    // area, so both are refused.
    if (image->pixelsWide == 0 || image->pixelsHigh == 0) {
        ZemUserLog("Error: an image of %llu x %llu pixels has no shape to show.",
                   static_cast<unsigned long long>(image->pixelsWide),
                   static_cast<unsigned long long>(image->pixelsHigh));
        return false;
    }
    // Converted before the division, since integer arithmetic would drop the fraction of the
    // aspect ratio.
    const double w = static_cast<double>(image->pixelsWide), h = static_cast<double>(image->pixelsHigh);
    // An image of 1920 x 1080 with size 2 becomes 2 wide and 1080 * 2 / 1920 = 1.125 high when
    // fixed is 0. With any other value it becomes 2 high and about 3.556 wide.
    if (fixed == 0) {
        *width = size;
        *height = h * size / w;
    } else {
        *width = w * size / h;
        *height = size;
    }
    return true;
}

/// The six faces of a unit cube: translation and rotation (radians) per face, in the order
/// front, left, right, back, top, bottom.
struct Face {
    ZemPoint3d translation, rotation;
};
// Each face is the same upright quad, turned to its side and moved half a unit out from the
// centre. The order must match the mesh and shader arrays given to makeCubeOf, which are read with
// the same index.
const Face kFaces[6] = {
    {{0, 0, 0.5f}, {0, 0, 0}},    {{-0.5f, 0, 0}, {0, -kHalfPi, 0}}, {{0.5f, 0, 0}, {0, kHalfPi, 0}},
    {{0, 0, -0.5f}, {0, kPi, 0}}, {{0, 0.5f, 0}, {-kHalfPi, 0, 0}},  {{0, -0.5f, 0}, {kHalfPi, 0, 0}},
};

// Builds a group of six mesh objects, one per entry of kFaces. The faces keep scale 1 and the
// group alone carries the caller's transform, so the cube moves and scales as a whole. A null
// shader is replaced for its face by ZemSceneObject_makeMesh.
ZemSceneObject makeCubeOf(ZemTransform transform, ZemMesh const meshes[6], ZemShader const shaders[6])
{
    ZemList_ZemSceneObject faces = ZemListCreate_ZemSceneObject();
    for (int i = 0; i < 6; ++i)
        ZemListAppendValue_ZemSceneObject(
            faces, ZemSceneObject_makeMesh(
                       meshes[i], shaders[i],
                       ZemTransform_makeEuler(kFaces[i].translation, kFaces[i].rotation, ZemPoint3d_make(1, 1, 1))));
    return ZemSceneObject_makeGroup(faces, transform);
}

// Sets what the camera kinds have in common. The camera part is left as it was made, so each
// public maker fills in just the values its kind uses and the others stay zero.
ZemSceneObject makeCamera(ZemSceneObjectSubType type, ZemText name, ZemTransform transform)
{
    ZemSceneObject camera = makeOfType(type);
    ZemSceneObject_setName(camera, name);
    camera->transform = transform;
    return camera;
}

// Leaves the transform, range, cone and sharpness alone; the point light and spotlight makers set
// theirs afterwards, and an ambient light needs none of them.
ZemSceneObject makeLight(ZemSceneObjectSubType type, const char *name, ZemColor color, float brightness)
{
    ZemSceneObject light = makeOfType(type);
    ZemSceneObject_setName(light, ZemText_make(name));
    light->light.color = color;
    light->light.brightness = brightness;
    return light;
}

// Keeps sharpness within 0 to 1: 1.7 becomes 1 and -0.2 becomes 0.
float clampSharpness(float sharpness)
{
    return std::max(std::min(sharpness, 1.0f), 0.0f);
}

}  // namespace

extern "C" {

// The children are set through the setter, which takes the group's reference to the list; the
// transform is plain data and is assigned directly.
ZemSceneObject ZemSceneObject_makeGroup(ZemList_ZemSceneObject childObjects, ZemTransform transform)
{
    ZemSceneObject group = makeOfType(ZemSceneObjectSubType_Group);
    ZemSceneObject_setChildObjects(group, childObjects);
    group->transform = transform;
    return group;
}

// The default shader is supplied only when there is a mesh to draw. With neither mesh nor shader
// the object keeps a null shader.
ZemSceneObject ZemSceneObject_makeMesh(ZemMesh mesh, ZemShader shader, ZemTransform transform)
{
    ZemSceneObject object = makeOfType(ZemSceneObjectSubType_Mesh);
    ZemSceneObject_setMesh(object, mesh);
    if (mesh && !shader)
        shader = ZemShader_makeDefaultShader();
    ZemSceneObject_setShader(object, shader);
    object->transform = transform;
    return object;
}

// Uses a mesh without normals, which suits shaders that do no lighting, such as the unlit one from
// ZemSceneObject_makeImage. The rotation is in degrees.
ZemSceneObject ZemSceneObject_makeQuad(ZemShader shader, ZemPoint3d center, ZemPoint3d rotation, double width,
                                       double height)
{
    return ZemSceneObject_makeMesh(ZemMesh_makeQuadWithoutNormals(), shader,
                                   quadTransform(center, rotation, width, height));
}

// Same placement as ZemSceneObject_makeQuad, but the mesh has normals, which a lit shader needs.
ZemSceneObject ZemSceneObject_makeQuadWithNormals(ZemShader shader, ZemPoint3d center, ZemPoint3d rotation,
                                                  double width, double height)
{
    return ZemSceneObject_makeMesh(ZemMesh_makeQuad(), shader, quadTransform(center, rotation, width, height));
}

// Gives null for a null image or one with a zero side. The check comes before the shader is made,
// so a refused image costs no shader.
ZemSceneObject ZemSceneObject_makeImage(ZemImage image, ZemPoint3d center, ZemPoint3d rotation, double size,
                                        int64_t fixed, double opacity)
{
    double width, height;
    if (!imageQuadSize(image, size, fixed, &width, &height))
        return nullptr;
    return ZemSceneObject_makeQuad(ZemShader_makeUnlitImageShader(image, opacity), center, rotation, width, height);
}

// Sized and refused like ZemSceneObject_makeImage, but paired with the quad that has normals
// because the shader computes highlights.
ZemSceneObject ZemSceneObject_makeLitImage(ZemImage image, ZemPoint3d center, ZemPoint3d rotation, double size,
                                           int64_t fixed, double opacity, ZemColor highlightColor, double shininess)
{
    double width, height;
    if (!imageQuadSize(image, size, fixed, &width, &height))
        return nullptr;
    return ZemSceneObject_makeQuadWithNormals(ZemShader_makeLitImageShader(image, opacity, highlightColor, shininess),
                                              center, rotation, width, height);
}

// The six children share a single quad mesh and differ in shader and transform, so a change to
// that mesh shows on every face.
ZemSceneObject ZemSceneObject_makeCube(ZemTransform transform, ZemShader front, ZemShader left, ZemShader right,
                                       ZemShader back, ZemShader top, ZemShader bottom)
{
    ZemMesh quad = ZemMesh_makeQuad();
    const ZemMesh meshes[6] = {quad, quad, quad, quad, quad, quad};
    const ZemShader shaders[6] = {front, left, right, back, top, bottom};
    return makeCubeOf(transform, meshes, shaders);
}

// Gives a single mesh object with one shader for the whole cube, not a group of six faces like
// ZemSceneObject_makeCube, so it has no child objects.
ZemSceneObject ZemSceneObject_makeCube1(ZemTransform transform, ZemShader shader)
{
    return ZemSceneObject_makeMesh(ZemMesh_makeCube(), shader, transform);
}

ZemSceneObject ZemSceneObject_makeCube_ZemShader(ZemTransform transform, ZemShader shader)
{
    return ZemSceneObject_makeCube1(transform, shader);
}

ZemSceneObject ZemSceneObject_makeCube_ZemImage(ZemTransform transform, ZemImage image)
{
    return ZemSceneObject_makeCube1(transform, ZemShader_make_ZemImage(image));
}

ZemSceneObject ZemSceneObject_makeCube_ZemColor(ZemTransform transform, ZemColor color)
{
    return ZemSceneObject_makeCube1(transform, ZemShader_make_ZemColor(color));
}

// Makes one image shader per side of the cubemap and passes them in the order front, left, right,
// back, top, bottom. The counts of 2 are the lowest that ZemSceneObject_makeCubeMulti accepts.
ZemSceneObject ZemSceneObject_makeCube_ZemCubemap(ZemTransform transform, ZemCubemap cubemap)
{
    return ZemSceneObject_makeCubeMulti(
        transform, 2, 2, 2, ZemShader_make_ZemImage(ZemCubemap_getFront(cubemap)),
        ZemShader_make_ZemImage(ZemCubemap_getLeft(cubemap)), ZemShader_make_ZemImage(ZemCubemap_getRight(cubemap)),
        ZemShader_make_ZemImage(ZemCubemap_getBack(cubemap)), ZemShader_make_ZemImage(ZemCubemap_getTop(cubemap)),
        ZemShader_make_ZemImage(ZemCubemap_getBottom(cubemap)));
}

// Makes a cube whose faces are subdivided planes, with separate counts along x, y and z. Counts
// outside 2 to 512 are pulled to the nearer end without a message.
ZemSceneObject ZemSceneObject_makeCubeMulti(ZemTransform transform, int64_t columns, int64_t rows, int64_t slices,
                                            ZemShader front, ZemShader left, ZemShader right, ZemShader back,
                                            ZemShader top, ZemShader bottom)
{
    // Clamps while the count is still signed and 64 bits wide. Narrowing first would turn -5 into
    // a huge unsigned number, which would then end as 512 and not 2.
    auto clamp = [](int64_t count) { return static_cast<unsigned>(std::clamp<int64_t>(count, 2, 512)); };
    columns = clamp(columns);
    rows = clamp(rows);
    slices = clamp(slices);
    // Each plane is shared by the two opposite faces; the group's children hold it.
    ZemMesh a = ZemMesh_makePlane(columns, rows), b = ZemMesh_makePlane(slices, rows),
            c = ZemMesh_makePlane(columns, slices);
    // These references belong to this function and keep the planes alive until the faces hold
    // their own; they are dropped again once the cube is built.
    ZemMesh_retain(a);
    ZemMesh_retain(b);
    ZemMesh_retain(c);
    // Follows the order of kFaces. With 4 columns, 3 rows and 2 slices, front and back are 4 x 3,
    // left and right 2 x 3, and top and bottom 4 x 2.
    const ZemMesh meshes[6] = {a, b, b, a, c, c};
    const ZemShader shaders[6] = {front, left, right, back, top, bottom};
    ZemSceneObject cube = makeCubeOf(transform, meshes, shaders);
    ZemMesh_release(a);
    ZemMesh_release(b);
    ZemMesh_release(c);
    return cube;
}

// Text and font go through their setters because the object retains them; the other two values are
// plain data.
ZemSceneObject ZemSceneObject_makeText(ZemText text, ZemFont font, uint64_t scaleWithScene, float wrapWidth)
{
    ZemSceneObject object = makeOfType(ZemSceneObjectSubType_Text);
    ZemSceneObject_setText(object, text);
    ZemSceneObject_setTextFont(object, font);
    // Any nonzero value counts as true.
    object->text.scaleWithScene = scaleWithScene != 0;
    object->text.wrapWidth = wrapWidth;
    return object;
}

// The values are stored as given, without a range check; the field of view is in degrees, as the
// 90 of the default camera shows.
ZemSceneObject ZemSceneObject_makePerspectiveCamera(ZemText name, ZemTransform transform, float fieldOfView,
                                                    float distanceMin, float distanceMax)
{
    ZemSceneObject camera = makeCamera(ZemSceneObjectSubType_PerspectiveCamera, name, transform);
    camera->camera.fieldOfView = fieldOfView;
    camera->camera.distanceMin = distanceMin;
    camera->camera.distanceMax = distanceMax;
    return camera;
}

// Takes the values of a perspective camera and adds the two distances that are specific to stereo.
ZemSceneObject ZemSceneObject_makeStereoCamera(ZemText name, ZemTransform transform, float fieldOfView,
                                               float distanceMin, float distanceMax, float confocalDistance,
                                               float intraocularDistance)
{
    ZemSceneObject camera = makeCamera(ZemSceneObjectSubType_StereoCamera, name, transform);
    camera->camera.fieldOfView = fieldOfView;
    camera->camera.distanceMin = distanceMin;
    camera->camera.distanceMax = distanceMax;
    camera->camera.confocalDistance = confocalDistance;
    camera->camera.intraocularDistance = intraocularDistance;
    return camera;
}

// The visible extent is given as a width, so fieldOfView stays zero.
ZemSceneObject ZemSceneObject_makeOrthographicCamera(ZemText name, ZemTransform transform, float width,
                                                     float distanceMin, float distanceMax)
{
    ZemSceneObject camera = makeCamera(ZemSceneObjectSubType_OrthographicCamera, name, transform);
    camera->camera.width = width;
    camera->camera.distanceMin = distanceMin;
    camera->camera.distanceMax = distanceMax;
    return camera;
}

ZemSceneObject ZemSceneObject_makeFisheyeCamera(ZemText name, ZemTransform transform, float fieldOfView,
                                                float vignetteWidth, float vignetteSharpness)
{
    ZemSceneObject camera = makeCamera(ZemSceneObjectSubType_FisheyeCamera, name, transform);
    camera->camera.fieldOfView = fieldOfView;
    // This maker has no parameters for the distances, so every fisheye camera starts with the
    // range 0 to 1000.
    camera->camera.distanceMin = 0;
    camera->camera.distanceMax = 1000;
    camera->camera.vignetteWidth = vignetteWidth;
    camera->camera.vignetteSharpness = vignetteSharpness;
    return camera;
}

// Stands one unit from the origin on the z axis, unrotated, with a 90 degree field of view and a
// depth range of 0.1 to 10.
ZemSceneObject ZemSceneObject_makeDefaultCamera(void)
{
    return ZemSceneObject_makePerspectiveCamera(
        ZemText_make("default camera"),
        ZemTransform_makeEuler(ZemPoint3d_make(0, 0, 1), ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(1, 1, 1)), 90, 0.1f,
        10);
}

ZemSceneObject ZemSceneObject_makeAmbientLight(ZemColor color, float brightness)
{
    return makeLight(ZemSceneObjectSubType_AmbientLight, "Ambient Light", color, brightness);
}

// A point light shines the same in every direction, so the caller gives just a position; rotation
// is zero and scale 1. The cone stays zero.
ZemSceneObject ZemSceneObject_makePointLight(ZemColor color, float brightness, ZemPoint3d position, float range,
                                             float sharpness)
{
    ZemSceneObject light = makeLight(ZemSceneObjectSubType_PointLight, "Point Light", color, brightness);
    light->light.range = range;
    light->light.sharpness = clampSharpness(sharpness);
    light->transform = ZemTransform_makeEuler(position, ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(1, 1, 1));
    return light;
}

// Takes a full transform, since a spotlight needs a direction as well as a position. Cone and
// range are stored as given and only the sharpness is clamped.
ZemSceneObject ZemSceneObject_makeSpotlight(ZemColor color, float brightness, float cone, float range, float sharpness,
                                            ZemTransform transform)
{
    ZemSceneObject light = makeLight(ZemSceneObjectSubType_Spotlight, "Spot Light", color, brightness);
    light->light.cone = cone;
    light->light.range = range;
    light->light.sharpness = clampSharpness(sharpness);
    light->transform = transform;
    return light;
}

}  // extern "C"
