/*
 * Runs the paging tabs. On load a subclass adds its child screens, then the scroll view gets its
 * content size, this object as delegate and paging, and the first page's view is installed at
 * once. Whenever scrolling stops, the page under the offset has its child's view placed at that
 * offset the first time it is reached, and a swipe that lands on a new page moves the strip's
 * selection. In ZQSuKaiFuVC a tap on the strip scrolls with animation, and the end of that
 * animation installs the page the same way. tabIndex_ is shared by both paths, so each one acts
 * only on a real change.
 */
#include "usercenter/center/lists/ZQListPager.h"

#include <cmath>

#include "platform/graphics/Color.h"
#include "usercenter/center/lists/ZQKaifuBaseVC.h"
#include "usercenter/center/lists/ZQWelfareBaseVC.h"

namespace {

ui::ColorRef orange() { return ui::Color::colorWithRed(1, 127 / 255.0, 0, 1); }

// Page whose left edge the offset has passed, by truncation: width 300 and offset 450 give page 1.
// A zero width or a negative offset gives 0.
std::uint64_t pageAt(const ui::ScrollView& scroll) {
  const double width = scroll.bounds().size.width;
  if (width <= 0) return 0;
  const double page = std::trunc(scroll.contentOffset().x / width);
  return page > 0 ? static_cast<std::uint64_t>(page) : 0;
}

}  // namespace

void ZQListPager::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  // Children must exist before initScrollView, which installs page 0 by indexing
  // childViewControllers.
  addChildVCs();
  initScrollView();
}

void ZQListPager::initScrollView() {
  auto scroll = scrollView.lock();
  if (!scroll) return;
  scroll->setContentSize(pagerContentSize());
  scroll->setDelegate(std::dynamic_pointer_cast<ui::ScrollViewDelegate>(shared_from_this()));
  scroll->setShowsHorizontalScrollIndicator(false);
  scroll->setPagingEnabled(true);
  // Called directly so page 0's view is shown without waiting for a scroll.
  scrollViewDidEndScrollingAnimation(scroll);
}

void ZQListPager::scrollViewDidEndScrollingAnimation(const ui::ScrollViewRef& scroll) {
  if (!scroll) return;
  const auto index = pageAt(*scroll);
  const auto& children = childViewControllers();
  // An offset past the last child, possible when the content is wider than the pages, installs
  // nothing.
  if (index >= children.size()) return;
  const auto& child = children[index];
  // A page whose view has already loaded is not added again; reading view() below loads it.
  if (child->isViewLoaded()) return;
  const cg::Size size = scroll->bounds().size;
  child->view()->setFrame(cg::Rect(scroll->contentOffset().x, 0, size.width, size.height));
  scroll->addSubview(child->view());
}

void ZQListPager::scrollViewDidEndDecelerating(const ui::ScrollViewRef& scroll) {
  // The landed page is installed first; the strip is then told only when the page differs from
  // tabIndex_.
  scrollViewDidEndScrollingAnimation(scroll);
  if (!scroll) return;
  const auto index = pageAt(*scroll);
  if (index == tabIndex_) return;
  tabIndex_ = index;
  if (auto tab = strip()) tab->setTabStateIndex(index);
}

void ZQSuKaiFuVC::viewDidLoad() {
  // The strip is built and placed in its holder before the base setup runs.
  if (auto holder = tempView.lock()) holder->addSubview(tabView());
  ZQListPager::viewDidLoad();
}

void ZQSuKaiFuVC::addChildVCs() {
  // Page 0 gets "1" and page 1 gets "0", in the order of the strip's titles.
  for (const char* display : {"1", "0"}) {
    auto page = std::make_shared<ZQKaifuBaseVC>();
    page->setIs_display(display);
    addChildViewController(page);
  }
}

std::shared_ptr<ZQTab> ZQSuKaiFuVC::tabView() {
  // Built once, both here and through strip(), so both return the same strip.
  if (!tabView_) {
    tabView_ = ZQTab::create(cg::Rect(0, 0, 150, 30), 1, orange());
    tabView_->setItemsWithTitle({"即将开服", "已开服"}, ui::Color::whiteColor(), orange(), orange(),
                                ui::Color::whiteColor(), 14, 0);
    tabView_->setDelegate(std::dynamic_pointer_cast<ZQTabDelegate>(shared_from_this()));
    tabView_->layer()->setCornerRadius(15);
  }
  return tabView_;
}

void ZQSuKaiFuVC::tabDidSelectedItemNumber(ZQTab&, long index) {
  // tabIndex_ is set here because the animated scroll ends in scrollViewDidEndScrollingAnimation,
  // which installs the page but does not update the index. E.g. index 1 at width 300 scrolls to x
  // 300.
  if (index < 0 || static_cast<std::uint64_t>(index) == tabIndex_) return;
  tabIndex_ = static_cast<std::uint64_t>(index);
  auto scroll = scrollView.lock();
  if (!scroll) return;
  scroll->setContentOffset(cg::Point{static_cast<double>(index) * scroll->bounds().size.width, scroll->contentOffset().y},
                           true);
}

void ZQSuWelfareVC::addChildVCs() {
  auto page = std::make_shared<ZQWelfareBaseVC>();
  // The login reaches the gift-pack page before it is added, so it is in place before that page's
  // view loads.
  page->setLogin(login_);
  addChildViewController(page);
}

OBJC_REGISTER(ZQSuKaiFuVC, UIViewController) {
  cls.property("tempView", &ZQSuKaiFuVC::tempView);
  cls.property("bottomView", &ZQSuKaiFuVC::bottomView);
  cls.property("scrollView", &ZQSuKaiFuVC::scrollView);
}

OBJC_REGISTER(ZQSuWelfareVC, UIViewController) { cls.property("scrollView", &ZQSuWelfareVC::scrollView); }
