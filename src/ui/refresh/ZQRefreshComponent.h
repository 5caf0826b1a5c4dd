// ZQRefreshComponent is the base of every pull-to-refresh header and load-more footer: put into a
// scroll view it attaches itself (its width, x 0, vertical bouncing, the scroll view's inset as
// the original one), follows the scroll view's offset, content size and drag state, keeps the
// control's state, lets its alpha follow how far it was pulled, and delivers the refreshing
// callback (a block, a target and action, or both) later on the main queue. It draws nothing:
// subclasses react to the hooks.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/ScrollView.h"
#include "ui/refresh/ZQRefreshConst.h"

class ZQRefreshComponent : public ui::View {
 public:
  using Block = std::function<void()>;

  // A new control of type T (plain init): made, prepared, then put in state 1.
  template <class T>
  static std::shared_ptr<T> make(const cg::Rect& frame = {}) {
    auto control = std::make_shared<T>(frame);
    control->initialize();
    return control;
  }

  explicit ZQRefreshComponent(const cg::Rect& frame) : ui::View(frame) {}
  ~ZQRefreshComponent() override;

  // ---- callbacks ----
  const Block& refreshingBlock() const { return refreshingBlock_; }
  void setRefreshingBlock(Block block) { refreshingBlock_ = std::move(block); }
  objc::ObjectRef refreshingTarget() const { return refreshingTarget_.lock(); }
  const std::string& refreshingAction() const { return refreshingAction_; }
  // The action is a selector taking one object ("loadNewData" or "loadNewData:"); it receives
  // the control.
  void setRefreshingTarget(const objc::ObjectRef& target, const std::string& action);
  const Block& beginRefreshingCompletionBlock() const { return beginCompletion_; }
  void setBeginRefreshingCompletionBlock(Block block) { beginCompletion_ = std::move(block); }
  const Block& endRefreshingCompletionBlock() const { return endCompletion_; }
  void setEndRefreshingCompletionBlock(Block block) { endCompletion_ = std::move(block); }

  // ---- state ----
  ZQRefreshControlState state() const { return state_; }
  // Stores the state and asks for layout on the main queue; subclasses react after calling it.
  virtual void setState(ZQRefreshControlState state);
  void beginRefreshing();
  void beginRefreshingWithCompletionBlock(Block block);
  virtual void endRefreshing();
  void endRefreshingWithCompletionBlock(Block block);
  bool isRefreshing() const { return state_ == ZQRefreshStateRefreshing || state_ == ZQRefreshStateWillRefresh; }

  // ---- the scroll view ----
  ui::EdgeInsets scrollViewOriginalInset() const { return originalInset_; }
  std::shared_ptr<ui::ScrollView> scrollView() const { return scrollView_.lock(); }

  // ---- alpha ----
  double pullingPercent() const { return pullingPercent_; }
  virtual void setPullingPercent(double percent);
  bool isAutomaticallyChangeAlpha() const { return automaticallyChangeAlpha_; }
  void setAutomaticallyChangeAlpha(bool automatic);
  // Older names.
  bool isAutoChangeAlpha() const { return isAutomaticallyChangeAlpha(); }
  void setAutoChangeAlpha(bool automatic) { setAutomaticallyChangeAlpha(automatic); }

  // ---- view ----
  void layoutSubviews() override;
  void willMoveToSuperview(const ui::ViewRef& newSuperview) override;
  void drawRect(const cg::Rect& rect) override;

 protected:
  // prepare, then state 1; called once by make().
  void initialize();
  // One-time setup; overrides call the superclass first.
  virtual void prepare();
  // Lays out the subviews; overrides call the superclass first.
  virtual void placeSubviews() {}
  virtual void scrollViewContentOffsetDidChange(const ns::Dictionary& change) {}
  virtual void scrollViewContentSizeDidChange(const ns::Dictionary& change) {}
  virtual void scrollViewPanStateDidChange(const ns::Dictionary& change) {}
  // Delivers the callbacks on the main queue: block, target/action, begin completion.
  void executeRefreshingCallback();
  void setScrollViewOriginalInset(const ui::EdgeInsets& inset) { originalInset_ = inset; }
  // Where the three observed keys arrive.
  void observeValueForKeyPath(const std::string& keyPath, const ns::Dictionary& change);

  friend class UIScrollViewZQRefresh;

 private:
  void addObservers();
  void removeObservers();

  Block refreshingBlock_;
  std::weak_ptr<objc::Object> refreshingTarget_;
  std::string refreshingAction_;
  Block beginCompletion_;
  Block endCompletion_;
  // No state before initialize() puts it in 1, so that every override hears that first change.
  ZQRefreshControlState state_ = static_cast<ZQRefreshControlState>(0);
  ui::EdgeInsets originalInset_;
  std::weak_ptr<ui::ScrollView> scrollView_;
  // The scroll view the observers are registered on, and their tokens.
  std::weak_ptr<ui::ScrollView> observed_;
  std::vector<int> observerTokens_;
  double pullingPercent_ = 0;
  bool automaticallyChangeAlpha_ = false;
};

// Reads the "old" or "new" point of a change (the zero point when absent).
cg::Point ZQRefreshChangePoint(const ns::Dictionary& change, const char* key);
// The recogniser state in a pan-state change ("new"), or -1 when absent.
long ZQRefreshChangeState(const ns::Dictionary& change);
