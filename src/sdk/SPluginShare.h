// The share plugin's interface (tag 1): share contents, to one network or to several. Here each
// operation only writes its debug line; the share implementation overrides them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "sdk/SPlugin.h"

class SPluginShare;
using SPluginShareRef = std::shared_ptr<SPluginShare>;

class SPluginShare : public SPlugin {
 public:
  OBJC_CLASS(SPluginShare)

  SPluginShare();

  virtual void doShareWithContents(const std::optional<ns::Dictionary>& contents);
  virtual void doShareWithContentsToSocial(const std::optional<ns::Dictionary>& contents, std::uint64_t toSocial);
  virtual void doShareWithContentsToSocials(const std::optional<ns::Dictionary>& contents, const ns::Array& toSocials);
};
