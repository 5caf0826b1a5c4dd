// A second loading box, bound to the payment client's current window: each window keeps its own
// box and clear overlay, which stay with it between showings.
#pragma once

class UIViewAPEX {
 public:
  // On the main queue, from any thread; a box already up stays as it is.
  static void showLoading();
  // On the main queue: takes the box and overlay off the window, keeping them for next time.
  static void dismissLoading();
};
