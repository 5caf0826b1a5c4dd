/*
 * Shows the user's vouchers in two views chosen from a two-button bar: usable vouchers or the full
 * record. The screen owns a ZQPagedList. Its URL block reads the chosen button's tag on every
 * send, and its parameter block reads the login tied to the list, so switching buttons only needs
 * a new refresh. The list starts tied to an empty login and is tied to the centre's login when the
 * view loads, unless loginGiven_ is set. Through lifetime_ the list stops asking once the screen
 * is gone. Each cell is filled from the row model at its index, with a state image chosen from the
 * model's status and use.
 */
#include "usercenter/center/lists/ZQSuCouponVC.h"

#include <algorithm>
#include <cctype>

#include "platform/core/Format.h"
#include "platform/foundation/AnswerFields.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Action.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageNamed.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/center/screens/ReplyValues.h"

namespace {

ui::ColorRef couponOrange() { return ui::Color::colorWithRed(1, 127 / 255.0, 0, 1); }

// Gives the underline the width of the button's title label and centres it under the button,
// keeping its height. A button without a title label gets a zero-width line.
void placeIndicator(ui::View& indicator, ui::Button& button) {
  auto title = button.titleLabel();
  cg::Rect frame = indicator.frame();
  frame.size.width = title ? title->frame().size.width : 0;
  indicator.setFrame(frame);
  indicator.setCenter(cg::Point{button.center().x, indicator.center().y});
}

}  // namespace

std::string ZQSuCouponCell::stateImageName(const ZQSuCouponModel& model) {
  // Status 1 shows the ended image whatever use holds.
  if (ns::isAnswerCode(model.status, 1)) return "ZQ_suCouponState_end.png";
  const std::string use = replyText(model.use);
  // The value names a file of the bundle: nothing but letters and digits may reach the name.
  if (use.empty() || !std::all_of(use.begin(), use.end(), [](unsigned char c) { return std::isalnum(c) != 0; }))
    return "";
  // E.g. use "2" gives "ZQ_suCouponState_2.png"; an empty name from the check above leaves the
  // cell with no state image.
  return ns::format("ZQ_suCouponState_%@.png", use);
}

void ZQSuCouponCell::setModel(const std::shared_ptr<ZQSuCouponModel>& model) {
  model_ = model;
  // A null model is stored, but the labels keep their previous text.
  if (!model) return;
  if (auto l = nameL.lock()) l->setText(replyText(model->gamename));
  if (auto l = timeL.lock()) l->setText(ns::format("· 有效期：%@", replyText(model->av_time)));
  if (auto l = moneyL.lock()) l->setText(ns::format("· 满%@元可用", replyText(model->pay_money)));
  if (auto l = couponL.lock()) l->setText(replyText(model->coupon_money));
  if (auto image = stateImageView.lock()) {
    const std::string name = stateImageName(*model);
    // An empty name clears the image instead of asking for a file.
    image->setImage(name.empty() ? nullptr : ui::imageNamed(SdkBundlePaths::getImagePath(name)));
  }
}

ZQSuCouponVC::ZQSuCouponVC()
    : list_(ZQPagedList::create(
          [this] {
            // Read on every send, so after btnClick the next refresh posts to the other endpoint;
            // with no chosen button the log endpoint is used.
            auto chosen = chooseBtn();
            return UserCenterEndpoints::url(chosen && chosen->tag() == kUsableTag ? UserCenterEndpoint::HomeCoupons
                                                                                 : UserCenterEndpoint::HomeCouponsLog);
          },
          [this](std::uint64_t page) {
            // list_ is read when the block runs, after construction has set it. The page number
            // goes in "pagecode", and with no account "username" falls back to a default
            // ns::Value.
            return ns::Dictionary{{"gid", ShareVale::sharedInstance()->gameID()},
                                  {"username", list_->login().account().value_or(ns::Value())},
                                  {"pagecode", ns::Value(page)}};
          },
          ZQPagedList::mapTo<ZQSuCouponModel>())) {
  // Once the screen is destroyed, the list sends nothing and ignores late answers.
  list_->ownedBy(lifetime_);
  // Nobody's vouchers until the screen has its login.
  list_->tieTo(ZQLoginTie());
}

void ZQSuCouponVC::viewDidLoad() {
  // Opened by the welfare tab's button over the user centre: that centre's login.
  if (!loginGiven_) list_->tieTo(ZQCentreLogin::around(*this));
  ui::ViewController::viewDidLoad();
  // The bar comes first because it creates and chooses the first button, which the table's first
  // load reads to build its URL.
  view()->addSubview(midView());
  view()->addSubview(tableView());
}

