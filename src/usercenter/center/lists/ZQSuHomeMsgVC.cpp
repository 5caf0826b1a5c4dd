/*
 * Pages the operator's news through a ZQPagedList that asks the news endpoint for ten items a page
 * and maps each item to a ZQSuHomeMsgModel. The table is wired to the list once the view loads.
 * The screen slides in each time it appears and leaves through its remove block. A tapped row
 * opens the item's url in a web sub-page.
 */
#include "usercenter/center/lists/ZQSuHomeMsgVC.h"

#include "platform/ui/Action.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/center/screens/ReplyValues.h"
#include "usercenter/center/screens/ZQSuHomeCell.h"
#include "usercenter/center/screens/ZQSuHomeMsgModel.h"
#include "usercenter/center/screens/ZQSuWebVC.h"

namespace {
constexpr const char* kCellName = "ZQSuHomeMsgCell";
}

// The parameter block is called with a page number, so the game id is read when a page is
// requested, not when the screen is built; page 1 sends pagecode 1 with num "10".
ZQSuHomeMsgVC::ZQSuHomeMsgVC()
    : list_(ZQPagedList::create([] { return UserCenterEndpoints::url(UserCenterEndpoint::NewsLists); },
                                [](std::uint64_t page) {
                                  return ns::Dictionary{{"gid", ShareVale::sharedInstance()->gameID()},
                                                        {"num", kPageSize},
                                                        {"pagecode", ns::Value(page)}};
                                },
                                ZQPagedList::mapTo<ZQSuHomeMsgModel>())) {}

void ZQSuHomeMsgVC::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  initTableView();
}

void ZQSuHomeMsgVC::initTableView() {
  // The outlet is weak; with no table connected, the list is never set up and the screen stays
  // empty.
  auto table = tableView.lock();
  if (!table) return;
  auto self = sharedFromThis<ZQSuHomeMsgVC>();
  table->setDataSource(self);
  table->setDelegate(self);
  table->setShowsVerticalScrollIndicator(false);
  // The first load runs without the pull-down animation.
  list_->setUpTable(table, self, {.nibs = {kCellName}, .noMoreTitle = "", .beginRefreshing = false});
}

void ZQSuHomeMsgVC::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  // The slide-in runs on every appearance, after the base class has handled it.
  slideIn(sharedFromThis<ZQSuHomeMsgVC>());
}

void ZQSuHomeMsgVC::goBack() {
  // Without a remove block the close control does nothing; the block gets this screen so that its
  // holder can take it off.
  if (removeBlock_) removeBlock_(sharedFromThis<ZQSuHomeMsgVC>());
}

long ZQSuHomeMsgVC::tableViewNumberOfRowsInSection(const ui::TableViewRef&, long) {
  // One row per model loaded so far; the count grows as later pages arrive.
  return static_cast<long>(list_->dataSource().size());
}

ui::TableViewCellRef ZQSuHomeMsgVC::tableViewCellForRowAtIndexPath(const ui::TableViewRef& table,
                                                                   const ui::IndexPath& indexPath) {
  auto cell = table->dequeueReusableCellWithIdentifier(kCellName, indexPath);
  // A dequeued cell of another class is returned without a model.
  if (auto row = std::dynamic_pointer_cast<ZQSuHomeMsgCell>(cell))
    row->setModel(list_->row<ZQSuHomeMsgModel>(indexPath.row));
  return cell;
}

void ZQSuHomeMsgVC::tableViewDidSelectRowAtIndexPath(const ui::TableViewRef&, const ui::IndexPath& indexPath) {
  auto model = list_->row<ZQSuHomeMsgModel>(indexPath.row);
  // The url goes through replyText, so a numeric url becomes its text and any other kind becomes
  // an empty address; the page is titled kDetailTitle.
  if (model) loadWebVcWithUrl(replyText(model->url), kDetailTitle);
}

void ZQSuHomeMsgVC::loadWebVcWithUrl(const std::string& url, const std::string& name) {
  // A sibling over the panel: the web page is the container's child, not this screen's.
  ZQSuWebVC::openOver(sharedFromThis<ZQSuHomeMsgVC>(), url, name);
}

// Registers the tableView outlet under that name so the nib can connect it.
OBJC_REGISTER(ZQSuHomeMsgVC, UIViewController) { cls.property("tableView", &ZQSuHomeMsgVC::tableView); }

// Exposes the close and paging methods by name to the UI layer.
UI_METHODS(ZQSuHomeMsgVC) {
  methods.add("goBack", &ZQSuHomeMsgVC::goBack);
  methods.add("loadNewData", &ZQSuHomeMsgVC::loadNewData);
  methods.add("loadMoreData", &ZQSuHomeMsgVC::loadMoreData);
}
