// The list template on stand-in element types of all three ownership groups: positions,
// ownership, reordering, sorting, duplicates, comparison and text forms.
#include "ListStandIns.h"
#include "ListTestSupport.h"
#include "type/list/ZemList_internal.h"

#include <algorithm>
#include <array>
#include <map>
#include <random>

// The second argument selects how items are held. The tests below see plain copies for numbers,
// heap reference counts for words, and TestPair's own counted retain and release. TestPair gets no
// order operations, so lists of it are never sorted or compared here.
ZEM_LIST_DEFINE(TestNumber, none)
ZEM_LIST_DEFINE_ORDER(TestNumber)
ZEM_LIST_DEFINE(TestWord, heap)
ZEM_LIST_DEFINE_ORDER(TestWord)
ZEM_LIST_DEFINE(TestPair, own)

using listtest::ListFixture;
using listtest::take;

namespace {

constexpr uint64_t kMinusOne = UINT64_MAX;  // a -1 passed as a position

// Fixture whose words act as reference-count probes. The test holds each word once, so a count
// above 1 shows how many references lists have taken, and TearDown finds whatever was not given
// back.
class ListTest : public ListFixture {
protected:
    // Words "a" to "e", each held once by the test.
    void SetUp() override
    {
        ListFixture::SetUp();
        for (const char *w : {"a", "b", "c", "d", "e", "v"}) {
            TestWord word = TestWord_make(w);
            // A newly made word has count 0, so this retain makes the test its one holder. The
            // expected counts below start from this 1: a word that sits once in one list has count
            // 2.
            ZemRetain(word);
            words[w] = word;
        }
    }
    void TearDown() override
    {
        for (auto &[name, word] : words) {
            // A higher count means a list kept a reference it should have returned. The check
            // comes before the release, which gives up the test's own reference.
            EXPECT_EQ(ZemHeap_getReferenceCount(word), 1) << "word " << name;
            ZemRelease(word);
        }
        ListFixture::TearDown();
    }

    /// A retained list of the named words ("abc" gives a, b, c).
    ZemList_TestWord wordList(const std::string &names)
    {
        ZemList_TestWord l = ZemListCreate_TestWord();
        ZemList_TestWord_retain(l);
        // words.at throws for a letter that SetUp did not make, so names may use only a to e and
        // v. The caller must end with ZemList_TestWord_release; drop would leave the count at 1
        // and leak the list.
        for (char c : names)
            ZemListAppendValue_TestWord(l, words.at(std::string(1, c)));
        return l;
    }

    /// The words of a list, "-" standing for a null item.
    static std::string show(ZemList_TestWord l)
    {
        std::string s;
        // Reads the raw array, which counts from 0, while the positions passed to the list
        // functions count from 1. An empty or null list has count 0, so its null data pointer is
        // never indexed.
        for (uint64_t i = 0; i < ZemListGetCount_TestWord(l); ++i) {
            TestWord w = ZemListGetData_TestWord(l)[i];
            s += w ? w : "-";
        }
        return s;
    }

    // Counts the test's own reference too, so 1 means that no list holds the word.
    int refs(const char *name) { return ZemHeap_getReferenceCount(words.at(name)); }

