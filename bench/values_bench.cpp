// The value types' hot paths: firing a trigger set (the audio callback does it once per
// buffer), looking up a keyed pool, the matrix work of a scene render and reading values.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

#include "type/ZemColor.h"
#include "type/ZemKeyedPool.h"
#include "type/ZemTransform.h"
#include "type/ZemTriggerSet.h"

namespace {

// Each benchmark prepares its set, pool or transforms before the timing loop, so the loop holds
// only the operation under test. Results go to DoNotOptimize, while the triggers, which return
// nothing, add to this shared atomic so that their calls keep a visible effect.
std::atomic<int64_t> sink{0};
// Each N yields a separate function, so the set of eight gets eight different triggers. Fired with
// 1.0, trigger<3> adds 1 + 3 = 4.
template <int N>
void trigger(double time)
{
    sink += (int64_t)time + N;
}

void BM_TriggerSetFireOne(benchmark::State &state)
{
    ZemTriggerSet<double> set;
    set.addTrigger(trigger<0>);
    for (auto _ : state)
        set.fire(1.0);
}
BENCHMARK(BM_TriggerSetFireOne);

void BM_TriggerSetFireEight(benchmark::State &state)
{
    ZemTriggerSet<double> set;
    set.addTrigger(trigger<0>), set.addTrigger(trigger<1>), set.addTrigger(trigger<2>), set.addTrigger(trigger<3>);
    set.addTrigger(trigger<4>), set.addTrigger(trigger<5>), set.addTrigger(trigger<6>), set.addTrigger(trigger<7>);
    for (auto _ : state)
        set.fire(1.0);
}
BENCHMARK(BM_TriggerSetFireEight);

void BM_TriggerSetSize(benchmark::State &state)
{
    ZemTriggerSet<double> set;
    for (auto _ : state)
        benchmark::DoNotOptimize(set.size());
}
BENCHMARK(BM_TriggerSetSize);

int64_t makeValue(uint32_t key)
{
    // The product is formed in 32 bits and widened afterwards; the keys used here reach only 7,
    // giving 21.
    return key * 3;
}

void BM_KeyedPoolLookup(benchmark::State &state)
{
    ZemKeyedPool<uint32_t, int64_t> pool("bench", makeValue);
    // Requests each key once up front, so the timed loop only repeats keys the pool has already
    // seen.
    for (uint32_t k = 0; k < 8; ++k)
        pool.getSharedInstance(k);
    uint32_t k = 0;
    // The mask cycles through keys 0 to 7, and stays in step when k wraps, as 2^32 is a multiple
    // of 8.
    for (auto _ : state)
        benchmark::DoNotOptimize(pool.getSharedInstance(k++ & 7));
}
BENCHMARK(BM_KeyedPoolLookup);

void BM_TransformMatrixAndInverse(benchmark::State &state)
{
    ZemTransform t =
        ZemTransform_makeEuler(ZemPoint3d_make(1, 2, 3), ZemPoint3d_make(0.3f, 0.2f, 0.1f), ZemPoint3d_make(2, 1, 3));
    float m[16], inverse[16];
    for (auto _ : state) {
        // The matrix is rebuilt in each pass and feeds the inversion, so the time covers both
        // steps.
        ZemTransform_getMatrix(t, m);
        ZemTransform_invertMatrix4x4(m, inverse);
        benchmark::DoNotOptimize(inverse);
    }
}
BENCHMARK(BM_TransformMatrixAndInverse);

void BM_TransformComposite(benchmark::State &state)
{
    ZemTransform a =
        ZemTransform_makeEuler(ZemPoint3d_make(1, 2, 3), ZemPoint3d_make(0.3f, 0.2f, 0.1f), ZemPoint3d_make(2, 1, 3));
    ZemTransform b = ZemTransform_makeFrom2d(ZemTransform2d_make(ZemPoint2d_make(0.5f, 0), 1, ZemPoint2d_make(1, 1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ZemTransform_composite(a, b));
}
BENCHMARK(BM_TransformComposite);

void BM_ColorFromString(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ZemColor_makeFromString("{\"r\":0.5,\"g\":0.25,\"b\":1,\"a\":1}"));
}
BENCHMARK(BM_ColorFromString);

}  // namespace
BENCHMARK_MAIN();
