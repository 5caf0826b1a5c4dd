// The screen as a picture: the windows the application lists, composited the way the display
// stacks them.
#include <cmath>

#include "platform/graphics/Color.h"
#include "platform/graphics/Context.h"
#include "platform/system/DeviceProfile.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ui {

ImageRef Screen::snapshotImage() const {
  UI_ASSERT_MAIN();
  auto app = Application::sharedApplication();
  cg::Size size = bounds().size;
  const double s = scale();
  const auto width = static_cast<std::size_t>(std::ceil(size.width * s - 1e-9));
  const auto height = static_cast<std::size_t>(std::ceil(size.height * s - 1e-9));
  if (!app || width == 0 || height == 0) return nullptr;
  // A screen past the drawable size is refused, not allocated.
  if (!sys::DeviceProfile::current()->screenIsDrawable()) return nullptr;
  // A whole screen is millions of pixels: they are drawn straight into the picture's own
  // buffer, which is never copied (the main thread pays for one buffer, not three).
  ns::Bytes pixels(width * height * 4);
  {
    cg::ContextRef ctx = cg::Context::createBitmap(pixels.data(), width, height, 8, width * 4,
                                                   cg::ColorSpace::createDeviceRGB(), cg::kBitmapSkipFirstHost);
    if (!ctx) return nullptr;
    // Top-left origin in points, as views draw.
    ctx->translateCTM(0, static_cast<double>(height));
    ctx->scaleCTM(s, -s);
    // Where no window covers the display it is dark.
    ctx->setFillColor(cg::Color::rgb(0, 0, 0, 1));
    ctx->fillRect(cg::Rect(0, 0, size.width, size.height));
    for (const WindowRef& window : app->windows()) {
      if (window->isHidden() || window->alpha() <= 0) continue;
      window->layoutIfNeeded();
      // A window is a root layer: its own placement maps it onto the screen.
      window->layer()->renderInContext(ctx);
    }
  }
  return Image::imageWithCGImage(cg::makeImage(width, height, cg::kBitmapSkipFirstHost, std::move(pixels)), s,
                                 ImageOrientation::Up);
}

}  // namespace ui
