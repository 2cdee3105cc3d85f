// The input and output device descriptions: one set of cases, run on both twins.

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdlib>
#include <string>

#include "platform/ZemHeap.h"
#include "type/ZemAudioInputDevice.h"
#include "type/ZemAudioOutputDevice.h"
#include "type/list/ZemList_ZemAudioInputDevice.h"
#include "type/list/ZemList_ZemAudioOutputDevice.h"

namespace {

// Takes ownership of a C text: the characters are copied into the string first and the original is
// freed after. A null pointer becomes the visible word (null), so a comparison can fail with a
// message instead of reading through null, and freeing null does nothing.
std::string take(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

/// The functions of one twin, and its side's word.
template <typename D>
struct Ops;

// Token pasting builds each function name from the type, so for ZemAudioInputDevice the fromString
// wrapper calls ZemAudioInputDevice_makeFromString. The primary Ops template is only declared,
// which means a type without its own line below fails to compile. The three wrappers that return
// text pass it through take, so the tests have nothing to free.
#define ZEM_AUDIO_DEVICE_OPS(T, word)                                                                                  \
    template <>                                                                                                        \
    struct Ops<T> {                                                                                                    \
        static constexpr const char *side = word;                                                                      \
        static T fromString(const char *s) { return T##_makeFromString(s); }                                           \
        static std::string string(T v) { return take(T##_getString(v)); }                                              \
        static std::string summary(T v) { return take(T##_getSummary(v)); }                                            \
        static std::string shortSummary(T v) { return take(T##_getShortSummary(v)); }                                  \
        static bool equal(T a, T b) { return T##_areEqual(a, b); }                                                     \
        static bool less(T a, T b) { return T##_isLessThan(a, b); }                                                    \
        static void retain(T v) { T##_retain(v); }                                                                     \
        static void release(T v) { T##_release(v); }                                                                   \
    };
ZEM_AUDIO_DEVICE_OPS(ZemAudioInputDevice, "input")
ZEM_AUDIO_DEVICE_OPS(ZemAudioOutputDevice, "output")

template <typename D>
class ZemAudioDevices : public ::testing::Test {
};
using Twins = ::testing::Types<ZemAudioInputDevice, ZemAudioOutputDevice>;
// Registers each TYPED_TEST of this suite once per type in Twins. Inside a test the type is
// TypeParam, and Ops<TypeParam> leads to its functions.
TYPED_TEST_SUITE(ZemAudioDevices, Twins);

// Replaces every SIDE in the pattern, so one table row serves both twins: "2 SIDE channels"
// becomes "2 input channels" for one and "2 output channels" for the other. The loop ends because
// neither word contains SIDE in capitals; a word that did would be found again forever.
std::string sided(const std::string &pattern, const char *side)
{
    std::string s = pattern;
    for (size_t at; (at = s.find("SIDE")) != std::string::npos;)
        s.replace(at, 4, side);
    return s;
}

TYPED_TEST(ZemAudioDevices, FormsTable)
{
    using O = Ops<TypeParam>;
    // An absent id reads as -1, which is distinct from the real id 0, and absent fields are left
    // out of the written JSON. A nullptr text means the field itself is null, while "" is an empty
    // text that is written back but counts as missing when the summary is chosen. In the last row
    // the text "7" is accepted as id 7, but the number 5 is not accepted as a name.
    const struct {
        const char *id, *json;
        long long deviceId, channels;
        const char *model, *name, *written, *summary, *shortSummary;
    } cases[] = {
        {"null", "null", -1, 0, nullptr, nullptr, "{}", "The default audio SIDE device", "Default"},
        {"not JSON", "{id", -1, 0, nullptr, nullptr, "{}", "The default audio SIDE device", "Default"},
        {"model and name", R"({"modelUid":"X","name":"Y"})", -1, 0, "X", "Y", R"({"modelUid":"X","name":"Y"})",
         "The first audio SIDE device of the same model as \"Y\"", "Y"},
        {"name only", R"({"name":"Mic"})", -1, 0, nullptr, "Mic", R"({"name":"Mic"})",
         "The first audio SIDE device whose name contains \"Mic\"", "Mic"},
        {"model only", R"({"modelUid":"USB"})", -1, 0, "USB", nullptr, R"({"modelUid":"USB"})",
         "The first audio SIDE device whose model contains \"USB\"", "USB"},
        {"id 0", R"({"id":0})", 0, 0, nullptr, nullptr, R"({"id":0})", "Audio SIDE device #0", "Device #0"},
        {"realised", R"({"id":3,"modelUid":"M","name":"N","channelCount":2})", 3, 2, "M", "N",
         R"({"id":3,"modelUid":"M","name":"N","channelCount":2})",
         "Audio SIDE device #3<br>Name: \"N\"<br>Model: \"M\"<br>2 SIDE channels", "N"},
        {"no model", R"({"id":4,"name":"N","channelCount":1})", 4, 1, nullptr, "N",
         R"({"id":4,"name":"N","channelCount":1})",
         "Audio SIDE device #4<br>Name: \"N\"<br>Model: \"\"<br>1 SIDE channels", "N"},
        {"empty texts", R"({"modelUid":"","name":""})", -1, 0, "", "", R"({"modelUid":"","name":""})",
         "The default audio SIDE device", "Default"},
        {"wrong types", R"({"id":"7","name":5})", 7, 0, nullptr, nullptr, R"({"id":7})", "Audio SIDE device #7",
         "Device #7"},
    };
    // Taken before the first row, so that the comparison after the loop covers the texts of every
    // row together.
    size_t live = ZemHeap_getLiveCount();
    for (const auto &c : cases) {
        TypeParam d = O::fromString(c.json);
        // Paired with the release at the end of the loop body; without both, the device's texts
        // would upset the live count checked below.
        O::retain(d);
        EXPECT_EQ(d.id, c.deviceId) << c.id;
        EXPECT_EQ(d.channelCount, c.channels) << c.id;
        // Both sides turn null into (null), so the comparison is by content and a null text still
        // differs from an empty one.
        EXPECT_EQ(d.modelUid ? std::string(d.modelUid) : "(null)", c.model ? c.model : "(null)") << c.id;
        EXPECT_EQ(d.name ? std::string(d.name) : "(null)", c.name ? c.name : "(null)") << c.id;
        EXPECT_EQ(O::string(d), c.written) << c.id;
        EXPECT_EQ(O::summary(d), sided(c.summary, O::side)) << c.id;
        EXPECT_EQ(O::shortSummary(d), c.shortSummary) << c.id;
        O::release(d);
    }
    EXPECT_EQ(ZemHeap_getLiveCount(), live) << "texts leaked";
}

// Each of the other devices departs from the first in a chosen way: a twin with equal fields, one
// with only the name changed, one with only the channel count changed, and one with a higher id.
TYPED_TEST(ZemAudioDevices, EqualityComparesEveryFieldOrderOnlyTheId)
{
    using O = Ops<TypeParam>;
    TypeParam a = O::fromString(R"({"id":1,"modelUid":"M","name":"A","channelCount":2})");
    TypeParam sameAsA = O::fromString(R"({"id":1,"modelUid":"M","name":"A","channelCount":2})");
    TypeParam otherName = O::fromString(R"({"id":1,"modelUid":"M","name":"B","channelCount":2})");
    TypeParam otherCount = O::fromString(R"({"id":1,"modelUid":"M","name":"A","channelCount":1})");
    TypeParam later = O::fromString(R"({"id":2})");
    // The list holds addresses because the five devices are separate locals. The same list is
    // walked again at the end, so each retain has one release.
    for (TypeParam *d : {&a, &sameAsA, &otherName, &otherCount, &later})
        O::retain(*d);
    EXPECT_TRUE(O::equal(a, sameAsA));
    EXPECT_FALSE(O::equal(a, otherName));
    EXPECT_FALSE(O::equal(a, otherCount));
    // With id 1 on both sides neither device is less, although they are not equal. A tie in this
    // order therefore does not mean two devices are the same.
    EXPECT_FALSE(O::less(a, otherName));
    EXPECT_FALSE(O::less(otherName, a));
    EXPECT_TRUE(O::less(a, later));
    EXPECT_FALSE(O::less(later, a));
    for (TypeParam *d : {&a, &sameAsA, &otherName, &otherCount, &later})
        O::release(*d);
}

TEST(ZemAudioDeviceLists, ListsHoldTheRecordsTexts)
{
    size_t live = ZemHeap_getLiveCount();
    // The records are given with id 2 before id 1, so the sort has to move them.
    ZemList_ZemAudioInputDevice list = ZemList_ZemAudioInputDevice_makeFromString(
        R"([{"id":2,"name":"B","channelCount":1},{"id":1,"modelUid":"M","name":"A","channelCount":2}])");
    ZemList_ZemAudioInputDevice_retain(list);
    ASSERT_EQ(ZemListGetCount_ZemAudioInputDevice(list), 2u);
    ZemListSort_ZemAudioInputDevice(list);
    // List positions start at 1. The device named A was second in the JSON and comes first after
    // sorting, since its id is the lower.
    EXPECT_STREQ(ZemListGetValue_ZemAudioInputDevice(list, 1).name, "A");
    ZemAudioInputDevice first = ZemListGetValue_ZemAudioInputDevice(list, 1);
    // The count of 1 is the list's own hold: reading a value out adds none. The name in this copy
    // is therefore valid only until the list is released.
    EXPECT_EQ(ZemHeap_getReferenceCount(first.name), 1);
    ZemList_ZemAudioInputDevice_release(list);
    EXPECT_EQ(ZemHeap_getLiveCount(), live);

    ZemList_ZemAudioOutputDevice outputs = ZemList_ZemAudioOutputDevice_makeFromString(R"([{"id":0,"name":"Out"}])");
    ZemList_ZemAudioOutputDevice_retain(outputs);
    // The id 0 is written, while the missing model and channel count are left out, as in the table
    // for single devices.
    EXPECT_EQ(take(ZemList_ZemAudioOutputDevice_getString(outputs)), R"([{"id":0,"name":"Out"}])");
    ZemList_ZemAudioOutputDevice_release(outputs);
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

TEST(ZemAudioDeviceLists, ModuleDescriptions)
{
    // The parser returns null for text it cannot read, so a non-null result shows that the
    // description is well-formed JSON. Putting a null object is harmless, so a failed check does
    // not stop the loop.
    for (const char *details : {ZemAudioInputDevice__moduleDetails, ZemAudioOutputDevice__moduleDetails}) {
        json_object *js = json_tokener_parse(details);
        EXPECT_NE(js, nullptr) << details;
        json_object_put(js);
    }
}

}  // namespace
