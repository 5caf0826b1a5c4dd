/*
 * Both query forms come from one joining routine and differ only in the three names.
 */
#include "payclient/order/APayAuthInfo.h"

OBJC_REGISTER(APayAuthInfo, NSObject) {}

std::string APayAuthInfo::form(const char* app, const char* redirect, const char* partner) const {
  std::string text;
  // Only the first piece lacks a leading "&", so without an appID the text starts with "&", as in
  // "&redirectUri=x".
  if (appID_) text += std::string(app) + "=" + *appID_;
  if (redirectUri_) text += std::string("&") + redirect + "=" + *redirectUri_;
  if (pid_) text += std::string("&") + partner + "=" + *pid_;
  return text;
}

std::string APayAuthInfo::description() const { return form("thirdpartyId", "redirectUri", "pid"); }

std::string APayAuthInfo::wapDescription() const { return form("app_id", "redirect_url", "partner"); }
