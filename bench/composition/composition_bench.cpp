// The composition's per-event cost, with its real node classes (GL rendering, the audio
// receive node on whatever device the process finds) and the composition tests' in-process
// telemetry sink:
// a time event (all 15 chains, 16 nodes run), a HueShift-only event (7 nodes run) and a
// propagating published-input set (no event).

#include <benchmark/benchmark.h>

#include "ZemCompositionHarness.h"
#include "composition/ZemComposition.h"

namespace {

struct Running {
    Running()
    {
        zem::test::startComposition();
        setPublishedInputPortValue("width", "64");
        setPublishedInputPortValue("height", "48");
    }
    ~Running() { zem::test::stopComposition(); }
};

void fireAndWait(const char *name)
{
    zem::test::clearTelemetry();
    const char *names[] = {name};
    firePublishedInputPortEvent(names, 1);
    zem::test::waitForFinished(1);
}

void BM_TimeEvent(benchmark::State &state)
{
    Running running;
    for (auto _ : state)
        fireAndWait("time");
}
BENCHMARK(BM_TimeEvent)->UseRealTime();

void BM_HueShiftEvent(benchmark::State &state)
{
    Running running;
    fireAndWait("time");
    for (auto _ : state)
        fireAndWait("HueShift");
}
BENCHMARK(BM_HueShiftEvent)->UseRealTime();

void BM_PublishedInputSet(benchmark::State &state)
{
    Running running;
    for (auto _ : state) {
        zem::test::clearTelemetry();
        setPublishedInputPortValue("X", "0.5");
    }
}
BENCHMARK(BM_PublishedInputSet)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