    std::map<std::string, TestWord> words;
};

// Unlike wordList, returns the list unretained with count 0. Callers free it with drop, or retain
// it themselves and release it later.
ZemList_TestNumber numbers(std::initializer_list<double> values)
{
    ZemList_TestNumber l = ZemListCreate_TestNumber();
    for (double v : values)
        ZemListAppendValue_TestNumber(l, v);
    return l;
}

std::vector<double> contents(ZemList_TestNumber l)
{
    const double *d = ZemListGetData_TestNumber(l);
    // An empty or null list gives a null data pointer, which becomes an empty vector here, so
    // callers can compare contents without a special case.
    return d ? std::vector<double>(d, d + ZemListGetCount_TestNumber(l)) : std::vector<double>{};
}

/// Retains and releases a list: frees a list that nobody else holds.
template <class L>
void drop(L l, void (*retain)(L), void (*release)(L))
{
    // Takes a new list from count 0 to 1 and back to 0, and reaching 0 destroys it. A list that
    // already has a holder survives this.
    retain(l);
    release(l);
}
void drop(ZemList_TestNumber l)
{
    drop(l, ZemList_TestNumber_retain, ZemList_TestNumber_release);
}

// ---- handle, lifetime and ownership ----

TEST_F(ListTest, NullListReadsAsEmptyAndIgnoresEdits)
{
    ZemList_TestWord null = nullptr;
    EXPECT_EQ(ZemListGetCount_TestWord(null), 0u);
    EXPECT_EQ(ZemListGetData_TestWord(null), nullptr);
    EXPECT_EQ(ZemListGetValue_TestWord(null, 1), nullptr);  // the default: makeFromJson(null)
    EXPECT_EQ(ZemListCopy_TestWord(null), nullptr);
    EXPECT_EQ(ZemListSubset_TestWord(null, 1, 3), nullptr);
    EXPECT_EQ(ZemListRemoveDuplicates_TestWord(null), nullptr);
    // The edits pass a live word rather than null, so a retain made before the null-list check
    // would show in refs("a") at the end.
    ZemListAppendValue_TestWord(null, words["a"]);
    ZemListPrependValue_TestWord(null, words["a"]);
    ZemListInsertValue_TestWord(null, words["a"], 1);
    ZemListSetValue_TestWord(null, words["a"], 1, true);
    ZemListRemoveValue_TestWord(null, 1);
    ZemListRemoveFirstValue_TestWord(null);
    ZemListRemoveLastValue_TestWord(null);
    ZemListRemoveAll_TestWord(null);
    ZemListExchangeValues_TestWord(null, 1, 2);
    ZemListReverse_TestWord(null);
    ZemListShuffle_TestWord(null, 1);
    ZemListSort_TestWord(null);
    ZemList_TestWord_retain(null);
    ZemList_TestWord_release(null);
    ZemListDestroy_TestWord(nullptr);
    int calls = 0;
    // The comma operator counts the call and then returns true, which asks for the walk to go on.
    // With no items the callback must not run at all.
    ZemListForeach_TestWord(
        null, [](TestWord, void *c) { return ++*static_cast<int *>(c), true; }, &calls);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(refs("a"), 1) << "editing the null list retains nothing";
    // Editing a null list is silent, whereas a size too large for an array is logged.
    EXPECT_TRUE(log.empty());
}

TEST_F(ListTest, CreateRetainReleaseDestroys)
{
    // The baseline includes the fixture's words, so the final comparison is about this list alone.
    const size_t live = ZemHeap_getLiveCount();
    ZemList_TestWord l = ZemListCreate_TestWord();
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(ZemHeap_isRegistered(l));
    EXPECT_EQ(ZemHeap_getReferenceCount(l), 0) << "makers return unretained lists";
    EXPECT_EQ(ZemListGetData_TestWord(l), nullptr) << "an empty list has no data";
    ZemList_TestWord_retain(l);
    ZemList_TestWord_release(l);
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

TEST_F(ListTest, CreateWithCountRetainsOncePerCopy)
{
    ZemList_TestWord none = ZemListCreateWithCount_TestWord(0, words["a"]);
    EXPECT_EQ(ZemListGetCount_TestWord(none), 0u);
    EXPECT_EQ(refs("a"), 1);
    drop(none, ZemList_TestWord_retain, ZemList_TestWord_release);

    ZemList_TestWord three = ZemListCreateWithCount_TestWord(3, words["a"]);
    EXPECT_EQ(show(three), "aaa");
    // One reference from the test plus one for each of the three copies. The same pointer stored
    // three times must be retained three times, because destroying the list releases it three
    // times.
    EXPECT_EQ(refs("a"), 4);
    drop(three, ZemList_TestWord_retain, ZemList_TestWord_release);
    EXPECT_EQ(refs("a"), 1) << "destroying gives each copy's reference back";

    ZemList_TestWord nulls = ZemListCreateWithCount_TestWord(2, nullptr);
    EXPECT_EQ(show(nulls), "--");
    drop(nulls, ZemList_TestWord_retain, ZemList_TestWord_release);
    EXPECT_TRUE(log.empty()) << "null items pass through retain and release silently";
}

TEST_F(ListTest, CreateWithCountBeyondAnyArrayGivesAnEmptyList)
{
    // No address space holds this many pointers, so the request must be refused before any item is
    // retained. The caller still gets a usable empty list, and the refusal leaves exactly one log
    // entry.
    ZemList_TestWord l = ZemListCreateWithCount_TestWord(UINT64_MAX, words["a"]);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(ZemListGetCount_TestWord(l), 0u);
    EXPECT_EQ(refs("a"), 1);
    EXPECT_EQ(logCount(), 1u);
    drop(l, ZemList_TestWord_retain, ZemList_TestWord_release);
}

TEST_F(ListTest, CopySharesItemsAndRetainsThem)
{
    ZemList_TestWord empty = ZemListCreate_TestWord();
    ZemList_TestWord emptyCopy = ZemListCopy_TestWord(empty);
    ASSERT_NE(emptyCopy, nullptr) << "a copy of an empty list is an empty list, not null";
    EXPECT_NE(emptyCopy, empty);
    drop(empty, ZemList_TestWord_retain, ZemList_TestWord_release);
    drop(emptyCopy, ZemList_TestWord_retain, ZemList_TestWord_release);

    ZemList_TestWord l = wordList("ab");
    ZemList_TestWord c = ZemListCopy_TestWord(l);
    EXPECT_EQ(show(c), "ab");
    // Test, source list and copy each hold the word: 1 + 1 + 1 = 3. The copy shares the word
    // objects and does not duplicate their text.
    EXPECT_EQ(refs("a"), 3);
    EXPECT_EQ(refs("b"), 3);
    drop(c, ZemList_TestWord_retain, ZemList_TestWord_release);
    EXPECT_EQ(refs("a"), 2);
    EXPECT_EQ(show(l), "ab");
    ZemList_TestWord_release(l);
}

TEST_F(ListTest, DestroyReleasesOwnItemsLastToFirst)
{
    // The tag record and the two counters are globals shared with other tests. The record is
    // cleared and the counters are compared by difference, so earlier tests do not affect the
    // result.
    testPairReleasedTags.clear();
    const int64_t retains = testPairRetains, releases = testPairReleases;
    ZemList_TestPair l = ZemListCreate_TestPair();
    for (int64_t tag = 1; tag <= 3; ++tag)
        ZemListAppendValue_TestPair(l, {words["a"], tag});
    EXPECT_EQ(testPairRetains - retains, 3);
    // Each of the three pairs holds the same word, so its count is the test's 1 plus 3.
    EXPECT_EQ(refs("a"), 4);
    ZemList_TestPair_retain(l);
    ZemList_TestPair_release(l);
    EXPECT_EQ(testPairReleases - releases, 3);
    // Tags were appended as 1, 2, 3, so this order proves that release runs from the last item to
    // the first.
    EXPECT_EQ(testPairReleasedTags, (std::vector<int64_t>{3, 2, 1}));
    EXPECT_EQ(refs("a"), 1);
}

TEST_F(ListTest, RemoveAllReleasesLastFirstAndKeepsTheListUsable)
{
    testPairReleasedTags.clear();
    ZemList_TestPair l = ZemListCreate_TestPair();
    // The test must hold the list here, since it goes on using it after RemoveAll. The release at
    // the end then destroys the list together with the pair appended later.
    ZemList_TestPair_retain(l);
    for (int64_t tag = 1; tag <= 3; ++tag)
        ZemListAppendValue_TestPair(l, {words["b"], tag});
    ZemListRemoveAll_TestPair(l);
    EXPECT_EQ(testPairReleasedTags, (std::vector<int64_t>{3, 2, 1}));
    EXPECT_EQ(ZemListGetCount_TestPair(l), 0u);
    EXPECT_TRUE(ZemHeap_isRegistered(l));
    ZemListAppendValue_TestPair(l, {words["b"], 9});
    EXPECT_EQ(ZemListGetValue_TestPair(l, 1).tag, 9);
    ZemList_TestPair_release(l);
}

TEST_F(ListTest, ForeachStopsAfterTheFirstFalse)
{
    ZemList_TestNumber l = numbers({1, 2, 3});
    struct Walk {
        std::vector<double> seen;
        double stopAt;
    };
    // Records the value before deciding, so the value that stops the walk is itself in seen. With
    // stopAt 2 the walk over 1, 2, 3 records 1 and 2 and never reaches 3.
    auto visit = [](double v, void *c) {
        auto *w = static_cast<Walk *>(c);
        w->seen.push_back(v);
        return v != w->stopAt;
    };
    Walk stop{{}, 2};
    ZemListForeach_TestNumber(l, visit, &stop);
    EXPECT_EQ(stop.seen, (std::vector<double>{1, 2}));
    // -1 is not in the list, so the callback keeps returning true and the walk runs to the end.
    Walk all{{}, -1};
    ZemListForeach_TestNumber(l, visit, &all);
    EXPECT_EQ(all.seen, (std::vector<double>{1, 2, 3}));
    drop(l);
    ZemList_TestNumber empty = ZemListCreate_TestNumber();
    Walk none{{}, -1};
    ZemListForeach_TestNumber(empty, visit, &none);
    EXPECT_TRUE(none.seen.empty());
    drop(empty);
}

TEST_F(ListTest, GetDataIsTheContiguousItems)
{
    ZemList_TestNumber l = numbers({1.5, 2.5, 3.5});
    const double *d = ZemListGetData_TestNumber(l);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[0], 1.5);
    EXPECT_EQ(d[1], 2.5);
    EXPECT_EQ(d[2], 3.5);
    ZemListRemoveAll_TestNumber(l);
    EXPECT_EQ(ZemListGetData_TestNumber(l), nullptr) << "an emptied list has no data";
    drop(l);
}

TEST_F(ListTest, ItemsStoredThroughTheDataPointerAreReleasedByTheList)
{
    // How a list of children is built: copies of null, then items stored in place.
    ZemList_TestWord l = ZemListCreateWithCount_TestWord(2, nullptr);
    // Writing through this pointer bypasses the list's retain. The test therefore retains each
    // word itself, handing the list the reference it will release: each count goes from 1 to 2 and
    // back to 1.
    TestWord *slots = ZemListGetData_TestWord(l);
    slots[0] = words["a"];
    ZemRetain(words["a"]);
    slots[1] = words["b"];
    ZemRetain(words["b"]);
    drop(l, ZemList_TestWord_retain, ZemList_TestWord_release);
    EXPECT_EQ(refs("a"), 1);
    EXPECT_EQ(refs("b"), 1);
}

// ---- reading and editing by position ----

TEST_F(ListTest, GetValueClampsToTheEnds)
{
    // Positions count from 1. Position 0 reads the first item and anything past the end reads the
    // last. A -1 arrives as the largest uint64_t, so it gives the last item, not the first.
    struct Row {
        uint64_t position;
        const char *expected;
    } rows[] = {{0, "a"}, {1, "a"}, {2, "b"}, {3, "c"}, {4, "c"}, {kMinusOne, "c"}};
    ZemList_TestWord l = wordList("abc");
    for (const Row &row : rows) {
        EXPECT_STREQ(ZemListGetValue_TestWord(l, row.position), row.expected) << "position " << row.position;
    }
    EXPECT_EQ(refs("a"), 2) << "reading lends";
    ZemList_TestWord_release(l);
    ZemList_TestWord empty = wordList("");
    // An empty list has no end to clamp to, so the element type's default is returned, which is
    // null for words.
    EXPECT_EQ(ZemListGetValue_TestWord(empty, 1), nullptr);
    ZemList_TestWord_release(empty);
}

TEST_F(ListTest, SetValueTable)
{
    // Without grow the position is clamped, so 9 in a list of three replaces the third item, and
    // an empty list stays empty. With grow the gap is filled with nulls: position 9 after three
    // items needs five nulls and then v, nine items in total. Position 0 acts as 1 either way.
    struct Row {
        const char *start;
        uint64_t position;
        bool grow;
        const char *expected;
    } rows[] = {
        {"abc", 0, false, "vbc"},
        {"abc", 1, false, "vbc"},
        {"abc", 9, false, "abv"},
        {"abc", 9, true, "abc-----v"},
        {"abc", 2, true, "avc"},
        {"abc", 2, false, "avc"},
        {"abc", kMinusOne, false, "abv"},
        {"abc", 4, true, "abcv"},
        {"", 1, false, ""},
        {"", 0, true, "v"},
        {"", 1, true, "v"},
        {"", 3, true, "--v"},
    };
    for (const Row &row : rows) {
        ZemList_TestWord l = wordList(row.start);
        ZemListSetValue_TestWord(l, words["v"], row.position, row.grow);
        EXPECT_EQ(show(l), row.expected) << row.start << " position " << row.position << " grow " << row.grow;
        ZemList_TestWord_release(l);
        // Holds for the rows that store v and for the one that does not: after the list is gone,
        // only the test's reference is left.
        EXPECT_EQ(refs("v"), 1);
    }
    EXPECT_TRUE(log.empty());
}

TEST_F(ListTest, SetValueOfTheItemAlreadyThereKeepsItAlive)
{
    TestWord only = TestWord_make("only");  // held by nobody but the list
    ZemList_TestWord l = wordList("");
    ZemListAppendValue_TestWord(l, only);
    EXPECT_EQ(ZemHeap_getReferenceCount(only), 1);
    // The list holds the sole reference, so the order inside SetValue matters. Releasing the old
    // item before retaining the new one would bring the count to 0 and destroy the word that is
    // being stored.
    ZemListSetValue_TestWord(l, only, 1, false);
    ASSERT_TRUE(ZemHeap_isRegistered(only));
    EXPECT_EQ(ZemHeap_getReferenceCount(only), 1);
    EXPECT_STREQ(ZemListGetValue_TestWord(l, 1), "only");
    ZemList_TestWord_release(l);
}

TEST_F(ListTest, SetValueBeyondAnyArrayLeavesTheListUnchanged)
{
    // These positions break size arithmetic in different ways. Adding one to the largest value
    // wraps to 0, and 2^62 pointers of 8 bytes are 2^65 bytes, which also wraps to 0 in 64 bits. A
    // check made after the multiplication would miss that.
    for (uint64_t position : {kMinusOne, kMinusOne - 1, uint64_t(1) << 62}) {
        ZemList_TestWord l = wordList("abc");
        // Measured afresh in each round, because the log still holds the refusals of earlier
        // rounds.
        const size_t before = logCount();
        ZemListSetValue_TestWord(l, words["v"], position, true);
        EXPECT_EQ(show(l), "abc") << position;
        EXPECT_EQ(refs("v"), 1);
        EXPECT_EQ(logCount(), before + 1) << "the refusal is logged";
        ZemList_TestWord_release(l);
    }
}

TEST_F(ListTest, GrownSlotsAreZeroAndReleaseNothing)
{
    ZemList_TestPair l = ZemListCreate_TestPair();
    ZemList_TestPair_retain(l);
    // Storing at position 3 of an empty list creates two slots before it. They must be zeroed,
    // because destroying the list later treats them as items, and stray bytes in word would be
    // taken for a pointer to release.
    ZemListSetValue_TestPair(l, {words["a"], 7}, 3, true);
    const TestPair *d = ZemListGetData_TestPair(l);
    EXPECT_EQ(d[0].word, nullptr);
    EXPECT_EQ(d[0].tag, 0);
    EXPECT_EQ(d[1].word, nullptr);
    EXPECT_EQ(d[2].tag, 7);
    EXPECT_EQ(refs("a"), 2);
    ZemList_TestPair_release(l);
    EXPECT_EQ(refs("a"), 1);
    EXPECT_TRUE(log.empty());
}

TEST_F(ListTest, InsertValueTable)
{
    // The new item goes before the given position, with 0 acting as 1. Past the end it is appended
    // without filling a gap: position 100 in a list of three gives four items, where SetValue with
    // grow would give a hundred.
    struct Row {
        const char *start;
        uint64_t position;
        const char *expected;
    } rows[] = {
        {"abc", 0, "vabc"}, {"abc", 1, "vabc"},   {"abc", 2, "avbc"},         {"abc", 3, "abvc"},
        {"abc", 4, "abcv"}, {"abc", 100, "abcv"}, {"abc", kMinusOne, "abcv"}, {"", 0, "v"},
        {"", 1, "v"},       {"", 7, "v"},         {"", kMinusOne, "v"},
    };
    for (const Row &row : rows) {
        ZemList_TestWord l = wordList(row.start);
        ZemListInsertValue_TestWord(l, words["v"], row.position);
        EXPECT_EQ(show(l), row.expected) << row.start << " position " << row.position;
        // Insertion stores the item at any position, so each row must show the test's reference
        // plus the list's.
        EXPECT_EQ(refs("v"), 2);
        ZemList_TestWord_release(l);
    }
    ZemList_TestWord l = wordList("abc");
    ZemListAppendValue_TestWord(l, words["v"]);
    ZemListPrependValue_TestWord(l, words["d"]);
    EXPECT_EQ(show(l), "dabcv");
    ZemList_TestWord_release(l);
}

TEST_F(ListTest, RemoveTable)
{
    // Removal does not clamp, unlike reading and setting. Positions 0, 4 and -1 leave a list of
    // three untouched, so a wrong position cannot delete an end item by accident.
    struct Row {
        const char *start;
        int op;  // 0 RemoveValue(position), 1 RemoveFirstValue, 2 RemoveLastValue
        uint64_t position;
        const char *expected;
    } rows[] = {
        {"abc", 0, 2, "ac"},  {"abc", 0, 3, "ab"},  {"abc", 0, 1, "bc"},
        {"abc", 0, 0, "abc"}, {"abc", 0, 4, "abc"}, {"abc", 0, kMinusOne, "abc"},
        {"abc", 1, 0, "bc"},  {"abc", 2, 0, "ab"},  {"", 0, 1, ""},
        {"", 1, 0, ""},       {"", 2, 0, ""},
    };
    for (const Row &row : rows) {
        ZemList_TestWord l = wordList(row.start);
        if (row.op == 0)
            ZemListRemoveValue_TestWord(l, row.position);
        if (row.op == 1)
            ZemListRemoveFirstValue_TestWord(l);
        if (row.op == 2)
            ZemListRemoveLastValue_TestWord(l);
        EXPECT_EQ(show(l), row.expected) << row.start << " op " << row.op << " " << row.position;
        const std::string expected = row.expected;
        for (const char *w : {"a", "b", "c"}) {
            // Derives the expected count from the expected text: after "abc" becomes "ac", a and c
            // have count 2 and b is back at 1. An item dropped without a release, or released
            // twice, fails here.
            const int held = int(std::count(expected.begin(), expected.end(), w[0]));
            EXPECT_EQ(refs(w), 1 + held) << "removed items are released once";
        }
        ZemList_TestWord_release(l);
    }
}

// ---- reordering and subsets ----

TEST_F(ListTest, ExchangeAndReverseTable)
{
    struct Row {
        const char *start;
        uint64_t first, second;  // second == 0 and first == 0: reverse
        // This flag alone chooses the operation; the positions in the reverse rows are not passed
        // on. Exchange clamps both positions, so 0 and 5 in a list of three mean 1 and 3, and -1
        // with 1 swaps the same two items.
        bool reverse;
        const char *expected;
    } rows[] = {
        {"abc", 1, 3, false, "cba"},  {"abc", 0, 5, false, "cba"},         {"abc", 2, 2, false, "abc"},
        {"abc", 0, 1, false, "abc"},  {"abc", kMinusOne, 1, false, "cba"}, {"", 1, 2, false, ""},
        {"abcd", 0, 0, true, "dcba"}, {"abc", 0, 0, true, "cba"},          {"a", 0, 0, true, "a"},
        {"", 0, 0, true, ""},
    };
    for (const Row &row : rows) {
        ZemList_TestWord l = wordList(row.start);
        if (row.reverse) {
            ZemListReverse_TestWord(l);
        } else {
            ZemListExchangeValues_TestWord(l, row.first, row.second);
        }
        EXPECT_EQ(show(l), row.expected) << row.start << " " << row.first << "," << row.second;
        // The comparison adds 0 or 1, so the count is 2 when the list contains a and 1 otherwise.
        // Moving items around must leave their counts alone.
        EXPECT_EQ(refs("a"), 1 + (std::string(row.start).find('a') != std::string::npos));
        ZemList_TestWord_release(l);
    }
}

TEST_F(ListTest, SubsetTable)
{
    // The result is the overlap of the requested run with the list, not a run from a clamped
    // start. Start -1 with length 4 covers -1, 0, 1 and 2, so only a and b remain; start 0 with
    // length 1 covers no item. The rows with extreme values need the end computed without signed
    // overflow.
    struct Row {
        int64_t start, length;
        const char *expected;  // null: the null list
    } rows[] = {
        {2, 3, "bcd"},
        {1, 5, "abcde"},
        {4, 10, "de"},
        {5, 1, "e"},
        {0, 3, "ab"},
        {-1, 4, "ab"},
        {6, 1, nullptr},
        {2, 0, nullptr},
        {2, -3, nullptr},
        {0, 1, nullptr},
        {-5, 3, nullptr},
        {1, INT64_MAX, "abcde"},
        {INT64_MAX, INT64_MAX, nullptr},
        {INT64_MIN, INT64_MAX, nullptr},
        {3, INT64_MIN, nullptr},
    };
    ZemList_TestWord l = wordList("abcde");
    for (const Row &row : rows) {
        ZemList_TestWord s = ZemListSubset_TestWord(l, row.start, row.length);
        // A run without items gives the null list, not an empty one, so there is nothing to drop.
        if (!row.expected) {
            EXPECT_EQ(s, nullptr) << row.start << ", " << row.length;
            continue;
        }
        ASSERT_NE(s, nullptr) << row.start << ", " << row.length;
        EXPECT_EQ(show(s), row.expected) << row.start << ", " << row.length;
        // The test, the source list and the subset each hold the first word, which makes 3.
        EXPECT_EQ(refs(std::string(1, row.expected[0]).c_str()), 3) << "the run is retained";
        drop(s, ZemList_TestWord_retain, ZemList_TestWord_release);
    }
    EXPECT_EQ(show(l), "abcde");
    ZemList_TestWord_release(l);
    ZemList_TestWord empty = wordList("");
    EXPECT_EQ(ZemListSubset_TestWord(empty, 1, 1), nullptr);
    ZemList_TestWord_release(empty);
}

TEST_F(ListTest, ShuffleWithoutAmountChangesNothing)
{
    ZemList_TestNumber l = ZemListCreate_TestNumber();
    // With fifty distinct items, an unwanted full shuffle has practically no chance of restoring
    // the original order and passing unnoticed.
    for (int i = 0; i < 50; ++i)
        ZemListAppendValue_TestNumber(l, i);
    const std::vector<double> before = contents(l);
    // NaN fails every ordering comparison, so how the amount is tested decides whether it counts
    // as none or as full. It has to count as none, like zero and negative amounts.
    for (double amount : {0.0, -1.0, -0.0, std::nan("")}) {
        ZemListShuffle_TestNumber(l, amount);
        EXPECT_EQ(contents(l), before) << amount;
    }
    drop(l);
}

TEST_F(ListTest, PartialShuffleOnlyFixesTheLeadingSlots)
{
    // A quarter of four items is one swap, of slot 0 with a drawn slot.
    for (int trial = 0; trial < 200; ++trial) {
        ZemList_TestNumber l = numbers({0, 1, 2, 3});
        ZemListShuffle_TestNumber(l, 0.25);
        const std::vector<double> after = contents(l);
        int moved = 0;
        for (int i = 0; i < 4; ++i)
            moved += after[i] != i;
        // The drawn slot may be slot 0 itself, and then nothing moves. Otherwise exactly two items
        // change places and slot 0 is one of them. Any other pattern means more than one swap or a
        // swap that left out the first slot.
        EXPECT_TRUE(moved == 0 || (moved == 2 && after[0] != 0)) << trial;
        drop(l);
    }
}

TEST_F(ListTest, FullShuffleIsUniform)
{
    // 60000 shuffles of three items: each of the six orders about 10000 times. A biased
    // draw (each slot from all three) gives counts of 8889 to 11111 and a chi-square in
    // the hundreds; the limit 60 lies far beyond chance for five degrees of freedom.
    std::map<std::vector<double>, int> seen;
    ZemList_TestNumber l = numbers({0, 1, 2});
    ZemList_TestNumber_retain(l);
    const int rounds = 60000;
    for (int i = 0; i < rounds; ++i) {
        // The list is not reset between rounds. That does no harm, because a uniform shuffle gives
        // each order the same chance from any starting order.
        ZemListShuffle_TestNumber(l, i % 2 ? 1.0 : 2.0);  // above 1 acts as 1
        ++seen[contents(l)];
    }
    ZemList_TestNumber_release(l);
    // Three items have 3! = 6 orders. This must hold before the sum below, which visits only the
    // orders that occurred and would leave out the term of a missing one.
    ASSERT_EQ(seen.size(), 6u);
    double chi = 0;
    // Each order is expected 10000 times. A count of 10100 adds 100 * 100 / 10000 = 1 to the sum.
    for (auto &[order, n] : seen)
        chi += (n - rounds / 6.0) * (n - rounds / 6.0) / (rounds / 6.0);
    EXPECT_LT(chi, 60.0);
}

TEST(ListRandom, SlotsCoverTheRangeAndStayInside)
{
    std::array<int, 7> hits{};
    for (int i = 0; i < 7000; ++i) {
        // Both bounds are included, so 3 to 9 has seven slots with about 1000 hits each. The limit
        // of 700 is some ten standard deviations below that, so a fair draw practically never
        // fails.
        const uint64_t s = zem::list::randomSlot(3, 9);
        ASSERT_GE(s, 3u);
        ASSERT_LE(s, 9u);
        ++hits[s - 3];
    }
    for (int h : hits)
        EXPECT_GT(h, 700);
    // A range of one slot has a single valid answer; the last step of a shuffle can ask for
    // exactly this.
    EXPECT_EQ(zem::list::randomSlot(5, 5), 5u);
    const uint64_t wide = zem::list::randomSlot(1, uint64_t(1) << 40);  // beyond 32 bits
    EXPECT_GE(wide, 1u);
    EXPECT_LE(wide, uint64_t(1) << 40);
}

// ---- sorting, duplicates and comparison ----

TEST_F(ListTest, SortOrdersAscendingAndSkipsShortLists)
{
    ZemList_TestNumber l = numbers({3, 1, 2});
    ZemListSort_TestNumber(l);
    EXPECT_EQ(contents(l), (std::vector<double>{1, 2, 3}));
    drop(l);
    for (ZemList_TestNumber shortList : {ZemList_TestNumber(nullptr), numbers({}), numbers({4})}) {
        // The counter is a global that the element type's comparison advances, so it is reset for
        // each list.
        testNumberLessCalls = 0;
        ZemListSort_TestNumber(shortList);
        EXPECT_EQ(testNumberLessCalls, 0) << "no comparison for fewer than two items";
        if (shortList)
            drop(shortList);
    }
}

TEST_F(ListTest, SortMatchesStdSortOnConsistentOrders)
{
    // The fixed seed repeats the same inputs in each run, so a failure can be reproduced.
    std::mt19937_64 random(42);
    for (size_t n : {2, 3, 15, 16, 17, 18, 100, 1000, 5000}) {
        for (int spread : {3, 1000000}) {  // many equal items, then few
            // A spread of 3 leaves only the values 0, 1 and 2, so long lists consist mainly of
            // ties. That exercises the handling of equal items, which nearly distinct values
            // hardly touch.
            std::vector<double> v(n);
            for (double &x : v)
                x = double(random() % spread);
            if (n == 5000)
                std::sort(v.begin(), v.end(), std::greater<>());  // descending input
            ZemList_TestNumber l = ZemListCreate_TestNumber();
            for (double x : v)
                ZemListAppendValue_TestNumber(l, x);
            ZemListSort_TestNumber(l);
            std::sort(v.begin(), v.end());
            // Equal numbers cannot be told apart, so the two results must match even if the sorts
            // place ties differently.
            EXPECT_EQ(contents(l), v) << "n " << n << " spread " << spread;
            drop(l);
        }
    }
}

TEST_F(ListTest, SortOfTextsKeepsTheirReferences)
{
    ZemList_TestWord l = wordList("dbeac");
    ZemListSort_TestWord(l);
    EXPECT_EQ(show(l), "abcde");
    // Sorting only moves the pointers, so each word still has the test's reference and the list's.
    for (const char *w : {"a", "b", "c", "d", "e"})
        EXPECT_EQ(refs(w), 2);
    ZemList_TestWord_release(l);
}

// Orders that are not strict weak orders: the sort must end, stay inside the list and keep
// every item (ASan watches the bounds).
TEST(ListSort, EndsAndKeepsItemsUnderOrdersThatAreNotStrictWeak)
{
    // The state pointer lets captureless lambdas share one function type; only the random order
    // uses it. No sorted order is defined for these comparisons, so the test checks survival of
    // the items and an upper limit on the work.
    struct Order {
        const char *name;
        bool (*less)(int64_t, int64_t, uint64_t *);
    } orders[] = {
        {"always", [](int64_t, int64_t, uint64_t *) { return true; }},
        {"never", [](int64_t, int64_t, uint64_t *) { return false; }},
        {"random",
         [](int64_t, int64_t, uint64_t *state) {
             *state = *state * 6364136223846793005u + 1442695040888963407u;
             // The answer is the top bit of a generator whose unsigned arithmetic wraps by design.
             // Asking twice about the same pair can give different answers, yet the sequence
             // repeats from run to run because state starts at 1.
             return bool(*state >> 63);
         }},
        // both parts must be less: a partial order whose incomparability is not transitive
        {"both parts", [](int64_t a, int64_t b, uint64_t *) { return (a & 3) < (b & 3) && (a >> 2) < (b >> 2); }},
        {"less or equal", [](int64_t a, int64_t b, uint64_t *) { return a <= b; }},
    };
    std::mt19937_64 random(7);
    for (const Order &order : orders) {
        for (size_t n : {2, 17, 100, 3000}) {
            std::vector<int64_t> items(n);
            for (int64_t &x : items)
                x = int64_t(random() % 64);
            std::vector<int64_t> sorted = items;
            uint64_t state = 1;
            uint64_t comparisons = 0;
            // Calls the sort directly on plain integers, with no list around them, so the wrapper
            // can count each comparison.
            zem::list::sortItems(sorted.data(), sorted.size(), [&](int64_t a, int64_t b) {
                ++comparisons;
                return order.less(a, b, &state);
            });
            std::vector<int64_t> a = items, b = sorted;
            // Sorting both copies with the normal order compares them as multisets, so a lost or
            // doubled item shows up wherever the sort left it.
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            EXPECT_EQ(a, b) << order.name << " n " << n << ": items lost or duplicated";
            // The limit is 1024 comparisons per item. For 3000 items that is 3072000, below the
            // 4.5 million or so of comparing every pair, so a sort that turns quadratic fails at
            // the largest size.
            EXPECT_LT(comparisons, 64 * n * 16) << order.name << " n " << n;
        }
    }
}

TEST_F(ListTest, SortWithNaNsEndsAndSortsTheRest)
{
    std::mt19937_64 random(3);
    std::vector<double> v;
    // Every fifth item is NaN, which gives the 400 of 2000 that the count below expects.
    for (int i = 0; i < 2000; ++i)
        v.push_back(i % 5 == 0 ? std::nan("") : double(random() % 100));
    ZemList_TestNumber l = ZemListCreate_TestNumber();
    for (double x : v)
        ZemListAppendValue_TestNumber(l, x);
    ZemListSort_TestNumber(l);
    const std::vector<double> after = contents(l);
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](double x) { return std::isnan(x); }), 400);
    // The numbers are filtered out first because NaN does not equal itself, so vectors containing
    // it never compare equal, and std::sort must not be given it.
    std::vector<double> numbersBefore, numbersAfter;
    for (double x : v)
        if (!std::isnan(x))
            numbersBefore.push_back(x);
    for (double x : after)
        if (!std::isnan(x))
            numbersAfter.push_back(x);
    std::sort(numbersBefore.begin(), numbersBefore.end());
    // Both sides are sorted here, so the comparison shows which numbers survived, not where the
    // list's sort placed them.
    std::sort(numbersAfter.begin(), numbersAfter.end());
    EXPECT_EQ(numbersAfter, numbersBefore) << "every number is still there";
    drop(l);
}

