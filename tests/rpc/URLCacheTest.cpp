// The platform URL cache the gateway's ETag cache stands on (memory and disk parts, capacities,
// persistence, storage policies) and the ETag cache's own rules.
#include <gtest/gtest.h>

#include <fstream>

#include "RpcTestSupport.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLResponse.h"
#include "rpc/DTMD5Util.h"
#include "rpc/DTURLCache.h"

namespace {

// A plain GET request for the address.
ns::URLRequestRef get(const std::string& url) { return ns::URLRequest::requestWithURL(ns::URL::URLWithString(url)); }

// Builds a cached answer with the given status, header fields and storage policy, and an empty
// userInfo dictionary.
ns::CachedURLResponseRef answer(const std::string& url, const std::string& body, ns::HTTPHeaderFields fields = {},
                                ns::URLCacheStoragePolicy policy = ns::NSURLCacheStorageAllowed, long status = 200) {
  auto r = ns::HTTPURLResponse::create(ns::URL::URLWithString(url), status, "HTTP/1.1", fields);
  return std::make_shared<ns::CachedURLResponse>(r, ns::Bytes(body.begin(), body.end()), ns::Dictionary(), policy);
}

std::string text(const ns::CachedURLResponseRef& r) { return r ? std::string(r->data().begin(), r->data().end()) : "<none>"; }

class URLCacheTest : public ::testing::Test {
 protected:
  // Each test gets its own disk directory, named after the test and removed before and after, so
  // no entries from an earlier run are reopened.
  void SetUp() override {
    dir = ns::Sandbox::temporaryDirectory() + "/urlcache-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ns::FileManager::defaultManager()->removeItemAtPath(dir);
  }
  void TearDown() override { ns::FileManager::defaultManager()->removeItemAtPath(dir); }
  std::string dir;
};

}  // namespace

// With no disk part, entries live in memory only. The whole address, including its fragment, is
// the key. Storing the same key again replaces the answer, and an answer whose policy forbids
// storage is not kept.
TEST_F(URLCacheTest, KeysByTheWholeURLIncludingTheFragment) {
  ns::URLCache cache(1 << 20, 0, "");
  cache.storeCachedResponse(answer("https://h/a#1", "one"), get("https://h/a#1"));
  cache.storeCachedResponse(answer("https://h/a#2", "two"), get("https://h/a#2"));
  EXPECT_EQ(text(cache.cachedResponseForRequest(get("https://h/a#1"))), "one");
  EXPECT_EQ(text(cache.cachedResponseForRequest(get("https://h/a#2"))), "two");
  EXPECT_EQ(text(cache.cachedResponseForRequest(get("https://h/a"))), "<none>");
  cache.storeCachedResponse(answer("https://h/a#1", "newer"), get("https://h/a#1"));
  EXPECT_EQ(text(cache.cachedResponseForRequest(get("https://h/a#1"))), "newer");
  cache.removeCachedResponseForRequest(get("https://h/a#1"));
  EXPECT_EQ(text(cache.cachedResponseForRequest(get("https://h/a#1"))), "<none>");
  cache.storeCachedResponse(answer("https://h/n", "no", {}, ns::NSURLCacheStorageNotAllowed), get("https://h/n"));
  EXPECT_EQ(text(cache.cachedResponseForRequest(get("https://h/n"))), "<none>");
}

// Three 1000-byte bodies fit under a 3900-byte capacity, but a fourth does not. Reading entry 1
// makes it the most recent, so entry 2 is the one evicted.
TEST_F(URLCacheTest, MemoryGivesWayLeastRecentlyUsedFirst) {
  ns::URLCache cache(3 * 1300, 0, "");
  std::string kb(1000, 'x');
  for (const char* u : {"https://h/1", "https://h/2", "https://h/3"}) cache.storeCachedResponse(answer(u, kb), get(u));
  EXPECT_TRUE(cache.cachedResponseForRequest(get("https://h/1")));  // now the most recent
  cache.storeCachedResponse(answer("https://h/4", kb), get("https://h/4"));
  EXPECT_TRUE(cache.cachedResponseForRequest(get("https://h/1")));
  EXPECT_FALSE(cache.cachedResponseForRequest(get("https://h/2")));
  EXPECT_LE(cache.currentMemoryUsage(), cache.memoryCapacity());
  // A 10000-byte body exceeds the whole 3900 bytes and is not stored at all.
  cache.storeCachedResponse(answer("https://h/huge", std::string(10000, 'y')), get("https://h/huge"));
  EXPECT_FALSE(cache.cachedResponseForRequest(get("https://h/huge"))) << "larger than the whole capacity";
  // Dropping the capacity to zero empties the memory part.
  cache.setMemoryCapacity(0);
  EXPECT_EQ(cache.currentMemoryUsage(), 0u);
}

