/*
 * Compresses a buffer in one pass with zlib into a gzip stream, collecting the output 1 KiB at a
 * time.
 */
#include "rpc/DTGZipUtil.h"

#include <zlib.h>

#include <cstdint>

#include "platform/core/Log.h"

std::optional<ns::Bytes> DTGZipUtil::compressGZip(const ns::Bytes& data) {
  static constexpr const char* kName = "+[DTGZipUtil compressGZip:]";
  // The size must fit zlib's 32-bit avail_in, so inputs of 2^32 bytes or more are refused rather
  // than truncated.
  if (data.empty() || data.size() >= (std::uint64_t(1) << 32)) return std::nullopt;
  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  // Window bits 15 + 16: the gzip wrapper.
  int status = deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  if (status != Z_OK) {
    ns::Log("%s: deflateInit2() failed with error %i", kName, status);
    return std::nullopt;
  }
  ns::Bytes out;
  out.reserve(data.size() / 4);
  Bytef buffer[1024];
  do {
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    // Each Z_FINISH pass appends what it wrote (1024 minus avail_out) until zlib reports
    // Z_STREAM_END; any other status ends the stream and gives nullopt.
    status = deflate(&stream, Z_FINISH);
    if (status != Z_OK && status != Z_STREAM_END) {
      ns::Log("%s: deflate() failed with error %i", kName, status);
      deflateEnd(&stream);
      return std::nullopt;
    }
    out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
  } while (status != Z_STREAM_END);
  deflateEnd(&stream);
  return out;
}
