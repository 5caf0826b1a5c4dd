// ui::Button is a control with a title, an image and a background image per state (normal,
// highlighted, disabled, selected; a state without its own falls back to normal), laid out in
// its bounds with content, title and image insets as the phone lays them out.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

// Declared ahead so ButtonRef, the shared-pointer handle that buttonWithType returns, can be named
// before the class body.
class Button;
using ButtonRef = std::shared_ptr<Button>;

// The numeric values are given explicitly. Button's code itself tests only for Custom, which skips
// the tint-based default title colour.
enum class ButtonType { Custom = 0, System = 1, DetailDisclosure = 2, InfoLight = 3, InfoDark = 4, ContactAdd = 5 };
// A rounded-rect button is the System type under another name.
inline constexpr ButtonType ButtonTypeRoundedRect = ButtonType::System;

class Button : public Control {
 public:
  OBJC_CLASS(Button)
  Button() : Button(cg::Rect()) {}
  // A button built from a frame defaults to Custom, so with no title colour set its title shows
  // white.
  explicit Button(const cg::Rect& frame, ButtonType type = ButtonType::Custom);
  static ButtonRef buttonWithType(ButtonType type);

  ButtonType buttonType() const { return type_; }

  void setTitle(const std::optional<std::string>& title, ControlState state);
  std::optional<std::string> titleForState(ControlState state) const;
  void setTitleColor(const ColorRef& color, ControlState state);
  ColorRef titleColorForState(ControlState state) const;
  void setTitleShadowColor(const ColorRef& color, ControlState state);
  ColorRef titleShadowColorForState(ControlState state) const;
  void setImage(const ImageRef& image, ControlState state);
  ImageRef imageForState(ControlState state) const;
  void setBackgroundImage(const ImageRef& image, ControlState state);
  ImageRef backgroundImageForState(ControlState state) const;
  // Attributed titles are kept as given; their string shows as the title.
  void setAttributedTitle(const ns::Value& title, ControlState state);
  ns::Value attributedTitleForState(ControlState state) const;

  // These resolve the control's current state with the same fallbacks as the ForState getters.
  std::optional<std::string> currentTitle() const { return titleForState(state()); }
  ColorRef currentTitleColor() const { return titleColorForState(state()); }
  ImageRef currentImage() const { return imageForState(state()); }
  ImageRef currentBackgroundImage() const { return backgroundImageForState(state()); }

  // Not const, because the first call creates and configures the subview and then refreshes it
  // from the tables.
  LabelRef titleLabel();
  ImageViewRef imageView();

  EdgeInsets contentEdgeInsets() const { return contentInsets_; }
  // Inset changes only request a layout pass; layoutSubviews then recomputes the title and image
  // frames.
  void setContentEdgeInsets(const EdgeInsets& e) { contentInsets_ = e; setNeedsLayout(); }
  EdgeInsets titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(const EdgeInsets& e) { titleInsets_ = e; setNeedsLayout(); }
  EdgeInsets imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(const EdgeInsets& e) { imageInsets_ = e; setNeedsLayout(); }
  bool adjustsImageWhenHighlighted() const { return adjustsWhenHighlighted_; }
  void setAdjustsImageWhenHighlighted(bool a) { adjustsWhenHighlighted_ = a; }
  bool adjustsImageWhenDisabled() const { return adjustsWhenDisabled_; }
  void setAdjustsImageWhenDisabled(bool a) { adjustsWhenDisabled_ = a; }
  bool showsTouchWhenHighlighted() const { return showsTouch_; }
  void setShowsTouchWhenHighlighted(bool s) { showsTouch_ = s; }

  // drawRect paints the current background image into this rectangle, which by default is the
  // whole bounds.
  virtual cg::Rect backgroundRectForBounds(const cg::Rect& bounds) const { return bounds; }
  // These are overridable steps. layoutSubviews passes the content rectangle from
  // contentRectForBounds on to the title and image rectangle methods.
  virtual cg::Rect contentRectForBounds(const cg::Rect& bounds) const;
  virtual cg::Rect titleRectForContentRect(const cg::Rect& contentRect) const;
  virtual cg::Rect imageRectForContentRect(const cg::Rect& contentRect) const;

  cg::Size sizeThatFits(cg::Size size) const override;
  cg::Size intrinsicContentSize() const override;
  void layoutSubviews() override;
  void drawRect(const cg::Rect& rect) override;
  // The default title colour of a non-Custom button derives from tint, so a tint change re-applies
  // the colours.
  void tintColorDidChange() override { refresh(); }

 protected:
  // Every state change re-reads all the per-state tables into the label and the image view.
  void stateDidChange() override { refresh(); }

 private:
  template <class V>
  static V lookup(const std::map<ControlState, V>& table, ControlState state);
  void refresh();
  cg::Size titleSize() const;
  cg::Size imageSize() const;
  // Image and title placed side by side in the content rectangle, before their insets.
  void placeContent(const cg::Rect& content, cg::Rect* image, cg::Rect* title) const;

  ButtonType type_;
  // A stored nullopt counts as unset, so lookup falls through to the selected or normal entry.
  std::map<ControlState, std::optional<std::string>> titles_;
  // A usable entry found here for a state takes precedence over titles_.
  std::map<ControlState, ns::Value> attributedTitles_;
  std::map<ControlState, ColorRef> titleColors_;
  std::map<ControlState, ColorRef> shadowColors_;
  std::map<ControlState, ImageRef> images_;
  std::map<ControlState, ImageRef> backgroundImages_;
  // Both stay null until titleLabel(), imageView() or a setter that calls them first runs. refresh
  // and layout skip a null one.
  LabelRef titleLabel_;
  ImageViewRef imageView_;
  // Content insets shrink the area that holds the image and the title. Title and image insets then
  // shift each element within that area.
  EdgeInsets contentInsets_, titleInsets_, imageInsets_;
  bool adjustsWhenHighlighted_ = true;
  bool adjustsWhenDisabled_ = true;
  bool showsTouch_ = false;
};

}  // namespace ui
