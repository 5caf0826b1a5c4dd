// Round trips per second to a loopback server: a URL connection delivering to the main run loop,
// the synchronous form, and a bare libcurl easy handle (keep-alive, same server) for comparison.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>

#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLConnection.h"
#include "platform/testing/LoopbackServer.h"
#include "support/ProcessCost.h"

namespace {

testing::LoopbackServer& server() {
  static testing::LoopbackServer* s = [] {
    auto* srv = new testing::LoopbackServer();
    srv->start();
    srv->on("GET", "/ping", testing::LoopbackServer::text(std::string(256, 'p')));
    return srv;
  }();
  return *s;
}

class Counter : public ns::URLConnectionDelegate {
 public:
  std::size_t bytes = 0;
  bool done = false;
  bool failed = false;
  void connectionDidReceiveData(ns::URLConnection&, const ns::Bytes& data) override { bytes += data.size(); }
  void connectionDidFinishLoading(ns::URLConnection&) override { done = true; }
  void connectionDidFailWithError(ns::URLConnection&, const ns::ErrorRef&) override { done = failed = true; }
};

void BM_URLConnection(benchmark::State& state) {
  auto url = ns::URL::URLWithString(server().url("/ping"));
  auto loop = ns::RunLoop::main();
  bench::ProcessCost cost(state);
  for (auto _ : state) {
    auto counter = std::make_shared<Counter>();
    ns::URLConnection::connectionWithRequest(ns::URLRequest::requestWithURL(url), counter);
    loop->runUntil([&] { return counter->done; }, 10);
    if (counter->failed || counter->bytes != 256) state.SkipWithError("request failed");
  }
}
BENCHMARK(BM_URLConnection)->UseRealTime();

void BM_SendSynchronousRequest(benchmark::State& state) {
  auto request = ns::URLRequest::requestWithURL(ns::URL::URLWithString(server().url("/ping")));
  bench::ProcessCost cost(state);
  for (auto _ : state) {
    ns::ErrorRef error;
    auto data = ns::URLConnection::sendSynchronousRequest(request, nullptr, &error);
    if (!data || data->size() != 256) state.SkipWithError("request failed");
  }
}
BENCHMARK(BM_SendSynchronousRequest)->UseRealTime();

size_t countBytes(char*, size_t size, size_t n, void* user) {
  *static_cast<std::size_t*>(user) += size * n;
  return size * n;
}

void BM_BareCurlEasy(benchmark::State& state) {
  CURL* easy = curl_easy_init();
  std::string url = server().url("/ping");
  std::size_t bytes = 0;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, countBytes);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bytes);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  bench::ProcessCost cost(state);
  for (auto _ : state) {
    bytes = 0;
    if (curl_easy_perform(easy) != CURLE_OK || bytes != 256) state.SkipWithError("request failed");
  }
  curl_easy_cleanup(easy);
}
BENCHMARK(BM_BareCurlEasy)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ns::RunLoop::setMainThread();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
