// ui::ScrollView shows a window onto larger content: the content offset is the origin of its
// bounds, moved by dragging (its own pan recogniser) within the content size and insets, with
// a rubber band past the edges when it bounces and a spring back when let go. A delegate hears
// scrolling, the drag beginning and ending, and animated scrolls finishing. There is no momentum
// after the finger lifts: scrolling stops where it was let go (or springs back into range).
#pragma once

#include <memory>

#include "platform/foundation/Progress.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

namespace ui {

class ScrollView;
using ScrollViewRef = std::shared_ptr<ScrollView>;

enum class ScrollViewKeyboardDismissMode { None = 0, OnDrag = 1, Interactive = 2 };
enum class ScrollViewIndicatorStyle { Default = 0, Black = 1, White = 2 };

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(const ScrollViewRef& scrollView) {}
  virtual void scrollViewWillBeginDragging(const ScrollViewRef& scrollView) {}
  virtual void scrollViewWillEndDragging(const ScrollViewRef& scrollView, cg::Point velocity, cg::Point* targetContentOffset) {}
  virtual void scrollViewDidEndDragging(const ScrollViewRef& scrollView, bool willDecelerate) {}
  virtual void scrollViewWillBeginDecelerating(const ScrollViewRef& scrollView) {}
  virtual void scrollViewDidEndDecelerating(const ScrollViewRef& scrollView) {}
  virtual void scrollViewDidEndScrollingAnimation(const ScrollViewRef& scrollView) {}
  virtual bool scrollViewShouldScrollToTop(const ScrollViewRef& scrollView) { return true; }
  virtual void scrollViewDidScrollToTop(const ScrollViewRef& scrollView) {}
};

class ScrollView : public View {
 public:
  OBJC_CLASS(ScrollView)
  ScrollView() : ScrollView(cg::Rect()) {}
  explicit ScrollView(const cg::Rect& frame);

  cg::Point contentOffset() const { return bounds().origin; }
  void setContentOffset(cg::Point offset);
  // Animated: the offset changes at once, the delegate hears the end of the scrolling animation
  // after its duration on the platform clock.
  void setContentOffset(cg::Point offset, bool animated);
  cg::Size contentSize() const { return contentSize_; }
  void setContentSize(cg::Size size);
  EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(const EdgeInsets& insets);
  EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
  void setScrollIndicatorInsets(const EdgeInsets& e) { indicatorInsets_ = e; }
  bool bounces() const { return bounces_; }
  void setBounces(bool b) { bounces_ = b; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool e);
  bool isPagingEnabled() const { return pagingEnabled_; }
  void setPagingEnabled(bool p) { pagingEnabled_ = p; }
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool s) { showsVertical_ = s; }
  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  void setShowsHorizontalScrollIndicator(bool s) { showsHorizontal_ = s; }
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool s) { scrollsToTop_ = s; }
  bool delaysContentTouches() const { return delaysContentTouches_; }
  void setDelaysContentTouches(bool d) { delaysContentTouches_ = d; }
  bool canCancelContentTouches() const { return canCancelContentTouches_; }
  void setCanCancelContentTouches(bool c) { canCancelContentTouches_ = c; }
  bool isDirectionalLockEnabled() const { return directionalLock_; }
  void setDirectionalLockEnabled(bool d) { directionalLock_ = d; }
  double decelerationRate() const { return decelerationRate_; }
  void setDecelerationRate(double r) { decelerationRate_ = r; }
  ScrollViewKeyboardDismissMode keyboardDismissMode() const { return keyboardDismissMode_; }
  void setKeyboardDismissMode(ScrollViewKeyboardDismissMode m) { keyboardDismissMode_ = m; }
  ScrollViewIndicatorStyle indicatorStyle() const { return indicatorStyle_; }
  void setIndicatorStyle(ScrollViewIndicatorStyle s) { indicatorStyle_ = s; }

  bool isTracking() const { return tracking_; }
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }

  std::shared_ptr<PanGestureRecognizer> panGestureRecognizer();
  void scrollRectToVisible(const cg::Rect& rect, bool animated);
  void flashScrollIndicators() {}
  // The smallest and largest offsets the content allows (insets included).
  cg::Point minimumContentOffset() const;
  cg::Point maximumContentOffset() const;

  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<ScrollViewDelegate>& d) { delegate_ = d; }

  // Key-value observation of the scrolling state, for those (the refresh controls) that follow a
  // list as it moves: "contentOffset", "contentSize", "contentInset", "dragging" and
  // "panGestureRecognizer.state" (the drag's recogniser, heard before the scroll view acts on the
  // new state, so a release is seen at the offset where the finger let go). Changes carry the old
  // and new values boxed the platform's way: "{x, y}" points, "{w, h}" sizes, "{t, l, b, r}"
  // insets, numbers for the drag flag and the recogniser state. Observers run on the main thread.
  int addObserver(const std::string& keyPath, ns::KeyValueObservingOptions options,
                  ns::KeyValueObservers::Handler handler);
  void removeObserver(int token);
  // Announces a change of a property others keep on the scroll view (an associated value, say)
  // to its observers: before the change to those that asked for prior notifications, after it
  // to all.
  void willChangeValueForKey(const std::string& key, const ns::Value& oldValue);
  void didChangeValueForKey(const std::string& key, const ns::Value& oldValue, const ns::Value& newValue);

  void didMoveToWindow() override;
  void setBounds(const cg::Rect& bounds) override;

 protected:
  virtual void didScroll(cg::Point oldOffset);
  void notify(const std::string& key, const ns::Value& oldValue, const ns::Value& newValue);

 private:
  void handlePan(GestureRecognizer& recognizer);
  bool scrollsHorizontally() const;
  bool scrollsVertically() const;
  cg::Point clamp(cg::Point p) const;

  cg::Size contentSize_;
  EdgeInsets contentInset_, indicatorInsets_;
  bool bounces_ = true;
  bool alwaysBounceVertical_ = false;
  bool alwaysBounceHorizontal_ = false;
  bool scrollEnabled_ = true;
  bool pagingEnabled_ = false;
  bool showsVertical_ = true;
  bool showsHorizontal_ = true;
  bool scrollsToTop_ = true;
  bool delaysContentTouches_ = true;
  bool canCancelContentTouches_ = true;
  bool directionalLock_ = false;
  double decelerationRate_ = 0.998;
  ScrollViewKeyboardDismissMode keyboardDismissMode_ = ScrollViewKeyboardDismissMode::None;
  ScrollViewIndicatorStyle indicatorStyle_ = ScrollViewIndicatorStyle::Default;
  bool tracking_ = false, dragging_ = false, decelerating_ = false;
  cg::Point dragStart_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  std::weak_ptr<ScrollViewDelegate> delegate_;
  ns::KeyValueObservers observers_;
  GestureRecognizerState reportedPanState_ = GestureRecognizerState::Possible;
};

}  // namespace ui
