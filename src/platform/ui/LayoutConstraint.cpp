/*
 * Builds, activates and describes layout constraints, solves the constraints of a view subtree
 * into frames, and turns the visual format language into constraints. A constraint is activated on
 * the nearest common ancestor of its items, and changing its constant or priority marks that
 * holder and every ancestor for layout. solveConstraints collects each constraint in the holder's
 * subtree that touches a view strictly inside it, and gives each involved view four solver
 * variables weakly pinned to its present frame. It then adds intrinsic-size, scroll-content and
 * user constraints, writes the solved rects back outermost first and updates scroll content sizes.
 * VisualFormatParser reads a format string once, left to right, making a constraint for each edge
 * connection, spacing and size predicate.
 */
#include "platform/ui/LayoutConstraint.h"

#include <algorithm>
#include <functional>
#include <cctype>
#include <map>
#include <set>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutSolver.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/RuntimeSupport.h"

namespace ui {

namespace {

// Only used by description(); any attribute not listed, NotAnAttribute included, prints as
// "notAnAttribute".
const char* attributeName(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::Left: return "left";
    case LayoutAttribute::Right: return "right";
    case LayoutAttribute::Top: return "top";
    case LayoutAttribute::Bottom: return "bottom";
    case LayoutAttribute::Leading: return "leading";
    case LayoutAttribute::Trailing: return "trailing";
    case LayoutAttribute::Width: return "width";
    case LayoutAttribute::Height: return "height";
    case LayoutAttribute::CenterX: return "centerX";
    case LayoutAttribute::CenterY: return "centerY";
    case LayoutAttribute::LastBaseline: return "lastBaseline";
    case LayoutAttribute::FirstBaseline: return "firstBaseline";
    default: return "notAnAttribute";
  }
}

// A null item yields the other one, so a constraint with only a first item is held by that item
// itself. Otherwise the walk climbs a's superviews and returns the first that b lies under; two
// views in separate trees give nullptr.
ViewRef commonAncestor(const ViewRef& a, const ViewRef& b) {
  if (!a) return b;
  if (!b) return a;
  for (ViewRef v = a; v; v = v->superview())
    if (b->isDescendantOfView(v.get())) return v;
  return nullptr;
}

}  // namespace

LayoutConstraintRef LayoutConstraint::constraintWithItem(const ViewRef& view1, LayoutAttribute attr1,
                                                         LayoutRelation relation, const ViewRef& view2,
                                                         LayoutAttribute attr2, double multiplier, double constant) {
  auto c = std::make_shared<LayoutConstraint>();
  c->setItemsInternal(view1, attr1, relation, view2, attr2, multiplier, constant);
  return c;
}

// With no second item the second attribute is forced to NotAnAttribute, whatever a2 was, so a lone
// constant constraint never names an attribute of a missing view.
void LayoutConstraint::setItemsInternal(const ViewRef& first, LayoutAttribute a1, LayoutRelation r, const ViewRef& second,
                                        LayoutAttribute a2, double multiplier, double constant) {
  first_ = first;
  firstAttr_ = a1;
  relation_ = r;
  second_ = second;
  secondAttr_ = second ? a2 : LayoutAttribute::NotAnAttribute;
  multiplier_ = multiplier;
  constant_ = constant;
}

namespace {
// A constraint decides frames inside its holder, and the holder's own (through its superview).
void relayout(const ViewRef& holder) {
  // The walk goes all the way to the root, marking every ancestor, not just the holder's direct
  // superview.
  if (!holder) return;
  holder->setNeedsLayout();
  for (auto s = holder->superview(); s; s = s->superview()) s->setNeedsLayout();
}
}  // namespace

void LayoutConstraint::setConstant(double c) {
  // An unchanged constant returns early, so setting the same value again does not cause a layout
  // pass.
  if (constant_ == c) return;
  constant_ = c;
  relayout(owner_.lock());
}

void LayoutConstraint::setPriority(LayoutPriority p) {
  // Out-of-range priorities are clamped rather than rejected: 2000 becomes 1000 and 0 becomes 1.
  priority_ = std::clamp(p, 1.0f, 1000.0f);
  relayout(owner_.lock());
}

