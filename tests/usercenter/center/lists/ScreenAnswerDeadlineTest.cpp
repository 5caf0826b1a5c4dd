// The user center's own screens post through session managers of their own: a server that keeps
// an answer coming a byte at a time, each byte within the time-out between bytes, holds none of
// their requests past the answer deadline every session has.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "support/platform/DrippingAnswer.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/center/CenterFixture.h"
#include "usercenter/center/lists/ZQPagedList.h"
#include "usercenter/center/screens/ZQSuHomeVC.h"
#include "usercenter/center/screens/ZQSuspendVC.h"

namespace uctest {
namespace {

class ScreenAnswerDeadlineTest : public CenterTest {
 protected:
  using CenterTest::CenterTest;
};

// Each row starts one request in its own way. center, homeTab and list are declared outside the
// rows, so each screen and list stays alive after its lambda returns and while its request runs.
TEST_F(ScreenAnswerDeadlineTest, ADrippingAnswerEndsEachScreensRequestAtTheAnswerDeadline) {
  std::shared_ptr<ZQSuspendVC> center;
  std::shared_ptr<ZQSuHomeVC> homeTab;
  std::shared_ptr<ZQPagedList> list;
  const struct Row {
    const char* screen;
    const char* path;
    std::function<void()> ask;
  } rows[] = {
      {"container's counts", "Home/number",
       [&] {
         center = std::make_shared<ZQSuspendVC>();
         center->setLogin(ZQLoginSession::loggedInNow());
         center->showRedCount();
       }},
      {"home tab", "Home/index",
       [&] {
         homeTab = std::make_shared<ZQSuHomeVC>();
         homeTab->setLogin(ZQLoginSession::loggedInNow());
         homeTab->loadData();
       }},
      {"paged list", "Server/lists",
       [&] {
         // The list is built from parts: a block giving the server-lists URL, a block putting the
         // page number in "pagecode", and an empty map block.
         list = ZQPagedList::create([] { return UserCenterEndpoints::url(UserCenterEndpoint::ServerLists); },
                                    [](std::uint64_t page) { return ns::Dictionary{{"pagecode", static_cast<long>(page)}}; },
                                    ZQPagedList::MapBlock());
         list->loadNewData();
       }},
  };
  // The driver moves the manual clock by the given seconds and waits in real time for a condition.
  testing::DripDriver driver{[this](double seconds) { app.advance(seconds); },
                             [this](const std::function<bool()>& condition, double realSeconds) {
                               return waitFor(condition, realSeconds);
                             }};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.screen);
    testing::DrippingAnswer drip("text/html; charset=utf-8");
    // Each row's path under "/sdkapicoupon/" is answered by a fresh dripping handler.
    server.server().on("POST", std::string("/sdkapicoupon/") + row.path, drip.handler());
    // Clears the answered counts so that answered(row.path) only counts this row's request.
    clearAnswered();
    row.ask();
    auto ends = drip.endsAt(ns::URLRequest::kDefaultAnswerDeadline, 20, driver,
                            [&] { return answered(row.path) > 0; });
    // The request must still be open just before the default answer deadline and must have ended
    // after it.
    EXPECT_TRUE(ends.openBefore);
    EXPECT_TRUE(ends.endedAfter);
  }
}

}  // namespace
}  // namespace uctest
