// Display refresh: times from 0 in whole periods, continuing across a pause, nothing after
// disable returns, one link however often it is enabled, disabling from the link's own
// thread, and the rate of the primary display's mode on a private X server.
#include "library/ZemDisplayRefresh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/ZemDisplayRefresh_internal.h"
#include "platform/ZemHeap.h"
#include "support/ZemCapturedLog.h"
#include "support/ZemXServerFixture.h"

namespace {

// The debug setting is read once per process: set it before anything reads it.
const bool debugOn = [] {
    setenv("ZEM_DEBUG", "1", 1);
    return true;
}();

/// What one refresh object's triggers saw.
struct Record {
    std::mutex lock;
    std::vector<double> times;
    std::atomic<bool> closed{false};  // set once disable has returned
    std::atomic<int> afterClose{0};   // calls that came after that
    std::atomic<int> other{0};        // calls of a replaced trigger

    void add(double t)
    {
        if (closed)
            ++afterClose;
        std::lock_guard<std::mutex> g(lock);
        times.push_back(t);
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g(lock);
        return times.size();
    }
    std::vector<double> copy()
    {
        std::lock_guard<std::mutex> g(lock);
        return times;
    }
};

Record *current = nullptr;
void trigger(double t)
{
    current->add(t);
}
void replacedTrigger(double)
{
    ++current->other;
}
std::atomic<void *> seenContext{nullptr};
std::atomic<int> furtherCalls{0};
void further(void *context, double)
{
    seenContext = context;
    ++furtherCalls;
}

/// Whether `t` is a whole, positive number of periods.
bool wholePeriods(double t, double period, bool allowZero)
{
    double n = t / period;
    return std::fabs(n - std::round(n)) < 1e-6 && (allowZero ? n > -0.5 : n > 0.5);
}

class ZemDisplayRefreshTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Without an X server the rate is the 60 Hz fallback.
        const char *d = getenv("DISPLAY");
        savedDisplay = d ? d : "";
        hadDisplay = d != nullptr;
        unsetenv("DISPLAY");
        current = &record;
    }
    void TearDown() override
    {
        current = nullptr;
        if (hadDisplay)
            setenv("DISPLAY", savedDisplay.c_str(), 1);
    }
    Record record;
    std::string savedDisplay;
    bool hadDisplay = false;
};

TEST_F(ZemDisplayRefreshTest, TimesStartAtZeroAndContinueAcrossAPause)
{
    const double period = 1.0 / 60;
    ZemDisplayRefresh refresh = ZemDisplayRefresh_make(&record);
    ZemRetain(refresh);
    ZemDisplayRefresh_enableTriggers(refresh, trigger, further);
    ASSERT_TRUE(ZemXTest_waitFor([&] { return record.count() >= 10; }));
    ZemDisplayRefresh_disableTriggers(refresh);
    record.closed = true;
    std::vector<double> first = record.copy();
    EXPECT_EQ(first[0], 0);
    for (size_t i = 1; i < first.size(); ++i)
        EXPECT_TRUE(wholePeriods(first[i] - first[i - 1], period, false)) << i << ": " << first[i] - first[i - 1];
    EXPECT_EQ(seenContext.load(), &record);
    EXPECT_GE(furtherCalls.load(), 10);

    // Nothing arrives after disable has returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(record.count(), first.size());
    EXPECT_EQ(record.afterClose.load(), 0);

    // Enabled again, the times go on from the first refresh ever seen.
    record.closed = false;
    ZemDisplayRefresh_enableTriggers(refresh, trigger, nullptr);
    ASSERT_TRUE(ZemXTest_waitFor([&] { return record.count() >= first.size() + 5; }));
    ZemDisplayRefresh_disableTriggers(refresh);
    std::vector<double> all = record.copy();
    const double last = first.back();
    EXPECT_GT(all[first.size()], last + 0.2 - period) << "the pause counts";
    for (size_t i = first.size(); i < all.size(); ++i) {
        EXPECT_TRUE(wholePeriods(all[i], period, false)) << i << ": " << all[i];
        EXPECT_GT(all[i], all[i - 1]);
    }
    ZemRelease(refresh);
}

