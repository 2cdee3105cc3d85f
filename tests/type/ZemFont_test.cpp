// Fonts: reading defaults, the JSON round trip, the summary, the name's reference counting
// and the field-by-field comparisons.
#include "type/ZemFont.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/ZemHeap.h"

namespace {

// Frees the text after copying it, so each result may be passed here only once.
std::string take(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

TEST(Font, EmptyObjectReadsTheReadingDefaults)
{
    // These are not the values of ZemFont_makeDefault: a missing size reads as 0 and a missing
    // alignment as left, where the default font has 18 and center.
    ZemFont f = ZemFont_makeFromString("{}");
    EXPECT_EQ(f.fontName, nullptr);
    EXPECT_EQ(f.pointSize, 0);
    EXPECT_EQ(f.underline, 0u);
    EXPECT_EQ(f.color.r, 1);
    EXPECT_EQ(f.color.a, 1);
    EXPECT_EQ(f.alignment, ZemHorizontalAlignment_Left);
    EXPECT_EQ(f.characterSpacing, 1);
    EXPECT_EQ(f.lineSpacing, 1);
    // JSON that is not an object reads like an empty one.
    ZemFont n = ZemFont_makeFromString("[1,2]");
    EXPECT_EQ(n.pointSize, 0);
    EXPECT_EQ(n.lineSpacing, 1);
}

TEST(Font, DefaultRoundTripsThroughText)
{
    // The text names every field, so none of the reading defaults, which differ from this font,
    // takes part in the round trip.
    ZemFont d = ZemFont_makeDefault();
    std::string text = take(ZemFont_getString(d));
    EXPECT_EQ(
        text,
        "{\"fontName\":null,\"pointSize\":18.0,\"underline\":false,\"color\":{\"r\":1.0,\"g\":1.0,\"b\":1.0,\"a\":1.0},"
        "\"alignment\":\"center\",\"characterSpacing\":1.0,\"lineSpacing\":1.0}");
    ZemFont back = ZemFont_makeFromString(text.c_str());
    EXPECT_TRUE(ZemFont_areEqual(back, d));

    // Taken before any name is allocated. The same count at the end shows that both names read
    // below were freed by their releases.
    size_t live = ZemHeap_getLiveCount();
    ZemFont named = ZemFont_makeFromString("{\"fontName\":\"Avenir-Heavy\",\"pointSize\":12,\"underline\":true}");
    ZemFont_retain(named);
    EXPECT_STREQ(named.fontName, "Avenir-Heavy");
    EXPECT_EQ(ZemHeap_getReferenceCount(named.fontName), 1);
    ZemFont copy = named;  // copying takes no reference
    EXPECT_EQ(ZemHeap_getReferenceCount(copy.fontName), 1);
    // The temporary string lives until the end of this statement, so its characters stay valid
    // while they are parsed.
    ZemFont again = ZemFont_makeFromString(take(ZemFont_getString(named)).c_str());
    ZemFont_retain(again);
    EXPECT_TRUE(ZemFont_areEqual(again, named));
    ZemFont_release(again);
    ZemFont_release(named);
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

TEST(Font, Summary)
{
    ZemText name = ZemText_make("Avenir");
    // The test takes no reference to the name itself. Retaining the font holds the name and
    // releasing the font lets it go, so no separate release follows.
    ZemFont f = ZemFont_make(name, 12, 1, ZemColor{1, 1, 1, 1}, ZemHorizontalAlignment_Left, 1, 1.5);
    ZemFont_retain(f);
    EXPECT_EQ(take(ZemFont_getSummary(f)),
              "Avenir 12pt<ul><li>color <span style='background-color:#ffffff;'>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</span> "
              "1.00, 1.00, 1.00, 1.00</li><li>underlined</li><li>Left-aligned</li><li>character spacing: 1</li>"
              "<li>line spacing: 1.5</li></ul>");
    ZemFont_release(f);
    std::string none = take(ZemFont_getSummary(ZemFont_makeDefault()));
    // Searching backward from position 0 can only match at the very start, so this checks the
    // prefix.
    EXPECT_EQ(none.rfind("No font 18pt<ul>", 0), 0u) << none;
    EXPECT_NE(none.find("<li>Center-aligned</li>"), std::string::npos);
    // The underline item is left out when the flag is off, rather than written as a negative.
    EXPECT_EQ(none.find("underlined"), std::string::npos);
}

TEST(Font, EqualityAndOrder)
{
    ZemText name = ZemText_make("Helvetica");
    // Held directly because the fonts in this test are filled in by hand and never retained. The
    // release at the end balances it.
    ZemRetain(name);
    ZemFont a = ZemFont_makeDefault(), b = ZemFont_makeDefault();
    // Sizes are compared with a tolerance: 18 and 18.000001 count as equal.
    b.pointSize += 0.000001;
    EXPECT_TRUE(ZemFont_areEqual(a, b));
    b.pointSize = 19;
    EXPECT_FALSE(ZemFont_areEqual(a, b));
    EXPECT_TRUE(ZemFont_isLessThan(a, b));
    EXPECT_FALSE(ZemFont_isLessThan(b, a));
    EXPECT_FALSE(ZemFont_isLessThan(a, a));

    ZemFont named = ZemFont_makeDefault();
    named.fontName = name;
    EXPECT_TRUE(ZemFont_isLessThan(named, b));  // a font with a name sorts before one without
    EXPECT_FALSE(ZemFont_isLessThan(b, named));
    ZemFont wide = ZemFont_makeDefault();
    wide.lineSpacing = 2;
    EXPECT_TRUE(ZemFont_isLessThan(a, wide));  // the last field decides when all others tie
    ZemRelease(name);
}

}  // namespace
