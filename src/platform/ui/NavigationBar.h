// The navigation bar and what it shows: a stack of navigation items (one per screen of a
// navigation controller), each with a title or title view, left and right bar button items and
// a back button to the item below. Bar button items are buttons with a target and action, or
// any custom view; their text attributes fall back to the app-wide appearance.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ui {

class BarButtonItem;
class NavigationItem;
class NavigationBar;
using BarButtonItemRef = std::shared_ptr<BarButtonItem>;
using NavigationItemRef = std::shared_ptr<NavigationItem>;
using NavigationBarRef = std::shared_ptr<NavigationBar>;

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };
enum class BarButtonSystemItem {
  Done = 0, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Compose, Reply, Action, Organize, Bookmarks, Search,
  Refresh, Stop, Camera, Trash, Play, Pause, Rewind, FastForward, Undo, Redo,
};
enum class BarStyle { Default = 0, Black = 1 };

class BarButtonItem : public objc::Object {
 public:
  OBJC_CLASS(BarButtonItem)
  BarButtonItem() = default;
  static BarButtonItemRef itemWithTitle(const std::string& title, BarButtonItemStyle style, const objc::ObjectRef& target,
                                        const std::string& action);
  static BarButtonItemRef itemWithImage(const ImageRef& image, BarButtonItemStyle style, const objc::ObjectRef& target,
                                        const std::string& action);
  static BarButtonItemRef itemWithCustomView(const ViewRef& view);
  static BarButtonItemRef itemWithBarButtonSystemItem(BarButtonSystemItem item, const objc::ObjectRef& target,
                                                      const std::string& action);
  // The app-wide appearance every item falls back to.
  static BarButtonItemRef appearance();

  const std::string& title() const { return title_; }
  void setTitle(const std::string& t);
  ImageRef image() const { return image_; }
  void setImage(const ImageRef& i);
  BarButtonItemStyle style() const { return style_; }
  void setStyle(BarButtonItemStyle s) { style_ = s; }
  objc::ObjectRef target() const { return target_.lock(); }
  void setTarget(const objc::ObjectRef& t) { target_ = t; }
  const std::string& action() const { return action_; }
  void setAction(const std::string& a) { action_ = a; }
  ViewRef customView() const { return customView_; }
  void setCustomView(const ViewRef& v);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  ColorRef tintColor() const { return tintColor_; }
  void setTintColor(const ColorRef& c) { tintColor_ = c; }
  double width() const { return width_; }
  void setWidth(double w) { width_ = w; }
  long tag() const { return tag_; }
  void setTag(long t) { tag_ = t; }
  std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }

  void setTitleTextAttributes(const ns::Dictionary& attributes, unsigned long state);
  // Own attributes for the state, else the appearance's.
  ns::Dictionary titleTextAttributesForState(unsigned long state) const;

  // Sends the action to the target (or up the responder chain), as a tap on the item does.
  void sendAction();
  // The view that shows the item in a bar (the custom view, or a button made for it).
  ViewRef viewForBar();

 private:
  void changed();
  std::string title_;
  ImageRef image_;
  BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
  std::weak_ptr<objc::Object> target_;
  std::string action_;
  ViewRef customView_;
  ButtonRef button_;
  bool enabled_ = true;
  ColorRef tintColor_;
  double width_ = 0;
  long tag_ = 0;
  std::optional<BarButtonSystemItem> systemItem_;
  std::map<unsigned long, ns::Dictionary> attributes_;
};

class NavigationItem : public objc::Object {
 public:
  OBJC_CLASS(NavigationItem)
  NavigationItem() = default;
  explicit NavigationItem(std::string title) : title_(std::move(title)) {}

