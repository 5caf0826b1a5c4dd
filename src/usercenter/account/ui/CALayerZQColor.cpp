/*
 * Bridges a layer's optional border colour and a shared colour object, so a null colour object and
 * no border colour map to each other.
 */
#include "usercenter/account/ui/CALayerZQColor.h"

void CALayerZQColor::setBorderUIColor(ca::Layer& layer, const ui::ColorRef& color) {
  layer.setBorderColor(color ? std::optional<cg::Color>(color->CGColor()) : std::nullopt);
}

ui::ColorRef CALayerZQColor::borderUIColor(const ca::Layer& layer) {
  const auto& color = layer.borderColor();
  return color ? std::make_shared<ui::Color>(*color) : nullptr;
}
