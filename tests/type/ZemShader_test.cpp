/*
 * Takes shaders from construction, through sources and uniforms, to linked programs and rendered
 * pixels, and checks each stage by reference counts, cache counters, exact strings or byte values.
 * Makers return shaders that nobody holds, so a case either retains the shader itself or gives it
 * to renderRgba, whose retain and release end its life. Uploads and activations run inside
 * zem::glPerform, which supplies the GL context. The log handler, the program cache and the time
 * zone are shared by the whole process, so cases clear the log or read counters just before the
 * call they check.
 */
#include "library/ZemImageRenderer.h"
#include "platform/ZemGlContext.h"
#include "platform/ZemGlProgramCache.h"
#include "platform/ZemHeap.h"
#include "type/ZemShader.h"
#include "type/ZemShaderShaders.h"
#include "type/list/ZemList_ZemColor.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include "support/ZemCapturedLog.h"
#include <json-c/json.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using zemtest::CapturedLog;

// The handler writes into the log member, so it is unregistered in TearDown, before the fixture
// and its log are destroyed.
class ShaderTest : public ::testing::Test {
protected:
    void SetUp() override { ZemLog_setHandler(&CapturedLog::handler, &log); }
    void TearDown() override { ZemLog_setHandler(nullptr, nullptr); }
    CapturedLog log;
};

ZemColor color(float r, float g, float b, float a)
{
    ZemColor c = {r, g, b, a};
    return c;
}

// Renders `shader` at w x h, 8 bits per channel, and answers the RGBA bytes.
std::vector<unsigned char> renderRgba(ZemShader shader, int w, int h)
{
    // For a freshly made shader this is the only reference, and the release below ends its life. A
    // caller that needs the shader after rendering must hold its own reference.
    ZemRetain(shader);
    ZemImage image = ZemImageRenderer_render(shader, uint64_t(w), uint64_t(h), ZemImageColorDepth_8bpc);
    std::vector<unsigned char> pixels;
    // A failed render or a missing buffer leaves the vector empty. Callers therefore assert the
    // size before they index into it.
    if (image) {
        ZemRetain(image);
        const unsigned char *buffer = ZemImage_getBuffer(image, GL_RGBA);
        // The bytes are copied while the image is still held, because the buffer is the image's
        // own and is not freed here. Its size is w * h * 4, for example 128 bytes for 8 x 4.
        if (buffer)
            pixels.assign(buffer, buffer + size_t(w) * size_t(h) * 4);
        ZemRelease(image);
    }
    ZemRelease(shader);
    return pixels;
}

// The #version directive needs a line of its own, so the first newline is part of the source.
// Cases that use this text set the uniform named "color".
const char *solidFragment = "#version 120\nuniform vec4 color;\nvoid main() { gl_FragColor = color; }\n";

TEST_F(ShaderTest, JsonFormsAndSummaries)
{
    EXPECT_EQ(ZemShader_getJson(nullptr), nullptr);
    char *summary = ZemShader_getSummary(nullptr);
    EXPECT_STREQ(summary, "No shader");
    free(summary);

    // An empty object means the default shader, and comparing addresses shows that it is the one
    // shared instance. A null object means no shader. The JSON object stays with the caller, who
    // puts it.
    json_object *empty = json_object_new_object();
    EXPECT_EQ(ZemShader_makeFromJson(empty), ZemShader_makeDefaultShader());
    json_object_put(empty);
    EXPECT_EQ(ZemShader_makeFromJson(nullptr), nullptr);

    ZemShader shader = ZemShader_make("Test Shader");
    ZemRetain(shader);
    // The text identifies a live shader by its address, so reading it back gives the same object
    // and not a copy. This holds only while the shader is retained.
    char *text = ZemShader_getString(shader);
    EXPECT_EQ(ZemShader_makeFromString(text), shader);
    free(text);
    summary = ZemShader_getSummary(shader);
    EXPECT_STREQ(summary, "Test Shader");
    free(summary);
    ZemRelease(shader);

    // The pointer form is outside input: an address that is not a live shader is no shader.
    int notAShader = 0;
    // The fixed text takes 12 characters and a 64-bit decimal at most 20, so 64 bytes are enough
    // with the terminator.
    char forged[64];
    snprintf(forged, sizeof forged, "{\"pointer\":%lld}", (long long)(intptr_t)&notAShader);
    // Cleared so that a line found afterwards must come from the refused pointer.
    log.lines.clear();
    EXPECT_EQ(ZemShader_makeFromString(forged), nullptr);
    EXPECT_FALSE(log.lines.empty());
}

TEST_F(ShaderTest, ModesShareProgramsAndEmptyVertexSourcesGetThePassThroughStage)
{
    ZemShader shader = ZemShader_make("modes");
    ZemRetain(shader);
    // An empty vertex source counts as missing, like a null one. The generated stage passes
    // vertexColor on because the fragment source declares fragmentVertexColor. The search is
    // case-sensitive, so that longer name alone would not satisfy it.
    ZemShader_addSource(shader, 1, "", nullptr, "varying vec4 fragmentVertexColor; void main(){}");
    EXPECT_NE(strstr(shader->triangleProgram.vertexSource, "vertexColor"), nullptr);
    // This fragment source does not use the vertex colour, so the generated stage must leave the
    // attribute out.
    ZemShader_addSource(shader, 4, nullptr, nullptr, "void main(){}");
    EXPECT_EQ(strstr(shader->lineProgram.vertexSource, "vertexColor"), nullptr);
    EXPECT_NE(shader->lineProgram.vertexSource, nullptr);
    ZemShader_addSource(shader, 6, nullptr, nullptr, "void main(){}");
    EXPECT_NE(shader->pointProgram.vertexSource, nullptr);
    // Maps each primitive mode to the program it shares: 0 to 2 triangles, 3 and 4 lines, 5 and 6
    // points. The unknown mode 99 falls through to the point program.
    struct {
        uint64_t mode;
        ZemShaderProgram *program;
    } table[] = {{0, &shader->triangleProgram}, {1, &shader->triangleProgram}, {2, &shader->triangleProgram},
                 {3, &shader->lineProgram},     {4, &shader->lineProgram},     {5, &shader->pointProgram},
                 {6, &shader->pointProgram},    {99, &shader->pointProgram}};
    for (auto &row : table) {
        // The count differs in each row, so a value left by an earlier mode of the same program
        // cannot pass: mode 1 must replace the 10 of mode 0 with 11.
        ZemShader_setExpectedOutputPrimitiveCount(shader, row.mode, unsigned(row.mode + 10));
        EXPECT_EQ(row.program->expectedOutputPrimitiveCount, row.mode + 10) << "mode " << row.mode;
    }
    ZemRelease(shader);
}

TEST_F(ShaderTest, UniformsRetainWhatTheyHoldAndReleaseWhatTheyReplace)
{
    ZemShader shader = ZemShader_make("uniforms");
    ZemRetain(shader);
    // 4 * 4 bytes are 2 x 2 pixels of four channels. The image takes over the buffer and releases
    // it through the free passed to it.
    auto *pixels = static_cast<unsigned char *>(calloc(4, 4));
    ZemImage image = ZemImage_makeFromBuffer(pixels, GL_BGRA, 2, 2, ZemImageColorDepth_8bpc, free);
    ASSERT_NE(image, nullptr);
    ZemRetain(image);
    ZemShader_setUniform_ZemImage(shader, "texture", image);
    // One reference is the test's and one is the uniform's. Setting the same image again must
    // leave this balance unchanged.
    EXPECT_EQ(ZemHeap_getReferenceCount(image), 2);
    ZemShader_setUniform_ZemImage(shader, "texture", image);  // the same image again stays alive
    EXPECT_EQ(ZemHeap_getReferenceCount(image), 2);
    // A uniform is found by name whatever its type, so the real reuses the slot. The image held
    // there has to be released before its value is overwritten.
    ZemShader_setUniform_ZemReal(shader, "texture", 1.5);  // a real in place of the image releases it
    EXPECT_EQ(ZemHeap_getReferenceCount(image), 1);
    ZemShader_setUniform_ZemImage(shader, "other", image);
    ZemShader_setUniform_ZemReal(shader, "other", 2);
    EXPECT_EQ(ZemHeap_getReferenceCount(image), 1);
    // Four further sets on two names still make two uniforms. The next new name therefore lands at
    // index 2, which the colour check below relies on.
    EXPECT_EQ(shader->uniformsCount, 2u);

    ZemShader_setUniform_ZemColor(shader, "c", color(1, 0.5f, 0, 0.5f));
    const ZemShaderUniform &c = shader->uniforms[2];
    // Colours are stored premultiplied by alpha: green 0.5 * 0.5 gives 0.25, while alpha itself
    // stays 0.5.
    EXPECT_FLOAT_EQ(c.value.color.x, 0.5f);
    EXPECT_FLOAT_EQ(c.value.color.y, 0.25f);
    EXPECT_FLOAT_EQ(c.value.color.z, 0);
    EXPECT_FLOAT_EQ(c.value.color.w, 0.5f);
    EXPECT_FALSE(ZemShader_isOpaque(shader));
    ZemRelease(shader);
    // Both image uniforms had already become reals, so destroying the shader must not release the
    // image once more.
    EXPECT_EQ(ZemHeap_getReferenceCount(image), 1);
    ZemRelease(image);

    // A null shader is refused with a log line, not a crash.
    log.lines.clear();
    ZemShader_setUniform_ZemReal(nullptr, "x", 1);
    EXPECT_EQ(ZemShader_getFirstImage(nullptr), nullptr);
    // One line for each of the two refused calls.
    EXPECT_EQ(log.lines.size(), 2u);
}

