// The game-service SDK moves the game's requests and its own results as small value objects,
// the entities: each is built from a dictionary, keeps it, and turns itself back into a
// dictionary of its properties, which is the form in which results reach the game page.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

class SEntityBase;
using SEntityBaseRef = std::shared_ptr<SEntityBase>;

class SEntityBase : public objc::Object {
 public:
  OBJC_CLASS(SEntityBase)

  SEntityBase() = default;
  // initWithParams: keeps the dictionary (which may be absent) as origin.
  explicit SEntityBase(std::optional<ns::Dictionary> params) : origin_(std::move(params)) {}

  // The dictionary the entity was built from.
  const std::optional<ns::Dictionary>& origin() const { return origin_; }

  // The property dictionary (string keys to texts or dictionaries); the base has none.
  virtual std::optional<ns::Dictionary> getPropertys() const { return std::nullopt; }
  // "%@" of getPropertys(); absent when there is none.
  std::optional<std::string> stringValue() const;

  // A copy of the same kind: entities built from a dictionary are built again from origin,
  // the others copy their fields.
  virtual SEntityBaseRef copy() const;

  std::string description() const override;

 private:
  std::optional<ns::Dictionary> origin_;
};
