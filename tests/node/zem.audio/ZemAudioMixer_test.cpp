// The stream callback driven with synthetic buffers on records that have no stream: input
// copying, firing, and the output mixer (start gate, fades, sums, short buffers).

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "node/zem.audio/ZemAudio.h"
#include "node/zem.audio/ZemAudio_internal.h"
#include "platform/ZemHeap.h"
#include "support/ZemAudioServerFixture.h"

namespace {

constexpr unsigned n = 512;

// ---- helpers ----

class Record {
public:
    Record(unsigned inputs, unsigned outputs, unsigned rate = 48000)
        : r(ZemAudio_makeDetached(inputs, outputs, "Test Device", rate)), outputs(outputs)
    {
        ZemRetain(r);
    }
    ~Record() { ZemRelease(r); }

    /// One callback; answers the output buffer (non-interleaved).
    std::vector<double> cycle(const std::vector<double> &input = {})
    {
        std::vector<double> out(outputs * n, -99.0);  // the callback must overwrite every sample
        ZemAudio_receivedEvent(outputs ? out.data() : nullptr,
                               input.empty() ? nullptr : const_cast<double *>(input.data()), n, 0.0, 0, r);
        return out;
    }

    ZemAudio_internal *r;
    unsigned outputs;
};

/// A new list with one item per given channel.
ZemList_ZemAudioSamples makeList(const std::vector<std::vector<double>> &channels)
{
    ZemList_ZemAudioSamples list = ZemListCreate_ZemAudioSamples();
    for (const std::vector<double> &c : channels) {
        ZemAudioSamples s = ZemAudioSamples_alloc(static_cast<ZemInteger>(c.size()));
        s.samplesPerSecond = 48000;
        std::copy(c.begin(), c.end(), s.samples);
        ZemListAppendValue_ZemAudioSamples(list, s);
    }
    return list;
}

std::vector<double> constant(double v, size_t count = n)
{
    return std::vector<double>(count, v);
}

double fadeIn(unsigned i)
{
    return static_cast<double>(static_cast<float>(i) / static_cast<float>(n));
}

double fadeOut(unsigned i)
{
    return static_cast<double>(1.0f - static_cast<float>(i) / static_cast<float>(n));
}

class ZemAudioMixer : public ::testing::Test {
protected:
    void SetUp() override { liveAtStart = ZemHeap_getLiveCount(); }
    void TearDown() override { EXPECT_EQ(ZemHeap_getLiveCount(), liveAtStart) << "heap values leaked"; }
    ZemAudioLogCapture log;
    size_t liveAtStart = 0;
};

// ---- input ----

std::mutex firedLock;
std::vector<ZemList_ZemAudioSamples> fired;

void keepList(const ZemList_ZemAudioSamples list)
{
    ZemList_ZemAudioSamples_retain(list);
    std::lock_guard<std::mutex> g(firedLock);
    fired.push_back(list);
}

int calls = 0;
void countOnly(const ZemList_ZemAudioSamples)
{
    ++calls;
}

void releaseFired()
{
    std::lock_guard<std::mutex> g(firedLock);
    for (ZemList_ZemAudioSamples l : fired)
        ZemList_ZemAudioSamples_release(l);
    fired.clear();
}

TEST_F(ZemAudioMixer, InputChannelsAreCopiedIntoOneListAtTheStreamRate)
{
    Record rec(2, 0, 44100);
    std::vector<double> input(2 * n);
    for (unsigned i = 0; i < n; ++i) {
        input[i] = i;
        input[n + i] = 1000.0 + i;
    }
    ZemAudioIn_addTrigger(rec.r, keepList);
    rec.cycle(input);
    ZemAudioIn_removeTrigger(rec.r, keepList);
    rec.cycle(input);  // removed: not called again

    ASSERT_EQ(fired.size(), 1u);
    ZemList_ZemAudioSamples list = fired[0];
    ASSERT_EQ(ZemListGetCount_ZemAudioSamples(list), 2u);
    for (uint64_t c = 0; c < 2; ++c) {
        ZemAudioSamples s = ZemListGetValue_ZemAudioSamples(list, c + 1);
        ASSERT_EQ(s.sampleCount, static_cast<ZemInteger>(n));
        EXPECT_EQ(s.samplesPerSecond, 44100.0) << "the stream's actual rate, not the requested one";
        for (unsigned i = 0; i < n; ++i)
            ASSERT_EQ(s.samples[i], input[c * n + i]) << "channel " << c << " sample " << i;
    }
    releaseFired();
}

TEST_F(ZemAudioMixer, AFiredListThatNoTriggerKeepsIsFreed)
{
    Record rec(2, 0);
    size_t before = ZemHeap_getLiveCount();
    calls = 0;
    ZemAudioIn_addTrigger(rec.r, countOnly);
    rec.cycle(constant(0.5, 2 * n));
    rec.cycle(constant(0.5, 2 * n));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ZemHeap_getLiveCount(), before);
    ZemAudioIn_removeTrigger(rec.r, countOnly);
}

