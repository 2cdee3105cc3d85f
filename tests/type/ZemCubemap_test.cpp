// Cubemaps: faces held and released, JSON round trips through real images, summaries, null.
#include "type/ZemCubemap.h"

#include "type/ZemSceneTestFixture.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using CubemapTest = zemtest::SceneTest;

// Makes a zeroed image with four bytes per pixel, one for each RGBA channel at 8 bits. The buffer
// comes from calloc, so free is passed along as the function that disposes of it.
ZemImage makeImage(uint64_t w, uint64_t h)
{
    void *pixels = calloc(w * h, 4);
    return ZemImage_makeFromBuffer(pixels, GL_RGBA, w, h, ZemImageColorDepth_8bpc, free);
}

// Copies the text, then frees it, so the caller must not use the pointer again.
std::string take(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

TEST_F(CubemapTest, FacesRoundTripThroughJson)
{
    ZemImage images[6];
    for (int i = 0; i < 6; ++i) {
        // Widths run from 2 to 7, so each face has a size of its own. The test keeps one hold on
        // each image throughout.
        images[i] = makeImage(2 + i, 3);
        ZemImage_retain(images[i]);
    }
    ZemCubemap cubemap = ZemCubemap_makeFromImages(images[0], images[1], images[2], images[3], images[4], images[5]);
    ZemCubemap_retain(cubemap);
    // One of the two counts is the test's own and the other belongs to the cubemap.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ZemHeap_getReferenceCount(images[i]), 2) << "the cubemap holds each face once";

    // The JSON leads back to the same image objects, as the pointer comparison below shows, so the
    // images must still be alive when it is read.
    ZemCubemap back = ZemCubemap_makeFromString(take(ZemCubemap_getString(cubemap)).c_str());
    ZemCubemap_retain(back);
    // The getters are listed in the order of the maker's arguments, so index i names the same face
    // in both arrays.
    ZemImage (*getters[6])(ZemCubemap) = {ZemCubemap_getFront, ZemCubemap_getLeft, ZemCubemap_getRight,
                                          ZemCubemap_getBack,  ZemCubemap_getTop,  ZemCubemap_getBottom};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(getters[i](back), images[i]) << i;
    ZemCubemap_release(back);
    ZemCubemap_release(cubemap);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ZemHeap_getReferenceCount(images[i]), 1) << "freeing releases each face once";
        ZemImage_release(images[i]);
    }
}

TEST_F(CubemapTest, PartialJsonSummaryAndNull)
{
    ZemImage top = makeImage(512, 256);
    ZemImage_retain(top);
    json_object *js = json_object_new_object();
    // Adding hands the image's JSON over to js, so the single put below frees both.
    json_object_object_add(js, "top", ZemImage_getJson(top));
    ZemCubemap cubemap = ZemCubemap_makeFromJson(js);
    json_object_put(js);
    ZemCubemap_retain(cubemap);
    // Read after the JSON is gone: the cubemap keeps the image and not the JSON. Faces missing
    // from the JSON are null, and the summary shows them as 0×0.
    EXPECT_EQ(ZemCubemap_getTop(cubemap), top);
    EXPECT_EQ(ZemCubemap_getFront(cubemap), nullptr);
    EXPECT_EQ(ZemCubemap_getBottom(cubemap), nullptr);
    EXPECT_EQ(take(ZemCubemap_getSummary(cubemap)),
              "<table><tr><th>Front</th><td>0×0</td></tr><tr><th>Left</th><td>0×0</td></tr>"
              "<tr><th>Right</th><td>0×0</td></tr><tr><th>Back</th><td>0×0</td></tr>"
              "<tr><th>Top</th><td>512×256</td></tr><tr><th>Bottom</th><td>0×0</td></tr></table>");
    ZemCubemap_release(cubemap);
    ZemImage_release(top);

    // The last text is a proper object whose front face points to no image, so that face is null
    // while the cubemap itself still exists.
    for (const char *text : {"[1, 2]", "42", "{}", "not json", "{\"front\": {\"pointer\": 8}}"}) {
        ZemCubemap c = ZemCubemap_makeFromString(text);
        ASSERT_NE(c, nullptr) << text << " gives six empty faces, never a null cubemap";
        ZemCubemap_retain(c);
        EXPECT_EQ(ZemCubemap_getFront(c), nullptr) << text;
        ZemCubemap_release(c);
    }

    // A null cubemap is accepted by each of these calls: it has no faces, no JSON object, the text
    // null, and a full summary table.
    EXPECT_EQ(ZemCubemap_getFront(nullptr), nullptr);
    EXPECT_EQ(ZemCubemap_getJson(nullptr), nullptr);
    EXPECT_EQ(take(ZemCubemap_getString(nullptr)), "null");
    EXPECT_NE(take(ZemCubemap_getSummary(nullptr)).find("<tr><th>Bottom</th><td>0×0</td></tr></table>"),
              std::string::npos);
    json_object *details = json_tokener_parse(ZemCubemap__moduleDetails);
    EXPECT_NE(details, nullptr) << "the module description reads as JSON";
    json_object_put(details);
}

}  // namespace
