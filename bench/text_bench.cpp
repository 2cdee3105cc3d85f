// Costs of the text operations that summaries and text nodes use most: measuring,
// comparing, searching, case changes and summaries, on ASCII and on mixed texts.
#include "type/ZemReal.h"
#include "type/ZemText.h"

#include "platform/ZemHeap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

// Each benchmark builds its text before the timing loop, so only the ZemText or ZemReal call and
// the release of its result are timed. The captured benchmarks receive a text builder as a
// function pointer, so one loop body serves both ASCII and multi-byte text, with the byte count
// coming from Arg. New ZemText results go through discard and C strings go to free.
std::string asciiText(size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "The quick brown fox jumps over the lazy dog. ";
    s.resize(n);
    return s;
}

// Appends whole 26-byte units and does not trim, because a cut could split a UTF-8 sequence. The
// result may exceed n: 64 gives three units, 78 bytes.
std::string mixedText(size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "Caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 e\xCC\x81t\xC3\xA9. ";
    return s;
}

void discard(ZemText t)
{
    ZemRetain(t);
    ZemRelease(t);
}

void BM_Length(benchmark::State &state, std::string (*make)(size_t))
{
    std::string s = make(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ZemText_length(s.c_str()));
    // Uses the real size, not the argument, since mixed texts run longer than asked.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK_CAPTURE(BM_Length, ascii, asciiText)->Arg(64)->Arg(4096);
BENCHMARK_CAPTURE(BM_Length, mixed, mixedText)->Arg(64)->Arg(4096);

void BM_AreEqual(benchmark::State &state, std::string (*make)(size_t))
{
    // The copy has equal contents, so no early mismatch shortens the comparison.
    std::string a = make(static_cast<size_t>(state.range(0))), b = a;
    for (auto _ : state)
        benchmark::DoNotOptimize(ZemText_areEqual(a.c_str(), b.c_str()));
}
BENCHMARK_CAPTURE(BM_AreEqual, ascii, asciiText)->Arg(64)->Arg(4096);
BENCHMARK_CAPTURE(BM_AreEqual, mixed, mixedText)->Arg(64)->Arg(4096);

void BM_FindLast(benchmark::State &state, std::string (*make)(size_t))
{
    std::string s = make(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ZemText_findLastOccurrence(s.c_str(), "fox"));
}
// At 64 bytes the text ends exactly in "fox", at offset 61.
BENCHMARK_CAPTURE(BM_FindLast, ascii, asciiText)->Arg(64)->Arg(1024);
// The mixed text holds no "fox", so this measures a failed search.
BENCHMARK_CAPTURE(BM_FindLast, mixed, mixedText)->Arg(64)->Arg(1024);

void BM_ChangeCase(benchmark::State &state)
{
    std::string s = mixedText(256);
    ZemTextCase textCase = static_cast<ZemTextCase>(state.range(0));
    for (auto _ : state)
        discard(ZemText_changeCase(s.c_str(), textCase));
}
BENCHMARK(BM_ChangeCase)->DenseRange(0, 3);

void BM_LowerAscii(benchmark::State &state)
{
    std::string s = asciiText(256);
    for (auto _ : state)
        discard(ZemText_changeCase(s.c_str(), ZemTextCase_LowercaseAll));
}
BENCHMARK(BM_LowerAscii);

void BM_TextSummary(benchmark::State &state)
{
    std::string s = asciiText(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        free(ZemText_getSummary(s.c_str()));
}
BENCHMARK(BM_TextSummary)->Arg(64)->Arg(4096);

void BM_RealString(benchmark::State &state)
{
    double v = 0.1;
    for (auto _ : state) {
        free(ZemReal_getString(v));
        // Changing the value makes every iteration format another number: 0.1, 1.1, 2.1.
        v += 1.0;
    }
}
BENCHMARK(BM_RealString);

}  // namespace

BENCHMARK_MAIN();
