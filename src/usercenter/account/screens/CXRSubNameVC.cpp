/*
 * Runs the sub-account picker for the current login's account. viewDidLoad styles the screen,
 * registers the cell nib, makes the controller the table's data source and delegate, and asks for
 * the list. showList is where the list is replaced, from that answer or from an add reply, and it
 * also hides the add button at the limit. Choosing a row or logging out dismisses the picker and
 * only then calls the delegate. Adding asks for a nickname in an alert, checks its length and
 * posts it with session values under a progress indicator. The box pages open the box app by its
 * scheme, or else a web page.
 */
#include "usercenter/account/screens/CXRSubNameVC.h"

#include <algorithm>
#include <optional>

#include "platform/core/Format.h"
#include "platform/core/TextValues.h"
#include "platform/core/Utf16.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/URL.h"
#include "platform/system/Device.h"
#include "platform/ui/Action.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Nib.h"
#include "platform/ui/RuntimeSupport.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "usercenter/account/ui/CXRMessage.h"
#include "usercenter/account/net/CXRNetTool.h"
#include "usercenter/account/screens/CXRSubNameCell.h"
#include "usercenter/account/screens/CXRSubNameVCDelegate.h"
#include "usercenter/account/session/RequestParameters.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/session/ValueText.h"
#include "usercenter/account/session/WebPageQuery.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/account/ui/UIViewExtension.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/net/UserCenterReply.h"
#include "platform/ui/ShownText.h"

void CXRSubNameVC::viewDidLoad() {
  UI_ASSERT_MAIN();
  ZQBaseVC::viewDidLoad();

  const cg::Rect screen = ui::Screen::mainScreen()->bounds();
  const bool landscape = screen.size.width > screen.size.height;
  const bool modernSystem = ns::doubleValue(sys::Device::currentDevice()->systemVersion()) >= 11.0;
  auto keyWindow = ui::Application::sharedApplication()->keyWindow();
  // The left margin changes only in landscape, on system 11 or later, with a bottom safe-area
  // inset. A version string of "11.4" reads as 11.4 and qualifies.
  if (landscape && modernSystem && keyWindow && keyWindow->safeAreaInsets().bottom > 0) {
    if (auto margin = midLeft()) margin->setConstant(kLandscapeSafeAreaMargin);
  }

  auto grey = ui::Color::colorWithRed(245 / 255.0, 245 / 255.0, 245 / 255.0, 1);
  view()->setBackgroundColor(grey);
  if (auto top = viewTop()) top->setBackgroundColor(grey);
  if (auto mid = viewMid()) mid->setBackgroundColor(grey);
  if (auto add = addBtn()) UIViewExtension::setLayerCornerRadius(*add, 3);

  // The account whose sub-accounts these are: the picker's login's.
  const std::string account = this->account();
  if (auto name = nameL()) name->setText(account);

  if (auto table = tableView()) {
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    UIViewExtension::setLayerCornerRadius(*table, 5);
    // An empty footer view keeps the table from drawing filler rows below the last entry.
    table->setTableFooterView(std::make_shared<ui::View>());
    table->setRowHeight(kRowHeight);
    auto bundle = ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath());
    // Registering the nib lets the dequeue with an index path below produce a cell from it.
    table->registerNib(ui::Nib::nibWithName("CXRSubNameCell", bundle), CXRSubNameCell::kReuseIdentifier);
    auto self = sharedFromThis<CXRSubNameVC>();
    table->setDataSource(self);
    table->setDelegate(self);
  }

  // Held weakly, so an answer that arrives after the picker has closed is dropped.
  std::weak_ptr<CXRSubNameVC> weakSelf = sharedFromThis<CXRSubNameVC>();
  getSubNameListWithUserName(
      ns::Value(account),
      [weakSelf](const std::vector<std::shared_ptr<CXRSubNameModel>>& list) {
        if (auto self = weakSelf.lock()) self->showList(list);
      },
      [] {});  // a failed list leaves it empty: the player can still add or log out
}

void CXRSubNameVC::showList(std::vector<std::shared_ptr<CXRSubNameModel>> models) {
  UI_ASSERT_MAIN();
  dataSource_ = std::move(models);
  // The add button hides at the limit and shows again below it, since each call sets it.
  if (auto add = addBtn()) add->setHidden(dataSource_.size() >= kMaxSubNames);
  if (auto table = tableView()) table->reloadData();
}

long CXRSubNameVC::tableViewNumberOfRowsInSection(const ui::TableViewRef&, long) {
  return static_cast<long>(dataSource_.size());
}

