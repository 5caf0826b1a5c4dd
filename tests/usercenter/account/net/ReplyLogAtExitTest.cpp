// Answers are logged from any thread up to the process's last moment, after its exit hooks and
// static destructors: what the redaction reads outlives them. The test runs itself again as a
// child whose last exit hook (registered before the redaction is first used, so it runs after
// any destructor of what the redaction made) redacts a login request once more. Freed memory is
// filled with junk in the child (with the allocator's per-thread cache off, which would keep
// freed blocks as they were), so a constant already destroyed shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/platform/ChildProgram.h"
#include "usercenter/account/net/UserCenterReply.h"

namespace {

constexpr const char* kChildVariable = "GAMEHOST_REPLY_LOG_AT_EXIT_CHILD";

// The login request's password and session id are hidden, its name is not.
bool loginRequestRedacted() {
  ns::Value shown = UserCenterReply::redactedParameters(
      "https://uc.example/sdkapicoupon/login/dologin",
      ns::Dictionary{{"a", "player01"}, {"b", "pw-001"}, {"sid", "s3cr3t"}});
  return shown["a"] == ns::Value("player01") && shown["b"] == ns::Value(UserCenterReply::kRedacted) &&
         shown["sid"] == ns::Value(UserCenterReply::kRedacted);
}

}  // namespace

TEST(ReplyLogAtExit, ChildRedactsInItsLastExitHook) {
  if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs as the child of ARequestLoggedAfterTheExitHooksStillHidesItsSecrets";
  std::atexit([] { std::_Exit(loginRequestRedacted() ? 0 : 3); });
  ASSERT_TRUE(loginRequestRedacted());
  std::exit(0);
}

TEST(ReplyLogAtExit, ARequestLoggedAfterTheExitHooksStillHidesItsSecrets) {
  if (std::getenv(kChildVariable)) GTEST_SKIP();
  EXPECT_EQ(testing::runThisProgramAgain("ReplyLogAtExit.ChildRedactsInItsLastExitHook",
                                         {std::string(kChildVariable) + "=1",
                                          "GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.perturb=165"}),
            0);
}
