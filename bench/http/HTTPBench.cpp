// Round trips per second to a loopback server for a small JSON GET: through SDPHTTPSessionManager
// (request serializer, URL session, delegate queue, JSON decoding on the processing queue, callback
// on the main queue), through a bare URL session task with a completion handler, and through a
// bare libcurl easy handle sending the same request (the client's default headers) over one
// reused connection, which is the yardstick.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "net/http/SDPHTTPSessionManager.h"
#include "platform/core/Log.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLSession.h"
#include "platform/net/URLTransfer.h"
#include "platform/runtime/LoadHooks.h"
#include "platform/security/Certificate.h"
#include "platform/security/Trust.h"
#include "support/ProcessCost.h"
#include "support/platform/LoopbackServer.h"
#include "support/platform/TestCertificates.h"

namespace {

const std::string kBody = "{\"code\":1,\"msg\":\"ok\",\"data\":{\"id\":42,\"name\":\"player\",\"level\":7}}";

testing::LoopbackServer& server() {
  static testing::LoopbackServer* s = [] {
    auto* srv = new testing::LoopbackServer();
    srv->start();
    srv->on("GET", "/ping", testing::LoopbackServer::jsonText(kBody));
    return srv;
  }();
  return *s;
}

// The same over HTTPS (the test CA made a device anchor): the manager judges server trust itself,
// so its connections are its own.
testing::LoopbackServer& tlsServer() {
  static testing::LoopbackServer* s = [] {
    auto* srv = new testing::LoopbackServer(testing::LoopbackServer::Scheme::HTTPS);
    srv->start();
    srv->on("GET", "/ping", testing::LoopbackServer::jsonText(kBody));
    sec::Trust::setExtraAnchors(
        {sec::Certificate::createWithData(testing::TestCertificates::shared()->ca().certificateDER)});
    return srv;
  }();
  return *s;
}

void runManagerGETs(benchmark::State& state, const std::string& url) {
  auto manager = SDPHTTPSessionManager::manager();
  auto loop = ns::RunLoop::main();
  bench::ProcessCost cost(state);
  for (auto _ : state) {
    bool done = false, ok = false;
    manager->GET(
        url, nullptr,
        [&](const ns::URLSessionDataTaskRef&, const ns::Value& object) {
          ok = object["data"]["id"].number() != nullptr;
          done = true;
        },
        [&](const ns::URLSessionDataTaskRef&, const ns::ErrorRef&) { done = true; });
    loop->runUntil([&] { return done; }, 10);
    if (!ok) state.SkipWithError("request failed");
  }
  manager->invalidateSessionCancelingTasks(true);
  loop->runUntilIdle();
}
void BM_SDPHTTPSessionManagerGET(benchmark::State& state) { runManagerGETs(state, server().url("/ping")); }
BENCHMARK(BM_SDPHTTPSessionManagerGET)->UseRealTime();

void BM_SDPHTTPSessionManagerGETHTTPS(benchmark::State& state) { runManagerGETs(state, tlsServer().url("/ping")); }
BENCHMARK(BM_SDPHTTPSessionManagerGETHTTPS)->UseRealTime();

void BM_URLSessionDataTask(benchmark::State& state) {
  auto session = ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration());
  auto url = ns::URL::URLWithString(server().url("/ping"));
  bench::ProcessCost cost(state);
  for (auto _ : state) {
    std::atomic<bool> done{false};
    bool ok = false;
    session
        ->dataTaskWithURL(url,
                          [&](const std::optional<ns::Bytes>& data, const ns::URLResponseRef&, const ns::ErrorRef&) {
                            ok = data && data->size() == kBody.size();
                            done = true;
                            ns::RunLoop::main()->wakeUp();
                          })
        ->resume();
    ns::RunLoop::main()->runUntil([&] { return done.load(); }, 10);
    if (!ok) state.SkipWithError("request failed");
  }
  session->invalidateAndCancel();
}
BENCHMARK(BM_URLSessionDataTask)->UseRealTime();

size_t collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// One easy handle, reused, sending `headers` besides curl's own Host, Accept and Accept-Encoding.
void bareCurlGET(benchmark::State& state, const std::vector<std::string>& headerLines) {
  CURL* easy = curl_easy_init();
  std::string url = server().url("/ping");
  std::string body;
  curl_slist* headers = nullptr;
  for (const auto& line : headerLines) headers = curl_slist_append(headers, line.c_str());
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
  bench::ProcessCost cost(state);
  for (auto _ : state) {
    body.clear();
    if (curl_easy_perform(easy) != CURLE_OK || body != kBody) state.SkipWithError("request failed");
  }
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
}

// The same request the session manager sends: its default headers included. (The serializer and
// its header dictionary are held while their entries are read.)
void BM_BareCurlEasyGET(benchmark::State& state) {
  auto serializer = SDPHTTPRequestSerializer::serializer();
  ns::Dictionary defaults = serializer->HTTPRequestHeaders();
  std::vector<std::string> lines;
  for (const auto& [name, value] : defaults.entries()) lines.push_back(name.str() + ": " + value.str());
  bareCurlGET(state, lines);
}
BENCHMARK(BM_BareCurlEasyGET)->UseRealTime();

// The same request a bare URL session task sends: only the default user agent besides curl's own.
void BM_BareCurlEasyGETSessionHeaders(benchmark::State& state) {
  bareCurlGET(state, {"User-Agent: " + ns::URLTransfer::defaultUserAgent()});
}
BENCHMARK(BM_BareCurlEasyGETSessionHeaders)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ns::RunLoop::setMainThread();
  ns::setLogToStderr(false);
  objc::runLoadHooks();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
