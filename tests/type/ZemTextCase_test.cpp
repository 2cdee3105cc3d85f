/*
 * Checks a text-casing enum in both directions between value and JSON keyword. Input that matches
 * no keyword, like a value out of range, falls back to sentence casing. The tests also pin the
 * module's JSON description and the order of the allowed values.
 */
#include "type/ZemTextCase.h"

#include "type/support/ScalarTestSupport.h"
#include "type/list/ZemList_ZemTextCase.h"

#include <json-c/json.h>

using zemtest::take;

namespace {

TEST(ZemTextCase, KeywordsAndSummaries)
{
    struct Case {
        ZemTextCase value;
        const char *json, *summary;
    } cases[] = {
        {ZemTextCase_LowercaseAll, "\"lower\"", "Lowercase all"},
        {ZemTextCase_UppercaseAll, "\"upper\"", "Uppercase all"},
        {ZemTextCase_UppercaseFirstLetterWord, "\"word\"", "Uppercase first letter of each word"},
        {ZemTextCase_UppercaseFirstLetterSentence, "\"sentence\"", "Uppercase first letter of each sentence"},
        {static_cast<ZemTextCase>(-1), "\"sentence\"", "Uppercase first letter of each sentence"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(take(ZemTextCase_getString(c.value)), c.json);
        EXPECT_EQ(take(ZemTextCase_getSummary(c.value)), c.summary);
        // The value -1 prints as "sentence", which reads back as the sentence enumerator and not
        // as -1, so that row is checked one way.
        if (c.value >= 0) {
            EXPECT_EQ(ZemTextCase_makeFromString(c.json), c.value);
        }
    }
}

TEST(ZemTextCase, UnknownInputReadsAsSentence)
{
    // Keywords must match in case and be a bare JSON string. Numbers are not taken as enumerator
    // values: 0 and 1 both give sentence casing.
    for (const char *json : {"\"Word\"", "\"LOWER\"", "\"\"", "0", "1", "null", "", "[\"lower\"]", "{}", "x"})
        EXPECT_EQ(ZemTextCase_makeFromString(json), ZemTextCase_UppercaseFirstLetterSentence) << json;
    EXPECT_EQ(ZemTextCase_makeFromJson(nullptr), ZemTextCase_UppercaseFirstLetterSentence);
    json_object *js = json_tokener_parse(ZemTextCase__moduleDetails);
    ASSERT_NE(js, nullptr);
    EXPECT_EQ(zemtest::jsonTextOf(js),
              "{\"title\":\"Text Case\",\"description\":\"Describes text casing styles.\","
              "\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"ZemList_ZemTextCase\"]}");
}

class ZemTextCaseListTest : public zemtest::HeapCheckedTest {};

TEST_F(ZemTextCaseListTest, AllowedValuesInOrder)
{
    ZemList_ZemTextCase values = ZemTextCase_getAllowedValues();
    zemtest::Held hold(values);
    ASSERT_EQ(ZemListGetCount_ZemTextCase(values), 4u);
    // List positions count from one and enumerators from zero, so position 4 holds value 3.
    for (uint64_t i = 1; i <= 4; ++i)
        EXPECT_EQ(ZemListGetValue_ZemTextCase(values, i), static_cast<ZemTextCase>(i - 1));
}

}  // namespace
