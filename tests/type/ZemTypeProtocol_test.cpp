// Every scalar and text type reads any JSON at all and answers its default for what it
// cannot read: wrong kinds, null, huge numbers, NaN, deep nesting, random bytes.
#include "type/ZemBoolean.h"
#include "type/ZemInteger.h"
#include "type/ZemReal.h"
#include "type/ZemText.h"
#include "type/ZemTextCase.h"

#include "type/support/ScalarTestSupport.h"

#include <json-c/json.h>

#include <climits>
#include <cmath>
#include <random>
#include <string>

namespace {

class ZemTypeProtocolTest : public zemtest::HeapCheckedTest {};

// NaN is unequal even to itself, so a row that expects it cannot go through a plain EXPECT_EQ and
// needs expectReal.
const double nan_ = std::nan("");
const double inf = HUGE_VAL;

// One input and the answer each reader owes for it. The boolean, integer and real columns serve
// twice, for the parsed object and for the JSON text itself.
struct Row {
    const char *json;  // the JSON text, or null for no object
    ZemBoolean boolean;
    ZemInteger integer;
    double real;       // NaN means NaN is expected
    const char *text;  // null: a null text
    ZemTextCase textCase;
};

// The answer for every input that does not name a text case. In the table only the string "word"
// expects something else.
const ZemTextCase S = ZemTextCase_UppercaseFirstLetterSentence;

// clang-format off
const Row rows[] = {
    {nullptr,                          0, 0,         0.0,     nullptr, S},
    {"null",                           0, 0,         0.0,     nullptr, S},
    {"true",                           1, 0,         0.0,     nullptr, S},
    {"false",                          0, 0,         0.0,     nullptr, S},
    {"0",                              0, 0,         0.0,     nullptr, S},
    {"-0.0",                           0, 0,         -0.0,    nullptr, S},
    {"1",                              1, 1,         1.0,     nullptr, S},
    {"NaN",                            1, 0,         nan_,    nullptr, S},
    {"Infinity",                       1, INT64_MAX, inf,     nullptr, S},
    {"-Infinity",                      1, INT64_MIN, -inf,    nullptr, S},
    {"1e400",                          1, INT64_MAX, inf,     nullptr, S},
    {"-1e400",                         1, INT64_MIN, -inf,    nullptr, S},
    {"1e-400",                         0, 0,         0.0,     nullptr, S},
    {"123456789012345678901234567890", 1, INT64_MAX, 9223372036854775807.0, nullptr, S},
    {"-9223372036854775809",           1, INT64_MIN, -9223372036854775808.0, nullptr, S},
    {"\"\"",                           0, 0,         0.0,     "",      S},
    {"\"nan\"",                        0, 0,         nan_,    "nan",   S},
    {"\"-inf\"",                       1, INT64_MIN, -inf,    "-inf",  S},
    {"\"1e999999\"",                   1, INT64_MAX, inf,     "1e999999", S},
    {"\"word\"",                       1, 0,         0.0,     "word",  ZemTextCase_UppercaseFirstLetterWord},
    {"\"a\\u0000b\"",                  1, 0,         0.0,     "a",     S},
    {"\"\\ud800\"",                    1, 0,         0.0,     nullptr, S}, // a lone surrogate escape: not checked as text
    {"[]",                             0, 0,         0.0,     nullptr, S},
    {"[1,2,3]",                        0, 0,         0.0,     nullptr, S},
    {"{}",                             0, 0,         0.0,     nullptr, S},
    {"{\"x\":[true]}",                 0, 0,         0.0,     nullptr, S},
    {"[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]",  0, 0, 0.0,  nullptr, S},
    {"not json",                       0, 0,         0.0,     nullptr, S},
    {"[",                              0, 0,         0.0,     nullptr, S},
    {"",                               0, 0,         0.0,     nullptr, S},
};
// clang-format on

void expectReal(double got, double expected, const char *json)
{
    // EXPECT_EQ compares with ==, which matches infinities by sign and takes 0.0 and -0.0 as
    // equal, but would fail for two NaNs.
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(got)) << json;
    else
        EXPECT_EQ(got, expected) << json;
}

TEST_F(ZemTypeProtocolTest, EveryTypeReadsEveryJsonValue)
{
    for (const Row &r : rows) {
        // Keeps the null pointer of the first row out of the failure messages.
        const char *label = r.json ? r.json : "(no object)";
        // json_tokener_parse gives a null pointer for "null" and also for text it cannot parse,
        // such as "[" or "not json". Those rows therefore reach the readers just as the first row
        // does.
        json_object *js = r.json ? json_tokener_parse(r.json) : nullptr;
        // Numbers and strings differ here: a bare NaN is 1 but the quoted "nan" is 0, and "word"
        // is 1 although its integer is 0. Arrays and objects are 0 even when they hold something.
        EXPECT_EQ(ZemBoolean_makeFromJson(js), r.boolean) << label;
        // Too large a value stops at the nearest limit instead of wrapping: 1e400 gives INT64_MAX
        // and -1e400 gives INT64_MIN. NaN has no nearest limit and gives 0.
        EXPECT_EQ(ZemInteger_makeFromJson(js), r.integer) << label;
        expectReal(ZemReal_makeFromJson(js), r.real, label);
        EXPECT_EQ(ZemTextCase_makeFromJson(js), r.textCase) << label;
        ZemText t = ZemText_makeFromJson(js);
        // A text ends at its first NUL, so the escaped string a, NUL, b is expected as "a".
        if (r.text) {
            EXPECT_STREQ(t, r.text) << label;
        } else if (!json_object_is_type(js, json_type_string)) {
            // A null object is not of string type either, so the rows without an object are
            // checked here too.
            EXPECT_EQ(t, nullptr) << label;
        }
        zemtest::Held hold(t);
        // Released only after all five readers have used it. json_object_put accepts null, so the
        // rows without an object need no branch.
        json_object_put(js);
        if (r.json) {  // the text forms give the same answers
            // The row's text goes in with its quotes, so "\"-inf\"" is still read as a JSON string
            // and must give the same INT64_MIN as the object did.
            EXPECT_EQ(ZemBoolean_makeFromString(r.json), r.boolean) << label;
            EXPECT_EQ(ZemInteger_makeFromString(r.json), r.integer) << label;
            expectReal(ZemReal_makeFromString(r.json), r.real, label);
        }
    }
}

