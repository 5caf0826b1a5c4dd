// The shared URL cache under URL connections and sessions, against the loopback server: fresh
// answers are served without a request, stale ones are revalidated, what may not be kept is not,
// and the capacities evict.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>

#include "NetTestSupport.h"
#include "platform/foundation/Operation.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLSession.h"
#include "platform/net/URLSessionConfiguration.h"
#include "support/platform/Compression.h"

using namespace nettest;

namespace {

std::string httpDate(double secondsSince1970) {
  std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm tm {};
  ::gmtime_r(&t, &tm);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buffer;
}

class URLCacheLoadTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    cache = std::make_shared<ns::URLCache>(64 * 1024, 0, "");
    ns::URLCache::setSharedURLCache(cache);
    ASSERT_TRUE(server.start());
  }
  void TearDown() override {
    server.stop();
    ns::URLCache::resetSharedURLCache();
    NetTest::TearDown();
  }
  // One GET through a connection: the status and the body.
  std::pair<long, std::string> get(const std::string& path, const ns::HTTPHeaderFields& headers = {},
                                   ns::URLRequestCachePolicy policy = ns::NSURLRequestUseProtocolCachePolicy) {
    auto request = requestFor(server.url(path));
    for (const auto& [name, value] : headers) request->setValue(value, name);
    request->setCachePolicy(policy);
    ns::URLResponseRef response;
    ns::ErrorRef error;
    auto body = ns::URLConnection::sendSynchronousRequest(request, &response, &error);
    auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response);
    if (error) return {error->code(), ""};
    return {http ? http->statusCode() : 0, body ? text(*body) : ""};
  }
  // A route answering with the header fields, a body that counts the requests, and `status`.
  void serve(const std::string& path, ns::HTTPHeaderFields fields, int status = 200) {
    auto count = std::make_shared<int>(0);
    server.on("GET", path, [fields, status, count](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
      r.status = status;
      for (const auto& f : fields) r.headers.push_back(f);
      r.contentType = "text/plain";
      std::string body = "answer " + std::to_string(++*count);
      r.body = ns::Bytes(body.begin(), body.end());
    });
  }
  std::size_t requestsFor(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : server.requests())
      if (r.path == path) ++n;
    return n;
  }

  testing::LoopbackServer server{testing::LoopbackServer::Scheme::HTTP};
  std::shared_ptr<ns::URLCache> cache;
};

TEST_F(URLCacheLoadTest, WhatIsKeptAndServedWithoutARequest) {
  double now = core::Clock::current().wallTime();
  struct Case {
    const char* name;
    ns::HTTPHeaderFields answer;
    ns::HTTPHeaderFields request;
    int status;
    std::size_t requests;  // for two identical GETs
  };
  const std::vector<Case> cases = {
      {"max-age", {{"Cache-Control", "public, max-age=60"}}, {}, 200, 1},
      {"Expires ahead", {{"Expires", httpDate(now + 3600)}}, {}, 200, 1},
      {"Expires passed", {{"Expires", httpDate(now - 3600)}}, {}, 200, 2},
      {"no-store", {{"Cache-Control", "no-store, max-age=60"}}, {}, 200, 2},
      {"no-cache and no validator", {{"Cache-Control", "no-cache"}}, {}, 200, 2},
      {"nothing to go by", {}, {}, 200, 2},
      {"a request with credentials", {{"Cache-Control", "max-age=60"}}, {{"Authorization", "Bearer t"}}, 200, 2},
      {"a request that says no-store", {{"Cache-Control", "max-age=60"}}, {{"Cache-Control", "no-store"}}, 200, 2},
      {"not found", {{"Cache-Control", "max-age=60"}}, {}, 404, 2},
      {"a request that asks again", {{"Cache-Control", "max-age=60"}}, {{"Cache-Control", "no-cache"}}, 200, 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = "/kept/" + std::to_string(n++);
    serve(path, c.answer, c.status);
    auto first = get(path, c.request);
    auto second = get(path, c.request);
    EXPECT_EQ(first.first, c.status);
    EXPECT_EQ(second.first, c.status);
    EXPECT_EQ(first.second, "answer 1");
    EXPECT_EQ(requestsFor(path), c.requests);
    EXPECT_EQ(second.second, c.requests == 1 ? "answer 1" : "answer 2");
  }
}

TEST_F(URLCacheLoadTest, ACodedBodyCutShortIsNotKept) {
  // A picture in gzip, cut in the middle of its stream, with a Content-Length of what is sent: the
  // load fails as a damaged one does, and nothing is kept as the answer of its address.
  ns::Bytes picture(64 << 10);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 7));
  ns::Bytes coded = testing::compressedBytes(picture);
  coded.resize(coded.size() / 2);
  server.on("GET", "/avatar.png", [coded](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
    r.setBody(coded, "image/png");
    r.setHeader("Content-Encoding", "gzip");
    r.setHeader("Cache-Control", "max-age=3600");
  });
  EXPECT_EQ(get("/avatar.png").first, ns::NSURLErrorCannotDecodeContentData);
  EXPECT_FALSE(cache->cachedResponseForRequest(requestFor(server.url("/avatar.png"))));
  EXPECT_EQ(get("/avatar.png").first, ns::NSURLErrorCannotDecodeContentData);
  EXPECT_EQ(requestsFor("/avatar.png"), 2u);
}

