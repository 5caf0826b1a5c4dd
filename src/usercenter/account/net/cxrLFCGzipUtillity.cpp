/*
 * Compresses request bodies into one gzip member with zlib's deflate. Answers are inflated by
 * handing them to the shared answer decoder, with a length cap. gzipData runs the whole zlib
 * stream from start to end itself: it initialises the stream, runs a deflate loop that grows its
 * buffer, and calls deflateEnd on both the success and the failure path. uncompressZippedData
 * keeps no zlib state of its own; it turns the decoder's failure into an InflateResult through
 * inflateResultOf.
 */
#include "usercenter/account/net/cxrLFCGzipUtillity.h"

#include <zlib.h>

#include <string>

#include "platform/core/Log.h"
#include "platform/net/AnswerDecoding.h"

namespace {

constexpr const char* kGzipOperation = "+[cxrLFCGzipUtillity gzipData:]";

std::string initErrorText(int code) {
  switch (code) {
    case Z_STREAM_ERROR: return "Invalid parameter passed in to function.";
    case Z_MEM_ERROR: return "Insufficient memory.";
    case Z_VERSION_ERROR: return "The version of zlib.h and the version of the library linked do not match.";
    default: return "Unknown error code.";
  }
}

std::string deflateErrorText(int code) {
  switch (code) {
    case Z_ERRNO: return "Error occured while reading file.";
    case Z_STREAM_ERROR: return "The stream state was inconsistent (e.g., next_in or next_out was NULL).";
    case Z_DATA_ERROR: return "The deflate data was invalid or incomplete.";
    case Z_MEM_ERROR: return "Memory could not be allocated for processing.";
    case Z_BUF_ERROR: return "Ran out of output buffer for writing compressed bytes.";
    case Z_VERSION_ERROR: return "The version of zlib.h and the version of the library linked do not match.";
    default: return "Unknown error code.";
  }
}

std::string zlibMessage(const z_stream& stream) { return stream.msg ? stream.msg : "(null)"; }

}  // namespace

std::optional<ns::Bytes> cxrLFCGzipUtillity::gzipData(const std::optional<ns::Bytes>& data) {
  if (!data || data->empty()) {
    ns::Log("%s: Error: Can't compress an empty or nil NSData object", kGzipOperation);
    return std::nullopt;
  }
  z_stream stream{};
  // Window bits of 15 + 16 select the largest window with a gzip header and trailer instead of a
  // zlib wrapper; memory level 8 is zlib's default.
  int status = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  if (status != Z_OK) {
    ns::log(std::string(kGzipOperation) + ":deflateInit2() Error: \"" + initErrorText(status) + "\" Message: \"" +
            zlibMessage(stream) + "\"");
    return std::nullopt;
  }
  // Sized by deflateBound, the worst case for this input, so the first Z_FINISH call normally ends
  // the stream. The loop below grows the buffer only when that call does not finish.
  ns::Bytes out(deflateBound(&stream, static_cast<uLong>(data->size())));
  stream.next_in = const_cast<Bytef*>(data->data());
  stream.avail_in = static_cast<uInt>(data->size());
  for (;;) {
    // Doubles a full buffer: if all 1024 bytes are written, the buffer becomes 2048 and the next
    // call writes into the upper 1024, starting at offset 1024.
    if (stream.total_out >= out.size()) out.resize(out.size() * 2);
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    status = deflate(&stream, Z_FINISH);
    if (status == Z_STREAM_END) break;
    // Z_OK, or Z_BUF_ERROR with the buffer full: more room, then go on.
    if (status == Z_OK || (status == Z_BUF_ERROR && stream.avail_out == 0)) continue;
    ns::log(std::string(kGzipOperation) + ":zlib error while attempting compression: \"" + deflateErrorText(status) +
            "\" Message: \"" + zlibMessage(stream) + "\"");
    deflateEnd(&stream);
    return std::nullopt;
  }
  // Trims the bound-sized buffer to the bytes actually written.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::optional<ns::Bytes> cxrLFCGzipUtillity::uncompressZippedData(const std::optional<ns::Bytes>& data,
                                                                 ns::InflateResult* result) {
  if (!data || data->empty()) {
    if (result) *result = ns::InflateResult::Done;
    return data;
  }
  ns::AnswerForm form;
  form.compressed = true;
  form.maxInflatedLength = kMaxInflatedLength;
  form.json = false;
  ns::DecodedAnswer answer = ns::decodeAnswerBody(*data, form);
  // The result is written before the ok check, so a caller also learns why a nullopt came back.
  if (result) *result = inflateResultOf(answer.failure);
  if (!answer.ok()) return std::nullopt;
  return std::move(answer.bytes);
}

ns::InflateResult cxrLFCGzipUtillity::inflateResultOf(ns::AnswerFailure failure) {
  switch (failure) {
    case ns::AnswerFailure::None: return ns::InflateResult::Done;
    case ns::AnswerFailure::BodyTooLarge:
    case ns::AnswerFailure::InflatedTooLarge: return ns::InflateResult::TooLarge;
    case ns::AnswerFailure::Unreadable: return ns::InflateResult::Stopped;
    // Every other failure counts as Malformed.
    default: return ns::InflateResult::Malformed;
  }
}