TEST_F(ShaderTest, OpacityFollowsColoursAlphaAndLists)
{
    // Each row sets at most one thing on a fresh shader. A real counts only under the name
    // "alpha". NaN must not pass as opaque, which a plain "alpha < 1" test would allow, since
    // comparisons with NaN are false. An empty colour list is not opaque either.
    struct Row {
        const char *id;
        void (*set)(ZemShader);
        bool opaque;
    } rows[] = {
        {"nothing", [](ZemShader) {}, true},
        {"opaque colour", [](ZemShader s) { ZemShader_setUniform_ZemColor(s, "c", color(1, 0, 0, 1)); }, true},
        {"NaN alpha", [](ZemShader s) { ZemShader_setUniform_ZemColor(s, "c", color(1, 0, 0, NAN)); }, false},
        {"alpha below 1", [](ZemShader s) { ZemShader_setUniform_ZemReal(s, "alpha", 0.5); }, false},
        {"other real below 1", [](ZemShader s) { ZemShader_setUniform_ZemReal(s, "beta", 0.5); }, true},
        {"empty colour list",
         [](ZemShader s) { ZemShader_setUniform_ZemList_ZemColor(s, "l", ZemListCreate_ZemColor()); }, false},
        {"transparent flag", [](ZemShader s) { ZemShader_setTransparent(s, true); }, false},
    };
    for (auto &row : rows) {
        ZemShader shader = ZemShader_make(row.id);
        ZemRetain(shader);
        row.set(shader);
        EXPECT_EQ(ZemShader_isOpaque(shader), row.opaque) << row.id;
        ZemRelease(shader);
    }
    // With no shader there is nothing that could be transparent.
    EXPECT_TRUE(ZemShader_isOpaque(nullptr));
}

TEST_F(ShaderTest, MacrosExpandAsTheTableSays)
{
    ZemShader shader = ZemShader_make("macros");
    ZemRetain(shader);
    auto *pixels = static_cast<unsigned char *>(calloc(4, 4));
    ZemImage image = ZemImage_makeFromBuffer(pixels, GL_BGRA, 2, 2, ZemImageColorDepth_8bpc, free);
    // The test takes no reference of its own, so the uniform's is the only one and the image goes
    // away with the shader.
    ZemShader_setUniform_ZemImage(shader, "tex", image);
    // Text after the first argument is kept as written, including its spacing. A declaration in a
    // comment is activated only for the exact name: tex2 stays a comment although it begins with
    // tex. A macro name without a parenthesis is left alone.
    struct Row {
        const char *in;
        const char *out;
    } rows[] = {
        {"IMG_PIXEL(tex, pos)", "VVSAMPLER_2DBYPIXEL(tex, _tex_imgRect, _tex_imgSize, _tex_flip, pos)"},
        {"IMG_NORM_PIXEL(tex,p)", "VVSAMPLER_2DBYNORM(tex, _tex_imgRect, _tex_imgSize, _tex_flip,p)"},
        {"IMG_THIS_PIXEL(tex)", "texture2D(tex, isf_FragNormCoord)"},
        {"IMG_THIS_NORM_PIXEL(tex)", "texture2D(tex, isf_FragNormCoord)"},
        {"IMG_SIZE(tex) + LIST_LENGTH(colors)", "_tex_imgSize + _colors_length"},
        {"//uniform ZemImage tex2\n//uniform ZemImage tex\nIMG_THIS_PIXEL(tex)",
         "//uniform ZemImage tex2\nuniform sampler2D tex\ntexture2D(tex, isf_FragNormCoord)"},
        {"IMG_PIXEL tex", "IMG_PIXEL tex"},
    };
    for (auto &row : rows) {
        // The replacement may put a different string behind the pointer, so it needs a heap copy.
        // What has to be freed is whatever source points to afterwards.
        char *source = strdup(row.in);
        ZemShaderIssues *issues = ZemShaderIssues_make();
        ZemShader_replaceImageMacros(shader, &source, ZemShaderFile_Fragment, issues);
        EXPECT_STREQ(source, row.out) << row.in;
        free(source);
        ZemShaderIssues_free(issues);
    }
    // Expansion also records on the uniform which texture target the source was written for.
    EXPECT_EQ(shader->uniforms[0].compiledTextureTarget, unsigned(GL_TEXTURE_2D));

    // Problems are reported, and the call is still rewritten.
    char *source = strdup("IMG_PIXEL tex\nIMG_THIS_PIXEL(missing)");
    ZemShaderIssues *issues = ZemShaderIssues_make();
    ZemShader_replaceImageMacros(shader, &source, ZemShaderFile_Fragment, issues);
    // Issues come in source order. The missing parenthesis does not stop the pass, so the unknown
    // image on the next line is reported too.
    ASSERT_EQ(ZemShaderIssues_getCount(issues), 2u);
    EXPECT_STREQ(ZemShaderIssues_getMessage(issues, 0), "Syntax error in IMG_PIXEL: expected '('.");
    EXPECT_STREQ(ZemShaderIssues_getMessage(issues, 1), "Unknown image \"missing\".");
    EXPECT_NE(strstr(source, "texture2D(missing, isf_FragNormCoord)"), nullptr);
    free(source);
    ZemShaderIssues_free(issues);
    ZemRelease(shader);
}

