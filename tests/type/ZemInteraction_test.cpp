// Interactions: every rule of the update on a controllable clock, with the drag and click
// boundaries exactly; the JSON forms and defaults; equality; and a sort of 1000 random
// interactions that ends ordered.
#include "type/ZemInteraction.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "type/ZemInteraction_internal.h"
#include "type/list/ZemList_ZemInteraction.h"
#include "type/list/ZemList_ZemInteractionType.h"

namespace {

// Shared by fakeClock and the fixture. It is a global because the clock is installed as a plain
// function, which cannot reach fixture members. It is not reset between tests, so each test sets
// the time itself through at().
double fakeNow = 0;
double fakeClock()
{
    return fakeNow;
}

// Runs each test on the fake clock, so elapsed times are exact and boundaries can be hit without
// sleeping. The clock hook is global state, so TearDown clears it again; otherwise later tests in
// this program would go on reading fakeNow.
class ZemInteractionUpdate : public testing::Test {
protected:
    void SetUp() override { zem::internal::setInteractionClock(fakeClock); }
    void TearDown() override { zem::internal::setInteractionClock(nullptr); }

    /// A fresh interaction (as read from no JSON): click count 0, timestamp -1.
    ZemInteraction fresh() { return ZemInteraction_makeFromJson(nullptr); }

