// One pay request of the game: the role keys plus the product (id, name, description, price,
// count, type, coin rate and name, extension info).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sdk/SRoleInfo.h"

class SPayInfo;
using SPayInfoRef = std::shared_ptr<SPayInfo>;

class SPayInfo : public SRoleInfo {
 public:
  OBJC_CLASS(SPayInfo)

  SPayInfo() = default;
  // Reads the role keys first, then the product keys.
  explicit SPayInfo(std::optional<ns::Dictionary> params);

  // The role's dictionary with the product keys added.
  std::optional<ns::Dictionary> getPropertys() const override;
  SEntityBaseRef copy() const override;

  // Price times count in cents; nothing when the price is not above zero, the count is not at
  // least one, or the product leaves the 64-bit range.
  std::optional<std::int64_t> totalCents() const;

  std::optional<std::string> productId;
  std::optional<std::string> productName;
  std::optional<std::string> productDesc;
  float productPrice = 0;
  // The same price read exactly, in cents (SCentsValue): what money is computed from; 0 when the
  // price is not wholly a number.
  std::int64_t productPriceCents = 0;
  // Count and rate as SWholeIntegerValue reads them (0 when not wholly an integer).
  std::uint64_t productCount = 0;
  std::uint64_t productType = 0;
  std::uint64_t coinRate = 0;
  std::optional<std::string> coinName;
  std::optional<std::string> extendInfo;
};
