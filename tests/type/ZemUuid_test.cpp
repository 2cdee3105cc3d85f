// UUIDs: fresh ones carry the version and variant bits and never repeat, the summary is
// libuuid's own lower-case form, JSON reads only the low byte of each element, and a list
// lays its records 58 bytes apart.
#include <gtest/gtest.h>

#include <json-c/json.h>
#include <uuid/uuid.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "platform/ZemHeap.h"
#include "type/ZemUuid.h"
#include "type/list/ZemList_ZemUuid.h"

namespace {

std::string take(char *text)
{
    // Copied before the C string is freed. A null result becomes a visible marker instead of
    // undefined behaviour.
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

bool reservedAreZero(const ZemUuid &u)
{
    // The bytes after the first 16 take part in whole-record comparisons and in a list's data, so
    // a stray value there would matter.
    for (uint8_t b : u.reserved)
        if (b)
            return false;
    return true;
}

TEST(Uuid, MadeUuidsAreVersionFourDistinctAndZeroBeyondTheirSixteenBytes)
{
    std::set<std::string> seen;
    for (int i = 0; i < 100000; ++i) {
        ZemUuid u;
        // Fills the record with a nonzero pattern, so memory that happened to be zero cannot pass
        // for a correct result.
        memset(&u, 0xa5, sizeof u);
        u = ZemUuid_make();
        // The version is the high half of byte 6, and the variant is the top two bits of byte 8,
        // which must be binary 10.
        ASSERT_EQ(u.bytes[6] >> 4, 4) << i;
        ASSERT_EQ(u.bytes[8] & 0xc0, 0x80) << i;
        ASSERT_TRUE(reservedAreZero(u)) << i;
        // insert reports false for a value already in the set. The length is given because a UUID
        // may contain zero bytes, which would otherwise end the string.
        ASSERT_TRUE(seen.insert(std::string(reinterpret_cast<const char *>(u.bytes), 16)).second) << i;
    }
}

TEST(Uuid, SummaryIsTheSystemsLowerCaseForm)
{
    for (int i = 0; i < 200; ++i) {
        ZemUuid u = ZemUuid_make();
        if (i == 0)
            memset(u.bytes, 0xff, 16);  // every byte above 127: printed unsigned
        // 32 hex digits, 4 hyphens and the closing NUL.
        char expected[37];
        uuid_unparse_lower(u.bytes, expected);
        EXPECT_EQ(take(ZemUuid_getSummary(u)), expected);
    }
}

TEST(Uuid, JsonReadsLowBytesAndAnythingElseIsZero)
{
    // Each element keeps its low 8 bits: 256 gives 00, -1 gives ff and 4.9 gives 04. An element
    // that is no number gives 00 but still takes its place, missing ones are 00, and those after
    // the sixteenth are ignored.
    const struct {
        const char *json;
        const char *summary;
    } cases[] = {
        {"null", "00000000-0000-0000-0000-000000000000"},
        {"\"0123\"", "00000000-0000-0000-0000-000000000000"},
        {"{\"a\":1}", "00000000-0000-0000-0000-000000000000"},
        {"[256,-1]", "00ff0000-0000-0000-0000-000000000000"},
        {"[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18]", "01020304-0506-0708-090a-0b0c0d0e0f10"},
        {"[\"x\",null,[1],4.9]", "00000004-0000-0000-0000-000000000000"},
    };
    for (const auto &c : cases) {
        ZemUuid u = ZemUuid_makeFromString(c.json);
        EXPECT_EQ(take(ZemUuid_getSummary(u)), c.summary) << c.json;
        EXPECT_TRUE(reservedAreZero(u)) << c.json;
    }
    EXPECT_EQ(take(ZemUuid_getSummary(ZemUuid_makeFromString(nullptr))), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, JsonRoundTripKeepsTheBytes)
{
    ZemUuid u = ZemUuid_make();
    std::string text = take(ZemUuid_getString(u));
    EXPECT_EQ(text.front(), '[');
    ZemUuid back = ZemUuid_makeFromString(text.c_str());
    EXPECT_EQ(memcmp(u.bytes, back.bytes, 16), 0) << text;
    // Writing the copy again must give the same text.
    EXPECT_EQ(take(ZemUuid_getString(back)), text);
}

TEST(Uuid, ListItemsLieFiftyEightBytesApart)
{
    size_t live = ZemHeap_getLiveCount();
    ZemList_ZemUuid list = ZemListCreate_ZemUuid();
    ZemList_ZemUuid_retain(list);
    ZemUuid items[3];
    for (ZemUuid &u : items) {
        u = ZemUuid_make();
        ZemListAppendValue_ZemUuid(list, u);
    }
    const unsigned char *data = reinterpret_cast<const unsigned char *>(ZemListGetData_ZemUuid(list));
    ASSERT_NE(data, nullptr);
    // Three records of 58 bytes, with no gaps between them.
    EXPECT_EQ(sizeof(ZemUuid) * ZemListGetCount_ZemUuid(list), 174u);
    for (int i = 0; i < 3; ++i) {
        // Record i starts at byte 58 * i, so the third starts at 116.
        EXPECT_EQ(memcmp(data + 58 * i, items[i].bytes, 16), 0) << i;
        // The other 42 bytes of each record must be zero.
        for (int j = 16; j < 58; ++j)
            EXPECT_EQ(data[58 * i + j], 0) << i << " " << j;
    }
    std::string json = take(ZemList_ZemUuid_getString(list));
    ZemList_ZemUuid back = ZemList_ZemUuid_makeFromString(json.c_str());
    ZemList_ZemUuid_retain(back);
    ASSERT_EQ(ZemListGetCount_ZemUuid(back), 3u);
    // Compares whole records, zero bytes included. The pointer is still valid because the first
    // list is held and has not changed.
    EXPECT_EQ(memcmp(ZemListGetData_ZemUuid(back), data, 174), 0);
    EXPECT_EQ(take(ZemList_ZemUuid_getString(back)), json);
    ZemList_ZemUuid_release(back);
    ZemList_ZemUuid_release(list);
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

}  // namespace
