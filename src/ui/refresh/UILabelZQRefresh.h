// The refresh controls' state label (bold 14, grey 90/255, centred, clear background, flexible
// width) and the width its text takes.
#pragma once

#include "platform/ui/Label.h"

class UILabelZQRefresh {
 public:
  static ui::LabelRef ZQ_label();
  // 0 for an empty label; otherwise the width of the text in the label's font, unbounded.
  static double ZQ_textWith(const ui::Label& label);
};
