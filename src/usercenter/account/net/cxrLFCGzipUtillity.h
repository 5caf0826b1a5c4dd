// gzip for the user-center payloads: requests are compressed as one gzip member, answers are
// inflated whatever their wrapper (gzip or zlib). Failures come back as an absent result, with
// zlib's reason in the log when compressing.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/core/Value.h"
#include "platform/net/AnswerDecoding.h"

class cxrLFCGzipUtillity {
 public:
  // One gzip member of the bytes (default level); nullopt for empty input or a zlib failure.
  // The output buffer grows as needed, so incompressible input is never cut short.
  static std::optional<ns::Bytes> gzipData(const std::optional<ns::Bytes>& data);

  // The inflated bytes of a complete gzip or zlib stream; empty or absent input comes back as it
  // is; a damaged, cut-short or unknown stream, or output beyond kMaxInflatedLength, gives nullopt
  // (which of them in *result).
  static std::optional<ns::Bytes> uncompressZippedData(const std::optional<ns::Bytes>& data,
                                                       ns::InflateResult* result = nullptr);

  // What the decoding step's refusal means for an inflation.
  static ns::InflateResult inflateResultOf(ns::AnswerFailure failure);

  // A bound on inflated answers, so a small hostile body cannot exhaust memory: the one every
  // client's answers inflate within.
  static constexpr std::size_t kMaxInflatedLength = ns::kMaxInflatedAnswerLength;
};
