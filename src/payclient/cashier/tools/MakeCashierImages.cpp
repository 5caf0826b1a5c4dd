// Draws the H5 cashier's pictures into PNG files of "APaySDK.bundle", at scales 2 and 3:
//   bar                          the bottom toolbar's background: near-white with a hairline on top
//   shutdown, shutdown_click     the toolbar's close cross, grey and (pressed) blue, 22 x 22 points
//   refresh, refresh_click       the toolbar's circular arrow, grey and (pressed) blue, 22 x 22
//   apay_msp_back                the navigation bar's back chevron in the cashier's blue, 10 x 18
//   apay_msp_refresh             the navigation bar's circular arrow in the cashier's blue, 20 x 20
// Usage: payclient_make_images <output folder>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>

#include "platform/graphics/UIImage.h"

namespace {

constexpr double kPi = std::numbers::pi;
const cg::Color kGrey = cg::Color::rgb(0x33 / 255.0, 0x33 / 255.0, 0x33 / 255.0, 1);
const cg::Color kBlue = cg::Color::rgb(0x10 / 255.0, 0x8e / 255.0, 0xe9 / 255.0, 1);

using Draw = std::function<void(const cg::ContextRef&, cg::Size)>;

bool writeImage(const std::string& path, cg::Size size, double scale, const Draw& draw) {
  return ui::writeDrawnPNG(path, size, scale, [&](const cg::ContextRef& ctx) { draw(ctx, size); });
}

void stroke(const cg::ContextRef& ctx, const cg::Path& path, const cg::Color& color, double width) {
  ctx->setStrokeColor(color);
  ctx->setLineWidth(width);
  ctx->setLineCap(cg::LineCap::Round);
  ctx->setLineJoin(cg::LineJoin::Round);
  ctx->beginPath();
  ctx->addPath(path);
  ctx->strokePath();
}

void drawBar(const cg::ContextRef& ctx, cg::Size s) {
  ctx->setFillColor(cg::Color::gray(1, 0.96));
  ctx->fillRect(cg::Rect(0, 0, s.width, s.height));
  ctx->setFillColor(cg::Color::gray(0, 0.15));
  ctx->fillRect(cg::Rect(0, 0, s.width, 0.5));
}

Draw cross(cg::Color color) {
  return [color](const cg::ContextRef& ctx, cg::Size s) {
    double inset = s.width * 0.22;
    cg::Path path;
    path.moveTo({inset, inset});
    path.lineTo({s.width - inset, s.height - inset});
    path.moveTo({s.width - inset, inset});
    path.lineTo({inset, s.height - inset});
    stroke(ctx, path, color, 1.8);
  };
}

// Most of a circle, clockwise from the top right round to the top, with the arrow's head there.
Draw circularArrow(cg::Color color) {
  return [color](const cg::ContextRef& ctx, cg::Size s) {
    double line = 1.8;
    cg::Point c{s.width / 2, s.height / 2};
    double r = s.width / 2 - 3;
    double start = -kPi / 2 + 0.5, end = -kPi / 2 - 0.2 + 2 * kPi;
    cg::Path arc;
    arc.addArc(c, r, start, end, true);
    stroke(ctx, arc, color, line);
    cg::Point tip{c.x + r * std::cos(end), c.y + r * std::sin(end)};
    double head = s.width * 0.22;
    cg::Path arrow;
    // At the top of the circle the line runs to the right, so the head points that way.
    arrow.moveTo({tip.x - head, tip.y - head * 0.7});
    arrow.lineTo(tip);
    arrow.lineTo({tip.x - head, tip.y + head * 0.7});
    stroke(ctx, arrow, color, line);
  };
}

void drawBack(const cg::ContextRef& ctx, cg::Size s) {
  cg::Path path;
  path.moveTo({s.width - 1.5, 1.5});
  path.lineTo({1.5, s.height / 2});
  path.lineTo({s.width - 1.5, s.height - 1.5});
  stroke(ctx, path, kBlue, 2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <APaySDK.bundle folder>\n", argv[0]);
    return 2;
  }
  struct Picture {
    const char* name;
    cg::Size size;
    Draw draw;
  } pictures[] = {
      {"bar", {4, 44}, drawBar},
      {"shutdown", {22, 22}, cross(kGrey)},
      {"shutdown_click", {22, 22}, cross(kBlue)},
      {"refresh", {22, 22}, circularArrow(kGrey)},
      {"refresh_click", {22, 22}, circularArrow(kBlue)},
      {"apay_msp_back", {10, 18}, drawBack},
      {"apay_msp_refresh", {20, 20}, circularArrow(kBlue)},
  };
  for (const auto& p : pictures) {
    for (int scale : {2, 3}) {
      std::string path = std::string(argv[1]) + "/" + p.name + "@" + std::to_string(scale) + "x.png";
      if (!writeImage(path, p.size, scale, p.draw)) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        return 1;
      }
    }
  }
  return 0;
}
