// Drag events: the JSON forms with and without URLs, summaries, order by position then by
// list, and the list held by retain and release.
#include "type/ZemDragEvent.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdlib>
#include <string>

#include "platform/ZemHeap.h"
#include "type/list/ZemList_ZemUrl.h"

namespace {

// Copies the returned text into a string and frees it, so a call can sit inside an expectation and
// the caller must not free it again. Null becomes "(null)", because building a std::string from a
// null pointer is undefined.
std::string taken(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

TEST(ZemDragEvent, JsonWithAndWithoutUrls)
{
    ZemDragEvent e = ZemDragEvent_make(nullptr, ZemPoint2d_make(0.5f, -0.25f));
    // The make function has to zero the reserved bytes.
    for (unsigned char b : e.reserved)
        ASSERT_EQ(b, 0);
    EXPECT_EQ(taken(ZemDragEvent_getString(e)), "{\"position\":{\"x\":0.5,\"y\":-0.25}}");
    ZemDragEvent back = ZemDragEvent_makeFromString("{\"position\":{\"x\":0.5,\"y\":-0.25}}");
    EXPECT_EQ(back.urls, nullptr);
    EXPECT_TRUE(ZemDragEvent_areEqual(e, back));
    ZemDragEvent empty = ZemDragEvent_makeFromString("{}");
    EXPECT_EQ(empty.position.x, 0);
    EXPECT_EQ(empty.urls, nullptr);

    // This text is both the input and the expected output, so it is spelled as the writer prints
    // it: 1.0 rather than 1, slashes escaped, and %20 left encoded.
    const char *withUrls =
        "{\"position\":{\"x\":1.0,\"y\":2.0},\"urls\":[\"file:\\/tmp\\/a.mov\",\"file:\\/tmp\\/b%20c.png\"]}";
    ZemDragEvent d = ZemDragEvent_makeFromString(withUrls);
    ZemDragEvent_retain(d);
    ASSERT_EQ(ZemListGetCount_ZemUrl(d.urls), 2u);
    EXPECT_STREQ(ZemListGetValue_ZemUrl(d.urls, 1), "file:/tmp/a.mov");
    EXPECT_EQ(taken(ZemDragEvent_getString(d)), withUrls);
    char *urls = ZemList_ZemUrl_getSummary(d.urls);
    EXPECT_EQ(taken(ZemDragEvent_getSummary(d)), "1,2<br>" + std::string(urls));
    free(urls);
    // Reading, writing and both summaries leave no reference behind: the one counted here is from
    // the retain above.
    EXPECT_EQ(ZemHeap_getReferenceCount(d.urls), 1);
    ZemDragEvent_release(d);
    ZemDragEvent_retain(e);  // a null list is fine
    ZemDragEvent_release(e);
}

TEST(ZemDragEvent, OrderByPositionThenByList)
{
    ZemDragEvent a = ZemDragEvent_makeFromString("{\"position\":[0,0],\"urls\":[\"file:/a\"]}");
    ZemDragEvent b = ZemDragEvent_makeFromString("{\"position\":[0,0],\"urls\":[\"file:/b\"]}");
    // The list of c would sort last and its x of -1 sorts first, so the comparison with a shows
    // which of the two decides.
    ZemDragEvent c = ZemDragEvent_makeFromString("{\"position\":[-1,0],\"urls\":[\"file:/z\"]}");
    ZemDragEvent_retain(a);
    ZemDragEvent_retain(b);
    ZemDragEvent_retain(c);
    EXPECT_TRUE(ZemDragEvent_isLessThan(a, b));
    EXPECT_FALSE(ZemDragEvent_isLessThan(b, a));
    EXPECT_TRUE(ZemDragEvent_isLessThan(c, a)) << "the position decides first";
    EXPECT_FALSE(ZemDragEvent_isLessThan(a, c));
    EXPECT_FALSE(ZemDragEvent_areEqual(a, b));
    EXPECT_FALSE(ZemDragEvent_isLessThan(a, a));
    ZemDragEvent_release(a);
    ZemDragEvent_release(b);
    ZemDragEvent_release(c);
}

}  // namespace
