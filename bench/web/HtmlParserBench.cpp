// Parsing one element with n distinct attributes, and one with n copies of the same attribute:
// the time per attribute (items_per_second) stays flat as n grows, past the cap on attributes
// per element too; the fit to O(N) and its RMS show how well the growth is linear.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/web/HtmlParser.h"

namespace {

std::string manyAttributes(std::size_t n, bool distinct) {
  std::string html = "<div";
  for (std::size_t i = 0; i < n; ++i) html += distinct ? " a" + std::to_string(i) : std::string(" a");
  return html + ">x</div>";
}

void parse(benchmark::State& state, bool distinct) {
  const std::string html = manyAttributes(static_cast<std::size_t>(state.range(0)), distinct);
  for (auto _ : state) {
    web::ParsedDocument doc = web::parseHTML(html, 100000);
    benchmark::DoNotOptimize(doc);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DistinctAttributes(benchmark::State& state) { parse(state, true); }
BENCHMARK(BM_DistinctAttributes)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void BM_RepeatedAttribute(benchmark::State& state) { parse(state, false); }
BENCHMARK(BM_RepeatedAttribute)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