// Every built-in shader compiles and links here, and its expanded stages pass the reference
// GLSL validator.
TEST_F(ShaderTest, EveryBuiltInShaderCompilesLinksAndValidates)
{
    auto *pixels = static_cast<unsigned char *>(calloc(16, 4));
    ZemImage image = ZemImage_makeFromBuffer(pixels, GL_BGRA, 4, 4, ZemImageColorDepth_8bpc, free);
    // The image rows share this image, and each row's shader is released in turn, so the test
    // holds it until the loop is done.
    ZemRetain(image);
    ZemColor red = color(1, 0, 0, 1), white = color(1, 1, 1, 1);
    // threePrograms marks shaders that also have line and point programs. The others are uploaded
    // for triangles only.
    struct Row {
        const char *name;
        ZemShader shader;
        bool threePrograms;
    } rows[] = {
        {"default", ZemShader_makeDefaultShader(), true},
        {"lit colour", ZemShader_makeLitColorShader(red, white, 0.5), true},
        {"lit image", ZemShader_makeLitImageShader(image, 1, white, 0.5), true},
        {"image details", ZemShader_makeLitImageDetailsShader(image, 1, image, image), true},
        {"unlit image", ZemShader_makeUnlitImageShader(image, 1), true},
        {"alpha passthru", ZemShader_makeUnlitAlphaPassthruImageShader(image, true), false},
        {"rectangle", ZemShader_makeGlTextureRectangleShader(image, 1), false},
        {"rectangle passthru", ZemShader_makeGlTextureRectangleAlphaPassthruShader(image, true), false},
        {"unlit colour", ZemShader_makeUnlitColorShader(red), true},
        {"circle", ZemShader_makeUnlitCircleShader(red, 0.5), true},
        {"checkmark", ZemShader_makeUnlitCheckmarkShader(red, white, 0.1), false},
        {"rounded rectangle", ZemShader_makeUnlitRoundedRectangleShader(red, 0.5, 0.5, 1), false},
        {"track", ZemShader_makeUnlitRoundedRectangleTrackShader(red, white, 0.5, 0.5, 2, true, 0.5), false},
        {"linear gradient", ZemShader_makeLinearGradientShader(), false},
        {"radial gradient", ZemShader_makeRadialGradientShader(), false},
        {"frosted glass", ZemShader_makeFrostedGlassShader(), true},
    };
    std::string dir = std::string(ZEM_BINARY_DIR) + "/shader-validation";
    std::string mkdir = "mkdir -p " + dir;
    ASSERT_EQ(system(mkdir.c_str()), 0);
    for (auto &row : rows) {
        ASSERT_NE(row.shader, nullptr) << row.name;
        ZemRetain(row.shader);
        // Makers hand their shader over with no reference held (the default shader aside).
        if (row.shader != ZemShader_makeDefaultShader()) {
            // A count of 1 straight after the retain shows that the maker left none behind. The
            // default shader is shared, so its count depends on its other users.
            EXPECT_EQ(ZemHeap_getReferenceCount(row.shader), 1) << row.name;
        }
        // One mode stands for each program: 0 for triangles, 3 for lines and 5 for points.
        std::vector<uint64_t> modes = {0};
        if (row.threePrograms)
            modes = {0, 3, 5};
        for (uint64_t mode : modes) {
            ZemShaderIssues *issues = ZemShaderIssues_make();
            bool ready = false;
            // The lambda writes ready and issues by reference and both are read on the next lines,
            // so this relies on glPerform returning only after the work is done.
            zem::glPerform([&](ZemGlContextObj ctx) { ready = ZemShader_upload(row.shader, mode, ctx, issues); });
            std::string problems;
            for (size_t i = 0; i < ZemShaderIssues_getCount(issues); ++i)
                problems += std::string(ZemShaderIssues_getMessage(issues, i)) + "\n";
            EXPECT_TRUE(ready) << row.name << " mode " << mode << "\n" << problems;
            ZemShaderIssues_free(issues);

            ZemShaderProgram *p = mode == 0   ? &row.shader->triangleProgram
                                  : mode == 3 ? &row.shader->lineProgram
                                              : &row.shader->pointProgram;
            struct {
                ZemText source;
                ZemShaderFile_Stage stage;
                const char *extension;
            } stages[] = {{p->vertexSource, ZemShaderFile_Vertex, "vert"},
                          {p->geometrySource, ZemShaderFile_Geometry, "geom"},
                          {p->fragmentSource, ZemShaderFile_Fragment, "frag"}};
            for (auto &stage : stages) {
                // Not every program has all three stages, and an absent one is null or empty.
                if (!stage.source || !*stage.source)
                    continue;
                // The validator gets a single file and cannot find the library's includes, so they
                // are expanded into the text first.
                char *expanded = ZemGlsl_expandIncludes(stage.source, stage.stage, nullptr);
                // The extension tells glslangValidator which stage it reads, and the mode keeps
                // the programs of one shader apart: "lit colour" in mode 3 gives
                // 3-lit_colour.frag.
                std::string path =
                    dir + "/" + std::to_string(mode) + "-" + std::string(row.name) + "." + stage.extension;
                for (char &ch : path)
                    if (ch == ' ')
                        ch = '_';
                // The temporary stream is closed at the end of this statement, so the file is
                // complete before the validator opens it.
                std::ofstream(path) << expanded;
                free(expanded);
                std::string command = "glslangValidator '" + path + "' > '" + path + ".log' 2>&1";
                // A non-zero exit status means the stage was rejected. The reasons are in the .log
                // file beside it.
                EXPECT_EQ(system(command.c_str()), 0) << "glslangValidator rejects " << path;
            }
        }
        ZemRelease(row.shader);
    }
    ZemRelease(image);
}

