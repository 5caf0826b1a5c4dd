/*
 * Rounds the result card's corners once its nib loads, and routes its two buttons to the pay
 * center's handlers with the card's outcome; a button whose handler is unset does nothing.
 */
#include "usercenter/pay/screens/ZQPayNoticeView.h"

#include "platform/ui/Action.h"
#include "platform/ui/RuntimeSupport.h"

void ZQPayNoticeView::awakeFromNib() {
  ui::View::awakeFromNib();
  layer()->setCornerRadius(5);
  layer()->setMasksToBounds(true);
}

void ZQPayNoticeView::doCancel() {
  if (!goToGameBlock) return;
  removeFromSuperview();
  // The handler closes the pay center, which may let this card go.
  Block block = goToGameBlock;
  block(payError, payStatus);
}

void ZQPayNoticeView::doGo() {
  if (!goToApplyBlock) return;
  // A copy runs, so the handler stays alive even if running it releases the card.
  Block block = goToApplyBlock;
  block(payError, payStatus);
}

OBJC_REGISTER(ZQPayNoticeView, UIView) {
  ui::detail::accessor(cls, "statusL", &ZQPayNoticeView::statusL, &ZQPayNoticeView::setStatusL);
}

UI_METHODS(ZQPayNoticeView) {
  methods.add("doCancel:", &ZQPayNoticeView::doCancel);
  methods.add("doGo:", &ZQPayNoticeView::doGo);
}
