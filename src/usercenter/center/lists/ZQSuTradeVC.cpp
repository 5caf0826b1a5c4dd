/*
 * Shows the box app's trade listings: a fixed header row in section 0 and, in section 1, the paged
 * listings from the transaction endpoint, each filled into a ZQTradeCell. The header's button and
 * a tapped listing both open pages through CXRSubNameVC::openBoxPage, keyed by endpoint values. A
 * cell sets its platform marks from devicetype in setModel and places the iOS mark in
 * layoutSubviews. For that reason setModel ends by asking for a new layout.
 */
#include "usercenter/center/lists/ZQSuTradeVC.h"

#include "platform/core/Format.h"
#include "platform/foundation/AnswerFields.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Action.h"
#include "usercenter/account/screens/CXRSubNameVC.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/session/UserCenterNeighbours.h"
#include "usercenter/center/screens/ReplyValues.h"

// The model is stored first because layoutSubviews reads model_; a null model leaves the labels
// and marks as the cell's earlier use left them.
void ZQTradeCell::setModel(const std::shared_ptr<ZQSuTradeModel>& model) {
  model_ = model;
  if (!model) return;
  const std::string pic = replyText(model->pic1);
  // The icon is requested at kIconSide by kIconSide, and only when pic1 reads as non-empty text.
  if (auto icon = gameIcon.lock(); icon && !pic.empty())
    UserCenterNeighbours::setImageWithURL()(icon, ns::URL::URLWithString(pic), nullptr, kIconSide, kIconSide);
  if (auto l = timeL.lock()) l->setText(ns::format("上架时间：%@", replyText(model->time)));
  if (auto l = moneyL.lock()) l->setText(ns::format("¥%@", replyText(model->prices)));
  if (auto l = nameL.lock()) l->setText(replyText(model->gamename));
  if (auto l = serverL.lock()) l->setText(ns::format("区服：%@", replyText(model->server)));
  if (auto l = titleL.lock()) l->setText(replyText(model->title));
  auto android = anIcon.lock();
  auto ios = iosIcon.lock();
  // devicetype 0 shows only the Android mark, 1 only the iOS mark and 2 both; a missing or
  // unreadable code becomes -1 and takes the default branch.
  switch (ns::answerCode(model->devicetype).value_or(-1)) {
    case 0:
      if (android) android->setHidden(false);
      if (ios) ios->setHidden(true);
      break;
    case 1:
      if (android) android->setHidden(true);
      if (ios) ios->setHidden(false);
      break;
    case 2:
      if (android) android->setHidden(false);
      if (ios) ios->setHidden(false);
      break;
    default:  // an unknown platform leaves the marks as they were
      break;
  }
  // Needed because the iOS mark's position depends on devicetype and is set only in
  // layoutSubviews.
  setNeedsLayout();
}

void ZQTradeCell::layoutSubviews() {
  // Runs after setModel's setNeedsLayout: a listing with devicetype 1 gets a constant of 10, and
  // any other listing, or no model, gets 30.
  ui::TableViewCell::layoutSubviews();
  // The iOS mark alone takes the first place.
  if (auto left = iosIconLeft.lock()) left->setConstant(model_ && ns::isAnswerCode(model_->devicetype, 1) ? 10 : 30);
}

void ZQSuTradeHeadCell::btnClick() {
  // The section is opened by the page key that the endpoint table holds for the trade mode.
  CXRSubNameVC::openBoxPage(UserCenterEndpoints::value(UserCenterEndpoint::TradeModePageKey));
}

// Each page request sends the game id, the page number and the fixed type "ios".
ZQSuTradeVC::ZQSuTradeVC()
    : list_(ZQPagedList::create([] { return UserCenterEndpoints::url(UserCenterEndpoint::TransactionLists); },
                                [](std::uint64_t page) {
                                  return ns::Dictionary{{"gid", ShareVale::sharedInstance()->gameID()},
                                                        {"pagecode", ns::Value(page)},
                                                        {"type", "ios"}};
                                },
                                ZQPagedList::mapTo<ZQSuTradeModel>())) {}

void ZQSuTradeVC::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  initTableView();
}

