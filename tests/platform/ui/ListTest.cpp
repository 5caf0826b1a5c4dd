// Scrolling lists: a table asks its data source and delegate, makes cells only for visible rows
// and reuses them as rows scroll by, and selects the row a finger taps; a scroll view follows a
// drag within its content, bounces back past the edges and tells its delegate and observers; a
// collection's flow layout places items in lines.
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/core/Log.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TouchSynthesizer.h"

namespace {

// The saved-accounts list: its own data source, three rows of names, a delegate that picks one.
class AccountList : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  std::vector<std::string> names;
  std::vector<std::string> heard;
  int made = 0;
  long tableViewNumberOfRowsInSection(const ui::TableViewRef&, long) override { return static_cast<long>(names.size()); }
  ui::TableViewCellRef tableViewCellForRowAtIndexPath(const ui::TableViewRef& table, const ui::IndexPath& ip) override {
    auto cell = table->dequeueReusableCellWithIdentifier("accountCell");
    if (!cell) {
      cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "accountCell");
      ++made;
    }
    cell->textLabel()->setText(names[static_cast<std::size_t>(ip.row)]);
    return cell;
  }
  std::optional<double> tableViewHeightForRowAtIndexPath(const ui::TableViewRef&, const ui::IndexPath& ip) override {
    return ip.row == 0 ? std::optional<double>(60) : std::nullopt;
  }
  void tableViewDidSelectRowAtIndexPath(const ui::TableViewRef& table, const ui::IndexPath& ip) override {
    heard.push_back("select " + std::to_string(ip.row));
    table->deselectRowAtIndexPath(ip, true);
  }
  void tableViewDidDeselectRowAtIndexPath(const ui::TableViewRef&, const ui::IndexPath& ip) override {
    heard.push_back("deselect " + std::to_string(ip.row));
  }
  void scrollViewDidEndDragging(const ui::ScrollViewRef&, bool decelerate) override {
    heard.push_back(decelerate ? "endDragging decelerate" : "endDragging");
  }
};

}  // namespace

class ListTest : public UiTest {};

TEST_F(ListTest, ATableShowsItsRowsAndSelectsTheOneTapped) {
  auto root = showWindow();
  auto list = std::make_shared<AccountList>();
  list->names = {"E", "D", "C"};
  auto table = std::make_shared<ui::TableView>(cg::Rect(18, 116, 264, 125));
  table->setRowHeight(42);
  table->setDataSource(list);
  table->setDelegate(list);
  root->addSubview(table);
  pump();
  EXPECT_EQ(table->numberOfRowsInSection(0), 3);
  EXPECT_EQ(table->rectForRowAtIndexPath(ui::IndexPath::forRow(1, 0)), cg::Rect(0, 60, 264, 42));
  EXPECT_EQ(table->contentSize().height, 60 + 42 + 42);
  EXPECT_EQ(table->visibleCells().size(), 3u);
  EXPECT_EQ(table->cellForRowAtIndexPath(ui::IndexPath::forRow(2, 0))->textLabel()->text(), "C");
  // A tap on the second row's name selects it, as the login form's list expects.
  auto row = automation::findViewWithText("D", table);
  ASSERT_TRUE(row);
  ASSERT_TRUE(automation::tap(row));
  EXPECT_EQ(list->heard, (std::vector<std::string>{"select 1"}));
  EXPECT_FALSE(table->indexPathForSelectedRow());  // the delegate deselected it
  table->selectRowAtIndexPath(ui::IndexPath::forRow(0, 0), false, ui::TableViewScrollPosition::None);
  automation::tap(automation::findViewWithText("C", table));
  EXPECT_EQ(list->heard.back(), "select 2");
  EXPECT_EQ(list->heard[list->heard.size() - 2], "deselect 0");
  // reloadData asks again.
  list->names = {"A"};
  table->reloadData();
  pump();
  EXPECT_EQ(table->visibleCells().size(), 1u);
  EXPECT_EQ(table->visibleCells()[0]->textLabel()->text(), "A");
}