    // The time is set before the update because the update reads it through the installed clock.
    // The same interaction is passed on every call, so its state carries from one step to the
    // next, and a test that needs a clean start assigns fresh() to it first.
    bool at(double time, float x, float y, bool pressed)
    {
        fakeNow = time;
        return ZemInteraction_update(ZemPoint2d_make(x, y), pressed, &i);
    }
    // Initialized while gtest constructs the fixture, before SetUp installs the fake clock. That
    // does no harm, since a fresh interaction has timestamp -1 and not a clock reading.
    ZemInteraction i = fresh();
};

TEST_F(ZemInteractionUpdate, PressAndClickOrRelease)
{
    EXPECT_TRUE(at(0, 0, 0, true));
    EXPECT_EQ(i.type, ZemInteractionType_Press);
    EXPECT_EQ(i.clickCount, 1);
    EXPECT_EQ(i.timestamp, 0);
    EXPECT_EQ(i.origin.x, 0);
    EXPECT_TRUE(i.isPressed);

    // The press is at time 0, so releaseAt is also how long the button was held.
    struct Case {
        double releaseAt;
        ZemInteractionType type;
    } cases[] = {{0.1, ZemInteractionType_Click},
                 {0.19999, ZemInteractionType_Click},
                 {0.2, ZemInteractionType_Release},  // strict: exactly the click time is no click
                 {0.3, ZemInteractionType_Release}};
    for (const Case &c : cases) {
        i = fresh();
        at(0, 0, 0, true);
        EXPECT_TRUE(at(c.releaseAt, 0, 0, false)) << c.releaseAt;
        EXPECT_EQ(i.type, c.type) << c.releaseAt;
        // A slow release keeps the count of 1 as well; only the type tells it from a click.
        EXPECT_EQ(i.clickCount, 1) << c.releaseAt;
        EXPECT_FALSE(i.isPressed);
    }
}

TEST_F(ZemInteractionUpdate, PressesInARowCountWithinTheDoubleClickInterval)
{
    // The interval runs from press to press, not from the release. With the release at 0.1, a
    // second press at 0.5 is only 0.4 after it but 0.5 after the first press, and the count starts
    // again at 1. The limit is strict: 0.49999 still counts 2.
    struct Case {
        double secondPressAt;
        ZemInteger count;
    } cases[] = {{0.4, 2}, {0.49999, 2}, {0.5, 1}, {0.6, 1}};
    for (const Case &c : cases) {
        i = fresh();
        at(0, 0, 0, true);
        at(0.1, 0, 0, false);
        EXPECT_TRUE(at(c.secondPressAt, 0, 0, true));
        EXPECT_EQ(i.type, ZemInteractionType_Press) << c.secondPressAt;
        EXPECT_EQ(i.clickCount, c.count) << c.secondPressAt;
    }
    // A third press in time makes three.
    i = fresh();
    at(0, 0, 0, true);
    at(0.1, 0, 0, false);
    at(0.3, 0, 0, true);
    at(0.4, 0, 0, false);
    // Each press is measured from the one before it. The gaps are 0.3 and 0.4, both under 0.5, so
    // the count reaches 3 although this press comes 0.7 after the first.
    at(0.7, 0, 0, true);
    EXPECT_EQ(i.clickCount, 3);
    // The times in this test are written for this interval, so they must be changed together with
    // it.
    EXPECT_EQ(ZemMouseUtility_getDoubleClickInterval(), 0.5);
}

TEST_F(ZemInteractionUpdate, DragsStartAtTheSlops)
{
    // Two slops apply, chosen by the time since the press. Up to and including 0.2 s a move must
    // exceed 0.08 to start a drag; after that 0.001 is enough. So 0.01 is a move at 0.2 s but
    // starts a drag at 0.3 s. Both distances are strict.
    struct Case {
        const char *id;
        double moveAt;
        // Kept as float because the exact rows depend on it: 0.001f is slightly more than the
        // double 0.001, so comparing the distance with a double constant would turn the "exactly
        // the small slop late" row into a drag start.
        float dx;
        ZemInteractionType type;
    } cases[] = {
        {"0.1 at once", 0.05, 0.1f, ZemInteractionType_DragStart},
        {"just past the drag slop", 0.05, 0.0801f, ZemInteractionType_DragStart},
        {"exactly the drag slop", 0.05, 0.08f, ZemInteractionType_Move},
        {"0.01 early", 0.1, 0.01f, ZemInteractionType_Move},
        {"0.01 at exactly 0.2 s", 0.2, 0.01f, ZemInteractionType_Move},
        {"0.01 late", 0.3, 0.01f, ZemInteractionType_DragStart},
        {"exactly the small slop late", 0.3, 0.001f, ZemInteractionType_Move},
        {"past the small slop late", 0.3, 0.0011f, ZemInteractionType_DragStart},
    };
    for (const Case &c : cases) {
        i = fresh();
        at(0, 0, 0, true);
        EXPECT_TRUE(at(c.moveAt, c.dx, 0, true)) << c.id;
        EXPECT_EQ(i.type, c.type) << c.id;
        EXPECT_EQ(i.clickCount, 0) << c.id << ": any move clears the count";
        EXPECT_EQ(i.position.x, c.dx) << c.id;
        // The origin stays at the press point while the position follows the pointer.
        EXPECT_EQ(i.origin.x, 0) << c.id;
    }
}

TEST_F(ZemInteractionUpdate, ADragGoesOnAndFinishes)
{
    at(0, 0, 0, true);
    at(0.05, 0.1f, 0, true);
    EXPECT_EQ(i.type, ZemInteractionType_DragStart);
    // Once dragging, even a tiny or no move while held stays a drag.
    EXPECT_TRUE(at(0.06, 0.1001f, 0, true));
    EXPECT_EQ(i.type, ZemInteractionType_Drag);
    // Nothing has changed since the last step, yet the update returns true, because a held drag
    // goes on being reported. An unchanged pointer that is up returns false, as
    // UnchangedOrMovingUp shows.
    EXPECT_TRUE(at(0.07, 0.1001f, 0, true));
    EXPECT_EQ(i.type, ZemInteractionType_Drag);
    // The button was held for only 0.08 s, short enough for a click, but a release that ends a
    // drag is a drag finish.
    EXPECT_TRUE(at(0.08, 0.2f, 0, false));
    EXPECT_EQ(i.type, ZemInteractionType_DragFinish);
    EXPECT_EQ(i.clickCount, 0);
    EXPECT_EQ(i.position.x, 0.2f);
    // A drag finish leaves no count: the next press is a first click again.
    at(0.1, 0.2f, 0, true);
    // This press comes 0.1 s after the first one, well inside the double-click interval. It still
    // counts 1 because the drag had set the count to 0, and 0 + 1 is 1.
    EXPECT_EQ(i.clickCount, 1);
}

TEST_F(ZemInteractionUpdate, UnchangedOrMovingUp)
{
    at(0, 0, 0, true);
    at(0.1, 0, 0, false);
    // Asserted because the next step must start from a click to show that the type falls back to
    // none.
    ASSERT_EQ(i.type, ZemInteractionType_Click);
    // The same position and state: nothing changed, type none, the count kept.
    EXPECT_FALSE(at(0.15, 0, 0, false));
    EXPECT_EQ(i.type, ZemInteractionType_None);
    EXPECT_EQ(i.clickCount, 1);
    // A move while up is a move and clears the count...
    EXPECT_TRUE(at(0.2, 0.5f, 0.5f, false));
    EXPECT_EQ(i.type, ZemInteractionType_Move);
    EXPECT_EQ(i.clickCount, 0);
    // ...but a release restores the count it had before a move in the same update.
    i = fresh();
    at(0, 0, 0, true);
    // Move and release come in one call. The distance 0.01 is under the 0.08 slop and 0.1 s is
    // under the click time, so the result is a click.
    EXPECT_TRUE(at(0.1, 0.01f, 0, false));
    EXPECT_EQ(i.type, ZemInteractionType_Click);
    EXPECT_EQ(i.clickCount, 1);
    EXPECT_EQ(i.position.x, 0.01f);
    // Null is ignored.
    EXPECT_FALSE(ZemInteraction_update(ZemPoint2d_make(0, 0), true, nullptr));
}

// Takes over a string allocated with malloc and frees it after copying. A null becomes "(null)",
// since building a std::string from a null pointer is undefined, and so shows up as a failed
// comparison.
std::string taken(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

TEST(ZemInteraction, JsonFormsAndDefaults)
{
    ZemInteraction d = ZemInteraction_makeFromString("{}");
    EXPECT_EQ(d.timestamp, -1);
    EXPECT_EQ(d.clickCount, 0);
    EXPECT_EQ(d.type, ZemInteractionType_None);
    EXPECT_FALSE(d.isPressed);
    ZemInteraction other = ZemInteraction_makeFromString("{}");
    EXPECT_NE(memcmp(d.uuid.bytes, other.uuid.bytes, 16), 0) << "each gets a new random uuid";

    // A number is not accepted as a type, even one in range: 3 is the value of release, yet the
    // result is none.
    EXPECT_EQ(ZemInteraction_makeFromString("{\"type\": 3}").type, ZemInteractionType_None);
    EXPECT_EQ(ZemInteraction_makeFromString("{\"type\": \"drag\"}").type, ZemInteractionType_Drag);

    // Written exactly as ZemInteraction_getString writes it, with the same key order and no
    // spaces, so the round trip below can compare whole strings. The fractions are exact in
    // binary, so the float comparisons can be exact too.
    const char *text = "{\"uuid\":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16],\"position\":{\"x\":0.5,\"y\":-0.25},"
                       "\"isPressed\":true,\"type\":\"dragStart\",\"origin\":{\"x\":0.25,\"y\":0.125},"
                       "\"timestamp\":12.5,\"clickCount\":3}";
    ZemInteraction i = ZemInteraction_makeFromString(text);
    EXPECT_EQ(i.uuid.bytes[15], 16);
    EXPECT_EQ(i.position.y, -0.25f);
    EXPECT_TRUE(i.isPressed);
    EXPECT_EQ(i.type, ZemInteractionType_DragStart);
    EXPECT_EQ(i.origin.y, 0.125f);
    EXPECT_EQ(i.timestamp, 12.5);
    EXPECT_EQ(i.clickCount, 3);
    EXPECT_EQ(taken(ZemInteraction_getString(i)), text);
    // The summary rounds positions to two decimals and leaves out the uuid, origin and timestamp.
    EXPECT_EQ(taken(ZemInteraction_getSummary(i)),
              "<div>Type: DragStart</div><div>Position: 0.50, -0.25</div><div>Is Pressed: Yes</div>"
              "<div>Click Count: 3</div>");
}

TEST(ZemInteraction, TypeKeysAndSummaries)
{
    // Both arrays are indexed by the enum value, so their order is part of what is tested.
    const char *keys[] = {"none", "move", "press", "release", "click", "dragStart", "drag", "dragFinish", "canceled"};
    const char *summaries[] = {"None",      "Move", "Press",      "Release", "Click",
                               "DragStart", "Drag", "DragFinish", "Canceled"};
    for (int v = 0; v <= 8; ++v) {
        EXPECT_EQ(taken(ZemInteractionType_getString(v)), "\"" + std::string(keys[v]) + "\"");
        EXPECT_EQ(taken(ZemInteractionType_getSummary(v)), summaries[v]);
        EXPECT_EQ(ZemInteractionType_makeFromString(("\"" + std::string(keys[v]) + "\"").c_str()), v);
    }
    // Values out of range differ by form: the string falls back to the key "none", while the
    // summary is empty.
    EXPECT_EQ(taken(ZemInteractionType_getString(9)), "\"none\"");
    EXPECT_EQ(taken(ZemInteractionType_getSummary(9)), "");
    EXPECT_EQ(taken(ZemInteractionType_getSummary(-1)), "");
    // Keys are case-sensitive. "Drag" is the summary, not the key, and an unquoted 6 is not read
    // as drag although that is its value.
    EXPECT_EQ(ZemInteractionType_makeFromString("\"Drag\""), 0);
    EXPECT_EQ(ZemInteractionType_makeFromString("6"), 0);
    ZemList_ZemInteractionType all = ZemInteractionType_getAllowedValues();
    ZemList_ZemInteractionType_retain(all);
    ASSERT_EQ(ZemListGetCount_ZemInteractionType(all), 9u);
    // List positions start at 1, so position p holds the value p - 1.
    for (uint64_t p = 1; p <= 9; ++p)
        EXPECT_EQ(ZemListGetValue_ZemInteractionType(all, p), (int32_t)p - 1);
    ZemList_ZemInteractionType_release(all);
}

TEST(ZemInteraction, EqualityIgnoresUuidAndClickCount)
{
    // The position is given as an array here, a second accepted form beside the x and y object.
    // The two interactions differ in uuid and click count and must still be equal.
    ZemInteraction a = ZemInteraction_makeFromString("{\"position\":[1,2],\"clickCount\":1}");
    ZemInteraction b = ZemInteraction_makeFromString("{\"position\":[1,2],\"clickCount\":5}");
    EXPECT_TRUE(ZemInteraction_areEqual(a, b));
    b.isPressed = true;
    EXPECT_FALSE(ZemInteraction_areEqual(a, b));
    // Put back before the timestamp changes, so that each inequality comes from one field alone.
    b.isPressed = false;
    b.timestamp = 3;
    EXPECT_FALSE(ZemInteraction_areEqual(a, b));
}

TEST(ZemInteraction, SortingRandomInteractionsEndsOrdered)
{
    // The fixed seed gives the same interactions on each run, so a failure can be repeated.
    std::mt19937 random(19);
    // Few distinct values per field, so that many comparisons fall through to later fields,
    // and some NaN times.
    std::uniform_int_distribution<int> small(0, 3);
    ZemList_ZemInteraction list = ZemListCreate_ZemInteraction();
    ZemList_ZemInteraction_retain(list);
    for (int n = 0; n < 1000; ++n) {
        ZemInteraction i = ZemInteraction_makeFromJson(nullptr);
        i.position = ZemPoint2d_make(small(random) * 0.5f, small(random) * 0.5f);
        i.isPressed = small(random) & 1;
        i.type = small(random);
        i.origin = ZemPoint2d_make(small(random) * 0.25f, small(random) * 0.25f);
        // About one time in four is NaN; the rest come from a second draw of 0 to 3. A plain < is
        // false whenever NaN is involved, which would make NaN equivalent to every time and break
        // the ordering a sort relies on.
        i.timestamp = small(random) == 0 ? NAN : small(random);
        i.clickCount = small(random);
        ZemListAppendValue_ZemInteraction(list, i);
    }
    ZemListSort_ZemInteraction(list);
    ASSERT_EQ(ZemListGetCount_ZemInteraction(list), 1000u);
    // Positions run from 1 to 1000, so the last pair compared is 999 and 1000.
    for (uint64_t p = 1; p < 1000; ++p) {
        ZemInteraction a = ZemListGetValue_ZemInteraction(list, p), b = ZemListGetValue_ZemInteraction(list, p + 1);
        // Asks that the later one is not less than the earlier, rather than that the earlier is
        // less, because equal neighbours are allowed.
        EXPECT_FALSE(ZemInteraction_isLessThan(b, a)) << p;
        EXPECT_FALSE(ZemInteraction_isLessThan(a, a)) << p;
    }
    ZemList_ZemInteraction_release(list);
}

}  // namespace
