/*
 * Holds what every refresh control shares: attaching to a scroll view, observing it, the state and
 * the refreshing callbacks. willMoveToSuperview attaches it and registers observers for the
 * offset, content size and pan state; each change arrives in observeValueForKeyPath, which hands
 * it to the subclass hooks. beginRefreshing and endRefreshing go through the virtual setState, so
 * subclass overrides run. The control must be owned by a shared_ptr, since setState, addObservers
 * and the callbacks call sharedFromThis.
 */
#include "ui/refresh/ZQRefreshComponent.h"

#include "platform/dispatch/Queue.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Action.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/RuntimeSupport.h"
#include "ui/refresh/ZQRefreshExtensions.h"

ZQRefreshComponent::~ZQRefreshComponent() {
  // Tokens are removed only while the observed scroll view still exists.
  if (auto s = observed_.lock())
    for (int token : observerTokens_) s->removeObserver(token);
}

void ZQRefreshComponent::initialize() {
  prepare();
  // Runs after prepare so every override sees the change from 0 to Idle.
  setState(ZQRefreshStateIdle);
}

void ZQRefreshComponent::prepare() {
  setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
  setBackgroundColor(ui::Color::clearColor());
}

void ZQRefreshComponent::layoutSubviews() {
  placeSubviews();
  ui::View::layoutSubviews();
}

void ZQRefreshComponent::willMoveToSuperview(const ui::ViewRef& newSuperview) {
  ui::View::willMoveToSuperview(newSuperview);
  if (!newSuperview) {
    removeObservers();
    return;
  }
  auto scroll = std::dynamic_pointer_cast<ui::ScrollView>(newSuperview);
  // Moved out of its list into some other view, it stops following the list.
  removeObservers();
  if (!scroll) return;
  // Spans the scroll view's full width from x 0.
  UIViewZQExtension::setZQ_w(*this, UIViewZQExtension::ZQ_w(*scroll));
  UIViewZQExtension::setZQ_x(*this, 0);
  scrollView_ = scroll;
  scroll->setAlwaysBounceVertical(true);
  // The inset at attach time becomes the baseline that headers restore.
  originalInset_ = scroll->contentInset();
  addObservers();
}

void ZQRefreshComponent::drawRect(const cg::Rect& rect) {
  ui::View::drawRect(rect);
  // WillRefresh is set by beginRefreshing while off screen; being drawn means being on screen, so
  // the refresh starts here.
  if (state_ == ZQRefreshStateWillRefresh) setState(ZQRefreshStateRefreshing);
}

void ZQRefreshComponent::addObservers() {
  auto scroll = scrollView_.lock();
  if (!scroll) return;
  // The handler holds the control weakly, so the scroll view's observers never keep it alive.
  std::weak_ptr<ZQRefreshComponent> weak = sharedFromThis<ZQRefreshComponent>();
  auto handler = [weak](const std::string& keyPath, const ns::Dictionary& change) {
    if (auto self = weak.lock()) self->observeValueForKeyPath(keyPath, change);
  };
  ns::KeyValueObservingOptions options = ns::NSKeyValueObservingOptionNew | ns::NSKeyValueObservingOptionOld;
  for (const char* key : {ZQRefreshKeyPathContentOffset, ZQRefreshKeyPathContentSize, ZQRefreshKeyPathPanState})
    observerTokens_.push_back(scroll->addObserver(key, options, handler));
  // Remembered apart from scrollView_, so removal always targets the view the tokens belong to.
  observed_ = scroll;
}

void ZQRefreshComponent::removeObservers() {
  if (auto s = observed_.lock())
    for (int token : observerTokens_) s->removeObserver(token);
  observerTokens_.clear();
  observed_.reset();
}

void ZQRefreshComponent::observeValueForKeyPath(const std::string& keyPath, const ns::Dictionary& change) {
  // With interaction disabled every change is ignored, content size included.
  if (!isUserInteractionEnabled()) return;
  // Content size changes count even while the control is hidden (a footer places itself).
  if (keyPath == ZQRefreshKeyPathContentSize) scrollViewContentSizeDidChange(change);
  if (isHidden()) return;
  if (keyPath == ZQRefreshKeyPathContentOffset) scrollViewContentOffsetDidChange(change);
  else if (keyPath == ZQRefreshKeyPathPanState) scrollViewPanStateDidChange(change);
}