ui::TableViewCellRef CXRSubNameVC::tableViewCellForRowAtIndexPath(const ui::TableViewRef& tableView,
                                                                  const ui::IndexPath& indexPath) {
  auto cell = tableView->dequeueReusableCellWithIdentifier(CXRSubNameCell::kReuseIdentifier, indexPath);
  auto subNameCell = std::dynamic_pointer_cast<CXRSubNameCell>(cell);
  // An out-of-range row or a cell of another type is returned unconfigured instead of indexing
  // past the list.
  if (subNameCell && indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < dataSource_.size())
    subNameCell->setModel(dataSource_[static_cast<std::size_t>(indexPath.row)]);
  return cell;
}

void CXRSubNameVC::tableViewDidSelectRowAtIndexPath(const ui::TableViewRef&, const ui::IndexPath& indexPath) {
  UI_ASSERT_MAIN();
  if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= dataSource_.size()) return;
  auto listener = delegate();
  // Without a listening delegate, tapping a row does nothing and the picker stays open.
  if (!listener || !ui::respondsToSelector(*listener, CXRSubNameVCDelegate::kDidSelectSelector)) return;
  auto model = dataSource_[static_cast<std::size_t>(indexPath.row)];
  // The completion holds the picker strongly until it runs. It asks for the delegate again,
  // because the delegate may have changed during the animation.
  auto self = sharedFromThis<CXRSubNameVC>();
  // The login finishes behind the picker only once it is gone.
  dismissViewControllerAnimated(true, [self, model] {
    auto current = self->delegate();
    if (current && ui::respondsToSelector(*current, CXRSubNameVCDelegate::kDidSelectSelector))
      ui::performSelector(*current, CXRSubNameVCDelegate::kDidSelectSelector, {ns::Value(model)});
  });
}

void CXRSubNameVC::addSubName() {
  UI_ASSERT_MAIN();
  auto alert = ui::AlertController::alertControllerWithTitle(std::string(kAddTitle), std::nullopt,
                                                             ui::AlertControllerStyle::Alert);
  alert->addTextFieldWithConfigurationHandler(
      [](const ui::TextFieldRef& field) { field->setPlaceholder(std::string(kAddPlaceholder)); });
  // The field just added is the last one; the confirm action reads its text only when tapped.
  ui::TextFieldRef field = alert->textFields().empty() ? nullptr : alert->textFields().back();
  // Cancel has no handler: the alert closes and nothing is sent.
  alert->addAction(ui::AlertAction::actionWithTitle(std::string(kCancelTitle), ui::AlertActionStyle::Destructive, nullptr));
  std::weak_ptr<CXRSubNameVC> weakSelf = sharedFromThis<CXRSubNameVC>();
  alert->addAction(ui::AlertAction::actionWithTitle(
      std::string(kConfirmTitle), ui::AlertActionStyle::Default, [weakSelf, field](const ui::AlertActionRef&) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->view()->endEditing(true);
        std::string nickName = field ? field->text() : std::string();
        // Measured in UTF-16 units, so a character outside the Basic Multilingual Plane, such as
        // most emoji, counts as two.
        std::size_t length = ns::utf16Length(nickName);
        // Both empty text and text longer than kMaxNickNameLength are refused before any request
        // is made.
        if (length >= 1 && length <= kMaxNickNameLength) {
          self->addSubNameWithNickName(nickName);
        } else {
          CXRMessage::showMessage(std::string(kInvalidName));
        }
      }));
  presentViewController(alert, true);
}

void CXRSubNameVC::addSubNameWithNickName(const std::string& nickName) {
  UI_ASSERT_MAIN();
  // Removes any earlier indicator first, so a second add does not leave the old one behind.
  hideHud();
  hud_ = sd_QVProgressHUD::showHUDAddedTo(view(), true);
  if (hud_) {
    hud_->backgroundView()->setStyle(sd_QVBackgroundStyleSolidColor);
    // A solid backdrop of 20% black dims the picker while the request runs.
    hud_->backgroundView()->setColor(ui::Color::colorWithWhite(0, 0.2));
  }

  auto store = ShareVale::sharedInstance();
  ns::Dictionary parameters;
  // An absent session value goes out as "", never as a hole in the request.
  NSMutableDictionaryHTTP::setObjectForField(parameters, ns::Value(account()), "z");
  NSMutableDictionaryHTTP::setObjectForField(parameters, store->gameID(), "c");
  NSMutableDictionaryHTTP::setObjectForField(parameters, store->chanelid(), "e");
  NSMutableDictionaryHTTP::setObjectForField(parameters, store->appID(), "f");
  NSMutableDictionaryHTTP::setObjectForField(parameters, nickName, "x");

  std::weak_ptr<CXRSubNameVC> weakSelf = sharedFromThis<CXRSubNameVC>();
  CXRNetTool::sharedInstance()->POST(
      UserCenterEndpoints::url(UserCenterEndpoint::AddSubName), ns::Value(parameters),
      [weakSelf](const ns::Value& reply) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->hideHud();
        // A nil reply only removes the indicator; the list stays as it was.
        if (reply.isNil()) return;
        if (UserCenterReply::isCodeSuccess(reply)) {
          std::vector<std::shared_ptr<CXRSubNameModel>> models;
          // The answer is the whole list again: it keeps as many entries as any list of them.
          if (auto data = UserCenterReply::firstEntries(reply["data"], CXRSubNameModel::kMaxListEntries).array())
            for (const ns::Value& entry : data->values())
              if (entry.isDictionary()) models.push_back(CXRSubNameModel::initWithDictionary(entry));
          self->showList(std::move(models));
        } else {
          // The server's text passes through shownServerText before it goes into the refusal
          // message.
          CXRMessage::showMessage(
              ns::format(kAddRefusedFormat, ui::shownServerText(ValueText::textOfValue(reply["msg"]))));
        }
      },
      [weakSelf](const ns::ErrorRef&) {
        auto self = weakSelf.lock();
        if (!self) return;
        // The indicator must not outlive a request that failed.
        self->hideHud();
        CXRMessage::showMessage(std::string(NSObjectZQLoginAPI::kNoConnection));
      });
}

