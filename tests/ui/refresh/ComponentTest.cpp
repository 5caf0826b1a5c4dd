// The refresh component: its first state, how it attaches to scroll views only, which scroll-view
// changes reach it (hidden or not interactive), refreshing in and out of a window, the order and
// time of its callbacks, and its alpha following the pull.
#include <string>
#include <vector>

#include "RefreshFixture.h"
#include "platform/ui/Action.h"
#include "ui/refresh/UIScrollViewZQRefresh.h"
#include "ui/refresh/ZQRefreshHeader.h"

namespace {

using refreshtest::RefreshTest;

// Records the hooks a scroll view's changes reach.
class Recording : public ZQRefreshComponent {
 public:
  using ZQRefreshComponent::ZQRefreshComponent;
  // Hook names in the order the scroll view's changes reached them; the test reads its front, back
  // and membership.
  std::vector<std::string> heard;

 protected:
  void scrollViewContentOffsetDidChange(const ns::Dictionary&) override { heard.push_back("offset"); }
  void scrollViewContentSizeDidChange(const ns::Dictionary&) override { heard.push_back("size"); }
  void scrollViewPanStateDidChange(const ns::Dictionary& change) override {
    // The entry carries the numeric state that ZQRefreshChangeState reads from the change, so a
    // drag's first entry is "pan 1" and "pan 3" appears later.
    heard.push_back("pan " + std::to_string(ZQRefreshChangeState(change)));
  }
};

// A list screen's receiver of the refresh action.
class Receiver : public objc::Object {
 public:
  // Not owned and null by default; it must point at the test's vector before the action fires,
  // because loadNewData writes through it unchecked.
  std::vector<std::string>* log = nullptr;
  // Keeps what the action was sent with, so the test can check that the header passed itself.
  std::shared_ptr<ZQRefreshComponent> sender;
  void loadNewData(const std::shared_ptr<ZQRefreshComponent>& s) {
    sender = s;
    log->push_back("action");
  }
};

}  // namespace

// Registers loadNewData under the selector name "loadNewData:", which is how
// headerWithRefreshingTarget finds it by string.
UI_METHODS(Receiver) { methods.add("loadNewData:", &Receiver::loadNewData); }

