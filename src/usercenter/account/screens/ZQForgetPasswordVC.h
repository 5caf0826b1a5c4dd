// ZQForgetPasswordVC is the password-recovery screen: the user-center server's recovery page in
// a full-size web view under the navigation bar. The page does the recovery itself; the app takes
// nothing back from it. Back pops the screen at once. Its layout is the "ZQForgetPasswordVC"
// scene of the "ZQUserShow" storyboard.
#pragma once

#include <memory>

#include "platform/web/WebView.h"
#include "usercenter/account/ui/ZQBaseVC.h"

class ZQForgetPasswordVC : public ZQBaseVC {
 public:
  OBJC_CLASS(ZQForgetPasswordVC)
  static constexpr const char* kTitle = "忘记密码";

  void viewWillAppear(bool animated) override;
  // Titles the bar and loads the recovery page.
  void viewDidLoad() override;
  // Pops the navigation controller without animation.
  void popAction() override;

  // The outlet.
  std::shared_ptr<ui::WebView> web() const { return web_.lock(); }
  void setWeb(const std::shared_ptr<ui::WebView>& web) { web_ = web; }

 private:
  std::weak_ptr<ui::WebView> web_;
};