// Null once the holding view is gone or before activation.
ViewRef LayoutConstraint::holder() const { return owner_.lock(); }

void LayoutConstraint::setActive(bool active) {
  // shared_from_this requires the constraint to be owned by a shared_ptr, as constraintWithItem
  // arranges.
  auto self = std::static_pointer_cast<LayoutConstraint>(shared_from_this());
  if (!active) {
    // Deactivation removes the constraint from its holder if that holder still exists, and clears
    // the flag either way.
    if (auto h = owner_.lock()) h->removeConstraint(self);
    active_ = false;
    return;
  }
  // Activating twice is a no-op, so the constraint is never added to a holder a second time.
  if (active_) return;
  ViewRef h = commonAncestor(firstItem(), secondItem());
  // With no common ancestor the constraint stays inactive and is only logged.
  if (!h) {
    ns::Log("Unable to activate constraint %@: its items have no common ancestor.", description());
    return;
  }
  h->addConstraint(self);
}

void LayoutConstraint::activateConstraints(const std::vector<LayoutConstraintRef>& constraints) {
  // Null entries are skipped.
  for (auto& c : constraints)
    if (c) c->setActive(true);
}

void LayoutConstraint::deactivateConstraints(const std::vector<LayoutConstraintRef>& constraints) {
  for (auto& c : constraints)
    if (c) c->setActive(false);
}

// For a constraint with no second item and constant 44 this ends in ".height == + 44>": the
// constant is printed whenever the second item is missing, even if it is zero.
std::string LayoutConstraint::description() const {
  auto name = [](const ViewRef& v) { return v ? ns::format("%@:%p", v->className(), static_cast<const void*>(v.get())) : std::string(); };
  const char* rel = relation_ == LayoutRelation::Equal ? "==" : relation_ == LayoutRelation::LessThanOrEqual ? "<=" : ">=";
  std::string s = ns::format("<NSLayoutConstraint:%p %@.%@ %s", static_cast<const void*>(this), name(firstItem()),
                             std::string(attributeName(firstAttr_)), rel);
  if (secondItem())
    s += ns::format(" %@.%@", name(secondItem()), std::string(attributeName(secondAttr_)));
  if (multiplier_ != 1) s += ns::format(" * %g", multiplier_);
  if (constant_ != 0 || !secondItem()) s += ns::format(" %s %g", constant_ < 0 ? "-" : "+", std::fabs(constant_));
  if (priority_ < LayoutPriorityRequired) s += ns::format(" @%g", priority_);
  return s + ">";
}

// ---- solving ----

namespace detail {

namespace {

// x, y, w and h are solver variables for the view's frame in the holder's space. depth counts the
// ancestors between the view and the holder, and it orders the write-back.
struct Box {
  layout::Variable x, y, w, h;
  cg::Rect current;  // frame in the holder's coordinates
  bool fixed = false;
  int depth = 0;
};

// The scroll view a constraint ties to its own content: one item is the scroll view, the other
// lies inside it. The scroll view's edges in such a constraint are those of its content area (its
// width, height and centres stay those of its frame), and the content size follows from them.
ScrollView* contentScrollView(const LayoutConstraint& c) {
  // The first item is tried as the scroll view before the second.
  ViewRef a = c.firstItem(), b = c.secondItem();
  if (!a || !b) return nullptr;
  auto inner = [](const ViewRef& scroll, const ViewRef& other) -> ScrollView* {
    auto s = dynamic_cast<ScrollView*>(scroll.get());
    return s && other != scroll && other->isDescendantOfView(s) ? s : nullptr;
  };
  if (auto s = inner(a, b)) return s;
  return inner(b, a);
}

bool isContentEdge(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Leading:
    case LayoutAttribute::Right:
    case LayoutAttribute::Trailing:
    case LayoutAttribute::Top:
    case LayoutAttribute::Bottom:
    case LayoutAttribute::FirstBaseline:
    case LayoutAttribute::LastBaseline: return true;
    default: return false;
  }
}

// On the vertical axis both baselines count as far edges, alongside Bottom, so they reach the
// content height.
bool isFarEdge(LayoutAttribute a, bool vertical) {
  if (vertical)
    return a == LayoutAttribute::Bottom || a == LayoutAttribute::FirstBaseline || a == LayoutAttribute::LastBaseline;
  return a == LayoutAttribute::Right || a == LayoutAttribute::Trailing;
}

// A scroll view's content area during one solve: its origin in the holder's space (the frame's
// origin less the content offset, so the content does not follow the offset) and its size, a
// variable on each axis whose far edge a constraint reaches.
struct ContentArea {
  layout::Expression x, y;
  layout::Variable w, h;
  cg::Size current;
};

}  // namespace

