/*
 * Draws bytes from getrandom and builds random integers, unbiased bounded draws and version 4 UUID
 * text on top of them.
 */
#include "platform/core/Uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>

namespace ns {

void secureRandomFill(void* buffer, std::size_t count) {
  auto p = static_cast<unsigned char*>(buffer);
  while (count) {
    // getrandom may return fewer bytes than asked, so the loop advances by n until every byte is
    // filled.
    ssize_t n = ::getrandom(p, count, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::abort();  // the kernel's random source is never expected to fail
    }
    p += n;
    count -= static_cast<std::size_t>(n);
  }
}

Bytes secureRandomBytes(std::size_t count) {
  Bytes b(count);
  if (count) secureRandomFill(b.data(), count);
  return b;
}

std::uint32_t random32() {
  std::uint32_t v;
  secureRandomFill(&v, sizeof v);
  return v;
}

std::uint32_t randomUniform(std::uint32_t upper) {
  if (upper < 2) return 0;
  // -upper % upper is 2^32 mod upper, the count of low draws that would bias r % upper; for upper
  // 3 it is 1, so only r = 0 is redrawn.
  std::uint32_t min = -upper % upper;
  for (;;) {
    std::uint32_t r = random32();
    if (r >= min) return r % upper;
  }
}

std::string makeUUIDString() {
  unsigned char b[16];
  secureRandomFill(b, sizeof b);
  // These set the version nibble to 4 in byte 6 and the variant bits to 10 in byte 8.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2],
                b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return buf;
}

}  // namespace ns
