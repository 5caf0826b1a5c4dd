// Round trips per second to a loopback server: a URL connection delivering to the main run loop,
// the synchronous form, and a bare libcurl easy handle (keep-alive, same server) for comparison;
// the same over HTTPS, where a connection made anew for each request pays a whole handshake; and
// a small request's round trip while four small gzip answers inflate to 16 MB each beside it.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLConnection.h"
#include "platform/security/Certificate.h"
#include "platform/security/Trust.h"
#include "support/ProcessCost.h"
#include "support/platform/LoopbackServer.h"
#include "support/platform/TestCertificates.h"

namespace {

testing::LoopbackServer& server() {
  static testing::LoopbackServer* s = [] {
    auto* srv = new testing::LoopbackServer();
    srv->start();
    srv->on("GET", "/ping", testing::LoopbackServer::text(std::string(256, 'p')));
    srv->on("GET", "/inflating", [](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
      r.setBody(ns::Bytes(16u << 20, 0), "application/octet-stream");
      r.gzip = true;
    });
    return srv;
  }();
  return *s;
}

// An HTTPS server with the test CA's localhost leaf; the CA is a device anchor, so URL connections
// trust it by default handling.
testing::LoopbackServer& tlsServer() {
  static testing::LoopbackServer* s = [] {
    auto* srv = new testing::LoopbackServer(testing::LoopbackServer::Scheme::HTTPS);
    srv->start();
    srv->on("GET", "/ping", testing::LoopbackServer::text(std::string(256, 'p')));
    sec::Trust::setExtraAnchors(
        {sec::Certificate::createWithData(testing::TestCertificates::shared()->ca().certificateDER)});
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

void runURLConnections(benchmark::State& state, const std::string& address) {
  auto url = ns::URL::URLWithString(address);
  auto loop = ns::RunLoop::main();
  bench::ProcessCost cost(state);
  for (auto _ : state) {
    auto counter = std::make_shared<Counter>();
    ns::URLConnection::connectionWithRequest(ns::URLRequest::requestWithURL(url), counter);
    loop->runUntil([&] { return counter->done; }, 10);
    if (counter->failed || counter->bytes != 256) state.SkipWithError("request failed");
  }
}
void BM_URLConnection(benchmark::State& state) { runURLConnections(state, server().url("/ping")); }
BENCHMARK(BM_URLConnection)->UseRealTime();

void BM_URLConnectionHTTPS(benchmark::State& state) { runURLConnections(state, tlsServer().url("/ping")); }
BENCHMARK(BM_URLConnectionHTTPS)->UseRealTime();

// The time from asking for /ping to its end, while four loads of 16 KB of gzip that inflate to
// 16 MB each are being read (each has handed on its first bytes when the clock starts).
void BM_URLConnectionBesideInflatingLoads(benchmark::State& state) {
  auto ping = ns::URL::URLWithString(server().url("/ping"));
  auto inflating = ns::URL::URLWithString(server().url("/inflating"));
  auto loop = ns::RunLoop::main();
  for (auto _ : state) {
    std::vector<std::shared_ptr<Counter>> loads;
    std::vector<std::shared_ptr<ns::URLConnection>> connections;
    for (int i = 0; i < 4; ++i) {
      loads.push_back(std::make_shared<Counter>());
      connections.push_back(ns::URLConnection::connectionWithRequest(ns::URLRequest::requestWithURL(inflating), loads.back()));
    }
    loop->runUntil([&] {
      for (auto& load : loads)
        if (load->bytes == 0) return false;
      return true;
    }, 30);
    auto counter = std::make_shared<Counter>();
    auto start = std::chrono::steady_clock::now();
    ns::URLConnection::connectionWithRequest(ns::URLRequest::requestWithURL(ping), counter);
    loop->runUntil([&] { return counter->done; }, 10);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (counter->failed || counter->bytes != 256) state.SkipWithError("request failed");
    for (auto& connection : connections) connection->cancel();
  }
}
BENCHMARK(BM_URLConnectionBesideInflatingLoads)->UseManualTime()->Unit(benchmark::kMillisecond);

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

void runBareCurlEasy(benchmark::State& state, const std::string& url) {
  CURL* easy = curl_easy_init();
  std::size_t bytes = 0;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, countBytes);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bytes);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  const std::string& caPEM = testing::TestCertificates::shared()->ca().certificatePEM;
  curl_blob ca{const_cast<char*>(caPEM.data()), caPEM.size(), CURL_BLOB_COPY};
  curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &ca);
  bench::ProcessCost cost(state);
  for (auto _ : state) {
    bytes = 0;
    if (curl_easy_perform(easy) != CURLE_OK || bytes != 256) state.SkipWithError("request failed");
  }
  curl_easy_cleanup(easy);
}
void BM_BareCurlEasy(benchmark::State& state) { runBareCurlEasy(state, server().url("/ping")); }
BENCHMARK(BM_BareCurlEasy)->UseRealTime();

void BM_BareCurlEasyHTTPS(benchmark::State& state) { runBareCurlEasy(state, tlsServer().url("/ping")); }
BENCHMARK(BM_BareCurlEasyHTTPS)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ns::RunLoop::setMainThread();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
