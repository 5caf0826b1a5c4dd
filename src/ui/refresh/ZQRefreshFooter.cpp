/*
 * Base behaviour of load-more footers: prepare gives the footer its height, and placing it in a
 * table or collection view installs a reload hook on that view. On each reload, a footer with
 * automatic hiding turned on hides itself when the view has no data and shows itself otherwise.
 */
#include "ui/refresh/ZQRefreshFooter.h"

#include "platform/ui/CollectionView.h"
#include "platform/ui/TableView.h"
#include "ui/refresh/UIScrollViewZQRefresh.h"
#include "ui/refresh/ZQRefreshExtensions.h"

void ZQRefreshFooter::prepare() {
  ZQRefreshComponent::prepare();
  UIViewZQExtension::setZQ_h(*this, ZQRefreshFooterHeight);
  // Automatic hiding is off by default, so footers stay visible on empty reloads unless turned on.
  automaticallyHidden_ = false;
}

void ZQRefreshFooter::willMoveToSuperview(const ui::ViewRef& newSuperview) {
  ZQRefreshComponent::willMoveToSuperview(newSuperview);
  auto scroll = std::dynamic_pointer_cast<ui::ScrollView>(newSuperview);
  if (!scroll) return;
  // Scroll views other than table and collection views get no reload hook.
  if (!std::dynamic_pointer_cast<ui::TableView>(scroll) && !std::dynamic_pointer_cast<ui::CollectionView>(scroll)) return;
  // The hook holds the footer weakly, so the scroll view never keeps it alive.
  std::weak_ptr<ZQRefreshFooter> weak = std::static_pointer_cast<ZQRefreshFooter>(sharedFromThis<ZQRefreshComponent>());
  UIScrollViewZQRefresh::setZQ_reloadDataBlock(*scroll, [weak](long totalDataCount) {
    auto self = weak.lock();
    // A total of 0 hides the footer, and any other count shows it again.
    if (self && self->automaticallyHidden_) self->setHidden(totalDataCount == 0);
  });
}

void ZQRefreshFooter::endRefreshingWithNoMoreData() { setState(ZQRefreshStateNoMoreData); }
