#include "usercenter/center/lists/ZQPagedList.h"

#include <cmath>
#include <set>

#include "net/http/SDPURLResponseSerialization.h"
#include "platform/core/TextValues.h"
#include "platform/foundation/Bundle.h"
#include "platform/system/Device.h"
#include "platform/ui/Application.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "ui/refresh/UIScrollViewZQRefresh.h"
#include "platform/foundation/AnswerFields.h"
#include "usercenter/account/net/UserCenterReply.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/center/screens/ReplyValues.h"

namespace {

// "total_page" and "now_page" are counts (numbers or number texts, read wholly); anything else reads 0.
std::uint64_t pageNumber(const ns::Value& value) { return ns::answerCount(value).value_or(0); }

// The list scrolls only up and down: a pan that starts sideways is the pager's (a list inside
// the server-open tab's pages), as it is on the phone.
class SidewaysPans : public ui::GestureRecognizerDelegate {
 public:
  explicit SidewaysPans(std::weak_ptr<ui::TableView> table) : table_(std::move(table)) {}
  bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override {
    auto table = table_.lock();
    if (!table) return true;
    const cg::Point t = static_cast<ui::PanGestureRecognizer&>(recognizer).translationInView(nullptr);
    if (std::abs(t.x) <= std::abs(t.y)) return true;
    for (auto up = table->superview(); up; up = up->superview()) {
      auto pager = std::dynamic_pointer_cast<ui::ScrollView>(up);
      if (pager && pager->isScrollEnabled() && pager->contentSize().width > pager->bounds().size.width) return false;
    }
    return true;
  }

 private:
  std::weak_ptr<ui::TableView> table_;
};

}  // namespace

std::shared_ptr<ZQPagedList> ZQPagedList::create(URLBlock url, ParametersBlock parameters, MapBlock map) {
  return std::make_shared<ZQPagedList>(std::move(url), std::move(parameters), std::move(map));
}

ZQPagedList::ZQPagedList(URLBlock url, ParametersBlock parameters, MapBlock map)
    : url_(std::move(url)), parameters_(std::move(parameters)), map_(std::move(map)) {}

std::shared_ptr<SDPHTTPSessionManager> ZQPagedList::manager() {
  if (!manager_) {
    manager_ = SDPHTTPSessionManager::manager();
    if (auto serializer = std::dynamic_pointer_cast<SDPHTTPResponseSerializer>(manager_->responseSerializer())) {
      auto types = serializer->acceptableContentTypes().value_or(std::set<std::string>());
      types.insert("text/html");
      serializer->setAcceptableContentTypes(types);
    }
  }
  return manager_;
}

double ZQPagedList::tableHeight(double reserved) {
  const cg::Size screen = ui::Screen::mainScreen()->bounds().size;
  auto key = ui::Application::sharedApplication()->keyWindow();
  const bool bottomSafeArea = ns::doubleValue(sys::Device::currentDevice()->systemVersion()) >= 11.0 && key &&
                              key->safeAreaInsets().bottom > 0;
  double height = screen.height - reserved - (bottomSafeArea ? 83 : 44);
  if (screen.height > screen.width) height -= 44;
  return height;
}

std::shared_ptr<ZQRefreshNormalHeader> ZQPagedList::header() const {
  auto table = table_.lock();
  return table ? std::dynamic_pointer_cast<ZQRefreshNormalHeader>(UIScrollViewZQRefresh::ZQ_header(*table)) : nullptr;
}

std::shared_ptr<ZQRefreshAutoNormalFooter> ZQPagedList::footer() const {
  auto table = table_.lock();
  return table ? std::dynamic_pointer_cast<ZQRefreshAutoNormalFooter>(UIScrollViewZQRefresh::ZQ_footer(*table))
               : nullptr;
}

void ZQPagedList::setUpTable(const ui::TableViewRef& table, const objc::ObjectRef& target, const Setup& setup) {
  if (!table) return;
  table_ = table;
  table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  sidewaysPans_ = std::make_shared<SidewaysPans>(table);
  table->panGestureRecognizer()->setDelegate(sidewaysPans_);
  auto bundle = ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath());
  for (const auto& nib : setup.nibs) table->registerNib(ui::Nib::nibWithName(nib, bundle), nib);

  auto header = ZQRefreshNormalHeader::headerWithRefreshingTarget<ZQRefreshNormalHeader>(target, "loadNewData");
  header->stateLabel()->setHidden(false);
  header->setAutomaticallyChangeAlpha(true);
  UIScrollViewZQRefresh::setZQ_header(*table, header);

  auto footer = ZQRefreshAutoNormalFooter::footerWithRefreshingTarget<ZQRefreshAutoNormalFooter>(target, "loadMoreData");
  footer->setTriggerAutomaticallyRefreshPercent(0);
  footer->setHidden(true);
  UIScrollViewZQRefresh::setZQ_footer(*table, footer);
  footer->setTitle(setup.noMoreTitle, ZQRefreshStateNoMoreData);

  if (setup.beginRefreshing) header->beginRefreshing();
  else loadNewData();
}

