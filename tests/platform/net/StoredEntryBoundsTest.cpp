// What the URL loading system reads back from its own files is bounded by what it writes there: a
// URL cache entry whose head passes an answer's limits, whose file is longer than an entry is
// written, or whose references make more than an entry holds is dropped and its file removed,
// while the other entries are still served; resume data holding more than a cancelled download
// leaves does not resume.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

#include "NetTestSupport.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/AnswerHead.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLResponse.h"
#include "platform/net/URLSession.h"
#include "platform/net/URLSessionConfiguration.h"
#include "support/platform/HandMadePlist.h"

using namespace nettest;
using testing::HandMadePlist;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDisk = 10000000;  // entries of at most 500,000 bytes
const std::string kVictim = "https://h/victim";

ns::URLRequestRef keyFor(const std::string& url) { return ns::URLRequest::requestWithURL(ns::URL::URLWithString(url)); }

ns::CachedURLResponseRef answer(const std::string& url, const ns::HTTPHeaderFields& fields, const std::string& body) {
  auto response = ns::HTTPURLResponse::create(ns::URL::URLWithString(url), 200, "HTTP/1.1", fields);
  return std::make_shared<ns::CachedURLResponse>(response, ns::Bytes(body.begin(), body.end()));
}

// `count` fields of `valueLength` bytes, each its own name.
ns::HTTPHeaderFields fields(std::size_t count, std::size_t valueLength) {
  ns::HTTPHeaderFields out;
  for (std::size_t i = 0; i < count; ++i) out.emplace_back("X-Field-" + std::to_string(i), std::string(valueLength, 'v'));
  return out;
}

// An entry file as the cache lays one out, holding what the caller puts in it.
ns::Value entry(const ns::Array& headers, const ns::Bytes& body, const ns::Dictionary& userInfo = ns::Dictionary()) {
  return ns::Dictionary{{"key", kVictim},     {"url", kVictim},   {"kind", "http"},
                        {"status", 200},      {"version", "HTTP/1.1"}, {"headers", headers},
                        {"data", ns::Value::data(body)}, {"policy", 0}, {"userInfo", userInfo}};
}

ns::Array headerPairs(const ns::HTTPHeaderFields& fields) {
  ns::Array pairs;
  for (const auto& [n, v] : fields) pairs.addObject(ns::Array{ns::Value(n), ns::Value(v)});
  return pairs;
}

ns::Bytes written(const ns::Value& v) {
  ns::ErrorRef error;
  ns::Bytes bytes = ns::PropertyListSerialization::dataWithPropertyList(v, ns::NSPropertyListBinaryFormat_v1_0, 0, &error);
  EXPECT_FALSE(bytes.empty()) << (error ? error->localizedDescription() : "");
  return bytes;
}

// An entry whose header list refers `count` times to one pair of a name and a 64 KB value.
ns::Bytes pairReferredTo(std::size_t count) {
  HandMadePlist p;
  auto pair = p.add(HandMadePlist::array({p.text("X-Pad"), p.text(std::string(64 << 10, 'v'))}));
  auto headers = p.add(HandMadePlist::array(std::vector<std::uint64_t>(count, pair)));
  auto top = p.add(HandMadePlist::dict({{p.text("key"), p.text(kVictim)},
                                        {p.text("url"), p.text(kVictim)},
                                        {p.text("kind"), p.text("http")},
                                        {p.text("status"), p.add(HandMadePlist::integer(200))},
                                        {p.text("version"), p.text("HTTP/1.1")},
                                        {p.text("headers"), headers},
                                        {p.text("data"), p.add(HandMadePlist::data(4, 'b'))},
                                        {p.text("policy"), p.add(HandMadePlist::integer(0))}}));
  return p.file(top);
}

class StoredEntryBoundsTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    folder = fs::temp_directory_path() /
             ("stored-entry-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
  }
  void TearDown() override {
    fs::remove_all(folder);
    NetTest::TearDown();
  }
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }
  // Nothing kept in memory: every lookup reads the disk.
  std::unique_ptr<ns::URLCache> open() const { return std::make_unique<ns::URLCache>(0, kDisk, folder.string()); }
  static std::string bodyOf(const ns::CachedURLResponseRef& r) {
    return r ? std::string(r->data().begin(), r->data().end()) : std::string("(none)");
  }

  fs::path folder;
};

}  // namespace

