// Layout constraints: linear relations between view edges, sizes and centres (item1.attr =
// multiplier x item2.attr + constant, or <= / >=) with priorities. A view holding constraints
// solves them in its layout pass (an incremental simplex with priorities, as the platform's
// engine does) and sets the frames of the views they constrain. Layout files connect constraints
// as outlets so code can change their constants (a form's panel heights per state).
#pragma once

#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/ui/View.h"

namespace ui {

enum class LayoutAttribute {
  NotAnAttribute = 0, Left = 1, Right = 2, Top = 3, Bottom = 4, Leading = 5, Trailing = 6, Width = 7, Height = 8,
  CenterX = 9, CenterY = 10, LastBaseline = 11, FirstBaseline = 12,
};
enum class LayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

using LayoutPriority = float;
inline constexpr LayoutPriority LayoutPriorityRequired = 1000;
inline constexpr LayoutPriority LayoutPriorityDefaultHigh = 750;
inline constexpr LayoutPriority LayoutPriorityDefaultLow = 250;
inline constexpr LayoutPriority LayoutPriorityFittingSizeLevel = 50;

// Axes for hugging and compression resistance.
inline constexpr int LayoutConstraintAxisHorizontal = 0;
inline constexpr int LayoutConstraintAxisVertical = 1;

class LayoutConstraint : public objc::Object {
 public:
  OBJC_CLASS(LayoutConstraint)
  LayoutConstraint() = default;
  static LayoutConstraintRef constraintWithItem(const ViewRef& view1, LayoutAttribute attr1, LayoutRelation relation,
                                                const ViewRef& view2, LayoutAttribute attr2, double multiplier,
                                                double constant);
  // The visual format language ("H:|-(>=margin)-[bezel]-(>=margin)-|"): views and metrics by name.
  // An unreadable format gives no constraints and a log line.
  static std::vector<LayoutConstraintRef> constraintsWithVisualFormat(const std::string& format, unsigned long options,
                                                                      const ns::Dictionary& metrics,
                                                                      const std::map<std::string, ViewRef>& views);
  static void activateConstraints(const std::vector<LayoutConstraintRef>& constraints);
  static void deactivateConstraints(const std::vector<LayoutConstraintRef>& constraints);

  ViewRef firstItem() const { return first_.lock(); }
  LayoutAttribute firstAttribute() const { return firstAttr_; }
  LayoutRelation relation() const { return relation_; }
  ViewRef secondItem() const { return second_.lock(); }
  LayoutAttribute secondAttribute() const { return secondAttr_; }
  double multiplier() const { return multiplier_; }
  double constant() const { return constant_; }
  void setConstant(double c);
  LayoutPriority priority() const { return priority_; }
  void setPriority(LayoutPriority p);
  bool isActive() const { return active_; }
  // Adds the constraint to (or removes it from) the nearest common ancestor of its items.
  void setActive(bool active);
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string id) { identifier_ = std::move(id); }

  std::string description() const override;

  // Internal: kept by the view holding it.
  void setOwnerInternal(const ViewRef& owner) {
    owner_ = owner;
    active_ = owner != nullptr;
  }
  void setItemsInternal(const ViewRef& first, LayoutAttribute a1, LayoutRelation r, const ViewRef& second,
                        LayoutAttribute a2, double multiplier, double constant);
  // The view the constraint belongs to (its common ancestor), or nullptr.
  ViewRef holder() const;

 private:
  std::weak_ptr<View> first_, second_;
  std::weak_ptr<View> owner_;
  LayoutAttribute firstAttr_ = LayoutAttribute::NotAnAttribute, secondAttr_ = LayoutAttribute::NotAnAttribute;
  LayoutRelation relation_ = LayoutRelation::Equal;
  double multiplier_ = 1, constant_ = 0;
  LayoutPriority priority_ = LayoutPriorityRequired;
  bool active_ = false;
  std::string identifier_;
};

namespace detail {
// The layout pass of a view with constraints: solves every constraint held in its subtree that
// touches its subviews, and sets the frames they decide.
void solveConstraints(View& view);
}  // namespace detail

}  // namespace ui
