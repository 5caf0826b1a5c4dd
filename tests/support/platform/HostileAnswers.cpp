/*
 * Builds the hostile bodies as generator functions that the loopback server calls piece by piece,
 * and reads this process's memory figures from /proc. Each generator keeps its position in a
 * counter that the returned function shares. The gzip parts are compressed once per process and
 * reused by every request. fillHostileAnswer sets the status, type, generator and declared length,
 * and hostileAnswer wraps it as a route handler.
 */
#include "support/platform/HostileAnswers.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace testing {

namespace {

constexpr std::size_t kPiece = 64 * 1024;

// kHostileAnswerLength zero bytes, a piece at a time.
std::function<ns::Bytes()> zeros() {
  // The count sits behind a shared pointer, so copies of the returned function draw from one
  // budget. 2 GiB in 64 KiB pieces gives 32768 full pieces, then an empty one that ends the body.
  auto left = std::make_shared<std::int64_t>(kHostileAnswerLength);
  return [left] {
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(*left, kPiece));
    *left -= static_cast<std::int64_t>(n);
    return ns::Bytes(n, 0);
  };
}

// The gzip of kHostileAnswerLength zeros, built from one compressed MiB repeated: after a full
// flush the compressor starts afresh, so the next MiB of zeros compresses to the same bytes.
struct GzipBomb {
  std::vector<ns::Bytes> parts;  // header + first MiB, a repeated MiB, end block + trailer
  std::int64_t repeats = 0;      // times the middle part is sent
  std::int64_t length = 0;

  GzipBomb() {
    constexpr std::size_t kUnit = 1 << 20;
    std::vector<unsigned char> input(kUnit, 0);
    z_stream z{};
    // Negative window bits ask zlib for raw deflate with no wrapper, so the gzip header and
    // trailer are written by hand around the blocks.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    auto run = [&](int flush, bool withInput) {
      ns::Bytes out(kUnit);
      z.next_in = withInput ? input.data() : nullptr;
      z.avail_in = withInput ? static_cast<uInt>(input.size()) : 0;
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      out.resize(out.size() - z.avail_out);
      return out;
    };
    ns::Bytes first = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
    ns::Bytes firstBlock = run(Z_FULL_FLUSH, true);
    first.insert(first.end(), firstBlock.begin(), firstBlock.end());
    ns::Bytes unit = run(Z_FULL_FLUSH, true);
    ns::Bytes last = run(Z_FINISH, false);
    deflateEnd(&z);
    // With 2 GiB and 1 MiB units this is 2048. The CRC of the whole body is the unit's CRC
    // combined 2047 more times, without compressing 2 GiB.
    std::int64_t units = kHostileAnswerLength / kUnit;
    uLong unitCrc = crc32(0, input.data(), static_cast<uInt>(input.size()));
    uLong crc = unitCrc;
    for (std::int64_t i = 1; i < units; ++i) crc = crc32_combine(crc, unitCrc, static_cast<z_off_t>(kUnit));
    auto putLE = [&](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) last.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    putLE(static_cast<std::uint32_t>(crc));
    putLE(static_cast<std::uint32_t>(kHostileAnswerLength & 0xffffffff));
    parts = {first, unit, last};
    repeats = units - 1;
    // This total is sent as Content-Length, so the pieces gzipBomb() hands out add up to exactly
    // this.
    length = static_cast<std::int64_t>(first.size() + last.size()) + repeats * static_cast<std::int64_t>(unit.size());
  }

  static const GzipBomb& shared() {
    static const GzipBomb bomb;
    return bomb;
  }
};

std::function<ns::Bytes()> gzipBomb() {
  auto sent = std::make_shared<std::int64_t>(-1);  // -1: the first part; then middle parts; then the last
  return [sent] {
    const GzipBomb& bomb = GzipBomb::shared();
    // The counter is read before it steps. With 2047 repeats, call 1 gives the first part, calls 2
    // to 2048 the middle one, call 2049 the last, and every later call an empty piece.
    std::int64_t i = (*sent)++;
    if (i < 0) return bomb.parts[0];
    if (i < bomb.repeats) return bomb.parts[1];
    if (i == bomb.repeats) return bomb.parts[2];
    return ns::Bytes();
  };
}

std::int64_t statusField(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  std::size_t n = std::strlen(name);
  // Lines read like "VmRSS:  1234 kB". The colon check keeps a name from matching a longer one,
  // and stoll skips the spaces and stops at " kB". A missing field gives 0.
  while (std::getline(in, line)) {
    if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':') return std::stoll(line.substr(n + 1)) * 1024;
  }
  return 0;
}

}  // namespace

void fillHostileAnswer(LoopbackResponse& response, HostileAnswer kind, const std::string& contentType) {
  response.status = 200;
  response.contentType = contentType;
  switch (kind) {
    case HostileAnswer::HugeLength:
      response.stream = zeros();
      response.streamLength = kHostileAnswerLength;
      break;
    case HostileAnswer::EndlessChunks:
      response.stream = zeros();
      response.streamLength = -1;
      break;
    case HostileAnswer::GzipBomb:
      response.stream = gzipBomb();
      // The declared length is that of the compressed bytes; the client only meets the 2 GiB by
      // inflating them.
      response.streamLength = GzipBomb::shared().length;
      response.setHeader("Content-Encoding", "gzip");
      break;
  }
}

LoopbackServer::Handler hostileAnswer(HostileAnswer kind, const std::string& contentType) {
  return [kind, contentType](const LoopbackRequest&, LoopbackResponse& response) {
    fillHostileAnswer(response, kind, contentType);
  };
}

std::string hostileAnswerName(HostileAnswer kind) {
  switch (kind) {
    case HostileAnswer::HugeLength: return "huge length";
    case HostileAnswer::EndlessChunks: return "endless chunks";
    case HostileAnswer::GzipBomb: return "gzip bomb";
  }
  return {};
}

PeakMemoryGrowth::PeakMemoryGrowth() {
  // "5" resets the peak resident size (VmHWM) to the current one.
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    // Both the write and the close must succeed, because the stream is buffered and a refused
    // write may only show up when fclose flushes it.
    available_ = std::fputs("5", f) >= 0;
    available_ = std::fclose(f) == 0 && available_;
  }
  start_ = statusField("VmRSS");
}

std::int64_t PeakMemoryGrowth::bytes() const { return statusField("VmHWM") - start_; }

}  // namespace testing
