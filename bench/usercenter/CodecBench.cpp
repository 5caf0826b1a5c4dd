// The user-center payload codec: a CodedBody (JSON, base64 in lines, key-table shift, decimal
// frame, gzip) against plain gzip of the same JSON, both ways, for a small request-sized and a
// large list-sized answer. Bytes processed are the JSON's, so MB/s compare directly.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/core/Log.h"
#include "platform/core/Utf16.h"
#include "platform/foundation/JSONSerialization.h"
#include "support/platform/AppHarness.h"
#include "usercenter/account/net/DecodeGzipBase64.h"
#include "usercenter/account/net/cxrLFCGzipUtillity.h"

namespace {

// Only the first 64 UTF-16 code units of this text are read, one for each entry of the key table
// app() writes.
const char16_t kTable[] = u"Zh5!Kq@2Lw#9Mx$3Ny%7Oz^4Pa&8Qb*1Rc(6Sd)0Te-Uf_Vg+Wh=Xi[Yj]k中文é~ß";

testing::AppHarness& app() {
  // Built on the first call and kept for the rest of the process, so every benchmark that calls
  // app() shares one harness and one ZQCodeKeys.json; manualClock is off, so the harness does not
  // run on a manual clock.
  static testing::AppHarness* harness = [] {
    testing::AppHarness::Options options;
    options.manualClock = false;
    auto* h = new testing::AppHarness(options);
    ns::Array entries;
    // Each entry is a one-code-unit string made from kTable[i]; the 64 of them go to the bundle as
    // a JSON array.
    for (int i = 0; i < 64; ++i) entries.addObject(ns::fromUTF16(std::u16string(1, kTable[i])));
    h->addBundleFile("ZQCodeKeys.json", ns::jsonString(entries));
    return h;
  }();
  return *harness;
}

// A list answer: records of sub-accounts and news with Chinese text, grown to about `size` bytes.
ns::Dictionary answerOfSize(std::size_t size) {
  ns::Array data;
  ns::Dictionary answer{{"code", "1"}, {"msg", "获取成功"}, {"data", data}};
  // Adds one record at a time and serializes the whole answer again after each, so the loop stops
  // at the first record that takes the JSON to at least size bytes: the answer is just over the
  // target, never under it.
  for (int i = 0; ns::jsonString(answer).size() < size; ++i) {
    data.addObject(ns::Dictionary{{"nickname", "小号" + std::to_string(i)},
                                  {"username", "player01_" + std::to_string(i)},
                                  {"sign", "#" + std::to_string(1000003 * i)},
                                  {"login_time", std::to_string(1767225600 + i)}});
  }
  return answer;
}

void BM_CodedEncode(benchmark::State& state) {
  app();
  ns::Dictionary answer = answerOfSize(static_cast<std::size_t>(state.range(0)));
  std::size_t jsonBytes = ns::jsonString(answer).size();
  std::size_t wire = 0;
  for (auto _ : state) {
    auto coded = DecodeGzipBase64::codingJSON(answer);
    // Only the last iteration's output size is kept; every iteration codes the same answer, so it
    // is the wire size of any of them.
    wire = coded->size();
    benchmark::DoNotOptimize(coded);
  }
  // Counted from the JSON's size times the iteration count: a run of 1000 iterations on the 1024
  // argument reports just over 1 MB.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * jsonBytes));
  state.counters["json_bytes"] = static_cast<double>(jsonBytes);
  state.counters["wire_bytes"] = static_cast<double>(wire);
}

void BM_PlainGzipEncode(benchmark::State& state) {
  ns::Dictionary answer = answerOfSize(static_cast<std::size_t>(state.range(0)));
  std::size_t jsonBytes = ns::jsonString(answer).size();
  std::size_t wire = 0;
  for (auto _ : state) {
    auto zipped = cxrLFCGzipUtillity::gzipData(ns::JSONSerialization::dataWithJSONObject(answer));
    wire = zipped->size();
    benchmark::DoNotOptimize(zipped);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * jsonBytes));
  state.counters["json_bytes"] = static_cast<double>(jsonBytes);
  state.counters["wire_bytes"] = static_cast<double>(wire);
}

