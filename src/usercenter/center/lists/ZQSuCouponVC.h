// ZQSuCouponVC lists the player's vouchers under a two-button switch: the usable ones
// ("home/getCoupons") or the whole history ("home/getCouponsLog"), each paged from page 1.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "usercenter/center/lists/ZQListModels.h"
#include "usercenter/center/lists/ZQPagedList.h"
#include "usercenter/center/screens/ZQCentreLogin.h"

class ZQSuCouponCell : public ui::TableViewCell {
 public:
  OBJC_CLASS(ZQSuCouponCell)
  static constexpr const char* kReuseIdentifier = "ZQSuCouponCell";
  void setModel(const std::shared_ptr<ZQSuCouponModel>& model);
  const std::shared_ptr<ZQSuCouponModel>& model() const { return model_; }
  // The state image's file name: the end image for an ended voucher, else the one named by
  // `use`; empty when `use` is not plain letters and digits.
  static std::string stateImageName(const ZQSuCouponModel& model);

  std::weak_ptr<ui::Label> nameL, couponL, moneyL, timeL;
  std::weak_ptr<ui::ImageView> stateImageView;

 private:
  std::shared_ptr<ZQSuCouponModel> model_;
};

class ZQSuCouponVC : public ui::ViewController,
                     public ui::TableViewDataSource,
                     public ui::TableViewDelegate,
                     public ZQCentreLogin {
 public:
  OBJC_CLASS(ZQSuCouponVC)
  static constexpr long kUsableTag = 100;
  static constexpr double kBarHeight = 40;
  static constexpr double kRowHeight = 93;
  static constexpr double kIndicatorDuration = 0.25;

  ZQSuCouponVC();
  // The vouchers are the account's of this login; a screen given none takes the login of the user
  // centre it is presented over as its view loads.
  void setLogin(ZQLoginTie login) override {
    list_->tieTo(std::move(login));
    loginGiven_ = true;
  }
  ZQLoginTie login() const override { return list_->login(); }
  void viewDidLoad() override;
  ui::ViewRef midView();
  ui::TableViewRef tableView();
  void btnClick(const ui::ButtonRef& sender);
  // The scene's close control: the screen is presented over the user center.
  void goBack() { dismissViewControllerAnimated(true); }
  std::shared_ptr<ui::Button> chooseBtn() const { return chooseBtn_.lock(); }
  std::shared_ptr<ui::View> indicator() const { return indicator_.lock(); }
  const std::shared_ptr<ZQPagedList>& list() const { return list_; }
  void loadNewData() { list_->loadNewData(); }
  void loadMoreData() { list_->loadMoreData(); }

  long tableViewNumberOfRowsInSection(const ui::TableViewRef& tableView, long section) override;
  ui::TableViewCellRef tableViewCellForRowAtIndexPath(const ui::TableViewRef& tableView,
                                                      const ui::IndexPath& indexPath) override;

 private:
  // Ends with the screen: the list's blocks, which use the screen, run only while it lasts.
  std::shared_ptr<const void> lifetime_ = std::make_shared<char>();
  bool loginGiven_ = false;
  std::shared_ptr<ZQPagedList> list_;
  ui::ViewRef midView_;
  ui::TableViewRef tableView_;
  std::weak_ptr<ui::Button> chooseBtn_;
  std::weak_ptr<ui::View> indicator_;
};
