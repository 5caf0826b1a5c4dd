// What the URL cache writes to its disk part: an answer over a twentieth of the disk capacity is
// kept in memory only, whatever it took on the wire, and so is one whose body is many times what
// came over the wire for it; the bytes written keep to a budget that refills with the platform
// clock up to a minute's worth; and a 304 that confirms a kept answer writes nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <unistd.h>

#include "NetTestSupport.h"
#include "URLSessionTestSupport.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLResponse.h"
#include "support/platform/Compression.h"

using namespace nettest;

namespace {

namespace fs = std::filesystem;

class URLCacheDiskWritesTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    folder = fs::temp_directory_path() /
             ("urlcache-writes-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    ASSERT_TRUE(server.start());
  }
  void TearDown() override {
    server.stop();
    ns::URLCache::resetSharedURLCache();
    fs::remove_all(folder);
    NetTest::TearDown();
  }
  // A gzip answer of `decoded` bytes once inflated, cacheable for a day: a few letters over and over
  // (a few hundred bytes on the wire), or bytes that do not repeat (about as long coded).
  void serveCoded(const std::string& path, std::size_t decoded, bool repetitive = true) {
    ns::Bytes plain(decoded);
    std::uint32_t x = 2463534242u;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      plain[i] = static_cast<std::uint8_t>(repetitive ? 'a' + i % 23 : x & 0xff);
    }
    ns::Bytes coded = testing::compressedBytes(plain);
    server.on("GET", path, [coded](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
      r.setBody(coded, "text/plain");
      r.setHeader("Content-Encoding", "gzip");
      r.setHeader("Cache-Control", "public, max-age=86400");
    });
  }
  // One GET through a connection; the body's length (-1 on failure).
  long get(const std::string& path) {
    ns::URLResponseRef response;
    ns::ErrorRef error;
    auto body = ns::URLConnection::sendSynchronousRequest(requestFor(server.url(path)), &response, &error);
    return error || !body ? -1 : static_cast<long>(body->size());
  }

  testing::LoopbackServer server{testing::LoopbackServer::Scheme::HTTP};
  fs::path folder;
};

ns::URLRequestRef keyFor(const std::string& url) { return ns::URLRequest::requestWithURL(ns::URL::URLWithString(url)); }

}  // namespace

TEST_F(URLCacheDiskWritesTest, AnAnswerOverATwentiethOfTheDiskIsKeptInMemoryOnly) {
  constexpr std::size_t kDisk = 4000000;  // a twentieth: 200,000 bytes
  auto cache = std::make_shared<ns::URLCache>(1 << 20, kDisk, folder.string());
  ns::URLCache::setSharedURLCache(cache);
  struct Row {
    const char* path;
    std::size_t decoded;
    bool onDisk;
  };
  const Row rows[] = {
      {"/small", 2000, true},
      {"/under-a-twentieth", 190000, true},
      {"/over-a-twentieth", 260000, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    serveCoded(row.path, row.decoded, false);
    const std::uint64_t before = cache->diskBytesWritten();
    EXPECT_EQ(get(row.path), static_cast<long>(row.decoded));
    EXPECT_EQ(get(row.path), static_cast<long>(row.decoded));
    EXPECT_EQ(server.requestsFor(row.path).size(), 1u) << "kept, in memory at least";
    const std::uint64_t written = cache->diskBytesWritten() - before;
    if (row.onDisk) {
      EXPECT_GE(written, row.decoded);
    } else {
      EXPECT_EQ(written, 0u);
    }
    // A second start finds on disk what was written there.
    ns::URLCache reopened(0, kDisk, folder.string());
    auto found = reopened.cachedResponseForRequest(keyFor(server.url(row.path)));
    EXPECT_EQ(found != nullptr, row.onDisk);
    if (found) {
      EXPECT_EQ(found->data().size(), row.decoded);
    }
  }
  EXPECT_LE(cache->currentDiskUsage(), kDisk);
}

TEST_F(URLCacheDiskWritesTest, DiskWritesKeepToABudgetThatRefillsWithTheClock) {
  // 10,000,000 bytes of disk: 1,000,000 bytes a minute, a minute's worth at most. Nothing in memory,
  // so what is kept is what the disk holds.
  ns::URLCache cache(0, 10000000, folder.string());
  const ns::Bytes body(100000, 'b');
  int stored = 0;
  // Stores `count` answers of 100,000 bytes under new addresses; the bytes the disk took.
  auto storeMany = [&](int count) {
    const std::uint64_t before = cache.diskBytesWritten();
    for (int i = 0; i < count; ++i) {
      std::string url = "https://h/" + std::to_string(stored++);
      auto response = ns::HTTPURLResponse::create(ns::URL::URLWithString(url), 200, "HTTP/1.1",
                                                  {{"Cache-Control", "max-age=600"}});
      cache.storeCachedResponse(std::make_shared<ns::CachedURLResponse>(response, body), keyFor(url));
    }
    return cache.diskBytesWritten() - before;
  };
  struct Step {
    const char* name;
    double quietSeconds;  // the clock moves this far before the stores
    int answers;
    std::uint64_t least, most;  // the bytes written
  };
  const Step steps[] = {
      {"a fresh cache writes a minute's worth", 0, 30, 900000, 1000000},
      {"then nothing more at once", 0, 30, 0, 0},
      {"half a minute later, half of it", 30, 30, 400000, 600000},
      {"after an hour, still one minute's worth", 3600, 30, 900000, 1000000},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    manualClock()->advance(step.quietSeconds);
    const std::uint64_t written = storeMany(step.answers);
    EXPECT_GE(written, step.least);
    EXPECT_LE(written, step.most);
  }
  // What was written is what the disk holds, and each of it is served.
  EXPECT_EQ(cache.currentDiskUsage(), cache.diskBytesWritten());
  EXPECT_TRUE(cache.cachedResponseForRequest(keyFor("https://h/0")));
  EXPECT_FALSE(cache.cachedResponseForRequest(keyFor("https://h/" + std::to_string(stored - 1))));
}

TEST_F(URLCacheDiskWritesTest, AnAnswerThatDecodesToManyTimesWhatItReceivedIsKeptInMemoryOnly) {
  // A page navigating once a second to cacheable gzip documents of a few hundred bytes that decode
  // to 450 KB: the disk takes nothing of them, and each is still served from memory. The control,
  // documents as long on the wire as decoded, is written.
  auto cache = std::make_shared<ns::URLCache>(8 << 20, 100 << 20, folder.string());
  ns::URLCache::setSharedURLCache(cache);
  struct Row {
    const char* name;
    bool repetitive;
    bool session;  // through a default session's task, else a connection
    bool onDisk;
  } rows[] = {
      {"small gzip, large decoded, through a connection", true, false, false},
      {"small gzip, large decoded, through a session", true, true, false},
      {"as long on the wire as decoded (the control)", false, false, true},
  };
  constexpr std::size_t kDecoded = 450 << 10;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::uint64_t before = cache->diskBytesWritten();
    for (int n = 0; n < 3; ++n) {
      const std::string path = std::string("/doc/") + row.name[0] + std::to_string(row.session) + std::to_string(n);
      serveCoded(path, kDecoded, row.repetitive);
      if (row.session) {
        auto recorder = std::make_shared<SessionRecorder>();
        auto session = ns::URLSession::sessionWithConfiguration(
            ns::URLSessionConfiguration::defaultSessionConfiguration(), recorder, nullptr);
        auto task = session->dataTaskWithRequest(requestFor(server.url(path)));
        task->resume();
        ASSERT_TRUE(pumpUntil([&] { return recorder->completed(task->taskIdentifier()); }, testing::kHangGuard));
        EXPECT_EQ(recorder->dataOf(task->taskIdentifier()).size(), kDecoded);
        session->finishTasksAndInvalidate();
      } else {
        EXPECT_EQ(get(path), static_cast<long>(kDecoded));
      }
      manualClock()->advance(1);
      EXPECT_TRUE(cache->cachedResponseForRequest(keyFor(server.url(path)))) << "kept, in memory at least";
    }
    const std::uint64_t written = cache->diskBytesWritten() - before;
    if (row.onDisk) {
      EXPECT_GE(written, 3 * kDecoded);
    } else {
      EXPECT_EQ(written, 0u);
    }
  }
}

