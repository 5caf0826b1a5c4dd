/*
 * Loads the three localized titles, makes the state label tappable so that a tap at rest starts
 * loading, and stretches the label over the footer. The refreshing title can be blanked instead of
 * shown.
 */
#include "ui/refresh/ZQRefreshAutoStateFooter.h"

#include "platform/ui/GestureRecognizer.h"
#include "ui/refresh/NSBundleZQRefresh.h"

void ZQRefreshAutoStateFooter::prepare() {
  ZQRefreshAutoFooter::prepare();
  labelLeftInset_ = ZQRefreshLabelLeftInset;
  setTitle(NSBundleZQRefresh::ZQ_localizedStringForKey(ZQRefreshAutoFooterIdleText), ZQRefreshStateIdle);
  setTitle(NSBundleZQRefresh::ZQ_localizedStringForKey(ZQRefreshAutoFooterRefreshingText), ZQRefreshStateRefreshing);
  setTitle(NSBundleZQRefresh::ZQ_localizedStringForKey(ZQRefreshAutoFooterNoMoreDataText), ZQRefreshStateNoMoreData);
  auto label = stateLabel();
  label->setUserInteractionEnabled(true);
  auto tap = std::make_shared<ui::TapGestureRecognizer>();
  // The handler captures a weak pointer: the label, a subview of this footer, holds the
  // recognizer, so a strong one would make a cycle back to the footer.
  std::weak_ptr<ZQRefreshAutoStateFooter> weak =
      std::static_pointer_cast<ZQRefreshAutoStateFooter>(sharedFromThis<ZQRefreshComponent>());
  tap->addHandler([weak](ui::GestureRecognizer&) {
    if (auto self = weak.lock()) self->stateLabelClick();
  });
  label->addGestureRecognizer(tap);
}

void ZQRefreshAutoStateFooter::stateLabelClick() {
  // Taps while refreshing or after no-more-data do nothing.
  if (state() == ZQRefreshStateIdle) beginRefreshing();
}

void ZQRefreshAutoStateFooter::setTitle(const std::optional<std::string>& title, ZQRefreshControlState state) {
  if (!title) return;
  titles_.setTitle(title, state);
  // The current state's title is shown again, so replacing it updates the label at once.
  titles_.show(*this, this->state());
}

void ZQRefreshAutoStateFooter::placeSubviews() {
  ZQRefreshAutoFooter::placeSubviews();
  auto label = stateLabel();
  if (label->constraints().empty()) label->setFrame(bounds());
}

void ZQRefreshAutoStateFooter::setState(ZQRefreshControlState newState) {
  if (newState == state()) return;
  ZQRefreshAutoFooter::setState(newState);
  // Blanked only while refreshing; any other state shows its stored title.
  if (refreshingTitleHidden_ && newState == ZQRefreshStateRefreshing) stateLabel()->setText("");
  else titles_.show(*this, newState);
}
