/*
 * Builds bar button items, navigation items and the bar that lays them out. Items hold state:
 * setters on a BarButtonItem push that state into the button it lazily made for a bar, and setters
 * on a NavigationItem tell the bar it was last attached to, which only marks itself for layout. On
 * each layout pass the bar reads its top item and the item beneath it. It places the back button
 * and left items from the left margin, right items from the right margin, and a centred title,
 * then removes views it showed last time and no longer shows. Drawing fills the bounds with the
 * background image, or with a tint or style colour plus a thin bottom line.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/RuntimeSupport.h"
#include "platform/ui/TextMetrics.h"

namespace ui {

namespace {
// Maps a system item to the text shown on its button. Every system item not listed here gets an
// empty title, which changed() passes to the button as no title at all.
const char* systemTitle(BarButtonSystemItem item) {
  switch (item) {
    case BarButtonSystemItem::Done: return "Done";
    case BarButtonSystemItem::Cancel: return "Cancel";
    case BarButtonSystemItem::Edit: return "Edit";
    case BarButtonSystemItem::Save: return "Save";
    case BarButtonSystemItem::Add: return "+";
    case BarButtonSystemItem::Undo: return "Undo";
    case BarButtonSystemItem::Redo: return "Redo";
    default: return "";
  }
}
// Gap in points kept from each bar edge and between neighbouring views in layoutSubviews.
constexpr double kMargin = 8;
}  // namespace

// ---- bar button items ----

BarButtonItemRef BarButtonItem::itemWithTitle(const std::string& title, BarButtonItemStyle style,
                                              const objc::ObjectRef& target, const std::string& action) {
  // Image and custom view stay empty. The item holds the target weakly, so the caller must keep
  // the target alive for the action to reach it.
  auto item = std::make_shared<BarButtonItem>();
  item->title_ = title;
  item->style_ = style;
  item->target_ = target;
  item->action_ = action;
  return item;
}

BarButtonItemRef BarButtonItem::itemWithImage(const ImageRef& image, BarButtonItemStyle style, const objc::ObjectRef& target,
                                              const std::string& action) {
  auto item = std::make_shared<BarButtonItem>();
  item->image_ = image;
  item->style_ = style;
  item->target_ = target;
  item->action_ = action;
  return item;
}

// A custom-view item has no target or action; viewForBar returns the view itself and builds no
// button while it is set.
BarButtonItemRef BarButtonItem::itemWithCustomView(const ViewRef& view) {
  auto item = std::make_shared<BarButtonItem>();
  item->customView_ = view;
  return item;
}

BarButtonItemRef BarButtonItem::itemWithBarButtonSystemItem(BarButtonSystemItem system, const objc::ObjectRef& target,
                                                            const std::string& action) {
  // Done gets the Done style, which viewForBar renders in a bold font; every other system item is
  // Plain. For example, Add yields a plain button titled "+".
  auto item = itemWithTitle(systemTitle(system), system == BarButtonSystemItem::Done ? BarButtonItemStyle::Done
                                                                                      : BarButtonItemStyle::Plain,
                            target, action);
  item->systemItem_ = system;
  return item;
}

BarButtonItemRef BarButtonItem::appearance() {
  // Allocated on the first call and never deleted, so the proxy stays valid even during static
  // destruction. Attributes set on it are what titleTextAttributesForState falls back to for every
  // other item.
  static BarButtonItemRef& proxy = *new BarButtonItemRef(std::make_shared<BarButtonItem>());
  return proxy;
}

void BarButtonItem::setTitle(const std::string& t) {
  title_ = t;
  changed();
}

void BarButtonItem::setImage(const ImageRef& i) {
  image_ = i;
  changed();
}

// While a custom view is set, viewForBar returns it. Clearing it makes the next viewForBar call
// build a fresh button.
void BarButtonItem::setCustomView(const ViewRef& v) {
  customView_ = v;
  button_.reset();
}

void BarButtonItem::setEnabled(bool e) {
  enabled_ = e;
  changed();
}

void BarButtonItem::setTitleTextAttributes(const ns::Dictionary& attributes, unsigned long state) {
  attributes_[state] = attributes;
  changed();
}

// The item's own map is searched first, then the appearance proxy's; the proxy skips the second
// lookup when asked about itself. With neither set, the result is an empty dictionary.
ns::Dictionary BarButtonItem::titleTextAttributesForState(unsigned long state) const {
  auto it = attributes_.find(state);
  if (it != attributes_.end()) return it->second;
  auto proxy = appearance();
  if (proxy.get() != this) {
    auto p = proxy->attributes_.find(state);
    if (p != proxy->attributes_.end()) return p->second;
  }
  return ns::Dictionary();
}

void BarButtonItem::sendAction() {
  // Disabled items and items without an action do nothing. The target is locked from its weak
  // reference, so a target that is gone is passed as null.
  if (!enabled_ || action_.empty()) return;
  Application::sharedApplication()->sendAction(action_, target_.lock(), sharedFromThis<BarButtonItem>(), nullptr);
}

void BarButtonItem::changed() {
  // Only a button made by viewForBar is updated. Before that, or for custom-view items, setters
  // just store state.
  if (!button_) return;
  // An empty title is sent as no title rather than as an empty string.
  button_->setTitle(title_.empty() ? std::nullopt : std::optional<std::string>(title_), ControlStateNormal);
  button_->setImage(image_, ControlStateNormal);
  button_->setEnabled(enabled_);
  ns::Dictionary attrs = titleTextAttributesForState(ControlStateNormal);
  // Colour and font come from the normal-state attributes (the item's own, else the appearance's).
  // A missing or wrongly typed entry leaves the button's current value.
  if (auto c = std::dynamic_pointer_cast<Color>(attrs.objectForKey(NSForegroundColorAttributeName).object()))
    button_->setTitleColor(c, ControlStateNormal);
  if (auto f = std::dynamic_pointer_cast<const Font>(attrs.objectForKey(NSFontAttributeName).object()))
    button_->titleLabel()->setFont(f);
  // Sizing comes last so the bar's layout reads the fitted frame size.
  button_->sizeToFit();
}

ViewRef BarButtonItem::viewForBar() {
  if (customView_) return customView_;
  if (!button_) {
    // Built once per item. Style font and tint are applied only here, when the button is first
    // made.
    button_ = Button::buttonWithType(ButtonType::System);
    button_->titleLabel()->setFont(style_ == BarButtonItemStyle::Done ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(17));
    if (tintColor_) button_->setTintColor(tintColor_);
    // The handler captures a weak reference, so the button, which the item owns, does not keep the
    // item alive through a cycle.
    std::weak_ptr<BarButtonItem> weak = sharedFromThis<BarButtonItem>();
    button_->addHandler(
        [weak](const ControlRef&, const EventRef&) {
          if (auto item = weak.lock()) item->sendAction();
        },
        ControlEventTouchUpInside);
    // Pushes the current title, image, enabled state and attributes into the new button and sizes
    // it.
    changed();
  }
  return button_;
}

// ---- navigation items ----

void NavigationItem::changed() {
  // Items hold their bar weakly; if the bar is gone or was never set, nothing is told.
  if (auto bar = bar_.lock()) bar->itemChanged();
}

void NavigationItem::setTitle(const std::string& t) {
  title_ = t;
  changed();
}

void NavigationItem::setTitleView(const ViewRef& v) {
  // The old title view is detached only when a different view replaces it; setting the same view
  // again keeps it in place.
  if (titleView_ && titleView_ != v) titleView_->removeFromSuperview();
  titleView_ = v;
  changed();
}

void NavigationItem::setLeftBarButtonItem(const BarButtonItemRef& item, bool) {
  // Null clears the side instead of storing a null entry.
  setLeftBarButtonItems(item ? std::vector<BarButtonItemRef>{item} : std::vector<BarButtonItemRef>{});
}

void NavigationItem::setLeftBarButtonItems(std::vector<BarButtonItemRef> items, bool) {
  // Custom views of the outgoing items are detached here. Buttons built for them stay until the
  // bar's next layout removes views it no longer shows.
  for (auto& old : left_)
    if (old && old->customView()) old->customView()->removeFromSuperview();
  left_ = std::move(items);
  changed();
}

void NavigationItem::setRightBarButtonItem(const BarButtonItemRef& item, bool) {
  setRightBarButtonItems(item ? std::vector<BarButtonItemRef>{item} : std::vector<BarButtonItemRef>{});
}

void NavigationItem::setRightBarButtonItems(std::vector<BarButtonItemRef> items, bool) {
  for (auto& old : right_)
    if (old && old->customView()) old->customView()->removeFromSuperview();
  right_ = std::move(items);
  changed();
}

// ---- the bar ----

NavigationBar::NavigationBar(const cg::Rect& frame) : View(frame) {}

void NavigationBar::setItems(std::vector<NavigationItemRef> items, bool) {
  // Each item is pointed back at this bar so that its later changes trigger a relayout.
  auto self = sharedFromThis<NavigationBar>();
  items_ = std::move(items);
  for (auto& i : items_)
    if (i) i->setBarInternal(self);
  setNeedsLayout();
}

void NavigationBar::pushNavigationItem(const NavigationItemRef& item, bool) {
  // A null item is ignored.
  if (!item) return;
  item->setBarInternal(sharedFromThis<NavigationBar>());
  items_.push_back(item);
  setNeedsLayout();
}

NavigationItemRef NavigationBar::popNavigationItemAnimated(bool) {
  // Returns null on an empty stack; otherwise the removed top item.
  if (items_.empty()) return nullptr;
  auto item = items_.back();
  items_.pop_back();
  setNeedsLayout();
  return item;
}

void NavigationBar::setBarTintColor(const ColorRef& c) {
  barTintColor_ = c;
  // The tint affects only drawing, so a redraw is enough. Title attributes need a layout because
  // the label's font and colour are set there.
  setNeedsDisplay();
}

void NavigationBar::setTitleTextAttributes(const ns::Dictionary& a) {
  titleAttributes_ = a;
  setNeedsLayout();
}

void NavigationBar::layoutSubviews() {
  View::layoutSubviews();
  // Views shown for the previous top item that this one does not show again go away.
  std::vector<ViewRef> previous = std::move(shown_);
  // A moved-from vector is in an unspecified state, so it is cleared before being refilled.
  shown_.clear();
  // The cleanup runs in a destructor so it happens on every exit, including the early return with
  // no top item, where everything shown before is removed. Only views still parented to this bar
  // are removed, so a view moved elsewhere is left alone.
  struct Cleanup {
    NavigationBar* bar;
    std::vector<ViewRef>& previous;
    ~Cleanup() {
      for (auto& v : previous)
        if (std::find(bar->shown_.begin(), bar->shown_.end(), v) == bar->shown_.end() && v->superview().get() == bar)
          v->removeFromSuperview();
    }
  } cleanup{this, previous};
  auto top = topItem();
  if (!top) return;
  cg::Rect b = bounds();
  // Adds the view only if it is not already a subview, and records it as shown so the cleanup
  // keeps it.
  auto place = [&](const ViewRef& v) {
    if (v->superview().get() != this) addSubview(v);
    shown_.push_back(v);
  };

  // Left side: the back button (unless replaced), then the left items.
  double left = kMargin;
  auto back = backItem();
  // The back button needs an item below the top, must not be hidden by the top item, and needs
  // either no left items or left items that supplement it. For example, in a two-item stack whose
  // top has one left item and supplement off, only that item shows.
  bool showBack = back && !top->hidesBackButton() && (top->leftBarButtonItems().empty() || top->leftItemsSupplementBackButton());
  if (showBack) {
    // Title precedence: the title of the lower item's back bar button item, then that item's own
    // title, then "Back".
    std::string title = back->backBarButtonItem() && !back->backBarButtonItem()->title().empty()
                            ? back->backBarButtonItem()->title()
                            : (!back->title().empty() ? back->title() : "Back");
    // Built once and reused. Its handler reaches the back action through a weak bar reference, so
    // the button does not keep the bar alive.
    if (!backButton_) {
      backButton_ = Button::buttonWithType(ButtonType::System);
      backButton_->titleLabel()->setFont(Font::systemFontOfSize(17));
      std::weak_ptr<NavigationBar> weak = sharedFromThis<NavigationBar>();
      backButton_->addHandler(
          [weak](const ControlRef&, const EventRef&) {
            if (auto bar = weak.lock(); bar && bar->backAction_) bar->backAction_();
          },
          ControlEventTouchUpInside);
    }
    backButton_->setTitle(title, ControlStateNormal);
    backButton_->sizeToFit();
    cg::Size s = backButton_->frame().size;
    // Centred vertically: on a 44-point bar, a 30-point-high button gets y = 7.
    backButton_->setFrame(cg::Rect(left, (b.size.height - s.height) / 2, s.width, s.height));
    place(backButton_);
    // left now marks where the next left view starts; a 50-wide back button moves it from 8 to 66.
    left += s.width + kMargin;
  }
  for (auto& item : top->leftBarButtonItems()) {
    if (!item) continue;
    ViewRef v = item->viewForBar();
    cg::Size s = v->frame().size;
    // A positive width set on the item overrides the view's own width; the height is kept.
    if (item->width() > 0) s.width = item->width();
    // A custom view keeps its own x when it has one; it sits in the bar's left slot otherwise.
    v->setFrame(cg::Rect(left, (b.size.height - s.height) / 2, s.width, s.height));
    place(v);
    left += s.width + kMargin;
  }
  // Right items go from the right edge inward in array order, so the first item is outermost. On a
  // 320-wide bar, a 40-wide first item spans x 272 to 312.
  double right = b.size.width - kMargin;
  for (auto& item : top->rightBarButtonItems()) {
    if (!item) continue;
    ViewRef v = item->viewForBar();
    cg::Size s = v->frame().size;
    if (item->width() > 0) s.width = item->width();
    right -= s.width;
    v->setFrame(cg::Rect(right, (b.size.height - s.height) / 2, s.width, s.height));
    place(v);
    right -= kMargin;
  }

  // The title: the title view as it is, else a label centred on the bar.
  if (auto tv = top->titleView()) {
    cg::Size s = tv->frame().size;
    // The title view keeps its own size and is only centred on the bar, regardless of the side
    // items.
    tv->setCenter({b.midX(), b.midY()});
    (void)s;
    place(tv);
  } else if (!top->title().empty()) {
    // The label is created once and reused across layouts.
    if (!titleLabel_) titleLabel_ = std::make_shared<Label>(cg::Rect());
    FontRef font = fontFromAttributes(titleAttributes_);
    // With no font in the attributes the default is bold 17, whatever fontFromAttributes returned.
    if (!titleAttributes_.objectForKey(NSFontAttributeName).object()) font = Font::boldSystemFontOfSize(17);
    // Font and colour are set only when they differ from the label's current ones.
    if (!titleLabel_->font()->isEqual(*font)) titleLabel_->setFont(font);
    ColorRef color = std::dynamic_pointer_cast<Color>(titleAttributes_.objectForKey(NSForegroundColorAttributeName).object());
    if (!color) color = Color::blackColor();
    if (!titleLabel_->textColor()->isEqual(*color)) titleLabel_->setTextColor(color);
    titleLabel_->setText(top->title());
    titleLabel_->setTextAlignment(TextAlignment::Center);
    cg::Size s = titleLabel_->sizeThatFits({0, 0});
    // The label must stay centred, so its width is limited by the nearer occupied side. With width
    // 320, left 66 and right 272: min(320 - 132, 544 - 320) = 188.
    double maxWidth = std::max(0.0, std::min(b.size.width - 2 * left, 2 * right - b.size.width));
    // A limit of zero, where the sides meet or overlap in the middle, leaves the fitted width
    // unclamped.
    s.width = std::min(s.width, maxWidth > 0 ? maxWidth : s.width);
    titleLabel_->setFrame(cg::Rect(b.midX() - s.width / 2, (b.size.height - s.height) / 2, s.width, s.height));
    place(titleLabel_);
  }
}

void NavigationBar::drawRect(const cg::Rect&) {
  cg::Rect b = bounds();
  // A background image replaces both the fill and the bottom line.
  if (backgroundImage_) {
    backgroundImage_->drawInRect(b);
    return;
  }
  auto ctx = graphicsGetCurrentContext();
  if (!ctx) return;
  // An explicit bar tint wins. Otherwise the style picks a near-black or near-white grey, at 0.85
  // alpha when translucent and opaque otherwise.
  cg::Color fill = barTintColor_ ? barTintColor_->CGColor()
                                 : (barStyle_ == BarStyle::Black ? cg::Color::gray(0.1, translucent_ ? 0.85 : 1)
                                                                 : cg::Color::gray(0.97, translucent_ ? 0.85 : 1));
  ctx->setFillColor(fill);
  ctx->fillRect(b);
  // A half-point line of 30% black along the bottom edge separates the bar from the content.
  ctx->setFillColor(cg::Color::gray(0, 0.3));
  ctx->fillRect(cg::Rect(0, b.maxY() - 0.5, b.size.width, 0.5));
}

// Registers the class under the given runtime name and superclass, and binds each listed property
// name to its getter and setter pair.
OBJC_REGISTER_NAMED(BarButtonItem, "UIBarButtonItem", "NSObject") {
  detail::accessor(cls, "title", &BarButtonItem::title, &BarButtonItem::setTitle);
  detail::accessor(cls, "image", &BarButtonItem::image, &BarButtonItem::setImage);
  detail::accessor(cls, "customView", &BarButtonItem::customView, &BarButtonItem::setCustomView);
  detail::accessor(cls, "enabled", &BarButtonItem::isEnabled, &BarButtonItem::setEnabled);
  detail::accessor(cls, "tag", &BarButtonItem::tag, &BarButtonItem::setTag);
}

OBJC_REGISTER_NAMED(NavigationItem, "UINavigationItem", "NSObject") {
  detail::accessor(cls, "title", &NavigationItem::title, &NavigationItem::setTitle);
  detail::accessor(cls, "titleView", &NavigationItem::titleView, &NavigationItem::setTitleView);
}

OBJC_REGISTER_NAMED(NavigationBar, "UINavigationBar", "UIView") {
  detail::accessor(cls, "barTintColor", &NavigationBar::barTintColor, &NavigationBar::setBarTintColor);
  detail::accessor(cls, "translucent", &NavigationBar::isTranslucent, &NavigationBar::setTranslucent);
}

}  // namespace ui
