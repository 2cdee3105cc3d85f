// Stand-in element types for testing the list template on its own, one per ownership
// group: TestNumber (none; a double with the reals' tolerance), TestWord (heap; registered
// text) and TestPair (own; a record holding a word, whose retain and release are counted).
// Include it in one source of a test executable: it defines the three list modules there.
#pragma once

#include "platform/ZemHeap.h"
#include "type/list/ZemList.h"

#include <json-c/json.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// ---- TestNumber: group none, ordered ----
typedef double TestNumber;
inline int testNumberLessCalls = 0;
inline TestNumber TestNumber_makeFromJson(json_object *js)
{
    return js ? json_object_get_double(js) : 0;
}
inline json_object *TestNumber_getJson(TestNumber v)
{
    return json_object_new_double(v);
}
inline char *TestNumber_getSummary(TestNumber v)
{
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%.11g", v);
    return strdup(buffer);
}
inline bool TestNumber_areEqual(TestNumber a, TestNumber b)
{
    if (std::isnan(a) || std::isnan(b))
        return false;
    return std::fabs(a - b) <= 0.00001;
}
inline bool TestNumber_isLessThan(TestNumber a, TestNumber b)
{
    ++testNumberLessCalls;
    return a < b;
}
ZEM_LIST_DECLARE(TestNumber)
ZEM_LIST_DECLARE_ORDER(TestNumber)

// ---- TestWord: group heap, ordered ----
typedef char *TestWord;
inline TestWord TestWord_make(const char *text)
{
    TestWord w = strdup(text);
    ZemRegister(w, free);
    return w;
}
inline TestWord TestWord_makeFromJson(json_object *js)
{
    return js && json_object_is_type(js, json_type_string) ? TestWord_make(json_object_get_string(js)) : nullptr;
}
inline json_object *TestWord_getJson(TestWord w)
{
    return w ? json_object_new_string(w) : nullptr;
}
inline char *TestWord_getSummary(TestWord w)
{
    return strdup(w ? w : "");
}
inline bool TestWord_areEqual(TestWord a, TestWord b)
{
    return strcmp(a ? a : "", b ? b : "") == 0;
}
inline bool TestWord_isLessThan(TestWord a, TestWord b)
{
    return strcmp(a ? a : "", b ? b : "") < 0;
}
ZEM_LIST_DECLARE(TestWord)
ZEM_LIST_DECLARE_ORDER(TestWord)

// ---- TestPair: group own, no order ----
struct TestPair {
    TestWord word;
    int64_t tag;
};
inline int64_t testPairRetains = 0;
inline int64_t testPairReleases = 0;
// Zero records (grown slots, their copies) pass through retain and release like any item.
inline int64_t testPairZeroRetains = 0;
inline int64_t testPairZeroReleases = 0;
inline std::vector<int64_t> testPairReleasedTags;
inline void TestPair_retain(TestPair p)
{
    ++testPairRetains;
    if (!p.word && p.tag == 0)
        ++testPairZeroRetains;
    ZemRetain(p.word);
}
inline void TestPair_release(TestPair p)
{
    ++testPairReleases;
    if (!p.word && p.tag == 0)
        ++testPairZeroReleases;
    testPairReleasedTags.push_back(p.tag);
    ZemRelease(p.word);
}
inline TestPair TestPair_makeFromJson(json_object *js)
{
    json_object *word = nullptr, *tag = nullptr;
    TestPair p{nullptr, 0};
    if (!js || !json_object_is_type(js, json_type_object))
        return p;
    if (json_object_object_get_ex(js, "word", &word))
        p.word = TestWord_makeFromJson(word);
    if (json_object_object_get_ex(js, "tag", &tag))
        p.tag = json_object_get_int64(tag);
    return p;
}
inline json_object *TestPair_getJson(TestPair p)
{
    json_object *js = json_object_new_object();
    json_object_object_add(js, "word", TestWord_getJson(p.word));
    json_object_object_add(js, "tag", json_object_new_int64(p.tag));
    return js;
}
inline char *TestPair_getSummary(TestPair p)
{
    std::string s = std::to_string(p.tag) + ":" + (p.word ? p.word : "");
    return strdup(s.c_str());
}
ZEM_LIST_DECLARE(TestPair)
