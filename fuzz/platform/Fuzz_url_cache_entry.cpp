// A URL cache entry file as the disk may hold it (written behind the cache's back), read back by a
// cache opened on its folder, as the next start reads it. Whatever the file holds, nothing throws;
// an answer served keeps to what the cache writes (a head of at most 256 fields and 256 KB, a body
// no longer than an entry file may be); an entry not served has its file removed; and the cache's
// other entry is still served.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "platform/net/AnswerHead.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLResponse.h"

namespace {

namespace fs = std::filesystem;

// Seeds name this key (an entry holds its own key, and another key's file is not read as it).
constexpr const char* kKey = "https://example.invalid/entry";
constexpr const char* kOther = "https://example.invalid/other";
constexpr std::size_t kDisk = 10000000;

std::string folder;
std::string entryFile;  // the file the cache keeps kKey's answer in

ns::URLRequestRef keyFor(const char* url) { return ns::URLRequest::requestWithURL(ns::URL::URLWithString(url)); }

void store(ns::URLCache& cache, const char* url, const std::string& body) {
  auto response = ns::HTTPURLResponse::create(ns::URL::URLWithString(url), 200, "HTTP/1.1", {{"Etag", "e"}});
  cache.storeCachedResponse(std::make_shared<ns::CachedURLResponse>(response, ns::Bytes(body.begin(), body.end())),
                            keyFor(url));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char root[] = "/tmp/urlcachefuzz-XXXXXX";
  if (!::mkdtemp(root)) std::abort();
  folder = root;
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  });
  ns::URLCache cache(0, kDisk, folder);
  store(cache, kOther, "other");
  std::set<std::string> before;
  for (const auto& e : fs::directory_iterator(folder)) before.insert(e.path().string());
  store(cache, kKey, "entry");
  for (const auto& e : fs::directory_iterator(folder))
    if (!before.count(e.path().string())) entryFile = e.path().string();
  if (entryFile.empty()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(entryFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  ns::URLCache cache(0, kDisk, folder);
  auto found = cache.cachedResponseForRequest(keyFor(kKey));
  if (found) {
    if (found->data().size() > kDisk / 20) __builtin_trap();
    if (auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(found->response())) {
      std::size_t bytes = 0;
      for (const auto& [name, value] : http->headerFields()) bytes += name.size() + value.size() + 4;
      if (http->headerFields().size() > ns::AnswerHead::kMaxFields || bytes > ns::AnswerHead::kMaxBytes) __builtin_trap();
    }
  } else if (fs::exists(entryFile)) {
    __builtin_trap();  // a file not served is removed
  }
  auto other = cache.cachedResponseForRequest(keyFor(kOther));
  if (!other || std::string(other->data().begin(), other->data().end()) != "other") __builtin_trap();
  return 0;
}
