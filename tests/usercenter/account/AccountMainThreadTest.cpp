// The login window, its form, picker and real-name form, the login session, the ball's owner and
// the web screens' progress line keep their state on the main thread: each entry point called
// from a worker ends the process with a line naming its own source file, in every test build.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/dispatch/RunLoop.h"
#include "usercenter/account/screens/CXRRealNameView.h"
#include "usercenter/account/screens/CXRSubNameVC.h"
#include "usercenter/account/screens/ZQAlterLoginVC.h"
#include "usercenter/account/screens/ZQLoginView.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/account/ui/ZQFloatingBallOwner.h"
#include "usercenter/account/ui/ZQWebProgressLayer.h"

namespace {

struct OffMainCase {
  const char* says;
  // Made on the main thread (what a constructor checks is its own business); answers the call a
  // worker then makes.
  std::function<std::function<void()>()> make;
};

TEST(AccountMainThreadDeathTest, EachEntryPointCalledFromAWorkerEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const OffMainCase cases[] = {
      {"ZQLoginSession called off the main thread at .*ZQLoginSession.cpp",
       [] { return [] { ZQLoginSession::current(); }; }},
      {"UI called off the main thread at .*ZQFloatingBallOwner.cpp",
       [] { return [] { ZQFloatingBallOwner::shared(); }; }},
      {"UI called off the main thread at .*ZQAlterLoginVC.cpp", [] { return [] { ZQAlterLoginVC::openLoginVC(); }; }},
      {"UI called off the main thread at .*ZQLoginView.cpp",
       [] {
         auto form = std::make_shared<ZQLoginView>();
         return [form] { form->handle(ZQLoginPhase::Event::Backdrop); };
       }},
      {"UI called off the main thread at .*CXRSubNameVC.cpp",
       [] {
         auto picker = std::make_shared<CXRSubNameVC>();
         return [picker] { picker->addSubName(); };
       }},
      {"UI called off the main thread at .*CXRRealNameView.cpp",
       [] {
         auto form = std::make_shared<CXRRealNameView>();
         return [form] { form->cancelBtnClick(); };
       }},
      {"UI called off the main thread at .*ZQWebProgressLayer.cpp",
       [] {
         auto line = ZQWebProgressLayer::layer();
         return [line] { line->startLoad(); };
       }},
  };
  for (const OffMainCase& c : cases) {
    SCOPED_TRACE(c.says);
    EXPECT_DEATH(
        {
          ns::RunLoop::setMainThread();
          std::thread(c.make()).join();
        },
        c.says);
  }
}

}  // namespace
