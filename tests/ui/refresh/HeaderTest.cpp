// The pull-down header: its threshold, refreshing on release with the inset that holds it in
// view, the inset while the list scrolls during the refresh, and ending with the stored date.
#include <string>
#include <thread>

#include "RefreshFixture.h"
#include "platform/foundation/UserDefaults.h"
#include "ui/refresh/UIScrollViewZQRefresh.h"
#include "ui/refresh/ZQRefreshHeader.h"

namespace {

using refreshtest::RefreshTest;

class HeaderTest : public RefreshTest {
 protected:
  // A 30-row list with a header, its top inset T0.
  void attach(double t0) {
    table = makeTable({30});
    table->setContentInset({t0, 0, 0, 0});
    table->setContentOffset({0, -t0});
    header = ZQRefreshHeader::headerWithRefreshingBlock([this] { ++calls; });
    UIScrollViewZQRefresh::setZQ_header(*table, header);
    pump();
  }
  ui::TableViewRef table;
  std::shared_ptr<ZQRefreshHeader> header;
  int calls = 0;
};

TEST_F(HeaderTest, SitsAboveTheContentAndTurnsPullingOnlyPastItsHeight) {
  for (double t0 : {0.0, 64.0}) {
    SCOPED_TRACE(testing::Message() << "top inset " << t0);
    attach(t0);
    EXPECT_EQ(header->frame(), cg::Rect(0, -54, 375, 54));
    EXPECT_EQ(table->subviews().front(), header);

    // The content follows the finger at half pace past the top: 2 points of finger per point.
    struct Step {
      double finger;  // travel since the touch went down
      double offsetY;
      ZQRefreshControlState state;
    };
    auto touch = press();
    double travelled = 0;
    for (const Step& s : {Step{100, -t0 - 50, ZQRefreshStateIdle}, Step{108, -t0 - 54, ZQRefreshStateIdle},
                          Step{110, -t0 - 55, ZQRefreshStatePulling}, Step{108, -t0 - 54, ZQRefreshStateIdle},
                          Step{120, -t0 - 60, ZQRefreshStatePulling}}) {
      moveBy(touch, s.finger - travelled);
      travelled = s.finger;
      EXPECT_EQ(table->contentOffset().y, s.offsetY);
      EXPECT_EQ(header->state(), s.state) << "after " << s.finger;
    }
    EXPECT_NEAR(header->pullingPercent(), 60.0 / 54, 1e-12);
    moveBy(touch, -20);  // back before the threshold and let go: nothing starts
    ui::TouchSynthesizer::end(touch);
    advance(1);
    EXPECT_EQ(header->state(), ZQRefreshStateIdle);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(table->contentOffset().y, -t0);
    EXPECT_EQ(header->pullingPercent(), 0);  // followed the spring back
    header->removeFromSuperview();
    table->removeFromSuperview();
  }
}

TEST_F(HeaderTest, ReleasedPastTheThresholdItRefreshesHeldInViewThenCallsBack) {
  for (double t0 : {0.0, 64.0}) {
    SCOPED_TRACE(testing::Message() << "top inset " << t0);
    calls = 0;
    attach(t0);
    table->setContentOffset({0, -t0});
    dragAndRelease(150);  // 75 points of content
    EXPECT_EQ(header->state(), ZQRefreshStateRefreshing);
    EXPECT_EQ(calls, 0);
    pump();
    EXPECT_EQ(table->contentInset().top, t0 + 54);
    EXPECT_EQ(table->contentOffset(), (cg::Point{0, -(t0 + 54)}));
    advance(0.2);
    EXPECT_EQ(calls, 0);
    advance(0.05);
    EXPECT_EQ(calls, 1);
    // The release's spring back has run out and undid nothing.
    advance(1);
    EXPECT_EQ(table->contentInset().top, t0 + 54);
    EXPECT_EQ(table->contentOffset().y, -(t0 + 54));
    EXPECT_FALSE(table->isDecelerating());

    // Scrolling meanwhile keeps the inset between T0 and T0 + 54.
    struct Case {
      double offsetY, insetT;
    };
    for (const Case& c : {Case{-(t0 + 90), t0 + 54}, Case{-(t0 + 20), t0 + 20}, Case{300, t0}, Case{-(t0 + 54), t0 + 54}}) {
      table->setContentOffset({0, c.offsetY});
      EXPECT_EQ(table->contentInset().top, c.insetT) << "at " << c.offsetY;
    }
    table->setContentOffset({0, -(t0 + 54)});
    header->endRefreshing();
    advance(1);
    EXPECT_EQ(table->contentInset().top, t0);
    EXPECT_EQ(table->contentOffset().y, -t0);  // the list closes over the header again
    header->removeFromSuperview();
    table->removeFromSuperview();
  }
}

TEST_F(HeaderTest, EndingFromAnyThreadGivesTheInsetBackAndStoresTheDate) {
  attach(20);
  auto defaults = ns::UserDefaults::standardUserDefaults();
  defaults->setObject(ns::Value("yesterday"), "ZQRefreshHeaderLastUpdatedTimeKey");  // not a date
  EXPECT_FALSE(header->lastUpdatedTime());
  header->setAutomaticallyChangeAlpha(true);
  header->beginRefreshing();
  advance(0.25);
  double endedAt = harness->clock()->wallTime();
  std::thread([h = header] { h->endRefreshing(); }).join();
  EXPECT_EQ(header->state(), ZQRefreshStateRefreshing);  // it waits for the main queue
  bool ended = false;
  header->setEndRefreshingCompletionBlock([&] { ended = true; });
  pump();
  EXPECT_EQ(header->state(), ZQRefreshStateIdle);
  EXPECT_EQ(table->contentInset().top, 20);
  EXPECT_EQ(header->alpha(), 0);
  EXPECT_FALSE(ended);
  advance(0.4);
  EXPECT_TRUE(ended);
  EXPECT_EQ(header->pullingPercent(), 0);
  ASSERT_TRUE(header->lastUpdatedTime());
  EXPECT_EQ(*header->lastUpdatedTime(), endedAt);

  // A header with its own key keeps its own date.
  auto other = ZQRefreshHeader::headerWithRefreshingBlock([] {});
  other->setLastUpdatedTimeKey("OtherListUpdated");
  auto otherTable = makeTable({3});
  UIScrollViewZQRefresh::setZQ_header(*otherTable, other);
  EXPECT_FALSE(other->lastUpdatedTime());
  advance(100);
  other->beginRefreshing();
  pump();
  advance(0.25);
  double otherEndedAt = harness->clock()->wallTime();
  other->endRefreshing();
  pump();
  EXPECT_EQ(*other->lastUpdatedTime(), otherEndedAt);
  EXPECT_GT(otherEndedAt, endedAt + 100);
  EXPECT_EQ(*header->lastUpdatedTime(), endedAt);

  // Read back in a new process.
  header.reset();
  other.reset();
  table.reset();
  otherTable.reset();
  window.reset();
  harness->relaunch();
  auto again = ZQRefreshHeader::headerWithRefreshingBlock([] {});
  ASSERT_TRUE(again->lastUpdatedTime());
  EXPECT_EQ(*again->lastUpdatedTime(), endedAt);
}

TEST_F(HeaderTest, EndingWithoutARealRefreshStoresNothing) {
  // Never drawn: ending from state 4 stores no date and moves no inset.
  auto offscreen = makeTable({30}, false);
  auto header = ZQRefreshHeader::headerWithRefreshingBlock([] {});
  UIScrollViewZQRefresh::setZQ_header(*offscreen, header);
  header->beginRefreshing();
  header->endRefreshing();
  advance(1);
  EXPECT_EQ(header->state(), ZQRefreshStateIdle);
  EXPECT_FALSE(header->lastUpdatedTime());
  EXPECT_EQ(offscreen->contentInset().top, 0);

  // An empty key stores nothing.
  attach(0);
  header = this->header;
  header->setLastUpdatedTimeKey("");
  header->beginRefreshing();
  advance(0.25);
  header->endRefreshing();
  advance(1);
  EXPECT_FALSE(header->lastUpdatedTime());
  EXPECT_TRUE(ns::UserDefaults::standardUserDefaults()->objectForKey("ZQRefreshHeaderLastUpdatedTimeKey").isNil());
  EXPECT_TRUE(ns::UserDefaults::standardUserDefaults()->objectForKey("").isNil());
}

}  // namespace