// The first instance closes at the end of its block. A second instance opened on the same
// directory reads the entry back with its status, header fields, text encoding and address, but
// not the memory-only entry.
TEST_F(URLCacheTest, DiskPartOutlivesTheInstanceAndKeepsTheAnswer) {
  {
    ns::URLCache cache(1 << 20, 1 << 20, dir);
    cache.storeCachedResponse(answer("https://h/p", "persisted", {{"ETag", "\"t\""}, {"Content-Type", "text/plain; charset=utf-8"}}, ns::NSURLCacheStorageAllowed, 203),
                              get("https://h/p"));
    cache.storeCachedResponse(answer("https://h/m", "memory only", {}, ns::NSURLCacheStorageAllowedInMemoryOnly), get("https://h/m"));
    EXPECT_TRUE(cache.cachedResponseForRequest(get("https://h/m")));
  }
  ns::URLCache reopened(1 << 20, 1 << 20, dir);
  auto found = reopened.cachedResponseForRequest(get("https://h/p"));
  ASSERT_TRUE(found);
  EXPECT_EQ(text(found), "persisted");
  auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(found->response());
  ASSERT_TRUE(http);
  EXPECT_EQ(http->statusCode(), 203);
  // The field is looked up as etag, though it was stored as ETag.
  EXPECT_EQ(http->valueForHTTPHeaderField("etag").value_or(""), "\"t\"");
  // The text encoding comes from the charset in Content-Type.
  EXPECT_EQ(http->textEncodingName().value_or(""), "utf-8");
  EXPECT_EQ(http->URL()->absoluteString(), "https://h/p");
  EXPECT_FALSE(reopened.cachedResponseForRequest(get("https://h/m")));
  // Removing everything empties the disk as well, so a third instance finds nothing.
  reopened.removeAllCachedResponses();
  EXPECT_EQ(reopened.currentDiskUsage(), 0u);
  EXPECT_FALSE(ns::URLCache(1 << 20, 1 << 20, dir).cachedResponseForRequest(get("https://h/p")));
}

TEST_F(URLCacheTest, DiskGivesWayOldestFirstAndDropsUnreadableEntries) {
  std::string kb(1000, 'x');
  // Addresses of one length, so every entry weighs the same.
  auto url = [](int i) { return std::string("https://h/") + (i < 10 ? "0" : "") + std::to_string(i); };
  {
    ns::URLCache cache(0, 1 << 20, dir);  // nothing in memory: every read comes from the disk
    cache.storeCachedResponse(answer(url(0), kb), get(url(0)));
    const std::size_t one = cache.currentDiskUsage();
    ASSERT_GT(one, 0u);
    // Room for twenty entries and a half: an entry is at most a twentieth of the disk.
    cache.setDiskCapacity(one * 20 + one / 2);
    // After entries 0 to 19, the disk holds twenty of the twenty and a half entries it has room
    // for.
    for (int i = 1; i < 20; ++i) cache.storeCachedResponse(answer(url(i), kb), get(url(i)));
    // Reading entry 0 renews it. Storing entry 20 then removes entry 1, the least recently used,
    // and keeps entries 0 and 2.
    EXPECT_TRUE(cache.cachedResponseForRequest(get(url(0))));
    cache.storeCachedResponse(answer(url(20), kb), get(url(20)));
    EXPECT_TRUE(cache.cachedResponseForRequest(get(url(0))));
    EXPECT_FALSE(cache.cachedResponseForRequest(get(url(1))));
    EXPECT_TRUE(cache.cachedResponseForRequest(get(url(2))));
    EXPECT_LE(cache.currentDiskUsage(), cache.diskCapacity());
  }
  // Damage every stored entry: each is then a miss, and goes.
  auto names = ns::FileManager::defaultManager()->contentsOfDirectoryAtPath(dir);
  ASSERT_TRUE(names);
  // Overwrites every file in the directory with bytes that are not an entry.
  for (const auto& n : names->values()) std::ofstream(dir + "/" + n.str(), std::ios::trunc) << "garbage";
  ns::URLCache damaged(0, 1 << 20, dir);
  const std::size_t before = damaged.currentDiskUsage();
  // The first lookup finds the entry unreadable and removes it, and the second misses again. Disk
  // usage falls below its value at opening.
  EXPECT_FALSE(damaged.cachedResponseForRequest(get(url(0))));
  EXPECT_FALSE(damaged.cachedResponseForRequest(get(url(0))));
  EXPECT_LT(damaged.currentDiskUsage(), before);
}