TEST_F(ZemDisplayRefreshTest, ASecondEnableReplacesTheTriggersAndStartsNoSecondLink)
{
    ZemDisplayRefresh refresh = ZemDisplayRefresh_make(nullptr);
    ZemRetain(refresh);
    ZemDisplayRefresh_enableTriggers(refresh, replacedTrigger, nullptr);
    ZemDisplayRefresh_enableTriggers(refresh, trigger, nullptr);
    const int replacedBefore = record.other.load();
    ASSERT_TRUE(ZemXTest_waitFor([&] { return record.count() >= 20; }));
    ZemDisplayRefresh_disableTriggers(refresh);
    // One link: every refresh time comes once (two links on the same grid would repeat them).
    std::vector<double> times = record.copy();
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GT(times[i], times[i - 1]) << i;
    EXPECT_EQ(record.other.load(), replacedBefore);
    // A second disable, and a disable of an object never enabled, return at once.
    ZemDisplayRefresh_disableTriggers(refresh);
    ZemDisplayRefresh never = ZemDisplayRefresh_make(nullptr);
    ZemRetain(never);
    ZemDisplayRefresh_disableTriggers(never);
    ZemDisplayRefresh_disableTriggers(nullptr);
    ZemRelease(never);
    ZemRelease(refresh);
}

ZemDisplayRefresh selfDisabling = nullptr;
std::atomic<int> selfCalls{0};
void disableFromTheLink(double)
{
    if (++selfCalls == 3)
        ZemDisplayRefresh_disableTriggers(selfDisabling);
}

TEST_F(ZemDisplayRefreshTest, ADisableFromTheLinksOwnThreadDoesNotDeadlock)
{
    selfDisabling = ZemDisplayRefresh_make(nullptr);
    ZemRetain(selfDisabling);
    ZemDisplayRefresh_enableTriggers(selfDisabling, disableFromTheLink, further);
    ASSERT_TRUE(ZemXTest_waitFor([] { return selfCalls.load() >= 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(selfCalls.load(), 3) << "no call after the link disabled itself";
    // It can be enabled again, and released while running.
    ZemDisplayRefresh_enableTriggers(selfDisabling, trigger, nullptr);
    ASSERT_TRUE(ZemXTest_waitFor([&] { return record.count() >= 2; }));
    ZemRelease(selfDisabling);
    const size_t count = record.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(record.count(), count) << "the last release stops the link";
}

TEST(ZemDisplayRefreshLatency, PluralUnlessOneFrame)
{
    using zem::internal::displayRefreshLatencyText;
    EXPECT_EQ(displayRefreshLatencyText(0, 0, 16666667, 1000000000), "Latency: unknown");
    EXPECT_EQ(displayRefreshLatencyText(16666667, 1000000000, 16666667, 1000000000),
              "Latency: 1 frame (1000000000/16666667)");
    EXPECT_EQ(displayRefreshLatencyText(1000005, 60000000, 1, 60), "Latency: 1.00001 frame (60000000/1000005)");
    EXPECT_EQ(displayRefreshLatencyText(1002, 60000, 1, 60), "Latency: 1.002 frames (60000/1002)");
    EXPECT_EQ(displayRefreshLatencyText(3, 120, 1, 60), "Latency: 1.5 frames (120/3)");
    EXPECT_EQ(displayRefreshLatencyText(2, 60, 1, 60), "Latency: 2 frames (60/2)");
}

TEST(ZemDisplayRefreshX, TheRateIsThePrimaryModes)
{
    ZemXServer x;
    ZEM_START_X_SERVER(x, {.width = 1024, .height = 768});
    x.useInThisProcess();
    // 48 MHz over 1000 x 640 pixels: exactly 75 Hz.
    ASSERT_EQ(
        x.run({"xrandr", "--newmode", "800x600_75", "48.00", "800", "840", "920", "1000", "600", "603", "607", "640"}),
        0);
    ASSERT_EQ(x.run({"xrandr", "--addmode", "screen", "800x600_75"}), 0);
    ASSERT_EQ(x.run({"xrandr", "--output", "screen", "--mode", "800x600_75"}), 0);

    Record record;
    current = &record;
    zemtest::CapturedLog log;
    ZemLog_setHandler(zemtest::CapturedLog::handler, &log);
    ZemDisplayRefresh refresh = ZemDisplayRefresh_make(nullptr);
    ZemRetain(refresh);
    ZemDisplayRefresh_enableTriggers(refresh, trigger, nullptr);
    ZemLog_setHandler(nullptr, nullptr);
    EXPECT_TRUE(log.contains("Refresh: 75 Hz (1000000000/13333333)")) << (log.lines.empty() ? "" : log.lines[0]);
    EXPECT_TRUE(log.contains("Latency: unknown"));
    ASSERT_TRUE(ZemXTest_waitFor([&] { return record.count() >= 5; }));
    ZemDisplayRefresh_disableTriggers(refresh);
    std::vector<double> times = record.copy();
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_TRUE(wholePeriods(times[i], 0.013333333, false)) << times[i];
    ZemRelease(refresh);
    current = nullptr;
}

}  // namespace
