// UIView(LabelHeight): how tall a wrapped label must be to show a text at a given width, so
// screens can size rows and boxes before laying them out.
#pragma once

#include <string>

#include "platform/ui/Font.h"

class UIViewLabelHeight {
 public:
  // The height of a label of `width` holding `title` in `font` on any number of lines, after
  // sizing it to fit.
  static double getLabelHeightByWidth(double width, const std::string& title, const ui::FontRef& font);
};
