// The paged pattern on the server-open page against the loopback server: the first refresh,
// paging counters, the footer's states, odd answers, and the order of pages when requests fail
// or overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "platform/core/TextValues.h"
#include "ui/refresh/UIScrollViewZQRefresh.h"
#include "usercenter/account/net/UserCenterReply.h"
#include "usercenter/center/CenterFixture.h"
#include "usercenter/center/lists/ZQKaifuBaseVC.h"
#include "usercenter/center/lists/ZQKaifuCell.h"

namespace uctest {
namespace {

// Builds one list entry whose servername is "S" followed by the index, so index 7 gives "S7"; the
// tests compare the table's rows against these names.
ns::Dictionary serverEntry(long index) { return ns::Dictionary{{"servername", ns::format("S%ld", index)}, {"day", "d"}, {"hour", "h"}}; }

// Returns the entries S<from> to S<from + count - 1> in order, so servers(4, 2) gives S4 and S5; a
// count of zero or less gives an empty array.
ns::Array servers(long from, long count) {
  ns::Array lists;
  for (long i = from; i < from + count; ++i) lists.addObject(serverEntry(i));
  return lists;
}

// Puts a ZQKaifuBaseVC straight under the window's root controller, with no storyboard, and counts
// the requests made to "Server/lists".
class PagedListTest : public CenterTest {
 protected:
  using CenterTest::CenterTest;

  // The display text goes to setIs_display, and the tests check that it comes back as the
  // request's "is_display".
  std::shared_ptr<ZQKaifuBaseVC> show(const std::string& display = "0") {
    auto page = std::make_shared<ZQKaifuBaseVC>();
    page->setIs_display(display);
    window->rootViewController()->addChildViewController(page);
    window->rootViewController()->view()->addSubview(page->view());
    // The target is one above the count the server has logged before the page appears. This works
    // after earlier cases in the same test, and the page's first refresh makes that one request.
    settle(page, server.exchangesFor("Server/lists").size() + 1);
    return page;
  }

  // Waits until the server has seen `requests` list requests in all and the app has finished
  // with every answer.
  void settle(const std::shared_ptr<ZQKaifuBaseVC>& page, std::size_t requests) {
    // The header starts refreshing at the display pass and calls its action after its animation.
    for (int i = 0; i < 2; ++i) {
      app.pump();
      app.advance(0.5);
    }
    // Each of the three conditions is needed. The server must have seen the requests. The app must
    // have taken in an answer to each one, since an answer can arrive before the app has handled
    // it. The list's manager must hold no task, or the table may not yet show the last answer.
    until([&] {
      app.pump();
      const std::size_t seen = asked();
      return seen >= requests && answered("Server/lists") >= seen && page->list()->manager()->tasks().empty();
    });
    // Gives half a second more on the manual clock and one more pump. This lets anything the last
    // answer queued run before the tests read the header, footer and rows.
    app.advance(0.5);
    app.pump();
  }

  // Calls loadMoreData directly instead of pulling the footer, then waits for exactly one request
  // more than were logged before.
  void loadMore(const std::shared_ptr<ZQKaifuBaseVC>& page) {
    const auto before = asked();
    page->list()->loadMoreData();
    settle(page, before + 1);
  }

  std::size_t asked() { return server.exchangesFor("Server/lists").size(); }

  // Forgets the requests seen and answered so far, on both sides alike.
  void clearLog() {
    // Both counts must be cleared together. If only the server's log were cleared, the app's
    // answered count would stay above the new seen count, and settle would stop before any new
    // answer was handled.
    server.clearLog();
    clearAnswered();
  }

  // Gives each request's "pagecode" in the order the server logged them. Requests that overlap can
  // be logged in either order.
  std::vector<std::string> pagesAsked() {
    std::vector<std::string> pages;
    for (const auto& x : server.exchangesFor("Server/lists")) pages.push_back(x.text("pagecode"));
    return pages;
  }

