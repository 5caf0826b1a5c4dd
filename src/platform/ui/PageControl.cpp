/*
 * Draws a centred row of dots, one per page, with the current page's dot in its own colour, and
 * turns a tap on either half of the control into a one-page step that sends value changed. The
 * setters clamp the current page into 0 to pages-1, or 0 when there are no pages. Hiding follows
 * hidesForSinglePage together with the page count.
 */
#include "platform/ui/PageControl.h"

#include <algorithm>

#include "platform/graphics/Path.h"
#include "platform/ui/Event.h"
#include "platform/ui/RuntimeSupport.h"

namespace ui {

namespace {
// Dot diameter and the gap between dots, shared by sizing and drawing.
constexpr double kDot = 7, kSpacing = 9;
}

void PageControl::setNumberOfPages(long n) {
  pages_ = std::max(0L, n);
  // Fewer pages pull the current page back: 5 pages at page 4 set to 3 pages gives page 2, and 0
  // pages gives page 0.
  current_ = std::clamp(current_, 0L, std::max(0L, pages_ - 1));
  refreshHidden();
  setNeedsDisplay();
}

void PageControl::setCurrentPage(long p) {
  current_ = std::clamp(p, 0L, std::max(0L, pages_ - 1));
  setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool h) {
  hidesForSinglePage_ = h;
  refreshHidden();
}

void PageControl::refreshHidden() { setHidden(hidesForSinglePage_ && pages_ <= 1); }

// For 3 pages the width is 3*7 + 2*9 = 39; the height is always 37. Zero or fewer pages give width
// 0.
cg::Size PageControl::sizeForNumberOfPages(long pages) const {
  return {pages > 0 ? pages * kDot + (pages - 1) * kSpacing : 0, 37};
}

void PageControl::endTrackingWithTouch(const TouchRef& touch, const EventRef& event) {
  if (!touch || pages_ <= 1) return;
  cg::Point p = touch->locationInView(sharedFromThis<View>());
  if (!bounds().containsPoint(p)) return;
  // Which half of the bounds was tapped decides the direction, not where the current dot lies. A
  // step past either end does nothing and sends no event.
  long next = p.x >= bounds().midX() ? current_ + 1 : current_ - 1;
  if (next < 0 || next >= pages_) return;
  current_ = next;
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEventValueChanged, event);
}

void PageControl::drawRect(const cg::Rect&) {
  auto ctx = graphicsGetCurrentContext();
  if (!ctx || pages_ <= 0) return;
  cg::Size s = sizeForNumberOfPages(pages_);
  cg::Rect b = bounds();
  // The row is centred horizontally, and each dot is centred on the vertical midline. Without tint
  // colours, fixed gray colours are used.
  double x = b.midX() - s.width / 2;
  for (long i = 0; i < pages_; ++i) {
    cg::Color c = i == current_ ? (currentColor_ ? currentColor_->CGColor() : cg::Color::gray(1, 1))
                                : (dotColor_ ? dotColor_->CGColor() : cg::Color::gray(1, 0.2));
    ctx->setFillColor(c);
    ctx->beginPath();
    cg::Path p;
    p.addEllipseInRect(cg::Rect(x, b.midY() - kDot / 2, kDot, kDot));
    ctx->addPath(p);
    ctx->fillPath();
    x += kDot + kSpacing;
  }
}

// Exposes these properties to key-value coding by name, as used when layout files set properties.
OBJC_REGISTER_NAMED(PageControl, "UIPageControl", "UIControl") {
  detail::accessor(cls, "numberOfPages", &PageControl::numberOfPages, &PageControl::setNumberOfPages);
  detail::accessor(cls, "currentPage", &PageControl::currentPage, &PageControl::setCurrentPage);
  detail::accessor(cls, "hidesForSinglePage", &PageControl::hidesForSinglePage, &PageControl::setHidesForSinglePage);
  detail::accessor(cls, "pageIndicatorTintColor", &PageControl::pageIndicatorTintColor, &PageControl::setPageIndicatorTintColor);
  detail::accessor(cls, "currentPageIndicatorTintColor", &PageControl::currentPageIndicatorTintColor,
                   &PageControl::setCurrentPageIndicatorTintColor);
}

}  // namespace ui
