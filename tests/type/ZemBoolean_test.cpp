/*
 * Checks how a boolean is read from JSON, written, summarised and compared, and which values it
 * offers as choices. Reading always gives 0 or 1 in these cases, while the other functions also
 * accept other non-zero numbers. The list test runs in a fixture of its own and holds each list
 * while reading it.
 */
#include "type/ZemBoolean.h"

#include "type/support/ScalarTestSupport.h"
#include "type/list/ZemList_ZemBoolean.h"

#include <json-c/json.h>

using zemtest::take;

namespace {

TEST(ZemBoolean, ReadsJsonTexts)
{
    // Texts such as "No", "f" and the empty text are false, while other texts are true, even "0".
    // Numbers are true unless zero, so 0.5 is not cut down to 0. Arrays, objects and unreadable
    // input give 0.
    struct Case {
        const char *json;
        ZemBoolean expected;
    } cases[] = {
        {"\"No\"", 0},   {"\"no\"", 0}, {"\"False\"", 0}, {"\"f\"", 0}, {"\"N\"", 0}, {"\"yes\"", 1},
        {"\"0\"", 1},    {"\"x\"", 1},  {"1", 1},         {"-3", 1},    {"0.5", 1},   {"0", 0},
        {"0.0", 0},      {"true", 1},   {"false", 0},     {"null", 0},  {"\"\"", 0},  {"", 0},
        {"not json", 0}, {"[1]", 0},    {"{\"a\":1}", 0}, {"[", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZemBoolean_makeFromString(c.json), c.expected) << c.json;
    EXPECT_EQ(ZemBoolean_makeFromString(nullptr), 0u);
    EXPECT_EQ(ZemBoolean_makeFromJson(nullptr), 0u);
}

TEST(ZemBoolean, WritesJsonSummariesAndCompares)
{
    EXPECT_EQ(take(ZemBoolean_getString(1)), "true");
    EXPECT_EQ(take(ZemBoolean_getString(0)), "false");
    EXPECT_EQ(take(ZemBoolean_getString(7)), "true");  // any non-zero value is true
    EXPECT_EQ(take(ZemBoolean_getSummary(1)), "True");
    EXPECT_EQ(take(ZemBoolean_getSummary(0)), "False");
    EXPECT_EQ(ZemBoolean_makeFromString("true"), 1u);  // makers give 0 or 1
    EXPECT_TRUE(ZemBoolean_isLessThan(0, 1));
    EXPECT_FALSE(ZemBoolean_isLessThan(1, 0));
    EXPECT_FALSE(ZemBoolean_isLessThan(1, 1));
    // Equality compares the numbers and not their truth: 2 equals 2, but 1 and 2 differ although
    // both are written as true.
    EXPECT_TRUE(ZemBoolean_areEqual(2, 2));
    EXPECT_FALSE(ZemBoolean_areEqual(1, 2));  // the 64-bit values themselves
}

TEST(ZemBoolean, ModuleDescriptionIsJson)
{
    json_object *js = json_tokener_parse(ZemBoolean__moduleDetails);
    ASSERT_NE(js, nullptr);
    // Comparing the whole text also fixes the order of the keys. The slash appears escaped because
    // json-c writes it so.
    EXPECT_EQ(zemtest::jsonTextOf(js), "{\"title\":\"Boolean\",\"description\":\"A boolean (true\\/false) value.\","
                                       "\"keywords\":[\"true\",\"false\"],\"version\":\"1.0.0\","
                                       "\"dependencies\":[\"ZemList_ZemBoolean\"]}");
}

class ZemBooleanListTest : public zemtest::HeapCheckedTest {};

TEST_F(ZemBooleanListTest, AllowedValuesAreFalseThenTrue)
{
    ZemList_ZemBoolean values = ZemBoolean_getAllowedValues();
    EXPECT_EQ(ZemHeap_getReferenceCount(values), 0);  // new and unretained
    zemtest::Held hold(values);
    ASSERT_EQ(ZemListGetCount_ZemBoolean(values), 2u);
    EXPECT_EQ(ZemListGetValue_ZemBoolean(values, 1), 0u);
    EXPECT_EQ(ZemListGetValue_ZemBoolean(values, 2), 1u);
    ZemList_ZemBoolean again = ZemBoolean_getAllowedValues();
    zemtest::Held holdAgain(again);
    // The first list is still held at this point, so its address cannot have been reused and
    // different pointers do mean different lists.
    EXPECT_NE(again, values);  // a new list each time
}

}  // namespace