void solveConstraints(View& holder) {
  ViewRef holderRef = holder.sharedFromThis<View>();
  // Every constraint in the subtree that decides the frame of a view inside it; the holder's
  // own frame is its superview's business.
  std::vector<LayoutConstraintRef> constraints;
  // Strictly inside: the holder itself does not count, because its own frame belongs to its
  // superview's solve.
  auto inside = [&](const ViewRef& v) { return v && v != holderRef && v->isDescendantOfView(&holder); };
  // The walk covers the whole subtree, so constraints held by descendants take part in this
  // holder's solve.
  std::function<void(const View&)> gather = [&](const View& v) {
    for (auto& c : v.constraints())
      if (c && c->firstItem() && c->firstAttribute() != LayoutAttribute::NotAnAttribute &&
          (inside(c->firstItem()) || inside(c->secondItem())))
        constraints.push_back(c);
    for (auto& s : v.subviews()) gather(*s);
  };
  gather(holder);
  if (constraints.empty()) return;

  // The views involved, with their present frames in the holder's space.
  std::vector<ViewRef> views;
  auto addView = [&](const ViewRef& v) {
    if (v && v != holderRef && std::find(views.begin(), views.end(), v) == views.end()) views.push_back(v);
  };
  for (auto& c : constraints) {
    addView(c->firstItem());
    addView(c->secondItem());
  }

  // Every non-required priority the solver will meet is collected before it is built: user
  // priorities, the two stay levels, and each free view's hugging and compression resistance on
  // both axes.
  std::vector<float> levels;
  for (auto& c : constraints)
    if (c->priority() < LayoutPriorityRequired) levels.push_back(c->priority());
  // A free view's frame stays where it is at this weak level, unless constraints move it.
  constexpr float kStay = 0.5f;
  // A content size gives way before any view moves: the content decides it.
  constexpr float kContentStay = 0.25f;
  levels.push_back(kStay);
  levels.push_back(kContentStay);
  for (auto& v : views) {
    if (v->translatesAutoresizingMaskIntoConstraints() || !inside(v)) continue;
    for (int axis = 0; axis < 2; ++axis) {
      levels.push_back(v->contentHuggingPriority(axis));
      levels.push_back(v->contentCompressionResistancePriority(axis));
    }
  }
  layout::Solver solver(levels);

  std::map<const View*, Box> boxes;
  for (auto& v : views) {
    Box b;
    b.x = solver.newVariable();
    b.y = solver.newVariable();
    b.w = solver.newVariable();
    b.h = solver.newVariable();
    ViewRef super = v->superview();
    cg::Rect f = v->frame();
    // Frames are converted from the superview's space into the holder's, so all variables share
    // one coordinate space. A view with no superview keeps its frame as is.
    b.current = super ? holder.convertRectFromView(f, super) : f;
    // Autoresizing views, and views outside the holder, are fixed: their present frame is pinned
    // at required priority and is never written back.
    b.fixed = v->translatesAutoresizingMaskIntoConstraints() || !inside(v);
    for (ViewRef p = v->superview(); p && p != holderRef; p = p->superview()) ++b.depth;
    boxes[v.get()] = b;
    using layout::Expression;
    using layout::Relation;
    float stay = b.fixed ? LayoutPriorityRequired : kStay;
    solver.addConstraint(Expression(b.x).add(Expression(-b.current.origin.x)), Relation::Equal, stay);
    solver.addConstraint(Expression(b.y).add(Expression(-b.current.origin.y)), Relation::Equal, stay);
    solver.addConstraint(Expression(b.w).add(Expression(-b.current.size.width)), Relation::Equal, stay);
    solver.addConstraint(Expression(b.h).add(Expression(-b.current.size.height)), Relation::Equal, stay);
    // Width and height may never go negative, at any priority.
    solver.addConstraint(Expression(b.w), Relation::GreaterOrEqual, LayoutPriorityRequired);
    solver.addConstraint(Expression(b.h), Relation::GreaterOrEqual, LayoutPriorityRequired);
    if (!b.fixed) {
      cg::Size ics = v->intrinsicContentSize();
      // A negative intrinsic dimension means none, so no hugging or compression constraint is
      // added on that axis.
      if (ics.width >= 0) {
        // Hugging caps the size at the intrinsic width with the hugging priority, and compression
        // resistance floors it with its own priority. A label with intrinsic width 80 can grow
        // past 80 only if something stronger than its hugging pulls it.
        solver.addConstraint(Expression(b.w).add(Expression(-ics.width)), Relation::LessOrEqual, v->contentHuggingPriority(0));
        solver.addConstraint(Expression(b.w).add(Expression(-ics.width)), Relation::GreaterOrEqual,
                             v->contentCompressionResistancePriority(0));
      }
      if (ics.height >= 0) {
        solver.addConstraint(Expression(b.h).add(Expression(-ics.height)), Relation::LessOrEqual, v->contentHuggingPriority(1));
        solver.addConstraint(Expression(b.h).add(Expression(-ics.height)), Relation::GreaterOrEqual,
                             v->contentCompressionResistancePriority(1));
      }
    }
  }

  std::map<ScrollView*, ContentArea> contents;
  for (auto& c : constraints) {
    ScrollView* scroll = contentScrollView(*c);
    if (!scroll) continue;
    using layout::Expression;
    // One ContentArea per scroll view, created the first time any constraint ties it to its
    // content.
    auto [it, added] = contents.try_emplace(scroll);
    ContentArea& area = it->second;
    if (added) {
      area.current = scroll->contentSize();
      cg::Point offset = scroll->contentOffset();
      // When the scroll view is the holder, its content origin is the constant 0 in the holder's
      // space.
      if (scroll == &holder) {
        area.x = Expression(0.0);
        area.y = Expression(0.0);
      } else {
        const Box& b = boxes.at(scroll);
        // The content origin is the box origin less the offset: a scroll box at x 0 scrolled by 50
        // puts the content's leading edge at -50.
        area.x = Expression(b.x).add(Expression(-offset.x));
        area.y = Expression(b.y).add(Expression(-offset.y));
      }
    }
    for (int vertical = 0; vertical < 2; ++vertical) {
      layout::Variable& size = vertical ? area.h : area.w;
      bool reaches = (c->firstItem().get() == scroll && isFarEdge(c->firstAttribute(), vertical)) ||
                     (c->secondItem().get() == scroll && isFarEdge(c->secondAttribute(), vertical));
      // A size variable is only made once per axis, and only when a constraint reaches that far
      // edge; otherwise the content size on that axis stays a constant.
      if (!reaches || size.valid()) continue;
      size = solver.newVariable();
      double now = vertical ? area.current.height : area.current.width;
      solver.addConstraint(Expression(size).add(Expression(-now)), layout::Relation::Equal, kContentStay);
      solver.addConstraint(Expression(size), layout::Relation::GreaterOrEqual, LayoutPriorityRequired);
    }
  }
  auto contentAttribute = [&](const ContentArea& area, LayoutAttribute a) -> layout::Expression {
    using layout::Expression;
    // Without a variable the present content size is used as a constant.
    auto extent = [](const layout::Variable& v, double now) { return v.valid() ? Expression(v) : Expression(now); };
    switch (a) {
      case LayoutAttribute::Left:
      case LayoutAttribute::Leading: return area.x;
      case LayoutAttribute::Right:
      case LayoutAttribute::Trailing: return Expression(area.x).add(extent(area.w, area.current.width));
      case LayoutAttribute::Top: return area.y;
      // Bottom and both baselines all fall here, as the content's bottom edge.
      default: return Expression(area.y).add(extent(area.h, area.current.height));
    }
  };

  cg::Rect holderBounds = holder.bounds();
  auto attribute = [&](const ViewRef& v, LayoutAttribute a, bool content) -> std::optional<layout::Expression> {
    using layout::Expression;
    // Only edge attributes of a constraint tying a scroll view to its content use the content
    // area; width, height and centres still read the frame box.
    if (content && isContentEdge(a))
      if (auto it = contents.find(dynamic_cast<ScrollView*>(v.get())); it != contents.end())
        return contentAttribute(it->second, a);
    // The holder takes part as constants from its bounds, not variables, since its frame is
    // decided elsewhere.
    if (v == holderRef) {
      const cg::Rect& r = holderBounds;
      switch (a) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Leading: return Expression(r.minX());
        case LayoutAttribute::Right:
        case LayoutAttribute::Trailing: return Expression(r.maxX());
        case LayoutAttribute::Top: return Expression(r.minY());
        case LayoutAttribute::Bottom:
        case LayoutAttribute::LastBaseline:
        case LayoutAttribute::FirstBaseline: return Expression(r.maxY());
        case LayoutAttribute::Width: return Expression(r.size.width);
        case LayoutAttribute::Height: return Expression(r.size.height);
        case LayoutAttribute::CenterX: return Expression(r.midX());
        case LayoutAttribute::CenterY: return Expression(r.midY());
        default: return std::nullopt;
      }
    }
    const Box& b = boxes.at(v.get());
    switch (a) {
      case LayoutAttribute::Left:
      case LayoutAttribute::Leading: return Expression(b.x);
      case LayoutAttribute::Right:
      // Trailing is treated as Right, so no right-to-left flipping is done here.
      case LayoutAttribute::Trailing: return Expression(b.x).add(b.w, 1);
      case LayoutAttribute::Top: return Expression(b.y);
      case LayoutAttribute::Bottom: return Expression(b.y).add(b.h, 1);
      case LayoutAttribute::Width: return Expression(b.w);
      case LayoutAttribute::Height: return Expression(b.h);
      case LayoutAttribute::CenterX: return Expression(b.x).add(b.w, 0.5);
      case LayoutAttribute::CenterY: return Expression(b.y).add(b.h, 0.5);
      case LayoutAttribute::FirstBaseline:
      case LayoutAttribute::LastBaseline:
        // A one-line label's baseline sits below its centre by the font's ascent over half a line.
        if (auto label = std::dynamic_pointer_cast<Label>(v)) {
          FontRef f = label->font();
          Expression e(b.y);
          e.add(b.h, 0.5);
          // With ascender 10 and line height 14 the baseline is y + h/2 + 3.
          e.constant += f->ascender() - f->lineHeight() / 2;
          return e;
        }
        // A view that is not a Label has its baseline at its bottom edge.
        return Expression(b.y).add(b.h, 1);
      default: return std::nullopt;
    }
  };

  // Each constraint becomes first - multiplier*second - constant, related to 0. For example
  // view.leading == holder.leading + 8, with holder bounds at x 0, becomes x - 0 - 8 == 0.
  for (auto& c : constraints) {
    const bool content = contentScrollView(*c) != nullptr;
    auto lhs = attribute(c->firstItem(), c->firstAttribute(), content);
    // Attributes with no expression, such as NotAnAttribute on the holder, drop the whole
    // constraint without a message.
    if (!lhs) continue;
    layout::Expression e = *lhs;
    if (c->secondItem() && c->secondAttribute() != LayoutAttribute::NotAnAttribute) {
      auto rhs = attribute(c->secondItem(), c->secondAttribute(), content);
      if (!rhs) continue;
      e.add(*rhs, -c->multiplier());
    }
    e.constant -= c->constant();
    layout::Relation r = c->relation() == LayoutRelation::Equal ? layout::Relation::Equal
                         : c->relation() == LayoutRelation::LessThanOrEqual ? layout::Relation::LessOrEqual
                                                                            : layout::Relation::GreaterOrEqual;
    // A constraint the solver refuses is logged and left out; the rest of the solve goes on.
    if (!solver.addConstraint(e, r, c->priority()))
      ns::Log("Unable to simultaneously satisfy constraints. Will attempt to recover by breaking constraint %@",
              c->description());
  }

  // Frames go back into each view's superview space, outer views first.
  std::stable_sort(views.begin(), views.end(),
                   [&](const ViewRef& a, const ViewRef& b) { return boxes[a.get()].depth < boxes[b.get()].depth; });
  // Outer views are written first, so each superview already has its solved frame when an inner
  // view's rect is converted into that superview's space.
  for (auto& v : views) {
    const Box& b = boxes[v.get()];
    // The descendant check is repeated because setting an outer frame can run code that changes
    // the tree.
    if (b.fixed || !v->isDescendantOfView(&holder)) continue;
    // Negative solved sizes are clamped to zero, as a safeguard.
    cg::Rect solved(solver.value(b.x), solver.value(b.y), std::max(0.0, solver.value(b.w)), std::max(0.0, solver.value(b.h)));
    ViewRef super = v->superview();
    cg::Rect inSuper = super ? super->convertRectFromView(solved, holderRef) : solved;
    // Round to the pixel grid as the platform does.
    double scale = mainScreenScale() > 0 ? mainScreenScale() : 1;
    // At scale 2, 10.3 becomes round(20.6)/2 = 10.5.
    auto px = [scale](double d) { return std::round(d * scale) / scale; };
    inSuper = cg::Rect(px(inSuper.origin.x), px(inSuper.origin.y), px(inSuper.size.width), px(inSuper.size.height));
    // A frame is only set when it changes, to avoid needless layout.
    if (v->frame() != inSuper) v->setFrame(inSuper);
  }
  for (auto& [scroll, area] : contents) {
    double scale = mainScreenScale() > 0 ? mainScreenScale() : 1;
    // Content sizes are clamped at zero before rounding to the pixel grid.
    auto px = [scale](double d) { return std::round(std::max(0.0, d) * scale) / scale; };
    cg::Size size{area.w.valid() ? px(solver.value(area.w)) : area.current.width,
                  area.h.valid() ? px(solver.value(area.h)) : area.current.height};
    if (size != area.current) scroll->setContentSize(size);
  }
}

}  // namespace detail

