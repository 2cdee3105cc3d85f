/*
 * Exercises the ZemText string functions: making, measuring, slicing, searching, comparing,
 * joining, recasing and converting text. The texts are NUL-terminated UTF-8, but lengths and
 * positions count UTF-16 units, with positions starting at 1, so much of the sample data mixes
 * multi-byte characters, surrogate pairs and combining marks. New texts come back with a reference
 * count of zero, and the tests pass them to own, which copies the content and then frees them. The
 * tests also keep apart three outcomes that are easily confused: a null result, a new empty text,
 * and the very pointer that was passed in.
 */
#include "type/ZemText.h"

#include "type/support/ScalarTestSupport.h"
#include "type/list/ZemList_ZemInteger.h"
#include "type/list/ZemList_ZemText.h"

#include <json-c/json.h>

#include <unicode/locid.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

using zemtest::take;

namespace {

// Fixture shared by the tests below. Its helper own accepts only a text that nobody else will
// free: its release is the last one, so the pointer is dead afterwards. A test that needs the
// pointer for an identity check must therefore call own last.
class ZemTextTest : public zemtest::HeapCheckedTest {
protected:
    // Takes a new unretained text and frees it; "<null>" for null.
    static std::string own(ZemText t)
    {
        // The copy has to come first, because the release below ends the life of t.
        std::string s = t ? t : "<null>";
        // A new text has a count of zero, so it is raised to one here to let the release bring it
        // back to zero and free it.
        ZemRetain(t);
        ZemRelease(t);
        return s;
    }
};

const char *const emoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

TEST_F(ZemTextTest, MakersRegisterUnretainedTexts)
{
    ZemText t = ZemText_make("abc");
    // Read while t is still alive; the own call two lines down frees it.
    EXPECT_EQ(ZemHeap_getReferenceCount(t), 0);
    EXPECT_STREQ(t, "abc");
    EXPECT_EQ(own(t), "abc");
    // Null input yields an empty text, not a null one: a null would show up here as "<null>".
    EXPECT_EQ(own(ZemText_make(nullptr)), "");
    EXPECT_EQ(own(ZemText_makeWithMaxLength("abcdef", 3)), "abc");
    // The limit is an upper bound only. The limit is 5, but the NUL after "ab" ends the text at
    // two bytes.
    EXPECT_EQ(own(ZemText_makeWithMaxLength("ab\0cd", 5)), "ab");
    EXPECT_EQ(own(ZemText_makeWithMaxLength(nullptr, 4)), "");
    // Exactly n readable bytes, no NUL among them: nothing beyond them is read.
    char *exact = static_cast<char *>(malloc(3));
    // The block holds three bytes and no terminator, so a read of a fourth byte would leave the
    // allocation, which a memory checker can report.
    memcpy(exact, "xyz", 3);
    EXPECT_EQ(own(ZemText_makeWithMaxLength(exact, 3)), "xyz");
    // The buffer still belongs to the caller after the call.
    free(exact);
}

TEST_F(ZemTextTest, MakeFromDataValidatesUtf8)
{
    // The bytes sit in a vector because some samples contain a NUL, and count is separate so that
    // it can be smaller than the vector: {'a','b','c'} with 2 gives "ab". A malformed sequence
    // such as C3 28, where 28 is no continuation byte, rejects the whole input, whereas E2 82, cut
    // off by the end of the data, is kept as it is. A count of 0 gives null, not an empty text.
    struct Case {
        std::vector<unsigned char> bytes;
        unsigned long count;
        const char *expected;  // null: no text
    } cases[] = {
        {{0xC3, 0x28}, 2, nullptr},
        {{0xE2, 0x82}, 2, "\xE2\x82"},  // an unfinished sequence is kept
        {{'a', 'b', 0, 'c', 'd'}, 5, "ab"},
        {{'a', 'b', 0, 0xFF, 0xFF}, 5, "ab"},    // the walk stops at the NUL
        {{0xC0, 0xAF}, 2, nullptr},              // overlong
        {{0xED, 0xA0, 0x80}, 3, nullptr},        // a surrogate
        {{0xF4, 0x90, 0x80, 0x80}, 4, nullptr},  // beyond U+10FFFF
        {{0xC3, 0xA9}, 2, "\xC3\xA9"},
        {{'a', 'b', 'c'}, 2, "ab"},
        {{'a'}, 0, nullptr},
    };
    for (const Case &c : cases) {
        ZemText t = ZemText_makeFromData(c.bytes.data(), c.count);
        // Null is compared as a pointer, so own is reached only where a text is expected.
        if (!c.expected)
            EXPECT_EQ(t, nullptr);
        else
            EXPECT_EQ(own(t), c.expected);
    }
    EXPECT_EQ(ZemText_makeFromData(nullptr, 3), nullptr);
}

TEST_F(ZemTextTest, LengthsCountUtf16Units)
{
    // No normalisation takes place: é as one code point is 1, but e followed by a combining accent
    // is 2. Malformed text has length 0 as a whole, so the valid "a" in "a\xFF" does not count
    // either. U+2026 takes three bytes and still counts as 1.
    struct Case {
        const char *text;
        uint64_t length;
    } cases[] = {
        {"", 0},      {"abc", 3},      {"\xC3\xA9", 1},     {"e\xCC\x81", 2},    {emoji, 2},
        {"a\xFF", 0}, {"\xE2\x82", 0}, {"\xED\xA0\x80", 0}, {"\xE2\x80\xA6", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZemText_length(c.text), c.length) << c.text;
    EXPECT_EQ(ZemText_length(nullptr), 0u);
    // The same emoji is 4 bytes here and 2 units in the table above; the two measures must not be
    // mixed.
    EXPECT_EQ(ZemText_byteCount(emoji), 4u);
    EXPECT_EQ(ZemText_byteCount(nullptr), 0u);
    EXPECT_TRUE(ZemText_isEmpty(nullptr));
    EXPECT_TRUE(ZemText_isEmpty(""));
    EXPECT_TRUE(ZemText_isPopulated(" "));
}

TEST_F(ZemTextTest, JsonForms)
{
    // A null text becomes the bare JSON word null, an empty one becomes a pair of quotes, so the
    // two stay distinct in JSON.
    EXPECT_EQ(take(ZemText_getString(nullptr)), "null");
    EXPECT_EQ(take(ZemText_getString("")), "\"\"");
    const char *samples[] = {"a/b", "quote \" and \\", "tab\tnew\nline", "\xC3\xA9", emoji, "\x01"};
    for (const char *s : samples) {
        // The expected text is produced by json-c itself, so the escaping has to agree with that
        // library byte for byte.
        std::string expected = zemtest::jsonTextOf(json_object_new_string(s));
        std::string text = take(ZemText_getString(s));
        EXPECT_EQ(text, expected);
        // The round trip: parsing the JSON form must give back the sample.
        EXPECT_EQ(own(ZemText_makeFromString(text.c_str())), s);
    }
    // Spelled out by hand, since the loop above would also pass if both sides changed how they
    // escape the slash.
    EXPECT_EQ(take(ZemText_getString("a/b")), "\"a\\/b\"");
    // Only a JSON string turns into a text. Valid JSON of another type and input that does not
    // parse both answer null.
    for (const char *json : {"null", "3", "true", "[\"a\"]", "{\"a\":\"b\"}", "", "not json"})
        EXPECT_EQ(ZemText_makeFromString(json), nullptr) << json;
    EXPECT_EQ(ZemText_makeFromJson(nullptr), nullptr);
    EXPECT_EQ(ZemText_getJson(nullptr), nullptr);
}

TEST_F(ZemTextTest, Summaries)
{
    EXPECT_EQ(take(ZemText_getSummary("a<b & c")), "<code>a&lt;b &amp; c</code>");
    // Empty and null texts share one placeholder, so a summary does not tell them apart.
    EXPECT_EQ(take(ZemText_getSummary("")), "<code>&#0;</code>");
    EXPECT_EQ(take(ZemText_getSummary(nullptr)), "<code>&#0;</code>");
    std::string long_(2000, 'x');
    // The limit of 1024 applies to the text alone; the ellipsis (U+2026) and the tags come on top.
    EXPECT_EQ(take(ZemText_getSummary(long_.c_str())), "<code>" + std::string(1024, 'x') + "\xE2\x80\xA6</code>");
    // The cut at 1024 units falls inside a surrogate pair: the pair is left out whole.
    std::string pairs = std::string(1023, 'x') + emoji + "tail";
    // The emoji takes units 1024 and 1025. Only its first half would fit, so 1023 units remain
    // before the ellipsis.
    EXPECT_EQ(take(ZemText_getSummary(pairs.c_str())), "<code>" + std::string(1023, 'x') + "\xE2\x80\xA6</code>");
}

TEST_F(ZemTextTest, FormatMeasuresThenWrites)
{
    EXPECT_EQ(take(ZemText_format("%s-%d-%.2f", "a", 42, 1.5)), "a-42-1.50");
    EXPECT_EQ(take(ZemText_format("%s", "")), "");
    std::string big(5000, 'q');
    // The result has 5002 bytes, which shows that long output is not cut to a small fixed buffer.
    EXPECT_EQ(take(ZemText_format("<%s>", big.c_str())), "<" + big + ">");
    // Supplies a null pointer at run time, provided the variable is unset; a literal null for %s
    // could draw a compiler warning. The "(null)" expected below is what common C libraries print,
    // not something the C standard promises.
    const char *none = getenv("ZEM_TEST_VARIABLE_THAT_IS_NEVER_SET");
    EXPECT_EQ(take(ZemText_format("%s", none)), "(null)");
}

// A substring covers positions start to start + length - 1, and the part of that span outside the
// text is dropped. So "hello" with 0, 3 asks for positions 0, 1 and 2, of which 1 and 2 exist,
// giving "he"; with -5, 8 the span runs from -5 to 2 and gives "he" again. A zero or negative
// length gives an empty text.
TEST_F(ZemTextTest, Substring)
{
    // The rows with INT32_MAX need arithmetic wider than 32 bits: 2 + INT32_MAX does not fit in an
    // int32_t, yet the answer must be "ello". In "a", emoji, "b" the emoji holds positions 2 and
    // 3, and "b" holds 4. Some literals are split because a hex escape swallows the hex digits
    // that follow, so "\x80b" would not mean byte 80 and then b.
    struct Case {
        const char *text;
        int32_t start, length;
        const char *expected;
    } cases[] = {
        {"hello", 0, 3, "he"},
        {"hello", 4, 10, "lo"},
        {"hello", 6, 1, ""},
        {"hello", 2, -1, ""},
        {"hello", 1, 5, "hello"},
        {"hello", -5, 8, "he"},
        {"hello", 3, 0, ""},
        {"hello", INT32_MIN, INT32_MAX, ""},
        {"hello", 2, INT32_MAX, "ello"},
        {"a\xFF", 1, 1, ""},
        {"\xC3\xA9t\xC3\xA9", 2, 2, "t\xC3\xA9"},
        // Spans that touch half of a surrogate pair take the whole character.
        {"a\xF0\x9F\x98\x80"
         "b",
         2, 1, "\xF0\x9F\x98\x80"},
        {"a\xF0\x9F\x98\x80"
         "b",
         3, 1, "\xF0\x9F\x98\x80"},
        {"a\xF0\x9F\x98\x80"
         "b",
         3, 2,
         "\xF0\x9F\x98\x80"
         "b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(own(ZemText_substring(c.text, c.start, c.length)), c.expected)
            << c.text << " " << c.start << " " << c.length;
    // Null is treated like an empty text, so the result is a new text and has to be freed.
    EXPECT_EQ(own(ZemText_substring(nullptr, 1, 1)), "");
}

TEST_F(ZemTextTest, InsertAndRemove)
{
    // The insertion goes before the unit at position. Positions below 1 are taken as the front and
    // those past the end as the end, so "abc" with 4 and with 99 both append.
    struct Insert {
        const char *text;
        int32_t position;
        const char *insertion, *expected;
    } inserts[] = {
        {"abc", 3, "X", "abXc"},  {"abc", 4, "X", "abcX"},
        {"abc", 0, "X", "Xabc"},  {"abc", 1, "X", "Xabc"},
        {"abc", -9, "X", "Xabc"}, {"abc", 99, "X", "abcX"},
        {"", 1, "X", "X"},        {"a\xF0\x9F\x98\x80", 3, "X", "aX\xF0\x9F\x98\x80"},  // inside a pair: before it
    };
    for (const Insert &c : inserts)
        EXPECT_EQ(own(ZemText_insert(c.text, c.position, c.insertion)), c.expected) << c.position;
    // A null side answers the other side itself.
    ZemText abc = ZemText_make("abc");
    // Pointers are compared here: no new text is made, so abc remains the one thing to free, and
    // that happens once, after both checks.
    EXPECT_EQ(ZemText_insert(abc, 2, nullptr), abc);
    EXPECT_EQ(ZemText_insert(nullptr, 2, abc), abc);
    own(abc);

    // The removed span follows the substring rule: "abcdef" with 0, 3 covers 0, 1 and 2, so just
    // "ab" goes. A span wholly before or after the text removes nothing, as with -1, 2, which
    // covers -1 and 0.
    struct Remove {
        const char *text;
        int32_t start, count;
        const char *expected;
    } removes[] = {
        {"abcdef", 0, 3, "cdef"},
        {"abc", 2, 0, "abc"},
        {"abcdef", 2, 2, "adef"},
        {"abcdef", 5, 99, "abcd"},
        {"abc", 4, 1, "abc"},
        {"abc", -1, 2, "abc"},
        {"abc", 1, INT32_MAX, ""},
        {"abc", INT32_MIN, INT32_MAX, "abc"},
        {"a\xF0\x9F\x98\x80"
         "b",
         3, 1, "ab"},  // half a pair removes the character
        {"a\xF0\x9F\x98\x80"
         "b",
         2, 1, "ab"},
    };
    for (const Remove &c : removes)
        EXPECT_EQ(own(ZemText_removeAt(c.text, c.start, c.count)), c.expected) << c.text << " " << c.start;
    // Reuses abc for a fresh text, the earlier one having been freed above. Removing nothing still
    // allocates, so copy and abc are freed separately.
    ZemText copy = ZemText_removeAt(abc = ZemText_make("abc"), 2, 0);
    EXPECT_NE(copy, abc);  // a new copy
    own(copy);
    own(abc);
    EXPECT_EQ(own(ZemText_removeAt(nullptr, 1, 1)), "");
}

TEST_F(ZemTextTest, Split)
{
    // With includeEmpty, n separators give n + 1 parts, so "," gives two empty ones; without it
    // the empty parts are dropped. An empty separator splits the text into characters. An empty
    // text has no parts, even when empty ones are wanted.
    struct Case {
        const char *text, *separator;
        bool includeEmpty;
        std::vector<std::string> parts;
    } cases[] = {
        {"a,,b", ",", true, {"a", "", "b"}},
        {"a,,b", ",", false, {"a", "b"}},
        {",a,", ",", true, {"", "a", ""}},
        {",a,", ",", false, {"a"}},
        {"ab", "", false, {"a", "b"}},
        {"", ",", true, {}},
        {"", "", true, {}},
        {"a--b--", "--", true, {"a", "b", ""}},
        {"abc", "x", true, {"abc"}},
        {",", ",", true, {"", ""}},
        {"a\xF0\x9F\x98\x80"
         "b",
         "",
         false,
         {"a", "\xF0\x9F\x98\x80", "b"}},  // pairs stay whole
        {"\xC3\xA9|\xC3\xA9", "|", false, {"\xC3\xA9", "\xC3\xA9"}},
    };
    for (const Case &c : cases) {
        // The odd starting value shows whether the call wrote the count, which matters most for
        // the rows that expect zero parts.
        size_t count = 99;
        ZemText *parts = ZemText_split(c.text, c.separator, c.includeEmpty, &count);
        // An empty result is still a real array; null is kept for the failures tested below. The
        // assertion also guards the indexing that follows.
        ASSERT_NE(parts, nullptr);
        std::vector<std::string> got;
        for (size_t i = 0; i < count; ++i)
            got.push_back(own(parts[i]));
        // Two levels of ownership: each part is a text of its own, freed by own, and the array
        // that held them is a plain malloc block.
        free(parts);
        EXPECT_EQ(got, c.parts) << c.text << " at " << c.separator;
    }
    size_t count = 99;
    EXPECT_EQ(ZemText_split(nullptr, ",", true, &count), nullptr);
    EXPECT_EQ(ZemText_split("a", nullptr, true, &count), nullptr);
    EXPECT_EQ(ZemText_split("a\xFF", ",", true, &count), nullptr);
    // The three failed calls leave the caller's count untouched, so it must not be read after a
    // null result.
    EXPECT_EQ(count, 99u);
}

TEST_F(ZemTextTest, AppendSkipsNullAndInvalid)
{
    ZemText texts[] = {"a", nullptr, "b\xFF", "c"};
    // The item "b\xFF" is dropped whole; its valid "b" is not salvaged.
    EXPECT_EQ(own(ZemText_append(texts, 4)), "ac");
    EXPECT_EQ(ZemText_append(texts, 0), nullptr);
    ZemText nulls[] = {nullptr};
    // One null item gives an empty text, while a count of zero, just above, gives null.
    EXPECT_EQ(own(ZemText_append(nulls, 1)), "");
}

TEST_F(ZemTextTest, ReplaceTrimTruncate)
{
    // Matches are taken from left to right without overlap: in "aaa" the first "aa" becomes "b"
    // and the single "a" left over stays, giving "ba". Matching goes by canonical equivalence and
    // must end on a character boundary, so "cafe" is not found where its e carries a combining
    // accent. A null replacement deletes the match, and an empty search text changes nothing.
    struct Replace {
        const char *text, *find, *with, *expected;
    } replaces[] = {
        {"aaa", "aa", "b", "ba"},
        {"abcabc", "b", "XY", "aXYcaXYc"},
        {"abc", "", "X", "abc"},
        {"abc", "b", nullptr, "ac"},
        {"Abc", "a", "x", "Abc"},                         // case-sensitive
        {"caf\xC3\xA9!", "cafe\xCC\x81", "tea", "tea!"},  // canonically equivalent
        {"cafe\xCC\x81!", "caf\xC3\xA9", "tea", "tea!"},
        {"cafe\xCC\x81", "cafe", "X", "cafe\xCC\x81"},  // not at a character boundary
        {emoji, "\xF0\x9F\x98\x80", "!", "!"},
        {"xa\xCC\x81\xCC\xA3y", "a\xCC\xA3\xCC\x81", "-", "x-y"},  // reordered marks match
        {"\xC3\xA9\xC3\xA9\xC3\xA9",
         "e\xCC\x81"
         "e\xCC\x81",
         "X", "X\xC3\xA9"},
    };
    for (const Replace &c : replaces)
        EXPECT_EQ(own(ZemText_replace(c.text, c.find, c.with)), c.expected) << c.text;
    EXPECT_EQ(ZemText_replace(nullptr, "a", "b"), nullptr);
    ZemText t = ZemText_make("abc");
    // In these three calls nothing can be replaced, as an argument is null or malformed, and t
    // itself comes back. It must not go through own here, since it is used again until the end of
    // the test.
    EXPECT_EQ(ZemText_replace(t, nullptr, "b"), t);
    EXPECT_EQ(ZemText_replace(t, "b", "\xFF"), t);
    EXPECT_EQ(ZemText_replace(t, "\xFF", "x"), t);

    EXPECT_EQ(own(ZemText_trim(" \tx y \n")), "x y");
    EXPECT_EQ(own(ZemText_trim("   ")), "");
    EXPECT_EQ(own(ZemText_trim("\xC2\xA0x\xC2\xA0")), "\xC2\xA0x\xC2\xA0");  // multi-byte spaces stay
    EXPECT_EQ(ZemText_trim(nullptr), nullptr);

    // The last argument picks the end that is cut: 1 keeps the first units, 0 keeps the last ones.
    // The limit counts the kept units only, so a limit of 3 gives three letters plus the ellipsis.
    EXPECT_EQ(own(ZemText_truncateWithEllipsis("abcdef", 3, 1)), "abc\xE2\x80\xA6");
    EXPECT_EQ(own(ZemText_truncateWithEllipsis("abcdef", 3, 0)), "\xE2\x80\xA6"
                                                                 "def");
    EXPECT_EQ(own(ZemText_truncateWithEllipsis("abcdef", 0, 1)), "\xE2\x80\xA6");
    EXPECT_EQ(own(ZemText_truncateWithEllipsis(nullptr, 3, 1)), "");
    // Three units fit a limit of 3, so no text is made. A negative limit, below, also leaves the
    // text alone.
    EXPECT_EQ(ZemText_truncateWithEllipsis(t, 3, 1), t);  // the argument itself
    EXPECT_EQ(ZemText_truncateWithEllipsis(t, -1, 1), t);
    // A pair that does not fit whole is left out, at either end.
    EXPECT_EQ(own(ZemText_truncateWithEllipsis("a\xF0\x9F\x98\x80"
                                               "b",
                                               2, 1)),
              "a\xE2\x80\xA6");
    EXPECT_EQ(own(ZemText_truncateWithEllipsis("a\xF0\x9F\x98\x80"
                                               "b",
                                               2, 0)),
              "\xE2\x80\xA6"
              "b");
    own(t);
}

// Results are positions starting at 1, with 0 for no match. The last argument of the
// first-occurrence search says which match is wanted, and matches may overlap: "aaa" holds "aa" at
// 1 and at 2, so the third search finds none. Asking for match 0 acts like asking for 1.
TEST_F(ZemTextTest, Search)
{
    EXPECT_EQ(ZemText_findFirstOccurrence("aaa", "aa", 1), 1u);
    EXPECT_EQ(ZemText_findFirstOccurrence("aaa", "aa", 2), 2u);
    EXPECT_EQ(ZemText_findFirstOccurrence("aaa", "aa", 3), 0u);
    EXPECT_EQ(ZemText_findFirstOccurrence("aaa", "aa", 0), 1u);
    EXPECT_EQ(ZemText_findLastOccurrence("aaa", "aa"), 2u);
    // An empty or null needle is found at 1, whichever match is asked for; searched from the end
    // it is found just past the last unit, 3 + 1 = 4.
    EXPECT_EQ(ZemText_findFirstOccurrence("aaa", "", 3), 1u);
    EXPECT_EQ(ZemText_findFirstOccurrence("aaa", nullptr, 3), 1u);
    EXPECT_EQ(ZemText_findLastOccurrence("aaa", ""), 4u);
    EXPECT_EQ(ZemText_findLastOccurrence(nullptr, ""), 1u);
    EXPECT_EQ(ZemText_findFirstOccurrence(nullptr, "a", 1), 0u);
    EXPECT_EQ(ZemText_findFirstOccurrence("a", "aa", 1), 0u);
    // x is at 1, the emoji takes 2 and 3, so y is at 4.
    EXPECT_EQ(ZemText_findFirstOccurrence("x\xF0\x9F\x98\x80y", "y", 1), 4u);
    EXPECT_EQ(ZemText_findFirstOccurrence("caf\xC3\xA9 cafe\xCC\x81", "\xC3\xA9", 1), 4u);
    // Each candidate is as many units as the needle: a decomposed é is two units.
    EXPECT_EQ(ZemText_findLastOccurrence("caf\xC3\xA9 cafe\xCC\x81", "\xC3\xA9"), 4u);
    // The two-unit needle fails at 4, where é and the space are compared with it, and matches e
    // plus accent at 9.
    EXPECT_EQ(ZemText_findFirstOccurrence("caf\xC3\xA9 cafe\xCC\x81", "e\xCC\x81", 1), 9u);
    EXPECT_EQ(ZemText_findFirstOccurrence("\xEF\xBC\xA1"
                                          "B",
                                          "AB", 1),
              1u);  // width-insensitive
}

TEST_F(ZemTextTest, EqualityAndOrder)
{
    // Equality ignores canonical differences and character width, but not case, and it does not
    // unfold ligatures. Null equals null only, not the empty text.
    struct Case {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {nullptr, nullptr, true},
        {nullptr, "", false},
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"\xC3\xA9", "e\xCC\x81", true},         // precomposed and decomposed
        {"\xEF\xBC\xA1", "A", true},             // full-width A
        {"\xEF\xBD\xB6", "\xE3\x82\xAB", true},  // half-width katakana ka
        {"\xEF\xAC\x81", "fi", false},           // a ligature is not a width form
        {"A", "a", false},
        {"a\xCC\x81\xCC\xA3", "a\xCC\xA3\xCC\x81", true},    // marks of different classes reorder
        {"a\xCC\x81\xCC\x88", "a\xCC\x88\xCC\x81", false},   // marks of one class do not
        {"\xEA\xB0\x80", "\xE1\x84\x80\xE1\x85\xA1", true},  // a Hangul syllable and its jamo
        {"\xE2\x84\xAB", "\xC3\x85", true},                  // the Angstrom sign and A with ring
        {"x\xEF\xBC\xA1y", "x\xEF\xBC\xA2y", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZemText_areEqual(c.a, c.b), c.equal) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
    ZemText invalid = ZemText_make("a\xFF");
    EXPECT_TRUE(ZemText_areEqual(invalid, invalid));  // invalid text equals only itself
    // Same bytes at another address: this separates comparison by pointer from comparison by
    // content.
    std::string sameBytes = invalid;
    EXPECT_FALSE(ZemText_areEqual(invalid, sameBytes.c_str()));
    own(invalid);

    // Null sorts after a text and is not less than another null.
    EXPECT_TRUE(ZemText_isLessThan("b", nullptr));
    EXPECT_FALSE(ZemText_isLessThan(nullptr, "b"));
    EXPECT_FALSE(ZemText_isLessThan(nullptr, nullptr));
    EXPECT_TRUE(ZemText_isLessThan("a", "b"));
    // Case-sensitive order puts "B" before "a"; ignoring case, the answer below turns round.
    EXPECT_TRUE(ZemText_isLessThan("B", "a"));
    EXPECT_FALSE(ZemText_isLessThanCaseInsensitive("B", "a"));
    EXPECT_TRUE(ZemText_isLessThanCaseInsensitive("a", "B"));
    // Malformed text does not compare as less, although "a" alone would sort before "b".
    EXPECT_FALSE(ZemText_isLessThan("a\xFF", "b"));
    // Canonically equal texts are not less than one another, in line with the equality test above.
    EXPECT_FALSE(ZemText_isLessThan("\xC3\xA9", "e\xCC\x81"));
    EXPECT_TRUE(ZemText_isLessThanNumeric("9", "10"));
    // As text "9" sorts after "10", as numbers before it, so the two functions have to disagree on
    // this pair.
    EXPECT_FALSE(ZemText_isLessThan("9", "10") == ZemText_isLessThanNumeric("9", "10"));
    // The opposite of the plain order above, where null comes last.
    EXPECT_TRUE(ZemText_isLessThanNumeric(nullptr, "1"));
    EXPECT_FALSE(ZemText_isLessThanNumeric("\"nan\"", "1"));
}

TEST_F(ZemTextTest, Compare)
{
    // Bundles the kind of comparison with the case flag. In the calls below the text comes first
    // and the pattern last.
    auto match = [](ZemTextComparisonType type, bool matchCase) { return ZemTextMatch{type, matchCase}; };
    const char *hw = "Hello World";
    EXPECT_TRUE(ZemText_compare(hw, match(ZemTextComparison_Contains, false), "WORLD"));
    EXPECT_FALSE(ZemText_compare(hw, match(ZemTextComparison_Contains, true), "WORLD"));
    EXPECT_TRUE(ZemText_compare(hw, match(ZemTextComparison_Contains, true), ""));
    // Null text and null pattern behave like empty ones here: the empty pattern is contained, "a"
    // is not.
    EXPECT_TRUE(ZemText_compare(nullptr, match(ZemTextComparison_Contains, true), nullptr));
    EXPECT_FALSE(ZemText_compare(nullptr, match(ZemTextComparison_Contains, true), "a"));
    EXPECT_TRUE(ZemText_compare(hw, match(ZemTextComparison_EndsWith, true), ""));
    EXPECT_TRUE(ZemText_compare(hw, match(ZemTextComparison_EndsWith, true), "World"));
    EXPECT_FALSE(ZemText_compare(hw, match(ZemTextComparison_EndsWith, true), "Hello"));
    EXPECT_TRUE(ZemText_compare(hw, match(ZemTextComparison_BeginsWith, false), "hello"));
    EXPECT_FALSE(ZemText_compare("He", match(ZemTextComparison_BeginsWith, true), "Hello"));
    EXPECT_FALSE(ZemText_compare("lo", match(ZemTextComparison_EndsWith, true), "Hello"));
    // A pattern longer than the text can still be the same characters, decomposed.
    EXPECT_TRUE(ZemText_compare("\xC3\xA9", match(ZemTextComparison_EndsWith, true), "e\xCC\x81"));
    EXPECT_TRUE(ZemText_compare("\xC3\xA9", match(ZemTextComparison_BeginsWith, true), "e\xCC\x81"));
    // The end compared is as many units as the pattern: here the combining mark alone.
    EXPECT_FALSE(ZemText_compare("cafe\xCC\x81", match(ZemTextComparison_EndsWith, true), "\xC3\xA9"));
    EXPECT_TRUE(ZemText_compare(hw, match(ZemTextComparison_Equals, false), "hello world"));
    EXPECT_FALSE(ZemText_compare(hw, match(ZemTextComparison_Equals, true), "hello world"));
    EXPECT_TRUE(ZemText_compare(hw, match(ZemTextComparison_MatchesWildcard, true), "H*d"));
    EXPECT_FALSE(ZemText_compare(hw, match(ZemTextComparison_MatchesWildcard, true), "h*d"));
    EXPECT_TRUE(ZemText_compare(hw, match(ZemTextComparison_MatchesWildcard, false), "h*D"));
    // The asterisk also crosses a slash, unlike in shell path matching.
    EXPECT_TRUE(ZemText_compare("a/b", match(ZemTextComparison_MatchesWildcard, true), "a*b"));
    // A question mark stands for one character, not one byte: é takes two bytes.
    EXPECT_TRUE(ZemText_compare("\xC3\xA9t\xC3\xA9", match(ZemTextComparison_MatchesWildcard, true), "?t?"));
    EXPECT_TRUE(ZemText_compare("", match(ZemTextComparison_MatchesWildcard, true), nullptr));
    EXPECT_FALSE(ZemText_compare("a", match(ZemTextComparison_MatchesWildcard, true), ""));
    // A regular expression may match anywhere in the text; covering the whole text takes explicit
    // anchors, as in the next line.
    EXPECT_TRUE(ZemText_compare(hw, match(ZemTextComparison_MatchesRegEx, true), "o W"));
    EXPECT_TRUE(ZemText_compare(hw, match(ZemTextComparison_MatchesRegEx, true), "^H.*d$"));
    EXPECT_FALSE(ZemText_compare(hw, match(ZemTextComparison_MatchesRegEx, true), "^W"));
    EXPECT_TRUE(ZemText_compare(nullptr, match(ZemTextComparison_MatchesRegEx, true), ""));
    EXPECT_TRUE(ZemText_compare(nullptr, match(ZemTextComparison_MatchesRegEx, true), "^$"));
    // A value outside the tested kinds of comparison simply answers false.
    EXPECT_FALSE(ZemText_compare(hw, match(static_cast<ZemTextComparisonType>(9), true), "x"));
    // Must stay ahead of the broken pattern below: it shows that the comparisons so far, the
    // unknown kind included, logged nothing.
    EXPECT_TRUE(log.lines.empty());
    // The unclosed parenthesis does not compile. The caller sees an ordinary false, and only the
    // log tells it from a failed match.
    EXPECT_FALSE(ZemText_compare(hw, match(ZemTextComparison_MatchesRegEx, true), "("));
    ASSERT_EQ(log.lines.size(), 1u);
    // rfind with position 0 tests for a prefix. The rest of the message is left open because it
    // comes from the regular expression library.
    EXPECT_EQ(log.lines[0].rfind("Error compiling regular expression: ", 0), 0u) << log.lines[0];
}

TEST_F(ZemTextTest, WildcardMatchingLeavesTheThreadLocale)
{
    locale_t mine = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    ASSERT_NE(mine, static_cast<locale_t>(nullptr));
    // uselocale returns the locale that was active before, which is kept to be restored.
    locale_t before = uselocale(mine);
    EXPECT_TRUE(ZemText_compare("abc", ZemTextMatch{ZemTextComparison_MatchesWildcard, true}, "a*"));
    // A null argument only queries the thread's locale, so the check itself changes nothing.
    EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), mine);
    // The thread must leave this locale before it is freed, as using a freed locale is undefined.
    uselocale(before);
    freelocale(mine);  // still ours: the match did not free it
    EXPECT_TRUE(ZemText_compare("abc", ZemTextMatch{ZemTextComparison_MatchesWildcard, true}, "a*"));
    // The second round covers the thread's original setting, which is the special handle
    // LC_GLOBAL_LOCALE if no thread locale was ever set.
    EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), before);
}