namespace {

TEST_F(RefreshTest, AComponentStartsIdleAndAttachesOnlyToScrollViews) {
  auto component = ZQRefreshComponent::make<ZQRefreshComponent>();
  EXPECT_EQ(component->state(), ZQRefreshStateIdle);
  EXPECT_FALSE(component->isRefreshing());

  // A plain view is no scroll view, so adding the component here leaves scrollView() null.
  auto plain = std::make_shared<ui::View>(cg::Rect(0, 0, 300, 300));
  plain->addSubview(component);
  EXPECT_EQ(component->scrollView(), nullptr);

  auto scroll = std::make_shared<ui::ScrollView>(cg::Rect(0, 0, 320, 480));
  scroll->setContentInset({64, 0, 49, 0});
  component->setFrame({30, 0, 10, 10});
  // Inserting into the scroll view attaches the component. The checks below show it replaced its
  // own frame (x 30, width 10) with x 0 and the scroll view's width 320, turned on vertical
  // bounce, and kept the inset set beforehand (64 top, 49 bottom) as its original inset.
  scroll->insertSubviewAtIndex(component, 0);
  EXPECT_EQ(component->scrollView(), scroll);
  EXPECT_EQ(component->frame().size.width, 320);
  EXPECT_EQ(component->frame().origin.x, 0);
  EXPECT_TRUE(scroll->alwaysBounceVertical());
  EXPECT_EQ(component->scrollViewOriginalInset().top, 64);
  EXPECT_EQ(component->scrollViewOriginalInset().bottom, 49);
}

TEST_F(RefreshTest, HiddenControlsHearOnlyContentSizeAndNonInteractiveOnesNothing) {
  auto table = makeTable({30});
  auto control = ZQRefreshComponent::make<Recording>();
  table->insertSubviewAtIndex(control, 0);

  // A drag: the offset moves and the pan recogniser begins, changes and ends.
  dragAndRelease(-40);
  table->setContentSize({375, 2000});
  // Asserted first so that front() and back() below never run on an empty vector.
  ASSERT_FALSE(control->heard.empty());
  // The drag comes before the size change, so a pan entry leads and "size" is last.
  EXPECT_EQ(control->heard.front(), "pan 1");
  EXPECT_NE(std::find(control->heard.begin(), control->heard.end(), "offset"), control->heard.end());
  EXPECT_NE(std::find(control->heard.begin(), control->heard.end(), "pan 3"), control->heard.end());
  EXPECT_EQ(control->heard.back(), "size");

  struct Case {
    bool hidden, interactive;
    std::vector<std::string> heard;
  };
  // A hidden but interactive control still hears the content size. A non-interactive one hears
  // nothing, hidden or not.
  for (const Case& c : {Case{true, true, {"size"}}, Case{false, false, {}}, Case{true, false, {}}}) {
    SCOPED_TRACE(testing::Message() << "hidden " << c.hidden << " interactive " << c.interactive);
    control->heard.clear();
    control->setHidden(c.hidden);
    control->setUserInteractionEnabled(c.interactive);
    table->setContentOffset({0, 120});
    table->setContentSize({375, 2100});
    dragAndRelease(-30);
    EXPECT_EQ(control->heard, c.heard);
    // Puts the size back to 2000 so that the next case's 2100 is again a new value.
    table->setContentSize({375, 2000});
  }

  // Removed from the list, or moved into another view, it hears nothing more.
  control->setHidden(false);
  control->setUserInteractionEnabled(true);
  // Each pass first puts the control back into the table, then takes it out either by removal or
  // by moving it into a new plain view.
  for (bool intoPlainView : {false, true}) {
    table->insertSubviewAtIndex(control, 0);
    if (intoPlainView) std::make_shared<ui::View>()->addSubview(control);
    else control->removeFromSuperview();
    control->heard.clear();
    // Adding intoPlainView (0 or 1) makes the second pass's offset and size differ from the
    // first's.
    table->setContentOffset({0, 10.0 + intoPlainView});
    table->setContentSize({375, 900.0 + intoPlainView});
    EXPECT_TRUE(control->heard.empty()) << (intoPlainView ? "in a plain view" : "removed");
  }
}

TEST_F(RefreshTest, BeginningInAWindowRefreshesAtOnceOutsideOneAtTheFirstDraw) {
  auto table = makeTable({30});
  int calls = 0;
  auto shown = ZQRefreshHeader::headerWithRefreshingBlock([&] { ++calls; });
  UIScrollViewZQRefresh::setZQ_header(*table, shown);
  // The table is in the window, so beginning goes straight to Refreshing.
  shown->beginRefreshing();
  EXPECT_EQ(shown->state(), ZQRefreshStateRefreshing);

  // A screen's list before it is on screen.
  auto offscreen = makeTable({30}, false);
  auto header = ZQRefreshHeader::headerWithRefreshingBlock([&] { ++calls; });
  UIScrollViewZQRefresh::setZQ_header(*offscreen, header);
  header->beginRefreshing();
  // Outside a window the header only reaches WillRefresh, though isRefreshing already reports
  // true.
  EXPECT_EQ(header->state(), ZQRefreshStateWillRefresh);
  EXPECT_TRUE(header->isRefreshing());
  // A pump alone does not move it on, because the table is still not drawn.
  pump();
  EXPECT_EQ(header->state(), ZQRefreshStateWillRefresh);
  advance(1);
  EXPECT_EQ(calls, 1);  // only the shown header's

  // Adding the table under the root view puts it in the window. The next pump moves the header to
  // Refreshing, and 0.25 s later its block runs, with the top inset grown to the header's 54.
  window->rootViewController()->view()->addSubview(offscreen);
  pump();
  EXPECT_EQ(header->state(), ZQRefreshStateRefreshing);
  advance(0.25);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(offscreen->contentInset().top, 54);
}

TEST_F(RefreshTest, CallbacksComeLaterInTheOrderBlockActionBeginCompletion) {
  auto table = makeTable({30});
  std::vector<std::string> log;
  auto receiver = std::make_shared<Receiver>();
  receiver->log = &log;
  auto header = ZQRefreshHeader::headerWithRefreshingTarget(receiver, "loadNewData:");
  // Both a target action and a block are set. The expected log shows the block runs before the
  // action.
  header->setRefreshingBlock([&] { log.push_back("block"); });
  UIScrollViewZQRefresh::setZQ_header(*table, header);

  header->beginRefreshingWithCompletionBlock([&] { log.push_back("began"); });
  // Beginning only schedules the callbacks. They arrive after a pump and 0.25 s of clock.
  EXPECT_TRUE(log.empty());  // never inside the call
  pump();
  advance(0.25);
  EXPECT_EQ(log, (std::vector<std::string>{"block", "action", "began"}));
  EXPECT_EQ(receiver->sender, header);

  // The begin completion stays and runs at every later refresh; a gone target is skipped.
  header->endRefreshing();
  // Half a second of clock lets the ending finish, so the next begin starts from idle.
  advance(0.5);
  log.clear();
  // Dropping the test's only reference leaves the header with a target that is gone. The later log
  // shows the action is skipped while the block and the kept begin completion still run.
  receiver.reset();
  header->beginRefreshing();
  pump();
  advance(0.25);
  EXPECT_EQ(log, (std::vector<std::string>{"block", "began"}));
}

TEST_F(RefreshTest, AlphaFollowsThePullUnclampedWhileNotRefreshing) {
  auto table = makeTable({30});
  auto header = ZQRefreshHeader::headerWithRefreshingBlock([] {});
  UIScrollViewZQRefresh::setZQ_header(*table, header);
  header->setAutomaticallyChangeAlpha(true);
  // With automatic alpha on and nothing pulled, alpha equals pullingPercent, which is 0.
  EXPECT_EQ(header->alpha(), 0);
  header->setPullingPercent(0.5);
  EXPECT_EQ(header->alpha(), 0.5);
  header->setPullingPercent(1.5);
  // No clamp: a pull of 1.5 sets alpha to 1.5.
  EXPECT_EQ(header->alpha(), 1.5);
  // Turning it off through this second setter name restores alpha to 1.
  header->setAutoChangeAlpha(false);
  EXPECT_EQ(header->alpha(), 1);
  header->setAutomaticallyChangeAlpha(true);
  header->setPullingPercent(0.2);
  EXPECT_EQ(header->alpha(), 0.2);

  header->beginRefreshing();
  // Beginning sets alpha to 1. While refreshing, pullingPercent is still stored but no longer
  // drives alpha.
  EXPECT_EQ(header->alpha(), 1);
  header->setPullingPercent(0.3);
  header->setAutomaticallyChangeAlpha(false);
  EXPECT_EQ(header->alpha(), 1);  // refreshing: neither touches alpha
  EXPECT_EQ(header->pullingPercent(), 0.3);
}

}  // namespace
