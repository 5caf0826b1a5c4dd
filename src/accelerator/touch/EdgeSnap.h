// Where the floating control goes when it is let go: it glides to the nearest screen edge and
// rests there, kept clear of the status bar and, on notched screens, of the sensor housing and
// the home indicator (which edges those are depends on the interface orientation); three seconds
// later it slides half off the screen along that edge.
#pragma once

#include "platform/graphics/Geometry.h"

namespace accelerator {

struct EdgeSnap {
  cg::Point resting;  // the control's centre at rest
  cg::Point hidden;   // its centre when half hidden
};

// `point` is where the control was let go, `screen` the main screen's size, `half` half the
// control's width (used for both axes), `orientation` the status bar's interface orientation
// (1 portrait, 2 upside down, 3 landscape right, 4 landscape left). Ties go to the side edges.
// Outside 1-4 no insets apply: the control rests on the edge point and hides where it was let go.
EdgeSnap edgeSnapFor(cg::Point point, cg::Size screen, double half, long orientation);

}  // namespace accelerator
