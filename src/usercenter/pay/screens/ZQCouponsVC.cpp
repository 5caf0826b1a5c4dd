/*
 * Runs the coupon picker: on load it places a lazily built list in the panel and asks the server
 * for the account's coupons usable for `money`; the reply fills dataSource and reloads. A card's
 * button passes its coupon to couponsBlock and dismisses the picker. Each entry point asserts the
 * main thread, and login_ decides whose coupons are asked for and whether a late reply counts.
 */
#include "usercenter/pay/screens/ZQCouponsVC.h"
#include "platform/dispatch/MainThreadCheck.h"

#include "platform/core/Log.h"
#include "platform/core/ResultCode.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Action.h"
#include "platform/ui/RuntimeSupport.h"
#include "platform/ui/Screen.h"
#include "usercenter/account/screens/CXRSubNameVC.h"
#include "usercenter/account/session/RequestParameters.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/net/UserCenterReply.h"
#include "usercenter/pay/net/NSObjectZQPayAPI.h"
#include "usercenter/pay/screens/ZQCouponsCell.h"
#include "usercenter/pay/screens/ZQPayScreenGeometry.h"

std::shared_ptr<NetWorkManager> ZQCouponsVC::manager() {
  // Fetched on first use and kept, so every request of this picker goes through one manager.
  if (!manager_) manager_ = NetWorkManager::sharedInstance();
  return manager_;
}

std::shared_ptr<ui::TableView> ZQCouponsVC::tableView() {
  if (!tableView_) {
    const cg::Rect screen = ui::Screen::mainScreen()->bounds();
    // Starts below the 45-point header and leaves 150 more at the bottom: on a 667-point-high
    // screen it is 472 high.
    tableView_ = std::make_shared<ui::TableView>(cg::Rect(0, 45, screen.size.width, screen.size.height - 150 - 45),
                                                 ui::TableViewStyle::Plain);
    tableView_->setBackgroundColor(ui::Color::colorWithRed(240 / 255.0, 240 / 255.0, 240 / 255.0, 1));
    tableView_->setRowHeight(kRowHeight);
    tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    tableView_->setContentInset(ui::EdgeInsets{0, 0, 50, 0});
    auto bundle = ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath());
    // The card nib is registered under the reuse id that the row method dequeues and casts to
    // ZQCouponsCell.
    tableView_->registerNib(ui::Nib::nibWithName("ZQCouponsCell", bundle), ZQCouponsCell::kReuseIdentifier);
    tableView_->setDataSource(sharedFromThis<ZQCouponsVC>());
  }
  return tableView_;
}

void ZQCouponsVC::viewDidLoad() {
  GAMEHOST_ASSERT_MAIN("coupon picker");
  ui::ViewController::viewDidLoad();
  // Under the panel's own title, close button and box link, which the list's bottom inset keeps clear.
  if (auto panel = couponsView.lock()) panel->insertSubviewAtIndex(tableView(), 0);
  if (auto constraint = left.lock()) constraint->setConstant(ZQPayScreenGeometry::isNotchedLandscape() ? 40 : 10);
  loadData();
}

void ZQCouponsVC::loadData() {
  GAMEHOST_ASSERT_MAIN("coupon picker");
  const auto account = login_.account();
  if (!account) return;  // its login has ended: nobody's coupons are asked for
  auto store = ShareVale::sharedInstance();
  ns::Dictionary parameters;
  NSMutableDictionaryHTTP::setObjectForField(parameters, *account, "z");
  NSMutableDictionaryHTTP::setObjectForField(parameters, store->appID(), "b");
  NSMutableDictionaryHTTP::setObjectForField(parameters, store->gameID(), "e");
  NSMutableDictionaryHTTP::setObjectForField(parameters, store->chanelid(), "f");
  NSMutableDictionaryHTTP::setObjectForField(parameters, money, "mm");
  // Held weakly so a pending request does not keep a closed picker alive.
  std::weak_ptr<ZQCouponsVC> weakSelf = sharedFromThis<ZQCouponsVC>();
  manager()->POST(
      UserCenterEndpoints::url(UserCenterEndpoint::PayCoupons), ns::Value(parameters),
      [weakSelf](const ns::Value& reply) {
        ns::Log("结果 = %@", reply);
        auto self = weakSelf.lock();
        // A reply that arrives after the picker is gone or its login has ended is dropped.
        if (!self || !self->login_.lasts()) return;
        // Only a dictionary whose code reads as 1 fills the list; any other reply, like a failure,
        // leaves it as it is.
        if (!reply.isDictionary() || !ns::isResultCode(reply["code"], 1)) return;
        auto data = UserCenterReply::firstEntries(reply["data"]).array();
        if (!data) return;
        for (const ns::Value& entry : data->values())
          if (entry.isDictionary()) self->dataSource.push_back(ZQCouponsModel::initWithDictionary(entry));
        self->tableView()->reloadData();
      },
      [](const ns::ErrorRef&) {});
}

void ZQCouponsVC::doCancel() {
  GAMEHOST_ASSERT_MAIN("coupon picker");
  dismissViewControllerAnimated(true);
}

void ZQCouponsVC::goToGameBox() {
  GAMEHOST_ASSERT_MAIN("coupon picker");
  auto application = ui::Application::sharedApplication();
  auto box = ns::URL::URLWithString(UserCenterEndpoints::value(UserCenterEndpoint::BoxScheme));
  // The box app is opened when its scheme can be opened, else the box web page for this channel;
  // the picker closes either way, even if neither address parses.
  if (box && application->canOpenURL(box)) {
    application->openURL(box);
  } else if (auto page = ns::URL::URLWithString(CXRSubNameVC::boxPageURL(ShareVale::sharedInstance()->chanelid()))) {
    application->openURL(page);
  }
  dismissViewControllerAnimated(true);
}

long ZQCouponsVC::tableViewNumberOfRowsInSection(const ui::TableViewRef&, long) {
  return static_cast<long>(dataSource.size());
}

ui::TableViewCellRef ZQCouponsVC::tableViewCellForRowAtIndexPath(const ui::TableViewRef& tableView,
                                                                 const ui::IndexPath& indexPath) {
  auto cell = tableView->dequeueReusableCellWithIdentifier(ZQCouponsCell::kReuseIdentifier, indexPath);
  auto card = std::dynamic_pointer_cast<ZQCouponsCell>(cell);
  // A cell of another class or a row past the list comes back unconfigured rather than indexing
  // out of range.
  if (!card || indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= dataSource.size()) return cell;
  card->setModel(dataSource[static_cast<std::size_t>(indexPath.row)]);
  std::weak_ptr<ZQCouponsVC> weakSelf = sharedFromThis<ZQCouponsVC>();
  // Set anew on every use of the cell; it captures the picker weakly so the cell, held by the
  // list, does not keep its picker alive.
  card->couponsBlock = [weakSelf](const std::shared_ptr<ZQCouponsModel>& model) {
    auto self = weakSelf.lock();
    if (!self) return;
    if (self->couponsBlock) self->couponsBlock(model);
    self->dismissViewControllerAnimated(true);
  };
  return cell;
}

OBJC_REGISTER(ZQCouponsVC, UIViewController) {
  cls.property("couponsView", &ZQCouponsVC::couponsView);
  cls.property("left", &ZQCouponsVC::left);
}

UI_METHODS(ZQCouponsVC) {
  methods.add("doCancel:", &ZQCouponsVC::doCancel);
  methods.add("goToGameBox", &ZQCouponsVC::goToGameBox);
}