TEST_F(ShaderTest, SecondIdenticalShaderReusesTheCachedProgram)
{
    // Both shaders get the same sources but are separate objects, so only a cache keyed on content
    // can make them share a program.
    auto make = [] {
        ZemShader s = ZemShader_make("cached");
        ZemShader_addSource(s, 0, nullptr, nullptr, solidFragment);
        ZemShader_setUniform_ZemColor(s, "color", color(0, 1, 0, 1));
        return s;
    };
    ZemShader first = make();
    ZemRetain(first);
    zem::glPerform([&](ZemGlContextObj ctx) { EXPECT_TRUE(ZemShader_upload(first, 0, ctx, nullptr)); });
    // Read after the first upload, so it does not matter whether that one compiled or found its
    // program cached. Only the second must add nothing.
    uint64_t compiles = ZemGlProgramCache_getCompileCount(), links = ZemGlProgramCache_getLinkCount();
    ZemShader second = make();
    ZemRetain(second);
    zem::glPerform([&](ZemGlContextObj ctx) { EXPECT_TRUE(ZemShader_upload(second, 0, ctx, nullptr)); });
    EXPECT_EQ(ZemGlProgramCache_getCompileCount(), compiles);
    EXPECT_EQ(ZemGlProgramCache_getLinkCount(), links);
    EXPECT_EQ(first->triangleProgram.program.programName, second->triangleProgram.program.programName);
    ZemRelease(first);
    ZemRelease(second);
}

