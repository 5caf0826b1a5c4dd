// The screen as a picture: the windows the application lists, composited the way the display
// stacks them.
#include "platform/graphics/Color.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ui {

ImageRef Screen::snapshotImage() const {
  UI_ASSERT_MAIN();
  auto app = Application::sharedApplication();
  cg::Size size = bounds().size;
  if (!app || size.width <= 0 || size.height <= 0) return nullptr;
  graphicsBeginImageContextWithOptions(size, true, scale());
  cg::ContextRef ctx = graphicsGetCurrentContext();
  if (ctx) {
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
  ImageRef image = graphicsGetImageFromCurrentImageContext();
  graphicsEndImageContext();
  return image;
}

}  // namespace ui
