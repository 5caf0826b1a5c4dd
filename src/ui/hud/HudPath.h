// Path steps the HUDs draw with that a plain path lacks: the tangent arc between two lines
// (a rounded corner drawn from the current point toward a corner and on toward a second point).
#pragma once

#include "platform/graphics/Path.h"

// From the path's current point, a line to where a circle of `radius` touches the line toward
// `corner`, then the arc of that circle to where it touches the line from `corner` to `toward`.
// When the three points are in line (or the radius is 0) it is a line to `corner`.
void hudAddArcToPoint(cg::Path& path, cg::Point corner, cg::Point toward, double radius);
