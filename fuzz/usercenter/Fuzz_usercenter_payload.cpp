// Answers of the user-center servers: gzip-compressed JSON, coded bodies (gzip of a numbered,
// shifted base64 frame), and the frame and base64 layers on their own, with a fixed key table.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "usercenter/account/net/DecodeGzipBase64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ns::Bytes bytes(data, data + size);
  DecodeGzipBase64::cxr_decodingJSON(bytes);
  DecodeGzipBase64::decodingJSON(bytes);
  DecodeGzipBase64::KeyTable table;
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<char16_t>(u'A' + (i * 7) % 64);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  DecodeGzipBase64::dataWithFrame(text, table);
  DecodeGzipBase64::base64Decode(text);
  DecodeGzipBase64::keyTableWithData(bytes);
  return 0;
}
