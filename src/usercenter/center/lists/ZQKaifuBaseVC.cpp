/*
 * Runs one page of server openings on a ZQPagedList, which requests the ServerLists endpoint page
 * by page with the game id, the page number and is_display, and maps each answer row to a
 * ZQSuKaifuModel. The controller is the table's data source and delegate and reads rows back from
 * the list. Each refresh answer shows the on-demand notice only when its "auto" field reads as
 * true. The table and the notice label are built lazily on first read, and viewDidLoad adds both
 * to the view.
 */
#include "usercenter/center/lists/ZQKaifuBaseVC.h"

#include "platform/foundation/AnswerFields.h"
#include "platform/ui/Action.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Font.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/center/lists/ZQKaifuCell.h"

ZQKaifuBaseVC::ZQKaifuBaseVC()
    : list_(ZQPagedList::create([] { return UserCenterEndpoints::url(UserCenterEndpoint::ServerLists); },
                                [this](std::uint64_t page) {
                                  return ns::Dictionary{{"gid", ShareVale::sharedInstance()->gameID()},
                                                        {"pagecode", ns::Value(page)},
                                                        {"is_display", is_display_}};
                                },
                                ZQPagedList::mapTo<ZQSuKaifuModel>())) {
  list_->ownedBy(lifetime_);
  // A missing or unreadable "auto" hides the notice.
  list_->setRefreshAnswerBlock([this](const ns::Value& answer) { showL()->setHidden(!ns::answerFlag(answer["auto"]).value_or(false)); });
}

void ZQKaifuBaseVC::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  view()->addSubview(tableView());
  view()->addSubview(showL());
}

ui::LabelRef ZQKaifuBaseVC::showL() {
  if (!showL_) {
    showL_ = std::make_shared<ui::Label>(cg::Rect(0, 10, 300, 20));
    showL_->setText(std::string(kAutoNotice));
    showL_->setFont(ui::Font::systemFontOfSize(14));
    showL_->setTextColor(ui::Color::colorWithRed(1, 0, 0, 1));
    showL_->setTextAlignment(ui::TextAlignment::Center);
    showL_->setHidden(true);
  }
  return showL_;
}

ui::TableViewRef ZQKaifuBaseVC::tableView() {
  if (!tableView_) {
    tableView_ = std::make_shared<ui::TableView>(cg::Rect(0, 0, 300, ZQPagedList::tableHeight(147)),
                                                 ui::TableViewStyle::Plain);
    auto self = sharedFromThis<ZQKaifuBaseVC>();
    tableView_->setDelegate(self);
    tableView_->setDataSource(self);
    // Hands the table to the list with the cell's nib registered and an empty title for the end of
    // the list.
    list_->setUpTable(tableView_, self, {.nibs = {ZQKaifuCell::kReuseIdentifier}, .noMoreTitle = ""});
  }
  return tableView_;
}

long ZQKaifuBaseVC::tableViewNumberOfRowsInSection(const ui::TableViewRef&, long) {
  return static_cast<long>(list_->dataSource().size());
}

ui::TableViewCellRef ZQKaifuBaseVC::tableViewCellForRowAtIndexPath(const ui::TableViewRef& table,
                                                                   const ui::IndexPath& indexPath) {
  auto cell = table->dequeueReusableCellWithIdentifier(ZQKaifuCell::kReuseIdentifier, indexPath);
  if (auto row = std::dynamic_pointer_cast<ZQKaifuCell>(cell)) row->setModel(list_->row<ZQSuKaifuModel>(indexPath.row));
  // Rows alternate: odd rows, such as row 1, are light grey, and even rows are white.
  if (cell)
    cell->setBackgroundColor(indexPath.row % 2 ? ui::Color::colorWithRed(240 / 255.0, 240 / 255.0, 240 / 255.0, 1)
                                               : ui::Color::whiteColor());
  return cell;
}

std::optional<double> ZQKaifuBaseVC::tableViewHeightForRowAtIndexPath(const ui::TableViewRef&,
                                                                      const ui::IndexPath& indexPath) {
  auto model = list_->row<ZQSuKaifuModel>(indexPath.row);
  // A row with no model behind it gets a height of 0.
  return model ? model->height() : 0;
}

OBJC_REGISTER(ZQKaifuBaseVC, UIViewController) {}

UI_METHODS(ZQKaifuBaseVC) {
  // Registered by name so the runtime can call the list's refresh and next-page loads.
  methods.add("loadNewData", &ZQKaifuBaseVC::loadNewData);
  methods.add("loadMoreData", &ZQKaifuBaseVC::loadMoreData);
}