TEST_F(ZemAudioMixer, AnOutputOnlyDeviceFiresEmptyLists)
{
    Record rec(0, 2);
    ZemAudioIn_addTrigger(rec.r, keepList);
    rec.cycle();
    ZemAudioIn_removeTrigger(rec.r, keepList);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(ZemListGetCount_ZemAudioSamples(fired[0]), 0u);
    releaseFired();
}

std::vector<double> requestTimes;
void onRequest(double t)
{
    requestTimes.push_back(t);
}

TEST_F(ZemAudioMixer, TheOutputRequestFiresOnEveryCallback)
{
    Record rec(2, 0);
    requestTimes.clear();
    ZemAudioOut_addTrigger(rec.r, onRequest);
    ZemAudio_receivedEvent(nullptr, constant(0, 2 * n).data(), n, 1.5, 0, rec.r);
    ZemAudio_receivedEvent(nullptr, constant(0, 2 * n).data(), n, 1.75, 0, rec.r);
    ZemAudioOut_removeTrigger(rec.r, onRequest);
    EXPECT_EQ(requestTimes, (std::vector<double>{1.5, 1.75}));
}

TEST_F(ZemAudioMixer, NonZeroStatusIsLoggedAndTheBufferHandled)
{
    Record rec(1, 1);
    std::vector<double> out(n, 1.0);
    const struct {
        unsigned status;
        const char *word;
    } cases[] = {{1, "overflow"}, {2, "underflow"}, {3, "error"}};
    for (const auto &c : cases) {
        ZemAudio_receivedEvent(out.data(), constant(0, n).data(), n, 0, c.status, rec.r);
        std::string expected = std::string("Stream ") + c.word + " (" + std::to_string(c.status) + ") on Test Device.";
        EXPECT_EQ(log.count(expected), 1) << expected;
        EXPECT_EQ(out[0], 0.0) << "the output buffer is still zeroed";
    }
}

// ---- output ----

TEST_F(ZemAudioMixer, ASenderWaitsForEightListsFadesInPlaysAndFadesOut)
{
    Record rec(0, 2);
    int sender;
    // Callbacks 1 to 7: one list each, nothing plays yet.
    for (int k = 1; k <= 7; ++k) {
        ZemAudioOut_sendChannels(rec.r, makeList({constant(1.0), constant(-1.0)}), &sender);
        std::vector<double> out = rec.cycle();
        for (double v : out)
            ASSERT_EQ(v, 0.0) << "callback " << k;
    }
    // Callback 8 finds 8 lists: the first plays with a fade-in.
    ZemAudioOut_sendChannels(rec.r, makeList({constant(1.0), constant(-1.0)}), &sender);
    std::vector<double> out = rec.cycle();
    for (unsigned i = 0; i < n; ++i) {
        ASSERT_EQ(out[i], fadeIn(i)) << i;
        ASSERT_EQ(out[n + i], -fadeIn(i)) << i;
    }
    // Steady: one list sent per callback keeps 7 queued.
    ZemAudioOut_sendChannels(rec.r, makeList({constant(0.5), constant(-0.5)}), &sender);
    out = rec.cycle();
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[n + n - 1], -1.0);
    // The sender stops: its 7 queued lists play (the last one, of 0.5, at the end).
    for (int k = 0; k < 7; ++k)
        out = rec.cycle();
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(out[n], -0.5);
    // The queue is dry: a fade-out from the last sample over one buffer, then silence.
    out = rec.cycle();
    for (unsigned i = 0; i < n; ++i) {
        ASSERT_EQ(out[i], 0.5 * fadeOut(i)) << i;
        ASSERT_EQ(out[n + i], -0.5 * fadeOut(i)) << i;
    }
    out = rec.cycle();
    for (double v : out)
        ASSERT_EQ(v, 0.0);
    // Starting again waits for 8 lists again.
    ZemAudioOut_sendChannels(rec.r, makeList({constant(1.0), constant(1.0)}), &sender);
    out = rec.cycle();
    for (double v : out)
        ASSERT_EQ(v, 0.0);
}

