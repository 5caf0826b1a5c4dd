/*
 * Lists the game's gift packs for the screen's login through a ZQPagedList on the card endpoint,
 * with a table built on first request. Each row picks its cell by whether the pack already has a
 * code. A coded pack gets a copy cell whose block puts the code on the pasteboard and then shows
 * the instructions. Any other pack gets a claim cell whose block posts a claim and reloads from
 * page 1 on success. Blocks hold the screen weakly, and the list is tied to lifetime_ so its work
 * stops with the screen.
 */
#include "usercenter/center/lists/ZQWelfareBaseVC.h"

#include "platform/core/Format.h"
#include "platform/core/TextValues.h"
#include "platform/dispatch/Queue.h"
#include "platform/graphics/Color.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/system/Device.h"
#include "platform/ui/Action.h"
#include "platform/ui/AlertController.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/account/ui/CXRMessage.h"
#include "usercenter/account/net/NetWorkManager.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/center/lists/ZQGiftCells.h"
#include "usercenter/account/net/UserCenterReply.h"
#include "usercenter/center/screens/ReplyValues.h"
#include "platform/ui/ShownText.h"

// The parameter block reads the account from the list's current tie at request time, so a login
// given later through setLogin applies to the next request; with no account, username is sent as a
// default ns::Value.
ZQWelfareBaseVC::ZQWelfareBaseVC()
    : list_(ZQPagedList::create([] { return UserCenterEndpoints::url(UserCenterEndpoint::CardLists); },
                                [this](std::uint64_t page) {
                                  return ns::Dictionary{{"gid", ShareVale::sharedInstance()->gameID()},
                                                        {"username", list_->login().account().value_or(ns::Value())},
                                                        {"pagecode", ns::Value(page)}};
                                },
                                ZQPagedList::mapTo<ZQSuGiftModel>())) {
  list_->ownedBy(lifetime_);
  // Nobody's packs until the screen is given its login.
  list_->tieTo(ZQLoginTie());
}

void ZQWelfareBaseVC::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  // Calling tableView() here builds the table on first use, which also wires it to the list.
  view()->addSubview(tableView());
}

ui::TableViewRef ZQWelfareBaseVC::tableView() {
  if (!tableView_) {
    // Built only once; every later call returns the same table.
    tableView_ = std::make_shared<ui::TableView>(cg::Rect(0, 0, 300, ZQPagedList::tableHeight(104) + 60),
                                                 ui::TableViewStyle::Plain);
    tableView_->setShowsVerticalScrollIndicator(false);
    tableView_->setShowsHorizontalScrollIndicator(false);
    auto self = sharedFromThis<ZQWelfareBaseVC>();
    tableView_->setDelegate(self);
    tableView_->setDataSource(self);
    list_->setUpTable(tableView_, self,
                      {.nibs = {ZQCopyGiftCell::kReuseIdentifier, ZQGetGiftCell::kReuseIdentifier}, .noMoreTitle = ""});
  }
  return tableView_;
}

long ZQWelfareBaseVC::tableViewNumberOfRowsInSection(const ui::TableViewRef&, long) {
  // One row per pack loaded so far.
  return static_cast<long>(list_->dataSource().size());
}

ui::TableViewCellRef ZQWelfareBaseVC::tableViewCellForRowAtIndexPath(const ui::TableViewRef& table,
                                                                     const ui::IndexPath& indexPath) {
  auto model = list_->row<ZQSuGiftModel>(indexPath.row);
  std::weak_ptr<ZQWelfareBaseVC> weakSelf = sharedFromThis<ZQWelfareBaseVC>();
  // With no model, the claim cell is used with a null model; its block then sends nothing, because
  // getGiftCodeWithBtn returns on a null model.
  if (model && model->hasCode()) {
    auto cell = table->dequeueReusableCellWithIdentifier(ZQCopyGiftCell::kReuseIdentifier, indexPath);
    if (auto row = std::dynamic_pointer_cast<ZQCopyGiftCell>(cell)) {
      row->setModel(model);
      // The copy block holds the model weakly; if the model is gone when the alert shows, the
      // instructions read as an empty value.
      std::weak_ptr<ZQSuGiftModel> weakModel = model;
      row->setCopyBlock([weakSelf, weakModel](const std::string& code) {
        if (auto me = weakSelf.lock()) me->copyCode(code, weakModel);
      });
    }
    return cell;
  }
  auto cell = table->dequeueReusableCellWithIdentifier(ZQGetGiftCell::kReuseIdentifier, indexPath);
  if (auto row = std::dynamic_pointer_cast<ZQGetGiftCell>(cell)) {
    row->setModel(model);
    // The claim block keeps the model itself, so the pack's ID is still there when the claim is
    // built.
    row->setGetCodeBlock([weakSelf, model](const ui::ButtonRef& button) {
      if (auto me = weakSelf.lock()) me->getGiftCodeWithBtn(button, model);
    });
  }
  return cell;
}

