// ZQNoticeVC is the login announcement: a read-only text with a close button, shown by the login
// form after a login, before the sub-accounts (scene "ZQNoticeVC" of the "ZQUserShow" storyboard).
#pragma once

#include <memory>

#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "usercenter/account/screens/ZQNoticeVCInterface.h"

class ZQNoticeVC : public ui::ViewController, public ZQNoticeVCInterface {
 public:
  OBJC_CLASS(ZQNoticeVC)
  void viewDidLoad() override;
  std::shared_ptr<ui::TextView> textView() const override { return textViewOutlet.lock(); }
  void setNoticeHiddenBlock(NoticeHiddenBlock block) override { noticeHiddenBlock_ = std::move(block); }
  const NoticeHiddenBlock& noticeHiddenBlock() const { return noticeHiddenBlock_; }
  // The close button: runs the block when there is one, nothing else.
  void doCloseBtnClick();

  std::weak_ptr<ui::TextView> textViewOutlet;

 private:
  NoticeHiddenBlock noticeHiddenBlock_;
};
