// AccountTableView is the login form's drop-down of saved accounts: the newest three, newest
// first, unfolding downwards from its top edge. It is its own data source; the form that owns it
// is its delegate and fills the fields from the chosen row.
#pragma once

#include <memory>

#include "platform/core/Value.h"
#include "platform/ui/TableView.h"

class AccountTableView : public ui::TableView, public ui::TableViewDataSource {
 public:
  OBJC_CLASS(AccountTableView)
  static constexpr const char* kCellIdentifier = "accountCell";
  static constexpr double kRowHeight = 42;
  static constexpr double kUnfoldDuration = 0.3;
  static constexpr std::size_t kShownAccounts = 3;

  // A list anchored at its top edge, unfolding over 0.3 s, filled from the saved accounts.
  static std::shared_ptr<AccountTableView> create();

  // The entries shown, each [user name, password] ("" when no password is kept).
  ns::Array dataArray() const { return dataArray_; }
  void setDataArray(ns::Array array) { dataArray_ = std::move(array); }

  // The table's own frame handling, then the row height 42.
  void setFrame(const cg::Rect& frame) override;

  long tableViewNumberOfRowsInSection(const ui::TableViewRef& tableView, long section) override;
  ui::TableViewCellRef tableViewCellForRowAtIndexPath(const ui::TableViewRef& tableView,
                                                      const ui::IndexPath& indexPath) override;

  AccountTableView() = default;

 private:
  void init();
  void fill();
  ns::Array dataArray_;
};
