// The pay centre's screens and the wallet bridge keep their state on the main thread: each entry
// point called from a worker ends the process with a line naming it, in every test build.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/dispatch/RunLoop.h"
#include "usercenter/pay/screens/ZQCouponsVC.h"
#include "usercenter/pay/screens/ZQNewPayVC.h"
#include "usercenter/pay/screens/ZQWebPayVC.h"
#include "usercenter/pay/wallet/ZQPayPlug.h"

namespace {

struct OffMainCase {
  const char* name;
  std::function<void()> call;
  const char* says;
};

TEST(PayMainThreadDeathTest, EachEntryPointCalledFromAWorkerEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const OffMainCase cases[] = {
      {"wallet return", [] { ZQPayPlug::sharedInstance()->setAPayResultDic(ns::Dictionary{{"resultStatus", "9000"}}); },
       "wallet bridge called off the main thread at .*ZQPayPlug.cpp"},
      {"wallet order", [] { ZQPayPlug::sharedInstance()->doPay(std::make_shared<ZQWalletTry>()); },
       "wallet bridge called off the main thread at .*ZQPayPlug.cpp"},
      {"pay page return", [] { std::make_shared<ZQWebPayVC>()->cancelBtnClick(); },
       "pay page called off the main thread at .*ZQWebPayVC.cpp"},
      {"coupon list", [] { std::make_shared<ZQCouponsVC>()->loadData(); },
       "coupon picker called off the main thread at .*ZQCouponsVC.cpp"},
      {"coupon close", [] { std::make_shared<ZQCouponsVC>()->doCancel(); },
       "coupon picker called off the main thread at .*ZQCouponsVC.cpp"},
      {"pay centre end", [] { ZQNewPayVC::coverEntry(); },
       "pay centre called off the main thread at .*ZQNewPayVCEntry.cpp"},
  };
  for (const OffMainCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          ns::RunLoop::setMainThread();
          std::thread(c.call).join();
        },
        c.says);
  }
}

}  // namespace
