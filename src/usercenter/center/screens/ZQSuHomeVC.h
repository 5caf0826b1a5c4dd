// ZQSuHomeVC is the user center's first tab: the player's name, avatar and balances, the
// real-name button, the latest three news items, an activity line, a rebate text that expands,
// links into the operator's box app (or its download page), the user page and the account
// switch, which the container turns into a logout. The tab belongs to the login it was opened
// under: once that login ends it asks for nothing more and its late answers change nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/http/SDPHTTPSessionManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/center/screens/ZQCentreLogin.h"
#include "usercenter/center/screens/ZQSuHomeMsgModel.h"

class CXRRealNameView;

class ZQSuHomeVC : public ui::ViewController,
                   public ui::TableViewDataSource,
                   public ui::TableViewDelegate,
                   public ZQCentreLogin {
 public:
  OBJC_CLASS(ZQSuHomeVC)
  // The login of the user centre it is a tab of (before its view loads).
  void setLogin(ZQLoginTie login) override { login_ = std::move(login); }
  ZQLoginTie login() const override { return login_; }
  static constexpr const char* kAvatarPlaceholder = "ZQ_Helper_UserIcon.png";
  static constexpr const char* kNewsTitle = "消息详情";
  static constexpr const char* kActivityTitle = "专属活动";
  // The rebate block: collapsed text height, block height and scroll content height.
  static constexpr double kFanliCollapsed = 47;
  static constexpr double kMidViewHeight = 160;
  static constexpr double kContentHeight = 597;
  static constexpr double kFanliTextWidth = 270;
  static constexpr double kFanliFontSize = 13;
  ~ZQSuHomeVC() override;

  void viewDidLoad() override;
  void setLoginOutBlock(std::function<void()> block) { loginOutBlock_ = std::move(block); }

  void loadData();
  void loadMsgData();
  void initUIWithData(const ns::Value& data);
  // Lays the rebate block out for a text of this height (collapsed when it is taller than 47).
  void layoutRebate(double realHeight);
  void checkFanli(const std::shared_ptr<ui::Button>& sender);
  void loadWebVcWithUrl(const std::string& url, const std::string& name);
  void loadMsgVC();
  void goToBoxWithKey(const std::string& key);

  // Storyboard actions.
  void doRzBtnClick();
  void goToGoldStore();
  void goToFanli();
  void getGoldCoin();
  void goToActivityVC();
  void doMore();
  void changeUser();
  void goToUserVC();
  void RzUpdated();
  void realNameViewResponse();

  std::shared_ptr<ui::TableView> tableView();
  std::shared_ptr<SDPHTTPSessionManager> manager();
  std::shared_ptr<ui::View> coverView();
  std::shared_ptr<CXRRealNameView> rzView();
  const ns::Value& data() const { return data_; }
  const std::vector<std::shared_ptr<ZQSuHomeMsgModel>>& msgData() const { return msgData_; }
  double realHeight() const { return realHeight_; }

  long tableViewNumberOfRowsInSection(const ui::TableViewRef& tableView, long section) override;
  ui::TableViewCellRef tableViewCellForRowAtIndexPath(const ui::TableViewRef& tableView,
                                                      const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(const ui::TableViewRef& tableView, const ui::IndexPath& indexPath) override;

  // Outlets.
  std::weak_ptr<ui::ScrollView> scrollView;
  std::weak_ptr<ui::View> bottomView;
  std::weak_ptr<ui::Label> nameL, ptbL, djqL, activityL, fanliL;
  std::weak_ptr<ui::Button> userBtn, checkBtn, moreBtn, rzBtn;
  // The avatar's side in points, as the screen's layout gives it.
  static constexpr double kAvatarSide = 60;
  std::weak_ptr<ui::LayoutConstraint> fanH, midViewH;

 private:
  void setContentHeight(double height);
  double realHeight_ = 0;
  ZQLoginTie login_;
  std::function<void()> loginOutBlock_;
  std::shared_ptr<ui::TableView> tableView_;
  std::shared_ptr<SDPHTTPSessionManager> manager_;
  ns::Value data_;
  std::vector<std::shared_ptr<ZQSuHomeMsgModel>> msgData_;
  std::shared_ptr<ui::View> coverView_;
  std::shared_ptr<CXRRealNameView> rzView_;
  std::shared_ptr<objc::Object> observer_;
};
