/*
 * Compresses request bytes into a gzip stream with zlib, and inflates answer bytes through the
 * platform's answer decoder, which caps the inflated size.
 */
#include "payclient/transport/APayGzip.h"

#include <zlib.h>

#include <algorithm>

namespace {
constexpr std::size_t kCompressChunk = 16384;
}  // namespace

std::optional<ns::Bytes> gzipCompressWithData(const ns::Bytes& data) {
  if (data.empty()) return std::nullopt;
  z_stream stream{};
  // Adding 16 to the 15 window bits makes zlib write a gzip wrapper instead of a zlib one.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  ns::Bytes out(kCompressChunk);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  do {
    // The output grows by one 16 KiB chunk whenever deflate has filled it. Z_BUF_ERROR with no
    // output room also means more room is needed.
    if (stream.total_out >= out.size()) out.resize(out.size() + kCompressChunk);
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    rc = deflate(&stream, Z_FINISH);
  } while (rc == Z_OK || (rc == Z_BUF_ERROR && stream.avail_out == 0));
  bool ok = rc == Z_STREAM_END;
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (!ok || out.empty()) return std::nullopt;
  return out;
}

std::optional<ns::Bytes> gzipDecompressWithData(const ns::Bytes& data) {
  if (data.empty()) return std::nullopt;
  ns::AnswerForm form;
  form.compressed = true;
  form.maxInflatedLength = kGzipMaxInflatedLength;
  form.json = false;
  ns::DecodedAnswer answer = ns::decodeAnswerBody(data, form);
  if (!answer.ok()) return std::nullopt;
  return std::move(answer.bytes);
}