// Objects built directly, without the parser in between. Three of them have exact answers below;
// for the others it is enough that every reader returns.
TEST_F(ZemTypeProtocolTest, ObjectsMadeInMemory)
{
    struct Made {
        const char *name;
        json_object *js;
    } made[] = {
        {"double NaN", json_object_new_double(nan_)},
        {"double inf", json_object_new_double(inf)},
        {"uint64 max", json_object_new_uint64(UINT64_MAX)},
        {"int64 min", json_object_new_int64(INT64_MIN)},
        {"string with NUL", json_object_new_string_len("1\0002", 3)},
        {"array", json_object_new_array()},
        {"object", json_object_new_object()},
    };
    for (const Made &m : made) {
        SCOPED_TRACE(m.name);
        (void)ZemBoolean_makeFromJson(m.js);
        ZemInteger i = ZemInteger_makeFromJson(m.js);
        double d = ZemReal_makeFromJson(m.js);
        (void)ZemTextCase_makeFromJson(m.js);
        ZemText t = ZemText_makeFromJson(m.js);
        zemtest::Held hold(t);
        // 18446744073709551615 does not fit a signed 64-bit integer, so the integer stops at
        // INT64_MAX. The real is expected at that same limit, about half of the stored number.
        if (std::string(m.name) == "uint64 max") {
            EXPECT_EQ(i, INT64_MAX);
            EXPECT_EQ(d, 9223372036854775807.0);
        }
        if (std::string(m.name) == "double NaN") {
            EXPECT_EQ(i, 0);
            EXPECT_TRUE(std::isnan(d));
        }
        // The literal holds three bytes, 1, NUL and 2, because an octal escape ends after three
        // digits. Reading stops at the NUL, so the integer is 1 and not 12.
        if (std::string(m.name) == "string with NUL") {
            EXPECT_STREQ(t, "1");
            EXPECT_EQ(i, 1);
        }
        json_object_put(m.js);
    }
}

TEST_F(ZemTypeProtocolTest, RandomTextsNeverCrashTheReaders)
{
    // A fixed seed gives the same 20000 texts on every run, so a failure can be repeated.
    std::mt19937 random(20261221);
    const std::string alphabet = "[]{}\",:0123456789.eE+-tfnrulsaNI\\u \x80\xC3\xFF";
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        size_t n = random() % 24;
        for (size_t k = 0; k < n; ++k)
            s += alphabet[random() % alphabet.size()];
        // Whatever is read, its text form reads back as the same value.
        ZemBoolean b = ZemBoolean_makeFromString(s.c_str());
        EXPECT_EQ(ZemBoolean_makeFromString(zemtest::take(ZemBoolean_getString(b)).c_str()), b) << s;
        ZemInteger integer = ZemInteger_makeFromString(s.c_str());
        EXPECT_EQ(ZemInteger_makeFromString(zemtest::take(ZemInteger_getString(integer)).c_str()), integer) << s;
        ZemReal r = ZemReal_makeFromString(s.c_str());
        ZemReal back = ZemReal_makeFromString(zemtest::take(ZemReal_getString(r)).c_str());
        // Two NaNs count as the same value here, which == alone would deny.
        EXPECT_TRUE(back == r || (std::isnan(back) && std::isnan(r))) << s;
        ZemTextCase c = ZemTextCase_makeFromString(s.c_str());
        EXPECT_EQ(ZemTextCase_makeFromString(zemtest::take(ZemTextCase_getString(c)).c_str()), c) << s;
        ZemText t = ZemText_makeFromString(s.c_str());
        zemtest::Held hold(t);
        std::string written = zemtest::take(ZemText_getString(t));
        ZemText t2 = ZemText_makeFromString(written.c_str());
        zemtest::Held hold2(t2);
        // The written forms are compared, not the texts, because a text can be null and two equal
        // texts can be different pointers.
        EXPECT_EQ(zemtest::take(ZemText_getString(t2)), written) << s;
    }
}

TEST_F(ZemTypeProtocolTest, StringFormsRoundTrip)
{
    // The casts give all four elements one type, which the braced list needs for its type to be
    // deduced.
    for (ZemInteger v : {ZemInteger(0), ZemInteger(-1), INT64_MAX, INT64_MIN})
        EXPECT_EQ(ZemInteger_makeFromString(zemtest::take(ZemInteger_getString(v)).c_str()), v);
    // 0.1 has no exact binary form and 1e-310 lies below the normal range of a double, so both
    // come back unchanged only if enough digits are written.
    for (double v : {0.0, -0.0, 0.1, 1e-310, -1e308, inf, -inf})
        EXPECT_EQ(ZemReal_makeFromString(zemtest::take(ZemReal_getString(v)).c_str()), v);
    for (ZemBoolean v : {ZemBoolean(0), ZemBoolean(1)})
        EXPECT_EQ(ZemBoolean_makeFromString(zemtest::take(ZemBoolean_getString(v)).c_str()), v);
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(ZemTextCase_makeFromString(zemtest::take(ZemTextCase_getString(ZemTextCase(v))).c_str()), v);
}

}  // namespace
