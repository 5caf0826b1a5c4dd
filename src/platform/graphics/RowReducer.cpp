/*
 * Shrinks a stream of 4-byte pixel rows by averaging each factor-by-factor block into one output
 * pixel. Rows are summed into per-column accumulators, and each full block of rows (or the last
 * rows) becomes one output row.
 */
#include <algorithm>
#include <cstring>

#include "platform/graphics/Codecs.h"
#include "platform/graphics/DecodeMeter.h"

namespace io::codec {

RowReducer::RowReducer(std::size_t width, std::size_t height, std::size_t factor, DecodeMeter& meter)
    : srcW_(width), srcH_(height), factor_(std::max<std::size_t>(factor, 1)), charge_(&meter) {
  // Rounds up so partial edge blocks still produce a pixel, e.g. width 10, factor 4 gives 3.
  outW_ = (srcW_ + factor_ - 1) / factor_;
  outH_ = (srcH_ + factor_ - 1) / factor_;
  if (outW_ == 0 || outH_ == 0) return;
  // If the meter refuses, pixels_ stays null and addRow and finish then do nothing.
  if (!charge_.reset(std::uint64_t(outW_) * 4 * 8 + std::uint64_t(outW_) * outH_ * 4)) return;
  sums_.assign(outW_ * 4, 0);
  pixels_ = cg::PixelBuffer::allocate(outW_ * outH_ * 4);
}

void RowReducer::addRow(std::size_t y, const std::uint8_t* row) {
  // Rows must arrive in order from 0; any other row is ignored.
  if (!pixels_ || y != nextRow_ || y >= srcH_) return;
  ++nextRow_;
  for (std::size_t x = 0; x < srcW_; ++x) {
    std::uint64_t* sum = &sums_[(x / factor_) * 4];
    const std::uint8_t* p = row + x * 4;
    sum[0] += p[0], sum[1] += p[1], sum[2] += p[2], sum[3] += p[3];
  }
  if (++rowsInBlock_ == factor_ || nextRow_ == srcH_) flush();
}

void RowReducer::flush() {
  if (rowsInBlock_ == 0 || outRow_ >= outH_) return;
  std::uint8_t* out = pixels_->data() + outRow_ * outW_ * 4;
  for (std::size_t ox = 0; ox < outW_; ++ox) {
    // The edge block may be narrower: width 10, factor 4, ox 2 gives 2 columns.
    const std::size_t columns = std::min(factor_, srcW_ - ox * factor_);
    const std::uint64_t count = columns * rowsInBlock_;
    // Adding half the count rounds the average to nearest.
    for (int c = 0; c < 4; ++c) out[ox * 4 + c] = static_cast<std::uint8_t>((sums_[ox * 4 + c] + count / 2) / count);
  }
  std::fill(sums_.begin(), sums_.end(), 0);
  rowsInBlock_ = 0;
  ++outRow_;
}

cg::ImageRef RowReducer::finish(cg::BitmapInfo info) {
  if (!pixels_ || nextRow_ == 0) return nullptr;
  // Writes out a partial block left when rows stopped before the last one.
  flush();
  auto pixels = std::move(pixels_);
  return cg::makeImage(outW_, outH_, info, pixels);
}

}  // namespace io::codec
