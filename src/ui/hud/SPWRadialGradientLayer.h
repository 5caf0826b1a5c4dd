// The status HUD's radial-gradient backdrop: clear at the gradient centre darkening to black at
// 75 % opacity at a distance of the layer's shorter side, and that dark beyond it.
#pragma once

#include <memory>

#include "platform/ui/Layer.h"

class SPWRadialGradientLayer : public ca::Layer {
 public:
  static std::shared_ptr<SPWRadialGradientLayer> layer() { return std::make_shared<SPWRadialGradientLayer>(); }

  cg::Point gradientCenter;

  void drawInContext(const cg::ContextRef& ctx) override;
  std::string className() const override { return "SPWRadialGradientLayer"; }
};
