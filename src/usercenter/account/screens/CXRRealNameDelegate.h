// CXRRealNameDelegate: how the real-name form tells its owner that the user is done with it,
// verified or refused. The one operation is optional; the form asks ui::respondsToSelector before
// calling it with ui::performSelector, so an owner registers the selector with UI_METHODS.
#pragma once

namespace CXRRealNameDelegate {

// (the form, its LoginResult: updated after a successful check, unchanged after a refusal; nil
// when the form was opened without a login answer)
inline constexpr const char* kResponseSelector = "CXRRealNameView:Response:";

}  // namespace CXRRealNameDelegate
