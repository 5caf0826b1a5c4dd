// A row of the picture cache's manifest as the device may hold it (written behind the cache's
// back, so every column is the input's), read back as the web image loader reads a disk hit:
// the stored bytes, planned for a list row's view or for none and decoded under a meter of the
// planned bytes; then through the cache's own disk read with the scale kept beside the bytes, and
// trimmed away. A charge left behind or a peak past the plan is a fault, and so is a file outside
// the data folder that went missing.
//
// Layout: a flags byte, then [n][file name] when the name comes from the input, [n][extended
// data] when there is any, 8 bytes of size (little-endian) when the size column is not the
// value's, and the value.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "FuzzEnvironment.h"
#include "image/cache/ZQImageCache.h"
#include "image/codec/UIImageZQImageCoder.h"
#include "image/codec/ZQImage.h"
#include "image/codec/ZQImageFitting.h"
#include "platform/graphics/DecodeMeter.h"

namespace {

enum Flags : std::uint8_t {
  kInFile = 1,          // the value lives in a file named by the row
  kFileWritten = 2,     // ... and that file is there
  kTrueSize = 4,        // the size column is the value's length
  kExtended = 8,        // extended data (the scale archive) follows
  kNameFromInput = 16,  // the file name is the input's, not one the cache would pick
  kRowView = 32,        // planned for a list row's view rather than for none
};

constexpr const char* kKey = "https://example.invalid/picture.png";

std::string folder;
ZQImageCacheRef cache;
sqlite3* db = nullptr;

struct Reader {
  const std::uint8_t* at;
  const std::uint8_t* end;
  bool take(std::size_t n, std::string* out) {
    if (static_cast<std::size_t>(end - at) < n) return false;
    if (out) out->assign(reinterpret_cast<const char*>(at), n);
    at += n;
    return true;
  }
  bool field(std::string* out) {
    if (at == end) return false;
    const std::size_t n = *at++;
    return take(n, out);
  }
};

bool putRow(const std::string& filename, std::int64_t size, const std::string& inlineData,
            const std::optional<std::string>& extended) {
  sqlite3_stmt* stmt = nullptr;
  const char* sql =
      "insert or replace into manifest (key, filename, size, inline_data, modification_time, last_access_time, "
      "extended_data) values (?1, ?2, ?3, ?4, 1767225600, 1767225600, ?5);";
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) std::abort();
  sqlite3_bind_text(stmt, 1, kKey, -1, SQLITE_STATIC);
  if (filename.empty()) {
    sqlite3_bind_null(stmt, 2);
  } else {
    sqlite3_bind_text(stmt, 2, filename.data(), static_cast<int>(filename.size()), SQLITE_TRANSIENT);
  }
  sqlite3_bind_int64(stmt, 3, size);
  if (inlineData.empty()) {
    sqlite3_bind_null(stmt, 4);
  } else {
    sqlite3_bind_blob(stmt, 4, inlineData.data(), static_cast<int>(inlineData.size()), SQLITE_TRANSIENT);
  }
  if (extended) {
    sqlite3_bind_blob(stmt, 5, extended->data(), static_cast<int>(extended->size()), SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_null(stmt, 5);
  }
  const bool done = sqlite3_step(stmt) == SQLITE_DONE;
  sqlite3_finalize(stmt);
  return done;
}

// Decoded as a disk hit of the loader is: for the view, within the planned bytes.
void decodeAsLoaderDoes(const cg::DataRef& data, cg::Size view) {
  const ZQImageFitPlan plan = ZQPlanImageFit(data, view);
  const bool asIs = plan.fitsAsIs || plan.width == 0;
  io::DecodeMeter meter(plan.workingBytes);
  {
    ui::ImageRef image;
    if (asIs) {
      ZQImageRef zq = ZQImage::imageWithData(data, 2, &meter);
      image = zq;
      if (image) image = ZQ_imageByDecoded(image);
    } else {
      image = ZQDecodeImageFitting(data, 2, view, &meter);
    }
  }
  if (meter.inUse() != 0 || meter.peak() > plan.workingBytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  installFuzzEnvironment();
  char root[] = "/tmp/cachefuzz-XXXXXX";
  if (!::mkdtemp(root)) std::abort();
  folder = std::string(root) + "/images";
  cache = ZQImageCache::initWithPath(folder);
  if (!cache) std::abort();
  // Beside the storage's own folders: no row may reach it.
  std::ofstream(std::string(root) + "/images/sentinel") << "kept";
  if (sqlite3_open_v2((folder + "/manifest.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    std::abort();
  sqlite3_busy_timeout(db, 10000);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  Reader in{data + 1, data + size};
  std::string filename = "3f6b2a0c9d1e4f5a8b7c6d5e4f3a2b1c";
  if ((flags & kNameFromInput) && !in.field(&filename)) return 0;
  std::optional<std::string> extended;
  if (flags & kExtended) {
    extended.emplace();
    if (!in.field(&*extended)) return 0;
  }
  std::int64_t sizeColumn = 0;
  if (!(flags & kTrueSize)) {
    std::string raw;
    if (!in.take(8, &raw)) return 0;
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(raw[static_cast<std::size_t>(i)]);
    std::memcpy(&sizeColumn, &v, sizeof v);
  }
  const std::string value(reinterpret_cast<const char*>(in.at), static_cast<std::size_t>(in.end - in.at));
  if (flags & kTrueSize) sizeColumn = static_cast<std::int64_t>(value.size());
  const bool inFile = flags & kInFile;
  if (inFile && (flags & kFileWritten) && ZQKVStorage::isValidFileName(filename)) {
    std::ofstream out(folder + "/data/" + filename, std::ios::binary | std::ios::trunc);
    out << value;
  }
  if (!putRow(inFile ? filename : std::string(), sizeColumn, inFile ? std::string() : value, extended)) return 0;

  const cg::Size view = (flags & kRowView) ? cg::Size{140, 140} : cg::Size{};
  if (cg::DataRef stored = cache->getImageDataForKey(kKey)) {
    // A row whose value is in a file hands back that file's bytes only when they are all there.
    if (inFile && sizeColumn >= 0 && static_cast<std::int64_t>(stored->size()) != sizeColumn) __builtin_trap();
    decodeAsLoaderDoes(stored, view);
  }
  cache->getImageForKey(kKey, ZQImageCacheTypeDisk);
  cache->diskCache()->trimToCount(0);
  if (cache->diskCache()->totalCount() != 0) __builtin_trap();
  std::error_code ec;
  if (!std::filesystem::exists(folder + "/sentinel", ec)) __builtin_trap();
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/data", ec))
    std::filesystem::remove(entry.path(), ec);
  return 0;
}
