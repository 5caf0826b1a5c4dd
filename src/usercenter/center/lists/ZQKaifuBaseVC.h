// ZQKaifuBaseVC is one page of the server-open tab: the paged list of server openings, upcoming
// ("is_display" "1") or opened ("0"), with a notice line when the game opens servers on demand.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "usercenter/center/lists/ZQPagedList.h"

class ZQKaifuBaseVC : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  OBJC_CLASS(ZQKaifuBaseVC)
  static constexpr const char* kAutoNotice = "—— 此游戏为动态开服 ——";

  ZQKaifuBaseVC();
  void viewDidLoad() override;

  void setIs_display(std::string value) { is_display_ = std::move(value); }
  const std::string& is_display() const { return is_display_; }

  // Reading it the first time builds the table and starts the first refresh.
  ui::TableViewRef tableView();
  ui::LabelRef showL();
  const std::shared_ptr<ZQPagedList>& list() const { return list_; }

  void loadNewData() { list_->loadNewData(); }
  void loadMoreData() { list_->loadMoreData(); }

  long tableViewNumberOfRowsInSection(const ui::TableViewRef& tableView, long section) override;
  ui::TableViewCellRef tableViewCellForRowAtIndexPath(const ui::TableViewRef& tableView,
                                                      const ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(const ui::TableViewRef& tableView,
                                                         const ui::IndexPath& indexPath) override;

 private:
  std::string is_display_;
  // Ends with the screen: the list's blocks, which use the screen, run only while it lasts.
  std::shared_ptr<const void> lifetime_ = std::make_shared<char>();
  std::shared_ptr<ZQPagedList> list_;
  ui::TableViewRef tableView_;
  ui::LabelRef showL_;
};
