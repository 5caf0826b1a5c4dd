/*
 * A row of segments, each holding either a title or an image, whose positions are worked out each
 * time they are needed from the bounds and any fixed widths, so there is no cached layout to keep
 * in step. Inserting and removing segments shifts `selected_` so that it keeps pointing at the
 * same segment. A released touch picks the segment under it through rectForSegmentAtIndex.
 * drawRect reuses those same rects, so what is drawn and what is hit always agree.
 */
#include "platform/ui/SegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Event.h"
#include "platform/ui/RuntimeSupport.h"
#include "platform/ui/TextMetrics.h"

namespace ui {

SegmentedControl::SegmentedControl(const cg::Rect& frame) : Control(frame) {}

// An item that is not a string is cast to Image; if the cast fails, the segment has neither a
// title nor an image and draws as an empty box. The frame is then set to the natural size, with
// its origin at (0, 0).
SegmentedControl::SegmentedControl(const std::vector<ns::Value>& items) : Control(cg::Rect()) {
  for (auto& item : items) {
    Segment s;
    if (item.isString()) s.title = item.str();
    else s.image = std::dynamic_pointer_cast<Image>(item.object());
    segments_.push_back(s);
  }
  cg::Size size = sizeThatFits({0, 0});
  layer()->setFrame(cg::Rect(0, 0, size.width, size.height));
}

void SegmentedControl::setSelectedSegmentIndex(long index) {
  // Any index outside 0..count-1, including one past the end, becomes SegmentedControlNoSegment,
  // not a clamped index.
  selected_ = index >= 0 && index < numberOfSegments() ? index : SegmentedControlNoSegment;
  setNeedsDisplay();
}

void SegmentedControl::insertSegmentWithTitle(const std::string& title, long index, bool) {
  Segment s;
  s.title = title;
  // An index past either end puts the segment first or last; for example, -5 becomes 0 and 99
  // becomes numberOfSegments().
  index = std::clamp(index, 0L, numberOfSegments());
  segments_.insert(segments_.begin() + index, s);
  // Segments at or after the insert point move up by one, so the selection follows its segment. No
  // selection (-1) is never at or after an index of 0 or more, so it stays -1.
  if (selected_ >= index) ++selected_;
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void SegmentedControl::insertSegmentWithImage(const ImageRef& image, long index, bool) {
  Segment s;
  s.image = image;
  index = std::clamp(index, 0L, numberOfSegments());
  segments_.insert(segments_.begin() + index, s);
  if (selected_ >= index) ++selected_;
  setNeedsDisplay();
}

void SegmentedControl::removeSegmentAtIndex(long index, bool) {
  if (index < 0 || index >= numberOfSegments()) return;
  // Removing the selected segment clears the selection; removing one before it moves the index
  // down so it still names the same segment.
  segments_.erase(segments_.begin() + index);
  if (selected_ == index) selected_ = SegmentedControlNoSegment;
  else if (selected_ > index) --selected_;
  setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
  segments_.clear();
  selected_ = SegmentedControlNoSegment;
  setNeedsDisplay();
}

void SegmentedControl::setTitle(const std::string& title, long segment) {
  if (segment < 0 || segment >= numberOfSegments()) return;
  segments_[static_cast<std::size_t>(segment)].title = title;
  // A segment shows a title or an image, never both, so setting one clears the other.
  segments_[static_cast<std::size_t>(segment)].image = nullptr;
  setNeedsDisplay();
}

std::optional<std::string> SegmentedControl::titleForSegmentAtIndex(long segment) const {
  if (segment < 0 || segment >= numberOfSegments()) return std::nullopt;
  return segments_[static_cast<std::size_t>(segment)].title;
}

void SegmentedControl::setImage(const ImageRef& image, long segment) {
  if (segment < 0 || segment >= numberOfSegments()) return;
  segments_[static_cast<std::size_t>(segment)].image = image;
  segments_[static_cast<std::size_t>(segment)].title.reset();
  setNeedsDisplay();
}

ImageRef SegmentedControl::imageForSegmentAtIndex(long segment) const {
  if (segment < 0 || segment >= numberOfSegments()) return nullptr;
  return segments_[static_cast<std::size_t>(segment)].image;
}

void SegmentedControl::setEnabled(bool enabled, long segment) {
  if (segment < 0 || segment >= numberOfSegments()) return;
  segments_[static_cast<std::size_t>(segment)].enabled = enabled;
}

bool SegmentedControl::isEnabledForSegmentAtIndex(long segment) const {
  return segment >= 0 && segment < numberOfSegments() && segments_[static_cast<std::size_t>(segment)].enabled;
}

void SegmentedControl::setWidth(double width, long segment) {
  if (segment < 0 || segment >= numberOfSegments()) return;
  segments_[static_cast<std::size_t>(segment)].width = std::max(0.0, width);
  setNeedsDisplay();
}

double SegmentedControl::widthForSegmentAtIndex(long segment) const {
  if (segment < 0 || segment >= numberOfSegments()) return 0;
  return segments_[static_cast<std::size_t>(segment)].width;
}

void SegmentedControl::setTitleTextAttributes(const ns::Dictionary& attributes, ControlState state) {
  // Attributes are kept per state; fontFor reads the font from them.
  attributes_[state] = attributes;
  setNeedsDisplay();
}

ns::Dictionary SegmentedControl::titleTextAttributesForState(ControlState state) const {
  auto it = attributes_.find(state);
  return it == attributes_.end() ? ns::Dictionary() : it->second;
}

FontRef SegmentedControl::fontFor(ControlState state) const {
  auto attrs = titleTextAttributesForState(state);
  if (auto f = std::dynamic_pointer_cast<const Font>(attrs.objectForKey(NSFontAttributeName).object())) return f;
  // Used when the state has no attributes or its font entry is not a Font.
  return Font::systemFontOfSize(13);
}

// Segments with a width above 0 keep it; the rest split what is left of the bounds equally, or
// nothing if the fixed widths overflow. For example, with width 300 and widths {0, 100, 0}: fixed
// = 100 and the share is 100, so the segments start at x = 0, 100 and 200. An index out of range
// gives an empty rect.
cg::Rect SegmentedControl::rectForSegmentAtIndex(long segment) const {
  cg::Rect b = bounds();
  double fixed = 0;
  long flexible = 0;
  for (auto& s : segments_) {
    if (s.width > 0) fixed += s.width;
    else ++flexible;
  }
  double share = flexible > 0 ? std::max(0.0, b.size.width - fixed) / flexible : 0;
  double x = b.minX();
  for (long i = 0; i < numberOfSegments(); ++i) {
    double w = segments_[static_cast<std::size_t>(i)].width > 0 ? segments_[static_cast<std::size_t>(i)].width : share;
    if (i == segment) return cg::Rect(x, b.minY(), w, b.size.height);
    x += w;
  }
  return cg::Rect();
}

cg::Size SegmentedControl::sizeThatFits(cg::Size) const {
  double widest = 0;
  for (auto& s : segments_) {
    // Only the Normal-state font is measured; each segment gets the widest content plus 16 points
    // of padding.
    double w = s.title ? measureLineWidth(*s.title, *fontFor(ControlStateNormal)) : s.image ? s.image->size().width : 0;
    widest = std::max(widest, std::ceil(w) + 16);
  }
  // All segments are sized equally. For example, titles measuring 40.3 and 20 give ceil(40.3) + 16
  // = 57 each, so the size is 114 × 28.
  return {widest * static_cast<double>(segments_.size()), 28};
}

void SegmentedControl::endTrackingWithTouch(const TouchRef& touch, const EventRef& event) {
  if (!touch) return;
  cg::Point p = touch->locationInView(sharedFromThis<View>());
  // A release outside the control does nothing, so a drag can be cancelled by moving off it.
  if (!bounds().containsPoint(p)) return;
  for (long i = 0; i < numberOfSegments(); ++i) {
    if (!rectForSegmentAtIndex(i).containsPoint(p)) continue;
    // A touch on a disabled segment is swallowed: there is no change and no action.
    if (!isEnabledForSegmentAtIndex(i)) return;
    // `changed` is taken before the assignment, because a momentary control resets `selected_` to
    // no segment at once. That is why it sends on every tap, while a normal one sends only when
    // the selection moves.
    bool changed = selected_ != i;
    selected_ = momentary_ ? SegmentedControlNoSegment : i;
    setNeedsDisplay();
    if (changed || momentary_) sendActionsForControlEvents(ControlEventValueChanged, event);
    return;
  }
}

void SegmentedControl::drawRect(const cg::Rect&) {
  auto ctx = graphicsGetCurrentContext();
  if (!ctx) return;
  // The tint is used for every outline and as the fill of the selected segment; a selected title
  // is drawn in white over it.
  cg::Color tint = tintColor()->CGColor();
  for (long i = 0; i < numberOfSegments(); ++i) {
    cg::Rect r = rectForSegmentAtIndex(i);
    bool on = i == selected_;
    if (on) {
      ctx->setFillColor(tint);
      ctx->fillRect(r);
    }
    ctx->setStrokeColor(tint);
    ctx->setLineWidth(1);
    // The stroke is centred on its path, so insetting by half the 1-point line width keeps the
    // whole line inside the segment.
    ctx->strokeRect(r.insetBy(0.5, 0.5));
    const Segment& s = segments_[static_cast<std::size_t>(i)];
    if (s.title) {
      FontRef f = fontFor(on ? ControlStateSelected : ControlStateNormal);
      // A title is limited to one line and cut with an ellipsis at the segment's width, then
      // centred vertically by its laid-out height.
      TextLayout l = layoutText(*s.title, f, r.size.width, 1, LineBreakMode::TruncatingTail);
      drawTextLayout(l, f, cg::Rect(r.minX(), r.midY() - l.size.height / 2, r.size.width, l.size.height),
                     on ? cg::Color::gray(1, 1) : tint, TextAlignment::Center);
    } else if (s.image) {
      cg::Size z = s.image->size();
      // An image is drawn at its own size, centred, and is not scaled to fit the segment.
      s.image->drawInRect(cg::Rect(r.midX() - z.width / 2, r.midY() - z.height / 2, z.width, z.height));
    }
  }
}

// Registers the class under the runtime names given and binds three keys to accessors;
// numberOfSegments has only a getter bound.
OBJC_REGISTER_NAMED(SegmentedControl, "UISegmentedControl", "UIControl") {
  detail::accessor(cls, "selectedSegmentIndex", &SegmentedControl::selectedSegmentIndex, &SegmentedControl::setSelectedSegmentIndex);
  detail::accessor(cls, "momentary", &SegmentedControl::isMomentary, &SegmentedControl::setMomentary);
  detail::accessor(cls, "numberOfSegments", &SegmentedControl::numberOfSegments);
}

}  // namespace ui
