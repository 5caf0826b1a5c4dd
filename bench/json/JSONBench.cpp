// Reading and writing a generated document of about 1 MB: records with text (escapes and
// non-ASCII included), integers, doubles, booleans, nulls and nested lists, the shape of the
// server answers the system handles. nlohmann-json on the same text is the reference.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "platform/foundation/JSONSerialization.h"

namespace {

// Built on the first call and kept for the life of the process, so every benchmark reads or writes
// the same text.
const std::string& document() {
  static const std::string text = [] {
    ns::Array records;
    // xorshift64 with a fixed seed, so the document is the same on every run.
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      return seed;
    };
    std::size_t size = 0;
    // size adds an estimated 260 bytes per record instead of measuring, so the loop stops at 4,033
    // records: 4,032 × 260 = 1,048,320 is still below 2^20 = 1,048,576, and one more record passes
    // it.
    for (int i = 0; size < (1u << 20); ++i) {
      ns::Dictionary r;
      r.setObject(i, "id");
      r.setObject("user_" + std::to_string(next() % 100000), "name");
      // Carries a newline, quotes, a slash and multi-byte UTF-8, so readers and writers must
      // handle escapes and non-ASCII text.
      r.setObject("Line one\nline \"two\" with a/slash and caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87", "note");
      r.setObject(static_cast<double>(next() % 1000000) / 100.0, "amount");
      r.setObject(static_cast<long long>(next() >> 20), "stamp");
      r.setObject(next() % 2 == 0, "active");
      r.setObject(ns::Value::null(), "parent");
      ns::Array tags;
      for (int t = 0; t < 4; ++t) tags.addObject("tag" + std::to_string(next() % 50));
      r.setObject(tags, "tags");
      r.setObject(ns::Dictionary{{"lat", 31.2304 + i * 1e-4}, {"lng", 121.4737}, {"zoom", 12}}, "where");
      records.addObject(r);
      size += 260;
    }
    // The records sit under data, beside errno and errmsg.
    return ns::jsonString(ns::Dictionary{{"errno", 0}, {"errmsg", "ok"}, {"data", records}});
  }();
  return text;
}

void BM_ReadPlatform(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    ns::Value v = ns::JSONSerialization::JSONObjectWithData(std::string_view(text));
    benchmark::DoNotOptimize(v);
  }
  // Every benchmark here reports the input text's size, so write rates are measured against the
  // compact document, not against what was written, which is longer for pretty output.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadPlatform)->Unit(benchmark::kMillisecond);

void BM_ReadNlohmann(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    // ordered_json keeps keys in the order they appear in the text.
    auto j = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadNlohmann)->Unit(benchmark::kMillisecond);

void BM_WritePlatform(benchmark::State& state) {
  const std::string& text = document();
  // Parsed once, outside the timed loop, so only the writing is timed.
  ns::Value v = ns::JSONSerialization::JSONObjectWithData(std::string_view(text));
  for (auto _ : state) {
    std::string out = ns::jsonString(v);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WritePlatform)->Unit(benchmark::kMillisecond);

void BM_WriteNlohmann(benchmark::State& state) {
  const std::string& text = document();
  // Parsed once as well; only dump is timed.
  auto j = nlohmann::ordered_json::parse(text);
  for (auto _ : state) {
    std::string out = j.dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WriteNlohmann)->Unit(benchmark::kMillisecond);

// The bytes form callers send on the wire.
void BM_WritePlatformData(benchmark::State& state) {
  const std::string& text = document();
  ns::Value v = ns::JSONSerialization::JSONObjectWithData(std::string_view(text));
  for (auto _ : state) {
    // The same value as BM_WritePlatform, written to bytes instead of a string.
    ns::Bytes out = ns::JSONSerialization::dataWithJSONObject(v);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WritePlatformData)->Unit(benchmark::kMillisecond);

void BM_WritePlatformPretty(benchmark::State& state) {
  const std::string& text = document();
  ns::Value v = ns::JSONSerialization::JSONObjectWithData(std::string_view(text));
  for (auto _ : state) {
    std::string out = ns::jsonString(v, ns::NSJSONWritingPrettyPrinted);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WritePlatformPretty)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