TEST_F(ShaderTest, FailedCompileIsNotRetried)
{
    ZemShader shader = ZemShader_make("broken");
    ZemRetain(shader);
    ZemShader_addSource(shader, 0, nullptr, nullptr, "#version 120\nvoid main() { this is not glsl }\n");
    ZemShaderIssues *issues = ZemShaderIssues_make();
    zem::glPerform([&](ZemGlContextObj ctx) {
        EXPECT_FALSE(ZemShader_upload(shader, 0, ctx, issues));
        EXPECT_GT(ZemShaderIssues_getCount(issues), 0u);
        // The failure has been counted by now. The second upload and the activation must both fail
        // without raising this number.
        uint64_t compiles = ZemGlProgramCache_getCompileCount();
        EXPECT_FALSE(ZemShader_upload(shader, 0, ctx, nullptr));
        ZemGlProgram program;
        log.lines.clear();
        EXPECT_FALSE(ZemShader_activate(shader, 0, ctx, &program));
        EXPECT_TRUE(
            log.contains("Error: 'broken' doesn't have a program for inputPrimitiveMode 'individual triangles'."));
        EXPECT_EQ(ZemGlProgramCache_getCompileCount(), compiles);
    });
    ZemShaderIssues_free(issues);
    // The failed activation left the shader unlocked: a setter from another thread goes through.
    std::thread other([&] { ZemShader_setUniform_ZemReal(shader, "x", 1); });
    other.join();
    ZemRelease(shader);
}

// While a shader is activated, its own thread may still set uniforms (no self-deadlock), and
// deactivation gives the lock back so that other threads go on.
TEST_F(ShaderTest, ActivatingThreadMaySetUniformsAndDeactivationUnlocks)
{
    ZemShader shader = ZemShader_make("locking");
    ZemRetain(shader);
    ZemShader_addSource(shader, 0, nullptr, nullptr, solidFragment);
    zem::glPerform([&](ZemGlContextObj ctx) {
        ZemGlProgram program;
        // ASSERT_TRUE returns from the lambda only. After a failed activation no lock is held, so
        // skipping the deactivation is right, and the checks after glPerform still run.
        ASSERT_TRUE(ZemShader_activate(shader, 0, ctx, &program));
        ZemShader_setUniform_ZemColor(shader, "color", color(1, 1, 1, 1));
        EXPECT_TRUE(ZemShader_isOpaque(shader));
        ZemShader_deactivate(shader, 0, ctx);
    });
    std::thread other([&] { ZemShader_setUniform_ZemReal(shader, "y", 2); });
    other.join();
    // "color" was set during activation and "y" from the other thread, so both writes arrived.
    EXPECT_EQ(shader->uniformsCount, 2u);
    ZemRelease(shader);
}

TEST_F(ShaderTest, SolidColourRendersExactly)
{
    ZemShader shader = ZemShader_makeUnlitColorShader(color(0.2f, 0.4f, 0.6f, 1));
    // The unlit colour shader's triangles take position and vertex colour only; the renderer
    // gives no colours, so the vertex colour is white.
    auto pixels = renderRgba(shader, 8, 4);
    ASSERT_EQ(pixels.size(), 8u * 4 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        // The expected bytes are 51, 102 and 153, with one step allowed for rounding. Alpha is
        // exactly 1 and gets no tolerance.
        EXPECT_NEAR(pixels[i + 0], 0.2 * 255, 1);
        EXPECT_NEAR(pixels[i + 1], 0.4 * 255, 1);
        EXPECT_NEAR(pixels[i + 2], 0.6 * 255, 1);
        EXPECT_EQ(pixels[i + 3], 255);
    }
}

// Hue rotation through the HSL include: red turned by 120 degrees is green, by 180 cyan, by
// 240 blue; each within 1/255 of the conversions' reference values.
TEST_F(ShaderTest, HueShiftThroughTheHslInclude)
{
    const char *fragment = R"(#version 120
#include "ZemGlslHsl.glsl"
uniform vec4 color;
uniform float hueShift;
void main()
{
    vec3 hsl = ZemGlsl_rgbToHsl(color.rgb);
    hsl.x = mod(hsl.x + hueShift, 1.0);
    gl_FragColor = vec4(ZemGlsl_hslToRgb(hsl), 1.0);
}
)";
    // shift is a fraction of a full turn, so 120 degrees is 1/3, and mod wraps the sum back into 0
    // to 1.
    struct Row {
        float r, g, b;
        double shift;
        float er, eg, eb;
    } rows[] = {
        {1, 0, 0, 120.0 / 360, 0, 1, 0},
        {1, 0, 0, 180.0 / 360, 0, 1, 1},
        {1, 0, 0, 240.0 / 360, 0, 0, 1},
        {0.5f, 0.25f, 0.25f, 0.5, 0.25f, 0.5f, 0.5f},  // colorsys: hls (0, 0.375, 0.333) turned half way
        {0.5f, 0.5f, 0.5f, 0.3, 0.5f, 0.5f, 0.5f},     // grey has no hue to turn
    };
    for (auto &row : rows) {
        ZemShader shader = ZemShader_make("hue");
        ZemShader_addSource(shader, 0, nullptr, nullptr, fragment);
        ZemShader_setUniform_ZemColor(shader, "color", color(row.r, row.g, row.b, 1));
        ZemShader_setUniform_ZemReal(shader, "hueShift", row.shift);
        auto pixels = renderRgba(shader, 2, 2);
        ASSERT_EQ(pixels.size(), 16u);
        // The whole image has one colour, so the first pixel is enough. The tolerance admits
        // either rounding: 0.25 * 255 is 63.75, and both 63 and 64 pass.
        EXPECT_NEAR(pixels[0], row.er * 255, 1.01) << row.shift;
        EXPECT_NEAR(pixels[1], row.eg * 255, 1.01) << row.shift;
        EXPECT_NEAR(pixels[2], row.eb * 255, 1.01) << row.shift;
    }
}