ui::ViewRef ZQSuCouponVC::midView() {
  if (midView_) return midView_;
  midView_ = std::make_shared<ui::View>(cg::Rect(0, 0, 300, kBarHeight));
  // A half-point line along the bar's bottom edge.
  auto line = std::make_shared<ui::ImageView>(cg::Rect(0, kBarHeight - 0.5, 300, 0.5));
  line->setImage(ui::imageNamed(SdkBundlePaths::getImagePath("ZQ_line.png")));
  line->setAlpha(0.5);
  midView_->addSubview(line);
  // Two points tall at the bar's bottom; placeIndicator supplies its width and horizontal
  // position.
  auto indicator = std::make_shared<ui::View>(cg::Rect(0, kBarHeight - 2, 0, 2));
  indicator->setBackgroundColor(couponOrange());
  indicator->layer()->setCornerRadius(1);
  indicator->layer()->setMasksToBounds(true);
  indicator_ = indicator;
  const char* titles[] = {"可用代金券", "全部记录"};
  auto self = sharedFromThis<ZQSuCouponVC>();
  for (int i = 0; i < 2; ++i) {
    // Each button takes half of the 300-point bar: x 0 and 150, with tags kUsableTag and
    // kUsableTag + 1.
    const double width = 300 * 0.5;
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setFrame(cg::Rect(width * i, 0, width, kBarHeight));
    button->setTag(kUsableTag + i);
    button->setTitle(std::string(titles[i]), ui::ControlStateNormal);
    button->titleLabel()->setFont(ui::Font::systemFontOfSize(18, ui::FontWeightMedium));
    // Sizing the title label here lets placeIndicator read its width.
    button->titleLabel()->sizeToFit();
    button->setTitleColor(ui::Color::blackColor(), ui::ControlStateNormal);
    // The chosen button is kept disabled, so the disabled colour marks the current choice.
    button->setTitleColor(couponOrange(), ui::ControlStateDisabled);
    button->addTarget(self, "btnClick:", ui::ControlEventTouchUpInside);
    midView_->addSubview(button);
    if (i == 0) {
      // The usable-vouchers button starts chosen, so the first load uses the usable endpoint.
      button->setEnabled(false);
      chooseBtn_ = button;
      placeIndicator(*indicator, *button);
    }
  }
  // Added after the buttons, so the underline draws above them.
  midView_->addSubview(indicator);
  return midView_;
}

ui::TableViewRef ZQSuCouponVC::tableView() {
  if (!tableView_) {
    // E.g. an 812-point portrait screen with a bottom safe area gives 812 − 104 − 83 − 44 = 581;
    // the bar's height comes off that, since the table starts below the bar.
    const double height = ZQPagedList::tableHeight(104);
    tableView_ = std::make_shared<ui::TableView>(cg::Rect(0, kBarHeight, 300, height - kBarHeight),
                                                 ui::TableViewStyle::Plain);
    tableView_->setRowHeight(kRowHeight);
    auto self = sharedFromThis<ZQSuCouponVC>();
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
    // Registers the cell nib, installs the header and footer aimed at this screen's actions, and
    // starts the first load; the footer's no-more title is empty.
    list_->setUpTable(tableView_, self, {.nibs = {ZQSuCouponCell::kReuseIdentifier}, .noMoreTitle = ""});
  }
  return tableView_;
}

void ZQSuCouponVC::btnClick(const ui::ButtonRef& sender) {
  auto previous = chooseBtn();
  // Tapping the chosen button again does nothing and sends no refresh.
  if (!sender || sender == previous) return;
  sender->setEnabled(false);
  if (previous) previous->setEnabled(true);
  chooseBtn_ = sender;
  std::weak_ptr<ui::View> weakIndicator = indicator_;
  std::weak_ptr<ui::Button> weakButton = sender;
  // Weak references let the screen go during the animation without the block keeping the underline
  // or button alive.
  ui::View::animateWithDuration(kIndicatorDuration, [weakIndicator, weakButton] {
    auto indicator = weakIndicator.lock();
    auto button = weakButton.lock();
    if (indicator && button) placeIndicator(*indicator, *button);
  });
  // A refresh already running for the old choice is superseded by a new one sent at once.
  list_->beginRefreshing();
}

long ZQSuCouponVC::tableViewNumberOfRowsInSection(const ui::TableViewRef&, long) {
  return static_cast<long>(list_->dataSource().size());
}

ui::TableViewCellRef ZQSuCouponVC::tableViewCellForRowAtIndexPath(const ui::TableViewRef& table,
                                                                  const ui::IndexPath& indexPath) {
  auto cell = table->dequeueReusableCellWithIdentifier(ZQSuCouponCell::kReuseIdentifier, indexPath);
  // row() returns null for an index out of range or a row of another class, and setModel then
  // leaves the cell's labels as they were.
  if (auto row = std::dynamic_pointer_cast<ZQSuCouponCell>(cell)) row->setModel(list_->row<ZQSuCouponModel>(indexPath.row));
  return cell;
}

OBJC_REGISTER(ZQSuCouponCell, UITableViewCell) {
  cls.property("nameL", &ZQSuCouponCell::nameL);
  cls.property("couponL", &ZQSuCouponCell::couponL);
  cls.property("moneyL", &ZQSuCouponCell::moneyL);
  cls.property("timeL", &ZQSuCouponCell::timeL);
  cls.property("stateImageView", &ZQSuCouponCell::stateImageView);
}

OBJC_REGISTER(ZQSuCouponVC, UIViewController) {}

// These selectors are the ones the buttons, the refresh header and the footer were given as
// actions.
UI_METHODS(ZQSuCouponVC) {
  methods.add("btnClick:", &ZQSuCouponVC::btnClick);
  methods.add("goBack", &ZQSuCouponVC::goBack);
  methods.add("loadNewData", &ZQSuCouponVC::loadNewData);
  methods.add("loadMoreData", &ZQSuCouponVC::loadMoreData);
}