  // Reads the servername of each row in table order, casting each row to the server-open model.
  static std::vector<std::string> names(const ZQKaifuBaseVC& page) {
    std::vector<std::string> out;
    for (const auto& row : page.list()->dataSource())
      out.push_back(std::dynamic_pointer_cast<ZQSuKaifuModel>(row)->servername.str());
    return out;
  }
};

// answer is the whole JSON body, rows is the expected row count, footer is the expected footer
// state, and notice says whether showL is visible.
struct AnswerCase {
  const char* name;
  ns::Value answer;
  std::size_t rows;
  ZQRefreshControlState footer;
  bool notice;
};

// Each case clears the logs and shows a fresh page with display "1", then checks that exactly one
// request was made, for page 1 with is_display 1.
TEST_F(PagedListTest, FirstRefreshReadsTheAnswerAsTheTableOfCasesSays) {
  // Worked reading: total_page 3 with now_page 1 leaves the footer Idle; total 1 or 0 gives
  // NoMoreData. A "lists" string gives no rows, yet total 2 keeps the footer Idle. Of five mixed
  // entries only the two dictionaries become rows. A true "auto" shows the notice.
  const AnswerCase cases[] = {
      {"more pages", ns::Dictionary{{"total_page", 3}, {"now_page", 1}, {"lists", servers(0, 10)}, {"auto", true}}, 10,
       ZQRefreshStateIdle, true},
      {"last page", ns::Dictionary{{"total_page", 1}, {"now_page", 1}, {"lists", servers(0, 4)}, {"auto", false}}, 4,
       ZQRefreshStateNoMoreData, false},
      {"empty first page", ns::Dictionary{{"total_page", 0}, {"now_page", 1}, {"lists", ns::Array()}}, 0,
       ZQRefreshStateNoMoreData, false},
      {"lists not an array", ns::Dictionary{{"total_page", 2}, {"now_page", 1}, {"lists", "[]"}}, 0,
       ZQRefreshStateIdle, false},
      {"entries not objects", ns::Dictionary{{"total_page", "2"}, {"now_page", "1"},
                                             {"lists", ns::Array{serverEntry(1), "x", 5, ns::Value::null(), serverEntry(2)}}}, 2,
       ZQRefreshStateIdle, false},
      // Page numbers are counts and "auto" a flag, read wholly: "3abc" is no page count (so no
      // more pages) and "1abc" no yes.
      {"numbers and flag with letters", ns::Dictionary{{"total_page", "3abc"}, {"now_page", "1"}, {"lists", servers(0, 2)},
                                                       {"auto", "1abc"}}, 2, ZQRefreshStateNoMoreData, false},
      {"numbers in blanks, flag as text", ns::Dictionary{{"total_page", " 3 "}, {"now_page", " 1 "}, {"lists", servers(0, 2)},
                                                         {"auto", "1"}}, 2, ZQRefreshStateIdle, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearLog();
    // The script captures c by reference, which is fine because it only answers while this
    // iteration's case is alive.
    server.setScript("Server/lists", [&](const UserCenterExchange&) { return UserCenterAnswer::plainJSON(c.answer); });
    auto page = show("1");
    ASSERT_EQ(pagesAsked(), std::vector<std::string>{"1"});
    EXPECT_EQ(server.lastExchange("Server/lists").text("is_display"), "1");
    EXPECT_EQ(page->list()->dataSource().size(), c.rows);
    EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), static_cast<long>(c.rows));
    auto footer = page->list()->footer();
    // The footer shows even when there are no rows, as in the empty and malformed cases.
    EXPECT_FALSE(footer->isHidden());
    EXPECT_EQ(footer->state(), c.footer);
    EXPECT_EQ(page->showL()->isHidden(), !c.notice);
    EXPECT_EQ(page->list()->header()->state(), ZQRefreshStateIdle);
    // The page is taken down so that the next case's page is the only list under the root
    // controller.
    page->view()->removeFromSuperview();
    page->removeFromParentViewController();
  }
}

// The second server name is long, so its row must be taller than the first.
TEST_F(PagedListTest, ControlsAndRowsOfTheServerOpenPage) {
  server.setScript("Server/lists", [](const UserCenterExchange&) {
    ns::Array lists{serverEntry(0), ns::Dictionary{{"servername", "一个名字很长很长很长很长很长的服务器"}, {"day", "d"}, {"hour", "h"}}};
    return UserCenterAnswer::plainJSON(ns::Dictionary{{"total_page", 1}, {"now_page", 1}, {"lists", lists}, {"auto", true}});
  });
  auto page = show();
  auto header = page->list()->header();
  EXPECT_FALSE(header->stateLabel()->isHidden());
  EXPECT_TRUE(header->isAutomaticallyChangeAlpha());
  EXPECT_EQ(page->showL()->frame(), cg::Rect(0, 10, 300, 20));
  EXPECT_EQ(page->showL()->text(), ZQKaifuBaseVC::kAutoNotice);

  auto table = page->tableView();
  auto first = std::dynamic_pointer_cast<ZQKaifuCell>(table->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
  auto second = std::dynamic_pointer_cast<ZQKaifuCell>(table->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->serverL.lock()->text(), "S0");
  // Rows alternate backgrounds: row 0 has red 1, and row 1 has red and blue at 240/255.
  double r = 0, g = 0, b = 0, a = 0;
  ASSERT_TRUE(first->backgroundColor()->getRed(&r, &g, &b, &a));
  EXPECT_EQ(r, 1);
  ASSERT_TRUE(second->backgroundColor()->getRed(&r, &g, &b, &a));
  EXPECT_NEAR(r, 240 / 255.0, 1e-6);
  EXPECT_NEAR(b, 240 / 255.0, 1e-6);
  auto shortName = std::dynamic_pointer_cast<ZQSuKaifuModel>(page->list()->dataSource()[0]);
  auto longName = std::dynamic_pointer_cast<ZQSuKaifuModel>(page->list()->dataSource()[1]);
  EXPECT_GT(longName->height(), shortName->height());
  const double once = longName->height();
  longName->servername = ns::Value("x");
  EXPECT_EQ(longName->height(), once);  // computed once
}

// However long a page the server sends and however many pages are shown, the list keeps a stated
// number of rows: the first entries of each answer, up to the list's own cap.
TEST_F(PagedListTest, AListKeepsAStatedNumberOfRows) {
  // Each answer holds 3000 entries, more than UserCenterReply::kMaxListEntries. The first answer
  // is expected to be cut to exactly that many rows.
  const long kPerPage = 3000;
  server.setScript("Server/lists", [&](const UserCenterExchange& x) {
    // Page p is answered with entries starting at (p - 1) * 3000, so page 2 starts with S3000.
    const long page = static_cast<long>(ns::integerValue(x.text("pagecode")));
    return UserCenterAnswer::plainJSON(ns::Dictionary{
        {"total_page", 9}, {"now_page", page}, {"lists", servers((page - 1) * kPerPage, kPerPage)}, {"auto", true}});
  });
  auto page = show();
  ASSERT_EQ(page->list()->dataSource().size(), UserCenterReply::kMaxListEntries);
  EXPECT_EQ(names(*page).back(), ns::format("S%ld", static_cast<long>(UserCenterReply::kMaxListEntries) - 1));
  // Loads pages up to page 6. The ASSERT_GT ends the test if a load-more fails to move the page
  // on, so the loop cannot spin forever.
  while (page->list()->currentPage() < 6) {
    const auto before = page->list()->currentPage();
    loadMore(page);
    ASSERT_GT(page->list()->currentPage(), before);
  }
  // After six pages the list holds ZQPagedList::kMaxRows rows, however many entries the answers
  // offered.
  EXPECT_EQ(page->list()->dataSource().size(), ZQPagedList::kMaxRows);
  // The row at index kMaxListEntries is S3000, the first entry of page 2. So page 2 is appended
  // right after page 1's cut rows, and the cut keeps the first entries.
  EXPECT_EQ(names(*page)[UserCenterReply::kMaxListEntries], ns::format("S%ld", kPerPage));
}

TEST_F(PagedListTest, LoadMoreAsksTheNextPageAndAFailedOneAsksItAgain) {
  std::atomic<bool> failNext{false};  // read by the server's threads
  server.setScript("Server/lists", [&](const UserCenterExchange& x) {
    const long page = static_cast<long>(ns::integerValue(x.text("pagecode")));
    // While failNext is set, page 2 gets status 500 with an empty body. Other pages are still
    // answered normally.
    if (page == 2 && failNext) return UserCenterAnswer::raw(ns::Bytes(), 500);
    return UserCenterAnswer::plainJSON(
        ns::Dictionary{{"total_page", 3}, {"now_page", page}, {"lists", servers((page - 1) * 2, 2)}, {"auto", true}});
  });
  auto page = show();
  failNext = true;
  loadMore(page);
  // The failed page 2 leaves the current page at 1 and keeps the two rows, and the "auto" notice
  // stays shown.
  EXPECT_EQ(page->list()->currentPage(), 1u);
  EXPECT_EQ(names(*page).size(), 2u);  // rows kept
  EXPECT_FALSE(page->showL()->isHidden());
  failNext = false;
  loadMore(page);
  loadMore(page);
  // After the failure the next load-more asks for page 2 again, and then page 3. With two rows per
  // page, the six names cover pages 1 to 3.
  EXPECT_EQ(pagesAsked(), (std::vector<std::string>{"1", "2", "2", "3"}));
  EXPECT_EQ(names(*page), (std::vector<std::string>{"S0", "S1", "S2", "S3", "S4", "S5"}));
  // total_page is 3, so once page 3 is in the footer shows NoMoreData.
  EXPECT_EQ(page->list()->footer()->state(), ZQRefreshStateNoMoreData);
}

TEST_F(PagedListTest, AFailedRefreshKeepsTheRowsEndsTheHeaderAndLoadMoreWorksAgain) {
  std::atomic<bool> failRefresh{false};  // read by the server's threads
  server.setScript("Server/lists", [&](const UserCenterExchange& x) {
    const long page = static_cast<long>(ns::integerValue(x.text("pagecode")));
    // Only page 1 fails while failRefresh is set, so only refreshes fail and load-mores still
    // succeed. These answers have no "auto".
    if (page == 1 && failRefresh) return UserCenterAnswer::raw(ns::Bytes(), 500);
    return UserCenterAnswer::plainJSON(
        ns::Dictionary{{"total_page", 3}, {"now_page", page}, {"lists", servers((page - 1) * 2, 2)}});
  });
  auto page = show();
  ASSERT_EQ(names(*page), (std::vector<std::string>{"S0", "S1"}));
  failRefresh = true;
  const auto before = asked();
  // Starts the header directly, and its action asks for page 1, which now fails.
  page->list()->header()->beginRefreshing();
  settle(page, before + 1);
  EXPECT_EQ(pagesAsked().back(), "1");
  EXPECT_EQ(names(*page), (std::vector<std::string>{"S0", "S1"}));
  EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), 2);
  EXPECT_EQ(page->list()->header()->state(), ZQRefreshStateIdle);
  // The failed refresh leaves the current page at 1, so the next load-more asks for page 2.
  EXPECT_EQ(page->list()->currentPage(), 1u);
  // Nothing is left waiting for the failed refresh: the next page loads.
  loadMore(page);
  EXPECT_EQ(pagesAsked().back(), "2");
  EXPECT_EQ(names(*page), (std::vector<std::string>{"S0", "S1", "S2", "S3"}));
  EXPECT_EQ(page->list()->footer()->state(), ZQRefreshStateIdle);
}

