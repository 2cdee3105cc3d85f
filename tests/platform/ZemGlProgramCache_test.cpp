/*
 * Exercises GLSL include expansion and the caches for compiled shaders and linked programs. The
 * expansion test works on plain text through expand() and needs no GL context. The cache test runs
 * inside zem::glPerform, and the shader names it gets from compiling go into the link step.
 * Compile and link counts are compared with a reading taken just before, so work done earlier in
 * the process doesn't disturb them.
 */
#include "platform/ZemGlContext.h"
#include "platform/ZemGlProgramCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Copies the expanded text into a string and frees the C buffer, which the caller of
// ZemGlsl_expandIncludes owns. issues is handed on as it is and may be null.
std::string expand(const char *source, ZemShaderIssues *issues = nullptr)
{
    char *text = ZemGlsl_expandIncludes(source, ZemShaderFile_Fragment, issues);
    std::string s = text;
    free(text);
    return s;
}

TEST(GlProgramCache, IncludesExpandOnceWithExtensionsAfterTheVersion)
{
    EXPECT_NE(ZemGlsl_getIncludeFile("ZemGlslAlpha.glsl"), nullptr);
    EXPECT_NE(ZemGlsl_getIncludeFile("ZemGlslHsl.glsl"), nullptr);
    EXPECT_EQ(ZemGlsl_getIncludeFile("nonexistent.glsl"), nullptr);

    std::string s =
        expand("#version 120\n#include \"ZemGlslAlpha.glsl\"\n#include \"ZemGlslAlpha.glsl\"\nvoid main(){}\n");
    // rfind with position 0 can match at index 0 alone, so this is a prefix test. GLSL wants
    // #version before everything else, hence the extension line must come second.
    EXPECT_EQ(s.rfind("#version 120\n#extension GL_ARB_texture_rectangle : enable\n", 0), 0u) << s;
    size_t first = s.find("vec4 ZemGlsl_sample(");
    ASSERT_NE(first, std::string::npos);
    // The search restarts one character past the first hit, so a second copy of the function would
    // be found.
    EXPECT_EQ(s.find("vec4 ZemGlsl_sample(", first + 1), std::string::npos) << "included twice";
    EXPECT_EQ(s.find("#include"), std::string::npos);

    ZemShaderIssues *issues = ZemShaderIssues_make();
    s = expand("#version 120\n#include \"missing.glsl\"\n", issues);
    ASSERT_EQ(ZemShaderIssues_getCount(issues), 1u);
    EXPECT_STREQ(ZemShaderIssues_getMessage(issues, 0), "Unknown include file \"missing.glsl\".");
    ZemShaderIssues_free(issues);
}

TEST(GlProgramCache, CompilesOnceAndReportsErrorsWithLines)
{
    // A failed ASSERT in here returns from the lambda, not from the test function.
    zem::glPerform([](ZemGlContextObj ctx) {
        const char *good = "#version 120\nvoid main() { gl_FragColor = vec4(0.123); }\n";
        uint64_t compiles = ZemGlProgramCache_getCompileCount();
        unsigned int a = ZemGlShader_use(ctx, ZEM_GL_FRAGMENT_SHADER, good, nullptr);
        unsigned int b = ZemGlShader_use(ctx, ZEM_GL_FRAGMENT_SHADER, good, nullptr);
        EXPECT_NE(a, 0u);
        EXPECT_EQ(a, b);
        EXPECT_EQ(ZemGlProgramCache_getCompileCount(), compiles + 1);

        ZemShaderIssues *issues = ZemShaderIssues_make();
        EXPECT_EQ(ZemGlShader_use(ctx, ZEM_GL_FRAGMENT_SHADER, "#version 120\n\nvoid main() { nope; }\n", issues), 0u);
        ASSERT_GT(ZemShaderIssues_getCount(issues), 0u);
        EXPECT_EQ(ZemShaderIssues_getLine(issues, 0), 3);
        EXPECT_EQ(ZemShaderIssues_getStage(issues, 0), ZemShaderFile_Fragment);
        ZemShaderIssues_free(issues);
        // A cached failure reports its problems again.
        issues = ZemShaderIssues_make();
        EXPECT_EQ(ZemGlShader_use(ctx, ZEM_GL_FRAGMENT_SHADER, "#version 120\n\nvoid main() { nope; }\n", issues), 0u);
        EXPECT_GT(ZemShaderIssues_getCount(issues), 0u);
        ZemShaderIssues_free(issues);

        // shift has to contribute to gl_Position: a GLSL compiler may drop an unused uniform, and
        // its location would then be -1.
        unsigned int vertex = ZemGlShader_use(ctx, ZEM_GL_VERTEX_SHADER,
                                              "#version 120\nuniform float shift;\nattribute vec4 position;\n"
                                              "void main() { gl_Position = position + vec4(shift); }\n",
                                              nullptr);
        ASSERT_NE(vertex, 0u);
        uint64_t links = ZemGlProgramCache_getLinkCount();
        ZemGlProgram p1 = ZemGlProgram_use(ctx, "test", vertex, 0, a, 0, 1, nullptr);
        // Equal arguments must find the program linked a moment ago: same name, same location
        // table, and a link count that rose by one for the two calls.
        ZemGlProgram p2 = ZemGlProgram_use(ctx, "test", vertex, 0, a, 0, 1, nullptr);
        EXPECT_NE(p1.programName, 0u);
        EXPECT_EQ(p1.programName, p2.programName);
        EXPECT_EQ(p1.uniformLocations, p2.uniformLocations);
        EXPECT_EQ(ZemGlProgramCache_getLinkCount(), links + 1);
        EXPECT_GE(ZemGlProgram_getUniformLocation(p1, "shift"), 0);
        EXPECT_EQ(ZemGlProgram_getUniformLocation(p1, "absent"), -1);
        // A program without a location table answers -1 like an absent name does; GL ignores
        // writes to location -1.
        EXPECT_EQ(ZemGlProgram_getUniformLocation(ZemGlProgram{0, nullptr}, "shift"), -1);
    });
}

}  // namespace