TEST_F(StoredEntryBoundsTest, AnEntryBeyondWhatTheCacheWritesIsDroppedAndTheRestServed) {
  struct Row {
    const char* name;
    std::function<ns::Bytes()> file;
  };
  const std::vector<Row> rows = {
      {"a pair referred to 2,000 times (an 84 KB file)", [] { return pairReferredTo(2000); }},
      {"a pair referred to 11 times (within the fields, past the head's bytes)", [] { return pairReferredTo(11); }},
      {"60,000 distinct names", [] { return written(entry(headerPairs(fields(60000, 1)), ns::Bytes(4, 'b'))); }},
      {"one field more than a head holds", [] { return written(entry(headerPairs(fields(257, 1)), ns::Bytes(4, 'b'))); }},
      {"five fields of 60 KB (a head of 300 KB)",
       [] { return written(entry(headerPairs(fields(5, 60 << 10)), ns::Bytes(4, 'b'))); }},
      {"user info referring 1,000 times to one 64 KB text",
       [] {
         ns::Dictionary info;
         const std::string shared(64 << 10, 'u');
         for (int i = 0; i < 1000; ++i) info.setObject(shared, "k" + std::to_string(i));
         return written(entry(ns::Array(), ns::Bytes(4, 'b'), info));
       }},
      {"a file longer than a twentieth of the disk",
       [] { return written(entry(ns::Array(), ns::Bytes(kDisk / 20 + 1, 'b'))); }},
      {"not a property list", [] { return ns::Bytes{'j', 'u', 'n', 'k'}; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder);
    std::string victimFile;
    {
      auto cache = open();
      cache->storeCachedResponse(answer("https://h/a", {{"Etag", "a"}}, "body a"), keyFor("https://h/a"));
      cache->storeCachedResponse(answer("https://h/b", {{"Etag", "b"}}, "body b"), keyFor("https://h/b"));
      auto before = files();
      cache->storeCachedResponse(answer(kVictim, {{"Etag", "v"}}, "victim"), keyFor(kVictim));
      for (const auto& name : files())
        if (!before.count(name)) victimFile = name;
    }
    ASSERT_FALSE(victimFile.empty());
    const ns::Bytes forged = row.file();
    ASSERT_LT(forged.size(), 2u << 20);
    {
      std::ofstream out(folder / victimFile, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(forged.data()), static_cast<std::streamsize>(forged.size()));
    }

    auto cache = open();
    const std::size_t usage = cache->currentDiskUsage();
    EXPECT_FALSE(cache->cachedResponseForRequest(keyFor(kVictim)));
    EXPECT_FALSE(fs::exists(folder / victimFile)) << "a dropped entry's file goes";
    EXPECT_EQ(cache->currentDiskUsage(), usage - forged.size());
    EXPECT_EQ(bodyOf(cache->cachedResponseForRequest(keyFor("https://h/a"))), "body a");
    EXPECT_EQ(bodyOf(cache->cachedResponseForRequest(keyFor("https://h/b"))), "body b");
    // The address is cached again as any other.
    cache->storeCachedResponse(answer(kVictim, {{"Etag", "v2"}}, "victim again"), keyFor(kVictim));
    EXPECT_EQ(bodyOf(open()->cachedResponseForRequest(keyFor(kVictim))), "victim again");
  }
}

// The head an answer may have is what a cached one may have: at the limits it is written and read
// back whole; one an app made past them is kept in memory only, never written for the next start
// to refuse.
TEST_F(StoredEntryBoundsTest, AHeadWithinTheAnswerLimitsIsKeptAndOnePastThemStaysInMemory) {
  // 256 fields of "X-Field-N: <900 bytes>\r\n": about 234 KB, within 256 KB.
  const auto atTheLimit = fields(ns::AnswerHead::kMaxFields, 900);
  struct Row {
    const char* name;
    ns::HTTPHeaderFields fields;
    bool onDisk;
  };
  const std::vector<Row> rows = {
      {"as many fields as a head holds", atTheLimit, true},
      {"one field more", fields(ns::AnswerHead::kMaxFields + 1, 1), false},
      {"a head of 300 KB", fields(5, 60 << 10), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder);
    ns::URLCache cache(1 << 20, kDisk, folder.string());
    cache.storeCachedResponse(answer(kVictim, row.fields, "body"), keyFor(kVictim));
    EXPECT_EQ(bodyOf(cache.cachedResponseForRequest(keyFor(kVictim))), "body") << "kept in memory at least";
    EXPECT_EQ(cache.diskBytesWritten() > 0, row.onDisk);
    auto back = open()->cachedResponseForRequest(keyFor(kVictim));
    EXPECT_EQ(back != nullptr, row.onDisk);
    if (back) {
      auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(back->response());
      ASSERT_TRUE(http);
      EXPECT_EQ(http->headerFields(), row.fields);
    }
  }
}

// What is written is what is read: an answer whose user info makes more than an entry holds (here
// 2,000 values) is written without it, as one whose user info a property list cannot hold is, and
// is read back from the next start.
TEST_F(StoredEntryBoundsTest, UserInfoPastWhatAnEntryHoldsIsLeftOffTheDiskCopy) {
  ns::Dictionary info;
  for (int i = 0; i < 2000; ++i) info.setObject(i, "k" + std::to_string(i));
  auto response = ns::HTTPURLResponse::create(ns::URL::URLWithString(kVictim), 200, "HTTP/1.1", {{"Etag", "v"}});
  {
    ns::URLCache cache(0, kDisk, folder.string());
    cache.storeCachedResponse(std::make_shared<ns::CachedURLResponse>(response, ns::Bytes{'o', 'k'}, info), keyFor(kVictim));
  }
  auto back = open()->cachedResponseForRequest(keyFor(kVictim));
  EXPECT_EQ(bodyOf(back), "ok");
  if (back) {
    EXPECT_FALSE(back->userInfo().contains(ns::Value("k0")));
  }
}

// Resume data is one small dictionary a cancelled download leaves; one holding more is not read,
// and its download starts from the beginning.
TEST_F(StoredEntryBoundsTest, ResumeDataHoldingMoreThanADownloadLeavesStartsOver) {
  const std::string tmp =
      ns::Sandbox::isConfigured() ? ns::Sandbox::temporaryDirectory() : fs::temp_directory_path().string();
  const std::string url = "http://127.0.0.1:9/big";
  auto session = ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration());
  std::vector<std::string> partials;
  struct Row {
    const char* name;
    std::size_t extraKeys;
    std::size_t etagLength;
    bool resumes;
  };
  const std::vector<Row> rows = {
      {"what a download leaves", 0, 8, true},
      {"an entity tag as long as a head", 0, ns::AnswerHead::kMaxBytes, true},
      {"twelve keys more", 12, 8, false},
      {"an entity tag longer than two heads", 0, 2 * ns::AnswerHead::kMaxBytes, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A file of its own: a cancelled task removes its partial file in its own time.
    const std::string partial =
        tmp + "/CFNetworkDownload_bounds" + std::to_string(::getpid()) + "_" + std::to_string(&row - rows.data()) + ".tmp";
    std::ofstream(partial, std::ios::binary | std::ios::trunc) << "first part";
    ns::Dictionary info{{"NSURLSessionDownloadURL", url},
                        {"NSURLSessionResumeBytesReceived", 10},
                        {"NSURLSessionResumeInfoTempFileName", partial},
                        {"NSURLSessionResumeEntityTag", std::string(row.etagLength, 'e')}};
    for (std::size_t i = 0; i < row.extraKeys; ++i) info.setObject(i, "extra" + std::to_string(i));
    auto task = session->downloadTaskWithResumeData(written(info));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->currentRequest()->valueForHTTPHeaderField("Range").has_value(), row.resumes);
    task->cancel();
    partials.push_back(partial);
  }
  session->invalidateAndCancel();
  for (const auto& partial : partials) fs::remove(partial);
}
