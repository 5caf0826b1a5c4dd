// ZQSuTradeVC is the trades tab: a header row that opens the box app's trading section and the
// paged listings of the box app's market; a listing opens its page in the box app, or the box
// download page (with the channel) when the box app is absent.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "usercenter/center/lists/ZQListModels.h"
#include "usercenter/center/lists/ZQPagedList.h"

class ZQTradeCell : public ui::TableViewCell {
 public:
  OBJC_CLASS(ZQTradeCell)
  static constexpr const char* kReuseIdentifier = "ZQTradeCell";
  void setModel(const std::shared_ptr<ZQSuTradeModel>& model);
  const std::shared_ptr<ZQSuTradeModel>& model() const { return model_; }
  void layoutSubviews() override;

  std::weak_ptr<ui::ImageView> gameIcon, anIcon, iosIcon;
  // The game icon's side in points, as the cell's layout gives it.
  static constexpr double kIconSide = 60;
  std::weak_ptr<ui::Label> timeL, moneyL, nameL, serverL, titleL;
  std::weak_ptr<ui::LayoutConstraint> iosIconLeft;

 private:
  std::shared_ptr<ZQSuTradeModel> model_;
};

class ZQSuTradeHeadCell : public ui::TableViewCell {
 public:
  OBJC_CLASS(ZQSuTradeHeadCell)
  static constexpr const char* kReuseIdentifier = "ZQSuTradeHeadCell";
  // Opens the box app's trading section.
  void btnClick();
};

class ZQSuTradeVC : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  OBJC_CLASS(ZQSuTradeVC)
  static constexpr const char* kNoMoreTitle = "—— 我是有底线的 ——";
  static constexpr double kHeaderRowHeight = 82;
  static constexpr double kTradeRowHeight = 125;

  ZQSuTradeVC();
  void viewDidLoad() override;
  void initTableView();
  const std::shared_ptr<ZQPagedList>& list() const { return list_; }
  void loadNewData() { list_->loadNewData(); }
  void loadMoreData() { list_->loadMoreData(); }

  long numberOfSectionsInTableView(const ui::TableViewRef& tableView) override { return 2; }
  long tableViewNumberOfRowsInSection(const ui::TableViewRef& tableView, long section) override;
  ui::TableViewCellRef tableViewCellForRowAtIndexPath(const ui::TableViewRef& tableView,
                                                      const ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(const ui::TableViewRef& tableView,
                                                         const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(const ui::TableViewRef& tableView, const ui::IndexPath& indexPath) override;

  // Outlet.
  std::weak_ptr<ui::TableView> tableView;

 private:
  std::shared_ptr<ZQPagedList> list_;
};