void ZQRefreshComponent::setRefreshingTarget(const objc::ObjectRef& target, const std::string& action) {
  refreshingTarget_ = target;
  refreshingAction_ = action;
}

void ZQRefreshComponent::setState(ZQRefreshControlState state) {
  UI_ASSERT_MAIN();
  state_ = state;
  auto self = sharedFromThis<ZQRefreshComponent>();
  // Layout waits for a later main-queue turn, after the whole chain of setState overrides has
  // finished.
  dispatch::async(dispatch::main(), [self] { self->setNeedsLayout(); });
}

void ZQRefreshComponent::beginRefreshing() {
  UI_ASSERT_MAIN();
  // Alpha returns to 1 even if automatic alpha had faded the control.
  ui::View::animateWithDuration(ZQRefreshFastAnimationDuration, [this] { setAlpha(1.0); });
  // Set directly, so setPullingPercent's alpha change is skipped.
  pullingPercent_ = 1.0;
  // Off screen and not yet refreshing, it waits in WillRefresh and asks to be drawn; if it is
  // already refreshing nothing changes.
  if (window()) {
    setState(ZQRefreshStateRefreshing);
  } else if (state_ != ZQRefreshStateRefreshing) {
    // Refreshes once it is drawn, that is once it is on screen.
    setState(ZQRefreshStateWillRefresh);
    setNeedsDisplay();
  }
}

void ZQRefreshComponent::beginRefreshingWithCompletionBlock(Block block) {
  beginCompletion_ = std::move(block);
  beginRefreshing();
}

void ZQRefreshComponent::endRefreshing() { setState(ZQRefreshStateIdle); }

void ZQRefreshComponent::endRefreshingWithCompletionBlock(Block block) {
  endCompletion_ = std::move(block);
  endRefreshing();
}

void ZQRefreshComponent::setAutomaticallyChangeAlpha(bool automatic) {
  automaticallyChangeAlpha_ = automatic;
  if (isRefreshing()) return;
  // For example, automatic alpha with pullingPercent 0.4 gives alpha 0.4, and turning it off gives
  // 1.
  setAlpha(automatic ? pullingPercent_ : 1.0);
}

void ZQRefreshComponent::setPullingPercent(double percent) {
  pullingPercent_ = percent;
  // While refreshing the alpha stays as it is, though the percent is still stored.
  if (isRefreshing()) return;
  // The percent is used as given, with no clamping.
  if (automaticallyChangeAlpha_) setAlpha(percent);
}

void ZQRefreshComponent::executeRefreshingCallback() {
  auto self = sharedFromThis<ZQRefreshComponent>();
  // Runs in a later main-queue turn in this order: block, target and action, then the begin
  // completion; the captured pointer keeps the control alive until then.
  dispatch::async(dispatch::main(), [self] {
    if (self->refreshingBlock_) self->refreshingBlock_();
    if (auto target = self->refreshingTarget_.lock()) {
      // The target is held weakly; a released target, an empty action or one the target does not
      // answer is skipped.
      if (!self->refreshingAction_.empty() && ui::respondsToSelector(*target, self->refreshingAction_))
        ui::performSelector(*target, self->refreshingAction_, {ns::Value(std::static_pointer_cast<objc::Object>(self))});
    }
    if (self->beginCompletion_) self->beginCompletion_();
  });
}

cg::Point ZQRefreshChangePoint(const ns::Dictionary& change, const char* key) {
  cg::Point p;
  // The point starts default-constructed and stays so when the key is missing or holds no point.
  ui::detail::Boxing<cg::Point>::unbox(change.objectForKey(key), p);
  return p;
}

long ZQRefreshChangeState(const ns::Dictionary& change) {
  const ns::Value state = change.objectForKey("new");  // the number lives inside the value
  // -1 when "new" holds no number.
  return state.number() ? static_cast<long>(state.number()->longLongValue()) : -1;
}
