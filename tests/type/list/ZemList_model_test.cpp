// Random list editing mirrored in std::vector, for element types that hold references:
// after every step the list equals its model and every item's reference count equals the
// copies that the live lists hold (plus the test's own reference). Run under
// AddressSanitizer this also proves the storage handling.
#include "ListStandIns.h"
#include "ListTestSupport.h"
#include "type/list/ZemList_ZemText.h"
#include "type/list/ZemList_internal.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

// A TestWord is itself a pointer to a heap value, while a TestPair is a record that holds such a
// pointer in `word`. The two definitions thus cover both ways for an item to own a reference. They
// come before LISTTEST_API, which needs the functions they define.
ZEM_LIST_DEFINE(TestWord, heap)
ZEM_LIST_DEFINE_ORDER(TestWord)
ZEM_LIST_DEFINE(TestPair, own)

namespace {

LISTTEST_API(TestWord);
LISTTEST_API(TestPair);
LISTTEST_API(ZemText);

// How the test makes pool items of an element type and finds the heap value each holds.
struct WordKind {
    using Api = Api_TestWord;
    // Each number gives different characters, and each call makes a new heap value without a
    // reference; the test takes one.
    static TestWord make(int i) { return TestWord_make(("w" + std::to_string(i)).c_str()); }
    static const void *heapOf(TestWord w) { return w; }
};
struct PairKind {
    using Api = Api_TestPair;
    // Only the word lives on the heap; the number travels inside the item, so comparing items also
    // shows whether whole records are moved.
    static TestPair make(int i) { return {TestWord_make(("p" + std::to_string(i)).c_str()), i}; }
    static const void *heapOf(TestPair p) { return p.word; }
};

struct TextKind {
    using Api = Api_ZemText;
    static ZemText make(int i) { return ZemText_make(("t" + std::to_string(i)).c_str()); }
    static const void *heapOf(ZemText t) { return t; }
};

template <class Kind>
class ListModelTest : public listtest::ListFixture {
};
using Kinds = ::testing::Types<WordKind, PairKind, TextKind>;
// Runs the one test body below once for each kind, each run with its own fixture and its own leak
// check.
TYPED_TEST_SUITE(ListModelTest, Kinds);

// Compares bytes, so two items are the same only if they hold the same pointer; equal characters
// in another heap value don't count.
template <class Item>
bool same(const Item &a, const Item &b)
{
    return std::memcmp(&a, &b, sizeof(Item)) == 0;
}

// The position rules, written out independently of the list code.
uint64_t clampSlot(uint64_t position, uint64_t count)
{
    // Needs a count above zero, as count - 1 would wrap for an empty list; callers check that
    // first. With three items, position 0 gives slot 0, 3 gives slot 2, and anything above 3 gives
    // slot 2 as well.
    return position == 0 ? 0 : (position > count ? count - 1 : position - 1);
}

TYPED_TEST(ListModelTest, RandomEditsMatchAVector)
{
    using Kind = TypeParam;
    using Api = typename Kind::Api;
    using Item = typename Api::Item;
    using List = typename Api::List;

    // The counters are global and keep running across tests, so only their growth from here on is
    // compared at the end.
    const int64_t retains0 = testPairRetains, releases0 = testPairReleases;
    const int64_t zeroRetains0 = testPairZeroRetains, zeroReleases0 = testPairZeroReleases;
    // The fixed seed repeats the same run with the same standard library, so a reported step can
    // be reached again.
    std::mt19937_64 random(20260101);
    auto uniform = [&](uint64_t lo, uint64_t hi) {  // inclusive
        return std::uniform_int_distribution<uint64_t>(lo, hi)(random);
    };

    // A pool of only twelve items makes the same item turn up often, within one list and across
    // several, which is where wrong reference counts show.
    std::vector<Item> pool;
    for (int i = 0; i < 12; ++i) {
        pool.push_back(Kind::make(i));
        // The test's own reference keeps an item alive when no list holds it, so its count can
        // still be read and it can be used again.
        ZemRetain(Kind::heapOf(pool.back()));
    }

    struct Held {
        List list;
        std::vector<Item> model;
    };
    std::vector<Held> lists;
    // At most four lists are held, as later additions check for fewer than four, so the vector
    // never has to move its entries.
    lists.reserve(8);
    lists.push_back({Api::create(), {}});
    Api::retain(lists[0].list);

    // Mixes ordinary positions with the edges: 0, a little past the end, and the largest value,
    // where adding 1 would overflow. The default range includes count + 1, the first place behind
    // the last item.
    auto position = [&](uint64_t count) -> uint64_t {
        switch (uniform(0, 9)) {
        case 0: return 0;
        case 1: return count + 1 + uniform(0, 3);
        case 2: return UINT64_MAX;
        default: return uniform(1, count + 1);
        }
    };
    auto check = [&](int step, const char *op) {
        // Counts references from the models alone. An item that sits twice in one list and once in
        // another must have four: three copies and the test's own.
        std::map<const void *, int> expected;
        for (const Item &item : pool)
            expected[Kind::heapOf(item)] = 1;
        for (const Held &h : lists) {
            ASSERT_EQ(Api::count(h.list), h.model.size()) << "step " << step << " " << op;
            const Item *data = Api::data(h.list);
            for (size_t i = 0; i < h.model.size(); ++i) {
                ASSERT_TRUE(same(data[i], h.model[i])) << "step " << step << " " << op << " slot " << i;
                // Slots made by growing are empty and hold no heap value, so there is nothing to
                // count.
                if (Kind::heapOf(h.model[i]))
                    ++expected[Kind::heapOf(h.model[i])];
            }
        }
        for (auto &[heap, n] : expected) {
            ASSERT_EQ(ZemHeap_getReferenceCount(heap), n) << "step " << step << " " << op;
        }
    };

    for (int step = 0; step < 20000; ++step) {
        Held &h = lists[uniform(0, lists.size() - 1)];
        std::vector<Item> &m = h.model;
        const Item value = pool[uniform(0, pool.size() - 1)];
        // The count before the edit; the rules below refer to it even after the list has changed.
        const uint64_t count = m.size();
        const char *op = "";
        switch (uniform(0, 16)) {
        case 0:
            op = "append";
            Api::append(h.list, value);
            m.push_back(value);
            break;
        case 1:
            op = "prepend";
            Api::prepend(h.list, value);
            m.insert(m.begin(), value);
            break;
        case 2: {
            op = "insert";
            const uint64_t p = position(count);
            Api::insert(h.list, value, p);
            // Inserting past the end appends, where reading would clamp to the last item. With
            // three items, position 3 inserts before the last one and 4 behind it.
            const uint64_t slot = p > count ? count : (p == 0 ? 0 : p - 1);
            m.insert(m.begin() + slot, value);
            break;
        }
        case 3:
        case 4: {
            op = "set";
            const uint64_t p = position(count);
            const bool grow = uniform(0, 1);
            Api::set(h.list, value, p, grow);
            const uint64_t slot = p == 0 ? 0 : p - 1;
            // Growing fills the gap with empty items: with two items, position 5 gives five, of
            // which slots 2 and 3 are empty. The largest position can't be reached by any array,
            // so the list must stay as it was.
            if (grow && slot >= count) {
                if (p != UINT64_MAX) {
                    m.resize(slot + 1, Item{});
                    m[slot] = value;
                }
            } else if (count) {
                // Without growth, or inside the list, the position is clamped and the item
                // replaced. An empty list has no slot to replace and stays empty.
                m[clampSlot(p, count)] = value;
            }
            break;
        }
        case 5: {
            op = "remove";
            const uint64_t p = position(count);
            Api::remove(h.list, p);
            // Removing does not clamp: position 0 or one past the end leaves the list alone.
            if (p >= 1 && p <= count)
                m.erase(m.begin() + (p - 1));
            break;
        }
        case 6:
            op = "removeFirst";
            Api::removeFirst(h.list);
            if (count)
                m.erase(m.begin());
            break;
        case 7:
            op = "removeLast";
            Api::removeLast(h.list);
            if (count)
                m.pop_back();
            break;
        case 8: {
            op = "exchange";
            const uint64_t a = position(count), b = position(count);
            Api::exchange(h.list, a, b);
            // Both positions are clamped, so they may meet in one slot, and the exchange then
            // changes nothing.
            if (count)
                std::swap(m[clampSlot(a, count)], m[clampSlot(b, count)]);
            break;
        }
        case 9:
            op = "reverse";
            Api::reverse(h.list);
            std::reverse(m.begin(), m.end());
            break;
        case 10: {
            op = "shuffle";
            // Includes amounts outside 0 to 1 and NaN, which the list must take without losing
            // items.
            const double amounts[] = {-1, 0, 0.3, 1, 2, std::nan("")};
            const double amount = amounts[uniform(0, 5)];
            Api::shuffle(h.list, amount);
            // The new order must be a permutation; it becomes the model.
            std::vector<Item> after(Api::data(h.list), Api::data(h.list) + Api::count(h.list));
            // The items have no common order, so their bytes serve as sort keys. Two sorted key
            // lists are equal only if each item occurs equally often in both.
            auto key = [&](const Item &x) { return std::string((const char *)&x, sizeof x); };
            std::vector<std::string> ka, kb;
            for (const Item &x : m)
                ka.push_back(key(x));
            for (const Item &x : after)
                kb.push_back(key(x));
            std::sort(ka.begin(), ka.end());
            std::sort(kb.begin(), kb.end());
            ASSERT_EQ(ka, kb) << "step " << step << ": shuffle lost or duplicated items";
            // Written as a negation so that NaN falls in with zero and negative amounts: for all
            // of them the order must stay as it was.
            if (!(amount > 0)) {
                ASSERT_TRUE(std::equal(m.begin(), m.end(), after.begin(), same<Item>));
            }
            m = after;
            break;
        }
        case 11: {
            op = "subset";
            // Start and length both run from -1 to count + 1, which covers negative, empty and
            // overlong ranges.
            const int64_t start = int64_t(uniform(0, count + 2)) - 1;
            const int64_t length = int64_t(uniform(0, count + 2)) - 1;
            List s = Api::subset(h.list, start, length);
            // The start is cut to the first item, but the end is worked out from the start as
            // given. With five items, start -1 and length 4 cover positions -1 to 2, so only slots
            // 0 and 1 remain.
            const int64_t first = start > 0 ? start - 1 : 0;
            const int64_t last = std::min<int64_t>(start + length - 2, int64_t(count) - 1);
            // An empty range gives a null list, not an empty one.
            if (count == 0 || first > last) {
                ASSERT_EQ(s, nullptr) << "step " << step;
                break;
            }
            ASSERT_NE(s, nullptr) << "step " << step;
            Api::retain(s);
            if (lists.size() < 4) {
                lists.push_back({s, std::vector<Item>(m.begin() + first, m.begin() + last + 1)});
            } else {
                // With four lists already held, only the size is checked and the new list is let
                // go, which keeps the run small.
                ASSERT_EQ(Api::count(s), uint64_t(last - first + 1));
                Api::release(s);
            }
            break;
        }
        case 12: {
            op = "copy";
            List c = Api::copy(h.list);
            Api::retain(c);
            if (lists.size() < 4) {
                lists.push_back({c, m});  // may invalidate h
            } else {
                Api::release(c);
            }
            break;
        }
        case 13:
            op = "drop a list";
            if (lists.size() > 1) {
                // Starts at 1, so the first list stays and there is always one to edit.
                const size_t i = uniform(1, lists.size() - 1);
                // A Held entry doesn't release its list by itself, so this has to happen before
                // the entry is erased.
                Api::release(lists[i].list);
                lists.erase(lists.begin() + i);
            }
            break;
        case 14:
            op = "removeAll";
            // Clears in only one of four draws, so that lists have time to grow between.
            if (uniform(0, 3) == 0) {
                Api::removeAll(h.list);
                m.clear();
            }
            break;
        case 15: {
            op = "get";
            const uint64_t p = position(count);
            // The getter lends the item without adding a reference; the check after this step
            // would show one too many.
            const Item got = Api::get(h.list, p);
            if (count) {
                ASSERT_TRUE(same(got, m[clampSlot(p, count)])) << "step " << step;
            } else {
                ASSERT_EQ(Kind::heapOf(got), nullptr) << "the default of these types is empty";
            }
            break;
        }
        case 16: {
            op = "createWithCount";
            // Zero is included and must give a real, empty list that can be edited further.
            const uint64_t n = uniform(0, 4);
            List c = Api::createWithCount(n, value);
            Api::retain(c);
            if (lists.size() < 4) {
                lists.push_back({c, std::vector<Item>(n, value)});
            } else {
                Api::release(c);
            }
            break;
        }
        }
        check(step, op);
        // A failed ASSERT inside the lambda leaves only the lambda, so the test has to stop here
        // itself, or each later step would report the same damage again.
        if (::testing::Test::HasFatalFailure())
            return;
    }

    for (Held &h : lists)
        Api::release(h.list);
    // With every list gone, only the test's reference may remain. Releasing it frees the items
    // before teardown counts the live values.
    for (const Item &item : pool) {
        EXPECT_EQ(ZemHeap_getReferenceCount(Kind::heapOf(item)), 1);
        ZemRelease(Kind::heapOf(item));
    }
    // Zero slots (from growing) hold no reference, and a copy of one neither: their retains
    // and releases see an empty record. Real items balance exactly.
    EXPECT_EQ((testPairRetains - retains0) - (testPairZeroRetains - zeroRetains0),
              (testPairReleases - releases0) - (testPairZeroReleases - zeroReleases0))
        << "every retain of an own item is matched by a release";
    // Growing past any array (position -1 with the grow flag) is the only logged event.
    for (const std::string &line : this->log)
        EXPECT_NE(line.find("Couldn't make room"), std::string::npos) << line;
}

}  // namespace