TEST_F(ZemTextTest, ChangeCase)
{
    // The first-letter modes also lowercase the remaining letters, so "STRASSE. OK" becomes
    // "Strasse. Ok". Case mapping can lengthen the text: in "ßßß. ß" the first ß turns into "Ss",
    // which moves the second sentence start from unit 6 to unit 7, and the right letter must still
    // be raised. An unknown mode leaves the content as it is.
    struct Case {
        const char *text;
        ZemTextCase textCase;
        const char *expected;
    } cases[] = {
        {"hello. how are you? fine", ZemTextCase_UppercaseFirstLetterSentence, "Hello. How are you? Fine"},
        {"HELLO WORLD", ZemTextCase_UppercaseFirstLetterWord, "Hello World"},
        {"HeLLo", ZemTextCase_LowercaseAll, "hello"},
        {"HeLLo", ZemTextCase_UppercaseAll, "HELLO"},
        {"\xC3\x89T\xC3\x89", ZemTextCase_LowercaseAll, "\xC3\xA9t\xC3\xA9"},
        {"stra\xC3\x9F"
         "e",
         ZemTextCase_UppercaseAll, "STRASSE"},
        // Case forms that change length do not shift or overrun the sentence starts.
        {"STRASSE. OK", ZemTextCase_UppercaseFirstLetterSentence, "Strasse. Ok"},
        {"stra\xC3\x9F"
         "e. ok \xC3\x9F. \xC3\x9F"
         "a",
         ZemTextCase_UppercaseFirstLetterSentence,
         "Stra\xC3\x9F"
         "e. Ok \xC3\x9F. Ssa"},
        {"\xC3\x9F\xC3\x9F\xC3\x9F. \xC3\x9F", ZemTextCase_UppercaseFirstLetterSentence, "Ss\xC3\x9F\xC3\x9F. Ss"},
        {"\xF0\x90\x90\xA8. \xF0\x90\x90\xA8", ZemTextCase_UppercaseFirstLetterSentence,
         "\xF0\x90\x90\x80. \xF0\x90\x90\x80"},  // Deseret: letters outside the BMP
        {"", ZemTextCase_UppercaseFirstLetterSentence, ""},
        {"abc", static_cast<ZemTextCase>(7), "abc"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(own(ZemText_changeCase(c.text, c.textCase)), c.expected) << c.text << " " << c.textCase;
    EXPECT_EQ(ZemText_changeCase(nullptr, ZemTextCase_UppercaseAll), nullptr);
}

TEST_F(ZemTextTest, Utf32)
{
    // The last two values, a lone surrogate and one beyond U+10FFFF, are not valid characters;
    // each becomes a question mark instead of failing the call.
    uint32_t values[] = {'a', 0xE9, 0x1F600, 0xD800, 0x110000};
    EXPECT_EQ(own(ZemText_makeFromUtf32(values, 5)), "a\xC3\xA9\xF0\x9F\x98\x80??");
    EXPECT_EQ(own(ZemText_makeFromUtf32(values, 0)), "");
    uint64_t count = 99;
    uint32_t *back = ZemText_getUtf32Values("a\xC3\xA9\xF0\x9F\x98\x80", &count);
    // Stops the test on a wrong count, before the array is indexed.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(back[0], 'a');
    EXPECT_EQ(back[1], 0xE9u);
    EXPECT_EQ(back[2], 0x1F600u);
    free(back);
    // With no values there is no array either: the result is null and the count is set to 0,
    // unlike in split, which leaves its count alone on failure.
    EXPECT_EQ(ZemText_getUtf32Values("", &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ZemText_getUtf32Values("\xFF", &count), nullptr);
    EXPECT_EQ(own(ZemText_makeFromMacRoman("caf\x8E")), "caf\xC3\xA9");
    EXPECT_EQ(ZemText_makeFromMacRoman(nullptr), nullptr);
}

TEST_F(ZemTextTest, ModuleDescription)
{
    // Parsed and written out again, so the spacing inside the constant does not matter, while its
    // keys, values and their order do.
    json_object *js = json_tokener_parse(ZemText__moduleDetails);
    ASSERT_NE(js, nullptr);
    EXPECT_EQ(zemtest::jsonTextOf(js),
              "{\"title\":\"Text\",\"description\":\"A Unicode (UTF-8) text string.\","
              "\"keywords\":[\"char *\",\"character\"],\"version\":\"1.0.0\",\"dependencies\":"
              "[\"Carbon.framework\",\"ZemInteger\",\"ZemReal\",\"ZemTextCase\",\"ZemList_ZemInteger\","
              "\"ZemList_ZemText\"]}");
}

TEST_F(ZemTextTest, AppendWithSeparator)
{
    // Null items count as empty ones: kept, they still bring their separators, giving "-a-".
    // Malformed items differ: the text is left out but both separators stay, even without
    // includeEmpty, hence "a++c". If no item remains the result is null, whereas one kept empty
    // item gives an empty text.
    struct Case {
        std::vector<const char *> items;
        const char *separator;
        bool includeEmpty;
        const char *expected;  // null: no text
    } cases[] = {
        {{"a", "", "b"}, ", ", true, "a, , b"},
        {{"a", "", "b"}, ", ", false, "a, b"},
        {{""}, ", ", false, nullptr},
        {{""}, ", ", true, ""},
        {{nullptr, "a", nullptr}, "-", false, "a"},
        {{nullptr, "a", nullptr}, "-", true, "-a-"},
        {{"a", "b"}, nullptr, true, "ab"},
        {{"a", "b\xFF", "c"}, "+", false, "a++c"},  // an item that is not UTF-8 is left out
        {{}, ",", true, nullptr},
    };
    for (const Case &c : cases) {
        ZemList_ZemText list = ZemListCreate_ZemText();
        zemtest::Held hold(list);
        for (const char *item : c.items)
            ZemListAppendValue_ZemText(list, item ? ZemText_make(item) : nullptr);
        ZemText joined = ZemText_appendWithSeparator(list, c.separator, c.includeEmpty);
        if (c.expected)
            EXPECT_EQ(own(joined), c.expected);
        else
            EXPECT_EQ(joined, nullptr);
    }
    EXPECT_EQ(ZemText_appendWithSeparator(nullptr, ",", true), nullptr);
}

TEST_F(ZemTextTest, FindOccurrences)
{
    auto positions = [](ZemText text, ZemText needle) {
        std::vector<ZemInteger> found;
        ZemList_ZemInteger list = ZemText_findOccurrences(text, needle);
        // A null list is turned into {-1}, which is no valid position, so the checks below can
        // tell it from an empty list.
        if (!list)
            return std::vector<ZemInteger>{-1};
        zemtest::Held hold(list);
        // List positions start at 1, so the loop includes the count itself.
        for (uint64_t i = 1; i <= ZemListGetCount_ZemInteger(list); ++i)
            found.push_back(ZemListGetValue_ZemInteger(list, i));
        return found;
    };
    // Overlapping matches are both reported, unlike in replace, which consumes what it matched.
    EXPECT_EQ(positions("aaa", "aa"), (std::vector<ZemInteger>{1, 2}));
    // A search that ran and found nothing gives an empty list. The null cases further down are
    // those where no search applies: an empty or null text, an empty needle, a needle longer than
    // the text, or malformed text.
    EXPECT_EQ(positions("abc", "x"), (std::vector<ZemInteger>{}));
    EXPECT_EQ(positions("\xF0\x9F\x98\x80"
                        "a\xF0\x9F\x98\x80"
                        "a",
                        "a"),
              (std::vector<ZemInteger>{3, 6}));
    EXPECT_EQ(positions("", "a"), (std::vector<ZemInteger>{-1}));
    EXPECT_EQ(positions(nullptr, "a"), (std::vector<ZemInteger>{-1}));
    EXPECT_EQ(positions("a", ""), (std::vector<ZemInteger>{-1}));
    EXPECT_EQ(positions("a", "ab"), (std::vector<ZemInteger>{-1}));
    EXPECT_EQ(positions("a\xFF", "a"), (std::vector<ZemInteger>{-1}));
}

// Sets ICU's default locale, the current locale of case mapping, for one scope.
class DefaultLocale {
public:
    // The old default is copied before the body replaces it. ICU's default locale is process-wide,
    // so other threads see the change too while the object lives.
    explicit DefaultLocale(const char *name) : saved_(icu::Locale::getDefault())
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~DefaultLocale()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }

private:
    // Held by value, so it does not depend on ICU's own default object, which setDefault replaces.
    icu::Locale saved_;
};

TEST_F(ZemTextTest, CaseChangesFollowTheCurrentLocale)
{
    {
        // Lives in an inner block so that the old default is back before the English locale is
        // set.
        DefaultLocale turkish("tr");
        EXPECT_EQ(own(ZemText_changeCase("i", ZemTextCase_UppercaseAll)), "\xC4\xB0");  // dotted capital I
        EXPECT_EQ(own(ZemText_changeCase("\xC4\xB0", ZemTextCase_LowercaseAll)), "i");
        // Pure ASCII text is lowercased without the Turkish rule, which would give a dotless i.
        // The é in the next line is enough to bring the rule in.
        EXPECT_EQ(own(ZemText_changeCase("I", ZemTextCase_LowercaseAll)), "i");  // the ASCII path
        EXPECT_EQ(own(ZemText_changeCase("I\xC3\xA9", ZemTextCase_LowercaseAll)), "\xC4\xB1\xC3\xA9");  // dotless i
        EXPECT_EQ(own(ZemText_changeCase("istanbul. izmir", ZemTextCase_UppercaseFirstLetterSentence)),
                  "\xC4\xB0stanbul. \xC4\xB0zmir");
    }
    // Named explicitly, so that the results do not depend on the locale of the machine.
    DefaultLocale english("en_US");
    EXPECT_EQ(own(ZemText_changeCase("i", ZemTextCase_UppercaseAll)), "I");
    EXPECT_EQ(own(ZemText_changeCase("I\xC3\xA9", ZemTextCase_LowercaseAll)), "i\xC3\xA9");
    EXPECT_EQ(own(ZemText_changeCase("istanbul. izmir", ZemTextCase_UppercaseFirstLetterSentence)), "Istanbul. Izmir");
}

TEST_F(ZemTextTest, MatchingFromManyThreadsAtOnce)
{
    // Workers only count failures in this shared atomic, and the single expectation is made on the
    // main thread after the joins.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&wrong] {
            // Each thread has its own locale setting, so each worker notes its own and checks it
            // after each round.
            locale_t before = uselocale(static_cast<locale_t>(nullptr));
            for (int i = 0; i < 300; ++i) {
                std::string text = "item " + std::to_string(i) + " caf\xC3\xA9";
                bool ok =
                    ZemText_compare(text.c_str(), ZemTextMatch{ZemTextComparison_MatchesWildcard, true}, "item *") &&
                    ZemText_compare(text.c_str(), ZemTextMatch{ZemTextComparison_MatchesRegEx, false},
                                    "^ITEM [0-9]+") &&
                    !ZemText_compare(text.c_str(), ZemTextMatch{ZemTextComparison_MatchesWildcard, true}, "x*") &&
                    ZemText_compare(text.c_str(), ZemTextMatch{ZemTextComparison_EndsWith, false}, "CAF\xC3\x89");
                ZemText upper = ZemText_changeCase(text.c_str(), ZemTextCase_UppercaseFirstLetterSentence);
                // The null test comes before the index, and the character is read before the
                // release below frees the text.
                ok = ok && upper && upper[0] == 'I';
                ZemRetain(upper);
                ZemRelease(upper);
                if (!ok || uselocale(static_cast<locale_t>(nullptr)) != before)
                    ++wrong;
            }
        });
    }
    // The joins must come first: the workers hold a reference to wrong, and destroying a thread
    // that is still joinable ends the program.
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
