/*
 * Converts between JSON objects and the user center's CodedBody form. JSON is base64-encoded, and
 * each base64 character is shifted up by the key-table entry for its position modulo 64. Each
 * shifted value is written as a decimal number between "x" and "y", and the frame is gzipped.
 * Decoding runs the other way through the platform's answer decoder, which inflates the body and
 * streams it into a CodedFrameReader before parsing JSON. The 64-entry key table comes from a
 * bundle resource and is cached behind a mutex, reloaded only when the file's path, modification
 * time or size changes. cxr_decodingJSON reads plain gzip JSON with no frame.
 */
#include "usercenter/account/net/DecodeGzipBase64.h"

#include <sys/stat.h>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/core/Log.h"
#include "platform/core/Utf16.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/net/AnswerDecoding.h"
#include "usercenter/account/net/CodedFrameReader.h"
#include "usercenter/account/net/cxrLFCGzipUtillity.h"

namespace {

void refuse(const std::string& reason, std::string* failure) {
  if (failure) *failure = reason;
}

void logDecodeFailure(const std::string& reason) { ns::Log("CodedBody解码失败----%@", reason); }

// Appends a non-negative decimal without going through a formatter.
void appendDecimal(std::string& out, std::uint32_t value) {
  // Ten places hold the largest uint32, 4294967295; digits are collected lowest first and pushed
  // back in reverse, so 305 comes out as "305", and the do-while writes "0" for zero.
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  while (n) out.push_back(digits[--n]);
}

// The form of the user centre's answers: gzip, within the inflation cap, JSON with mutable
// leaves within the kind's value budget.
ns::AnswerForm answerForm(ns::AnswerKind kind) {
  ns::AnswerForm form;
  form.compressed = true;
  form.maxInflatedLength = cxrLFCGzipUtillity::kMaxInflatedLength;
  form.kind = kind;
  form.options = ns::NSJSONReadingMutableLeaves;
  return form;
}

// The reader of a coded frame, for the decoding step.
ns::AnswerForm codedForm(ns::AnswerKind kind, const DecodeGzipBase64::KeyTable& table) {
  ns::AnswerForm form = answerForm(kind);
  // The factory's reserve hint is twice the length it is given.
  form.reader = [table](std::size_t bodyLength) { return std::make_unique<CodedFrameReader>(table, bodyLength * 2); };
  return form;
}

struct CachedTable {
  std::string path;
  // -1 marks a missing file, so a missing table is cached too and looked for again only once stat
  // starts finding the file.
  std::int64_t mtimeNanos = -1;
  std::int64_t size = -1;
  std::optional<DecodeGzipBase64::KeyTable> table;
};

}  // namespace

std::string DecodeGzipBase64::base64Encode(const ns::Bytes& bytes, bool lineBreaks) {
  ns::Base64Writing writing;
  writing.lineLength = lineBreaks ? 64 : 0;
  return ns::base64Encoded(bytes, writing);
}

std::optional<ns::Bytes> DecodeGzipBase64::base64Decode(std::string_view text) {
  // Whole padded groups of the alphabet, nothing else: a line break is as wrong as any stray byte.
  ns::Base64Reading reading;
  reading.skipBlanks = false;
  reading.requirePadding = true;
  reading.exactPadding = true;
  return ns::base64Decoded(text, reading);
}

std::vector<char16_t> DecodeGzipBase64::getArrayFromStr(std::string_view text) {
  std::u16string units = ns::toUTF16(text);
  return std::vector<char16_t>(units.begin(), units.end());
}

