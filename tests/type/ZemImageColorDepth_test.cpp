/*
 * Checks how colour depths and wrap modes are read from JSON, written as JSON, text and summaries,
 * and mapped to OpenGL constants. Most checks run over small tables that pair an input with its
 * expected result, including inputs outside the allowed values. The helpers turn returned text and
 * JSON objects into strings and release the originals. Logged messages go through a handler into
 * one shared vector, which has to be cleared before a test counts its lines.
 */
#include "platform/ZemHeap.h"
#include "type/ZemImageColorDepth.h"
#include "type/ZemImageWrapMode.h"
#include "type/list/ZemList_ZemImageColorDepth.h"
#include "type/list/ZemList_ZemImageWrapMode.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Owns the text it is given and frees it after copying. Null is shown as "(null)".
std::string take(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

// Consumes the caller's reference to the object. The text belongs to the object, so it must be
// copied before the put, which may free both.
std::string jsonText(json_object *js)
{
    std::string s = json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN);
    json_object_put(js);
    return s;
}

// Outlives a single test, so a test that counts entries clears it first.
std::vector<std::string> lines;
// Has the signature the log handler needs and keeps only the message.
void capture(const char *, unsigned, const char *, const char *message, void *)
{
    lines.emplace_back(message);
}

}  // namespace

