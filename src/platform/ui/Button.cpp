/*
 * Implements a button that keeps its titles, attributed titles, title colours, shadow colours,
 * images and background images in maps keyed by control state, and resolves each lookup from the
 * exact state to the selected state, then to normal. A title label and an image view are created
 * lazily, and refresh copies the resolved values for the current state into them, adding or
 * removing them as subviews. Setters, state changes and tint changes all funnel into refresh,
 * which invalidates size, layout and display. Layout shrinks the bounds by the content insets,
 * places image then title side by side by the control's alignment, and shifts each by its own
 * insets.
 */
#include "platform/ui/Button.h"

#include <algorithm>

#include "platform/ui/RuntimeSupport.h"

namespace ui {

Button::Button(const cg::Rect& frame, ButtonType type) : Control(frame), type_(type) {}

ButtonRef Button::buttonWithType(ButtonType type) { return std::make_shared<Button>(cg::Rect(), type); }

// Shared resolver for every per-state table, returning a copy of the value. An entry counts as set
// only if it holds a string, a non-nil value or a non-null pointer. For Highlighted|Selected with
// only a Selected image stored, the exact key misses, the Selected key hits, and that image is
// returned. The normal entry is returned as found, and V{} is returned when even that is absent.
template <class V>
V Button::lookup(const std::map<ControlState, V>& table, ControlState state) {
  auto usable = [](const V& v) {
    if constexpr (std::is_same_v<V, std::optional<std::string>>) return v.has_value();
    else if constexpr (std::is_same_v<V, ns::Value>) return !v.isNil();
    else return v != nullptr;
  };
  auto it = table.find(state);
  if (it != table.end() && usable(it->second)) return it->second;
  // Highlighted while selected, say, falls back to the selected look, then to normal.
  if (state & ControlStateSelected) {
    it = table.find(ControlStateSelected);
    if (it != table.end() && usable(it->second)) return it->second;
  }
  it = table.find(ControlStateNormal);
  if (it != table.end()) return it->second;
  return V{};
}

// Created on first request and configured with a 15-point system font, centred text and middle
// truncation. It is refreshed at once, so it starts with the current state's title and colours.
LabelRef Button::titleLabel() {
  if (!titleLabel_) {
    titleLabel_ = std::make_shared<Label>(cg::Rect());
    titleLabel_->setFont(Font::systemFontOfSize(15));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setLineBreakMode(LineBreakMode::TruncatingMiddle);
    titleLabel_->setClipsToBounds(false);
    refresh();
  }
  return titleLabel_;
}

ImageViewRef Button::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>(cg::Rect());
    imageView_->setContentMode(ViewContentMode::Center);
    refresh();
  }
  return imageView_;
}

void Button::setTitle(const std::optional<std::string>& title, ControlState state) {
  titles_[state] = title;
  // Drops the attributed title for this same state, because titleForState prefers a usable
  // attributed entry over a plain one.
  attributedTitles_.erase(state);
  // Makes sure the label exists, so the refresh below has a subview to write the new title into.
  titleLabel();
  refresh();
}

std::optional<std::string> Button::titleForState(ControlState state) const {
  ns::Value attributed = lookup(attributedTitles_, state);
  // A string value is the title itself; any other value is read through its "string" entry.
  if (!attributed.isNil()) return attributed.isString() ? attributed.str() : attributed["string"].str();
  return lookup(titles_, state);
}

void Button::setAttributedTitle(const ns::Value& title, ControlState state) {
  attributedTitles_[state] = title;
  titleLabel();
  refresh();
}

ns::Value Button::attributedTitleForState(ControlState state) const { return lookup(attributedTitles_, state); }

void Button::setTitleColor(const ColorRef& color, ControlState state) {
  titleColors_[state] = color;
  refresh();
}

ColorRef Button::titleColorForState(ControlState state) const {
  ColorRef c = lookup(titleColors_, state);
  if (c) return c;
  if (type_ == ButtonType::Custom) return Color::whiteColor();
  if (state & ControlStateDisabled) return Color::colorWithWhite(0.5, 0.5);
  ColorRef tint = tintColor();
  return (state & ControlStateHighlighted) ? tint->colorWithAlphaComponent(0.2) : tint;
}

void Button::setTitleShadowColor(const ColorRef& color, ControlState state) {
  shadowColors_[state] = color;
  refresh();
}

ColorRef Button::titleShadowColorForState(ControlState state) const { return lookup(shadowColors_, state); }

void Button::setImage(const ImageRef& image, ControlState state) {
  images_[state] = image;
  imageView();
  refresh();
}

ImageRef Button::imageForState(ControlState state) const { return lookup(images_, state); }

