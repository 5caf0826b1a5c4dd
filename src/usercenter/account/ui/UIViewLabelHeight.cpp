/*
 * Measures wrapped text by laying it out in a throwaway label of the given width with unlimited
 * lines and reading back the height it fits to.
 */
#include "usercenter/account/ui/UIViewLabelHeight.h"

#include "platform/ui/Label.h"

double UIViewLabelHeight::getLabelHeightByWidth(double width, const std::string& title, const ui::FontRef& font) {
  auto label = std::make_shared<ui::Label>(cg::Rect(0, 0, width, 0));
  label->setText(title);
  // A null font keeps the label's default font.
  if (font) label->setFont(font);
  label->setNumberOfLines(0);
  label->sizeToFit();
  return label->frame().size.height;
}
