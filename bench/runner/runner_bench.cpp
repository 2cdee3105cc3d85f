// The cost of the messages between a runner and a composition process: the toy composition
// (three nodes, no drawing) driven through the runner library over the real sockets, so the
// figures are the messages' own. Each sample is one round trip; the counters are the medians
// and 90th percentiles of the samples in microseconds (the mean swings with the machine's
// load far more than they do).
//
//   BM_Ping                  a request and its reply
//   BM_SetAndFireUntilOutput the set and fire of a frame, until its published output's update
//                            comes on the telemetry subscription (both directions and the event)
//   BM_ReadThenSetAndFire    a player's frame: the output read in the batch that sets and fires
//                            the next event, until that event's output update comes
//
//   runner_bench [benchmark options]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner/ZemRunner.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kToy = std::string(ZEM_BINARY_DIR) + "/tests/runtime/zem_toy_composition";
const char *const kKinds[] = {"eventFinished", "publishedOutputPortsUpdated"};
const char *const kFired[] = {"a"};

ZemRunner *startToy(benchmark::State &state)
{
    ZemRunnerOptions options{};
    options.telemetryKinds = kKinds;
    options.telemetryKindCount = 2;
    ZemRunner *runner = ZemRunner_start(kToy.c_str(), &options);
    if (!runner)
        state.SkipWithError("the toy composition did not start");
    return runner;
}

void report(benchmark::State &state, std::vector<double> &samples)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p90_us"] = samples[samples.size() * 9 / 10];
}

double microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void BM_Ping(benchmark::State &state)
{
    ZemRunner *runner = startToy(state);
    if (!runner)
        return;
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        char *reply = ZemRunner_request(runner, "{\"op\":\"ping\"}");
        samples.push_back(microsecondsSince(start));
        if (!reply) {
            state.SkipWithError("a ping was not answered");
            break;
        }
        free(reply);
    }
    report(state, samples);
    ZemRunner_free(runner);
}

void BM_SetAndFireUntilOutput(benchmark::State &state)
{
    ZemRunner *runner = startToy(state);
    if (!runner)
        return;
    std::vector<double> samples;
    long i = 0;
    for (auto _ : state) {
        const std::string value = std::to_string(++i);
        const auto start = Clock::now();
        if (!ZemRunner_setPublishedInputPortValueAndFire(runner, "a", value.c_str(), kFired, 1) ||
            !ZemRunner_waitForTelemetry(runner, "publishedOutputPortsUpdated", 30, nullptr)) {
            state.SkipWithError("an event was not finished");
            break;
        }
        samples.push_back(microsecondsSince(start));
    }
    report(state, samples);
    ZemRunner_free(runner);
}

void BM_ReadThenSetAndFire(benchmark::State &state)
{
    ZemRunner *runner = startToy(state);
    if (!runner)
        return;
    if (!ZemRunner_setPublishedInputPortValueAndFire(runner, "a", "0", kFired, 1) ||
        !ZemRunner_waitForTelemetry(runner, "publishedOutputPortsUpdated", 30, nullptr)) {
        state.SkipWithError("the first event was not finished");
        ZemRunner_free(runner);
        return;
    }
    std::vector<double> samples;
    long i = 0;
    for (auto _ : state) {
        const std::string value = std::to_string(++i);
        bool fired = false;
        const auto start = Clock::now();
        char *sum = ZemRunner_getPublishedOutputPortValueThenSetAndFire(runner, "sum", 1, "a", value.c_str(), kFired, 1,
                                                                        &fired);
        if (!sum || !fired || !ZemRunner_waitForTelemetry(runner, "publishedOutputPortsUpdated", 30, nullptr)) {
            free(sum);
            state.SkipWithError("a frame was not read or not finished");
            break;
        }
        samples.push_back(microsecondsSince(start));
        free(sum);
    }
    report(state, samples);
    ZemRunner_free(runner);
}

BENCHMARK(BM_Ping)->Iterations(3000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetAndFireUntilOutput)->Iterations(3000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadThenSetAndFire)->Iterations(3000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