void ZQPagedList::loadNewData() { send(1, true); }

void ZQPagedList::beginRefreshing() {
  if (refreshRunning_) {
    loadNewData();
    return;
  }
  // Not yet sent (the header is still starting): its action reads the screen's choice then.
  if (auto h = header()) h->beginRefreshing();
}

void ZQPagedList::loadMoreData() {
  if (refreshRunning_) {
    // The refresh brings page 1 and new counters; a next page asked now could belong to the old
    // list (or to another choice of the screen).
    if (auto f = footer()) f->endRefreshing();
    return;
  }
  ++currentPage_;
  send(currentPage_, false);
}

void ZQPagedList::stopSpinning(bool refresh) {
  if (refresh) {
    refreshRunning_ = false;
    if (auto h = header()) h->endRefreshing();
  } else if (auto f = footer()) {
    f->endRefreshing();
  }
}

void ZQPagedList::send(std::uint64_t page, bool refresh) {
  if (!ownerLasts()) {
    // Its screen has gone, or its login has ended: a request now would name the account that left.
    if (!refresh && currentPage_ == page) --currentPage_;
    stopSpinning(refresh);
    return;
  }
  if (refresh) {
    ++refreshGeneration_;
    refreshRunning_ = true;
  }
  const std::uint64_t generation = refreshGeneration_;
  std::weak_ptr<ZQPagedList> weakSelf = shared_from_this();
  manager()->POST(
      url_(), ns::Value(parameters_(page)),
      [weakSelf, generation, refresh](const ns::URLSessionDataTaskRef&, const ns::Value& answer) {
        auto me = weakSelf.lock();
        if (!me) return;
        if (!me->ownerLasts()) {
          // The rows of an account that has left (or for a screen that has gone) are shown to nobody.
          if (generation == me->refreshGeneration_ || !refresh) me->stopSpinning(refresh);
          return;
        }
        if (generation != me->refreshGeneration_) {
          // A newer refresh was sent meanwhile: its answer decides the rows.
          if (!refresh)
            if (auto f = me->footer()) f->endRefreshing();
          return;
        }
        if (refresh) {
          me->refreshRunning_ = false;
          if (me->refreshAnswer_) me->refreshAnswer_(answer);
        }
        me->takeCounters(answer);
        auto rows = me->map_(UserCenterReply::firstEntries(answer["lists"]));
        if (refresh) me->dataSource_ = std::move(rows);
        else me->dataSource_.insert(me->dataSource_.end(), rows.begin(), rows.end());
        // Paging on cannot grow the rows without end either.
        if (me->dataSource_.size() > kMaxRows) me->dataSource_.resize(kMaxRows);
        auto table = me->table_.lock();
        if (refresh) {
          if (auto h = me->header()) h->endRefreshing();
          if (auto f = me->footer()) f->setHidden(false);
        }
        if (table) table->reloadData();
        me->checkFooterState();
      },
      [weakSelf, generation, refresh, page](const ns::URLSessionDataTaskRef&, const ns::ErrorRef&) {
        auto me = weakSelf.lock();
        if (!me) return;
        if (refresh) {
          if (generation != me->refreshGeneration_) return;
          me->refreshRunning_ = false;
          if (auto h = me->header()) h->endRefreshing();
          return;
        }
        // The page was not delivered: the next load-more asks for it again.
        if (generation == me->refreshGeneration_ && me->currentPage_ == page) --me->currentPage_;
        if (auto f = me->footer()) f->endRefreshing();
      });
}

void ZQPagedList::takeCounters(const ns::Value& answer) {
  totalPage_ = pageNumber(answer["total_page"]);
  currentPage_ = pageNumber(answer["now_page"]);
}

void ZQPagedList::checkFooterState() {
  auto f = footer();
  if (!f) return;
  if (currentPage_ >= totalPage_) f->endRefreshingWithNoMoreData();
  else f->endRefreshing();
}
