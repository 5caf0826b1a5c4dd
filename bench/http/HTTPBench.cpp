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

#include "net/http/SDPHTTPSessionManager.h"
#include "platform/core/Log.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/URLSession.h"
#include "platform/runtime/LoadHooks.h"
#include "platform/testing/LoopbackServer.h"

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

void BM_SDPHTTPSessionManagerGET(benchmark::State& state) {
  auto manager = SDPHTTPSessionManager::manager();
  std::string url = server().url("/ping");
  auto loop = ns::RunLoop::main();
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
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SDPHTTPSessionManagerGET)->UseRealTime();

void BM_URLSessionDataTask(benchmark::State& state) {
  auto session = ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration());
  auto url = ns::URL::URLWithString(server().url("/ping"));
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
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_URLSessionDataTask)->UseRealTime();

size_t collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

void BM_BareCurlEasyGET(benchmark::State& state) {
  CURL* easy = curl_easy_init();
  std::string url = server().url("/ping");
  std::string body;
  // The same request the session manager sends: its default headers included.
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : SDPHTTPRequestSerializer::serializer()->HTTPRequestHeaders().entries())
    headers = curl_slist_append(headers, (name.str() + ": " + value.str()).c_str());
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
  for (auto _ : state) {
    body.clear();
    if (curl_easy_perform(easy) != CURLE_OK || body != kBody) state.SkipWithError("request failed");
  }
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareCurlEasyGET)->UseRealTime();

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
