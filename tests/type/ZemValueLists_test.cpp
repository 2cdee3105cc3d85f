// The lists of the value types: allowed values of every enumeration in table order, the
// layout of point items, JSON round trips and sorting with an order that is not a strict
// weak order (anchors).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ZemHeap.h"
#include "type/list/ZemList_ZemAnchor.h"
#include "type/list/ZemList_ZemBlendMode.h"
#include "type/list/ZemList_ZemColor.h"
#include "type/list/ZemList_ZemCoordinateUnit.h"
#include "type/list/ZemList_ZemHorizontalAlignment.h"
#include "type/list/ZemList_ZemLoopType.h"
#include "type/list/ZemList_ZemMultisample.h"
#include "type/list/ZemList_ZemOrientation.h"
#include "type/list/ZemList_ZemPoint3d.h"
#include "type/list/ZemList_ZemVerticalAlignment.h"

namespace {

// Takes ownership of a C string and frees it once copied. Null becomes "(null)", since building a
// std::string from a null pointer is undefined and a comparison should fail instead.
std::string take(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

/// The items of a new list, retained and released around the read.
#define ZEM_ALLOWED(T)                                                                                                 \
    [] {                                                                                                               \
        ZemList_##T list = T##_getAllowedValues();                                                                     \
        ZemList_##T##_retain(list);                                                                                    \
        std::vector<int64_t> values;                                                                                   \
        for (uint64_t i = 1; i <= ZemListGetCount_##T(list); ++i)                                                      \
            values.push_back((int64_t)ZemListGetValue_##T(list, i));                                                   \
        ZemList_##T##_release(list);                                                                                   \
        return values;                                                                                                 \
    }()

TEST(ValueLists, AllowedValuesFollowEachTable)
{
    size_t live = ZemHeap_getLiveCount();
    EXPECT_EQ(ZEM_ALLOWED(ZemHorizontalAlignment), (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(ZEM_ALLOWED(ZemVerticalAlignment), (std::vector<int64_t>{0, 1, 2}));
    // The values are a + 4b with a and b from 0 to 2, which is why 3 and 7 are skipped: 6 is 2 + 4
    // and 10 is 2 + 8.
    EXPECT_EQ(ZEM_ALLOWED(ZemAnchor), (std::vector<int64_t>{0, 1, 2, 4, 5, 6, 8, 9, 10}));
    EXPECT_EQ(ZEM_ALLOWED(ZemOrientation), (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(ZEM_ALLOWED(ZemCoordinateUnit), (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(ZEM_ALLOWED(ZemLoopType), (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(ZEM_ALLOWED(ZemMultisample), (std::vector<int64_t>{0, 2, 4, 8}));
    std::vector<int64_t> blendModes = ZEM_ALLOWED(ZemBlendMode);
    // Stops the test on a wrong size, since the loop below indexes the vector up to 26.
    ASSERT_EQ(blendModes.size(), 27u);
    for (int64_t i = 0; i < 27; ++i)
        EXPECT_EQ(blendModes[i], i);
    // Each expansion of the macro releases the list it asked for, so the count must return to its
    // starting value.
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

TEST(ValueLists, PointItemsLieSixteenBytesApartAndRoundTripThroughJson)
{
    ZemList_ZemPoint3d list = ZemListCreate_ZemPoint3d();
    ZemList_ZemPoint3d_retain(list);
    // Item i holds (i, 2i, 3i), so a float read at the wrong offset shows a different number.
    for (int i = 0; i < 3; ++i)
        ZemListAppendValue_ZemPoint3d(list, ZemPoint3d_make((float)i, (float)i * 2, (float)i * 3));
    // Views the items as one run of floats. Sixteen bytes are four floats, so the item at
    // zero-based position n starts at index 4n and its fourth float is padding.
    const float *floats = reinterpret_cast<const float *>(ZemListGetData_ZemPoint3d(list));
    // The x of the second item. With twelve-byte items index 4 would be its y, which is 2.
    EXPECT_EQ(floats[4], 1);
    // Index 10 is 2 x 4 + 2, the z of the third item. With twelve-byte items it would be that
    // item's y, which is 4.
    EXPECT_EQ(floats[10], 6);
    std::string json = take(ZemList_ZemPoint3d_getString(list));
    EXPECT_EQ(json,
              "[{\"x\":0.0,\"y\":0.0,\"z\":0.0},{\"x\":1.0,\"y\":2.0,\"z\":3.0},{\"x\":2.0,\"y\":4.0,\"z\":6.0}]");
    // Reads back the text just written, so writer and reader must agree on keys and number format.
    ZemList_ZemPoint3d back = ZemList_ZemPoint3d_makeFromString(json.c_str());
    ZemList_ZemPoint3d_retain(back);
    EXPECT_TRUE(ZemList_ZemPoint3d_areEqual(list, back));
    ZemList_ZemPoint3d_release(back);
    ZemList_ZemPoint3d_release(list);

    // The three items use the three notations a colour is read from: hex text, an array of
    // components and an object that names only some of them.
    ZemList_ZemColor colors = ZemList_ZemColor_makeFromString("[\"#f00\",[0,1,0],{\"b\":1}]");
    ZemList_ZemColor_retain(colors);
    ASSERT_EQ(ZemListGetCount_ZemColor(colors), 3u);
    // List indexes start at 1, so 3 is the last item, the one written as an object.
    EXPECT_EQ(ZemListGetValue_ZemColor(colors, 3).b, 1);
    ZemListSort_ZemColor(colors);
    EXPECT_EQ(ZemListGetValue_ZemColor(colors, 1).b, 1);  // (0, 0, 1) sorts first
    ZemList_ZemColor_release(colors);
}

TEST(ValueLists, SortingAnchorsEndsAndKeepsEveryItem)
{
    ZemList_ZemAnchor list = ZemListCreate_ZemAnchor();
    ZemList_ZemAnchor_retain(list);
    // Twenty rounds of the nine allowed anchors make 180 items, with many duplicates in a mixed
    // order.
    for (int round = 0; round < 20; ++round)
        for (ZemAnchor a : {10, 0, 5, 4, 9, 1, 8, 2, 6})
            ZemListAppendValue_ZemAnchor(list, a);
    // A comparison that is not a strict weak order can drive std::sort outside its range. The
    // checks that follow therefore ask for the same items and not for a particular sequence.
    ZemListSort_ZemAnchor(list);
    EXPECT_EQ(ZemListGetCount_ZemAnchor(list), 180u);
    int64_t sum = 0;
    for (uint64_t i = 1; i <= 180; ++i)
        sum += ZemListGetValue_ZemAnchor(list, i);
    // One round adds up to 10 + 0 + 5 + 4 + 9 + 1 + 8 + 2 + 6 = 45, so losing an item other than
    // 0, or overwriting one with a different value, changes the total of 900.
    EXPECT_EQ(sum, 20 * 45);
    ZemList_ZemAnchor_release(list);

    ZemList_ZemMultisample samples = ZemList_ZemMultisample_makeFromString("[\"8\",\"off\",\"4\",4]");
    ZemList_ZemMultisample_retain(samples);
    // Only the text "4" is read as four samples. The bare number 4 falls back to "off", so the
    // last item does not come back as it went in.
    EXPECT_EQ(take(ZemList_ZemMultisample_getString(samples)), "[\"8\",\"off\",\"4\",\"off\"]");
    ZemList_ZemMultisample_release(samples);
}

}  // namespace
