// Pixel-format attribute names, renderer names and the attribute-by-attribute comparison.
#include "library/ZemCglPixelFormat.h"

#include "platform/ZemHeap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string take(char *text)
{
    // A null return becomes the text "(null)", so it fails as an ordinary mismatch; building a
    // std::string from a null pointer would be undefined.
    std::string s = text ? text : "(null)";
    // The text is the caller's to free, and only after the copy above.
    free(text);
    return s;
}

TEST(ZemCglPixelFormat, AttributeTexts)
{
    // The last three rows have no name, and their number comes back in signed decimal.
    const struct {
        int attribute;
        const char *text;
    } rows[] = {
        {1, "kCGLPFAAllRenderers"},
        {12, "kCGLPFADepthSize"},
        {99, "kCGLPFAOpenGLProfile"},
        {101, "kCGLPFASupportsAutomaticGraphicsSwitching"},
        {128, "kCGLPFAVirtualScreenCount"},
        {2, "unknown (2)"},
        {-7, "unknown (-7)"},
        {0, "unknown (0)"},
    };
    for (auto row : rows)
        EXPECT_EQ(take(ZemCglPixelFormat_getAttributeText(row.attribute)), row.text) << row.attribute;
}

TEST(ZemCglPixelFormat, RendererTexts)
{
    // An unknown id is printed as it stands after masking: 0x12345 loses its low byte (0x12300)
    // and bit 16, which leaves 0x2300.
    const struct {
        int id;
        const char *text;
    } rows[] = {
        {0x24400, "Intel HD 4000"},
        {0x244FF, "Intel HD 4000"},         // the low byte is masked off
        {0x1024400, "Intel HD 4000"},       // bit 24 is masked off
        {0x24400 | 0x80, "Intel HD 4000"},  // bit 7 too
        {0x40000, "Mesa 3DFX"},
        {0x20400, "Apple Software Renderer (GenericFloat)"},
        {0x12345, "unknown (0x2300)"},
    };
    for (auto row : rows)
        EXPECT_EQ(take(ZemCglRenderer_getText(row.id)), row.text) << std::hex << row.id;
}

// Shared with the handler below and added to by each message, so it must be cleared before each
// comparison.
std::vector<std::string> captured;
void capture(const char *, unsigned, const char *, const char *message, void *)
{
    captured.emplace_back(message);
}

TEST(ZemCglPixelFormat, LogDiff)
{
    // Two separate objects with equal arguments: no difference may be found between them.
    ZemGlPixelFormatObj a = ZemGlContext_makePlatformPixelFormat(true, false, 1);
    ZemGlPixelFormatObj b = ZemGlContext_makePlatformPixelFormat(true, false, 1);
    ZemGlPixelFormatObj c = ZemGlContext_makePlatformPixelFormat(false, true, 3);
    ZemLog_setHandler(capture, nullptr);

    captured.clear();
    ZemCglPixelFormat_logDiff(a, b);
    EXPECT_EQ(captured, (std::vector<std::string>{"CGLPixelFormat differences:", "\t(none)"}));

    captured.clear();
    ZemCglPixelFormat_logDiff(a, c);
    // Only attributes that differ are listed, first argument's value first, with names
    // right-aligned to 30 columns.
    EXPECT_EQ(captured, (std::vector<std::string>{
                            "CGLPixelFormat differences:",
                            "\t              kCGLPFADepthSize: 24 vs 0",
                            "\t          kCGLPFASampleBuffers: 0 vs 1",
                            "\t                kCGLPFASamples: 0 vs 4",
                            "\t            kCGLPFAMultisample: 0 vs 1",
                            "\t            kCGLPFADisplayMask: 1 vs 3",
                        }));

    captured.clear();
    ZemCglPixelFormat_logDiff(a, nullptr);
    // Attributes that can't be read are not counted as differences, hence 1 + 40 + 1 lines. The
    // assertion stops the test before a short list is indexed.
    ASSERT_EQ(captured.size(), 42u) << "heading, 40 read errors, (none)";
    EXPECT_EQ(captured[1], "\tError retrieving PFA kCGLPFAAllRenderers: invalid pixel format");
    EXPECT_EQ(captured.back(), "\t(none)");

    // Takes the handler off so that later messages don't reach `captured`.
    ZemLog_setHandler(nullptr, nullptr);
    ZemGlContext_destroyPlatformPixelFormat(a);
    ZemGlContext_destroyPlatformPixelFormat(b);
    ZemGlContext_destroyPlatformPixelFormat(c);
}

}  // namespace