TEST_F(URLCacheLoadTest, StaleAnswersAreRevalidatedAndA304ServesTheCachedBody) {
  struct Case {
    const char* name;
    ns::HTTPHeaderFields validators;
    std::string asked;  // the conditional field the second request carries
    std::string value;
  };
  const std::vector<Case> cases = {
      {"entity tag", {{"ETag", "\"v1\""}}, "If-None-Match", "\"v1\""},
      {"modification date", {{"Last-Modified", "Wed, 31 Dec 2025 10:00:00 GMT"}}, "If-Modified-Since",
       "Wed, 31 Dec 2025 10:00:00 GMT"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = "/stale/" + std::to_string(n++);
    ns::HTTPHeaderFields fields = c.validators;
    fields.emplace_back("Cache-Control", "max-age=10");
    auto count = std::make_shared<int>(0);
    server.on("GET", path, [fields, count, c](const testing::LoopbackRequest& request, testing::LoopbackResponse& r) {
      ++*count;
      for (const auto& f : fields) r.headers.push_back(f);
      if (request.header(c.asked) == c.value) {
        r.status = 304;
        return;
      }
      r.contentType = "text/plain";
      std::string body = "fresh body " + std::to_string(*count);
      r.body = ns::Bytes(body.begin(), body.end());
    });
    EXPECT_EQ(get(path).second, "fresh body 1");
    EXPECT_EQ(get(path).second, "fresh body 1");  // fresh: no request
    EXPECT_EQ(requestsFor(path), 1u);
    manualClock()->advance(11);
    auto again = get(path);
    EXPECT_EQ(again, (std::pair<long, std::string>{200, "fresh body 1"}));
    ASSERT_EQ(requestsFor(path), 2u);
    EXPECT_EQ(server.requests().back().header(c.asked), c.value);
    // The 304 made it fresh again.
    EXPECT_EQ(get(path).second, "fresh body 1");
    EXPECT_EQ(requestsFor(path), 2u);
    // Revalidating by policy asks even while fresh.
    EXPECT_EQ(get(path, {}, ns::NSURLRequestReloadRevalidatingCacheData).second, "fresh body 1");
    EXPECT_EQ(requestsFor(path), 3u);
  }
}

TEST_F(URLCacheLoadTest, AnAnswerTellsWhatItsOwnLoadReceivedForItsBody) {
  // Whoever keeps an answer again (a picture cache, say) weighs what the load read: the body for
  // the load that brought it, nothing for one a 304 confirmed, and "none read" for one served as
  // kept, even while the kept answer is the very one the first load read.
  auto count = std::make_shared<std::atomic<int>>(0);
  const std::string body(3000, 'k');
  server.on("GET", "/received", [count, body](const testing::LoopbackRequest& request, testing::LoopbackResponse& r) {
    ++*count;
    r.setHeader("ETag", "\"v1\"");
    r.setHeader("Cache-Control", "max-age=10");
    if (request.header("If-None-Match") == "\"v1\"") {
      r.status = 304;
      return;
    }
    r.setBody(ns::Bytes(body.begin(), body.end()), "text/plain");
  });
  auto load = [&] {
    ns::URLResponseRef response;
    ns::ErrorRef error;
    auto data = ns::URLConnection::sendSynchronousRequest(requestFor(server.url("/received")), &response, &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(data ? data->size() : 0u, body.size());
    return response ? response->receivedBodyLength() : -2;
  };
  struct Step {
    const char* name;
    double wait;  // seconds before the load
    long long least, most;
    int requests;  // the server has seen so many once it is done
  };
  const Step steps[] = {
      {"brought by the load", 0, 3000, 4000, 1},
      {"served fresh as kept", 1, -1, -1, 1},
      {"confirmed by a 304", 20, 0, 0, 2},
      {"served fresh as confirmed", 1, -1, -1, 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    manualClock()->advance(step.wait);
    const long long received = load();
    EXPECT_GE(received, step.least);
    EXPECT_LE(received, step.most);
    EXPECT_EQ(*count, step.requests);
  }
}

TEST_F(URLCacheLoadTest, PoliciesThatSkipOrInsistOnTheCache) {
  serve("/policy", {{"Cache-Control", "max-age=60"}});
  EXPECT_EQ(get("/policy").second, "answer 1");
  EXPECT_EQ(get("/policy", {}, ns::NSURLRequestReloadIgnoringLocalCacheData).second, "answer 2");
  EXPECT_EQ(get("/policy", {}, ns::NSURLRequestReturnCacheDataDontLoad).second, "answer 2");
  manualClock()->advance(120);
  EXPECT_EQ(get("/policy", {}, ns::NSURLRequestReturnCacheDataElseLoad).second, "answer 2");  // stale, served all the same
  EXPECT_EQ(requestsFor("/policy"), 2u);
  EXPECT_EQ(get("/never-asked", {}, ns::NSURLRequestReturnCacheDataDontLoad).first, ns::NSURLErrorResourceUnavailable);
  EXPECT_EQ(requestsFor("/never-asked"), 0u);
}

TEST_F(URLCacheLoadTest, CapacitiesEvictTheLeastRecentlyUsed) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::size_t memory, disk;
    int room;  // answers the capacity is set to hold (an entry on disk is at most a twentieth of it)
  };
  const std::vector<Case> cases = {{"memory", 64 * 1024, 0, 1}, {"disk", 0, 64 * 1024, 20}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path folder = fs::temp_directory_path() / ("urlcache-test-" + std::to_string(::getpid()) + "-" + c.name);
    fs::remove_all(folder);
    cache = std::make_shared<ns::URLCache>(c.memory, c.disk, c.disk ? folder.string() : "");
    ns::URLCache::setSharedURLCache(cache);
    // Paths of one length, so every answer weighs the same.
    auto path = [&](int i) { return "/evict/" + std::to_string(n) + "/" + (i < 10 ? "0" : "") + std::to_string(i); };
    for (int i = 0; i <= c.room; ++i) serve(path(i), {{"Cache-Control", "max-age=600"}});
    get(path(0));
    // Room for `room` answers and a half.
    std::size_t one = c.disk ? cache->currentDiskUsage() : cache->currentMemoryUsage();
    ASSERT_GT(one, 0u);
    std::size_t capacity = one * c.room + one / 2;
    if (c.disk) cache->setDiskCapacity(capacity);
    else cache->setMemoryCapacity(capacity);
    get(path(0));
    EXPECT_EQ(requestsFor(path(0)), 1u);  // it fits
    for (int i = 1; i <= c.room; ++i) get(path(i));  // one more does not: the least recently used goes
    get(path(c.room));
    EXPECT_EQ(requestsFor(path(c.room)), 1u);
    get(path(0));
    EXPECT_EQ(requestsFor(path(0)), 2u);
    EXPECT_LE(c.disk ? cache->currentDiskUsage() : cache->currentMemoryUsage(), capacity);
    ++n;
    fs::remove_all(folder);
  }
}

TEST_F(URLCacheLoadTest, SessionsUseTheirConfigurationsCache) {
  serve("/session", {{"Cache-Control", "max-age=60"}});
  auto load = [&](const ns::URLSessionRef& session) {
    std::string body;
    bool done = false;
    auto task = session->dataTaskWithRequest(
        requestFor(server.url("/session")),
        [&](const std::optional<ns::Bytes>& data, const ns::URLResponseRef&, const ns::ErrorRef&) {
          if (data) body = text(*data);
          done = true;
        });
    task->resume();
    EXPECT_TRUE(pumpUntil([&] { return done; }));
    return body;
  };
  auto shared = ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration(),
                                                         nullptr, ns::OperationQueue::mainQueue());
  EXPECT_EQ(load(shared), "answer 1");
  EXPECT_EQ(load(shared), "answer 1");
  EXPECT_EQ(requestsFor("/session"), 1u);
  // An ephemeral session keeps its own cache; a configuration without one loads every time.
  auto ephemeral = ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::ephemeralSessionConfiguration(),
                                                            nullptr, ns::OperationQueue::mainQueue());
  EXPECT_EQ(load(ephemeral), "answer 2");
  EXPECT_EQ(load(ephemeral), "answer 2");
  auto none = ns::URLSessionConfiguration::defaultSessionConfiguration();
  none->setURLCache(nullptr);
  auto uncached = ns::URLSession::sessionWithConfiguration(none, nullptr, ns::OperationQueue::mainQueue());
  EXPECT_EQ(load(uncached), "answer 3");
  EXPECT_EQ(load(uncached), "answer 4");
  for (auto& s : {shared, ephemeral, uncached}) s->finishTasksAndInvalidate();
}

}  // namespace