TEST_F(PagedListTest, NoLoadMoreDuringARefreshAndAStaleLoadMoreAnswerIsDropped) {
  server.setScript("Server/lists", [&](const UserCenterExchange& x) {
    const long page = static_cast<long>(ns::integerValue(x.text("pagecode")));
    // Page p is answered with the single entry S(p * 10), so page 1 gives S10 and page 2 gives
    // S20.
    auto answer = UserCenterAnswer::plainJSON(
        ns::Dictionary{{"total_page", 5}, {"now_page", page}, {"lists", servers(page * 10, 1)}});
    if (page == 2) answer.delay = 0.3;  // a slow page 2
    return answer;
  });
  auto page = show();
  // Clears the logs so that only the requests of the overlapping calls below are counted.
  clearLog();
  // A load-more on its way, then a refresh: the old page 2 must not join the new list.
  page->list()->loadMoreData();
  page->list()->loadNewData();
  // And no load-more is sent while that refresh runs.
  page->list()->loadMoreData();
  // Waits for two requests, the slow page 2 and the refresh's page 1, and for all the answers to
  // be handled.
  settle(page, 2);
  auto pages = pagesAsked();
  // Sorted because the slow page 2 and the refresh's page 1 may reach the server in either order.
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, (std::vector<std::string>{"1", "2"}));  // the second load-more was never sent
  // Only S10 is left: the refresh replaced the rows, and page 2's S20 was never appended.
  EXPECT_EQ(names(*page), std::vector<std::string>{"S10"});
  EXPECT_EQ(page->list()->currentPage(), 1u);
  EXPECT_EQ(page->list()->footer()->state(), ZQRefreshStateIdle);
}

}  // namespace
}  // namespace uctest
