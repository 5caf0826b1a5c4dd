// ca::ReplicatorLayer draws its sublayers instanceCount times, each copy moved by one more step
// of the instance transform: a ring of nine dots is one dot and a rotation.
#pragma once

#include "platform/ui/Layer.h"

namespace ca {

class ReplicatorLayer : public Layer {
 public:
  static std::shared_ptr<ReplicatorLayer> layer() { return std::make_shared<ReplicatorLayer>(); }

  long instanceCount = 1;
  double instanceDelay = 0;  // seconds between copies' animations (recorded)
  Transform3D instanceTransform;
  std::optional<cg::Color> instanceColor;
  bool preservesDepth = false;

  std::string className() const override { return "CAReplicatorLayer"; }

 protected:
  void renderSublayers(const cg::ContextRef& ctx, double alpha) override;
};

}  // namespace ca
