// Coded frames ("x" numbers joined by "_" "y") read a piece at a time, as they arrive inflated
// from the wire: the first byte sets the piece size, the rest is the frame. Pieces and whole must
// agree (the same bytes, or both refused), and a one-line frame written from the bytes read reads back to them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "usercenter/account/net/CodedFrameReader.h"
#include "usercenter/account/net/DecodeGzipBase64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 64 + 1;
  std::string_view frame(reinterpret_cast<const char*>(data + 1), size - 1);
  DecodeGzipBase64::KeyTable table;
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<char16_t>(u'A' + (i * 7) % 64);

  std::string failure;
  auto whole = DecodeGzipBase64::dataWithFrame(frame, table, &failure);
  if (!whole && failure.empty()) __builtin_trap();

  CodedFrameReader reader(table, frame.size());
  bool ok = true;
  for (std::size_t at = 0; ok && at < frame.size(); at += piece)
    ok = reader.feed(frame.data() + at, std::min(piece, frame.size() - at));
  ok = ok && reader.finish();
  if (ok != whole.has_value()) __builtin_trap();
  if (ok && reader.takeBytes() != *whole) __builtin_trap();
  if (!ok && reader.failure().empty()) __builtin_trap();

  // Requests are written in lines, answers come in one: a frame of one line reads back.
  if (whole && whole->size() <= 48) {
    std::string written = DecodeGzipBase64::frameWithJSONData(*whole, table);
    auto back = DecodeGzipBase64::dataWithFrame(written, table);
    if (!back || *back != *whole) __builtin_trap();
  }
  // The same bytes as a gzip member holding a frame.
  DecodeGzipBase64::dataWithGzippedFrame(ns::Bytes(frame.begin(), frame.end()), table);
  return 0;
}
