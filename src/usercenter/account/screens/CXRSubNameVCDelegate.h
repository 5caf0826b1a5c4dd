// CXRSubNameVCDelegate: how the sub-account picker hands back the player's choice. Both
// operations are optional; the picker asks ui::respondsToSelector before each call and sends them
// with ui::performSelector once it has been dismissed, so an owner registers the selectors with
// UI_METHODS.
#pragma once

namespace CXRSubNameVCDelegate {

// (the chosen CXRSubNameModel): the login finishes with this sub-account.
inline constexpr const char* kDidSelectSelector = "didSelectedCXRSubNameVCTableViewWithResponse:";
// (): the player logged out from the picker; no server request is made.
inline constexpr const char* kLoginOutSelector = "CXRSubNameVCLoginOut";

}  // namespace CXRSubNameVCDelegate
