/*
 * Builds PNG files by hand with zlib. put32 writes big-endian integers, chunk frames a chunk with
 * its length and CRC, and rgbaPNG writes the signature, IHDR, IDAT and IEND in that order.
 * sdkLogoPNG draws the logo once and deflates it in one call, while whitePNG deflates one repeated
 * row so that large images stay small in memory.
 */
#include "support/usercenter/UserCenterLogo.h"

#include <zlib.h>

#include <string>

namespace uctest {
namespace {

void put32(ns::Bytes& out, std::uint32_t v) {
  // Most significant byte first, as PNG requires: 240 is written as 00 00 00 F0.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(ns::Bytes& out, const char* type, const ns::Bytes& body) {
  put32(out, static_cast<std::uint32_t>(body.size()));
  ns::Bytes tagged(type, type + 4);
  tagged.insert(tagged.end(), body.begin(), body.end());
  out.insert(out.end(), tagged.begin(), tagged.end());
  // The CRC covers the type and the body but not the length, so both are gathered in tagged first.
  put32(out, static_cast<std::uint32_t>(crc32(0, tagged.data(), static_cast<uInt>(tagged.size()))));
}

// A PNG file of 8-bit RGBA rows whose deflated data is `packed`.
ns::Bytes rgbaPNG(std::size_t width, std::size_t height, const ns::Bytes& packed) {
  ns::Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ns::Bytes header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  // Bit depth 8 and colour type 6 (RGBA), then compression, filter and interlace methods all 0.
  header.insert(header.end(), {8, 6, 0, 0, 0});  // no interlace
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
}

}  // namespace

ns::Bytes sdkLogoPNG() {
  // Built on the first call only; each later call returns a copy.
  static const ns::Bytes png = [] {
    const std::size_t w = kSdkLogoPixelWidth, h = kSdkLogoPixelHeight;
    ns::Bytes raw;
    raw.reserve(h * (1 + w * 4));
    for (std::size_t y = 0; y < h; ++y) {
      raw.push_back(0);  // no filter
      // With a height of 96, rows 32 to 63 are the band (255, 127, 0, 255), and every other row is
      // opaque white.
      const bool band = y >= h / 3 && y < 2 * h / 3;
      for (std::size_t x = 0; x < w; ++x) {
        raw.insert(raw.end(), {255, static_cast<std::uint8_t>(band ? 127 : 255), static_cast<std::uint8_t>(band ? 0 : 255), 255});
      }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    ns::Bytes packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packedSize);

    return rgbaPNG(w, h, packed);
  }();
  return png;
}

ns::Bytes whitePNG(std::size_t width, std::size_t height) {
  // Deflated row by row: the rows themselves are never all in memory.
  ns::Bytes row(1 + width * 4, 255);
  row[0] = 0;  // no filter
  z_stream stream{};
  deflateInit(&stream, Z_BEST_COMPRESSION);
  ns::Bytes packed;
  ns::Bytes buffer(1 << 16);
  // The loop makes one pass more than there are rows: the last pass feeds no input and asks for
  // Z_FINISH.
  for (std::size_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    stream.next_in = last ? nullptr : row.data();
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    int status = Z_OK;
    // Drains output in 64 KB pieces, calling again while a call filled the whole buffer and, on
    // the last pass, until deflate reports Z_STREAM_END.
    do {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      packed.insert(packed.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
    } while (stream.avail_out == 0 || (last && status != Z_STREAM_END));
  }
  deflateEnd(&stream);

  return rgbaPNG(width, height, packed);
}

void addSdkLogoRoute(testing::LoopbackServer& server) {
  // The request is not read, so any query gives the same image.
  server.on("GET", kSdkLogoPath, [](const testing::LoopbackRequest&, testing::LoopbackResponse& response) {
    response.setBody(sdkLogoPNG(), "image/png");
  });
}

}  // namespace uctest
