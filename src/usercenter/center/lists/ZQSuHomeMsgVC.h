// ZQSuHomeMsgVC is the full list of the operator's news, slid in over the user-center panel from
// the home tab. A tapped message opens its page as a web sub-page over the panel.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "usercenter/center/lists/ZQPagedList.h"
#include "usercenter/center/screens/ZQSubPage.h"

class ZQSuHomeMsgVC : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate,
                      public ZQSubPage {
 public:
  OBJC_CLASS(ZQSuHomeMsgVC)
  static constexpr const char* kPageSize = "10";
  static constexpr const char* kDetailTitle = "消息详情";

  ZQSuHomeMsgVC();
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void initTableView();
  void goBack();
  void loadWebVcWithUrl(const std::string& url, const std::string& name);

  void setRemoveBlock(RemoveBlock block) override { removeBlock_ = std::move(block); }
  const RemoveBlock& removeBlock() const override { return removeBlock_; }
  const std::shared_ptr<ZQPagedList>& list() const { return list_; }
  void loadNewData() { list_->loadNewData(); }
  void loadMoreData() { list_->loadMoreData(); }

  long tableViewNumberOfRowsInSection(const ui::TableViewRef& tableView, long section) override;
  ui::TableViewCellRef tableViewCellForRowAtIndexPath(const ui::TableViewRef& tableView,
                                                      const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(const ui::TableViewRef& tableView, const ui::IndexPath& indexPath) override;

  // Outlet.
  std::weak_ptr<ui::TableView> tableView;

 private:
  std::shared_ptr<ZQPagedList> list_;
  RemoveBlock removeBlock_;
};