TEST_F(ListTest, CellsAreMadeForVisibleRowsAndReused) {
  auto root = showWindow();
  auto list = std::make_shared<AccountList>();
  for (int i = 0; i < 100; ++i) list->names.push_back("row " + std::to_string(i));
  auto table = std::make_shared<ui::TableView>(cg::Rect(0, 0, 320, 440));
  table->setDataSource(list);
  table->setDelegate(list);
  root->addSubview(table);
  pump();
  std::size_t shown = table->visibleCells().size();
  EXPECT_EQ(shown, 10u);  // 60 + 9 x 44 covers 440
  int madeFirst = list->made;
  EXPECT_EQ(static_cast<std::size_t>(madeFirst), shown);
  // A drag up scrolls the list; rows that left give their cells to the ones that came.
  ASSERT_TRUE(automation::drag(table, {160, 400}, {160, 100}, 10));
  pump();
  EXPECT_NEAR(table->contentOffset().y, 300, 1e-9);
  auto visible = table->indexPathsForVisibleRows();
  ASSERT_FALSE(visible.empty());
  EXPECT_GE(visible.front().row, 6);
  EXPECT_LE(list->made, madeFirst + 2);
  EXPECT_EQ(list->heard.back(), "endDragging");
  EXPECT_TRUE(list->heard.empty() || list->heard.front() != "select 0");  // a drag selects nothing
  // Without a registration, dequeueing by index path fails loudly but safely.
  ns::LogCapture log;
  EXPECT_EQ(table->dequeueReusableCellWithIdentifier("nope", ui::IndexPath()), nullptr);
  EXPECT_TRUE(log.contains("unable to dequeue a cell with identifier nope"));
  table->registerClass("UITableViewCell", "plain");
  auto cell = table->dequeueReusableCellWithIdentifier("plain", ui::IndexPath());
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->reuseIdentifier(), "plain");
}

TEST_F(ListTest, ScrollViewsRubberBandPastTheEdgesAndSpringBack) {
  auto root = showWindow();
  auto scroll = std::make_shared<ui::ScrollView>(cg::Rect(0, 0, 375, 400));
  scroll->setContentSize({375, 1000});
  root->addSubview(scroll);
  pump();
  std::vector<std::string> keys;
  for (const char* key : {"contentOffset", "dragging"})
    scroll->addObserver(key, ns::NSKeyValueObservingOptionNew, [&](const std::string& k, const ns::Dictionary&) { keys.push_back(k); });
  // Pulled down from the top: the content follows at half pace beyond the edge.
  auto touch = ui::TouchSynthesizer::begin({100, 100});
  for (int y = 110; y <= 300; y += 10) ui::TouchSynthesizer::move(touch, {100, static_cast<double>(y)});
  EXPECT_NEAR(scroll->contentOffset().y, -100, 1e-9);
  EXPECT_TRUE(scroll->isDragging());
  ui::TouchSynthesizer::end(touch);
  EXPECT_FALSE(scroll->isDragging());
  EXPECT_EQ(scroll->contentOffset().y, 0);  // springs back (the model value at once)
  EXPECT_TRUE(scroll->isDecelerating());
  advance(0.3);
  EXPECT_FALSE(scroll->isDecelerating());
  EXPECT_NE(std::find(keys.begin(), keys.end(), "contentOffset"), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), "dragging"), keys.end());
  // Without bouncing the offset stays in range; paging snaps to pages.
  scroll->setBounces(false);
  automation::drag(scroll, {100, 50}, {100, 200}, 5);
  EXPECT_EQ(scroll->contentOffset().y, 0);
  scroll->setPagingEnabled(true);
  automation::drag(scroll, {100, 350}, {100, 100}, 5);
  EXPECT_EQ(scroll->contentOffset().y, 400);
  scroll->setContentOffset({0, 50}, true);
  EXPECT_EQ(scroll->contentOffset().y, 50);
}

