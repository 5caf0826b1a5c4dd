#include "usercenter/account/screens/ZQLoginPhase.h"

namespace {

using P = ZQLoginPhase::Phase;
using E = ZQLoginPhase::Event;
using A = ZQLoginPhase::Action;
using Step = ZQLoginPhase::Step;

bool isFormPhase(P phase) { return phase == P::Form || phase == P::AccountSignUp || phase == P::PhoneSignUp; }

}  // namespace

ZQLoginPhase::Step ZQLoginPhase::stepFor(Phase phase, Event event) {
  const Step stay{A::Ignore, phase};
  // A window that has gone does nothing more, whatever still arrives for it.
  if (phase == P::Closed) return stay;
  switch (event) {
    case E::MainButton:
      if (phase == P::Form) return {A::StartLogin, P::LoggingIn};
      if (phase == P::AccountSignUp) return {A::StartAccountRegistration, P::RegisteringAccount};
      if (phase == P::PhoneSignUp) return {A::StartPhoneRegistration, P::RegisteringPhone};
      return stay;
    case E::ToAccountSignUp:
      return isFormPhase(phase) ? Step{A::EnterAccountSignUp, P::AccountSignUp} : stay;
    case E::ToPhoneSignUp:
      return isFormPhase(phase) ? Step{A::EnterPhoneSignUp, P::PhoneSignUp} : stay;
    case E::ToForm:
      return isFormPhase(phase) ? Step{A::EnterForm, P::Form} : stay;
    case E::Change:
      // The button shows under "正在登陆": while the request is out and during the pause.
      return phase == P::LoggingIn || phase == P::Pause ? Step{A::Abandon, P::Form} : stay;
    case E::LoginAnswered:
      return phase == P::LoggingIn ? Step{A::BeginPause, P::Pause} : stay;
    case E::LoginRefused:
      return phase == P::LoggingIn ? Step{A::RefuseLogin, P::Form} : stay;
    case E::RegisterAnswered:
      return phase == P::RegisteringAccount || phase == P::RegisteringPhone
                 ? Step{A::BeginRegisteredPause, P::RegisteredPause}
                 : stay;
    case E::RegisterRefused:
      if (phase == P::RegisteringAccount) return {A::RefuseRegistration, P::AccountSignUp};
      if (phase == P::RegisteringPhone) return {A::RefuseRegistration, P::PhoneSignUp};
      return stay;
    case E::PauseEnded:
      if (phase == P::Pause) return {A::Announce, P::Announcement};
      if (phase == P::RegisteredPause) return {A::StartLogin, P::LoggingIn};
      return stay;
    case E::PauseEndedForRealName:
      return phase == P::Pause ? Step{A::AskRealName, P::RealName} : stay;
    case E::RealNameDone:
      return phase == P::RealName ? Step{A::Announce, P::Announcement} : stay;
    case E::AnnouncementDone:
      return phase == P::Announcement ? Step{A::ShowPicker, P::Picker} : stay;
    case E::SubAccountChosen:
      return phase == P::Picker ? Step{A::HandOff, P::HandOff} : stay;
    case E::PickerLogout:
      return phase == P::Picker ? Step{A::EndSession, P::Form} : stay;
    case E::Backdrop:
      // A stray tap beside the form never stops what is under way.
      return {A::EndEditing, phase};
    case E::Logout:
      // The run under way belongs to a session that has ended, a hand-off included: its success
      // is never sent, and the window stays for the next login.
      return isFormPhase(phase) ? stay : Step{A::Abandon, P::Form};
    case E::Switch:
      // The player is choosing an account here already.
      return stay;
    case E::Cover:
      // The cover goes over the game; the window stays above it, and an adult's login removes it.
      return stay;
    case E::Reset:
      // A run under way is given up; a handed-off success is on its way and the window closes.
      if (isFormPhase(phase)) return {A::EnterForm, P::Form};
      return phase == P::HandOff ? stay : Step{A::Abandon, P::Form};
    case E::WindowClosed:
      // Whatever the run was doing stops with the window; a session it handed off stays the
      // game's.
      return {A::Close, P::Closed};
  }
  return stay;
}

long ZQLoginPhase::styleOf(Phase phase) {
  switch (phase) {
    case P::Form: return 0;
    case P::AccountSignUp: return 1;
    case P::PhoneSignUp: return 2;
    case P::RegisteringAccount:
    case P::RegisteringPhone:
    case P::RegisteredPause: return 4;
    default: return 3;
  }
}

const char* ZQLoginPhase::nameOf(Phase phase) {
  static constexpr const char* kNames[kPhases] = {
      "Form",     "AccountSignUp",   "PhoneSignUp", "LoggingIn",    "RegisteringAccount", "RegisteringPhone",
      "RegisteredPause", "Pause",    "RealName",    "Announcement", "Picker",             "HandOff",
      "Closed"};
  return kNames[static_cast<std::size_t>(phase)];
}

const char* ZQLoginPhase::nameOf(Event event) {
  static constexpr const char* kNames[kEvents] = {
      "MainButton",      "ToAccountSignUp", "ToPhoneSignUp",    "ToForm",          "Change",
      "LoginAnswered",   "LoginRefused",    "RegisterAnswered", "RegisterRefused", "PauseEnded",
      "PauseEndedForRealName", "RealNameDone", "AnnouncementDone", "SubAccountChosen", "PickerLogout",
      "Backdrop",        "Logout",          "Switch",           "Cover",           "Reset",
      "WindowClosed"};
  return kNames[static_cast<std::size_t>(event)];
}

const char* ZQLoginPhase::nameOf(Action action) {
  static constexpr const char* kNames[] = {
      "Ignore",     "EndEditing",   "EnterForm",   "EnterAccountSignUp",   "EnterPhoneSignUp",
      "StartLogin", "StartAccountRegistration",    "StartPhoneRegistration", "Abandon",
      "BeginPause", "RefuseLogin",  "BeginRegisteredPause", "RefuseRegistration", "AskRealName",
      "Announce",   "ShowPicker",   "HandOff",     "EndSession",  "Close"};
  return kNames[static_cast<std::size_t>(action)];
}