// A sender's fade used to overwrite what the senders before it had mixed.
TEST_F(ZemAudioMixer, FadesAddToWhatOtherSendersPlay)
{
    Record rec(0, 1);
    int senders[2];
    void *a = &senders[0], *b = &senders[1];  // a comes first in the mixing order
    for (int k = 0; k < 8; ++k)
        ZemAudioOut_sendChannels(rec.r, makeList({constant(0.5)}), a);
    rec.cycle();  // a fades in; 7 of its lists are left

    // b fades in while a plays steadily.
    for (int k = 0; k < 8; ++k)
        ZemAudioOut_sendChannels(rec.r, makeList({constant(0.25)}), b);
    std::vector<double> out = rec.cycle();
    for (unsigned i = 0; i < n; ++i)
        ASSERT_EQ(out[i], 0.5 + 0.25 * fadeIn(i)) << i;

    // Both steady: summed. a plays its last list in the sixth of these callbacks.
    for (int k = 0; k < 6; ++k) {
        out = rec.cycle();
        ASSERT_EQ(out[0], 0.75) << k;
    }

    // a's queue is dry: it fades out while b plays its last list.
    out = rec.cycle();
    for (unsigned i = 0; i < n; ++i)
        ASSERT_EQ(out[i], 0.25 + 0.5 * fadeOut(i)) << i;
    // b fades out alone.
    out = rec.cycle();
    for (unsigned i = 0; i < n; ++i)
        ASSERT_EQ(out[i], 0.25 * fadeOut(i)) << i;
}

// A buffer shorter than the device buffer used to be read for the full device buffer.
TEST_F(ZemAudioMixer, AShortBufferIsSilentWhereItHasNoSamples)
{
    Record rec(0, 1);
    int sender;
    for (int k = 0; k < 8; ++k)
        ZemAudioOut_sendChannels(rec.r, makeList({constant(1.0)}), &sender);
    rec.cycle();
    std::vector<double> ramp(100);
    for (unsigned i = 0; i < 100; ++i)
        ramp[i] = 0.001 * (i + 1);
    ZemAudioOut_sendChannels(rec.r, makeList({ramp}), &sender);
    for (int k = 0; k < 7; ++k)
        rec.cycle();  // the 7 lists of 1.0 still queued
    std::vector<double> out = rec.cycle();
    for (unsigned i = 0; i < n; ++i)
        ASSERT_EQ(out[i], i < 100 ? ramp[i] : 0.0) << i;
    // Its own last sample starts the fade-out.
    out = rec.cycle();
    EXPECT_DOUBLE_EQ(out[0], 0.1);
}

TEST_F(ZemAudioMixer, AOneItemListPlaysOnEveryChannel)
{
    Record rec(0, 2);
    int sender;
    for (int k = 0; k < 8; ++k)
        ZemAudioOut_sendChannels(rec.r, makeList({constant(0.75)}), &sender);
    rec.cycle();
    std::vector<double> out = rec.cycle();
    for (unsigned i = 0; i < n; ++i) {
        ASSERT_EQ(out[i], 0.75);
        ASSERT_EQ(out[n + i], 0.75);
    }
    for (int k = 0; k < 7; ++k)
        rec.cycle();
}