TEST(ImageColorDepth, ReadsAndWritesItsKeywords)
{
    // The last five rows all read as 8bpc: an unknown keyword, a number, a wrong case, null and an
    // object. Only the exact quoted keywords select a depth.
    struct Read {
        const char *text;  // JSON text
        ZemImageColorDepth value;
    } reads[] = {{"\"8bpc\"", ZemImageColorDepth_8bpc},   {"\"16bpc\"", ZemImageColorDepth_16bpc},
                 {"\"32bpc\"", ZemImageColorDepth_32bpc}, {"\"64bpc\"", ZemImageColorDepth_8bpc},
                 {"16", ZemImageColorDepth_8bpc},         {"\"16BPC\"", ZemImageColorDepth_8bpc},
                 {"null", ZemImageColorDepth_8bpc},       {"{\"a\":1}", ZemImageColorDepth_8bpc}};
    for (const Read &r : reads)
        EXPECT_EQ(ZemImageColorDepth_makeFromString(r.text), r.value) << r.text;
    EXPECT_EQ(ZemImageColorDepth_makeFromJson(nullptr), ZemImageColorDepth_8bpc);
    EXPECT_EQ(ZemImageColorDepth_makeFromString(nullptr), ZemImageColorDepth_8bpc);

    // The value is a plain int so that the table can hold 3 and -1, which are no depths. They
    // write an empty string and a summary of 0 bits, not the 8bpc that unknown input reads as.
    struct Write {
        int value;
        const char *json, *summary;
    } writes[] = {{0, "\"8bpc\"", "8 bits per channel"},
                  {1, "\"16bpc\"", "16 bits per channel"},
                  {2, "\"32bpc\"", "32 bits per channel"},
                  {3, "\"\"", "0 bits per channel"},
                  {-1, "\"\"", "0 bits per channel"}};
    for (const Write &w : writes) {
        const auto v = static_cast<ZemImageColorDepth>(w.value);
        // The JSON object and the text function must agree, so both are compared with the same
        // expected text.
        EXPECT_EQ(jsonText(ZemImageColorDepth_getJson(v)), w.json) << w.value;
        EXPECT_EQ(take(ZemImageColorDepth_getString(v)), w.json) << w.value;
        EXPECT_EQ(take(ZemImageColorDepth_getSummary(v)), w.summary) << w.value;
    }

    // Compared again after the list is released, to show that the retain and release pair leaves
    // nothing allocated.
    const size_t live = ZemHeap_getLiveCount();
    ZemList_ZemImageColorDepth all = ZemImageColorDepth_getAllowedValues();
    ZemList_ZemImageColorDepth_retain(all);
    ASSERT_EQ(ZemListGetCount_ZemImageColorDepth(all), 3u);
    // List positions start at 1 and the depths at 0, so position 1 holds 8bpc.
    for (uint64_t i = 1; i <= 3; ++i)
        EXPECT_EQ(ZemListGetValue_ZemImageColorDepth(all, i), static_cast<ZemImageColorDepth>(i - 1));
    ZemList_ZemImageColorDepth_release(all);
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

TEST(ImageColorDepth, InternalFormats)
{
    // The base format picks the family and the depth picks the size. The formats without alpha,
    // including BGR and the 422 format, go to RGB, and BGRA goes to RGBA: GL_BGR at depth 1 gives
    // GL_RGB16F_ARB. At depth 0 the colour formats stay unsized, while the luminance formats get
    // sized 8-bit ones.
    struct Row {
        GLenum base;
        int depth;
        GLenum internal;
    } rows[] = {
        {GL_RGB, 0, GL_RGB},
        {GL_BGR, 1, GL_RGB16F_ARB},
        {GL_YCBCR_422_APPLE, 2, GL_RGB32F_ARB},
        {GL_RGBA, 0, GL_RGBA},
        {GL_BGRA, 1, GL_RGBA16F_ARB},
        {GL_BGRA, 2, GL_RGBA32F_ARB},
        {GL_LUMINANCE, 0, GL_LUMINANCE8},
        {GL_LUMINANCE, 1, GL_LUMINANCE16F_ARB},
        {GL_LUMINANCE, 2, GL_LUMINANCE32F_ARB},
        {GL_LUMINANCE_ALPHA, 0, GL_LUMINANCE8_ALPHA8},
        {GL_LUMINANCE_ALPHA, 1, GL_LUMINANCE_ALPHA16F_ARB},
        {GL_LUMINANCE_ALPHA, 2, GL_LUMINANCE_ALPHA32F_ARB},
        {GL_BGRA, 7, GL_RGBA} /* outside the table: 8 bits */,
    };
    for (const Row &r : rows)
        EXPECT_EQ(ZemImageColorDepth_getGlInternalFormat(r.base, static_cast<ZemImageColorDepth>(r.depth)), r.internal)
            << std::hex << r.base << " " << r.depth;
    lines.clear();
    // Installed around this one call and removed right after it, so later messages do not land in
    // the vector.
    ZemLog_setHandler(capture, nullptr);
    EXPECT_EQ(ZemImageColorDepth_getGlInternalFormat(GL_DEPTH_COMPONENT, ZemImageColorDepth_8bpc),
              static_cast<unsigned>(GL_RGB));
    ZemLog_setHandler(nullptr, nullptr);
    ASSERT_EQ(lines.size(), 1u);
    // The message gives the constant in hexadecimal without a prefix. An unknown base format is
    // logged, and the result is still usable: GL_RGB.
    EXPECT_EQ(lines[0], "Error: Unknown baseFormat 1902 (GL_DEPTH_COMPONENT)");
}

TEST(ImageWrapMode, ReadsAndWritesItsKeywords)
{
    // 2 is the value of repeat, but as a JSON number it reads as none, as does a keyword in the
    // wrong case.
    struct Read {
        const char *text;
        ZemImageWrapMode value;
    } reads[] = {{"\"none\"", ZemImageWrapMode_None},     {"\"clamp\"", ZemImageWrapMode_ClampEdge},
                 {"\"repeat\"", ZemImageWrapMode_Repeat}, {"\"mirror\"", ZemImageWrapMode_MirroredRepeat},
                 {"\"Mirror\"", ZemImageWrapMode_None},   {"2", ZemImageWrapMode_None},
                 {"null", ZemImageWrapMode_None}};
    for (const Read &r : reads)
        EXPECT_EQ(ZemImageWrapMode_makeFromString(r.text), r.value) << r.text;

    // The value 4 lies just past the last mode, and both its JSON and its summary are empty.
    struct Write {
        int value;
        const char *json, *summary;
    } writes[] = {{0, "\"none\"", "None"},
                  {1, "\"clamp\"", "Clamp Edge"},
                  {2, "\"repeat\"", "Repeat"},
                  {3, "\"mirror\"", "Mirror Repeat"},
                  {4, "\"\"", ""}};
    for (const Write &w : writes) {
        const auto v = static_cast<ZemImageWrapMode>(w.value);
        EXPECT_EQ(jsonText(ZemImageWrapMode_getJson(v)), w.json) << w.value;
        EXPECT_EQ(take(ZemImageWrapMode_getString(v)), w.json) << w.value;
        EXPECT_EQ(take(ZemImageWrapMode_getSummary(v)), w.summary) << w.value;
    }

    struct Gl {
        ZemImageWrapMode mode;
        GLenum wrap;
    } gl[] = {{ZemImageWrapMode_None, GL_CLAMP_TO_BORDER},
              {ZemImageWrapMode_ClampEdge, GL_CLAMP_TO_EDGE},
              {ZemImageWrapMode_Repeat, GL_REPEAT},
              {ZemImageWrapMode_MirroredRepeat, GL_MIRRORED_REPEAT}};
    // Each pair is checked in both directions, so these four modes survive a trip through OpenGL.
    for (const Gl &g : gl) {
        EXPECT_EQ(ZemImageWrapMode_getGlWrap(g.mode), g.wrap);
        EXPECT_EQ(ZemImageWrapMode_makeFromGlWrap(g.wrap), g.mode);
    }
    // GL_CLAMP is not what any mode maps to, so it falls back to none.
    EXPECT_EQ(ZemImageWrapMode_makeFromGlWrap(GL_CLAMP), ZemImageWrapMode_None);

    ZemList_ZemImageWrapMode all = ZemImageWrapMode_getAllowedValues();
    ZemList_ZemImageWrapMode_retain(all);
    // Stops the test on a wrong count, so that position 4 below exists when it is read.
    ASSERT_EQ(ZemListGetCount_ZemImageWrapMode(all), 4u);
    EXPECT_EQ(ZemListGetValue_ZemImageWrapMode(all, 4), ZemImageWrapMode_MirroredRepeat);
    ZemList_ZemImageWrapMode_release(all);
}
