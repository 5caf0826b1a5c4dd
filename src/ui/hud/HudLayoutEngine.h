// Solves the layout constraints of a whole view subtree at once, as one system, the way the
// platform's engine treats a window: constraints held by any view under the root (the root
// included) decide together, so a container sized only by constraints around its content (a
// HUD's bezel holding labels and spacers) grows to fit that content. Priorities are real:
// the linear solver compares them level by level, views' intrinsic sizes take part through
// their hugging and compression-resistance priorities, and views that translate their
// autoresizing masks stay where they are. The root's own bounds are fixed.
#pragma once

#include "platform/ui/View.h"

class HudLayoutEngine {
 public:
  // Sets the frames of every view the subtree's constraints decide (outer views first, rounded
  // to the screen's pixel grid). Returns false, with a log line per constraint left out, when
  // some required constraints could not all hold.
  static bool solve(ui::View& root);
};