std::optional<double> ZQWelfareBaseVC::tableViewHeightForRowAtIndexPath(const ui::TableViewRef&,
                                                                        const ui::IndexPath& indexPath) {
  auto model = list_->row<ZQSuGiftModel>(indexPath.row);
  // A row without a model is 0 high.
  if (!model) return 0;
  // The height follows the same hasCode test that chose the cell kind.
  return model->hasCode() ? model->copyH() : model->getCodeH();
}

void ZQWelfareBaseVC::getGiftCodeWithBtn(const ui::ButtonRef&, const std::shared_ptr<ZQSuGiftModel>& model) {
  const auto account = list_->login().account();
  // Nothing is sent without a model and an account in the current login.
  if (!model || !account) return;
  ns::Dictionary parameters{{"username", *account}, {"cardid", model->ID}};
  std::weak_ptr<ZQWelfareBaseVC> weakSelf = sharedFromThis<ZQWelfareBaseVC>();
  NetWorkManager::sharedInstance()->POST(
      UserCenterEndpoints::url(UserCenterEndpoint::CardReceive), ns::Value(parameters),
      [weakSelf](const ns::Value& reply) {
        auto me = weakSelf.lock();
        // A pack claimed for an account that has left is told to nobody.
        if (!me || !me->list_->login().lasts()) return;
        // The reply's b field is shown whatever the outcome; only a success fetches the list
        // afresh from page 1.
        CXRMessage::showMessage(CXRMessage::messageText(reply["b"]), me->view());
        if (UserCenterReply::isASuccess(reply)) me->loadNewData();
      },
      [](const ns::ErrorRef&) {});
}

void ZQWelfareBaseVC::copyCode(const std::string& code, const std::weak_ptr<ZQSuGiftModel>& model) {
  // The code goes on the pasteboard at once; only the explanation waits kCopyAlertDelay on the
  // main queue.
  ui::Pasteboard::generalPasteboard()->setString(code);
  std::weak_ptr<ZQWelfareBaseVC> weakSelf = sharedFromThis<ZQWelfareBaseVC>();
  dispatch::after(kCopyAlertDelay, dispatch::main(), [weakSelf, model] {
    auto me = weakSelf.lock();
    // The alert is dropped if the screen has gone during the delay.
    if (!me) return;
    auto shown = model.lock();
    auto alert = ui::AlertController::alertControllerWithTitle(
        std::string("礼包码已复制"),
        ui::shownServerText(ns::format("使用说明：%@", shown ? shown->instructions : ns::Value())),
        ui::AlertControllerStyle::Alert);
    auto action = ui::AlertAction::actionWithTitle(std::string("知道了"), ui::AlertActionStyle::Default, nullptr);
    // The action's title colour is changed only when the system version, read as a number, is
    // above 8.3; otherwise the default colour stays.
    if (ns::doubleValue(sys::Device::currentDevice()->systemVersion()) > 8.3)
      action->setTitleTextColor(ns::Value(std::static_pointer_cast<objc::Object>(
          ui::Color::colorWithRed(1, 127 / 255.0, 0, 1))));
    alert->addAction(action);
    me->presentViewController(alert, true);
  });
}

// Registered without outlets: the table is built in code.
OBJC_REGISTER(ZQWelfareBaseVC, UIViewController) {}

// Exposes the paging methods by name to the UI layer.
UI_METHODS(ZQWelfareBaseVC) {
  methods.add("loadNewData", &ZQWelfareBaseVC::loadNewData);
  methods.add("loadMoreData", &ZQWelfareBaseVC::loadMoreData);
}