void Button::setBackgroundImage(const ImageRef& image, ControlState state) {
  // Background images are not a subview and do not go through refresh. drawRect paints them, so
  // only the size and the display need invalidating.
  backgroundImages_[state] = image;
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

ImageRef Button::backgroundImageForState(ControlState state) const { return lookup(backgroundImages_, state); }

// Title text, colour and shadow come from the current state.
void Button::refresh() {
  ControlState s = state();
  if (titleLabel_) {
    std::optional<std::string> title = titleForState(s);
    titleLabel_->setText(title.value_or(""));
    titleLabel_->setTextColor(titleColorForState(s));
    titleLabel_->setShadowColor(titleShadowColorForState(s));
    // The label is a subview only while the resolved title is non-empty. An unset title becomes
    // the empty string and hides the label.
    bool show = title && !title->empty();
    // The superview checks keep a visible label from being re-added and a hidden one from being
    // removed twice.
    if (show && titleLabel_->superview().get() != this) addSubview(titleLabel_);
    if (!show && titleLabel_->superview().get() == this) titleLabel_->removeFromSuperview();
  }
  if (imageView_) {
    ImageRef image = imageForState(s);
    imageView_->setImage(image);
    // Inserted at index 0, ahead of the title label in subview order, and only while the state
    // resolves to an image.
    if (image && imageView_->superview().get() != this) insertSubviewAtIndex(imageView_, 0);
    if (!image && imageView_->superview().get() == this) imageView_->removeFromSuperview();
  }
  invalidateIntrinsicContentSize();
  setNeedsLayout();
  setNeedsDisplay();
}

cg::Size Button::titleSize() const {
  // An absent label or empty text takes no space, so the image alone decides placement and size.
  if (!titleLabel_ || titleLabel_->text().empty()) return {0, 0};
  return titleLabel_->sizeThatFits({0, 0});
}

cg::Size Button::imageSize() const {
  ImageRef i = imageForState(state());
  return i ? i->size() : cg::Size{0, 0};
}

cg::Rect Button::contentRectForBounds(const cg::Rect& b) const {
  // Each side is inset and the size clamps at zero. A width of 100 with left 10 and right 20
  // leaves 70 starting at x + 10. With left 60 and right 60 it leaves 0.
  return cg::Rect(b.origin.x + contentInsets_.left, b.origin.y + contentInsets_.top,
                  std::max(0.0, b.size.width - contentInsets_.left - contentInsets_.right),
                  std::max(0.0, b.size.height - contentInsets_.top - contentInsets_.bottom));
}

void Button::placeContent(const cg::Rect& content, cg::Rect* image, cg::Rect* title) const {
  cg::Size is = imageSize();
  cg::Size ts = titleSize();
  // The title is narrowed to the room the image leaves. A 100-wide content with a 30-wide image
  // cuts a 90-wide title to 70, and the image itself is never narrowed.
  ts.width = std::min(ts.width, std::max(0.0, content.size.width - is.width));
  double total = is.width + ts.width;
  double x = content.origin.x;
  switch (contentHorizontalAlignment()) {
    // Centring splits the spare width. With content 100 wide and items 60 wide in total, x moves
    // 20 to the right. Left and any other alignment keep the content's left edge.
    case ControlContentHorizontalAlignment::Center: x += (content.size.width - total) / 2; break;
    case ControlContentHorizontalAlignment::Right:
    case ControlContentHorizontalAlignment::Trailing: x += content.size.width - total; break;
    default: break;
  }
  // Each element gets its own vertical origin from its own height. Fill starts at the top, and the
  // rectangles below then take the content's full height.
  auto vy = [&](double h) {
    switch (contentVerticalAlignment()) {
      case ControlContentVerticalAlignment::Top: return content.origin.y;
      case ControlContentVerticalAlignment::Bottom: return content.maxY() - h;
      case ControlContentVerticalAlignment::Fill: return content.origin.y;
      default: return content.origin.y + (content.size.height - h) / 2;
    }
  };
  bool fill = contentVerticalAlignment() == ControlContentVerticalAlignment::Fill;
  if (image) *image = cg::Rect(x, vy(is.height), is.width, fill ? content.size.height : is.height);
  // The title sits directly after the image, with no gap between them.
  if (title) *title = cg::Rect(x + is.width, vy(ts.height), ts.width, fill ? content.size.height : ts.height);
}

namespace {
// An element's insets move it: by half their difference when centred, fully at an edge.
cg::Rect applyInsets(cg::Rect r, const EdgeInsets& e, ControlContentHorizontalAlignment h, ControlContentVerticalAlignment v) {
  // A centred element with left 10 and right 4 moves (10 - 4) / 2 = 3 to the right. A left-aligned
  // one moves the full 10. A right-aligned one moves 4 to the left.
  switch (h) {
    case ControlContentHorizontalAlignment::Left:
    case ControlContentHorizontalAlignment::Leading: r.origin.x += e.left; break;
    case ControlContentHorizontalAlignment::Right:
    case ControlContentHorizontalAlignment::Trailing: r.origin.x -= e.right; break;
    default: r.origin.x += (e.left - e.right) / 2; break;
  }
  switch (v) {
    case ControlContentVerticalAlignment::Top: r.origin.y += e.top; break;
    case ControlContentVerticalAlignment::Bottom: r.origin.y -= e.bottom; break;
    default: r.origin.y += (e.top - e.bottom) / 2; break;
  }
  return r;
}
}  // namespace

cg::Rect Button::imageRectForContentRect(const cg::Rect& content) const {
  cg::Rect image;
  // A null title pointer makes placeContent fill in only the image rectangle.
  placeContent(content, &image, nullptr);
  return applyInsets(image, imageInsets_, contentHorizontalAlignment(), contentVerticalAlignment());
}

cg::Rect Button::titleRectForContentRect(const cg::Rect& content) const {
  cg::Rect title;
  placeContent(content, nullptr, &title);
  return applyInsets(title, titleInsets_, contentHorizontalAlignment(), contentVerticalAlignment());
}

cg::Size Button::sizeThatFits(cg::Size) const {
  cg::Size is = imageSize(), ts = titleSize();
  ImageRef bg = backgroundImageForState(state());
  // With no image, no title and no background image, the button reports a fixed 30 by 34.
  if (is.width == 0 && ts.width == 0 && !bg) return {30, 34};
  // Image and title widths add up and the taller of the two sets the height, each plus the content
  // insets. A 20x20 image and a 50x18 title with 5-point insets all round give 80 by 30.
  cg::Size s{is.width + ts.width + contentInsets_.left + contentInsets_.right,
             std::max(is.height, ts.height) + contentInsets_.top + contentInsets_.bottom};
  // A background image acts as a minimum size and never shrinks the result.
  if (bg) {
    s.width = std::max(s.width, bg->size().width);
    s.height = std::max(s.height, bg->size().height);
  }
  return s;
}

cg::Size Button::intrinsicContentSize() const { return sizeThatFits({0, 0}); }

void Button::layoutSubviews() {
  // The base layout runs first, then the subviews are framed from the current bounds.
  Control::layoutSubviews();
  cg::Rect content = contentRectForBounds(bounds());
  if (imageView_) imageView_->setFrame(imageRectForContentRect(content));
  if (titleLabel_) titleLabel_->setFrame(titleRectForContentRect(content));
}

void Button::drawRect(const cg::Rect&) {
  // Draws only when the current state resolves to a background image.
  if (ImageRef bg = currentBackgroundImage()) bg->drawInRect(backgroundRectForBounds(bounds()));
}

// Registers Button under the name "UIButton" with "UIControl" as its parent, and exposes the
// inset, highlight-adjust and type accessors by name.
OBJC_REGISTER_NAMED(Button, "UIButton", "UIControl") {
  detail::accessor(cls, "contentEdgeInsets", &Button::contentEdgeInsets, &Button::setContentEdgeInsets);
  detail::accessor(cls, "titleEdgeInsets", &Button::titleEdgeInsets, &Button::setTitleEdgeInsets);
  detail::accessor(cls, "imageEdgeInsets", &Button::imageEdgeInsets, &Button::setImageEdgeInsets);
  detail::accessor(cls, "adjustsImageWhenHighlighted", &Button::adjustsImageWhenHighlighted,
                   &Button::setAdjustsImageWhenHighlighted);
  detail::accessor(cls, "buttonType", &Button::buttonType);
  cls.property("titleLabel", "@\"UILabel\"", [](const Button& b) {
    // const_cast lets the read-only property getter reach titleLabel(), which may create the label
    // on first use.
    return ns::Value(std::static_pointer_cast<objc::Object>(const_cast<Button&>(b).titleLabel()));
  });
  cls.property("imageView", "@\"UIImageView\"", [](const Button& b) {
    return ns::Value(std::static_pointer_cast<objc::Object>(const_cast<Button&>(b).imageView()));
  });
  cls.property("currentTitle", "@\"NSString\"", [](const Button& b) {
    auto t = b.currentTitle();
    // An unset title is returned as an empty ns::Value rather than an empty string.
    return t ? ns::Value(*t) : ns::Value();
  });
}

}  // namespace ui
