/*
 * Checks the drop-down list of saved accounts that the login form shows. The list reads
 * ShareVale's saved accounts once, when it is made, and keeps the newest three, newest first, each
 * as a [name, password] pair. It unfolds from its top edge with a 0.3 s scale animation, draws
 * clear cells 42 high, and hands a tapped row's entry to its delegate. Each test starts and ends
 * with the ShareVale singleton destroyed. freshDevice also rebuilds the harness and the
 * application, so saved names never carry over between table cases.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/automation/UiActions.h"
#include "usercenter/account/UiFixture.h"
#include "usercenter/account/screens/AccountTableView.h"
#include "usercenter/account/session/ShareVale.h"

namespace {

// The owner's side of the list: hears the chosen rows.
class ChoiceRecorder : public ui::TableViewDelegate {
 public:
  // Casts the table view back to the list and records the entry at the tapped row. The ASSERT only
  // ends this callback, and the empty record then fails the test.
  void tableViewDidSelectRowAtIndexPath(const ui::TableViewRef& tableView, const ui::IndexPath& indexPath) override {
    auto list = std::dynamic_pointer_cast<AccountTableView>(tableView);
    ASSERT_NE(list, nullptr);
    chosen.push_back(list->dataArray().at(static_cast<std::size_t>(indexPath.row)));
  }
  std::vector<ns::Value> chosen;
};

class AccountTableViewTest : public uctest::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // Drops the singleton so no test sees accounts saved by another.
    ShareVale::distroyInstance();
  }
  void TearDown() override {
    ShareVale::distroyInstance();
    UiFixture::TearDown();
  }
  // A new app on a new device: no saved names, no kept passwords.
  void freshDevice() {
    ShareVale::distroyInstance();
    harness.reset();
    ui::Application::resetForTesting();
    harness = std::make_unique<testing::AppHarness>();
  }
  // Each name is saved with the password "pw-" plus the name. Pumping lets the saves land before a
  // list reads them.
  void save(const std::vector<std::string>& names) {
    for (const auto& name : names) ShareVale::sharedInstance()->saveAccount(name, "pw-" + name);
    harness->pump();
  }
  static std::vector<std::string> namesOf(const ns::Array& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows.values()) names.push_back(row.at(0).str());
    return names;
  }
  // The list as the login form shows it.
  std::shared_ptr<AccountTableView> open() {
    auto list = AccountTableView::create();
    list->setFrame({18, 116, 264, 125});
    return list;
  }
};

// Five saves keep E, D, C. Saving A again moves it to the front: A, B, C, A lists as A, C, B. No
// saves give an empty list.
TEST_F(AccountTableViewTest, ShowsTheNewestThreeSavedAccountsNewestFirst) {
  struct Case {
    std::vector<std::string> saved;
    std::vector<std::string> rows;
  } cases[] = {
      {{"A", "B", "C", "D", "E"}, {"E", "D", "C"}},
      {{"A"}, {"A"}},
      {{}, {}},
      // Logging in again with an older account makes it the newest.
      {{"A", "B", "C", "A"}, {"A", "C", "B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.saved));
    freshDevice();
    save(c.saved);
    auto list = open();
    EXPECT_EQ(namesOf(list->dataArray()), c.rows);
    EXPECT_EQ(list->numberOfRowsInSection(0), static_cast<long>(c.rows.size()));
  }
}

// An account saved with a null password lists an empty string in its place.
TEST_F(AccountTableViewTest, EntriesCarryNameAndPassword) {
  save({"player01", "player02"});
  ShareVale::sharedInstance()->saveAccount("nopass", ns::Value());
  harness->pump();
  auto list = open();
  ASSERT_EQ(list->dataArray().count(), 3u);
  EXPECT_TRUE(list->dataArray().at(0).isEqual(ns::Value(ns::Array{"nopass", ""})));
  EXPECT_TRUE(list->dataArray().at(1).isEqual(ns::Value(ns::Array{"player02", "pw-player02"})));
  // The list is read once, when made.
  save({"late"});
  EXPECT_EQ(list->dataArray().count(), 3u);
}

// The anchor (0.5, 0) makes the scale grow from the middle of the top edge. The one recorded
// animation takes the transform from zero scale to identity over 0.3 s, while the frame stays as
// set.
TEST_F(AccountTableViewTest, UnfoldsDownwardsFromItsTopEdge) {
  ui::View::clearRecordedAnimations();
  auto list = open();
  EXPECT_EQ(list->layer()->anchorPoint(), (cg::Point{0.5, 0}));
  EXPECT_EQ(list->frame(), cg::Rect(18, 116, 264, 125));
  auto records = ui::View::recordedAnimations();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->duration, 0.3);
  ASSERT_EQ(records[0]->changes.size(), 1u);
  const auto& change = records[0]->changes[0];
  EXPECT_EQ(change.key, "transform");
  EXPECT_EQ(std::get<cg::AffineTransform>(change.from), cg::AffineTransform::makeScale(0, 0));
  EXPECT_EQ(std::get<cg::AffineTransform>(change.to), cg::AffineTransform::identity());
  EXPECT_EQ(list->transform(), cg::AffineTransform::identity());
}

TEST_F(AccountTableViewTest, RowsAreFortyTwoHighClearCellsWithTheName) {
  save({"first", "second", "third"});
  auto window = showWindow();
  auto list = open();
  EXPECT_EQ(list->rowHeight(), 42);
  window->addSubview(list);
  harness->pump();
  list->layoutIfNeeded();
  auto cell = list->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->reuseIdentifier(), AccountTableView::kCellIdentifier);
  EXPECT_EQ(cell->textLabel()->text(), "second");
  EXPECT_TRUE(cell->backgroundColor()->isEqual(*ui::Color::clearColor()));
  // Row 2 starts at y 84, that is 2 × 42, and spans the list's width of 264.
  EXPECT_EQ(list->rectForRowAtIndexPath(ui::IndexPath::forRow(2, 0)), cg::Rect(0, 84, 264, 42));
  // The frame can change: the rows stay 42 high.
  list->setFrame({0, 0, 200, 60});
  EXPECT_EQ(list->rowHeight(), 42);
}

TEST_F(AccountTableViewTest, TappingARowTellsTheOwnerWhichEntry) {
  save({"older", "newer"});
  auto window = showWindow();
  auto list = open();
  auto owner = std::make_shared<ChoiceRecorder>();
  list->setDelegate(owner);
  window->addSubview(list);
  // Advancing 0.3 s lets the unfold animation end before the tap. Row 1 holds "older", since the
  // newest is listed first.
  harness->advance(0.3);
  list->layoutIfNeeded();
  auto row = list->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(automation::tap(row));
  ASSERT_EQ(owner->chosen.size(), 1u);
  EXPECT_TRUE(owner->chosen[0].isEqual(ns::Value(ns::Array{"older", "pw-older"})));
}

}  // namespace
