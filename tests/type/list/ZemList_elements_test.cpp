// The lists of booleans, integers, reals, texts and text cases on their real element types:
// JSON byte for byte as json-c writes the element forms, round trips, summaries, defaults,
// sorting and comparison with the elements' own orders, and text ownership.
#include "ListTestSupport.h"
#include "type/list/ZemList_ZemBoolean.h"
#include "type/list/ZemList_ZemInteger.h"
#include "type/list/ZemList_ZemReal.h"
#include "type/list/ZemList_ZemText.h"
#include "type/list/ZemList_ZemTextCase.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using listtest::jsonText;
using listtest::ListFixture;
using listtest::take;

namespace {

using ListElementsTest = ListFixture;

// NaN equals nothing, itself included, so the tests look for it with std::isnan or by its written
// form.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Builds a list in the given order and hands it over with one reference. The caller must release
// it exactly once, or the fixture reports a leak.
ZemList_ZemReal reals(const std::vector<double> &values)
{
    ZemList_ZemReal l = ZemListCreate_ZemReal();
    // A new list starts without a reference, so one is taken before the list is used.
    ZemList_ZemReal_retain(l);
    for (double v : values)
        ZemListAppendValue_ZemReal(l, v);
    return l;
}

// Copies the items out, so the result stays valid after the list is edited or released.
std::vector<double> contents(ZemList_ZemReal l)
{
    // The data pointer may be null when there is nothing to point at. The check turns that into an
    // empty vector instead of building a range from null.
    const double *d = ZemListGetData_ZemReal(l);
    return d ? std::vector<double>(d, d + ZemListGetCount_ZemReal(l)) : std::vector<double>{};
}

/// What json-c writes for an array of the items' own JSON forms.
template <class T>
std::string expectedJson(const std::vector<T> &items, json_object *(*form)(T))
{
    // The array takes over each form added to it, and jsonText gives the array back, so nothing is
    // freed here by hand. A null form becomes a JSON null in the array.
    json_object *array = json_object_new_array();
    for (const T &item : items)
        json_object_array_add(array, form(item));
    return jsonText(array);
}

// ---- reals ----

TEST_F(ListElementsTest, RealJsonIsJsonCsOwnText)
{
    // The values pick out the hard cases: 0.1 needs 17 digits to read back exactly, -0.0 must keep
    // its sign, the huge and tiny values need exponents, and NaN and the infinities have no JSON
    // number form.
    const std::vector<double> values = {1, 0.1, -0.0, 1e300, -2.5e-300, kNaN, kInf, -kInf, 3};
    ZemList_ZemReal l = reals(values);
    const std::string text = take(ZemList_ZemReal_getString(l));
    EXPECT_EQ(text, expectedJson<double>(values, ZemReal_getJson));
    // The prefix is 29 characters long: 5 for "[1.0,", 19 for the digits of 0.1, 1 for the comma
    // and 4 for "-0.0". It pins the text itself, where the comparison above would also pass if
    // both sides changed together.
    EXPECT_EQ(text.substr(0, 29), "[1.0,0.10000000000000001,-0.0");
    // Values that JSON numbers can't express are written as quoted strings, which the reader below
    // must turn back into reals.
    EXPECT_NE(text.find("\"nan\",\"inf\",\"-inf\""), std::string::npos) << text;

    // Reads the written text back and writes it again. Equal text alone could hide a value that
    // was changed the same way twice, so the items are compared as well.
    ZemList_ZemReal back = ZemList_ZemReal_makeFromString(text.c_str());
    ZemList_ZemReal_retain(back);
    EXPECT_EQ(take(ZemList_ZemReal_getString(back)), text) << "the round trip is byte-exact";
    const std::vector<double> got = contents(back);
    // A fatal check, since the loop below indexes both vectors with the same i.
    ASSERT_EQ(got.size(), values.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // Comparing bytes tells -0.0 from 0.0, which == would treat as equal. NaN gets its own
        // branch because its bits may change on the way through text.
        EXPECT_TRUE(std::memcmp(&got[i], &values[i], sizeof(double)) == 0 ||
                    (std::isnan(got[i]) && std::isnan(values[i])))
            << i;
    }
    ZemList_ZemReal_release(back);
    ZemList_ZemReal_release(l);
}

TEST_F(ListElementsTest, RealMakeFromJsonReadsEachElementAsAReal)
{
    // Elements that aren't numbers are converted, not dropped, so positions are kept: null becomes
    // 0 and the string "2.5" becomes 2.5.
    ZemList_ZemReal l = ZemList_ZemReal_makeFromString("[1,null,\"2.5\"]");
    ZemList_ZemReal_retain(l);
    EXPECT_EQ(contents(l), (std::vector<double>{1, 0, 2.5}));
    ZemList_ZemReal_release(l);
    // Two outcomes are kept apart: valid JSON that is not an array gives an empty list, while JSON
    // null, empty text and broken JSON give a null list.
    struct Row {
        const char *text;
        bool nullList;
    } rows[] = {{"5", false}, {"{}", false}, {"\"x\"", false}, {"null", true}, {"", true}, {"[", true}};
    for (const Row &row : rows) {
        ZemList_ZemReal r = ZemList_ZemReal_makeFromString(row.text);
        EXPECT_EQ(r == nullptr, row.nullList) << row.text;
        // Counting must work on a null list too, so this line runs for both outcomes.
        EXPECT_EQ(ZemListGetCount_ZemReal(r), 0u) << row.text;
        // The list comes back without a reference; taking one and dropping it is what frees it.
        if (r) {
            ZemList_ZemReal_retain(r);
            ZemList_ZemReal_release(r);
        }
    }
    EXPECT_EQ(take(ZemList_ZemReal_getString(nullptr)), "null");
}

TEST_F(ListElementsTest, RealSummaries)
{
    // A single item takes the singular "item", and a whole real is shown as 3, unlike its JSON
    // form 3.0.
    ZemList_ZemReal one = reals({3});
    EXPECT_EQ(take(ZemList_ZemReal_getSummary(one)), "List containing 1 item: <ul><li>3</li></ul>");
    // In a summary NaN stands as plain nan, without the quotes it has in JSON.
    ZemList_ZemReal two = reals({0.5, kNaN});
    EXPECT_EQ(take(ZemList_ZemReal_getSummary(two)), "List containing 2 items: <ul><li>0.5</li><li>nan</li></ul>");
    std::vector<double> many;
    // 25 items are more than a summary shows: the entries stop after the twentieth and one
    // ellipsis entry stands for the other five.
    for (int i = 1; i <= 25; ++i)
        many.push_back(i);
    ZemList_ZemReal twentyFive = reals(many);
    const std::string s = take(ZemList_ZemReal_getSummary(twentyFive));
    EXPECT_NE(s.find("<li>20</li><li>\u2026</li></ul>"), std::string::npos) << s;
    EXPECT_EQ(s.find("<li>21</li>"), std::string::npos);
    EXPECT_EQ(take(ZemList_ZemReal_getSummary(nullptr)), "Empty list");
    for (ZemList_ZemReal l : {one, two, twentyFive})
        ZemList_ZemReal_release(l);
}

TEST_F(ListElementsTest, RealDefaultsAndPositions)
{
    // There is no item to clamp to in an empty or null list, so reading gives the element type's
    // default, 0 for reals.
    ZemList_ZemReal empty = reals({});
    EXPECT_EQ(ZemListGetValue_ZemReal(empty, 1), 0.0);
    EXPECT_EQ(ZemListGetValue_ZemReal(nullptr, 1), 0.0);
    // Positions count from 1 and are clamped when reading: 0 gives the first item, while 4 and the
    // largest position both give the third and last.
    ZemList_ZemReal abc = reals({1, 2, 3});
    EXPECT_EQ(ZemListGetValue_ZemReal(abc, 0), 1);
    EXPECT_EQ(ZemListGetValue_ZemReal(abc, 4), 3);
    EXPECT_EQ(ZemListGetValue_ZemReal(abc, UINT64_MAX), 3);
    // With the grow flag, writing at position 5 of a three-item list extends it to five. Position
    // 4, which nobody wrote, holds the default 0.
    ZemListSetValue_ZemReal(abc, 9, 5, true);
    EXPECT_EQ(contents(abc), (std::vector<double>{1, 2, 3, 0, 9}));
    ZemList_ZemReal_release(abc);
    ZemList_ZemReal_release(empty);
}

TEST_F(ListElementsTest, RealSortAndDuplicates)
{
    ZemList_ZemReal l = reals({3, 1, 2});
    ZemListSort_ZemReal(l);
    EXPECT_EQ(contents(l), (std::vector<double>{1, 2, 3}));
    ZemList_ZemReal_release(l);

    // NaN makes the reals' order inconsistent: the sort must still end, in bounds, and
    // keep every item.
    std::vector<double> withNaN;
    // Every third item is NaN, counting from i = 0, which makes 167 of the 500. The others are
    // whole numbers from 0 to 100.
    for (int i = 0; i < 500; ++i)
        withNaN.push_back(i % 3 ? double((i * 7919) % 101) : kNaN);
    ZemList_ZemReal n = reals(withNaN);
    ZemListSort_ZemReal(n);
    const std::vector<double> after = contents(n);
    ASSERT_EQ(after.size(), withNaN.size());
    // The sums are of small whole numbers, which doubles add exactly, so they must match whatever
    // order the sort leaves. Together with the NaN count they show that no item was lost or
    // replaced.
    double sumBefore = 0, sumAfter = 0;
    int nansAfter = 0;
    for (double x : withNaN)
        if (!std::isnan(x))
            sumBefore += x;
    // Only the side effect of each branch matters; the comma with 0 gives the second branch the
    // same type as the first.
    for (double x : after)
        std::isnan(x) ? ++nansAfter : (sumAfter += x, 0);
    EXPECT_EQ(nansAfter, 167);
    EXPECT_EQ(sumAfter, sumBefore);
    ZemList_ZemReal_release(n);

    // The first row shows that the earliest of equal items stays, in its place. In the second,
    // 0.000008 counts as equal to 0 and goes, but 0.000016 stays although it is just as near to
    // the dropped item: items are judged against those kept, not against their neighbours.
    struct Row {
        std::vector<double> in, out;
    } rows[] = {{{1, 2, 1, 3, 2}, {1, 2, 3}}, {{0, 0.000008, 0.000016}, {0, 0.000016}}};
    for (const Row &row : rows) {
        ZemList_ZemReal src = reals(row.in);
        // The result is a new list and the source keeps its own reference, so both are released.
        ZemList_ZemReal kept = ZemListRemoveDuplicates_ZemReal(src);
        ZemList_ZemReal_retain(kept);
        EXPECT_EQ(contents(kept), row.out);
        ZemList_ZemReal_release(kept);
        ZemList_ZemReal_release(src);
    }
    // With nothing to keep the result is a null list, not an empty one; callers have to expect
    // that.
    ZemList_ZemReal empty = reals({});
    EXPECT_EQ(ZemListRemoveDuplicates_ZemReal(empty), nullptr);
    EXPECT_EQ(ZemListRemoveDuplicates_ZemReal(nullptr), nullptr);
    ZemList_ZemReal_release(empty);
}

TEST_F(ListElementsTest, RealComparisons)
{
    // `close` differs from `one` by a millionth, which the reals' equality ignores and their order
    // does not. The two lists are therefore equal and yet one is less than the other.
    ZemList_ZemReal one = reals({1.0}), close = reals({1.000001}), empty = reals({});
    ZemList_ZemReal nan = reals({kNaN});
    // The copy holds the same NaN in a separate list, which separates comparing a list with itself
    // from comparing its items.
    ZemList_ZemReal nanCopy = ZemListCopy_ZemReal(nan);
    ZemList_ZemReal_retain(nanCopy);
    EXPECT_TRUE(ZemList_ZemReal_areEqual(one, close));
    EXPECT_TRUE(ZemList_ZemReal_isLessThan(one, close));
    // Null lists are equal to each other, differ from an empty list and sort before it.
    EXPECT_TRUE(ZemList_ZemReal_areEqual(nullptr, nullptr));
    EXPECT_FALSE(ZemList_ZemReal_areEqual(nullptr, empty));
    EXPECT_TRUE(ZemList_ZemReal_isLessThan(nullptr, empty));
    EXPECT_FALSE(ZemList_ZemReal_isLessThan(empty, nullptr));
    // A list equals itself even when it holds NaN, but not its copy, because there the NaN items
    // are compared and NaN equals nothing.
    EXPECT_TRUE(ZemList_ZemReal_areEqual(nan, nan));
    EXPECT_FALSE(ZemList_ZemReal_areEqual(nan, nanCopy));
    for (ZemList_ZemReal l : {one, close, empty, nan, nanCopy})
        ZemList_ZemReal_release(l);
}

// ---- integers and booleans ----

TEST_F(ListElementsTest, IntegerJsonAndSummary)
{
    // Both ends of the 64-bit range are included: they would lose digits if the integers passed
    // through a double on the way to or from text.
    const std::vector<int64_t> values = {0, -7, INT64_MAX, INT64_MIN, 42};
    ZemList_ZemInteger l = ZemListCreate_ZemInteger();
    ZemList_ZemInteger_retain(l);
    for (int64_t v : values)
        ZemListAppendValue_ZemInteger(l, v);
    const std::string text = take(ZemList_ZemInteger_getString(l));
    EXPECT_EQ(text, expectedJson<int64_t>(values, ZemInteger_getJson));
    EXPECT_EQ(text, "[0,-7,9223372036854775807,-9223372036854775808,42]");
    ZemList_ZemInteger back = ZemList_ZemInteger_makeFromString(text.c_str());
    ZemList_ZemInteger_retain(back);
    EXPECT_TRUE(ZemList_ZemInteger_areEqual(l, back));
    // The data array counts from 0 while positions count from 1, so index 3 is the fourth item.
    EXPECT_EQ(ZemListGetData_ZemInteger(back)[3], INT64_MIN);
    EXPECT_EQ(take(ZemList_ZemInteger_getSummary(back)),
              "List containing 5 items: <ul><li>0</li><li>-7</li><li>9223372036854775807</li>"
              "<li>-9223372036854775808</li><li>42</li></ul>");
    // Sorting comes after the round trip and summary checks, as it changes the order they rely on.
    // Afterwards the ends are the extremes: position 1 gives the smallest, and 99 is clamped to
    // the last of five, the largest.
    ZemListSort_ZemInteger(back);
    EXPECT_EQ(ZemListGetValue_ZemInteger(back, 1), INT64_MIN);
    EXPECT_EQ(ZemListGetValue_ZemInteger(back, 99), INT64_MAX);
    EXPECT_EQ(ZemListGetValue_ZemInteger(nullptr, 1), 0);
    ZemList_ZemInteger_release(back);
    ZemList_ZemInteger_release(l);
}

TEST_F(ListElementsTest, BooleanItemsAreSixtyFourBitsWide)
{
    ZemList_ZemBoolean l = ZemListCreate_ZemBoolean();
    ZemList_ZemBoolean_retain(l);
    ZemListAppendValue_ZemBoolean(l, 1);
    ZemListAppendValue_ZemBoolean(l, 0);
    ZemListAppendValue_ZemBoolean(l, 5);  // any non-zero value is true
    // sizeof doesn't evaluate its operand, so the call with a null list is never made; only the
    // item's type is measured.
    static_assert(sizeof(*ZemListGetData_ZemBoolean(nullptr)) == 8);
    // The list stores the value it was given: 5 stays 5 in the data and becomes true only when
    // written out.
    EXPECT_EQ(ZemListGetData_ZemBoolean(l)[2], 5u);
    const std::string text = take(ZemList_ZemBoolean_getString(l));
    EXPECT_EQ(text, "[true,false,true]");
    EXPECT_EQ(take(ZemList_ZemBoolean_getSummary(l)),
              "List containing 3 items: <ul><li>True</li><li>False</li><li>True</li></ul>");
    // Each element is read as a boolean: "no" and null become false and the number 1 becomes true,
    // so four elements give four items.
    ZemList_ZemBoolean back = ZemList_ZemBoolean_makeFromString("[true,\"no\",1,null]");
    ZemList_ZemBoolean_retain(back);
    EXPECT_EQ(take(ZemList_ZemBoolean_getString(back)), "[true,false,true,false]");
    // The order puts false before true.
    ZemListSort_ZemBoolean(back);
    EXPECT_EQ(take(ZemList_ZemBoolean_getString(back)), "[false,false,true,true]");
    EXPECT_EQ(ZemListGetValue_ZemBoolean(nullptr, 1), 0u);
    ZemList_ZemBoolean_release(back);
    ZemList_ZemBoolean_release(l);
}

// ---- texts ----

TEST_F(ListElementsTest, TextJsonIsJsonCsOwnTextAndRoundTripsToNewTexts)
{
    // The texts start without references, so the list becomes their only owner when they are
    // appended, and releasing it at the end frees them. The pointers here must not be used after
    // that. The null and the empty text stand side by side to show that they stay distinct.
    const std::vector<ZemText> texts = {ZemText_make("a/b"), ZemText_make("\u00e9\"q\""), nullptr, ZemText_make("")};
    ZemList_ZemText l = ZemListCreate_ZemText();
    ZemList_ZemText_retain(l);
    for (ZemText t : texts)
        ZemListAppendValue_ZemText(l, t);
    const std::string text = take(ZemList_ZemText_getString(l));
    EXPECT_EQ(text, expectedJson<ZemText>(texts, ZemText_getJson));
    // Slashes and quotes are escaped, while the accented letter stays as its UTF-8 bytes.
    EXPECT_EQ(text, "[\"a\\/b\",\"\u00e9\\\"q\\\"\",null,\"\"]");

    ZemList_ZemText back = ZemList_ZemText_makeFromString(text.c_str());
    ZemList_ZemText_retain(back);
    ASSERT_EQ(ZemListGetCount_ZemText(back), 4u);
    EXPECT_NE(ZemListGetValue_ZemText(back, 1), texts[0]) << "new texts are made";
    // The new text belongs to the list alone, and reading it through the getter adds no reference.
    EXPECT_EQ(ZemHeap_getReferenceCount(ZemListGetValue_ZemText(back, 1)), 1);
    // The null text comes back as null and not as an empty text.
    EXPECT_EQ(ZemListGetValue_ZemText(back, 3), nullptr);
    // Equality looks at the characters, since the two lists hold different heap values.
    EXPECT_TRUE(ZemList_ZemText_areEqual(l, back));
    EXPECT_EQ(take(ZemList_ZemText_getString(back)), text);
    EXPECT_EQ(ZemHeap_getReferenceCount(texts[0]), 1) << "the old list is untouched";
    ZemList_ZemText_release(back);
    ZemList_ZemText_release(l);
}

TEST_F(ListElementsTest, TextSummariesStandUnescapedInTheEntries)
{
    // Each text's summary already carries its own markup and escapes, and the list puts it in as
    // it is. A second round of escaping would turn &lt; into &amp;lt;. The null text has a visible
    // form too, so its entry is not blank.
    ZemList_ZemText l = ZemListCreate_ZemText();
    ZemList_ZemText_retain(l);
    ZemListAppendValue_ZemText(l, ZemText_make("a<b&c"));
    ZemListAppendValue_ZemText(l, nullptr);
    EXPECT_EQ(take(ZemList_ZemText_getSummary(l)), "List containing 2 items: <ul><li><code>a&lt;b&amp;c</code></li>"
                                                   "<li><code>&#0;</code></li></ul>");
    ZemList_ZemText_release(l);
}

TEST_F(ListElementsTest, TextOwnership)
{
    // `a` and `a2` have the same characters but are separate heap values, so reference counts can
    // tell which of the two a list kept. The test holds one reference to each, which keeps the
    // counts readable after the lists are gone.
    ZemText a = ZemText_make("a"), b = ZemText_make("b"), a2 = ZemText_make("a");
    for (ZemText t : {a, b, a2})
        ZemRetain(t);

    ZemList_ZemText three = ZemListCreateWithCount_ZemText(3, a);
    // One reference for the test and one for each of the three slots.
    EXPECT_EQ(ZemHeap_getReferenceCount(a), 4);
    ZemList_ZemText_retain(three);
    ZemList_ZemText_release(three);
    EXPECT_EQ(ZemHeap_getReferenceCount(a), 1);

    ZemList_ZemText l = ZemListCreate_ZemText();
    ZemList_ZemText_retain(l);
    for (ZemText t : {b, a, a2})
        ZemListAppendValue_ZemText(l, t);
    ZemList_ZemText copy = ZemListCopy_ZemText(l);
    // One for the test, one for the list and one for the copy: a copy shares the texts and takes
    // its own reference to each.
    EXPECT_EQ(ZemHeap_getReferenceCount(b), 3);
    ZemList_ZemText_retain(copy);
    ZemList_ZemText_release(copy);
    EXPECT_EQ(ZemHeap_getReferenceCount(b), 2);

    // The list is b, a, a2. The result keeps b and a, so `a` rises to three (test, list, result),
    // while `a2` stays at two.
    ZemList_ZemText kept = ZemListRemoveDuplicates_ZemText(l);
    ZemList_ZemText_retain(kept);
    EXPECT_EQ(ZemListGetCount_ZemText(kept), 2u);
    EXPECT_EQ(ZemHeap_getReferenceCount(a), 3);
    EXPECT_EQ(ZemHeap_getReferenceCount(a2), 2) << "the dropped duplicate gains nothing";
    ZemList_ZemText_release(kept);

    ZemListSort_ZemText(l);
    // The two equal texts come first, so "b" moves from position 1 to the last one, where the next
    // steps expect it.
    EXPECT_STREQ(ZemListGetValue_ZemText(l, 3), "b");
    for (ZemText t : {a, b, a2})
        EXPECT_EQ(ZemHeap_getReferenceCount(t), 2) << "sorting keeps references";

    // The reference taken for the new value and the one dropped for the old concern the same text,
    // so the count must come out unchanged.
    ZemListSetValue_ZemText(l, b, 3, false);  // the text already there
    EXPECT_EQ(ZemHeap_getReferenceCount(b), 2);
    // Removing the item drops the list's reference and leaves only the test's.
    ZemListRemoveValue_ZemText(l, 3);
    EXPECT_EQ(ZemHeap_getReferenceCount(b), 1);
    EXPECT_EQ(ZemListGetValue_ZemText(nullptr, 1), nullptr) << "the default is the null text";

    // The list goes first; each text must then be down to the test's own reference, whose release
    // frees it.
    ZemList_ZemText_release(l);
    for (ZemText t : {a, b, a2}) {
        EXPECT_EQ(ZemHeap_getReferenceCount(t), 1);
        ZemRelease(t);
    }
}

// ---- text cases (no order: no sort, duplicates or comparison) ----

TEST_F(ListElementsTest, TextCaseListForms)
{
    // "x" names no text case, and reads as the sentence case instead of failing or being left out.
    ZemList_ZemTextCase l = ZemList_ZemTextCase_makeFromString("[\"lower\",\"upper\",\"x\"]");
    ZemList_ZemTextCase_retain(l);
    const std::string text = take(ZemList_ZemTextCase_getString(l));
    // The range spans three items because the array read above has three elements, and it is
    // copied out while the list is still held.
    std::vector<ZemTextCase> items(ZemListGetData_ZemTextCase(l), ZemListGetData_ZemTextCase(l) + 3);
    EXPECT_EQ(text, expectedJson<ZemTextCase>(items, ZemTextCase_getJson));
    EXPECT_EQ(text, "[\"lower\",\"upper\",\"sentence\"]");
    EXPECT_EQ(take(ZemList_ZemTextCase_getSummary(l)),
              "List containing 3 items: <ul><li>Lowercase all</li><li>Uppercase all</li>"
              "<li>Uppercase first letter of each sentence</li></ul>");
    ZemList_ZemTextCase_release(l);
}

// ---- bad input ----

/// Reads `text` as a list of each element type and writes it back: the text written reads
/// back as the same list (the same text again), and nothing is left on the heap.
void readAndWriteEverywhere(const std::string &text){
// Broken text gives a null list, so each call in the body must accept null as well. A null list is
// written as "null", which reads back as null and passes the same comparisons. The live count is
// taken per type, so a leak is reported for the type that caused it, together with the text.
#define LISTTEST_READ_WRITE(T)                                                                                         \
    {                                                                                                                  \
        const size_t live = ZemHeap_getLiveCount();                                                                    \
        ZemList_##T l = ZemList_##T##_makeFromString(text.c_str());                                                    \
        ZemList_##T##_retain(l);                                                                                       \
        char *written = ZemList_##T##_getString(l);                                                                    \
        ZemList_##T again = ZemList_##T##_makeFromString(written);                                                     \
        ZemList_##T##_retain(again);                                                                                   \
        char *rewritten = ZemList_##T##_getString(again);                                                              \
        EXPECT_STREQ(rewritten, written) << #T << " read from " << text;                                               \
        EXPECT_EQ(ZemListGetCount_##T(again), ZemListGetCount_##T(l)) << #T << " " << text;                            \
        std::free(rewritten);                                                                                          \
        std::free(written);                                                                                            \
        std::free(ZemList_##T##_getSummary(l));                                                                        \
        (void)ZemListGetValue_##T(l, 2);                                                                               \
        ZemList_##T##_release(again);                                                                                  \
        ZemList_##T##_release(l);                                                                                      \
        EXPECT_EQ(ZemHeap_getLiveCount(), live) << #T << " read from " << text;                                        \
    }
    LISTTEST_READ_WRITE(ZemBoolean) LISTTEST_READ_WRITE(ZemInteger) LISTTEST_READ_WRITE(ZemReal)
        LISTTEST_READ_WRITE(ZemText) LISTTEST_READ_WRITE(ZemTextCase)
#undef LISTTEST_READ_WRITE
}

TEST_F(ListElementsTest, AnyTextIsReadWithoutCrashOrLeak)
{
    // The pieces go beyond plain syntax: numbers too large for a double or a 64-bit integer, an
    // escaped zero character, half of a surrogate pair, and bytes that are not valid UTF-8. None
    // holds a real zero byte, so c_str() passes the whole text on.
    const char *tokens[] = {
        "[",      "]",       "{",       "}",           ",",           ":",           "null",
        "true",   "false",   "0",       "-1",          "1e999",       "-1e999",      "9223372036854775808",
        "3.5",    "\"nan\"", "\"inf\"", "\"x\"",       "\"\\u0000\"", "\"\\ud800\"", "\"upper\"",
        "\"a\":", " ",       "\xff",    "\"\xc3\x28\""};
    // A fixed seed, and remainders instead of a library distribution, give the same texts on every
    // run and platform, so a failure can be repeated.
    std::mt19937 random(11);
    for (int i = 0; i < 3000; ++i) {
        // Odd rounds open an array and every third round closes one. Both happen in one round of
        // six, for example 3 and 9, which makes arrays more likely than chance alone would; the
        // other rounds mostly start or end wrongly.
        std::string text = i % 2 ? "[" : "";
        // From 0 to 11 pieces; with none the text can be empty or a lone bracket.
        const int n = int(random() % 12);
        for (int k = 0; k < n; ++k)
            text += tokens[random() % (sizeof tokens / sizeof *tokens)];
        if (i % 3 == 0)
            text += "]";
        readAndWriteEverywhere(text);
    }
    // Fixed cases that chance would rarely build: arrays and objects where a single value is
    // expected, ten levels of nesting, and a missing element between two commas.
    for (const char *text : {"[[1,2],[3]]", "[{\"a\":[1]}]", "[[[[[[[[[[]]]]]]]]]]", "[1,,2]"}) {
        readAndWriteEverywhere(text);
    }
}

// ---- module descriptions ----

TEST(ListElementsModule, DescriptionsNameTheElementType)
{
    // Pairs each description with the type name it must contain, so a text copied from another
    // list type without changing the name fails.
    struct Row {
        const char *text, *element;
    } rows[] = {{ZemList_ZemBoolean__moduleDetails, "ZemBoolean"},
                {ZemList_ZemInteger__moduleDetails, "ZemInteger"},
                {ZemList_ZemReal__moduleDetails, "ZemReal"},
                {ZemList_ZemText__moduleDetails, "ZemText"},
                {ZemList_ZemTextCase__moduleDetails, "ZemTextCase"}};
    for (const Row &row : rows) {
        json_object *js = json_tokener_parse(row.text);
        // Stops the test if the description is not valid JSON, before the object is used.
        ASSERT_NE(js, nullptr) << row.element;
        const std::string e = row.element;
        // Writing the parsed object out compactly makes spacing in the description irrelevant, but
        // the order of keys still counts. The integer list names ZemInteger twice, once as a fixed
        // dependency and once as its element. jsonText also gives the object back.
        EXPECT_EQ(jsonText(js), "{\"title\":\"List of " + e +
                                    " elements\",\"keywords\":[],\"version\":\"1.0.0\","
                                    "\"dependencies\":[\"ZemInteger\",\"" +
                                    e + "\"]}");
    }
}

}  // namespace
