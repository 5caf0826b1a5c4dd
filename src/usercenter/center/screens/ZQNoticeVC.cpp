/*
 * Fills the announcement screen and exposes its text outlet and close action by name, so the
 * storyboard scene can connect them.
 */
#include "usercenter/center/screens/ZQNoticeVC.h"

#include "platform/ui/Action.h"

// Made read-only once the view has loaded, so the announcement can be scrolled but not typed into.
void ZQNoticeVC::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  if (auto text = textView()) text->setEditable(false);
}

// Passes the screen itself to the block; with no block set, a tap does nothing.
void ZQNoticeVC::doCloseBtnClick() {
  if (noticeHiddenBlock_) noticeHiddenBlock_(sharedFromThis<ZQNoticeVC>());
}

OBJC_REGISTER(ZQNoticeVC, UIViewController) { cls.property("textView", &ZQNoticeVC::textViewOutlet); }

UI_METHODS(ZQNoticeVC) { methods.add("doCloseBtnClick", &ZQNoticeVC::doCloseBtnClick); }
