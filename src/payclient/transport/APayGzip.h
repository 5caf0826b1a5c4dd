// gzip for the gateway's bodies: requests are compressed before sealing, answers marked
// "Msp-Gzip" are inflated after opening (any zlib or gzip header is recognised).
#pragma once

#include <optional>

#include "platform/core/Value.h"
#include "platform/net/AnswerDecoding.h"

// The gzip form of the bytes; nullopt for empty input or a compressor failure.
std::optional<ns::Bytes> gzipCompressWithData(const ns::Bytes& data);
// The inflated bytes of a complete gzip or zlib stream; nullopt for empty input, a damaged or
// cut-short stream, or output beyond kGzipMaxInflatedLength.
std::optional<ns::Bytes> gzipDecompressWithData(const ns::Bytes& data);

// A bound on inflated answers, so a small hostile stream cannot exhaust memory: the one every
// client's answers inflate within.
inline constexpr std::size_t kGzipMaxInflatedLength = ns::kMaxInflatedAnswerLength;
