// Shared pieces of the gateway RPC client's tests: the whole program runs on a manual platform
// clock in a temporary sandbox with the test CA trusted; model classes for the codec; a fixture
// with a loopback gateway and a fresh client.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Clock.h"
#include "platform/core/Value.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/runtime/Class.h"
#include "rpc/DTNumber.h"
#include "rpc/DTRpcClient.h"
#include "support/gateway/GatewayRpcPeer.h"

namespace rpctest {

// The program's manual clock (installed by the test environment).
std::shared_ptr<core::ManualClock> clock();
// Moves the clock on and lets timers and the main queue catch up.
void advance(double seconds);
bool pumpUntil(const std::function<bool()>& pred, double realTimeout = 20);

class RpcAddress : public objc::Object {
 public:
  OBJC_CLASS(RpcAddress)
  std::string city;
  std::optional<std::string> zip;
};

class RpcItem : public objc::Object {
 public:
  OBJC_CLASS(RpcItem)
  std::optional<std::string> name;
  std::int32_t count = 0;
};

// Every kind of member the codec maps.
class RpcProfile : public objc::Object {
 public:
  OBJC_CLASS(RpcProfile)
  bool flag = false;
  std::int8_t c8 = 0;
  std::uint8_t u8 = 0;
  std::int16_t s16 = 0;
  std::uint16_t u16 = 0;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  float f = 0;
  double d = 0;
  std::optional<std::string> name;
  std::shared_ptr<RpcAddress> home;
  ns::Array items;         // of RpcItem (declared)
  ns::Dictionary byCode;   // of RpcItem (declared)
  ns::Array plain;         // no element class declared
  ns::Value anything;      // "@"
  ns::Value when;          // @"NSDate"
  ns::Value mutableList;   // @"NSMutableArray"
  std::optional<ns::Number> amount;  // @"NSNumber"
  std::shared_ptr<DTInteger> boxed;
  std::optional<std::string> label;  // @"NSString"
};

class RpcEmployee : public RpcProfile {
 public:
  OBJC_CLASS(RpcEmployee)
  std::optional<std::string> company;
};

// A fresh client talking to a running loopback gateway; sandbox, clock and trust from the
// environment.
class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A method with the operation type and return type.
  static std::shared_ptr<DTRpcMethod> method(const std::string& operationType, const std::string& returnType = "",
                                             objc::ClassRef elementClass = nullptr);
  // A configuration for the gateway, stored for the operation type.
  DTRpcConfigRef configure(const std::string& operationType, bool gzip = false);

  gatewaytest::GatewayRpcPeer peer;
  std::shared_ptr<DTRpcClient> client;
};

}  // namespace rpctest