namespace {

// A connection delegate that answers the cache question as told.
class Keeper : public Recorder {
 public:
  std::function<ns::CachedURLResponseRef(const ns::CachedURLResponseRef&)> decide;
  int asked = 0;
  ns::CachedURLResponseRef connectionWillCacheResponse(ns::URLConnection&,
                                                       const ns::CachedURLResponseRef& proposed) override {
    ++asked;
    return decide(proposed);
  }
};

// A session delegate that answers the cache question as told, later through its completion.
class SessionKeeper : public ns::URLSessionDelegate {
 public:
  std::function<ns::CachedURLResponseRef(const ns::CachedURLResponseRef&)> decide;
  int asked = 0;
  void URLSessionDataTaskWillCacheResponse(ns::URLSession&, ns::URLSessionDataTask&,
                                           const ns::CachedURLResponseRef& proposed, CacheCompletion completion) override {
    ++asked;
    completion(decide(proposed));
  }
};

}  // namespace

TEST_F(URLCacheLoadTest, DelegatesDecideWhatIsKept) {
  auto replaced = [](const ns::CachedURLResponseRef& proposed) {
    std::string body = "kept by the delegate";
    return std::make_shared<ns::CachedURLResponse>(proposed->response(), ns::Bytes(body.begin(), body.end()));
  };
  struct Case {
    const char* name;
    std::function<ns::CachedURLResponseRef(const ns::CachedURLResponseRef&)> decide;
    std::string second;  // the second GET's body, through a plain synchronous request
  };
  const std::vector<Case> cases = {
      {"kept as proposed", [](const ns::CachedURLResponseRef& p) { return p; }, "answer 1"},
      {"refused", [](const ns::CachedURLResponseRef&) { return nullptr; }, "answer 2"},
      {"replaced", replaced, "kept by the delegate"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Through a connection's delegate.
    std::string path = "/delegate/connection/" + std::to_string(n);
    serve(path, {{"Cache-Control", "max-age=60"}});
    auto keeper = std::make_shared<Keeper>();
    keeper->decide = c.decide;
    auto connection = ns::URLConnection::connectionWithRequest(requestFor(server.url(path)), keeper);
    ASSERT_TRUE(pumpUntil([&] { return keeper->done(); }));
    EXPECT_EQ(keeper->asked, 1);
    EXPECT_EQ(text(keeper->data), "answer 1");
    EXPECT_EQ(get(path).second, c.second);

    // Through a session's delegate.
    path = "/delegate/session/" + std::to_string(n++);
    serve(path, {{"Cache-Control", "max-age=60"}});
    auto sessionKeeper = std::make_shared<SessionKeeper>();
    sessionKeeper->decide = c.decide;
    auto session = ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration(),
                                                            sessionKeeper, ns::OperationQueue::mainQueue());
    auto task = session->dataTaskWithRequest(requestFor(server.url(path)));
    task->resume();
    ASSERT_TRUE(pumpUntil([&] { return task->state() == ns::NSURLSessionTaskStateCompleted; }));
    EXPECT_EQ(sessionKeeper->asked, 1);
    EXPECT_EQ(get(path).second, c.second);
    session->finishTasksAndInvalidate();
  }
}
