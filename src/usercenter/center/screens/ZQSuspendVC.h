// ZQSuspendVC is the user center the floating ball opens over the game: a side panel with a
// content area and a bottom bar of five buttons, each showing one child screen (home, server
// openings, welfare, trades, service). Red dots tell of news and of gift packs or coupons the
// player has not seen yet. It relays the home tab's account switch to the ball as a logout and
// gives the ball back when it closes. It belongs to the login it was opened under, which it
// hands to its tabs: once that login ends it closes, asks for no counts and its late answers
// show nothing.
#pragma once

#include <functional>
#include <memory>

#include "net/http/SDPHTTPSessionManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewController.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/center/screens/ZQCentreLogin.h"

class ZQSuspendVC : public ui::ViewController, public ZQCentreLogin {
 public:
  OBJC_CLASS(ZQSuspendVC)
  static constexpr long kFirstTabTag = 10;
  static constexpr long kWelfareTag = 12;
  static constexpr int kTabCount = 5;
  // Child screens' storyboard identifiers, by bar button tag - 10.
  static constexpr const char* kChildIdentifiers[kTabCount] = {"ZQSuHomeVC", "ZQSuKaiFuVC", "ZQSuWelfareVC",
                                                              "ZQSuTradeVC", "ZQSuServiceVC"};

  void viewDidLoad() override;
  bool shouldAutorotate() const override { return false; }

  void setLoginOutBlock(std::function<void()> block) { loginOutBlock_ = std::move(block); }
  const std::function<void()>& loginOutBlock() const { return loginOutBlock_; }
  // The login the centre is opened under (before its view loads); when it ends, the centre closes.
  void setLogin(ZQLoginTie login) override;
  ZQLoginTie login() const override { return login_; }

  void btnClick(const std::shared_ptr<ui::Button>& sender);
  void goBackGameVC();
  // Gives the ball back and closes.
  void hiddenHelperVC();
  void recordScreenStatus();
  void setScreenFlag(int flag);
  int screenFlag() const { return screenFlag_; }
  // The screen turns: landscape when the new width is larger.
  void viewWillTransitionToSize(cg::Size size);
  void showRedCount();
  void addChildVcs();

  bool isX() const { return isX_; }
  std::shared_ptr<ui::Button> chooseBtn() const { return chooseBtn_; }
  std::shared_ptr<SDPHTTPSessionManager> manager();
  long suHomeCount() const { return suHomeCount_; }
  long suGiftCount() const { return suGiftCount_; }
  long suCouponCount() const { return suCouponCount_; }

  // Outlets.
  std::weak_ptr<ui::LayoutConstraint> top, left, width, bottomH;
  std::weak_ptr<ui::View> tempView, bottomView;
  std::weak_ptr<ui::Button> homeBtn;
  std::weak_ptr<ui::ImageView> homeRed, welfareRed;

 private:
  int screenFlag_ = 1;
  bool isX_ = false;
  std::shared_ptr<ui::Button> chooseBtn_;
  std::shared_ptr<SDPHTTPSessionManager> manager_;
  long suHomeCount_ = 0, suGiftCount_ = 0, suCouponCount_ = 0;
  ui::ViewRef addView_;
  std::function<void()> loginOutBlock_;
  ZQLoginTie login_;
  ZQLoginTie::EndWatch loginWatch_;
};