TEST_F(ListTest, ScrollViewObserversHearOldAndNewValuesAndTheReleaseBeforeTheSpringBack) {
  auto root = showWindow();
  auto scroll = std::make_shared<ui::ScrollView>(cg::Rect(0, 0, 375, 400));
  scroll->setContentSize({375, 1000});
  root->addSubview(scroll);
  pump();
  struct Heard {
    std::string key;
    ns::Value oldValue, newValue;
    double offsetY;
  };
  std::vector<Heard> heard;
  std::vector<int> tokens;
  for (const char* key : {"contentOffset", "contentSize", "panGestureRecognizer.state"})
    tokens.push_back(scroll->addObserver(key, ns::NSKeyValueObservingOptionNew | ns::NSKeyValueObservingOptionOld,
                                         [&](const std::string& k, const ns::Dictionary& change) {
                                           heard.push_back({k, change.objectForKey("old"), change.objectForKey("new"),
                                                            scroll->contentOffset().y});
                                         }));
  scroll->setContentSize({375, 1200});
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].oldValue.str(), "{375, 1000}");
  EXPECT_EQ(heard[0].newValue.str(), "{375, 1200}");
  scroll->setContentOffset({0, 12.5});
  EXPECT_EQ(heard.back().oldValue.str(), "{0, 0}");
  EXPECT_EQ(heard.back().newValue.str(), "{0, 12.5}");
  scroll->setContentOffset({0, 0});

  // Pulled down and let go: the recogniser's end (3) is heard where the finger let go, then the
  // spring back moves the offset.
  heard.clear();
  auto touch = ui::TouchSynthesizer::begin({100, 100});
  for (int y = 110; y <= 300; y += 10) ui::TouchSynthesizer::move(touch, {100, static_cast<double>(y)});
  ui::TouchSynthesizer::end(touch);
  std::vector<long> states;
  std::size_t endAt = 0;
  for (std::size_t i = 0; i < heard.size(); ++i)
    if (heard[i].key == "panGestureRecognizer.state") {
      states.push_back(heard[i].newValue.number()->longLongValue());
      if (states.back() == 3) endAt = i;
    }
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states.front(), 1);
  EXPECT_EQ(states.back(), 3);
  EXPECT_EQ(heard[endAt].offsetY, -100);
  // The spring back passes halfway, then settles.
  ASSERT_EQ(heard.size(), endAt + 3);
  EXPECT_EQ(heard[endAt + 1].key, "contentOffset");
  EXPECT_EQ(heard[endAt + 1].newValue.str(), "{0, -50}");
  EXPECT_EQ(heard[endAt + 2].newValue.str(), "{0, 0}");

  // Moved by an observer on the way (a control holding itself in view, with a larger inset), the
  // list stays where it was put.
  int moves = 0;
  int holder = scroll->addObserver("contentOffset", ns::NSKeyValueObservingOptionNew, [&](const std::string&, const ns::Dictionary&) {
    if (scroll->isDragging() || moves++) return;
    scroll->setContentInset({60, 0, 0, 0});
    scroll->setContentOffset({0, -60});
  });
  touch = ui::TouchSynthesizer::begin({100, 100});
  for (int y = 110; y <= 300; y += 10) ui::TouchSynthesizer::move(touch, {100, static_cast<double>(y)});
  ui::TouchSynthesizer::end(touch);
  advance(1);
  EXPECT_EQ(scroll->contentOffset().y, -60);
  scroll->removeObserver(holder);

  // Removed observers hear nothing more.
  for (int t : tokens) scroll->removeObserver(t);
  heard.clear();
  scroll->setContentOffset({0, 30});
  EXPECT_TRUE(heard.empty());
}

