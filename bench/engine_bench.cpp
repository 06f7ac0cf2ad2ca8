// Engine throughput: the scanner and the "@" count against a plain memchr
// count of the same bytes, the practical limit.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "bench/Corpus.h"
#include "engine/Stream_Analuseur.h"
#include "engine/emails_analyze.h"

namespace {

using namespace quillmark;

constexpr std::size_t kMiB = 1024 * 1024;

// Built on the first call and kept until exit, so a filtered run pays only for the corpus it uses.
// The benchmarks call this while passing arguments, before their timed loop starts.
const std::string& text200() {
    static const std::string corpus = bench::textCorpus(200 * kMiB);
    return corpus;
}

const std::string& addresses100() {
    static const std::string corpus = bench::addressCorpus(100 * kMiB);
    return corpus;
}

// Stepping past each match may leave p at the end; memchr then gets a length of 0 and returns
// null, which ends the loop.
std::size_t memchrCount(const std::string& bytes) {
    std::size_t count = 0;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while ((p = static_cast<const char*>(std::memchr(p, '@', static_cast<std::size_t>(end - p)))) != nullptr) {
        ++count;
        ++p;
    }
    return count;
}

void runMemchr(benchmark::State& state, const std::string& corpus) {
    // DoNotOptimize keeps the compiler from dropping a count that nothing else reads.
    for (auto _ : state) benchmark::DoNotOptimize(memchrCount(corpus));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus.size()));
}

// The corpus is copied into the source stream once, before timing. Each iteration then extracts
// from that same stream into the same result.
void runExtract(benchmark::State& state, const std::string& corpus) {
    MemoryStream source, result;
    source.write(corpus);
    NullGauge gauge;
    NullPump pump;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ExtractToStream(source, result, 0, gauge, pump));
        state.PauseTiming();
        // Each extraction must start from the full length, so the size is put back with the clock
        // stopped and its cost stays out of the figures.
        source.setSize(corpus.size());
        state.ResumeTiming();
    }
    // Counts the line breaks that the result holds after the last iteration, so it is a total and
    // not a rate.
    state.counters["addresses"] = static_cast<double>(std::count(result.view().begin(), result.view().end(), '\n'));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus.size()));
}

// Counts in a stream filled before the loop; unlike the extraction, no size is restored between
// iterations.
void runCount(benchmark::State& state, const std::string& corpus) {
    MemoryStream source;
    source.write(corpus);
    for (auto _ : state) benchmark::DoNotOptimize(CountOccurrences(source, "@"));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus.size()));
}

void BM_MemchrCount_Text200(benchmark::State& s) { runMemchr(s, text200()); }
void BM_ExtractToStream_Text200(benchmark::State& s) { runExtract(s, text200()); }
void BM_CountOccurrences_Text200(benchmark::State& s) { runCount(s, text200()); }
void BM_MemchrCount_Addresses100(benchmark::State& s) { runMemchr(s, addresses100()); }
void BM_ExtractToStream_Addresses100(benchmark::State& s) { runExtract(s, addresses100()); }
void BM_CountOccurrences_Addresses100(benchmark::State& s) { runCount(s, addresses100()); }

// Each benchmark runs for at least two seconds. The three for one corpus stand together, so the
// memchr figure can be read directly against the two below it.
BENCHMARK(BM_MemchrCount_Text200)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ExtractToStream_Text200)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_CountOccurrences_Text200)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_MemchrCount_Addresses100)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ExtractToStream_Addresses100)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_CountOccurrences_Addresses100)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
