#include "usercenter/account/net/DecodeGzipBase64.h"

#include <sys/stat.h>
#include <cstdint>
#include <mutex>

#include "platform/core/Log.h"
#include "platform/core/Utf16.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/net/AnswerDecoding.h"
#include "usercenter/account/net/CodedFrameReader.h"
#include "usercenter/account/net/cxrLFCGzipUtillity.h"

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 for characters outside the alphabet, -2 for the padding sign.
struct Base64Reverse {
  std::int8_t values[256];
  constexpr Base64Reverse() : values() {
    for (int i = 0; i < 256; ++i) values[i] = -1;
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::int8_t>(i);
    values[static_cast<unsigned char>('=')] = -2;
  }
};
constexpr Base64Reverse kReverse;

void refuse(const std::string& reason, std::string* failure) {
  if (failure) *failure = reason;
}

void logDecodeFailure(const std::string& reason) { ns::Log("CodedBody解码失败----%@", reason); }

// Appends a non-negative decimal without going through a formatter.
void appendDecimal(std::string& out, std::uint32_t value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  while (n) out.push_back(digits[--n]);
}

// Text that could make more values than the answer's kind allows is refused before parsing.
ns::Value parseJSON(const ns::Bytes& bytes, ns::AnswerKind kind, ns::ErrorRef* failure) {
  ns::ErrorRef error;
  ns::Value object = ns::answerJSON(bytes, kind, ns::NSJSONReadingMutableLeaves, &error);
  if (object.isNil()) ns::Log("JSON序列化失败----%@", error ? error->description() : std::string("(null)"));
  if (failure) *failure = error;
  return object;
}

// The answer-limit error for an answer that inflates past its cap.
void noteInflation(ns::InflateResult result, ns::ErrorRef* error) {
  if (error && result == ns::InflateResult::TooLarge) *error = ns::inflatedAnswerTooLargeError(nullptr);
}

struct CachedTable {
  std::string path;
  std::int64_t mtimeNanos = -1;
  std::int64_t size = -1;
  std::optional<DecodeGzipBase64::KeyTable> table;
};

}  // namespace

std::string DecodeGzipBase64::base64Encode(const ns::Bytes& bytes, bool lineBreaks) {
  std::string out;
  std::size_t encoded = (bytes.size() + 2) / 3 * 4;
  out.reserve(encoded + (lineBreaks ? encoded / 64 * 2 : 0));
  std::size_t column = 0;
  auto put = [&](char c) {
    if (lineBreaks && column == 64) {
      out.push_back('\r');
      out.push_back('\n');
      column = 0;
    }
    out.push_back(c);
    ++column;
  };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    put(kBase64Alphabet[(v >> 18) & 63]);
    put(kBase64Alphabet[(v >> 12) & 63]);
    put(kBase64Alphabet[(v >> 6) & 63]);
    put(kBase64Alphabet[v & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest) {
    std::uint32_t v = bytes[i] << 16;
    if (rest == 2) v |= bytes[i + 1] << 8;
    put(kBase64Alphabet[(v >> 18) & 63]);
    put(kBase64Alphabet[(v >> 12) & 63]);
    put(rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=');
    put('=');
  }
  return out;
}

std::optional<ns::Bytes> DecodeGzipBase64::base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  ns::Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    for (int k = 0; k < 4; ++k) v[k] = kReverse.values[static_cast<unsigned char>(text[i + k])];
    bool last = i + 4 == text.size();
    if (v[0] < 0 || v[1] < 0) return std::nullopt;
    if (v[2] == -1 || v[3] == -1) return std::nullopt;
    if ((v[2] == -2 || v[3] == -2) && !last) return std::nullopt;
    if (v[2] == -2 && v[3] != -2) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>((v[0] << 2) | (v[1] >> 4)));
    if (v[2] >= 0) out.push_back(static_cast<std::uint8_t>(((v[1] & 15) << 4) | (v[2] >> 2)));
    if (v[3] >= 0) out.push_back(static_cast<std::uint8_t>(((v[2] & 3) << 6) | v[3]));
  }
  return out;
}

std::vector<char16_t> DecodeGzipBase64::getArrayFromStr(std::string_view text) {
  std::u16string units = ns::toUTF16(text);
  return std::vector<char16_t>(units.begin(), units.end());
}

std::optional<DecodeGzipBase64::KeyTable> DecodeGzipBase64::keyTableWithData(const ns::Bytes& data) {
  ns::Value json = ns::JSONSerialization::JSONObjectWithData(data);
  auto entries = json.array();
  if (!entries || entries->count() != 64) return std::nullopt;
  KeyTable table{};
  for (std::size_t i = 0; i < 64; ++i) {
    const std::string* entry = entries->at(i).string();
    if (!entry || entry->empty()) return std::nullopt;
    std::u16string units = ns::toUTF16(*entry);
    if (units.empty()) return std::nullopt;
    table[i] = units[0];
  }
  return table;
}