// An answer coded the way the server does (answers come without line breaks), and its frame.
ns::Bytes codedFrameGz(const ns::Dictionary& answer, std::string* frameOut) {
  auto table = DecodeGzipBase64::getArray();
  ns::Bytes json = ns::JSONSerialization::dataWithJSONObject(answer);
  std::string base64 = DecodeGzipBase64::base64Encode(json, false);
  std::string frame = "x";
  // Each base64 character is written as its byte value plus the table entry at i mod 64, in
  // decimal, joined by underscores between an x and a y: if base64 began "ey" and the first two
  // table values were 3 and 7, the frame would start "x104_128".
  for (std::size_t i = 0; i < base64.size(); ++i)
    frame += (i ? "_" : "") + std::to_string(static_cast<unsigned char>(base64[i]) + (*table)[i % 64]);
  frame += "y";
  if (frameOut) *frameOut = frame;
  // Only the gzip of the frame is returned; the frame itself goes out through frameOut, for the
  // benchmarks that time inflating and frame reading apart.
  return *cxrLFCGzipUtillity::gzipData(ns::Bytes(frame.begin(), frame.end()));
}

ns::Bytes codedFrameGz(std::size_t size, std::string* frameOut) {
  // app() runs first, so the harness and its key file are in place before getArray is called.
  app();
  return codedFrameGz(answerOfSize(size), frameOut);
}

void BM_CodedDecode(benchmark::State& state) {
  app();
  ns::Dictionary answer = answerOfSize(static_cast<std::size_t>(state.range(0)));
  std::size_t jsonBytes = ns::jsonString(answer).size();
  std::optional<ns::Bytes> coded = codedFrameGz(answer, nullptr);
  for (auto _ : state) {
    ns::Value decoded = DecodeGzipBase64::decodingJSON(coded);
    // A result that is not a dictionary ends the run with an error rather than timing a decode
    // that failed.
    if (!decoded.isDictionary()) state.SkipWithError("did not decode");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * jsonBytes));
}

void BM_PlainGzipDecode(benchmark::State& state) {
  ns::Dictionary answer = answerOfSize(static_cast<std::size_t>(state.range(0)));
  std::size_t jsonBytes = ns::jsonString(answer).size();
  auto zipped = cxrLFCGzipUtillity::gzipData(ns::JSONSerialization::dataWithJSONObject(answer));
  for (auto _ : state) {
    // The gzip goes straight to cxr_decodingJSON, with no frame built in front of it.
    ns::Value decoded = DecodeGzipBase64::cxr_decodingJSON(zipped);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * jsonBytes));
}

// Registration happens at static initialization, so these and the benchmarks registered in the
// namespaces after main all run from RunSpecifiedBenchmarks.
BENCHMARK(BM_CodedEncode)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_PlainGzipEncode)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_CodedDecode)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_PlainGzipDecode)->Arg(1024)->Arg(64 * 1024);

}  // namespace

