// Draws the refresh controls' arrow into "arrow@2x.png" of the "ZQRefresh" bundle: a black,
// downward arrow (a shaft with an open head) on clear, 15 x 40 points at scale 2. The controls
// show it as a template image, so it takes the tint of the text beside it; the header turns it
// upward once the list has been pulled far enough.
// Usage: refresh_make_arrow <output folder>
#include <cstdio>
#include <string>

#include "platform/graphics/UIImage.h"

namespace {

constexpr double kWidth = 15, kHeight = 40, kScale = 2;

bool writeArrow(const std::string& path) {
  return ui::writeDrawnPNG(path, cg::Size{kWidth, kHeight}, kScale, [](const cg::ContextRef& ctx) {
    double line = 2;
    double mid = kWidth / 2;
    cg::Path shaft;
    shaft.moveTo({mid, 2});
    shaft.lineTo({mid, kHeight - 3});
    cg::Path head;
    head.moveTo({mid - 6, kHeight - 10});
    head.lineTo({mid, kHeight - 3});
    head.lineTo({mid + 6, kHeight - 10});
    ctx->setStrokeColor(cg::Color::gray(0, 1));
    ctx->setLineWidth(line);
    ctx->setLineCap(cg::LineCap::Round);
    ctx->setLineJoin(cg::LineJoin::Round);
    for (const cg::Path* p : {&shaft, &head}) {
      ctx->beginPath();
      ctx->addPath(*p);
      ctx->strokePath();
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <ZQRefresh.bundle folder>\n", argv[0]);
    return 2;
  }
  std::string path = std::string(argv[1]) + "/arrow@2x.png";
  if (!writeArrow(path)) {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