std::optional<DecodeGzipBase64::KeyTable> DecodeGzipBase64::keyTableWithData(const ns::Bytes& data) {
  ns::Value json = ns::JSONSerialization::JSONObjectWithData(data);
  auto entries = json.array();
  // The resource must be a JSON array of exactly 64 non-empty strings; anything else gives no
  // table, and only the first UTF-16 unit of each string is kept.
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
  static CachedTable& cache = *new CachedTable;  // the decoding queue reads it: never destroyed
  std::string path = ns::stringByAppendingPathComponent(ns::Bundle::mainBundle()->bundlePath(),
                                                        std::string(kKeyTableResource) + "." + kKeyTableType);
  struct stat info {};
  // stat runs before the lock, so every call pays one system call, and the cached table is reused
  // only when path, nanosecond modification time and size all match.
  bool exists = ::stat(path.c_str(), &info) == 0;
  std::int64_t mtime = exists ? static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec : -1;
  std::int64_t size = exists ? static_cast<std::int64_t>(info.st_size) : -1;
  std::lock_guard<std::mutex> lock(mutex);
  if (cache.path == path && cache.mtimeNanos == mtime && cache.size == size) return cache.table;
  cache.path = path;
  cache.mtimeNanos = mtime;
  cache.size = size;
  // The old table is dropped before reading, so a file that cannot be read or parsed leaves no
  // table rather than a stale one.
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
    // "_" goes only between numbers; with a hypothetical table[0] of 20, an "e" (101) at position
    // 0 becomes 121, and position 64 uses table[0] again.
    if (i) frame.push_back('_');
    appendDecimal(frame, static_cast<std::uint32_t>(static_cast<unsigned char>(base64[i])) + table[i % 64]);
  }
  frame.push_back('y');
  return frame;
}

std::optional<ns::Bytes> DecodeGzipBase64::dataWithFrame(std::string_view frame, const KeyTable& table,
                                                         std::string* failure) {
  // The whole frame is fed as a single piece, and finish must pass as well, since feed alone
  // cannot tell a missing "y" or an unfinished group.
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
  ns::AnswerForm form = codedForm(ns::AnswerKind::Record, table);
  // The inflated frame is decoded to bytes and not parsed as JSON.
  form.json = false;
  ns::DecodedAnswer answer = ns::decodeAnswerBody(gzipped, form);
  // The inflate result is reported before the success check, so callers learn it on failure too.
  if (result) *result = cxrLFCGzipUtillity::inflateResultOf(answer.failure);
  if (!answer.ok()) {
    refuse(answer.reason, failure);
    return std::nullopt;
  }
  return std::move(answer.bytes);
}

ns::Value DecodeGzipBase64::cxr_decodingJSON(const std::optional<ns::Bytes>& data, ns::AnswerKind kind,
                                             ns::ErrorRef* error) {
  // Absent input has nothing to parse; empty input inflates to nothing, which is no JSON.
  if (!data) return ns::Value();
  ns::DecodedAnswer answer = ns::decodeAnswerBody(*data, answerForm(kind));
  if (answer.ok()) return answer.json;
  // A stream that is not gzip is no answer, without a word; every other refusal is logged.
  if (answer.failure != ns::AnswerFailure::NotCompressed) ns::Log("JSON序列化失败----%@", answer.reason);
  // A non-gzip stream leaves the caller's error untouched, as well as unlogged.
  if (error && answer.failure != ns::AnswerFailure::NotCompressed) *error = answer.error;
  return ns::Value();
}

ns::Value DecodeGzipBase64::decodingJSON(const std::optional<ns::Bytes>& data, ns::AnswerKind kind,
                                         ns::ErrorRef* error) {
  // Missing and empty bodies return nil without logging or setting the error.
  if (!data || data->empty()) return ns::Value();
  auto table = getArray();
  if (!table) {
    logDecodeFailure("the key table ZQCodeKeys.json is missing or malformed");
    return ns::Value();
  }
  ns::DecodedAnswer answer = ns::decodeAnswerBody(*data, codedForm(kind, *table));
  if (answer.ok()) return answer.json;
  const bool jsonRefused =
      answer.failure == ns::AnswerFailure::NotJSON || answer.failure == ns::AnswerFailure::TooManyValues;
  if (jsonRefused)
    ns::Log("JSON序列化失败----%@", answer.reason);
  else
    logDecodeFailure(answer.reason);
  // Other refusals are only logged; the error is set just for JSON refusals and oversized answers.
  if (error && (jsonRefused || answer.tooLarge())) *error = answer.error;
  return ns::Value();
}

std::optional<ns::Bytes> DecodeGzipBase64::codingJSON(const ns::Value& object) {
  ns::ErrorRef error;
  ns::Bytes json = ns::JSONSerialization::dataWithJSONObject(object, 0, &error);
  // An empty serialization counts as a failure too; without an error, the log shows "(null)".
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
  // Gzipping the frame bytes is the last step, so the result has the form that decodingJSON
  // inflates.
  return cxrLFCGzipUtillity::gzipData(ns::Bytes(frame.begin(), frame.end()));
}
