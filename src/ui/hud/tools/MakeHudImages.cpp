// Draws the status HUD's pictures into PNG files of the "SResources" bundle:
//   info.png, success.png, error.png  black-on-clear symbols in a ring (shown as template images,
//                                     so the HUD tints them with its style's colour)
//   angle-mask.png                    an angular fade from clear to opaque, clockwise from the
//                                     top, that makes the spinner's arc trail off
// Usage: hud_make_images <output folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>

#include "platform/graphics/UIImage.h"

namespace {

constexpr double kPi = std::numbers::pi;

bool writeImage(const std::string& path, double side, const std::function<void(const cg::ContextRef&, double)>& draw) {
  return ui::writeDrawnPNG(path, cg::Size{side, side}, 1, [&](const cg::ContextRef& ctx) { draw(ctx, side); });
}

// The ring every symbol sits in.
void ring(const cg::ContextRef& ctx, double side) {
  double line = side / 14;
  cg::Path circle;
  circle.addEllipseInRect(cg::Rect(line, line, side - 2 * line, side - 2 * line));
  ctx->setStrokeColor(cg::Color::gray(0, 1));
  ctx->setLineWidth(line);
  ctx->beginPath();
  ctx->addPath(circle);
  ctx->strokePath();
}

void stroke(const cg::ContextRef& ctx, const cg::Path& path, double width) {
  ctx->setStrokeColor(cg::Color::gray(0, 1));
  ctx->setLineWidth(width);
  ctx->setLineCap(cg::LineCap::Round);
  ctx->setLineJoin(cg::LineJoin::Round);
  ctx->beginPath();
  ctx->addPath(path);
  ctx->strokePath();
}

void drawInfo(const cg::ContextRef& ctx, double s) {
  ring(ctx, s);
  cg::Path dot;
  dot.addEllipseInRect(cg::Rect(s / 2 - s / 18, s * 0.24, s / 9, s / 9));
  ctx->setFillColor(cg::Color::gray(0, 1));
  ctx->beginPath();
  ctx->addPath(dot);
  ctx->fillPath();
  cg::Path bar;
  bar.moveTo({s / 2, s * 0.45});
  bar.lineTo({s / 2, s * 0.74});
  stroke(ctx, bar, s / 10);
}

void drawSuccess(const cg::ContextRef& ctx, double s) {
  ring(ctx, s);
  cg::Path tick;
  tick.moveTo({s * 0.29, s * 0.52});
  tick.lineTo({s * 0.44, s * 0.67});
  tick.lineTo({s * 0.72, s * 0.36});
  stroke(ctx, tick, s / 11);
}

void drawError(const cg::ContextRef& ctx, double s) {
  ring(ctx, s);
  cg::Path cross;
  cross.moveTo({s * 0.34, s * 0.34});
  cross.lineTo({s * 0.66, s * 0.66});
  cross.moveTo({s * 0.66, s * 0.34});
  cross.lineTo({s * 0.34, s * 0.66});
  stroke(ctx, cross, s / 11);
}

// Each pixel's opacity is how far round it lies, clockwise from the top.
bool writeAngleMask(const std::string& path, std::size_t side) {
  ns::Bytes pixels(side * side * 4, 0);
  double c = side / 2.0;
  for (std::size_t row = 0; row < side; ++row)
    for (std::size_t col = 0; col < side; ++col) {
      double angle = std::atan2(row + 0.5 - c, col + 0.5 - c) + kPi / 2;  // 0 at the top, rising clockwise
      if (angle < 0) angle += 2 * kPi;
      pixels[(row * side + col) * 4 + 3] = static_cast<std::uint8_t>(std::lround(angle / (2 * kPi) * 255));
    }
  auto bitmap = cg::Image::create(side, side, 8, 32, side * 4, cg::ColorSpace::createDeviceRGB(),
                                  cg::kCGImageAlphaPremultipliedLast, cg::DataProvider::createWithBytes(std::move(pixels)));
  cg::DataRef png = ui::imagePNGRepresentation(ui::Image::imageWithCGImage(bitmap));
  if (!png) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <SResources.bundle folder>\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  bool ok = writeImage(dir + "/info.png", 56, drawInfo) && writeImage(dir + "/success.png", 56, drawSuccess) &&
            writeImage(dir + "/error.png", 56, drawError) && writeAngleMask(dir + "/angle-mask.png", 128);
  if (!ok) {
    std::fprintf(stderr, "could not write the images into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
