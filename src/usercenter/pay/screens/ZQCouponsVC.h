// ZQCouponsVC is the coupon picker over the pay center: it asks the user-center server for the
// player's coupons that fit the order amount, shows them as cards (ZQCouponsCell) and hands the
// chosen one to couponsBlock as it closes. A refused or failed request leaves the list empty.
// The picker belongs to the login it was opened under: once that login ends it asks for nothing
// and a late answer adds no coupon.
// Its layout is the "ZQCouponsVC" scene of the "ZQNewPayVC" storyboard. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/TableView.h"
#include "usercenter/account/net/NetWorkManager.h"
#include "usercenter/account/session/ZQLoginTie.h"
#include "usercenter/pay/screens/ZQCouponsModel.h"

class ZQCouponsVC : public ui::ViewController, public ui::TableViewDataSource {
 public:
  OBJC_CLASS(ZQCouponsVC)
  static constexpr const char* kStoryboardIdentifier = "ZQCouponsVC";
  static constexpr double kRowHeight = 100;

  // The login the picker asks for: the pay center's entry's. A picker given none asks for
  // nobody's coupons.
  void setLogin(ZQLoginTie login) { login_ = std::move(login); }
  void viewDidLoad() override;
  bool shouldAutorotate() const override { return false; }
  // Posts "pay/getcoupons" for the order amount; usable answers fill the list.
  void loadData();
  // The close button.
  void doCancel();
  // The box app ("kavoBox://"), or its download page for the channel; then closes.
  void goToGameBox();

  long tableViewNumberOfRowsInSection(const ui::TableViewRef& tableView, long section) override;
  ui::TableViewCellRef tableViewCellForRowAtIndexPath(const ui::TableViewRef& tableView,
                                                      const ui::IndexPath& indexPath) override;

  std::shared_ptr<ui::TableView> tableView();
  std::shared_ptr<NetWorkManager> manager();

  std::string money;
  std::function<void(const std::shared_ptr<ZQCouponsModel>&)> couponsBlock;
  std::vector<std::shared_ptr<ZQCouponsModel>> dataSource;
  std::weak_ptr<ui::View> couponsView;
  std::weak_ptr<ui::LayoutConstraint> left;

 private:
  std::shared_ptr<ui::TableView> tableView_;
  std::shared_ptr<NetWorkManager> manager_;
  ZQLoginTie login_;
};
