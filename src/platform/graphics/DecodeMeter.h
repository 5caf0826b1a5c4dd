// What one picture decode may allocate, and whether it is still wanted. The caller that owns the
// decode hands its meter to each decoding call; the decoders charge every buffer they make (their
// libraries' own allocations, rows, frames, canvases and the bitmap they hand over) and ask at
// each row, chunk or frame whether to go on. A charge past the limit, or a decode no longer
// wanted, makes the decoder stop and fail. A call given no meter is metered all the same (see
// io::kDefaultDecodeBytes in ImageIO.h).
#pragma once

#include <cstdint>
#include <functional>

namespace io {

class DecodeMeter {
 public:
  // `limit` bytes at most at any moment; `wanted` (may be empty) says whether the decode still has
  // someone to show it to.
  explicit DecodeMeter(std::uint64_t limit, std::function<bool()> wanted = nullptr);
  DecodeMeter(const DecodeMeter&) = delete;
  DecodeMeter& operator=(const DecodeMeter&) = delete;

  // False, with nothing charged, when the bytes would go past the limit.
  bool charge(std::uint64_t bytes);
  void release(std::uint64_t bytes);
  // False once the decode is not wanted any more, or a charge was refused.
  bool goOn();

  std::uint64_t limit() const { return limit_; }
  std::uint64_t inUse() const { return inUse_; }
  std::uint64_t peak() const { return peak_; }
  bool refused() const { return refused_; }

 private:
  std::uint64_t limit_, inUse_ = 0, peak_ = 0;
  bool refused_ = false, stopped_ = false;
  std::function<bool()> wanted_;
};

// Bytes charged to `meter` while this lives; ok() is false when they were refused (and then
// nothing is charged). Without a meter (nullptr), always ok. It must not outlive the meter while
// it holds bytes.
class DecodeCharge {
 public:
  explicit DecodeCharge(DecodeMeter* meter, std::uint64_t bytes = 0);
  ~DecodeCharge();
  DecodeCharge(const DecodeCharge&) = delete;
  DecodeCharge& operator=(const DecodeCharge&) = delete;
  // Changes the charge to `bytes`; false (and the old charge kept) when refused.
  bool reset(std::uint64_t bytes);
  bool ok() const { return ok_; }

 private:
  DecodeMeter* meter_;
  std::uint64_t bytes_ = 0;
  bool ok_ = true;
};

}  // namespace io