TEST_F(ListTest, AnInsetGivenBackAtRestMovesTheContentIntoRange) {
  auto root = showWindow();
  auto scroll = std::make_shared<ui::ScrollView>(cg::Rect(0, 0, 375, 400));
  scroll->setContentSize({375, 1000});
  root->addSubview(scroll);
  scroll->setContentInset({54, 0, 0, 0});
  scroll->setContentOffset({0, -54});
  scroll->setContentInset({20, 0, 0, 0});
  EXPECT_EQ(scroll->contentOffset().y, -20);
  scroll->setContentInset({60, 0, 0, 0});  // a larger one leaves the offset alone
  EXPECT_EQ(scroll->contentOffset().y, -20);

  // Under a finger the content stays where the finger holds it.
  auto touch = ui::TouchSynthesizer::begin({100, 100});
  for (int y = 110; y <= 200; y += 10) ui::TouchSynthesizer::move(touch, {100, static_cast<double>(y)});
  double held = scroll->contentOffset().y;
  ASSERT_LT(held, -60);
  scroll->setContentInset({0, 0, 0, 0});
  EXPECT_EQ(scroll->contentOffset().y, held);
  ui::TouchSynthesizer::end(touch);
  advance(1);
  EXPECT_EQ(scroll->contentOffset().y, 0);
}

TEST_F(ListTest, ViewsMarkedForDisplayDrawOnceTheyAreOnScreen) {
  struct Counting : ui::View {
    int draws = 0;
    void drawRect(const cg::Rect&) override { ++draws; }
  };
  auto view = std::make_shared<Counting>();
  view->setFrame({0, 0, 20, 20});
  view->setNeedsDisplay();
  pump();
  EXPECT_EQ(view->draws, 0);  // in no window
  auto root = showWindow();
  root->addSubview(view);
  pump();
  EXPECT_EQ(view->draws, 1);
  pump();
  EXPECT_EQ(view->draws, 1);  // the mark is spent
  view->setNeedsDisplay();
  pump();
  EXPECT_EQ(view->draws, 2);
  view->setHidden(true);
  view->setNeedsDisplay();
  pump();
  EXPECT_EQ(view->draws, 2);  // hidden views do not draw
}

TEST_F(ListTest, FlowLayoutPlacesItemsInLines) {
  class Grid : public ui::CollectionViewDataSource, public ui::CollectionViewDelegate {
   public:
    std::vector<std::string> heard;
    long collectionViewNumberOfItemsInSection(const ui::CollectionViewRef&, long) override { return 7; }
    ui::CollectionViewCellRef collectionViewCellForItemAtIndexPath(const ui::CollectionViewRef& v, const ui::IndexPath& ip) override {
      auto cell = v->dequeueReusableCellWithReuseIdentifier("cell", ip);
      cell->setTag(100 + ip.item());
      return cell;
    }
    void collectionViewDidSelectItemAtIndexPath(const ui::CollectionViewRef&, const ui::IndexPath& ip) override {
      heard.push_back("select " + std::to_string(ip.item()));
    }
  };
  auto root = showWindow();
  auto layout = std::make_shared<ui::CollectionViewFlowLayout>();
  layout->itemSize = {100, 50};
  layout->minimumInteritemSpacing = 10;
  layout->minimumLineSpacing = 5;
  layout->sectionInset = {10, 20, 10, 20};
  auto grid = std::make_shared<Grid>();
  auto view = std::make_shared<ui::CollectionView>(cg::Rect(0, 0, 375, 400), layout);
  view->registerClass("UICollectionViewCell", "cell");
  view->setDataSource(grid);
  view->setDelegate(grid);
  root->addSubview(view);
  pump();
  // 335 points across fit three items of 100 with 10 between.
  EXPECT_EQ(view->cellForItemAtIndexPath(ui::IndexPath::forItem(0, 0))->frame(), cg::Rect(20, 10, 100, 50));
  EXPECT_EQ(view->cellForItemAtIndexPath(ui::IndexPath::forItem(2, 0))->frame(), cg::Rect(240, 10, 100, 50));
  EXPECT_EQ(view->cellForItemAtIndexPath(ui::IndexPath::forItem(3, 0))->frame(), cg::Rect(20, 65, 100, 50));
  EXPECT_EQ(view->contentSize().height, 10 + 50 * 3 + 5 * 2 + 10);
  ASSERT_TRUE(automation::tap(view->cellForItemAtIndexPath(ui::IndexPath::forItem(4, 0))));
  EXPECT_EQ(grid->heard, (std::vector<std::string>{"select 4"}));
  EXPECT_EQ(view->indexPathsForSelectedItems().size(), 1u);
}
