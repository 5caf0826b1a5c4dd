// ZQLoginViewDelegate: how the login form hands its outcome to the window that holds it. Both
// operations are optional; the form asks ui::respondsToSelector before each call and sends them
// with ui::performSelector, so the holder registers the selectors with UI_METHODS.
#pragma once

namespace ZQLoginViewDelegate {

// (login time, user name, sign: texts of the chosen sub-account; the main account's LoginResult)
inline constexpr const char* kLoginSuccessSelector = "zqLoginViewLoginSuccessLogintime:userName:sign:loginData:";
// (message, code text): the server's code, "501" without a connection, "-8" for a failed
// registration
inline constexpr const char* kLoginFailedSelector = "zqLoginViewLoginFaildeMessage:Code:";

}  // namespace ZQLoginViewDelegate
