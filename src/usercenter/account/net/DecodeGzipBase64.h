// The user-center payload codec. A CodedBody is the wire form of most user-center requests and
// of the answers that come back through NetWorkManager: the compact JSON text, base64 (requests
// in lines of 64 characters joined by CR LF), each base64 character shifted by an entry of a
// 64-entry key table and written as a decimal number, the numbers joined by "_" between "x" and
// "y", the whole compressed as one gzip member. The plain form (answers of CXRNetTool) is
// gzip-compressed JSON.
//
// The key table is configuration shared with the server: the main bundle's "ZQCodeKeys.json", a
// JSON array of 64 one-character texts (only the first UTF-16 code unit of each counts).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"
#include "platform/net/AnswerDecoding.h"

class DecodeGzipBase64 {
 public:
  using KeyTable = std::array<char16_t, 64>;

  static constexpr const char* kKeyTableResource = "ZQCodeKeys";
  static constexpr const char* kKeyTableType = "json";

  // The JSON object of gzip-compressed JSON, or nil. Both decoders inflate at most
  // ns::kMaxInflatedAnswerLength bytes (past it *error is the answer-limit error, -1103) and parse
  // only JSON that can make at most the kind's number of values (past it *error says so); each
  // refusal is logged. Other failures leave *error as the JSON reader set it, or untouched.
  static ns::Value cxr_decodingJSON(const std::optional<ns::Bytes>& data, ns::AnswerKind kind = ns::AnswerKind::Record,
                                    ns::ErrorRef* error = nullptr);
  // The JSON object of a CodedBody, or nil. Line breaks in the base64 text, numbers that are not
  // numbers, a frame without its "x" and "y" and anything else malformed are refused with a log line.
  static ns::Value decodingJSON(const std::optional<ns::Bytes>& data, ns::AnswerKind kind = ns::AnswerKind::Record,
                                ns::ErrorRef* error = nullptr);
  // The CodedBody of a JSON-serialisable object, or nullopt (logged) when it cannot be written as
  // JSON, the key table is missing, or compression fails.
  static std::optional<ns::Bytes> codingJSON(const ns::Value& object);

  // One UTF-16 code unit per element, in order.
  static std::vector<char16_t> getArrayFromStr(std::string_view text);
  // The key table of the main bundle; nullopt when the file is missing or not 64 one-character
  // texts. Read once per file version.
  static std::optional<KeyTable> getArray();
  // A key table from the file's bytes.
  static std::optional<KeyTable> keyTableWithData(const ns::Bytes& data);

  // The frame text ("x…y") of JSON bytes, before compression: base64 in 64-character lines.
  static std::string frameWithJSONData(const ns::Bytes& json, const KeyTable& table);
  // The bytes a frame text carries, or nullopt with the reason in *failure.
  static std::optional<ns::Bytes> dataWithFrame(std::string_view frame, const KeyTable& table,
                                                std::string* failure = nullptr);

  // The bytes of a gzip-compressed frame, inflated (within the inflation cap) and read in one
  // streaming pass.
  static std::optional<ns::Bytes> dataWithGzippedFrame(const ns::Bytes& gzipped, const KeyTable& table,
                                                       std::string* failure = nullptr,
                                                       ns::InflateResult* result = nullptr);

  // Standard base64 with padding; lines of 64 characters joined by CR LF when asked.
  static std::string base64Encode(const ns::Bytes& bytes, bool lineBreaks);
  // Strict standard base64 (no line breaks, padding only at the end); nullopt otherwise.
  static std::optional<ns::Bytes> base64Decode(std::string_view text);
};