TEST_F(ShaderTest, GradientStripBytes)
{
    ZemShader shader = ZemShader_makeLinearGradientShader();
    ZemRetain(shader);
    ZemList_ZemColor colors = ZemListCreate_ZemColor();
    ZemList_ZemColor_retain(colors);
    ZemListAppendValue_ZemColor(colors, color(0, 0, 0, 1));
    ZemListAppendValue_ZemColor(colors, color(1, 1, 1, 1));
    ZemShader_setGradientStrip(shader, colors);
    ZemImage strip = ZemShader_getUniform_ZemImage(shader, "gradientStrip");
    ASSERT_NE(strip, nullptr);
    // Two colours give one interval of 16 samples, plus one closing pixel that holds the last
    // colour exactly.
    EXPECT_EQ(strip->pixelsWide, 17u);
    const unsigned char *rgba = ZemImage_getBuffer(strip, GL_RGBA);
    ASSERT_NE(rgba, nullptr);
    // Channel values are truncated, not rounded: sample 8 is 127.5 and is stored as 127. The end
    // colour is never reached inside the interval, which is why pixel 16 is checked separately.
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ(rgba[s * 4], (unsigned char)(255 * s / 16)) << s;
    EXPECT_EQ(rgba[16 * 4], 255);
    ZemList_ZemColor_release(colors);

    // Fully transparent colours stay finite: black with alpha 0.
    ZemList_ZemColor clear = ZemListCreate_ZemColor();
    ZemList_ZemColor_retain(clear);
    ZemListAppendValue_ZemColor(clear, color(1, 0, 0, 0));
    ZemListAppendValue_ZemColor(clear, color(0, 1, 0, 0));
    ZemShader_setGradientStrip(shader, clear);
    // The new strip replaces the old one in the uniform, so the earlier strip and rgba pointers
    // must not be used again and both are fetched anew.
    strip = ZemShader_getUniform_ZemImage(shader, "gradientStrip");
    rgba = ZemImage_getBuffer(strip, GL_RGBA);
    ASSERT_NE(rgba, nullptr);
    // Premultiplied by alpha 0, the red and green inputs vanish, so all 68 bytes are zero, alpha
    // included.
    for (int i = 0; i < 17 * 4; ++i)
        EXPECT_EQ(rgba[i], 0) << i;
    ZemList_ZemColor_release(clear);
    ZemRelease(shader);
}

// One colour and no colour have a defined result: the one colour everywhere, or nothing.
TEST_F(ShaderTest, GradientsOfOneColourAndOfNone)
{
    ZemList_ZemColor one = ZemListCreate_ZemColor();
    ZemList_ZemColor_retain(one);
    ZemListAppendValue_ZemColor(one, color(0, 0, 1, 1));
    ZemShader linear = ZemShader_makeLinearGradientShader();
    // The end points -1 and 1 span the full width of the image, so every column lies on the
    // gradient.
    ZemShader_setLinearGradientShaderValues(linear, one, ZemPoint2d_make(-1, 0), ZemPoint2d_make(1, 0), 1, 0);
    auto pixels = renderRgba(linear, 4, 4);
    ASSERT_EQ(pixels.size(), 64u);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        EXPECT_EQ(pixels[i + 2], 255) << i;
        EXPECT_EQ(pixels[i + 0], 0) << i;
    }
    ZemShader radial = ZemShader_makeRadialGradientShader();
    ZemShader_setRadialGradientShaderValues(radial, one, ZemPoint2d_make(0, 0), 0, 4, 4, 0);
    pixels = renderRgba(radial, 4, 4);
    ASSERT_EQ(pixels.size(), 64u);
    // Byte 2 is the blue of the first pixel, which lies in a corner, away from the middle of the
    // image.
    EXPECT_EQ(pixels[2], 255);
    ZemList_ZemColor_release(one);

    ZemShader none = ZemShader_makeLinearGradientShader();
    // The empty list is passed without a reference of the test's own.
    ZemShader_setLinearGradientShaderValues(none, ZemListCreate_ZemColor(), ZemPoint2d_make(-1, 0),
                                            ZemPoint2d_make(1, 0), 1, 0);
    pixels = renderRgba(none, 4, 4);
    ASSERT_EQ(pixels.size(), 64u);
    // Alpha is checked along with the colours: no colours means fully transparent, not black.
    for (size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(pixels[i], 0) << i;
}