// ---- the visual format language ----

namespace {

// One term of a spacing or size predicate. viewName is set only when a size predicate names
// another view, which makes it a view-to-view size constraint.
struct Predicate {
  LayoutRelation relation = LayoutRelation::Equal;
  double constant = 0;
  std::string viewName;  // for a view-to-view size predicate
  float priority = LayoutPriorityRequired;
};

class VisualFormatParser {
 public:
  VisualFormatParser(const std::string& format, const ns::Dictionary& metrics, const std::map<std::string, ViewRef>& views)
      : s_(format), metrics_(metrics), views_(views) {}

  // "H:|-[a]-10-[b]|" gives a.leading == super.leading + 20, b.leading == a.trailing + 10, and
  // super.trailing == b.trailing. No prefix means horizontal.
  bool parse(std::vector<LayoutConstraintRef>& out) {
    bool vertical = false;
    if (s_.rfind("V:", 0) == 0) {
      vertical = true;
      pos_ = 2;
    } else if (s_.rfind("H:", 0) == 0) {
      pos_ = 2;
    }
    LayoutAttribute lead = vertical ? LayoutAttribute::Top : LayoutAttribute::Leading;
    LayoutAttribute trail = vertical ? LayoutAttribute::Bottom : LayoutAttribute::Trailing;
    LayoutAttribute size = vertical ? LayoutAttribute::Height : LayoutAttribute::Width;

    bool leadingEdge = false;
    std::vector<Predicate> pending;  // the connection before the next view
    bool hasConnection = false;
    ViewRef previous;
    skipSpaces();
    if (peek() == '|') {
      ++pos_;
      leadingEdge = true;
      // The connection after a leading | is only remembered here; it becomes a constraint once the
      // first view is read.
      if (!parseConnection(pending, hasConnection, true)) return false;
    }
    while (true) {
      skipSpaces();
      if (peek() != '[') break;
      ViewRef view;
      std::vector<Predicate> sizePredicates;
      if (!parseView(view, sizePredicates)) return false;
      for (auto& p : sizePredicates) {
        // views_.at cannot miss here: predicate only sets viewName for names present in views_.
        ViewRef other = p.viewName.empty() ? nullptr : views_.at(p.viewName);
        // A size predicate without a view, such as "[a(>=50@750)]", gives a.width >= 50 at
        // priority 750.
        auto c = LayoutConstraint::constraintWithItem(view, size, p.relation, other, other ? size : LayoutAttribute::NotAnAttribute, 1,
                                                      p.constant);
        c->setPriority(p.priority);
        out.push_back(c);
      }
      if (previous || leadingEdge) {
        // The first view after a leading | connects to its superview's leading edge; later views
        // connect to the previous view's trailing edge.
        ViewRef before = previous ? previous : view->superview();
        if (!before) return fail("a leading | needs the view to have a superview");
        LayoutAttribute beforeAttr = previous ? trail : lead;
        // Views written side by side, "[a][b]", touch: b.leading == a.trailing + 0.
        if (!hasConnection) pending = {Predicate{}};  // adjacent: no space
        for (auto& p : pending) {
          auto c = LayoutConstraint::constraintWithItem(view, lead, p.relation, before, beforeAttr, 1, p.constant);
          c->setPriority(p.priority);
          out.push_back(c);
        }
      }
      previous = view;
      leadingEdge = false;
      pending.clear();
      hasConnection = false;
      skipSpaces();
      if (peek() == '-' || peek() == '|' || peek() == '[') {
        if (peek() == '|') {
          // Adjacent to the trailing edge.
          ++pos_;
          ViewRef super = view->superview();
          if (!super) return fail("a trailing | needs the view to have a superview");
          // A view followed directly by | sits flush with the superview's trailing edge. The
          // superview is the first item, so a spacing predicate reads as super.trailing -
          // view.trailing.
          auto c = LayoutConstraint::constraintWithItem(super, trail, LayoutRelation::Equal, view, trail, 1, 0);
          out.push_back(c);
          break;
        }
        if (peek() == '-') {
          if (!parseConnection(pending, hasConnection, false)) return false;
          skipSpaces();
          // A connection that ends at | closes the format; the constraints made from it put the
          // superview first, as for a bare |.
          if (peek() == '|') {
            ++pos_;
            ViewRef super = view->superview();
            if (!super) return fail("a trailing | needs the view to have a superview");
            for (auto& p : pending) {
              auto c = LayoutConstraint::constraintWithItem(super, trail, p.relation, view, trail, 1, p.constant);
              c->setPriority(p.priority);
              out.push_back(c);
            }
            pending.clear();
            break;
          }
        }
        continue;
      }
      // Anything other than '-', '|' or '[' ends the view list, and the check below rejects
      // leftover text.
      break;
    }
    skipSpaces();
    // A format with no views, such as "H:", yields no constraints and no error.
    if (pos_ != s_.size()) return fail("unexpected text");
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  void skipSpaces() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  bool fail(const std::string& why) {
    error_ = why;
    return false;
  }

  std::string name() {
    std::size_t start = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  // A number or a metric name.
  bool value(double& out) {
    skipSpaces();
    // A leading digit, sign or dot is read as a number by strtod, and the position jumps past what
    // it consumed.
    if (std::isdigit(static_cast<unsigned char>(peek())) || peek() == '-' || peek() == '+' || peek() == '.') {
      char* end = nullptr;
      out = std::strtod(s_.c_str() + pos_, &end);
      pos_ = static_cast<std::size_t>(end - s_.c_str());
      return true;
    }
    std::string n = name();
    if (n.empty()) return fail("expected a number or a metric name");
    ns::Value m = metrics_.objectForKey(n);
    // A metric must exist in the dictionary and hold a number.
    if (!m.number()) return fail("unknown metric " + n);
    out = m.number()->doubleValue();
    return true;
  }

  // The relation is optional and defaults to Equal. The priority after '@' may also be a metric.
  bool predicate(Predicate& p, bool allowView) {
    skipSpaces();
    if (s_.compare(pos_, 2, "==") == 0) {
      p.relation = LayoutRelation::Equal;
      pos_ += 2;
    } else if (s_.compare(pos_, 2, "<=") == 0) {
      p.relation = LayoutRelation::LessThanOrEqual;
      pos_ += 2;
    } else if (s_.compare(pos_, 2, ">=") == 0) {
      p.relation = LayoutRelation::GreaterThanOrEqual;
      pos_ += 2;
    }
    skipSpaces();
    std::size_t save = pos_;
    std::string n = std::isalpha(static_cast<unsigned char>(peek())) ? name() : std::string();
    // A name that matches a view is a view only where views are allowed (size predicates);
    // otherwise the position is restored and the name is read as a metric.
    if (allowView && !n.empty() && views_.count(n)) {
      p.viewName = n;
    } else {
      pos_ = save;
      if (!value(p.constant)) return false;
    }
    skipSpaces();
    if (peek() == '@') {
      ++pos_;
      double pr = 0;
      if (!value(pr)) return false;
      p.priority = static_cast<float>(pr);
    }
    return true;
  }

  bool predicateList(std::vector<Predicate>& out, bool allowView) {
    skipSpaces();
    // Without parentheses a single bare value is taken as an Equal predicate at required priority.
    if (peek() != '(') {
      Predicate p;
      if (!value(p.constant)) return false;
      out.push_back(p);
      return true;
    }
    ++pos_;
    while (true) {
      Predicate p;
      if (!predicate(p, allowView)) return false;
      out.push_back(p);
      skipSpaces();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ')') {
        ++pos_;
        return true;
      }
      return fail("expected , or )");
    }
  }

  // After a '|' or a view: "-", "-N-", "-(...)-" or nothing.
  bool parseConnection(std::vector<Predicate>& out, bool& has, bool fromEdge) {
    skipSpaces();
    if (peek() != '-') {
      has = false;
      return true;
    }
    ++pos_;
    has = true;
    skipSpaces();
    if (peek() == '[' || peek() == '|') {
      // A bare "-": the standard space.
      Predicate p;
      // A bare "-" is 20 when it touches a | edge and 8 between two views.
      p.constant = fromEdge || peek() == '|' ? 20 : 8;
      out.push_back(p);
      return true;
    }
    // Views are not allowed in spacing predicates, so names here are always read as metrics.
    if (!predicateList(out, false)) return false;
    skipSpaces();
    if (peek() != '-') return fail("expected - after the spacing");
    ++pos_;
    return true;
  }

  bool parseView(ViewRef& view, std::vector<Predicate>& sizes) {
    ++pos_;  // '['
    skipSpaces();
    std::string n = name();
    auto it = views_.find(n);
    // An empty name, a name not in views_ or a null entry all fail as an unknown view.
    if (n.empty() || it == views_.end() || !it->second) return fail("unknown view " + n);
    view = it->second;
    skipSpaces();
    if (peek() == '(' && !predicateList(sizes, true)) return false;
    skipSpaces();
    if (peek() != ']') return fail("expected ]");
    ++pos_;
    return true;
  }

  std::string s_;
  std::size_t pos_ = 0;
  const ns::Dictionary& metrics_;
  const std::map<std::string, ViewRef>& views_;
  std::string error_;
};

}  // namespace

// The constraints are returned as built, without being activated. On a parse error, any
// constraints made before the error are dropped and an empty vector is returned.
std::vector<LayoutConstraintRef> LayoutConstraint::constraintsWithVisualFormat(const std::string& format, unsigned long,
                                                                               const ns::Dictionary& metrics,
                                                                               const std::map<std::string, ViewRef>& views) {
  std::vector<LayoutConstraintRef> out;
  VisualFormatParser parser(format, metrics, views);
  if (!parser.parse(out)) {
    ns::Log("Unable to parse constraint format: %@\n%@", parser.error(), format);
    return {};
  }
  return out;
}

// Exposes the constraint's properties by key under the runtime name NSLayoutConstraint; multiplier
// is registered with a getter only.
OBJC_REGISTER_NAMED(LayoutConstraint, "NSLayoutConstraint", "NSObject") {
  detail::accessor(cls, "constant", &LayoutConstraint::constant, &LayoutConstraint::setConstant);
  detail::accessor(cls, "priority", &LayoutConstraint::priority, &LayoutConstraint::setPriority);
  detail::accessor(cls, "multiplier", &LayoutConstraint::multiplier);
  detail::accessor(cls, "active", &LayoutConstraint::isActive, &LayoutConstraint::setActive);
  detail::accessor(cls, "identifier", &LayoutConstraint::identifier, &LayoutConstraint::setIdentifier);
}

}  // namespace ui
