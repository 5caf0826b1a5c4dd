/*
 * Builds the refresh controls' preset label and measures how wide a label's text draws in that
 * label's own font.
 */
#include "ui/refresh/UILabelZQRefresh.h"

#include <limits>

#include "platform/graphics/Color.h"
#include "platform/ui/TextMetrics.h"

ui::LabelRef UILabelZQRefresh::ZQ_label() {
  auto label = std::make_shared<ui::Label>();
  label->setFont(ui::Font::boldSystemFontOfSize(14));
  label->setTextColor(ui::Color::colorWithRed(90 / 255.0, 90 / 255.0, 90 / 255.0, 1.0));
  label->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setBackgroundColor(ui::Color::clearColor());
  return label;
}

double UILabelZQRefresh::ZQ_textWith(const ui::Label& label) {
  // An empty text returns 0 without measuring anything.
  if (label.text().empty()) return 0;
  // Using the largest float for both limits lets the text take its natural width without wrapping.
  double largest = std::numeric_limits<float>::max();
  ns::Dictionary attributes;
  // Only the font goes into the attributes, so no other label styling affects the measured width.
  attributes.setValue(ns::Value(std::static_pointer_cast<objc::Object>(std::const_pointer_cast<ui::Font>(label.font()))),
                      ui::NSFontAttributeName);
  return ui::boundingRectWithSize(label.text(), {largest, largest}, ui::StringDrawingUsesLineFragmentOrigin, attributes).size.width;
}
