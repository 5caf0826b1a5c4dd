#include "ui/hud/SPWRadialGradientLayer.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/UIImage.h"

void SPWRadialGradientLayer::drawInContext(const cg::ContextRef& ctx) {
  ca::Layer::drawInContext(ctx);
  cg::Rect b = bounds();
  if (b.size.width <= 0 || b.size.height <= 0) return;
  // Rendered per pixel at the screen's scale: two black stops, alpha 0 at the centre and 0.75
  // at the radius, extended past the end.
  double scale = ui::mainScreenScale() > 0 ? ui::mainScreenScale() : 1;
  std::size_t w = static_cast<std::size_t>(std::ceil(b.size.width * scale));
  std::size_t h = static_cast<std::size_t>(std::ceil(b.size.height * scale));
  float radius = std::min(static_cast<float>(b.size.width), static_cast<float>(b.size.height));
  ns::Bytes pixels(w * h * 4, 0);
  for (std::size_t row = 0; row < h; ++row) {
    double y = b.origin.y + (row + 0.5) / scale - gradientCenter.y;
    for (std::size_t col = 0; col < w; ++col) {
      double x = b.origin.x + (col + 0.5) / scale - gradientCenter.x;
      double t = radius > 0 ? std::min(1.0, std::hypot(x, y) / radius) : 1.0;
      pixels[(row * w + col) * 4 + 3] = static_cast<std::uint8_t>(std::lround(0.75 * t * 255));
    }
  }
  auto image = cg::Image::create(w, h, 8, 32, w * 4, cg::ColorSpace::createDeviceRGB(),
                                 cg::kCGImageAlphaPremultipliedLast,
                                 cg::DataProvider::createWithBytes(std::move(pixels)));
  if (!image) return;
  // Row 0 is the top: drawn upright in the layer's top-left space.
  ctx->saveGState();
  ctx->translateCTM(b.origin.x, b.origin.y + b.size.height);
  ctx->scaleCTM(1, -1);
  ctx->drawImage(cg::Rect(0, 0, b.size.width, b.size.height), image);
  ctx->restoreGState();
}
