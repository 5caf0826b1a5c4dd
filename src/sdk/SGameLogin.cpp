#include "sdk/SGameLogin.h"

#include <utility>

OBJC_REGISTER(SGameLogin, objc::Object) {}

SGameLogin::SGameLogin(std::uint64_t session, SLoginVerifyRef verified)
    : session_(session), loginVerify_(std::move(verified)), user_(loginVerify_ ? loginVerify_->user() : nullptr) {}
