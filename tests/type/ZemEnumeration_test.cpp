// The keyword enumerations: every table row round-trips through JSON and text, unknown
// keywords and non-strings read as the type's default, values outside a table write its
// fallback, and the anchor's composed forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "type/ZemAnchor.h"
#include "type/ZemBlendMode.h"
#include "type/ZemCoordinateUnit.h"
#include "type/ZemCurve.h"
#include "type/ZemCurveEasing.h"
#include "type/ZemHorizontalAlignment.h"
#include "type/ZemLoopType.h"
#include "type/ZemMultisample.h"
#include "type/ZemOrientation.h"
#include "type/ZemVerticalAlignment.h"

namespace {

// Takes ownership of the text: it is copied and freed here. Null turns into "(null)", which
// matches no expected value in the tables.
std::string take(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

/// One enumeration's functions, bound to 64-bit values.
struct Family {
    // The macro below fills this member and the three functions by position, so their order must
    // stay in step with it.
    const char *name;
    std::function<int64_t(const char *)> makeFromString;
    std::function<std::string(int64_t)> getString;
    std::function<std::string(int64_t)> getSummary;
    // What an unknown keyword, a non-string or null reads as.
    int64_t readDefault;
    // At least two rows are needed, because the capital letter check takes the keyword of the
    // second one.
    std::vector<std::pair<int64_t, const char *>> rows;  // value, summary (keyword checked by round trip)
    // This value must not occur in the rows. It need not be the next number: multisample has 0, 2,
    // 4 and 8, and uses 16.
    int64_t outside;                                     // a value outside the table
    const char *outsideJson;                             // what it writes
    const char *outsideSummary;
};

// Expands to the first four initializers of a Family: the type's name as text, then three lambdas
// that cast between int64_t and the type. This lets enumerations of different types share one
// table and one set of loops. The two writing lambdas go through take, so the returned text is
// freed. The use supplies the comma after the last lambda.
#define ZEM_FAMILY(T)                                                                                                  \
#T, [](const char *s) { return (int64_t)T##_makeFromString(s); },              \
        [](int64_t v) { return take(T##_getString((T)v)); },                       \
        [](int64_t v) { return take(T##_getSummary((T)v)); }

// The table behind the tests that loop over all enumerations. A new enumeration is covered by
// adding one entry here, and a new keyword by adding a row to its entry.
const std::vector<Family> &families()
{
    // Built once, on the first call. Most types write their first row for a value outside the
    // table, but the loop type and the blend mode write an empty string and an empty summary. Some
    // summaries are split into adjacent literals because a hex escape takes in every hex digit
    // that follows: in "\xA2" directly followed by b or f, the letter would become part of the
    // escape.
    static const std::vector<Family> all = {
        {ZEM_FAMILY(ZemHorizontalAlignment), 0, {{0, "Left"}, {1, "Center"}, {2, "Right"}}, 3, "\"left\"", "Left"},
        {ZEM_FAMILY(ZemVerticalAlignment), 0, {{0, "Top"}, {1, "Center"}, {2, "Bottom"}}, 7, "\"top\"", "Top"},
        {ZEM_FAMILY(ZemOrientation), 0, {{0, "Horizontal"}, {1, "Vertical"}}, 2, "\"horizontal\"", "Horizontal"},
        {ZEM_FAMILY(ZemCoordinateUnit),
         0,
         {{0, "Points"}, {1, "Pixels"}, {2, "Zem Coordinates"}},
         3,
         "\"points\"",
         "Points"},
        {ZEM_FAMILY(ZemLoopType), 0, {{0, "Loop"}, {1, "Mirror"}, {2, "None"}}, 3, "\"\"", ""},
        {ZEM_FAMILY(ZemMultisample), 0, {{0, "Off"}, {2, "2x"}, {4, "4x"}, {8, "8x"}}, 16, "\"off\"", "Off"},
        {ZEM_FAMILY(ZemCurve),
         0,
         {{0, "Linear"}, {1, "Quadratic"}, {2, "Cubic"}, {3, "Circular"}, {4, "Exponential"}},
         5,
         "\"linear\"",
         "Linear"},
        {ZEM_FAMILY(ZemCurveEasing), 0, {{0, "In"}, {1, "Out"}, {2, "In + Out"}, {3, "Middle"}}, 7, "\"in\"", "In"},
        {ZEM_FAMILY(ZemBlendMode),
         0,
         {{0, "Normal \xE2\x80\x94 Alpha"},
          {1, "Multiply \xE2\x80\x94 b\xE2\x80\xA2"
              "f"},
          {2, "Darker Components \xE2\x80\x94 min(b,f)"},
          {3, "Darker Color \xE2\x80\x94 min(b,f)"},
          {4, "Linear Burn \xE2\x80\x94 b+f-1"},
          {5, "Color Burn \xE2\x80\x94 1-(1-b)/f"},
          {6, "Screen \xE2\x80\x94 1-(1-b)\xE2\x80\xA2(1-f)"},
          {7, "Lighter Components \xE2\x80\x94 max(b,f)"},
          {8, "Lighter Color \xE2\x80\x94 max(b,f)"},
          {9, "Linear Dodge (Add) \xE2\x80\x94 b+f"},
          {10, "Color Dodge \xE2\x80\x94 b/(1-f)"},
          {11, "Overlay"},
          {12, "Soft Light"},
          {13, "Hard Light"},
          {14, "Vivid Light"},
          {15, "Linear Light"},
          {16, "Pin Light"},
          {17, "Hard Mix"},
          {18, "Difference \xE2\x80\x94 abs(b-f)"},
          {19, "Exclusion \xE2\x80\x94 b+f-2\xE2\x80\xA2"
               "b\xE2\x80\xA2"
               "f"},
          {20, "Subtract \xE2\x80\x94 b-f"},
          {21, "Divide \xE2\x80\x94 b/f"},
          {22, "Hue"},
          {23, "Saturation"},
          {24, "Color"},
          {25, "Luminosity"},
          {26, "Power \xE2\x80\x94 b^f"}},
         27,
         "\"\"",
         ""},
    };
    return all;
}

TEST(Enumeration, EveryRowRoundTripsThroughItsKeyword)
{
    for (const Family &f : families())
        for (auto [value, summary] : f.rows) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(value));
            // The text is JSON, with its quotes, so it can go straight back into the reading
            // function.
            std::string text = f.getString(value);
            EXPECT_EQ(f.makeFromString(text.c_str()), value) << text;
            EXPECT_EQ(f.getSummary(value), summary);
        }
}

TEST(Enumeration, UnknownKeywordsAndNonStringsReadAsTheDefault)
{
    // The bare numbers 4 and 2 are values of some of these types, yet they read as the default
    // because only strings count as keywords. The empty string is what the loop type and the blend
    // mode write for a value outside their tables, so such a value comes back as 0 and does not
    // round-trip.
    const char *inputs[] = {"\"Nonsense\"", "\"\"", "4", "2", "true", "null", "{}", "[\"left\"]", "not json", ""};
    for (const Family &f : families()) {
        for (const char *input : inputs) {
            SCOPED_TRACE(std::string(f.name) + " <" + input + ">");
            EXPECT_EQ(f.makeFromString(input), f.readDefault);
        }
        // Keywords are case-sensitive: the first keyword with a capital letter is unknown.
        std::string first = f.getString(f.rows[1].first);
        // Index 0 is the opening quote, so index 1 is the first letter: "center" in quotes becomes
        // "Center" in quotes. The second row is used because the first has the value 0, which is
        // also the default, and a match that ignored case would go unnoticed there.
        first[1] = (char)toupper(first[1]);
        if (first != f.getString(f.rows[1].first)) {  // "2" has no capital
            EXPECT_EQ(f.makeFromString(first.c_str()), f.readDefault) << f.name << " " << first;
        }
        EXPECT_EQ(f.makeFromString(nullptr), f.readDefault);
    }
}

TEST(Enumeration, ValuesOutsideTheTableWriteTheFallback)
{
    for (const Family &f : families()) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.getString(f.outside), f.outsideJson);
        EXPECT_EQ(f.getSummary(f.outside), f.outsideSummary);
        // A negative value takes the same fallback as one past the end of the table.
        EXPECT_EQ(f.getString(-1), f.outsideJson);
    }
}

TEST(Enumeration, TypeSpecificReadingRules)
{
    EXPECT_EQ(ZemHorizontalAlignment_makeFromString("\"Center\""), 0);
    // The singular spelling is accepted when reading, but writing gives the plural, so this text
    // changes on a round trip.
    EXPECT_EQ(ZemBlendMode_makeFromString("\"darker-component\""), 2);
    EXPECT_EQ(ZemBlendMode_makeFromString("\"lighter-component\""), 7);
    EXPECT_EQ(take(ZemBlendMode_getString(2)), "\"darker-components\"");
    EXPECT_EQ(take(ZemMultisample_getString(4)), "\"4\"");
    EXPECT_EQ(ZemMultisample_makeFromString("\"8\""), 8);
    // The number 8 is a valid sample count, but it is only recognised as a quoted keyword, as in
    // the line above.
    EXPECT_EQ(ZemMultisample_makeFromString("8"), 0);
    EXPECT_EQ(ZemCoordinateUnit_makeFromString("\"zem\""), 2);
    EXPECT_EQ(ZemCurve_makeFromString("\"Cubic\""), 0);
    EXPECT_EQ(take(ZemCurveEasing_getString(2)), "\"in+out\"");
}

TEST(Enumeration, ComparisonsAreUnsigned)
{
    EXPECT_TRUE(ZemHorizontalAlignment_areEqual(2, 2));
    EXPECT_FALSE(ZemHorizontalAlignment_areEqual(1, 2));
    EXPECT_TRUE(ZemMultisample_isLessThan(2, 8));
    // The order is strict: equal values are not less than each other.
    EXPECT_FALSE(ZemMultisample_isLessThan(8, 8));
    EXPECT_TRUE(ZemOrientation_isLessThan(0, -1));  // -1 is the largest unsigned value
    EXPECT_FALSE(ZemCoordinateUnit_isLessThan(-1, 0));
}

// ---- the anchor ----

TEST(Anchor, ComposedJsonRoundTripsForEveryAllowedValue)
{
    // A value is the horizontal part plus four times the vertical part: center-bottom is 1 + 4 * 2
    // = 9. The values 3 and 7 are missing because the horizontal part only goes up to 2. The JSON
    // names the horizontal word first and the summary the vertical word, except that 5 is just
    // "Center".
    const struct {
        ZemAnchor value;
        const char *json;
        const char *summary;
    } rows[] = {
        {0, "\"left-top\"", "Top Left"},          {1, "\"center-top\"", "Top Center"},
        {2, "\"right-top\"", "Top Right"},        {4, "\"left-center\"", "Center Left"},
        {5, "\"center-center\"", "Center"},       {6, "\"right-center\"", "Center Right"},
        {8, "\"left-bottom\"", "Bottom Left"},    {9, "\"center-bottom\"", "Bottom Center"},
        {10, "\"right-bottom\"", "Bottom Right"},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(take(ZemAnchor_getString(row.value)), row.json);
        EXPECT_EQ(take(ZemAnchor_getSummary(row.value)), row.summary);
        EXPECT_EQ(ZemAnchor_makeFromString(row.json), row.value);
    }
}

TEST(Anchor, ReadingForms)
{
    // Strings and objects fill their gaps differently. A string whose words are not recognised
    // falls back to left and top, which is 0. An object that lacks a key gets center for that
    // part: only "bottom" gives 1 + 4 * 2 = 9, and only "right" gives 2 + 4 * 1 = 6. A key that is
    // present but not a string reads as left, not center. Input that is neither a string nor an
    // object gives the centered anchor, 5.
    const struct {
        const char *text;
        ZemAnchor expected;
    } rows[] = {
        {"\"center-top\"", 1},
        {"\"right-bottom\"", 10},
        {"\"left-middle\"", 0},   // an unknown vertical word reads as top
        {"\"centre\"", 0},        // no hyphen: the vertical word stays empty
        {"\"Right-Bottom\"", 0},  // capitals do not match the pattern
        {"\"\"", 0},
        {"\"toolongword-bottom\"", 0},
        {"{\"verticalAlignment\":\"bottom\"}", 9},
        {"{\"horizontalAlignment\":\"right\"}", 6},
        {"{\"horizontalAlignment\":5,\"verticalAlignment\":\"top\"}", 0},
        {"null", 5},
        {"12", 5},
        {"{}", 5},
        {"[1,2]", 5},
    };
    for (auto &row : rows)
        EXPECT_EQ(ZemAnchor_makeFromString(row.text), row.expected) << row.text;
}

TEST(Anchor, PartsComparisonAndOffset)
{
    EXPECT_EQ(ZemAnchor_make(ZemHorizontalAlignment_Right, ZemVerticalAlignment_Bottom), 10);
    EXPECT_EQ(ZemAnchor_makeCentered(), 5);
    // 6 is 2 + 4 * 1, so it splits into right (2) and center (1).
    EXPECT_EQ(ZemAnchor_getHorizontal(6), 2);
    EXPECT_EQ(ZemAnchor_getVertical(6), 1);
    // 21 is 5 plus 16, a bit above both parts, and equality does not look at it.
    EXPECT_TRUE(ZemAnchor_areEqual(5, 21));
    EXPECT_FALSE(ZemAnchor_areEqual(5, 6));
    EXPECT_TRUE(ZemAnchor_isLessThan(0, 5));
    // 0 and 4 are both left and differ only in the vertical part, and neither sorts before the
    // other. A tie in this order therefore does not mean that two anchors are the same.
    EXPECT_FALSE(ZemAnchor_isLessThan(0, 4));
    EXPECT_FALSE(ZemAnchor_isLessThan(4, 0));
    // Left adds half a unit to x and right takes it away. Top takes half a unit from y and bottom
    // adds it. A centered part contributes 0.
    ZemPoint2d leftTop = ZemAnchor_getOffset(0), rightBottom = ZemAnchor_getOffset(10), center = ZemAnchor_getOffset(5);
    EXPECT_EQ(leftTop.x, 0.5f);
    EXPECT_EQ(leftTop.y, -0.5f);
    EXPECT_EQ(rightBottom.x, -0.5f);
    EXPECT_EQ(rightBottom.y, 0.5f);
    EXPECT_EQ(center.x, 0.f);
    EXPECT_EQ(center.y, 0.f);
}

}  // namespace