TEST_F(ShaderTest, LinearGradientAtSamplePoints)
{
    ZemList_ZemColor colors = ZemListCreate_ZemColor();
    ZemList_ZemColor_retain(colors);
    ZemListAppendValue_ZemColor(colors, color(1, 0, 0, 1));
    ZemListAppendValue_ZemColor(colors, color(0, 0, 1, 1));
    ZemShader shader = ZemShader_makeLinearGradientShader();
    ZemShader_setLinearGradientShaderValues(shader, colors, ZemPoint2d_make(-1, 0), ZemPoint2d_make(1, 0), 1, 0);
    const int w = 64;
    auto pixels = renderRgba(shader, w, 1);
    ASSERT_EQ(pixels.size(), size_t(w) * 4);
    // Left edge red, right edge blue, the middle half way (smoothstep of one half is one half).
    EXPECT_GT(pixels[0], 240);
    EXPECT_LT(pixels[2], 15);
    EXPECT_GT(pixels[(w - 1) * 4 + 2], 240);
    EXPECT_LT(pixels[(w - 1) * 4], 15);
    // Pixel 32 has its centre at 32.5 / 64, just past the middle. Smoothstep gives about 0.512
    // there, so red is near 124 and blue near 130, well inside the tolerance.
    int middle = (w / 2) * 4;
    EXPECT_NEAR(pixels[middle], 127, 12);
    EXPECT_NEAR(pixels[middle + 2], 127, 12);
    ZemList_ZemColor_release(colors);
}

}  // namespace

namespace {

// The DATE uniform follows the local date of the system's one clock: two zones 26 hours
// apart render different days of the month, each the C library's own day in that zone.
TEST_F(ShaderTest, DateUniformFollowsTheLocalClock)
{
    const char *fragment = R"(#version 120
uniform vec4 DATE;
void main() { gl_FragColor = vec4(DATE.y / 12.0, DATE.z / 31.0, DATE.w / 86400.0, 1.0); }
)";
    // Copied at once, because the setenv calls below may invalidate the pointer from getenv. hadTz
    // separates an unset variable from one set to an empty value.
    std::string saved = getenv("TZ") ? getenv("TZ") : "";
    bool hadTz = getenv("TZ") != nullptr;
    std::vector<int> days;
    // Etc names have their sign reversed, so GMT+12 is twelve hours behind UTC. Kiritimati is
    // fourteen ahead, and 26 hours always cross at least one midnight.
    for (const char *zone : {"Etc/GMT+12", "Pacific/Kiritimati"}) {
        setenv("TZ", zone, 1);
        // localtime_r need not read TZ again by itself, so the change is applied explicitly.
        tzset();
        auto dayNow = [] {
            time_t now = time(nullptr);
            struct tm local;
            localtime_r(&now, &local);
            return local.tm_mday;
        };
        // The day is taken before and after rendering, since midnight may pass in between. Either
        // one is then a correct answer.
        int before = dayNow();
        ZemShader shader = ZemShader_make("date");
        ZemShader_addSource(shader, 0, nullptr, nullptr, fragment);
        auto pixels = renderRgba(shader, 2, 2);
        int after = dayNow();
        ASSERT_EQ(pixels.size(), 16u) << zone;
        // Undoes the shader's division by 31. One day is about 8.2 byte steps, so rounding
        // recovers it exactly: day 15 is stored as 123, which gives 14.95 and then 15.
        int rendered = int(std::lround(pixels[1] / 255.0 * 31.0));
        EXPECT_TRUE(rendered == before || rendered == after) << zone << " " << rendered << " " << before;
        days.push_back(rendered);
    }
    // The zone belongs to the whole process, so it is put back for later cases. A variable that
    // was unset is removed, not set to an empty string.
    hadTz ? (void)setenv("TZ", saved.c_str(), 1) : (void)unsetenv("TZ");
    tzset();
    EXPECT_NE(days[0], days[1]);
}

}  // namespace