TEST_F(ListTest, RemoveDuplicatesKeepsTheFirstOfEach)
{
    // In the second row 0.000008 equals 0 within the tolerance and is dropped. 0.000016 is close
    // to that dropped item but not to the kept 0, so it stays. NaN equals nothing, so both NaNs
    // are kept.
    struct Row {
        std::vector<double> in, out;
    } rows[] = {
        {{1, 2, 1, 3, 2}, {1, 2, 3}},
        {{0, 0.000008, 0.000016}, {0, 0.000016}},  // compared with kept items only
        {{5}, {5}},
        {{std::nan(""), std::nan("")}, {std::nan(""), std::nan("")}},
    };
    for (const Row &row : rows) {
        ZemList_TestNumber l = ZemListCreate_TestNumber();
        for (double x : row.in)
            ZemListAppendValue_TestNumber(l, x);
        ZemList_TestNumber kept = ZemListRemoveDuplicates_TestNumber(l);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(ZemHeap_getReferenceCount(kept), 0);
        const std::vector<double> got = contents(kept);
        ASSERT_EQ(got.size(), row.out.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // The result may contain NaN, which == never matches, so a pair of NaNs is accepted
            // separately.
            EXPECT_TRUE(got[i] == row.out[i] || (std::isnan(got[i]) && std::isnan(row.out[i])));
        }
        EXPECT_EQ(contents(l).size(), row.in.size()) << "the source is unchanged";
        drop(l);
        drop(kept);
    }
    ZemList_TestNumber empty = numbers({});
    // An empty source gives the null list here, whereas Copy gives a new empty list.
    EXPECT_EQ(ZemListRemoveDuplicates_TestNumber(empty), nullptr);
    drop(empty);
}

