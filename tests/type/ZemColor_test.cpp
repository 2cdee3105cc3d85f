// Colours: the JSON forms (hex, text, arrays, objects), hexadecimal text, HSL against the
// CSS colour tables, brightness measures, the alpha-weighted average and summaries.
#include "type/ZemColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/ZemHeap.h"
#include "type/list/ZemList_ZemColor.h"

namespace {

// Frees the text after copying it, so a call can be nested in a comparison without leaking; null
// is shown as (null).
std::string take(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

/// The hex text of a colour, a heap text retained and released around the read.
std::string hexOf(ZemColor c, bool alpha)
{
    ZemText hex = ZemColor_getHex(c, alpha);
    ZemRetain(hex);
    // The characters are copied before the release, which may free the text.
    std::string s = hex;
    ZemRelease(hex);
    return s;
}

// Compares the four channels one by one, with the row's text in each message. A NaN channel fails
// here whatever is expected, so callers must test for NaN themselves.
void expectColor(ZemColor c, float r, float g, float b, float a, const std::string &what, float tolerance = 1e-4f)
{
    EXPECT_NEAR(c.r, r, tolerance) << what;
    EXPECT_NEAR(c.g, g, tolerance) << what;
    EXPECT_NEAR(c.b, b, tolerance) << what;
    EXPECT_NEAR(c.a, a, tolerance) << what;
}

TEST(Color, ReadingForms)
{
    // Short hex forms double each digit, so the 8 in #f008 is 0x88, 136 / 255 = 0.53333, whereas
    // 80 in the long form is 128 / 255 = 0.50196. Four digits include alpha, which makes #ff00 a
    // fully transparent yellow. Channels that are not given stay 0 and alpha stays 1, so
    // unreadable input, a colour name or five hex digits all give opaque black. A fifth array
    // element is ignored.
    const struct {
        const char *text;
        float r, g, b, a;
    } rows[] = {
        {"\"#f00\"", 1, 0, 0, 1},
        {"\"#f008\"", 1, 0, 0, 0.53333f},
        {"\"#ff0000\"", 1, 0, 0, 1},
        {"\"#ff000080\"", 1, 0, 0, 0.50196f},
        {"\"#ff00\"", 1, 1, 0, 0},
        {"\"#12345\"", 0, 0, 0, 1},
        {"\"#zzz\"", 0, 0, 0, 1},  // non-digits count 0
        {"\"0.5, 0.25\"", 0.5f, 0.25f, 0, 1},
        {"\"0.1, 0.2, 0.3, 0.4\"", 0.1f, 0.2f, 0.3f, 0.4f},
        {"\"red\"", 0, 0, 0, 1},
        {"[1, 0]", 1, 0, 0, 1},
        {"[0.2, 0.4, 0.6, 0.8, 9]", 0.2f, 0.4f, 0.6f, 0.8f},
        {"[]", 0, 0, 0, 1},
        {"{\"g\":1}", 0, 1, 0, 1},
        {"{\"r\":\"0.5\",\"a\":\"nan\"}", 0.5f, 0, 0, NAN},
        {"null", 0, 0, 0, 1},
        {"7", 0, 0, 0, 1},
        {"not json", 0, 0, 0, 1},
    };
    for (auto &row : rows) {
        ZemColor c = ZemColor_makeFromString(row.text);
        // A NaN alpha cannot pass a nearness check, so this row tests the alpha alone and goes on
        // to the next.
        if (std::isnan(row.a)) {
            EXPECT_TRUE(std::isnan(c.a)) << row.text;
            continue;
        }
        expectColor(c, row.r, row.g, row.b, row.a, row.text);
    }
}

TEST(Color, JsonRoundTripAndText)
{
    // The long decimal is the single-precision value of 136 / 255 written out as a double.
    EXPECT_EQ(take(ZemColor_getString(ZemColor_makeFromString("\"#f008\""))),
              "{\"r\":1.0,\"g\":0.0,\"b\":0.0,\"a\":0.53333336114883423}");
    ZemColor c = {0.1f, 0.2f, 0.3f, 0.4f};
    // The temporary string lives until the end of the full expression, so the pointer from c_str
    // is valid while the colour is read.
    ZemColor back = ZemColor_makeFromString(take(ZemColor_getString(c)).c_str());
    // Compared exactly and not within a tolerance: writing a channel and reading it back must not
    // lose a bit.
    EXPECT_EQ(back.r, c.r);
    EXPECT_EQ(back.a, c.a);
    // NaN and infinity also survive the trip through JSON text.
    ZemColor nan = ZemColor_makeFromString(take(ZemColor_getString(ZemColor{NAN, INFINITY, 0, 1})).c_str());
    EXPECT_TRUE(std::isnan(nan.r));
    EXPECT_TRUE(std::isinf(nan.g));
}

TEST(Color, HexText)
{
    // Channels are cut down and not rounded: 0.5 * 255 = 127.5 becomes 127, which is 7f.
    EXPECT_EQ(hexOf(ZemColor{1, 0.5f, 0, 1}, false), "#ff7f00");
    EXPECT_EQ(hexOf(ZemColor{1, 0.5f, 0, 1}, true), "#ff7f00ff");
    // Channels outside the range are clamped, 2 to ff and -1 to 00, and NaN is written as 00.
    EXPECT_EQ(hexOf(ZemColor{2, -1, NAN, 0.5f}, true), "#ff00007f");
}

/// The CSS colour tables give each hsl() as an sRGB byte triple.
TEST(Color, HslMatchesTheCssColorTables)
{
    // Hue is in degrees and saturation and lightness in percent, as CSS writes them. The loop
    // divides them by 360 and 100, since the functions take fractions.
    const struct {
        double h, s, l;
        int r, g, b;
    } rows[] = {
        {0, 100, 50, 0xff, 0x00, 0x00},  {120, 100, 50, 0x00, 0xff, 0x00}, {240, 100, 50, 0x00, 0x00, 0xff},
        {60, 100, 50, 0xff, 0xff, 0x00}, {180, 100, 50, 0x00, 0xff, 0xff}, {300, 100, 50, 0xff, 0x00, 0xff},
        {30, 100, 50, 0xff, 0x80, 0x00}, {210, 100, 50, 0x00, 0x80, 0xff}, {270, 100, 50, 0x80, 0x00, 0xff},
        {0, 100, 25, 0x80, 0x00, 0x00},  {0, 100, 75, 0xff, 0x80, 0x80},   {120, 100, 75, 0x80, 0xff, 0x80},
        {120, 50, 50, 0x40, 0xbf, 0x40}, {0, 50, 50, 0xbf, 0x40, 0x40},    {240, 100, 25, 0x00, 0x00, 0x80},
        {0, 25, 50, 0x9f, 0x60, 0x60},   {0, 0, 50, 0x80, 0x80, 0x80},     {0, 0, 100, 0xff, 0xff, 0xff},
        {0, 0, 0, 0x00, 0x00, 0x00},     {360, 100, 50, 0xff, 0x00, 0x00},
    };
    for (auto &row : rows) {
        std::string what =
            "hsl(" + std::to_string(row.h) + "," + std::to_string(row.s) + "," + std::to_string(row.l) + ")";
        ZemColor c = ZemColor_makeWithHSLA(row.h / 360, row.s / 100, row.l / 100, 1);
        // The table holds rounded bytes, so a correct channel can lie half a step away: 0.5 * 255
        // = 127.5 against 0x80 = 128. The extra 0.01 leaves room for float rounding.
        EXPECT_NEAR(c.r * 255, row.r, 0.51) << what;
        EXPECT_NEAR(c.g * 255, row.g, 0.51) << what;
        EXPECT_NEAR(c.b * 255, row.b, 0.51) << what;

        // Read back, the colour gives the same hue (modulo a full turn), saturation and lightness.
        if (row.s == 0 || row.l == 0 || row.l == 100)
            continue;
        // Rows with saturation 0 or lightness 0 or 100 do not get this far: they are greys, black
        // or white and have no hue to read back.
        double h, s, l, a;
        ZemColor_getHSLA(c, &h, &s, &l, &a);
        double turn = std::fmod(h * 360 - row.h + 720, 360);  // hues are angles: 359.99997 is 0
        // Takes the shorter way round the circle. A hue read as 359.99997 for row 0 gives a turn
        // of 359.99997, and 360 minus that is 0.00003, well within the limit. The 720 added above
        // keeps the value given to fmod positive.
        EXPECT_LT(std::fmin(turn, 360 - turn), 0.01) << what;
        EXPECT_NEAR(s, row.s / 100, 1e-5) << what;
        EXPECT_NEAR(l, row.l / 100, 1e-5) << what;
    }
}

TEST(Color, HslEdgesAndNegativeHues)
{
    expectColor(ZemColor_makeWithHSLA(1.0 / 3, 1, 0.5, 1), 0, 1, 0, 1, "green");
    // With almost no saturation all three channels take the lightness, and the 2 comes through
    // without being clamped to 1.
    expectColor(ZemColor_makeWithHSLA(0, 0.000001, 2, 0.5), 2, 2, 2, 0.5f, "grey keeps its lightness");
    // A negative hue is the same hue one turn on, with every channel inside 0..1.
    for (double h : {-0.9, -0.25, -1.5, -3.0}) {
        ZemColor negative = ZemColor_makeWithHSLA(h, 1, 0.5, 1);
        // Subtracting the floor moves a hue into 0..1: -0.25 becomes 0.75, -1.5 becomes 0.5 and -3
        // becomes 0.
        ZemColor positive = ZemColor_makeWithHSLA(h - std::floor(h), 1, 0.5, 1);
        expectColor(negative, positive.r, positive.g, positive.b, 1, "hue " + std::to_string(h));
        for (float channel : {negative.r, negative.g, negative.b}) {
            EXPECT_GE(channel, -1e-6f) << h;  // single-precision rounding only
            EXPECT_LE(channel, 1 + 1e-6f) << h;
        }
    }
    ZemColor nan = ZemColor_makeWithHSLA(NAN, 1, NAN, 1);
    // NaN in hue and lightness must not spread to alpha, the one channel checked here.
    EXPECT_FALSE(std::isnan(nan.a));
}

TEST(Color, HslRoundTripOfRandomColors)
{
    // The fixed seed gives the same colours on each run, so the index in a failure message points
    // to a colour that can be found again.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int i = 0; i < 1000; ++i) {
        ZemColor c = {unit(random), unit(random), unit(random), unit(random)};
        double h, s, l, a;
        ZemColor_getHSLA(c, &h, &s, &l, &a);
        expectColor(ZemColor_makeWithHSLA(h, s, l, a), c.r, c.g, c.b, c.a, std::to_string(i), 1e-5f);
    }
}

TEST(Color, LightnessAndBrightness)
{
    ZemColor c = {0.8f, 0.4f, 0.2f, 0.5f};
    // Lightness is midway between the largest and smallest channel, (0.8 + 0.2) / 2 = 0.5. Alpha
    // is not applied here, unlike in the brightness measures below.
    EXPECT_NEAR(ZemColor_getLightness(c), 0.5, 1e-6);
    double r = 0.4, g = 0.2, b = 0.1;  // premultiplied by alpha
    // The position in this array is the kind passed to the function. In order these are two
    // weighted sums, the second with a 2.2 power curve, then the middle of the largest and
    // smallest channel, the mean, the largest, the smallest, red, green, blue and alpha. Red is
    // the largest channel and blue the smallest, so those kinds share their values.
    const double expected[] = {
        0.299 * r + 0.587 * g + 0.114 * b,
        std::pow(0.2126 * std::pow(r, 2.2) + 0.7152 * std::pow(g, 2.2) + 0.0722 * std::pow(b, 2.2), 1 / 2.2),
        (r + b) / 2,
        (r + g + b) / 3,
        r,
        b,
        r,
        g,
        b,
        0.5};
    for (int kind = 0; kind < 10; ++kind)
        EXPECT_NEAR(ZemColor_brightness(c, kind), expected[kind], 1e-6) << kind;
    // A kind outside the range gives 0.5 here, the same value as the last kind.
    EXPECT_NEAR(ZemColor_brightness(c, -4), 0.5, 1e-6);
}

TEST(Color, ComparisonAndTolerance)
{
    // Red decides first, whatever the other channels hold. Alpha breaks the tie when red, green
    // and blue are the same, as two lines below.
    EXPECT_TRUE(ZemColor_isLessThan(ZemColor{0, 1, 1, 1}, ZemColor{0.1f, 0, 0, 0}));
    EXPECT_FALSE(ZemColor_isLessThan(ZemColor{0.1f, 0, 0, 0}, ZemColor{0.1f, 0, 0, 0}));
    EXPECT_TRUE(ZemColor_isLessThan(ZemColor{0.1f, 0, 0, 0}, ZemColor{0.1f, 0, 0, 0.5f}));
    // A difference of 0.000005 counts as equal and one of 0.0001 does not. NaN is not equal even
    // to itself.
    EXPECT_TRUE(ZemColor_areEqual(ZemColor{0.5f, 0, 0, 1}, ZemColor{0.500005f, 0, 0, 1}));
    EXPECT_FALSE(ZemColor_areEqual(ZemColor{0.5f, 0, 0, 1}, ZemColor{0.5001f, 0, 0, 1}));
    EXPECT_FALSE(ZemColor_areEqual(ZemColor{NAN, 0, 0, 1}, ZemColor{NAN, 0, 0, 1}));
    EXPECT_TRUE(ZemColor_areEqualWithinTolerance(ZemColor{0.5f, 0, 0, 1}, ZemColor{0.6f, 0, 0, 1}, 0.11f));
    EXPECT_FALSE(ZemColor_areEqualWithinTolerance(ZemColor{0.5f, 0, 0, 1}, ZemColor{0.6f, 0, 0, 1}, 0.09f));
}

/// Alpha-weighted mixing: the colours' premultiplied sums over the alpha sum.
TEST(Color, AverageMixesByAlphaAndOpacityTest)
{
    size_t live = ZemHeap_getLiveCount();
    ZemList_ZemColor list = ZemListCreate_ZemColor();
    ZemList_ZemColor_retain(list);
    // With no colours there is no alpha to divide by, and the result is transparent black. A null
    // list behaves the same, and neither counts as all opaque.
    expectColor(ZemColor_average(list), 0, 0, 0, 0, "empty");
    EXPECT_FALSE(ZemColor_areAllOpaque(list));
    EXPECT_FALSE(ZemColor_areAllOpaque(nullptr));
    expectColor(ZemColor_average(nullptr), 0, 0, 0, 0, "null list");

    ZemListAppendValue_ZemColor(list, ZemColor{1, 1, 1, 1});
    ZemListAppendValue_ZemColor(list, ZemColor{0, 0, 0, 0});
    // The transparent black adds nothing to the colour sum, so 1 / 1 stays white, while alpha is
    // the plain mean (1 + 0) / 2 = 0.5.
    expectColor(ZemColor_average(list), 1, 1, 1, 0.5f, "white and transparent black");
    EXPECT_FALSE(ZemColor_areAllOpaque(list));

    ZemListRemoveAll_ZemColor(list);
    ZemListAppendValue_ZemColor(list, ZemColor{1, 0, 0, 1});
    ZemListAppendValue_ZemColor(list, ZemColor{0, 0, 1, 0.5f});
    // Premultiplied, red gives 1 and blue gives 0.5, over an alpha sum of 1.5. That makes 2/3 red
    // and 1/3 blue, with a mean alpha of 1.5 / 2 = 0.75.
    expectColor(ZemColor_average(list), 2.f / 3, 0, 1.f / 3, 0.75f, "red and half blue");
    ZemListAppendValue_ZemColor(list, ZemColor{0, 0, 0, NAN});
    EXPECT_FALSE(ZemColor_areAllOpaque(list));

    ZemListRemoveAll_ZemColor(list);
    ZemListAppendValue_ZemColor(list, ZemColor{0.3f, 0.2f, 0.1f, 0});
    ZemListAppendValue_ZemColor(list, ZemColor{0.9f, 0.9f, 0.9f, 0});
    // The colours are not black, but their alpha sum is 0, so the result is all zeros instead of a
    // division by zero.
    expectColor(ZemColor_average(list), 0, 0, 0, 0, "transparent");
    ZemListRemoveAll_ZemColor(list);
    ZemListAppendValue_ZemColor(list, ZemColor{0.3f, 0.2f, 0.1f, 1});
    EXPECT_TRUE(ZemColor_areAllOpaque(list));
    ZemList_ZemColor_release(list);
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

TEST(Color, Summaries)
{
    ZemColor c = {1, 0.5f, 0, 1};
    // The swatch takes the hex text without alpha, while the numbers beside it show all four
    // channels.
    EXPECT_EQ(take(ZemColor_getShortSummary(c)),
              "<span style='background-color:#ff7f00;'>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</span> 1.00, 0.50, 0.00, 1.00");
    std::string summary = take(ZemColor_getSummary(c));
    EXPECT_NE(summary.find("<span style='background-color:#ff7f00;'>"), std::string::npos);
    EXPECT_NE(summary.find("<td>1.000</td> <td>0.500</td> <td>0.000</td> <td>1.000</td>"), std::string::npos);
    // The byte row cuts down just as the hex text does, so 0.5 shows as 127 and matches 7f.
    EXPECT_NE(summary.find("<td>255</td> <td>127</td> <td>0</td> <td>255</td>"), std::string::npos);
    EXPECT_NE(summary.find("colspan=4>&nbsp;#ff7f00</td> </tr> </table>"), std::string::npos);
}

}  // namespace
