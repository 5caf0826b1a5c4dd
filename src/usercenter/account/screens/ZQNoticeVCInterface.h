// The announcement screen ("ZQNoticeVC" of the storyboard "ZQUserShow") belongs to the pay and
// user-centre side of the SDK, which builds on this library. Its controller class implements this
// interface so the login form can fill it and learn when it closes.
#pragma once

#include <functional>
#include <memory>

namespace ui {
class TextView;
class ViewController;
}  // namespace ui

class ZQNoticeVCInterface {
 public:
  using NoticeHiddenBlock = std::function<void(const std::shared_ptr<ui::ViewController>& notice)>;

  virtual ~ZQNoticeVCInterface() = default;
  // The announcement's text (not editable).
  virtual std::shared_ptr<ui::TextView> textView() const = 0;
  // Called by the close button with the controller.
  virtual void setNoticeHiddenBlock(NoticeHiddenBlock block) = 0;
};
