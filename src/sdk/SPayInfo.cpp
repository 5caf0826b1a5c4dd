/*
 * Reads a pay request's product fields from the page's parameters, on top of the role fields that
 * SRoleInfo reads. getPropertys echoes them back as text. totalCents multiplies the exact cent
 * price by the count, with an overflow check.
 */
#include "sdk/SPayInfo.h"

#include "sdk/SPayAmount.h"
#include "sdk/SValueReaders.h"

OBJC_REGISTER(SPayInfo, SRoleInfo) {}

SPayInfo::SPayInfo(std::optional<ns::Dictionary> params) : SRoleInfo(params) {
  if (!params) return;
  const ns::Dictionary& p = *params;
  productId = STextValue(p["productId"]);
  productName = STextValue(p["productName"]);
  productDesc = STextValue(p["productDesc"]);
  // The price is read twice: as a float for getPropertys to echo, and as exact cents for
  // totalCents.
  productPrice = SFloatValue(p["productPrice"]);
  productPriceCents = SCentsValue(p["productPrice"]);
  // A count or rate with anything after its number is none: a 6,000 item must not sell as 6.
  productCount = static_cast<std::uint64_t>(SWholeIntegerValue(p["productCount"]).value_or(0));
  productType = static_cast<std::uint64_t>(SIntegerValue(p["productType"]));
  coinRate = static_cast<std::uint64_t>(SWholeIntegerValue(p["coinRate"]).value_or(0));
  coinName = STextValue(p["coinName"]);
  extendInfo = STextValue(p["extendInfo"]);
}

std::optional<ns::Dictionary> SPayInfo::getPropertys() const {
  ns::Dictionary d = SRoleInfo::getPropertys()->mutableCopy();
  if (productId) d.setObject(*productId, "productId");
  if (productName) d.setObject(*productName, "productName");
  if (productDesc) d.setObject(*productDesc, "productDesc");
  // The echoed price comes from the float field, not from the cent value.
  d.setObject(SFloatText(productPrice), "productPrice");
  d.setObject(SDecimalText(productCount), "productCount");
  d.setObject(SDecimalText(productType), "productType");
  d.setObject(SDecimalText(coinRate), "coinRate");
  if (coinName) d.setObject(*coinName, "coinName");
  if (extendInfo) d.setObject(*extendInfo, "extendInfo");
  return d;
}

std::optional<std::int64_t> SPayInfo::totalCents() const {
  // Count arrives as an unsigned field; a negative text keeps its sign in the bits.
  auto count = static_cast<std::int64_t>(productCount);
  // For example, "-1" becomes -1 here and is rejected, while 600 cents with count 3 gives 1800.
  if (productPriceCents <= 0 || count < 1) return std::nullopt;
  // A product beyond the 64-bit range yields nothing rather than a wrapped value.
  return SCheckedProduct(productPriceCents, count);
}

SEntityBaseRef SPayInfo::copy() const { return std::make_shared<SPayInfo>(*this); }
