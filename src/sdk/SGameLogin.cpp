/*
 * Keeps one login's verification: verifying again clears the role and every reported value, while
 * a failed check drops only the answer and user.
 */
#include "sdk/SGameLogin.h"

#include <utility>

OBJC_REGISTER(SGameLogin, objc::Object) {}

void SGameLogin::verified(SLoginVerifyRef answer) {
  loginVerify_ = std::move(answer);
  user_ = loginVerify_ ? loginVerify_->user() : nullptr;
  roleInfo.reset();
  roleReported.reset();
  levelReported.reset();
  nameReported.reset();
  certificationReported.reset();
}

void SGameLogin::unverified() {
  loginVerify_.reset();
  user_.reset();
}
