// CXRSubNameVC is the sub-account picker that ends every login: a user account holds up to ten
// sub-accounts ("小号") and the game is entered with one of them. It lists the logged-in user's
// sub-accounts, adds one (a name of 1 to 8 characters), hands the chosen one to its delegate
// (CXRSubNameVCDelegate) after dismissing itself, logs out, and links into the operator's box
// application (its activity and rebate pages), or the box's web page when the box is not
// installed.
//
// Layout: the "CXRSubNameVC" scene of the "ZQUserShow" storyboard; rows are CXRSubNameCell. The
// list is fetched once per presentation and replaced after each addition. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"
#include "ui/hud/sd_QVProgressHUD.h"
#include "usercenter/account/net/CXRSubNameModel.h"
#include "usercenter/account/net/NSObjectZQLoginAPI.h"
#include "usercenter/account/ui/ZQBaseVC.h"

class CXRSubNameVC : public ZQBaseVC,
                     public NSObjectZQLoginAPI,
                     public ui::TableViewDataSource,
                     public ui::TableViewDelegate {
 public:
  OBJC_CLASS(CXRSubNameVC)
  static constexpr const char* kStoryboardIdentifier = "CXRSubNameVC";
  static constexpr std::size_t kMaxSubNames = 10;
  static constexpr std::size_t kMaxNickNameLength = 8;  // characters (UTF-16 units)
  static constexpr double kRowHeight = 50;
  // The left margin of the middle panel on a landscape screen with a bottom safe area.
  static constexpr double kLandscapeSafeAreaMargin = 20;
  static constexpr const char* kAddTitle = "添加新小号";
  static constexpr const char* kAddPlaceholder = "名称不能超过8个字符";
  static constexpr const char* kCancelTitle = "取消";
  static constexpr const char* kConfirmTitle = "确认";
  static constexpr const char* kInvalidName = "请输入有效字符";
  static constexpr const char* kAddRefusedFormat = "小号%@";
  static constexpr const char* kActivityPage = "activityURL";
  static constexpr const char* kFanliPage = "fanliURL";

  // Looks, the user's name, the list set up, then the sub-account list request.
  void viewDidLoad() override;
  bool shouldAutorotate() const override { return false; }

  long tableViewNumberOfRowsInSection(const ui::TableViewRef& tableView, long section) override;
  ui::TableViewCellRef tableViewCellForRowAtIndexPath(const ui::TableViewRef& tableView,
                                                      const ui::IndexPath& indexPath) override;
  // With a delegate that takes the choice: dismisses the picker, then hands it the row's model.
  void tableViewDidSelectRowAtIndexPath(const ui::TableViewRef& tableView, const ui::IndexPath& indexPath) override;

  // The add button: an alert asking for the new sub-account's name.
  void addSubName();
  // Posts the name to "login/iosaddxiaohao" under an indicator; the answer replaces the list.
  void addSubNameWithNickName(const std::string& nickName);
  // The logout button: dismisses the picker, then tells the delegate. Nothing goes to the server.
  void loginOut();
  // The box application's activity and rebate pages ("kavoBox://activityURL", "kavoBox://fanliURL"),
  // or the box's web page for the channel when no application takes the box's scheme.
  void goToBoxActivity();
  void goToFanli();

  std::shared_ptr<objc::Object> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<objc::Object> delegate) { delegate_ = std::move(delegate); }
  // The login whose sub-accounts the picker lists and adds to, handed over as the picker is made
  // (before it is shown); once that login has ended (or with none given) it names nobody ("").
  void setLogin(ZQLoginTie login) { login_ = std::move(login); }
  const ZQLoginTie& login() const { return login_; }
  // The rows, in the server's order.
  std::vector<std::shared_ptr<CXRSubNameModel>>& dataSource() { return dataSource_; }
  const std::vector<std::shared_ptr<CXRSubNameModel>>& dataSource() const { return dataSource_; }
  void setDataSource(std::vector<std::shared_ptr<CXRSubNameModel>> models) { dataSource_ = std::move(models); }
  // The indicator while an addition runs; nullptr otherwise.
  std::shared_ptr<sd_QVProgressHUD> hud() const { return hud_; }

  // Outlets.
  ui::LabelRef nameL() const { return nameL_.lock(); }
  void setNameL(const ui::LabelRef& label) { nameL_ = label; }
  ui::TableViewRef tableView() const { return tableView_.lock(); }
  void setTableView(const ui::TableViewRef& table) { tableView_ = table; }
  ui::ButtonRef addBtn() const { return addBtn_.lock(); }
  void setAddBtn(const ui::ButtonRef& button) { addBtn_ = button; }
  ui::ViewRef viewTop() const { return viewTop_.lock(); }
  void setViewTop(const ui::ViewRef& view) { viewTop_ = view; }
  ui::ViewRef viewMid() const { return viewMid_.lock(); }
  void setViewMid(const ui::ViewRef& view) { viewMid_ = view; }
  ui::LayoutConstraintRef midLeft() const { return midLeft_.lock(); }
  void setMidLeft(const ui::LayoutConstraintRef& constraint) { midLeft_ = constraint; }

  // The box web page for a channel: the endpoint table's box page with "?ag=" and the channel.
  static std::string boxPageURL(const ns::Value& chanelid);
  // Opens a page of the box app ("kavoBox://" and the page key) when it is installed, else the
  // box web page for the player's channel.
  static void openBoxPage(const std::string& page);

 private:
  // Shows the models and hides the add button once the account holds its ten.
  void showList(std::vector<std::shared_ptr<CXRSubNameModel>> models);
  void hideHud();

  // The account of the picker's login while it lasts, else "".
  std::string account() const;

  std::weak_ptr<objc::Object> delegate_;
  ZQLoginTie login_;
  std::vector<std::shared_ptr<CXRSubNameModel>> dataSource_;
  std::shared_ptr<sd_QVProgressHUD> hud_;
  std::weak_ptr<ui::Label> nameL_;
  std::weak_ptr<ui::TableView> tableView_;
  std::weak_ptr<ui::Button> addBtn_;
  std::weak_ptr<ui::View> viewTop_;
  std::weak_ptr<ui::View> viewMid_;
  std::weak_ptr<ui::LayoutConstraint> midLeft_;
};
