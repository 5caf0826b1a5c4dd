// ui::SegmentedControl is a row of segments (titles or images) of which one is selected; a tap
// on a segment selects it and sends "value changed" (a momentary control selects nothing).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

namespace ui {

inline constexpr long SegmentedControlNoSegment = -1;

class SegmentedControl : public Control {
 public:
  OBJC_CLASS(SegmentedControl)
  SegmentedControl() : SegmentedControl(cg::Rect()) {}
  explicit SegmentedControl(const cg::Rect& frame);
  // initWithItems: each item a title (text) or an image.
  explicit SegmentedControl(const std::vector<ns::Value>& items);

  long numberOfSegments() const { return static_cast<long>(segments_.size()); }
  long selectedSegmentIndex() const { return selected_; }
  void setSelectedSegmentIndex(long index);
  bool isMomentary() const { return momentary_; }
  void setMomentary(bool m) { momentary_ = m; }

  void insertSegmentWithTitle(const std::string& title, long index, bool animated = false);
  void insertSegmentWithImage(const ImageRef& image, long index, bool animated = false);
  void removeSegmentAtIndex(long index, bool animated = false);
  void removeAllSegments();
  void setTitle(const std::string& title, long segment);
  std::optional<std::string> titleForSegmentAtIndex(long segment) const;
  void setImage(const ImageRef& image, long segment);
  ImageRef imageForSegmentAtIndex(long segment) const;
  void setEnabled(bool enabled, long segment);
  bool isEnabledForSegmentAtIndex(long segment) const;
  void setWidth(double width, long segment);
  double widthForSegmentAtIndex(long segment) const;
  void setTitleTextAttributes(const ns::Dictionary& attributes, ControlState state);
  ns::Dictionary titleTextAttributesForState(ControlState state) const;
  using Control::setEnabled;

  // The frame of a segment in the control's bounds.
  cg::Rect rectForSegmentAtIndex(long segment) const;

  cg::Size sizeThatFits(cg::Size size) const override;
  cg::Size intrinsicContentSize() const override { return sizeThatFits({0, 0}); }
  void endTrackingWithTouch(const TouchRef& touch, const EventRef& event) override;
  void drawRect(const cg::Rect& rect) override;

 private:
  struct Segment {
    std::optional<std::string> title;
    ImageRef image;
    bool enabled = true;
    double width = 0;  // 0: share the rest equally
  };
  FontRef fontFor(ControlState state) const;
  std::vector<Segment> segments_;
  long selected_ = SegmentedControlNoSegment;
  bool momentary_ = false;
  std::map<ControlState, ns::Dictionary> attributes_;
};

}  // namespace ui
