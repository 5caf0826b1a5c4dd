/*
 * Builds a bordered, clipped strip of equal-width title buttons separated by thin divider views,
 * and keeps their colours in step with the selection. create sets the border and remembers its
 * width and colour for the dividers. setItemsWithTitle stores the four colours and lays out the
 * buttons, tagged from kFirstSegmentTag. Taps and setTabStateIndex both recolour through
 * selectSegmentWithTag, and only taps reach the delegate.
 */
#include "usercenter/center/tab/ZQTab.h"

#include "platform/ui/Action.h"
#include "platform/ui/Font.h"
#include "platform/ui/Layer.h"

std::shared_ptr<ZQTab> ZQTab::create(const cg::Rect& frame, double lineWidth, const ui::ColorRef& lineColor) {
  auto tab = std::make_shared<ZQTab>(frame);
  tab->setClipsToBounds(true);
  tab->layer()->setBorderWidth(lineWidth);
  if (lineColor) tab->layer()->setBorderColor(lineColor->CGColor());
  tab->lineWidth_ = lineWidth;
  tab->lineColor_ = lineColor;
  return tab;
}

void ZQTab::setItemsWithTitle(const std::vector<std::string>& titles, const ui::ColorRef& normalItemColor,
                              const ui::ColorRef& selectItemColor, const ui::ColorRef& normalTitleColor,
                              const ui::ColorRef& selectTitleColor, double titleTextSize, long selectItemNumber) {
  normalItemColor_ = normalItemColor;
  selectItemColor_ = selectItemColor;
  normalTitleColor_ = normalTitleColor;
  selectTitleColor_ = selectTitleColor;
  if (titles.empty()) return;  // no segments, and no width to divide by
  const double height = bounds().size.height;
  // Example: a strip 300 pt wide with three titles gives segments 100 wide at x 0, 100 and 200.
  const double w = bounds().size.width / static_cast<double>(titles.size());
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const bool selected = static_cast<long>(i) == selectItemNumber;
    auto button = std::make_shared<ui::Button>(cg::Rect(w * static_cast<double>(i), 0, w, height));
    button->setTitle(titles[i], ui::ControlStateNormal);
    button->titleLabel()->setFont(ui::Font::systemFontOfSize(titleTextSize));
    button->setTag(kFirstSegmentTag + static_cast<long>(i));
    button->setTitleColor(selected ? selectTitleColor : normalTitleColor, ui::ControlStateNormal);
    button->setBackgroundColor(selected ? selectItemColor : normalItemColor);
    button->addTarget(sharedFromThis<ZQTab>(), "clickedButton:", ui::ControlEventTouchUpInside);
    addSubview(button);
  }
  for (std::size_t i = 0; i + 1 < titles.size(); ++i) {
    // Each divider is centred on a boundary: with lineWidth 1 the first one starts at x 99.5 in
    // the example above.
    auto divider = std::make_shared<ui::View>(cg::Rect(w * static_cast<double>(i + 1) - lineWidth_ / 2, 0, lineWidth_, height));
    divider->setBackgroundColor(lineColor_);
    addSubview(divider);
  }
}

void ZQTab::selectSegmentWithTag(long tag) {
  for (const auto& view : subviews()) {
    // Dividers and any other subview tagged below the first segment are skipped, so only segment
    // buttons are recoloured.
    if (view->tag() < kFirstSegmentTag) continue;
    auto button = std::dynamic_pointer_cast<ui::Button>(view);
    if (!button) continue;
    const bool selected = view->tag() == tag;
    button->setTitleColor(selected ? selectTitleColor_ : normalTitleColor_, ui::ControlStateNormal);
    button->setBackgroundColor(selected ? selectItemColor_ : normalItemColor_);
  }
}

void ZQTab::clickedButton(const std::shared_ptr<ui::Button>& sender) {
  if (!sender) return;
  selectSegmentWithTag(sender->tag());
  // The delegate gets the zero-based index, the tag minus kFirstSegmentTag.
  if (auto delegate = delegate_.lock()) delegate->tabDidSelectedItemNumber(*this, sender->tag() - kFirstSegmentTag);
}

void ZQTab::setTabStateIndex(unsigned long index) {
  selectSegmentWithTag(kFirstSegmentTag + static_cast<long>(index));
}

OBJC_REGISTER(ZQTab, UIView) {}

UI_METHODS(ZQTab) { methods.add("clickedButton:", &ZQTab::clickedButton); }
