// Screen descriptions as values: JSON defaults and forms, summaries of realised and
// unrealised screens, equality that ignores the type and mask, and lists that hold the
// names alive.
#include "type/ZemScreen.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdlib>
#include <string>

#include "platform/ZemHeap.h"
#include "type/list/ZemList_ZemScreen.h"

namespace {

// Takes ownership of the malloc'd text: copies it, frees the original and returns a value that is
// easy to compare. A null result shows up as "(null)", and free(nullptr) does nothing.
std::string taken(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

TEST(ZemScreen, JsonFormsAndSummaries)
{
    // Covers defaults as well as forms. A missing id becomes -1, and a type that is misspelt,
    // wrongly capitalised or not a string falls back to active. The secondary row keeps id 4 in
    // the value, yet the JSON written back drops it.
    struct Case {
        const char *in;
        ZemScreenType type;
        ZemInteger id;
        const char *name;  // "(null)" for a null name
        const char *json;
        const char *summary;
    } cases[] = {
        {"null", 0, -1, "", "{\"type\":\"active\"}", "The screen with the active window."},
        {"{\"type\":\"primary\"}", 1, -1, "", "{\"type\":\"primary\"}", "The primary screen (with the menu bar)."},
        {"{\"type\":\"secondary\",\"id\":4}", 2, 4, "", "{\"type\":\"secondary\"}", "A secondary screen."},
        {"{\"type\":\"match-id\"}", 3, -1, "", "{\"type\":\"match-id\",\"id\":-1}", "Screen #-1"},
        {"{\"type\":\"match-id\",\"id\":77,\"name\":\"x\"}", 3, 77, "x", "{\"type\":\"match-id\",\"id\":77}",
         "Screen #77"},
        {"{\"type\":\"match-name\",\"name\":\"DEL\"}", 4, -1, "DEL", "{\"type\":\"match-name\",\"name\":\"DEL\"}",
         "The first screen whose name contains \"DEL\""},
        {"{\"type\":\"match-name\",\"name\":5}", 4, -1, "(null)", "{\"type\":\"match-name\",\"name\":null}",
         "The first screen whose name contains \"\""},
        {"{\"type\":\"Primary\"}", 0, -1, "", "{\"type\":\"active\"}", "The screen with the active window."},
        {"{\"type\":1}", 0, -1, "", "{\"type\":\"active\"}", "The screen with the active window."},
    };
    for (const Case &c : cases) {
        ZemScreen s = ZemScreen_makeFromString(c.in);
        ZemScreen_retain(s);
        EXPECT_EQ(s.type, c.type) << c.in;
        EXPECT_EQ(s.id, c.id) << c.in;
        // A std::string cannot be built from a null pointer, so a null name is mapped to a marker
        // first. The row with the numeric name 5 takes this path.
        EXPECT_EQ(std::string(s.name ? s.name : "(null)"), c.name) << c.in;
        EXPECT_EQ(s.glDisplayMask, -1) << c.in;
        EXPECT_FALSE(s.isRealized) << c.in;
        EXPECT_EQ(taken(ZemScreen_getString(s)), c.json) << c.in;
        EXPECT_EQ(taken(ZemScreen_getSummary(s)), c.summary) << c.in;
        ZemScreen_release(s);
    }
    // 9 lies outside the types used in the table. The summary must still return text instead of
    // nothing.
    ZemScreen odd = {};
    odd.type = 9;
    EXPECT_EQ(taken(ZemScreen_getSummary(odd)), "Unknown");

    // Once isRealized is set, the summary describes the measured screen and no longer the match
    // rule, so the id is not mentioned. The name is a literal and is neither retained nor
    // released.
    ZemScreen realised = {};
    realised.type = ZemScreenType_MatchId;
    realised.isRealized = true;
    realised.name = "Dell Inc.: TESTMON (305419896, 2015-W12)";
    realised.width = 1440;
    realised.height = 900;
    realised.dpiHorizontal = realised.dpiVertical = 144;
    EXPECT_EQ(taken(ZemScreen_getSummary(realised)),
              "<div>Screen \"Dell Inc.: TESTMON (305419896, 2015-W12)\"</div><div>1440 x 900 points</div>"
              "<div>144 x 144 DPI</div>");
}

// First makes b differ from a in type, mask and name address only, which must still compare equal.
// Then it alters one field at a time, which must not.
TEST(ZemScreen, EqualityIgnoresTypeAndMaskOrderFollowsId)
{
    ZemScreen a = {};
    a.type = ZemScreenType_Active;
    a.id = 5;
    a.name = "one";
    a.glDisplayMask = 1;
    ZemScreen b = a;
    b.type = ZemScreenType_Primary;
    b.glDisplayMask = 4;
    b.name = strdup("one");  // equal by contents, not by address
    EXPECT_TRUE(ZemScreen_areEqual(a, b));
    struct Change {
        const char *id;
        void (*apply)(ZemScreen &);
    } changes[] = {
        {"id", [](ZemScreen &s) { s.id = 6; }},
        {"name", [](ZemScreen &s) { s.name = "two"; }},
        {"null name", [](ZemScreen &s) { s.name = nullptr; }},
        {"realised", [](ZemScreen &s) { s.isRealized = true; }},
        {"top left", [](ZemScreen &s) { s.topLeft.x = 1; }},
        {"width", [](ZemScreen &s) { s.width = 1; }},
        {"height", [](ZemScreen &s) { s.height = 1; }},
        {"dpi h", [](ZemScreen &s) { s.dpiHorizontal = 1; }},
        {"dpi v", [](ZemScreen &s) { s.dpiVertical = 1; }},
    };
    // Every change starts from a fresh copy of a, so a failure points at the one field named by
    // the row's id.
    for (const Change &c : changes) {
        ZemScreen changed = a;
        c.apply(changed);
        EXPECT_FALSE(ZemScreen_areEqual(a, changed)) << c.id;
    }
    // The strdup'd name has to be freed before b = a overwrites the only pointer to it. Afterwards
    // b.name is a literal and must not be freed.
    free((void *)b.name);
    b = a;
    b.id = 9;
    // Only the ids differ now, 5 against 9. The last check keeps the order strict: a value is not
    // less than itself.
    EXPECT_TRUE(ZemScreen_isLessThan(a, b));
    EXPECT_FALSE(ZemScreen_isLessThan(b, a));
    EXPECT_FALSE(ZemScreen_isLessThan(a, a));
}

TEST(ZemScreen, ListsHoldTheNames)
{
    ZemList_ZemScreen list = ZemListCreate_ZemScreen();
    ZemList_ZemScreen_retain(list);
    for (ZemInteger id : {3, 1, 2}) {
        ZemScreen s = {};
        s.type = ZemScreenType_MatchId;
        s.id = id;
        s.name = ZemText_make(("screen " + std::to_string(id)).c_str());
        ZemListAppendValue_ZemScreen(list, s);
        // The list's reference is the only one on the new name, so the list alone decides how long
        // it lives.
        EXPECT_EQ(ZemHeap_getReferenceCount(s.name), 1);
    }
    // The ids go in as 3, 1, 2 and come out as 1, 2, 3. List indexes start at 1, so index 3 is the
    // last element.
    ZemListSort_ZemScreen(list);
    EXPECT_EQ(ZemListGetValue_ZemScreen(list, 1).id, 1);
    EXPECT_STREQ(ZemListGetValue_ZemScreen(list, 3).name, "screen 3");
    // The pointer is fetched while the list is alive. After the release it serves only as an
    // address to look up, and its text must not be read.
    ZemText name = ZemListGetValue_ZemScreen(list, 1).name;
    ZemList_ZemScreen_release(list);
    EXPECT_FALSE(ZemHeap_isRegistered(name)) << "the list's release frees the names";
}

}  // namespace
