// SPDX-License-Identifier: MIT
#include "generator/poemrun.h"
#include "generator_support.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace glumquill;

namespace {

// A poem run into a plain list, at a fixed time of day so every iteration writes one poem.
void BM_PoemRun(benchmark::State& state) {
    const std::string verses = std::to_string(state.range(0));
    GeneratorState g = testing_support::state_at(testing_support::noon);
    TStringList out;
    for (auto _ : state) {
        poem_run(g, random_author, verses, out);
        benchmark::DoNotOptimize(out.Count());
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(out.Count()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PoemRun)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace
