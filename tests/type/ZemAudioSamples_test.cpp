/*
 * Checks a block of audio samples through its JSON form, its summary, its emptiness tests and the
 * ownership of its sample array. The struct is passed by value while the array behind it is
 * counted on the heap, so copies share one array and each holder needs its own retain and release.
 * A table drives the reading and writing cases, and the other tests build blocks directly with
 * alloc. Comparing live heap counts before and after the table shows whether an array was left
 * behind.
 */
#include "type/ZemAudioSamples.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/ZemHeap.h"
#include "type/list/ZemList_ZemAudioSamples.h"

namespace {

std::string take(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

// One row of the table. A nullptr in written or summary skips that check for the row.
struct JsonCase {
    const char *id;
    const char *json;
    ZemInteger count;
    double rate;
    double first;
    const char *written;  // getString after reading
    const char *summary;
};

TEST(ZemAudioSamples, JsonAndSummaryTable)
{
    // The rate and the samples are read independently: when samples is the number 5 the count is
    // 0, yet the rate of 48000 is kept. The special reals travel as the texts nan, inf and -inf,
    // since JSON has no numbers for them.
    const JsonCase cases[] = {
        {"two samples", R"({"samples":[0.5,-0.25],"samplesPerSecond":44100})", 2, 44100, 0.5,
         R"({"samples":[0.5,-0.25],"samplesPerSecond":44100.0})", "2 samples @ 44.1 kHz"},
        {"no rate", R"({"samples":[0.5]})", 1, 0, 0.5, R"({"samples":[0.5],"samplesPerSecond":0.0})",
         "1 samples @ 0 kHz"},
        {"empty array", R"({"samples":[]})", 0, 0, 0, R"({"samples":[],"samplesPerSecond":0.0})", "0 samples @ 0 kHz"},
        {"empty object", "{}", 0, 0, 0, nullptr, nullptr},
        {"null", "null", 0, 0, 0, nullptr, nullptr},
        {"not an array", R"({"samples":5,"samplesPerSecond":48000})", 0, 48000, 0, nullptr, nullptr},
        {"not an object", "[1,2,3]", 0, 0, 0, nullptr, nullptr},
        {"not JSON", "{samples", 0, 0, 0, nullptr, nullptr},
        {"special reals", R"({"samples":["nan","inf","-inf"],"samplesPerSecond":48000})", 3, 48000, NAN,
         R"({"samples":["nan","inf","-inf"],"samplesPerSecond":48000.0})", "3 samples @ 48 kHz"},
    };
    size_t live = ZemHeap_getLiveCount();
    for (const JsonCase &c : cases) {
        ZemAudioSamples s = ZemAudioSamples_makeFromString(c.json);
        ZemAudioSamples_retain(s);
        EXPECT_EQ(s.sampleCount, c.count) << c.id;
        EXPECT_EQ(s.samplesPerSecond, c.rate) << c.id;
        // The array pointer is null exactly when the count is 0, even for a samples array that is
        // present but empty.
        EXPECT_EQ(s.samples == nullptr, c.count == 0) << c.id;
        if (c.count > 0) {
            // NaN compares unequal to itself, so this row needs its own test.
            if (std::isnan(c.first)) {
                EXPECT_TRUE(std::isnan(s.samples[0])) << c.id;
            } else {
                EXPECT_EQ(s.samples[0], c.first) << c.id;
            }
        }
        if (c.written) {
            // The rate is written as json-c writes a real; compare through a second read.
            std::string written = take(ZemAudioSamples_getString(s));
            json_object *a = json_tokener_parse(written.c_str()), *b = json_tokener_parse(c.written);
            EXPECT_TRUE(json_object_equal(a, b) || written == c.written) << c.id << ": " << written;
            json_object_put(a);
            json_object_put(b);
        }
        if (c.summary) {
            EXPECT_EQ(take(ZemAudioSamples_getSummary(s)), c.summary) << c.id;
        }
        ZemAudioSamples_release(s);
    }
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

TEST(ZemAudioSamples, EmptyAndPopulated)
{
    // A new array is filled by hand here before it is judged.
    ZemAudioSamples zeros = ZemAudioSamples_alloc(512);
    ZemAudioSamples_retain(zeros);
    for (int i = 0; i < 512; ++i)
        zeros.samples[i] = 0;
    EXPECT_TRUE(ZemAudioSamples_isEmpty(zeros));
    // Populated tells whether there are samples, not whether they are loud: 512 zeros count as
    // both empty and populated.
    EXPECT_TRUE(ZemAudioSamples_isPopulated(zeros));
    zeros.samples[300] = 0.0001;
    EXPECT_FALSE(ZemAudioSamples_isEmpty(zeros)) << "a magnitude of exactly 0.0001 is not empty";
    // The magnitude is what counts, so -0.0000999 lies below the 0.0001 limit and the block is
    // empty again.
    zeros.samples[300] = -0.0000999;
    EXPECT_TRUE(ZemAudioSamples_isEmpty(zeros));
    ZemAudioSamples_release(zeros);

    ZemAudioSamples none = ZemAudioSamples_alloc(0);
    EXPECT_EQ(none.samples, nullptr);
    EXPECT_TRUE(ZemAudioSamples_isEmpty(none));
    EXPECT_FALSE(ZemAudioSamples_isPopulated(none));
    EXPECT_EQ(take(ZemAudioSamples_getString(none)), R"({"samples":[],"samplesPerSecond":0.0})");
    // A negative count gives a null array just as 0 does, so there is nothing to release.
    EXPECT_EQ(ZemAudioSamples_alloc(-5).samples, nullptr);
}

TEST(ZemAudioSamples, CopiesShareOneArrayFreedAtItsLastRelease)
{
    ZemAudioSamples s = ZemAudioSamples_alloc(4);
    // A new array starts with no holders. The two appends bring the count to 2 and the retained
    // copy to 3; releasing the list takes back its two, and the last release frees the array.
    EXPECT_EQ(ZemHeap_getReferenceCount(s.samples), 0);
    ZemList_ZemAudioSamples list = ZemListCreate_ZemAudioSamples();
    ZemList_ZemAudioSamples_retain(list);
    ZemListAppendValue_ZemAudioSamples(list, s);
    ZemListAppendValue_ZemAudioSamples(list, s);
    EXPECT_EQ(ZemHeap_getReferenceCount(s.samples), 2);
    ZemAudioSamples copy = s;
    ZemAudioSamples_retain(copy);
    EXPECT_EQ(ZemHeap_getReferenceCount(s.samples), 3);
    ZemList_ZemAudioSamples_release(list);
    EXPECT_EQ(ZemHeap_getReferenceCount(s.samples), 1);
    ZemAudioSamples_release(copy);
    // The pointer still has its old address, but the array is gone, so its samples must not be
    // read from here on.
    EXPECT_FALSE(ZemHeap_isRegistered(s.samples));
}

TEST(ZemAudioSamples, Constants)
{
    EXPECT_EQ(ZemAudioSamples_bufferSize, 512);
    EXPECT_EQ(ZemAudioSamples_sampleRate, 48000.0);
    json_object *details = json_tokener_parse(ZemAudioSamples__moduleDetails);
    // An assertion rather than an expectation, because the lookup below needs a real object. The
    // title found there is borrowed from details, so it is compared before details is put and is
    // not put itself.
    ASSERT_NE(details, nullptr);
    json_object *title;
    ASSERT_TRUE(json_object_object_get_ex(details, "title", &title));
    EXPECT_STREQ(json_object_get_string(title), "Audio Samples");
    json_object_put(details);
}

}  // namespace