// An ETag is the quoted lowercase MD5 of the body, and empty input has no MD5. A cached answer
// counts as tagged only when it is an HTTP answer whose ETag, quotes included, equals the quoted
// MD5 of its own body.
TEST(DTURLCache, ETagRules) {
  EXPECT_EQ(DTMD5Util::MD5StringFromString("abc").value_or(""), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_FALSE(DTMD5Util::MD5StringFromString(""));
  EXPECT_FALSE(DTMD5Util::MD5StringFromData({}));
  EXPECT_EQ(DTURLCache::CalculateETag(ns::Bytes{'a', 'b', 'c'}).value_or(""), "\"900150983cd24fb0d6963f7d28e17f72\"");
  EXPECT_EQ(DTURLCache::diskPath(), "RPC.db");

  std::string good = "\"900150983cd24fb0d6963f7d28e17f72\"";
  struct Case {
    const char* what;
    ns::CachedURLResponseRef cached;
    bool hasETag;
  } cases[] = {
      {"matching tag", answer("https://g/", "abc", {{"ETag", good}}), true},
      {"tag of another body", answer("https://g/", "abd", {{"ETag", good}}), false},
      {"unquoted tag", answer("https://g/", "abc", {{"ETag", "900150983cd24fb0d6963f7d28e17f72"}}), false},
      {"no tag", answer("https://g/", "abc"), false},
      {"empty tag", answer("https://g/", "abc", {{"ETag", ""}}), false},
      {"not an HTTP answer",
       std::make_shared<ns::CachedURLResponse>(
           std::make_shared<ns::URLResponse>(ns::URL::URLWithString("file:///x"), "text/plain", 3, std::nullopt),
           ns::Bytes{'a', 'b', 'c'}),
       false},
      {"nothing", nullptr, false},
  };
  for (const auto& c : cases) EXPECT_EQ(DTURLCache::hasETagInResponse(c.cached), c.hasETag) << c.what;
}

// Lookups go through a synthesized GET key: https on the gateway's host and port, path
// /rpcetag.html, with the body's MD5 as the fragment. The query and path of the gateway address
// are dropped. A request with an empty or missing body has no key.
TEST(DTURLCache, KeysByTheBodyOfTheRequest) {
  auto post = [](const std::string& url, const std::string& body) {
    auto r = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString(url));
    r->setHTTPMethod("POST");
    r->setHTTPBody(ns::Bytes(body.begin(), body.end()));
    return r;
  };
  auto key = DTURLCache::synthesisRequest(post("http://gw.example:8080/mgw.htm?x=1", "abc"));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->URL()->absoluteString(), "https://gw.example:8080/rpcetag.html#900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(key->HTTPMethod(), "GET");
  EXPECT_FALSE(DTURLCache::synthesisRequest(post("http://gw.example/mgw.htm", "")));
  EXPECT_FALSE(DTURLCache::synthesisRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString("http://gw.example/"))));

  DTURLCache cache(1 << 20, 0, "");
  auto request = post("http://gw.example/mgw.htm", "body-1");
  // A stored answer's tag is kept only if it matches the answer's body. {} stored with "wrong"
  // yields no tag; stored with its own MD5, it does.
  EXPECT_FALSE(cache.ETagForRequest(request));
  cache.storeCachedResponse(answer("http://gw.example/mgw.htm", "{}", {{"ETag", "\"wrong\""}}), request);
  EXPECT_FALSE(cache.ETagForRequest(request)) << "a tag that does not match its body is not kept";
  std::string tag = *DTURLCache::CalculateETag(ns::Bytes{'{', '}'});
  cache.storeCachedResponse(answer("http://gw.example/mgw.htm", "{}", {{"ETag", tag}}), request);
  EXPECT_EQ(cache.ETagForRequest(request).value_or(""), tag);
  EXPECT_EQ(text(cache.cachedResponseForRequest(post("http://gw.example/other/path", "body-1"))), "{}")
      << "the gateway's path plays no part, only its host and the body";
  EXPECT_FALSE(cache.cachedResponseForRequest(post("http://gw.example/mgw.htm", "body-2")));
  EXPECT_FALSE(cache.cachedResponseForRequest(post("http://other.example/mgw.htm", "body-1")));
}

// The shared cache is one instance with 5242880 bytes (5 MiB) of memory and 52428800 bytes (50
// MiB) of disk, kept in RPC.db under the caches directory.
TEST(DTURLCache, SharedCacheLivesUnderTheCachesDirectory) {
  auto shared = DTURLCache::sharedCache();
  EXPECT_EQ(shared, DTURLCache::sharedCache());
  EXPECT_EQ(shared->memoryCapacity(), 5242880u);
  EXPECT_EQ(shared->diskCapacity(), 52428800u);
  EXPECT_EQ(shared->diskDirectory(), ns::Sandbox::cachesDirectory() + "/RPC.db");
}