TEST_F(ListTest, RemoveDuplicatesRetainsOnlyKeptTexts)
{
    // A second object with the same text as words["a"]. Dropping it shows that duplicates are
    // found by content, not by address.
    TestWord secondA = TestWord_make("a");
    ZemRetain(secondA);
    ZemList_TestWord l = wordList("ab");
    ZemListAppendValue_TestWord(l, secondA);
    ZemList_TestWord kept = ZemListRemoveDuplicates_TestWord(l);
    EXPECT_EQ(show(kept), "ab");
    EXPECT_EQ(ZemListGetValue_TestWord(kept, 1), words["a"]);
    // Held by the test, the source and the result, which makes 3. The dropped secondA stays at 2:
    // the test and the source.
    EXPECT_EQ(refs("a"), 3);
    EXPECT_EQ(refs("b"), 3);
    EXPECT_EQ(ZemHeap_getReferenceCount(secondA), 2) << "the dropped text gains nothing";
    EXPECT_EQ(ZemListGetCount_TestWord(l), 3u);
    drop(kept, ZemList_TestWord_retain, ZemList_TestWord_release);
    ZemList_TestWord_release(l);
    ZemRelease(secondA);
}

TEST_F(ListTest, ComparisonTable)
{
    ZemList_TestNumber null = nullptr;
    ZemList_TestNumber empty = numbers({}), one = numbers({1.0}), close = numbers({1.000001});
    ZemList_TestNumber five = numbers({5}), a12 = numbers({1, 2}), b12 = numbers({1, 2});
    ZemList_TestNumber a13 = numbers({1, 3}), nan = numbers({std::nan("")});
    // Holds the same NaN in a different list object. A list equals itself without a look at its
    // items, but the copy is compared item by item, and NaN fails that.
    ZemList_TestNumber nanCopy = ZemListCopy_TestNumber(nan);
    struct Row {
        const char *name;
        // The shorter list is less whatever it contains, so (5) comes before (1 2); items decide
        // only between equal lengths. A null list is less than an empty one and not equal to it.
        ZemList_TestNumber a, b;
        bool equal, less;
    } rows[] = {
        {"null null", null, null, true, false},     {"null empty", null, empty, false, true},
        {"empty null", empty, null, false, false},  {"empty empty", empty, empty, true, false},
        {"(1) (1.000001)", one, close, true, true},  // equality has a tolerance, order not
        {"(5) (1 2)", five, a12, false, true},      {"(1 2) (5)", a12, five, false, false},
        {"(1 2) (1 3)", a12, a13, false, true},     {"(1 3) (1 2)", a13, a12, false, false},
        {"(1 2) (1 2)", a12, b12, true, false},     {"nan itself", nan, nan, true, false},
        {"nan copy", nan, nanCopy, false, false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(ZemList_TestNumber_areEqual(row.a, row.b), row.equal) << row.name;
        EXPECT_EQ(ZemList_TestNumber_isLessThan(row.a, row.b), row.less) << row.name;
    }
    testNumberLessCalls = 0;
    // Comparing a list with itself must not call the element order at all, which the counter
    // confirms.
    EXPECT_TRUE(ZemList_TestNumber_areEqual(a13, a13));
    EXPECT_EQ(testNumberLessCalls, 0);
    for (ZemList_TestNumber l : {empty, one, close, five, a12, b12, a13, nan, nanCopy})
        drop(l);
}

// ---- text forms ----

TEST_F(ListTest, JsonOfNullAndEmptyLists)
{
    ZemList_TestNumber empty = numbers({});
    // json-c represents JSON null as a null pointer, so the null list prints as "null" and stays
    // distinct from the empty list's "[]".
    EXPECT_EQ(ZemList_TestNumber_getJson(nullptr), nullptr);
    EXPECT_EQ(take(ZemList_TestNumber_getString(nullptr)), "null");
    EXPECT_EQ(take(ZemList_TestNumber_getString(empty)), "[]");
    drop(empty);
}

TEST_F(ListTest, MakeFromJsonTable)
{
    // Only JSON null gives the null list; other values that are not arrays give an empty one.
    // Inside an array, an item that does not fit the element type becomes null and keeps its
    // place: the 2 turns into null between its neighbours.
    struct Row {
        const char *text;  // null: the JSON null object
        bool nullList;
        const char *expected;
    } rows[] = {
        {nullptr, true, nullptr},
        {"5", false, "[]"},
        {"{\"a\":1}", false, "[]"},
        {"\"x\"", false, "[]"},
        {"true", false, "[]"},
        {"[]", false, "[]"},
        {"[\"a\",null,2,\"b\"]", false, "[\"a\",null,null,\"b\"]"},
    };
    for (const Row &row : rows) {
        json_object *js = row.text ? json_tokener_parse(row.text) : nullptr;
        ZemList_TestWord l = ZemList_TestWord_makeFromJson(js);
        // The JSON tree is given up before the list is read, so the new words must not point into
        // its text. json_object_put accepts the null of the first row.
        json_object_put(js);
        EXPECT_EQ(l == nullptr, row.nullList) << (row.text ? row.text : "null");
        if (l) {
            EXPECT_EQ(take(ZemList_TestWord_getString(l)), row.expected) << row.text;
            drop(l, ZemList_TestWord_retain, ZemList_TestWord_release);
        }
    }
}

TEST_F(ListTest, MakeFromStringTable)
{
    // Text that cannot be parsed gives the null list, just as the text "null" does, so callers
    // cannot tell the two apart. The last row relies on json-c's default parser accepting a
    // trailing comma.
    struct Row {
        const char *text;
        bool nullList;
        size_t count;
    } rows[] = {
        {nullptr, true, 0}, {"", true, 0},       {"not json", true, 0}, {"null", true, 0},
        {"[]", false, 0},   {"[1,2]", false, 2}, {"{}", false, 0},      {"[1,2,]", false, 2},
    };
    for (const Row &row : rows) {
        ZemList_TestNumber l = ZemList_TestNumber_makeFromString(row.text);
        EXPECT_EQ(l == nullptr, row.nullList) << (row.text ? row.text : "(null text)");
        EXPECT_EQ(ZemListGetCount_TestNumber(l), row.count);
        if (l)
            drop(l);
    }
}

TEST_F(ListTest, JsonRoundTripOfOwnRecords)
{
    ZemList_TestPair l = ZemListCreate_TestPair();
    ZemListAppendValue_TestPair(l, {words["a"], 1});
    // A null word and a negative tag must both survive the way to text and back.
    ZemListAppendValue_TestPair(l, {nullptr, -2});
    char *text = ZemList_TestPair_getString(l);
    EXPECT_STREQ(text, "[{\"word\":\"a\",\"tag\":1},{\"word\":null,\"tag\":-2}]");
    ZemList_TestPair back = ZemList_TestPair_makeFromString(text);
    // Freed before the new list is read, so its items must own their data.
    free(text);
    ASSERT_EQ(ZemListGetCount_TestPair(back), 2u);
    TestPair first = ZemListGetValue_TestPair(back, 1);
    EXPECT_NE(first.word, words["a"]) << "a new word was made";
    EXPECT_STREQ(first.word, "a");
    // The reader must leave exactly one reference, the list's. A second one left over from making
    // the word would leak it when the list is destroyed.
    EXPECT_EQ(ZemHeap_getReferenceCount(first.word), 1) << "held by the new list only";
    EXPECT_EQ(take(ZemList_TestPair_getString(back)), take(ZemList_TestPair_getString(l)));
    ZemList_TestPair_retain(back);
    ZemList_TestPair_release(back);
    ZemList_TestPair_retain(l);
    ZemList_TestPair_release(l);
}

TEST_F(ListTest, SummaryTable)
{
    // These widths probe the limit of 401 bytes. An item is shown if fewer than 401 bytes of item
    // text came before it: a third entry of 200 follows 400 and appears, while a fourth follows
    // 600 and becomes the ellipsis. The tags around the items are not counted.
    const std::string w200(200, 'x'), w401(401, 'y');
    auto repeat = [](const std::string &s, int n) {
        std::vector<std::string> v(n, s);
        return v;
    };
    auto entries = [](const std::string &s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += "<li>" + s + "</li>";
        return out;
    };
    // Twenty-five items cross the separate limit of twenty entries. The numbers are short, so the
    // byte limit does not interfere, and the ellipsis replaces items 21 to 25.
    std::vector<std::string> numbers25;
    std::string shown20;
    for (int i = 1; i <= 25; ++i) {
        numbers25.push_back(std::to_string(i));
        if (i <= 20)
            shown20 += "<li>" + std::to_string(i) + "</li>";
    }
    struct Row {
        const char *name;
        std::vector<std::string> items;
        std::string expected;
    } rows[] = {
        {"empty", {}, "Empty list"},
        {"one", {"3"}, "List containing 1 item: <ul><li>3</li></ul>"},
        {"two", {"a", "b"}, "List containing 2 items: <ul><li>a</li><li>b</li></ul>"},
        {"25 items", numbers25, "List containing 25 items: <ul>" + shown20 + "<li>\u2026</li></ul>"},
        {"20 items", std::vector<std::string>(numbers25.begin(), numbers25.begin() + 20),
         "List containing 20 items: <ul>" + shown20 + "</ul>"},
        {"3 x 200 bytes", repeat(w200, 3), "List containing 3 items: <ul>" + entries(w200, 3) + "</ul>"},
        {"4 x 200 bytes", repeat(w200, 4), "List containing 4 items: <ul>" + entries(w200, 3) + "<li>\u2026</li></ul>"},
        {"401 then more", {w401, "z"}, "List containing 2 items: <ul>" + entries(w401, 1) + "<li>\u2026</li></ul>"},
        {"401 alone", {w401}, "List containing 1 item: <ul>" + entries(w401, 1) + "</ul>"},
        {"blank",
         {"", "   ", "\t", "x"},
         "List containing 4 items: <ul><li>&nbsp;</li><li>&nbsp;</li><li>\t</li><li>x</li></ul>"},
        // spaces count toward the 401 bytes although they show as &nbsp;
        {"blank counts",
         {std::string(400, ' '), "ab", "c"},
         "List containing 3 items: <ul><li>&nbsp;</li><li>ab</li><li>\u2026</li></ul>"},
        {"not escaped", {"<code>a&amp;b</code>"}, "List containing 1 item: <ul><li><code>a&amp;b</code></li></ul>"},
    };
    for (const Row &row : rows) {
        ZemList_TestWord l = ZemListCreate_TestWord();
        ZemList_TestWord_retain(l);
        for (const std::string &s : row.items) {
            // The word comes with count 0 and the list is its only holder, so releasing the list
            // frees it too.
            ZemListAppendValue_TestWord(l, TestWord_make(s.c_str()));
        }
        EXPECT_EQ(take(ZemList_TestWord_getSummary(l)), row.expected) << row.name;
        ZemList_TestWord_release(l);
    }
    EXPECT_EQ(take(ZemList_TestWord_getSummary(nullptr)), "Empty list");
}

TEST(ListModule, DescriptionParsesAndNamesItsDependencies)
{
    // Parsing first proves that the hand-assembled description is valid JSON; the comparison then
    // covers its fields and their order, with the element type itself among the dependencies.
    json_object *js = json_tokener_parse(ZemList_TestPair__moduleDetails);
    ASSERT_NE(js, nullptr);
    EXPECT_EQ(listtest::jsonText(js), "{\"title\":\"List of TestPair elements\",\"keywords\":[],\"version\":\"1.0.0\","
                                      "\"dependencies\":[\"ZemInteger\",\"TestPair\"]}");
}

}  // namespace