TEST_F(ZemAudioMixer, ListsSentToAnInputOnlyDeviceAreDroppedWithOneLogPerCallback)
{
    Record rec(2, 0);
    int sender;
    ZemAudioOut_sendChannels(rec.r, makeList({constant(1.0)}), &sender);
    ZemAudioOut_sendChannels(rec.r, makeList({constant(1.0)}), &sender);
    rec.cycle(constant(0, 2 * n));
    EXPECT_EQ(log.count("This audio device (Test Device) doesn't support output."), 1);
    rec.cycle(constant(0, 2 * n));
    EXPECT_EQ(log.count("doesn't support output"), 1) << "nothing dropped, nothing logged";
}

// A sender that sent faster than the device played used to queue without end: it was heard
// ever later and every list it sent stayed alive. Its queue keeps the 32 newest lists.
TEST_F(ZemAudioMixer, ASendersQueueKeepsItsNewestListsAndLogsTheDropOnce)
{
    Record rec(0, 1);
    int fast, other;
    const size_t live = ZemHeap_getLiveCount();
    // Lists 1 to 100 of the fast sender; 3 of another sender, which lose nothing.
    for (int k = 1; k <= 100; ++k)
        ZemAudioOut_sendChannels(rec.r, makeList({constant(k)}), &fast);
    for (int k = 0; k < 3; ++k)
        ZemAudioOut_sendChannels(rec.r, makeList({constant(1000.0)}), &other);
    EXPECT_EQ(ZemAudio_getPendingOutputCount(rec.r), 32 + 3);
    EXPECT_EQ(ZemHeap_getLiveCount(), live + 2 * (32 + 3)) << "a dropped list (or its samples) stayed alive";
    EXPECT_EQ(log.count("A sender sends audio to the device (Test Device) faster than it plays: its oldest queued "
                        "buffers are dropped (at most 32 are kept)."),
              1);

    // The oldest kept, list 69, plays first with a fade-in; then 70 to 100 in order.
    std::vector<double> out = rec.cycle();
    for (unsigned i = 0; i < n; ++i)
        ASSERT_EQ(out[i], 69.0 * fadeIn(i)) << i;
    for (int k = 70; k <= 100; ++k) {
        out = rec.cycle();
        ASSERT_EQ(out[0], k) << "list " << k;
        ASSERT_EQ(out[n - 1], k) << "list " << k;
    }
    out = rec.cycle();
    EXPECT_EQ(out[0], 100.0) << "the fade-out after the last list";

    // Dropping again is not logged again.
    for (int k = 0; k < 40; ++k)
        ZemAudioOut_sendChannels(rec.r, makeList({constant(1.0)}), &fast);
    EXPECT_EQ(ZemAudio_getPendingOutputCount(rec.r), 32 + 3);
    EXPECT_EQ(log.count("faster than it plays"), 1);
}

TEST_F(ZemAudioMixer, TheLastReleaseReleasesEveryQueuedList)
{
    int sender;
    const size_t live = ZemHeap_getLiveCount();
    {
        Record rec(0, 2);
        const size_t withDevice = ZemHeap_getLiveCount();
        for (int k = 0; k < 3; ++k)
            ZemAudioOut_sendChannels(rec.r, makeList({constant(1.0), constant(1.0)}), &sender);
        EXPECT_GE(ZemHeap_getLiveCount(), withDevice + 3) << "the three lists wait in the queue";
    }
    EXPECT_EQ(ZemHeap_getLiveCount(), live) << "the last release took every queued list and its samples";
}

TEST_F(ZemAudioMixer, NullHandlesAreIgnored)
{
    log.clear();
    ZemAudioIn_addTrigger(nullptr, countOnly);
    ZemAudioIn_removeTrigger(nullptr, countOnly);
    ZemAudioOut_addTrigger(nullptr, onRequest);
    ZemAudioOut_removeTrigger(nullptr, onRequest);
    ZemList_ZemAudioSamples list = makeList({constant(1.0)});
    ZemList_ZemAudioSamples_retain(list);
    const int references = ZemHeap_getReferenceCount(list);
    const size_t live = ZemHeap_getLiveCount();
    ZemAudioOut_sendChannels(nullptr, list, this);
    EXPECT_EQ(ZemHeap_getReferenceCount(list), references) << "nothing kept the list";
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
    EXPECT_EQ(log.count(""), 0) << "null handles are no fault to log";
    ZemList_ZemAudioSamples_release(list);
}

}  // namespace