void ZQSuTradeVC::initTableView() {
  auto table = tableView.lock();
  // The outlet is weak; with no table connected, nothing is wired or loaded.
  if (!table) return;
  auto self = sharedFromThis<ZQSuTradeVC>();
  table->setDataSource(self);
  table->setDelegate(self);
  // Adds 8 below the last row.
  table->setContentInset(ui::EdgeInsets{0, 0, 8, 0});
  list_->setUpTable(table, self,
                    {.nibs = {ZQSuTradeHeadCell::kReuseIdentifier, ZQTradeCell::kReuseIdentifier}, .noMoreTitle = kNoMoreTitle});
}

long ZQSuTradeVC::tableViewNumberOfRowsInSection(const ui::TableViewRef&, long section) {
  // Section 0 always has its one header row, even with no listings; section 1 has one row per
  // loaded listing.
  return section == 0 ? 1 : static_cast<long>(list_->dataSource().size());
}

ui::TableViewCellRef ZQSuTradeVC::tableViewCellForRowAtIndexPath(const ui::TableViewRef& table,
                                                                 const ui::IndexPath& indexPath) {
  // The header cell needs no model; its button does its own work.
  if (indexPath.section == 0) return table->dequeueReusableCellWithIdentifier(ZQSuTradeHeadCell::kReuseIdentifier, indexPath);
  auto cell = table->dequeueReusableCellWithIdentifier(ZQTradeCell::kReuseIdentifier, indexPath);
  // Row n of section 1 shows list row n, because the header lives in its own section and does not
  // shift the index.
  if (auto row = std::dynamic_pointer_cast<ZQTradeCell>(cell)) row->setModel(list_->row<ZQSuTradeModel>(indexPath.row));
  return cell;
}

std::optional<double> ZQSuTradeVC::tableViewHeightForRowAtIndexPath(const ui::TableViewRef&,
                                                                    const ui::IndexPath& indexPath) {
  // Fixed heights: kHeaderRowHeight for the header, kTradeRowHeight for every listing.
  return indexPath.section == 0 ? kHeaderRowHeight : kTradeRowHeight;
}

void ZQSuTradeVC::tableViewDidSelectRowAtIndexPath(const ui::TableViewRef&, const ui::IndexPath& indexPath) {
  // Taps on the header row are ignored; only its button acts.
  if (indexPath.section == 0) return;
  auto model = list_->row<ZQSuTradeModel>(indexPath.row);
  if (!model) return;
  // The detail address is the TradeDetailPageKey value with tradeId appended as text, so a tradeId
  // of 57 gives that value followed by 57.
  CXRSubNameVC::openBoxPage(
      ns::format("%@%@", UserCenterEndpoints::value(UserCenterEndpoint::TradeDetailPageKey), replyText(model->tradeId)));
}

// Registers each outlet by name so the cell's nib can connect its views and the iOS mark's
// constraint.
OBJC_REGISTER(ZQTradeCell, UITableViewCell) {
  cls.property("gameIcon", &ZQTradeCell::gameIcon);
  cls.property("anIcon", &ZQTradeCell::anIcon);
  cls.property("iosIcon", &ZQTradeCell::iosIcon);
  cls.property("timeL", &ZQTradeCell::timeL);
  cls.property("moneyL", &ZQTradeCell::moneyL);
  cls.property("nameL", &ZQTradeCell::nameL);
  cls.property("serverL", &ZQTradeCell::serverL);
  cls.property("titleL", &ZQTradeCell::titleL);
  cls.property("iosIconLeft", &ZQTradeCell::iosIconLeft);
}

OBJC_REGISTER(ZQSuTradeHeadCell, UITableViewCell) {}
// Registers the tableView outlet for the screen's nib.
OBJC_REGISTER(ZQSuTradeVC, UIViewController) { cls.property("tableView", &ZQSuTradeVC::tableView); }

UI_METHODS(ZQSuTradeHeadCell) { methods.add("btnClick", &ZQSuTradeHeadCell::btnClick); }
// Exposes the paging methods by name to the UI layer.
UI_METHODS(ZQSuTradeVC) {
  methods.add("loadNewData", &ZQSuTradeVC::loadNewData);
  methods.add("loadMoreData", &ZQSuTradeVC::loadMoreData);
}