TEST_F(URLCacheDiskWritesTest, ARevalidationWritesNoMoreThanItReceived) {
  // A page navigating again and again to a 400 KB document its server confirms with a 304 each
  // time (a hundred-odd bytes): the disk takes nothing for the 304s, the body is served each time,
  // and the copy written when the document came is still there for a second start.
  constexpr std::size_t kBody = 400 << 10;
  struct Row {
    const char* name;
    std::size_t memory;  // 0: the disk copy is all the cache holds
    bool session;        // through a default session's task, else a connection
  } rows[] = {
      {"held in memory too, through a connection", 8 << 20, false},
      {"held in memory too, through a session", 8 << 20, true},
      {"on disk only, through a connection", 0, false},
  };
  int r = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto cache = std::make_shared<ns::URLCache>(row.memory, 100 << 20, (folder / std::to_string(r)).string());
    ns::URLCache::setSharedURLCache(cache);
    const std::string path = "/confirmed/" + std::to_string(r++);
    ns::Bytes body(kBody);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    auto notModified = std::make_shared<std::atomic<int>>(0);
    server.on("GET", path, [body, notModified](const testing::LoopbackRequest& request, testing::LoopbackResponse& answer) {
      answer.setHeader("ETag", "\"v1\"");
      answer.setHeader("Cache-Control", "max-age=0");  // asked about at every use
      if (request.header("If-None-Match") == "\"v1\"") {
        answer.status = 304;
        ++*notModified;
        return;
      }
      answer.setBody(body, "text/html");
    });
    auto load = [&] {
      if (!row.session) return get(path);
      auto recorder = std::make_shared<SessionRecorder>();
      auto session = ns::URLSession::sessionWithConfiguration(
          ns::URLSessionConfiguration::defaultSessionConfiguration(), recorder, nullptr);
      auto task = session->dataTaskWithRequest(requestFor(server.url(path)));
      task->resume();
      EXPECT_TRUE(pumpUntil([&] { return recorder->completed(task->taskIdentifier()); }, testing::kHangGuard));
      session->finishTasksAndInvalidate();
      return recorder->errorOf(task->taskIdentifier()) ? -1L : static_cast<long>(recorder->dataOf(task->taskIdentifier()).size());
    };
    ASSERT_EQ(load(), static_cast<long>(kBody));
    const std::uint64_t afterFirst = cache->diskBytesWritten();
    ASSERT_GE(afterFirst, kBody) << "the document itself is kept on disk";
    constexpr int kConfirmations = 20;
    for (int n = 0; n < kConfirmations; ++n) {
      manualClock()->advance(1);
      EXPECT_EQ(load(), static_cast<long>(kBody)) << n;
    }
    EXPECT_EQ(*notModified, kConfirmations);
    EXPECT_EQ(cache->diskBytesWritten() - afterFirst, 0u) << "written for " << kConfirmations << " answers of 304";
    // A second start finds the copy the document left.
    ns::URLCache reopened(0, 100 << 20, cache->diskDirectory());
    auto found = reopened.cachedResponseForRequest(keyFor(server.url(path)));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->data().size(), kBody);
  }
}
