// What the login window is doing, as one value, and what each event does in each phase. The form
// (ZQLoginView) keeps one Phase; every tap, answer, pause end and outside event goes through one
// dispatch point that runs the action stepFor names and moves to the phase it names, so an event
// in a phase nobody thought of is the table's "Ignore", never a guess from flags.
#pragma once

#include <cstddef>

struct ZQLoginPhase {
  enum class Phase {
    Form,                // the login form (name and password)
    AccountSignUp,       // signing up with an account name
    PhoneSignUp,         // signing up with a phone number and an SMS code
    LoggingIn,           // the login request is out ("正在登陆")
    RegisteringAccount,  // the account sign-up request is out ("正在注册")
    RegisteringPhone,    // the phone sign-up request is out
    RegisteredPause,     // the 1 s before the new account logs in
    Pause,               // the 1.5 s after the login answer, before the continuation
    RealName,            // the real-name notice or form
    Announcement,        // the announcement request is out, or the announcement shows
    Picker,              // the sub-account picker
    HandOff,             // a sub-account was chosen; the success goes to the window
    Closed,              // the window has gone: nothing of its run comes after it
  };
  static constexpr std::size_t kPhases = 13;

  enum class Event {
    MainButton,             // the main button, its input checked
    ToAccountSignUp,        // "账号注册"
    ToPhoneSignUp,          // "注册账号" / "手机注册"
    ToForm,                 // back to the login form
    Change,                 // "切换账号" under the progress ring
    LoginAnswered,          // the login request of this run succeeded
    LoginRefused,           // ... failed (refused, unreachable, unreadable)
    RegisterAnswered,       // the sign-up request of this run succeeded
    RegisterRefused,        // ... failed
    PauseEnded,             // the pause is over (the real-name step is not asked for)
    PauseEndedForRealName,  // the pause is over and the login answer asks for the real-name step
    RealNameDone,           // the real-name form finished
    AnnouncementDone,       // nothing to announce, the request failed, or the announcement closed
    SubAccountChosen,       // a row of the picker
    PickerLogout,           // the picker's "退出登录"
    Backdrop,               // a tap on the dimmed backdrop
    Logout,                 // the session ended outside the window (the game's logout)
    Switch,                 // an account switch (refused while the window is open)
    Cover,                  // the minors' cover came over the game
    Reset,                  // the window (or its layout) shows the empty form
    WindowClosed,           // the window went away (after its success, or closed from outside)
  };
  static constexpr std::size_t kEvents = 21;

  enum class Action {
    Ignore,                    // changes nothing
    EndEditing,                // the keyboard goes; nothing else changes
    EnterForm,                 // shows the login form
    EnterAccountSignUp,        // shows the account sign-up, emptied
    EnterPhoneSignUp,          // shows the phone sign-up, emptied
    StartLogin,                // a new run: the progress ring and the login request
    StartAccountRegistration,  // a new run: the account sign-up request
    StartPhoneRegistration,    // a new run: the phone sign-up request
    Abandon,                   // the run is dropped (its answers, its pause and the session it began
                               // with it); the form again
    BeginPause,                // keeps the session and starts the 1.5 s pause
    RefuseLogin,               // the refusal as a toast, the form again, the window hears it
    BeginRegisteredPause,      // "注册成功", the server's name and password, the 1 s pause
    RefuseRegistration,        // the refusal, the sign-up with what was typed, the window hears "-8"
    AskRealName,               // the real-name notice
    Announce,                  // asks for the announcement
    ShowPicker,                // presents the sub-account picker
    HandOff,                   // the chosen sub-account; the form slides away; the success goes out
    EndSession,                // the session ends here (user and sid); the empty form again
    Close,                     // the run's answers, its pause and its HUD go; the session stays
  };

  struct Step {
    Action action;
    Phase next;
  };

  // The table: what the event does in the phase and the phase after it.
  static Step stepFor(Phase phase, Event event);
  // The form's layout style (UsingStyle) for a phase: 0 form, 1 and 2 sign-ups, 3 logging in
  // (kept under the steps that follow a login), 4 registering.
  static long styleOf(Phase phase);
  static const char* nameOf(Phase phase);
  static const char* nameOf(Event event);
  static const char* nameOf(Action action);
};
