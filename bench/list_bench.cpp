// List costs: appending (amortised constant), sorting (n log n, also with NaN items),
// duplicate removal (quadratic by design: equality only), JSON writing and the summary,
// whose cost must not grow with the list.
#include "type/list/ZemList_ZemReal.h"
#include "type/list/ZemList_ZemText.h"

#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// The fixed seed gives the same list on every run. Values are whole numbers below 1000000; with
// NaN asked for, items 0, 10, 20 and so on are NaN, 100 of them in 1000. The list is returned
// retained, for the caller to release.
ZemList_ZemReal randomReals(int64_t n, bool withNaN)
{
    std::mt19937_64 random(1);
    ZemList_ZemReal l = ZemListCreate_ZemReal();
    ZemList_ZemReal_retain(l);
    for (int64_t i = 0; i < n; ++i) {
        ZemListAppendValue_ZemReal(l, withNaN && i % 10 == 0 ? NAN : double(random() % 1000000));
    }
    return l;
}

// Creating and releasing the list is timed along with the appends, which weighs more on the short
// list than on the long one.
void BM_AppendReal(benchmark::State &state)
{
    for (auto _ : state) {
        ZemList_ZemReal l = ZemListCreate_ZemReal();
        ZemList_ZemReal_retain(l);
        for (int64_t i = 0; i < state.range(0); ++i)
            ZemListAppendValue_ZemReal(l, double(i));
        ZemList_ZemReal_release(l);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendReal)->Arg(1000)->Arg(1000000);

void sortReals(benchmark::State &state, bool withNaN)
{
    ZemList_ZemReal source = randomReals(state.range(0), withNaN);
    for (auto _ : state) {
        // The sort works in place, so each iteration needs a fresh unsorted copy; otherwise all
        // but the first would sort a sorted list. Copying and releasing happen with the clock
        // stopped.
        state.PauseTiming();
        ZemList_ZemReal l = ZemListCopy_ZemReal(source);
        ZemList_ZemReal_retain(l);
        state.ResumeTiming();
        ZemListSort_ZemReal(l);
        state.PauseTiming();
        ZemList_ZemReal_release(l);
        state.ResumeTiming();
    }
    ZemList_ZemReal_release(source);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_SortReal(benchmark::State &state)
{
    sortReals(state, false);
}
void BM_SortRealWithNaN(benchmark::State &state)
{
    sortReals(state, true);
}
BENCHMARK(BM_SortReal)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_SortRealWithNaN)->Arg(1000)->Arg(100000)->Arg(1000000);

void BM_SortText(benchmark::State &state)
{
    std::mt19937_64 random(2);
    ZemList_ZemText source = ZemListCreate_ZemText();
    ZemList_ZemText_retain(source);
    // The texts are random 64-bit numbers in decimal, up to 20 digits long, so most comparisons
    // are settled within the first few characters.
    for (int64_t i = 0; i < state.range(0); ++i) {
        ZemListAppendValue_ZemText(source, ZemText_make(std::to_string(random()).c_str()));
    }
    for (auto _ : state) {
        state.PauseTiming();
        ZemList_ZemText l = ZemListCopy_ZemText(source);
        ZemList_ZemText_retain(l);
        state.ResumeTiming();
        ZemListSort_ZemText(l);
        state.PauseTiming();
        ZemList_ZemText_release(l);
        state.ResumeTiming();
    }
    ZemList_ZemText_release(source);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortText)->Arg(1000)->Arg(10000);

// With 1000 values drawn from 1000000, about one equal pair turns up in every two lists, so nearly
// every item is kept. That is the costly case: up to 1000 x 999 / 2 = 499500 comparisons.
void BM_RemoveDuplicatesReal(benchmark::State &state)
{
    ZemList_ZemReal source = randomReals(state.range(0), false);
    for (auto _ : state) {
        ZemList_ZemReal kept = ZemListRemoveDuplicates_ZemReal(source);
        ZemList_ZemReal_retain(kept);
        ZemList_ZemReal_release(kept);
    }
    ZemList_ZemReal_release(source);
}
BENCHMARK(BM_RemoveDuplicatesReal)->Arg(100)->Arg(1000);

void BM_GetStringReal(benchmark::State &state)
{
    ZemList_ZemReal l = randomReals(state.range(0), false);
    for (auto _ : state)
        std::free(ZemList_ZemReal_getString(l));
    ZemList_ZemReal_release(l);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetStringReal)->Arg(1000)->Arg(100000);

void BM_SummaryReal(benchmark::State &state)
{
    ZemList_ZemReal l = randomReals(state.range(0), false);
    for (auto _ : state)
        std::free(ZemList_ZemReal_getSummary(l));
    ZemList_ZemReal_release(l);
}
// The two lengths are 100000 times apart, so similar times for both show that the cost does not
// follow the length.
BENCHMARK(BM_SummaryReal)->Arg(10)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();
