// The load-more footers: the auto footer's inset and place, its two triggers (scrolling near the
// end, letting go there) on long and short lists, its delayed callback and the no-more-data
// state; the back footer on short and long lists; hiding an empty list's footer on reload.
#include <thread>

#include "RefreshFixture.h"
#include "ui/refresh/UIScrollViewZQRefresh.h"
#include "ui/refresh/ZQRefreshAutoFooter.h"
#include "ui/refresh/ZQRefreshBackFooter.h"

namespace {

using refreshtest::RefreshTest;

class FooterTest : public RefreshTest {
 protected:
  std::shared_ptr<ZQRefreshAutoFooter> attachAuto(const ui::TableViewRef& table) {
    auto footer = ZQRefreshFooter::footerWithRefreshingBlock<ZQRefreshAutoFooter>([this] { ++calls; });
    UIScrollViewZQRefresh::setZQ_footer(*table, footer);
    return footer;
  }
  int calls = 0;
};

TEST_F(FooterTest, AutoFooterHoldsItsHeightInTheBottomInsetExactlyWhileVisible) {
  auto table = makeTable({30});
  table->setContentInset({0, 0, 10, 0});
  auto footer = attachAuto(table);
  EXPECT_EQ(table->contentInset().bottom, 54);
  EXPECT_EQ(footer->frame(), cg::Rect(0, 1320, 375, 44));
  footer->setHidden(false);
  EXPECT_EQ(table->contentInset().bottom, 54);

  footer->beginRefreshing();
  footer->setHidden(true);
  EXPECT_EQ(table->contentInset().bottom, 10);
  EXPECT_EQ(footer->state(), ZQRefreshStateIdle);
  footer->setHidden(true);
  EXPECT_EQ(table->contentInset().bottom, 10);

  table->setContentSize({375, 900});  // heard while hidden: the footer follows the content
  EXPECT_EQ(footer->frame().origin.y, 900);
  table->setContentSize({375, 1000});
  footer->setHidden(false);
  EXPECT_EQ(table->contentInset().bottom, 54);
  EXPECT_EQ(footer->frame().origin.y, 1000);

  footer->removeFromSuperview();
  EXPECT_EQ(table->contentInset().bottom, 10);
}

TEST_F(FooterTest, AutoFooterStartsWhenScrolledDownToItsTriggerPoint) {
  auto table = makeTable({30});  // content 1320, view 667; the footer adds 44 below
  auto footer = attachAuto(table);
  struct Case {
    double percent, from, to;
    bool starts;
  };
  // With percent 0 loading starts when offset + view height reaches content + bottom inset - 44
  // (653); with 1 the whole footer must be in view (697). Only moving towards the end counts.
  for (const Case& c : {Case{0, 600, 652, false}, Case{0, 600, 653, true}, Case{0, 700, 653, false},
                        Case{1, 600, 696, false}, Case{1, 600, 697, true}, Case{1, 750, 697, false}}) {
    SCOPED_TRACE(testing::Message() << "percent " << c.percent << " from " << c.from << " to " << c.to);
    footer->endRefreshing();
    footer->setTriggerAutomaticallyRefreshPercent(c.percent);
    table->setContentOffset({0, c.from});
    footer->endRefreshing();
    table->setContentOffset({0, c.to});
    EXPECT_EQ(footer->state(), c.starts ? ZQRefreshStateRefreshing : ZQRefreshStateIdle);
  }
  footer->endRefreshing();

  // Off, it never starts by itself.
  footer->setAutomaticallyRefresh(false);
  table->setContentOffset({0, 600});
  table->setContentOffset({0, 700});
  EXPECT_EQ(footer->state(), ZQRefreshStateIdle);
}

TEST_F(FooterTest, OnAShortListOnlyAReleaseAtRestOrPulledUpStartsLoading) {
  struct Case {
    double insetT, fingerDy;
    bool starts;
  };
  for (const Case& c : {Case{0, -40, true}, Case{0, 40, false}, Case{64, -40, true}, Case{64, 40, false}}) {
    SCOPED_TRACE(testing::Message() << "inset " << c.insetT << " finger " << c.fingerDy);
    auto table = makeTable({3});
    table->setContentInset({c.insetT, 0, 0, 0});
    table->setContentOffset({0, -c.insetT});
    auto footer = attachAuto(table);
    footer->setTriggerAutomaticallyRefreshPercent(0);
    table->setContentOffset({0, 40 - c.insetT});  // scrolling alone never starts on a short list
    table->setContentOffset({0, -c.insetT});
    EXPECT_EQ(footer->state(), ZQRefreshStateIdle);
    dragAndRelease(c.fingerDy);
    EXPECT_EQ(footer->state(), c.starts ? ZQRefreshStateRefreshing : ZQRefreshStateIdle);
    advance(1);
    table->removeFromSuperview();
  }
}

TEST_F(FooterTest, AutoFooterCallsBackHalfASecondLaterAndRestsAfterNoMoreData) {
  auto table = makeTable({30});
  auto footer = attachAuto(table);
  footer->setTriggerAutomaticallyRefreshPercent(0);
  table->setContentOffset({0, 700});  // a release with the end in view
  dragAndRelease(-20);
  ASSERT_EQ(footer->state(), ZQRefreshStateRefreshing);
  advance(0.49);
  EXPECT_EQ(calls, 0);
  advance(0.01);
  EXPECT_EQ(calls, 1);

  // Ended within the half second, the callback still comes.
  footer->endRefreshing();
  table->setContentOffset({0, 600});
  table->setContentOffset({0, 660});
  ASSERT_EQ(footer->state(), ZQRefreshStateRefreshing);
  bool ended = false;
  footer->endRefreshingWithCompletionBlock([&] { ended = true; });
  EXPECT_TRUE(ended);  // the auto footer ends at once
  EXPECT_EQ(footer->state(), ZQRefreshStateIdle);
  advance(0.5);
  EXPECT_EQ(calls, 2);

  // No more data: neither scrolling nor letting go starts anything until reset.
  footer->endRefreshingWithNoMoreData();
  table->setContentOffset({0, 600});
  table->setContentOffset({0, 700});
  dragAndRelease(-20);
  advance(1);
  EXPECT_EQ(footer->state(), ZQRefreshStateNoMoreData);
  EXPECT_EQ(calls, 2);
  footer->resetNoMoreData();
  table->setContentOffset({0, 600});
  table->setContentOffset({0, 700});
  EXPECT_EQ(footer->state(), ZQRefreshStateRefreshing);
}

TEST_F(FooterTest, BackFooterOnAShortListLoadsBelowTheViewAndGivesTheInsetBackExactly) {
  auto table = makeTable({3});  // content 132 in a 667 view
  table->setContentInset({64, 0, 49, 0});
  table->setContentOffset({0, -64});
  auto footer = ZQRefreshFooter::footerWithRefreshingBlock<ZQRefreshBackFooter>([this] { ++calls; });
  UIScrollViewZQRefresh::setZQ_footer(*table, footer);
  EXPECT_EQ(footer->frame().origin.y, 667 - 64 - 49);

  // Pulled up: the footer's top comes into view at -64; 44 further it is pulling.
  auto touch = press();
  moveBy(touch, -88);
  EXPECT_EQ(table->contentOffset().y, -20);
  EXPECT_EQ(footer->state(), ZQRefreshStateIdle);
  moveBy(touch, -2);
  EXPECT_EQ(footer->state(), ZQRefreshStatePulling);
  ui::TouchSynthesizer::end(touch);
  EXPECT_EQ(footer->state(), ZQRefreshStateRefreshing);
  // The bottom inset grows by the footer and the missing height (554 - 132).
  EXPECT_EQ(table->contentInset().bottom, 49 + 44 + 422);
  EXPECT_EQ(table->contentOffset().y, -20);
  EXPECT_EQ(calls, 0);
  advance(0.25);
  EXPECT_EQ(calls, 1);

  // Its ending, sent from another thread, applies later on the main queue.
  std::thread([f = footer] { f->endRefreshing(); }).join();
  EXPECT_EQ(footer->state(), ZQRefreshStateRefreshing);
  pump();
  EXPECT_EQ(footer->state(), ZQRefreshStateIdle);
  EXPECT_EQ(table->contentInset().bottom, 49);
  EXPECT_EQ(table->contentOffset().y, -64);  // the short list is back at its top
  advance(1);
  EXPECT_EQ(table->contentInset().bottom, 49);

  footer->endRefreshingWithNoMoreData();
  EXPECT_EQ(footer->state(), ZQRefreshStateIdle);
  pump();
  EXPECT_EQ(footer->state(), ZQRefreshStateNoMoreData);
  dragAndRelease(-120);
  EXPECT_EQ(footer->state(), ZQRefreshStateNoMoreData);
}

TEST_F(FooterTest, BackFooterOnALongListWaitsBelowTheContentAndLoadsAgainAfterNewRows) {
  auto table = makeTable({30});  // content 1320 in a 667 view
  table->setContentInset({64, 0, 49, 0});
  // The end of the content in view: 1320 + 49 - 667.
  table->setContentOffset({0, 702});
  auto footer = ZQRefreshFooter::footerWithRefreshingBlock<ZQRefreshBackFooter>([this] { ++calls; });
  UIScrollViewZQRefresh::setZQ_footer(*table, footer);
  EXPECT_EQ(footer->frame().origin.y, 1320);

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const double end = table->contentSize().height + 49 - 667;
    table->setContentOffset({0, end});
    // Pulled up past the end: pulling only once the whole footer (44) is out.
    auto touch = press();
    moveBy(touch, -88);
    EXPECT_EQ(table->contentOffset().y, end + 44);
    EXPECT_EQ(footer->state(), ZQRefreshStateIdle);
    moveBy(touch, -2);
    EXPECT_EQ(footer->state(), ZQRefreshStatePulling);
    ui::TouchSynthesizer::end(touch);
    EXPECT_EQ(footer->state(), ZQRefreshStateRefreshing);
    // Only the footer's height joins the inset: the content reaches below the view.
    EXPECT_EQ(table->contentInset().bottom, 49 + 44);
    EXPECT_EQ(table->contentOffset().y, end + 44);
    advance(0.25);
    EXPECT_EQ(calls, round);

    // Ten new rows arrive; the list stays where it is and the inset is given back exactly.
    rows->perSection[0] += 10;
    table->reloadData();
    footer->endRefreshing();
    pump();
    EXPECT_EQ(footer->state(), ZQRefreshStateIdle);
    advance(1);
    EXPECT_EQ(table->contentInset().bottom, 49);
    EXPECT_EQ(table->contentOffset().y, end + 44);
    EXPECT_EQ(footer->frame().origin.y, table->contentSize().height);
  }
}

TEST_F(FooterTest, AnAutomaticallyHiddenFooterHidesForAnEmptyListOnlyThroughTheRefreshReload) {
  auto table = makeTable({0});
  auto footer = attachAuto(table);
  footer->setAutomaticallyHidden(true);
  table->reloadData();
  EXPECT_FALSE(footer->isHidden());
  UITableViewZQRefresh::ZQ_reloadData(*table);
  EXPECT_TRUE(footer->isHidden());
  EXPECT_EQ(table->contentInset().bottom, 0);
  rows->perSection = {2, 3};
  UITableViewZQRefresh::ZQ_reloadData(*table);
  EXPECT_FALSE(footer->isHidden());
  EXPECT_EQ(table->contentInset().bottom, 44);

  // Off (the default), the reload leaves it alone.
  footer->setAutomaticallyHidden(false);
  rows->perSection = {0};
  UITableViewZQRefresh::ZQ_reloadData(*table);
  EXPECT_FALSE(footer->isHidden());
}

}  // namespace
