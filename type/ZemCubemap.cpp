/*
 * Builds, reads, writes and frees a record of six images, one for each side of a cube. One table
 * ties every face to its JSON key and a fixed index, and the getters, the JSON code and the
 * release loop all go through it. Both ways of reading end in the maker that takes images, which
 * registers the record with the reference-counting heap and retains each face; the free function
 * undoes this.
 */
#include "type/ZemCubemap.h"

#include "platform/ZemHeap.h"
#include "type/ZemText.h"
#include "type/ZemTypeProtocol_internal.h"

#include <cstdlib>
#include <cstring>

// The arrays and the object end with a trailing comma: the text is kept as the module
// description has always been written, and json-c reads it.
const char *ZemCubemap__moduleDetails =
    "{\"title\":\"Cubemap\",\"description\":\"A collection of images for the 6 sides of a cube\","
    "\"keywords\":[\"skybox\",\"environment map\",\"360\",\"180\",\"VR\",\"360vr\",],\"version\":\"1.0.0\","
    "\"dependencies\":[\"ZemImage\",\"ZemText\",],}";

namespace {

/// The faces in their fixed order, with their JSON keys and summary labels.
struct FaceName {
    // A pointer to member, so that loops can reach a face by its index.
    ZemImage ZemCubemapRecord::*face;
    const char *key;
    const char *label;
};
// The order is relied on elsewhere: the getters' numbers 0 to 5, the image array in the maker and
// the summary's columns must all follow it. Index 3, for example, is the back.
const FaceName kFaces[6] = {
    {&ZemCubemapRecord::front, "front", "Front"}, {&ZemCubemapRecord::left, "left", "Left"},
    {&ZemCubemapRecord::right, "right", "Right"}, {&ZemCubemapRecord::back, "back", "Back"},
    {&ZemCubemapRecord::top, "top", "Top"},       {&ZemCubemapRecord::bottom, "bottom", "Bottom"},
};

ZemImage face(ZemCubemap cubemap, int i)
{
    // The one null check for all six getters: a null cubemap answers null for every face.
    return cubemap ? cubemap->*kFaces[i].face : nullptr;
}

}  // namespace

extern "C" {

ZemCubemap ZemCubemap_makeFromImages(ZemImage front, ZemImage left, ZemImage right, ZemImage back, ZemImage top,
                                     ZemImage bottom)
{
    auto c = static_cast<ZemCubemap>(std::calloc(1, sizeof(ZemCubemapRecord)));
    // Registration names the function the heap calls at the last release. The record is returned
    // without a reference, so the caller retains it to keep it.
    ZemRegisterF(c, ZemCubemap_free, "type/ZemCubemap", __LINE__, __func__, "c");
    const ZemImage images[6] = {front, left, right, back, top, bottom};
    for (int i = 0; i < 6; ++i) {
        // The cubemap holds its own reference for each face. An image used for two sides is
        // retained twice, matching the two releases when the cubemap is freed.
        ZemRetain(images[i]);
        c->*kFaces[i].face = images[i];
    }
    return c;
}

ZemImage ZemCubemap_getFront(ZemCubemap cubemap)
{
    return face(cubemap, 0);
}
ZemImage ZemCubemap_getLeft(ZemCubemap cubemap)
{
    return face(cubemap, 1);
}
ZemImage ZemCubemap_getRight(ZemCubemap cubemap)
{
    return face(cubemap, 2);
}
ZemImage ZemCubemap_getBack(ZemCubemap cubemap)
{
    return face(cubemap, 3);
}
ZemImage ZemCubemap_getTop(ZemCubemap cubemap)
{
    return face(cubemap, 4);
}
ZemImage ZemCubemap_getBottom(ZemCubemap cubemap)
{
    return face(cubemap, 5);
}

ZemCubemap ZemCubemap_makeFromJson(json_object *js)
{
    ZemImage images[6] = {};
    // Input that is null or not an object still gives a cubemap, with six null faces, and a
    // missing key leaves just that face null.
    const bool isObject = js && json_object_is_type(js, json_type_object);
    for (int i = 0; i < 6; ++i) {
        json_object *value = nullptr;
        if (isObject && json_object_object_get_ex(js, kFaces[i].key, &value))
            images[i] = ZemImage_makeFromJson(value);
    }
    return ZemCubemap_makeFromImages(images[0], images[1], images[2], images[3], images[4], images[5]);
}

json_object *ZemCubemap_getJson(ZemCubemap cubemap)
{
    if (!cubemap)
        return nullptr;
    json_object *js = json_object_new_object();
    for (int i = 0; i < 6; ++i)
        json_object_object_add(js, kFaces[i].key, ZemImage_getJson(face(cubemap, i)));
    return js;
}

char *ZemCubemap_getSummary(ZemCubemap cubemap)
{
    // Zeroed first, so a missing face, or each face of a null cubemap, is shown as 0×0.
    unsigned long size[6][2] = {};
    for (int i = 0; i < 6; ++i)
        if (ZemImage image = face(cubemap, i)) {
            size[i][0] = image->pixelsWide;
            size[i][1] = image->pixelsHigh;
        }
    return ZemText_format("<table><tr><th>Front</th><td>%lu×%lu</td></tr><tr><th>Left</th><td>%lu×%lu</td></tr>"
                          "<tr><th>Right</th><td>%lu×%lu</td></tr><tr><th>Back</th><td>%lu×%lu</td></tr>"
                          "<tr><th>Top</th><td>%lu×%lu</td></tr><tr><th>Bottom</th><td>%lu×%lu</td></tr></table>",
                          size[0][0], size[0][1], size[1][0], size[1][1], size[2][0], size[2][1], size[3][0],
                          size[3][1], size[4][0], size[4][1], size[5][0], size[5][1]);
}

ZemCubemap ZemCubemap_makeFromString(const char *text)
{
    return zem::internal::makeFromJsonText<ZemCubemap>(text, ZemCubemap_makeFromJson);
}

char *ZemCubemap_getString(ZemCubemap cubemap)
{
    json_object *js = ZemCubemap_getJson(cubemap);
    // A null cubemap has a null js, which json-c writes as the text "null". The copy must come
    // before the put, which frees the original text.
    char *text = strdup(json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN));
    json_object_put(js);
    return text;
}

void ZemCubemap_retain(ZemCubemap cubemap)
{
    ZemRetain(cubemap);
}
void ZemCubemap_release(ZemCubemap cubemap)
{
    ZemRelease(cubemap);
}

void ZemCubemap_free(void *pointer)
{
    auto cubemap = static_cast<ZemCubemap>(pointer);
    // The faces are released first, since their pointers are stored in the record freed below.
    for (int i = 0; i < 6; ++i)
        ZemRelease(face(cubemap, i));
    std::free(cubemap);
}

}  // extern "C"