std::string CXRSubNameVC::account() const {
  auto session = login_.session();
  // Empty when the login has no session; both the title and the add request then carry the empty
  // name.
  return session ? session->userName : std::string();
}

void CXRSubNameVC::hideHud() {
  UI_ASSERT_MAIN();
  if (!hud_) return;
  hud_->hideAnimated(true);
  // Cleared so that later calls do nothing until a new indicator is shown.
  hud_ = nullptr;
}

void CXRSubNameVC::loginOut() {
  UI_ASSERT_MAIN();
  auto self = sharedFromThis<CXRSubNameVC>();
  // Unlike a selection, logging out dismisses the picker even when no delegate listens; the
  // delegate is asked only afterwards.
  dismissViewControllerAnimated(true, [self] {
    auto listener = self->delegate();
    if (listener && ui::respondsToSelector(*listener, CXRSubNameVCDelegate::kLoginOutSelector))
      ui::performSelector(*listener, CXRSubNameVCDelegate::kLoginOutSelector);
  });
}

void CXRSubNameVC::goToBoxActivity() { openBoxPage(kActivityPage); }

void CXRSubNameVC::goToFanli() { openBoxPage(kFanliPage); }

void CXRSubNameVC::openBoxPage(const std::string& page) {
  UI_ASSERT_MAIN();
  auto application = ui::Application::sharedApplication();
  auto boxURL = ns::URL::URLWithString(ns::format("%@%@", UserCenterEndpoints::value(UserCenterEndpoint::BoxScheme), page));
  // The box app opens only if its scheme URL parses and the system can open it. Otherwise the web
  // page, with the channel as ag, opens instead.
  if (boxURL && application->canOpenURL(boxURL)) {
    application->openURL(boxURL);
    return;
  }
  // A web URL that does not parse opens nothing.
  if (auto webURL = ns::URL::URLWithString(boxPageURL(ShareVale::sharedInstance()->chanelid())))
    application->openURL(webURL);
}

std::string CXRSubNameVC::boxPageURL(const ns::Value& chanelid) {
  // The channel is configuration text: escaped so it stays one query value.
  return ns::format("%@?ag=%@", UserCenterEndpoints::value(UserCenterEndpoint::BoxPage),
                    WebPageQuery::escapedQueryValue(ValueText::textOfValue(chanelid)));
}

OBJC_REGISTER(CXRSubNameVC, ZQBaseVC) {
  ui::detail::accessor(cls, "nameL", &CXRSubNameVC::nameL, &CXRSubNameVC::setNameL);
  ui::detail::accessor(cls, "tableView", &CXRSubNameVC::tableView, &CXRSubNameVC::setTableView);
  ui::detail::accessor(cls, "addBtn", &CXRSubNameVC::addBtn, &CXRSubNameVC::setAddBtn);
  ui::detail::accessor(cls, "viewTop", &CXRSubNameVC::viewTop, &CXRSubNameVC::setViewTop);
  ui::detail::accessor(cls, "viewMid", &CXRSubNameVC::viewMid, &CXRSubNameVC::setViewMid);
  ui::detail::accessor(cls, "midLeft", &CXRSubNameVC::midLeft, &CXRSubNameVC::setMidLeft);
  // The indicator is exposed read-only, so only the controller sets it.
  ui::detail::accessor(cls, "hud", &CXRSubNameVC::hud);
}

UI_METHODS(CXRSubNameVC) {
  // These names are the selectors the runtime can invoke; the nickname one takes the nickname as
  // its argument.
  methods.add("addSubName", &CXRSubNameVC::addSubName);
  methods.add("addSubNameWithNickName:", &CXRSubNameVC::addSubNameWithNickName);
  methods.add("loginOut", &CXRSubNameVC::loginOut);
  methods.add("goToBoxActivity", &CXRSubNameVC::goToBoxActivity);
  methods.add("goToFanli", &CXRSubNameVC::goToFanli);
}
