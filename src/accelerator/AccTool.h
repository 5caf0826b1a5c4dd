// The accelerator's shared settings: the speed switch and speed factor that the scaled clock
// reads on every call, the largest factor the speed panel offers, and the built-in icons.
// Nothing is persisted: every launch starts at factor 1.0, largest factor 10, switch off.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/core/Object.h"
#include "platform/graphics/UIImage.h"

namespace accelerator {

class AccTool : public objc::Object {
 public:
  // The single instance, made on first use on any thread.
  static const std::shared_ptr<AccTool>& share();

  // Base64 text to an image, ignoring characters outside the base64 alphabet; nullptr when the
  // text does not decode or the data is no image.
  static ui::ImageRef stringToImage(std::string_view text);

  // Built anew from the built-in artwork on every read: a 69 x 69 white rocket outline and a
  // 20 x 20 white disc.
  ui::ImageRef float_icon() const;
  ui::ImageRef slider_icon() const;

  // Plain values with no checks. The panel writes them on the main thread while the clock reads
  // them on any thread, so each is an atomic.
  std::int64_t max() const { return max_.load(std::memory_order_relaxed); }
  void setMax(std::int64_t value) { max_.store(value, std::memory_order_relaxed); }
  float rate() const { return rate_.load(std::memory_order_relaxed); }
  void setRate(float value) { rate_.store(value, std::memory_order_relaxed); }
  bool do_rating() const { return doRating_.load(std::memory_order_relaxed); }
  void setDo_rating(bool value) { doRating_.store(value, std::memory_order_relaxed); }

  std::string className() const override { return "AccTool"; }

 private:
  std::atomic<std::int64_t> max_{0};
  std::atomic<float> rate_{0};
  std::atomic<bool> doRating_{false};
};

}  // namespace accelerator
