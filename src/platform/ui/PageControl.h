// ui::PageControl shows which page of several is current as a row of dots; a tap to the right
// or left of the current dot moves one page that way and sends "value changed".
#pragma once

#include "platform/ui/Control.h"

namespace ui {

class PageControl : public Control {
 public:
  OBJC_CLASS(PageControl)
  PageControl() : PageControl(cg::Rect()) {}
  explicit PageControl(const cg::Rect& frame) : Control(frame) {}

  long numberOfPages() const { return pages_; }
  void setNumberOfPages(long n);
  long currentPage() const { return current_; }
  void setCurrentPage(long p);
  bool hidesForSinglePage() const { return hidesForSinglePage_; }
  void setHidesForSinglePage(bool h);
  ColorRef pageIndicatorTintColor() const { return dotColor_; }
  void setPageIndicatorTintColor(const ColorRef& c) { dotColor_ = c; setNeedsDisplay(); }
  ColorRef currentPageIndicatorTintColor() const { return currentColor_; }
  void setCurrentPageIndicatorTintColor(const ColorRef& c) { currentColor_ = c; setNeedsDisplay(); }
  cg::Size sizeForNumberOfPages(long pages) const;

  cg::Size sizeThatFits(cg::Size) const override { return sizeForNumberOfPages(pages_); }
  void endTrackingWithTouch(const TouchRef& touch, const EventRef& event) override;
  void drawRect(const cg::Rect& rect) override;

 private:
  void refreshHidden();
  long pages_ = 0, current_ = 0;
  bool hidesForSinglePage_ = false;
  ColorRef dotColor_, currentColor_;
};

}  // namespace ui