  const std::string& title() const { return title_; }
  void setTitle(const std::string& t);
  ViewRef titleView() const { return titleView_; }
  void setTitleView(const ViewRef& v);
  BarButtonItemRef leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
  void setLeftBarButtonItem(const BarButtonItemRef& item, bool animated = false);
  const std::vector<BarButtonItemRef>& leftBarButtonItems() const { return left_; }
  void setLeftBarButtonItems(std::vector<BarButtonItemRef> items, bool animated = false);
  BarButtonItemRef rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
  void setRightBarButtonItem(const BarButtonItemRef& item, bool animated = false);
  const std::vector<BarButtonItemRef>& rightBarButtonItems() const { return right_; }
  void setRightBarButtonItems(std::vector<BarButtonItemRef> items, bool animated = false);
  BarButtonItemRef backBarButtonItem() const { return back_; }
  void setBackBarButtonItem(const BarButtonItemRef& item) { back_ = item; changed(); }
  bool hidesBackButton() const { return hidesBack_; }
  void setHidesBackButton(bool h, bool animated = false) { hidesBack_ = h; changed(); }
  bool leftItemsSupplementBackButton() const { return supplementsBack_; }
  void setLeftItemsSupplementBackButton(bool s) { supplementsBack_ = s; changed(); }
  const std::string& prompt() const { return prompt_; }
  void setPrompt(const std::string& p) { prompt_ = p; }

  // Internal: the bar showing this item hears of its changes.
  void setBarInternal(const std::shared_ptr<NavigationBar>& bar) { bar_ = bar; }

 private:
  void changed();
  std::string title_;
  ViewRef titleView_;
  std::vector<BarButtonItemRef> left_, right_;
  BarButtonItemRef back_;
  bool hidesBack_ = false;
  bool supplementsBack_ = false;
  std::string prompt_;
  std::weak_ptr<NavigationBar> bar_;
};

class NavigationBar : public View {
 public:
  OBJC_CLASS(NavigationBar)
  NavigationBar() : NavigationBar(cg::Rect()) {}
  explicit NavigationBar(const cg::Rect& frame);

  static constexpr double kHeight = 44;

  const std::vector<NavigationItemRef>& items() const { return items_; }
  void setItems(std::vector<NavigationItemRef> items, bool animated = false);
  void pushNavigationItem(const NavigationItemRef& item, bool animated = false);
  NavigationItemRef popNavigationItemAnimated(bool animated = false);
  NavigationItemRef topItem() const { return items_.empty() ? nullptr : items_.back(); }
  NavigationItemRef backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2]; }

  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle s) { barStyle_ = s; }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool t) { translucent_ = t; }
  ColorRef barTintColor() const { return barTintColor_; }
  void setBarTintColor(const ColorRef& c);
  const ns::Dictionary& titleTextAttributes() const { return titleAttributes_; }
  void setTitleTextAttributes(const ns::Dictionary& a);
  ImageRef backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(const ImageRef& i) { backgroundImage_ = i; setNeedsDisplay(); }
  ImageRef shadowImage() const { return shadowImage_; }
  void setShadowImage(const ImageRef& i) { shadowImage_ = i; }

  // What a tap on the back button does (a navigation controller pops).
  void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }
  // The views now shown for the top item (for tests and hit testing).
  ButtonRef backButton() const { return backButton_; }
  LabelRef titleLabel() const { return titleLabel_; }

  cg::Size sizeThatFits(cg::Size size) const override { return {size.width > 0 ? size.width : bounds().size.width, kHeight}; }
  void layoutSubviews() override;
  void drawRect(const cg::Rect& rect) override;

  // Internal: an item changed.
  void itemChanged() { setNeedsLayout(); }

 private:
  std::vector<NavigationItemRef> items_;
  BarStyle barStyle_ = BarStyle::Default;
  bool translucent_ = true;
  ColorRef barTintColor_;
  ns::Dictionary titleAttributes_;
  ImageRef backgroundImage_, shadowImage_;
  std::function<void()> backAction_;
  ButtonRef backButton_;
  LabelRef titleLabel_;
  std::vector<ViewRef> shown_;
};

}  // namespace ui
