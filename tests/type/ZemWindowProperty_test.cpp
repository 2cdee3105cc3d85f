// Window properties: the order in which JSON keys decide the kind, units, companions that
// read zero, the aspect-ratio reset, level labels, summaries, and filtering a list by kind.
#include "type/ZemWindowProperty.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdlib>
#include <string>

#include "type/list/ZemList_ZemWindowProperty.h"

namespace {

// Copies the text and frees the original, so the result can be used within one expression. Null
// turns into "(null)", which matches none of the expected texts.
std::string taken(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

TEST(ZemWindowProperty, ReadingOrderJsonAndSummaries)
{
    // Several rows carry keys of two kinds to fix which wins, whatever their order in the text:
    // {"width":5,"fullScreen":true} gives kind 1, so fullScreen is looked for before width. In the
    // same way title beats width, resizable beats cursor and cursor beats level.
    struct Case {
        const char *in;
        // Written as a number, so the rows also pin the numeric values of the kinds. It is -1 when
        // no key selects a kind, as for {}, null or an object with only a unit.
        ZemWindowPropertyType type;
        // Often differs from the input: the losing keys vanish, and a missing companion is filled
        // in, so {"left":10} gains "top":0 and "unit":"points". For aspectRatioReset the key alone
        // decides, and false is written back as true. The level 4294967297 is 2^32 + 1, whose low
        // 32 bits are 1.
        const char *json;
        // The readable form, with labels in place of stored values, such as "Floating" for level
        // 2. Some kinds produce div markup and others plain text.
        const char *summary;
    } cases[] = {
        {"{\"title\":\"A\",\"width\":5}", 0, "{\"title\":\"A\"}", "Change Window Title: \"A\""},
        {"{\"width\":5,\"fullScreen\":true}", 1, "{\"fullScreen\":true,\"screen\":{\"type\":\"active\"}}",
         "<div>Change to Fullscreen</div><div>The screen with the active window.</div>"},
        {"{\"fullScreen\":false,\"screen\":{\"type\":\"match-name\",\"name\":\"DEL\"}}", 1,
         "{\"fullScreen\":false,\"screen\":{\"type\":\"match-name\",\"name\":\"DEL\"}}",
         "<div>Change to Windowed</div><div>The first screen whose name contains \"DEL\"</div>"},
        {"{\"left\":10}", 2, "{\"left\":10,\"top\":0,\"unit\":\"points\"}", "Change Window Position: (10, 0) Points"},
        {"{\"top\":4,\"left\":-3,\"unit\":\"pixels\"}", 2, "{\"left\":-3,\"top\":4,\"unit\":\"pixels\"}",
         "Change Window Position: (-3, 4) Pixels"},
        {"{\"height\":6,\"width\":5,\"unit\":\"zem\"}", 3, "{\"width\":5,\"height\":6,\"unit\":\"zem\"}",
         "Change Window Size: 5x6 Zem Coordinates"},
        {"{\"width\":5}", 3, "{\"width\":5,\"height\":0,\"unit\":\"points\"}", "Change Window Size: 5x0 Points"},
        {"{\"aspectRatio\":1.5,\"unit\":\"pixels\"}", 4, "{\"aspectRatio\":1.5}", "Change Window Aspect Ratio: 1.5"},
        {"{\"aspectRatioReset\":false}", 5, "{\"aspectRatioReset\":true}", "Reset Window Aspect Ratio"},
        {"{\"resizable\":true,\"cursor\":\"pointer\"}", 6, "{\"resizable\":true}", "Enable Window Resizing"},
        {"{\"resizable\":false}", 6, "{\"resizable\":false}", "Disable Window Resizing"},
        {"{\"cursor\":\"i-beam\",\"level\":2}", 7, "{\"cursor\":\"i-beam\"}", "Change mouse cursor to I-beam"},
        {"{\"level\":2}", 9, "{\"level\":2}", "Change Window Level: Floating"},
        {"{\"level\":0}", 9, "{\"level\":0}", "Change Window Level: Background"},
        {"{\"level\":7}", 9, "{\"level\":7}", "Change Window Level: Unknown"},
        {"{\"level\":4294967297}", 9, "{\"level\":1}", "Change Window Level: Normal"},  // low 32 bits
        {"{}", -1, "{}", "Unknown window property"},
        {"{\"unit\":\"pixels\",\"other\":1}", -1, "{}", "Unknown window property"},
        {"null", -1, "{}", "Unknown window property"},
    };
    for (const Case &c : cases) {
        // One parsed value feeds all three checks, so the writers are tested on what the reader
        // really stored. The input is appended to each message to identify the failing row.
        ZemWindowProperty p = ZemWindowProperty_makeFromString(c.in);
        EXPECT_EQ(p.type, c.type) << c.in;
        EXPECT_EQ(taken(ZemWindowProperty_getString(p)), c.json) << c.in;
        EXPECT_EQ(taken(ZemWindowProperty_getSummary(p)), c.summary) << c.in;
    }
    // The unit is read and kept for every kind.
    EXPECT_EQ(ZemWindowProperty_makeFromString("{\"title\":\"A\",\"unit\":\"pixels\"}").unit, ZemCoordinateUnit_Pixels);
    // Without a unit key the value falls back to points.
    EXPECT_EQ(ZemWindowProperty_makeFromString("{\"left\":1}").unit, ZemCoordinateUnit_Points);
    // Storage the kind does not use is zero.
    ZemWindowProperty level = ZemWindowProperty_makeFromString("{\"level\":1}");
    // Starts just past the level member, so the scan covers the storage that other kinds would use
    // but this one leaves alone.
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&level.level) + sizeof level.level;
    // One past the last byte of the whole record, so trailing padding must be zero as well.
    const unsigned char *end = reinterpret_cast<const unsigned char *>(&level) + sizeof level;
    for (; bytes < end; ++bytes)
        ASSERT_EQ(*bytes, 0);
    // An interaction property carries the interaction.
    ZemWindowProperty i = ZemWindowProperty_makeFromString("{\"interaction\":{\"type\":\"click\",\"clickCount\":2}}");
    EXPECT_EQ(i.type, ZemWindowProperty_Interaction);
    EXPECT_EQ(i.interaction.type, ZemInteractionType_Click);
    EXPECT_EQ(i.interaction.clickCount, 2);
    // Searches for one fragment instead of comparing the whole summary, so the rest of the
    // interaction's text may change without touching this test.
    EXPECT_NE(taken(ZemWindowProperty_getSummary(i)).find("<div>Type: Click</div>"), std::string::npos);
}

// Labels exist for 0, 1 and 2 only. Values on either side of that range, negative ones included,
// must give "Unknown".
TEST(ZemWindowProperty, LevelLabels)
{
    EXPECT_STREQ(ZemWindowLevel_getLabel(0), "Background");
    EXPECT_STREQ(ZemWindowLevel_getLabel(1), "Normal");
    EXPECT_STREQ(ZemWindowLevel_getLabel(2), "Floating");
    EXPECT_STREQ(ZemWindowLevel_getLabel(3), "Unknown");
    EXPECT_STREQ(ZemWindowLevel_getLabel(-1), "Unknown");
}

TEST(ZemWindowProperty, FilteringByKindKeepsTheOrder)
{
    // The size entry sits between the two titles, so the filter has to skip an item in the middle
    // and still keep "first" ahead of "second".
    ZemList_ZemWindowProperty list = ZemList_ZemWindowProperty_makeFromString(
        "[{\"title\":\"first\"},{\"width\":3,\"height\":4},{\"title\":\"second\"}]");
    ZemList_ZemWindowProperty_retain(list);
    ZemList_ZemWindowProperty titles = ZemWindowProperty_getPropertiesWithType(list, ZemWindowProperty_Title);
    ZemList_ZemWindowProperty_retain(titles);
    // Stops here unless both titles were kept, because the next lines read items 1 and 2 and would
    // otherwise ask for items that are not there.
    ASSERT_EQ(ZemListGetCount_ZemWindowProperty(titles), 2u);
    EXPECT_STREQ(ZemListGetValue_ZemWindowProperty(titles, 1).title, "first");
    EXPECT_STREQ(ZemListGetValue_ZemWindowProperty(titles, 2).title, "second");
    // No item has this kind, and the result must still be something whose count can be read as 0.
    ZemList_ZemWindowProperty none = ZemWindowProperty_getPropertiesWithType(list, ZemWindowProperty_Level);
    EXPECT_EQ(ZemListGetCount_ZemWindowProperty(none), 0u);
    // A null list is accepted as input and treated as having no matches.
    ZemList_ZemWindowProperty fromNull = ZemWindowProperty_getPropertiesWithType(nullptr, ZemWindowProperty_Title);
    EXPECT_EQ(ZemListGetCount_ZemWindowProperty(fromNull), 0u);
    // The result has not been retained so far. Taking a reference first means that the release on
    // the next line drops one the test holds.
    ZemList_ZemWindowProperty_retain(none);
    ZemList_ZemWindowProperty_release(none);
    ZemList_ZemWindowProperty_retain(fromNull);
    ZemList_ZemWindowProperty_release(fromNull);
    ZemList_ZemWindowProperty_release(titles);
    ZemList_ZemWindowProperty_release(list);
}

}  // namespace