std::optional<DecodeGzipBase64::KeyTable> DecodeGzipBase64::getArray() {
  static std::mutex mutex;
  static CachedTable cache;
  std::string path = ns::stringByAppendingPathComponent(ns::Bundle::mainBundle()->bundlePath(),
                                                        std::string(kKeyTableResource) + "." + kKeyTableType);
  struct stat info {};
  bool exists = ::stat(path.c_str(), &info) == 0;
  std::int64_t mtime = exists ? static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec : -1;
  std::int64_t size = exists ? static_cast<std::int64_t>(info.st_size) : -1;
  std::lock_guard<std::mutex> lock(mutex);
  if (cache.path == path && cache.mtimeNanos == mtime && cache.size == size) return cache.table;
  cache.path = path;
  cache.mtimeNanos = mtime;
  cache.size = size;
  cache.table.reset();
  if (exists) {
    if (auto bytes = ns::FileManager::defaultManager()->contentsAtPath(path)) cache.table = keyTableWithData(*bytes);
  }
  return cache.table;
}

std::string DecodeGzipBase64::frameWithJSONData(const ns::Bytes& json, const KeyTable& table) {
  std::string base64 = base64Encode(json, true);
  std::string frame;
  frame.reserve(base64.size() * 4 + 2);
  frame.push_back('x');
  for (std::size_t i = 0; i < base64.size(); ++i) {
    if (i) frame.push_back('_');
    appendDecimal(frame, static_cast<std::uint32_t>(static_cast<unsigned char>(base64[i])) + table[i % 64]);
  }
  frame.push_back('y');
  return frame;
}

std::optional<ns::Bytes> DecodeGzipBase64::dataWithFrame(std::string_view frame, const KeyTable& table,
                                                         std::string* failure) {
  CodedFrameReader reader(table, frame.size() / 5 + 3);
  if (!reader.feed(frame.data(), frame.size()) || !reader.finish()) {
    refuse(reader.failure(), failure);
    return std::nullopt;
  }
  return reader.takeBytes();
}

std::optional<ns::Bytes> DecodeGzipBase64::dataWithGzippedFrame(const ns::Bytes& gzipped, const KeyTable& table,
                                                                std::string* failure, ns::InflateResult* result) {
  // Inflated a window at a time, each window read while it is still in the cache: the frame
  // text (five times the JSON) is never held whole.
  CodedFrameReader reader(table, gzipped.size() * 2);
  ns::InflateResult outcome = ns::inflateAnswer(
      gzipped, cxrLFCGzipUtillity::kMaxInflatedLength,
      [&reader](const char* bytes, std::size_t length) { return reader.feed(bytes, length); });
  if (result) *result = outcome;
  switch (outcome) {
    case ns::InflateResult::TooLarge:
      refuse("the body inflates beyond its limit", failure);
      return std::nullopt;
    case ns::InflateResult::Malformed:
      refuse("the body is not gzip data", failure);
      return std::nullopt;
    case ns::InflateResult::Stopped:
      refuse(reader.failure(), failure);
      return std::nullopt;
    case ns::InflateResult::Done:
      break;
  }
  if (!reader.finish()) {
    refuse(reader.failure(), failure);
    return std::nullopt;
  }
  return reader.takeBytes();
}

ns::Value DecodeGzipBase64::cxr_decodingJSON(const std::optional<ns::Bytes>& data, ns::AnswerKind kind,
                                             ns::ErrorRef* error) {
  ns::InflateResult result = ns::InflateResult::Done;
  auto inflated = cxrLFCGzipUtillity::uncompressZippedData(data, &result);
  if (!inflated) {
    if (result == ns::InflateResult::TooLarge) ns::Log("JSON序列化失败----%@", std::string("the body inflates beyond its limit"));
    noteInflation(result, error);
    return ns::Value();
  }
  return parseJSON(*inflated, kind, error);
}

ns::Value DecodeGzipBase64::decodingJSON(const std::optional<ns::Bytes>& data, ns::AnswerKind kind,
                                         ns::ErrorRef* error) {
  if (!data || data->empty()) return ns::Value();
  auto table = getArray();
  if (!table) {
    logDecodeFailure("the key table ZQCodeKeys.json is missing or malformed");
    return ns::Value();
  }
  std::string failure;
  ns::InflateResult result = ns::InflateResult::Done;
  auto json = dataWithGzippedFrame(*data, *table, &failure, &result);
  if (!json) {
    logDecodeFailure(failure);
    noteInflation(result, error);
    return ns::Value();
  }
  return parseJSON(*json, kind, error);
}

std::optional<ns::Bytes> DecodeGzipBase64::codingJSON(const ns::Value& object) {
  ns::ErrorRef error;
  ns::Bytes json = ns::JSONSerialization::dataWithJSONObject(object, 0, &error);
  if (error || json.empty()) {
    ns::Log("JSON序列化失败----%@", error ? error->description() : std::string("(null)"));
    return std::nullopt;
  }
  auto table = getArray();
  if (!table) {
    ns::Log("CodedBody编码失败----%@", std::string("the key table ZQCodeKeys.json is missing or malformed"));
    return std::nullopt;
  }
  std::string frame = frameWithJSONData(json, *table);
  return cxrLFCGzipUtillity::gzipData(ns::Bytes(frame.begin(), frame.end()));
}