int main(int argc, char** argv) {
  // Keeps log lines off stderr, so they do not mix with the benchmark table.
  ns::setLogToStderr(false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
namespace {
void BM_KeyTable(benchmark::State& state) {
  app();
  for (auto _ : state) benchmark::DoNotOptimize(DecodeGzipBase64::getArray());
}
void BM_Frame(benchmark::State& state) {
  app();
  // The table is copied out once, before the loop, so each iteration times frameWithJSONData
  // alone.
  auto table = *DecodeGzipBase64::getArray();
  ns::Bytes json = ns::JSONSerialization::dataWithJSONObject(answerOfSize(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(DecodeGzipBase64::frameWithJSONData(json, table));
}
// gzip alone of the frame a request carries: what the codec adds on top of compression.
void BM_GzipOfFrame(benchmark::State& state) {
  app();
  auto table = *DecodeGzipBase64::getArray();
  ns::Bytes json = ns::JSONSerialization::dataWithJSONObject(answerOfSize(state.range(0)));
  std::string frame = DecodeGzipBase64::frameWithJSONData(json, table);
  ns::Bytes bytes(frame.begin(), frame.end());
  for (auto _ : state) benchmark::DoNotOptimize(cxrLFCGzipUtillity::gzipData(bytes));
  // Bytes processed are the JSON's, though the gzip reads the frame, so MB/s line up with the
  // encodes above; frame_bytes gives the frame's own size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
  state.counters["frame_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_KeyTable);
BENCHMARK(BM_Frame)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_GzipOfFrame)->Arg(1024)->Arg(64 * 1024);
}
// Where a coded decode's time goes: inflating the frame alone, and reading the frame alone.
namespace {

void BM_CodedInflateOnly(benchmark::State& state) {
  std::string frame;
  // The frame and its gzip are built once; each iteration only inflates, and the counters set the
  // frame's size against the gzip's.
  ns::Bytes gz = codedFrameGz(static_cast<std::size_t>(state.range(0)), &frame);
  for (auto _ : state) benchmark::DoNotOptimize(cxrLFCGzipUtillity::uncompressZippedData(gz));
  state.counters["frame_bytes"] = static_cast<double>(frame.size());
  state.counters["wire_bytes"] = static_cast<double>(gz.size());
}
BENCHMARK(BM_CodedInflateOnly)->Arg(65536);

void BM_CodedFrameReadOnly(benchmark::State& state) {
  std::string frame;
  codedFrameGz(static_cast<std::size_t>(state.range(0)), &frame);
  auto table = DecodeGzipBase64::getArray();
  // Each iteration calls only dataWithFrame on the frame text, with nothing inflated first.
  for (auto _ : state) benchmark::DoNotOptimize(DecodeGzipBase64::dataWithFrame(frame, *table));
}
BENCHMARK(BM_CodedFrameReadOnly)->Arg(65536);

}  // namespace
// The largest answers the decoding budgets let through, and a bomb they stop: a sub-account list of
// just under 262,144 JSON values as gzip JSON, the longest such list whose coded text stays within
// the 8 MB inflation cap, and 60 KB of gzip that would inflate to 60 MB of "[0,0,…]".
namespace {

ns::Dictionary listOf(int entries) {
  ns::Array data;
  for (int i = 0; i < entries; ++i)
    data.addObject(ns::Dictionary{{"nickname", "小号" + std::to_string(i)},
                                  {"username", "player01_" + std::to_string(i)},
                                  {"sign", "#" + std::to_string(1000003 * i)},
                                  {"login_time", std::to_string(1767225600 + i)}});
  return ns::Dictionary{{"code", "1"}, {"msg", "获取成功"}, {"data", data}};
}

void BM_MaximalPlainListDecode(benchmark::State& state) {
  // Nine values an entry, seven around them.
  const int entries = static_cast<int>((ns::kListAnswerJSONValues - 7) / 9);
  ns::Bytes json = ns::JSONSerialization::dataWithJSONObject(listOf(entries));
  auto zipped = cxrLFCGzipUtillity::gzipData(json);
  for (auto _ : state) {
    ns::Value decoded = DecodeGzipBase64::cxr_decodingJSON(zipped, ns::AnswerKind::List);
    if (!decoded.isDictionary()) state.SkipWithError("did not decode");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
  state.counters["json_bytes"] = static_cast<double>(json.size());
}
BENCHMARK(BM_MaximalPlainListDecode)->Unit(benchmark::kMillisecond);

void BM_MaximalCodedListDecode(benchmark::State& state) {
  app();
  // Starts from 1000 entries and grows by a tenth each pass (1000, 1100, 1210, 1331, ...), coding
  // the list again each time, until the frame reaches nine tenths of kMaxInflatedAnswerLength; the
  // first list past that mark is the one timed.
  int entries = 1000;
  std::string frame;
  auto coded = codedFrameGz(listOf(entries), &frame);
  // The longest list whose coded text is within the cap.
  while (frame.size() < ns::kMaxInflatedAnswerLength * 9 / 10) {
    entries = entries * 11 / 10;
    coded = codedFrameGz(listOf(entries), &frame);
  }
  for (auto _ : state) {
    ns::Value decoded = DecodeGzipBase64::decodingJSON(coded, ns::AnswerKind::List);
    if (!decoded.isDictionary()) state.SkipWithError("did not decode");
    benchmark::DoNotOptimize(decoded);
  }
  state.counters["frame_bytes"] = static_cast<double>(frame.size());
  state.counters["entries"] = entries;
}
BENCHMARK(BM_MaximalCodedListDecode)->Unit(benchmark::kMillisecond);

void BM_InflationBombRefused(benchmark::State& state) {
  // Opens with "[0" and appends 16-byte blocks of eight ",0" until the text passes 60u << 20 =
  // 62,914,560 bytes, then closes the array, so the whole text is one JSON array of zeros.
  std::string zeros = "[0";
  while (zeros.size() < (60u << 20)) zeros += ",0,0,0,0,0,0,0,0";
  zeros += "]";
  auto bomb = cxrLFCGzipUtillity::gzipData(ns::Bytes(zeros.begin(), zeros.end()));
  for (auto _ : state) {
    ns::Value decoded = DecodeGzipBase64::cxr_decodingJSON(bomb, ns::AnswerKind::List);
    // The run passes only when the decoder returns nil; any other value skips it with an error.
    if (!decoded.isNil()) state.SkipWithError("decoded a bomb");
    benchmark::DoNotOptimize(decoded);
  }
  state.counters["wire_bytes"] = static_cast<double>(bomb->size());
}
BENCHMARK(BM_InflationBombRefused)->Unit(benchmark::kMillisecond);

}  // namespace
