/*
 * Builds the saved-accounts drop-down. create constructs the table and runs init, which makes the
 * table its own data source, starts the unfold animation from zero scale and fills the rows from
 * ShareVale's saved accounts. Each row holds a [name, password] pair, but cells show only the
 * name.
 */
#include "usercenter/account/screens/AccountTableView.h"

#include "usercenter/account/session/ShareVale.h"

std::shared_ptr<AccountTableView> AccountTableView::create() {
  auto table = std::make_shared<AccountTableView>();
  // init needs shared_from_this, which works only once a shared_ptr owns the object, so it cannot
  // run in the constructor.
  table->init();
  return table;
}

void AccountTableView::init() {
  setDataSource(std::static_pointer_cast<AccountTableView>(shared_from_this()));
  // Scaled from the top edge, the list unfolds downwards.
  layer()->setAnchorPoint({0.5, 0});
  setTransform(cg::AffineTransform::makeScale(0, 0));
  std::weak_ptr<AccountTableView> weakSelf = std::static_pointer_cast<AccountTableView>(shared_from_this());
  // Captured weakly, so the animation does not keep a discarded list alive.
  ui::View::animateWithDuration(kUnfoldDuration, [weakSelf] {
    if (auto self = weakSelf.lock()) self->setTransform(cg::AffineTransform::identity());
  });
  fill();
}

void AccountTableView::fill() {
  const auto accounts = ShareVale::sharedInstance()->savedAccounts();
  // Newest first: the saved list keeps the newest last.
  for (std::size_t shown = 0; shown < kShownAccounts && shown < accounts.size(); ++shown) {
    // Counts back from the end: with five saved accounts it shows indices 4, 3 and 2; with two,
    // indices 1 and 0.
    const ZQSavedAccount& account = accounts[accounts.size() - 1 - shown];
    dataArray_.addObject(ns::Array{ns::Value(account.userName), ns::Value(account.password.value_or(""))});
  }
  reloadData();
}

void AccountTableView::setFrame(const cg::Rect& frame) {
  ui::TableView::setFrame(frame);
  // Reapplied after every frame change.
  setRowHeight(kRowHeight);
}

long AccountTableView::tableViewNumberOfRowsInSection(const ui::TableViewRef&, long) {
  return static_cast<long>(dataArray_.count());
}

ui::TableViewCellRef AccountTableView::tableViewCellForRowAtIndexPath(const ui::TableViewRef& tableView,
                                                                      const ui::IndexPath& indexPath) {
  auto cell = tableView->dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
  cell->setBackgroundColor(ui::Color::clearColor());
  ns::Value entry = dataArray_.at(static_cast<std::size_t>(indexPath.row));
  ns::Value name = entry.at(0);
  // An entry whose first element is not a string shows an empty label.
  cell->textLabel()->setText(name.isString() ? name.str() : std::string());
  return cell;
}

OBJC_REGISTER_NAMED(AccountTableView, "AccountTableView", "UITableView") { cls.factory(&AccountTableView::create); }
