/*
 * Checks edgeSnapFor against a table of release points: each case gives where a dragged item comes
 * to rest and where it hides, for a screen size and an orientation code, with the resting inset
 * fixed at 25.
 */
#include <gtest/gtest.h>

#include "accelerator/touch/EdgeSnap.h"
#include "platform/core/Format.h"

using accelerator::edgeSnapFor;

TEST(EdgeSnap, RestsOnTheNearestEdgeClearOfTheScreensOwnEdgesAndHidesAlongIt) {
  struct Case {
    const char* what;
    cg::Point letGo;
    cg::Size screen;
    long orientation;
    cg::Point rests, hides;
  };
  // plain and tall are portrait sizes; wide is tall turned on its side and is used with the
  // landscape codes 3 and 4.
  const cg::Size plain{375, 667}, tall{375, 812}, wide{812, 375};
  const Case cases[] = {
      {"left", {100, 300}, plain, 1, {25, 300}, {0, 300}},
      {"right", {300, 300}, plain, 1, {350, 300}, {375, 300}},
      {"top, below the status bar", {180, 100}, plain, 1, {180, 45}, {180, 20}},
      {"bottom", {180, 600}, plain, 1, {180, 642}, {180, 667}},
      {"a tie goes to the side; hiding keeps the point's own y", {10, 10}, plain, 1, {25, 45}, {0, 10}},
      {"bottom corner: hiding keeps the point's own x", {10, 660}, plain, 1, {25, 642}, {10, 667}},
      {"the centre goes right", {187.5, 333.5}, plain, 1, {350, 333.5}, {375, 333.5}},
      {"notched portrait, top", {180, 30}, tall, 1, {180, 69}, {180, 44}},
      {"notched portrait, bottom", {180, 800}, tall, 1, {180, 753}, {180, 778}},
      {"notched upside down, top", {180, 30}, tall, 2, {180, 59}, {180, 34}},
      {"notched upside down, bottom", {180, 800}, tall, 2, {180, 743}, {180, 768}},
      {"notched landscape right, left edge", {30, 200}, wide, 3, {69, 200}, {44, 200}},
      {"notched landscape left, right edge", {790, 200}, wide, 4, {743, 200}, {768, 200}},
      {"landscape right on portrait bounds is no notch", {30, 400}, tall, 3, {45, 400}, {20, 400}},
      {"plain landscape left keeps the status bar on the right", {640, 200}, {667, 375}, 4, {622, 200}, {647, 200}},
      {"an unknown orientation rests on the edge point", {100, 300}, plain, 0, {0, 300}, {100, 300}},
      {"an orientation above 4 likewise", {180, 600}, plain, 9, {180, 667}, {180, 600}},
  };
  // SCOPED_TRACE labels any failure with the case's text, so a failing row can be found in the
  // table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 25 is the inset from the usable edge. The right case rests at 375 − 25 = 350. The notched
    // top rests at 44 + 25 = 69 and hides at 44.
    auto snap = edgeSnapFor(c.letGo, c.screen, 25, c.orientation);
    // Both coordinates are printed on failure, because the equality check alone shows none.
    EXPECT_EQ(snap.resting, c.rests) << snap.resting.x << ", " << snap.resting.y;
    EXPECT_EQ(snap.hidden, c.hides) << snap.hidden.x << ", " << snap.hidden.y;
  }
}
