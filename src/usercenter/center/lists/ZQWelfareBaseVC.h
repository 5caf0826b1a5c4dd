// ZQWelfareBaseVC is the page of the welfare tab: the game's gift packs, paged. A pack not claimed
// yet offers a claim (a coded request that gives the pack a code); a claimed pack shows its code,
// which the player copies to the pasteboard and is then told how to use.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "usercenter/center/lists/ZQListModels.h"
#include "usercenter/center/lists/ZQPagedList.h"
#include "usercenter/center/screens/ZQCentreLogin.h"

class ZQWelfareBaseVC : public ui::ViewController,
                        public ui::TableViewDataSource,
                        public ui::TableViewDelegate,
                        public ZQCentreLogin {
 public:
  OBJC_CLASS(ZQWelfareBaseVC)
  static constexpr double kCopyAlertDelay = 0.1;

  ZQWelfareBaseVC();
  // The gift packs are the account's of this login (before the view loads); none until given.
  void setLogin(ZQLoginTie login) override { list_->tieTo(std::move(login)); }
  ZQLoginTie login() const override { return list_->login(); }
  void viewDidLoad() override;
  ui::TableViewRef tableView();
  const std::shared_ptr<ZQPagedList>& list() const { return list_; }

  void loadNewData() { list_->loadNewData(); }
  void loadMoreData() { list_->loadMoreData(); }
  // Claims the pack; the button is not used.
  void getGiftCodeWithBtn(const ui::ButtonRef& button, const std::shared_ptr<ZQSuGiftModel>& model);
  // Puts the code on the pasteboard and explains it 0.1 s later.
  void copyCode(const std::string& code, const std::weak_ptr<ZQSuGiftModel>& model);

  long tableViewNumberOfRowsInSection(const ui::TableViewRef& tableView, long section) override;
  ui::TableViewCellRef tableViewCellForRowAtIndexPath(const ui::TableViewRef& tableView,
                                                      const ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(const ui::TableViewRef& tableView,
                                                         const ui::IndexPath& indexPath) override;

 private:
  // Ends with the screen: the list's blocks, which use the screen, run only while it lasts.
  std::shared_ptr<const void> lifetime_ = std::make_shared<char>();
  std::shared_ptr<ZQPagedList> list_;
  ui::TableViewRef tableView_;
};
