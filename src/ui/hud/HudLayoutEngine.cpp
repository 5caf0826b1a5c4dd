/*
 * Solves the layout constraints found anywhere in a view's subtree and writes the results back as
 * bounds and centre. Each constrained descendant gets four solver variables in the root's
 * coordinate space. Weak "stay" constraints and intrinsic-size hugging and compression constraints
 * are added, then every layout constraint becomes a solver expression. Views are then placed from
 * outer to inner, rounded to the screen's pixel grid. The result is false if any constraint could
 * not be added; each such constraint is logged.
 */
#include "ui/hud/HudLayoutEngine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "platform/core/Log.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/LayoutSolver.h"

namespace {

struct Box {
  ui::layout::Variable x, y, w, h;
  cg::Rect current;  // frame in the root's coordinates
  // fixed means the autoresizing mask places the view: its frame is pinned at required priority
  // and never written back. depth counts the superviews between the view and the root.
  bool fixed = false;
  int depth = 0;
};

// Where layout puts a view in its superview, ignoring its transform (a zooming bezel keeps its
// layout while it scales): its bounds size placed by its centre and anchor point.
cg::Rect layoutFrame(const ui::View& v) {
  cg::Size size = v.bounds().size;
  cg::Point anchor = v.layer()->anchorPoint();
  cg::Point c = v.center();
  // For example, bounds 100×40, centre (60, 30) and anchor (0.5, 0.5) give the origin (10, 10).
  return cg::Rect(c.x - size.width * anchor.x, c.y - size.height * anchor.y, size.width, size.height);
}

// The origin of `view`'s superview's bounds space in the root's space, through untransformed
// layout frames.
cg::Point superviewOffset(const ui::ViewRef& view, const ui::ViewRef& root) {
  cg::Point offset{0, 0};
  for (ui::ViewRef s = view->superview(); s && s != root; s = s->superview()) {
    cg::Rect f = layoutFrame(*s);
    // The superview's bounds origin is subtracted because its children are placed in its bounds
    // space. A superview at x 20 with bounds origin x 5 shifts its children by 15.
    offset.x += f.origin.x - s->bounds().origin.x;
    offset.y += f.origin.y - s->bounds().origin.y;
  }
  return offset;
}

void collect(const ui::ViewRef& view, std::vector<ui::LayoutConstraintRef>& out) {
  for (auto& c : view->constraints())
    if (c && c->firstItem() && c->firstAttribute() != ui::LayoutAttribute::NotAnAttribute) out.push_back(c);
  for (auto& sub : view->subviews()) collect(sub, out);
}

}  // namespace

bool HudLayoutEngine::solve(ui::View& root) {
  using ui::LayoutAttribute;
  using ui::layout::Expression;
  using ui::layout::Relation;

  ui::ViewRef rootRef = root.sharedFromThis<ui::View>();
  std::vector<ui::LayoutConstraintRef> constraints;
  collect(rootRef, constraints);
  // With no constraints nothing moves, and the call counts as success.
  if (constraints.empty()) return true;

  std::vector<ui::ViewRef> views;
  auto addView = [&](const ui::ViewRef& v) {
    // Only proper descendants get variables. The root is read as constants from its bounds, and
    // items outside the subtree get no box, so constraints that mention them are skipped later.
    if (v && v != rootRef && v->isDescendantOfView(&root) && std::find(views.begin(), views.end(), v) == views.end())
      views.push_back(v);
  };
  for (auto& c : constraints) {
    addView(c->firstItem());
    addView(c->secondItem());
  }

  // Every priority in play becomes a level of the objective, so higher ones always win.
  constexpr float kStay = 0.5f;
  std::vector<float> levels{kStay};
  for (auto& c : constraints)
    if (c->priority() < ui::LayoutPriorityRequired) levels.push_back(c->priority());
  for (auto& v : views) {
    // Autoresizing views add no hugging or compression levels, because no such constraints are
    // added for them below.
    if (v->translatesAutoresizingMaskIntoConstraints()) continue;
    for (int axis = 0; axis < 2; ++axis) {
      levels.push_back(v->contentHuggingPriority(axis));
      levels.push_back(v->contentCompressionResistancePriority(axis));
    }
  }
  ui::layout::Solver solver(levels);

  std::map<const ui::View*, Box> boxes;
  for (auto& v : views) {
    Box b;
    b.x = solver.newVariable();
    b.y = solver.newVariable();
    b.w = solver.newVariable();
    b.h = solver.newVariable();
    cg::Point offset = superviewOffset(v, rootRef);
    b.current = layoutFrame(*v).offsetBy(offset.x, offset.y);
    b.fixed = v->translatesAutoresizingMaskIntoConstraints();
    for (ui::ViewRef p = v->superview(); p && p != rootRef; p = p->superview()) ++b.depth;
    boxes[v.get()] = b;
    // Views stay where they are unless something says otherwise (weakly), or for good when
    // their autoresizing mask places them.
    float stay = b.fixed ? ui::LayoutPriorityRequired : kStay;
    solver.addConstraint(Expression(b.x).add(Expression(-b.current.origin.x)), Relation::Equal, stay);
    solver.addConstraint(Expression(b.y).add(Expression(-b.current.origin.y)), Relation::Equal, stay);
    solver.addConstraint(Expression(b.w).add(Expression(-b.current.size.width)), Relation::Equal, stay);
    solver.addConstraint(Expression(b.h).add(Expression(-b.current.size.height)), Relation::Equal, stay);
    // Widths and heights are kept non-negative at required priority.
    solver.addConstraint(Expression(b.w), Relation::GreaterOrEqual, ui::LayoutPriorityRequired);
    solver.addConstraint(Expression(b.h), Relation::GreaterOrEqual, ui::LayoutPriorityRequired);
    if (b.fixed) continue;
    cg::Size intrinsic = v->intrinsicContentSize();
    // A negative intrinsic dimension adds nothing on that axis. Otherwise hugging keeps the size
    // at most the intrinsic one, and compression resistance keeps it at least that.
    if (intrinsic.width >= 0) {
      solver.addConstraint(Expression(b.w).add(Expression(-intrinsic.width)), Relation::LessOrEqual,
                           v->contentHuggingPriority(0));
      solver.addConstraint(Expression(b.w).add(Expression(-intrinsic.width)), Relation::GreaterOrEqual,
                           v->contentCompressionResistancePriority(0));
    }
    if (intrinsic.height >= 0) {
      solver.addConstraint(Expression(b.h).add(Expression(-intrinsic.height)), Relation::LessOrEqual,
                           v->contentHuggingPriority(1));
      solver.addConstraint(Expression(b.h).add(Expression(-intrinsic.height)), Relation::GreaterOrEqual,
                           v->contentCompressionResistancePriority(1));
    }
  }

  cg::Rect rootBounds = root.bounds();
  auto attribute = [&](const ui::ViewRef& v, LayoutAttribute a) -> std::optional<Expression> {
    // The root's attributes are constants taken from its bounds. Bounds (0, 0, 320, 480) give
    // CenterX 160 and Trailing 320. Leading and Trailing map to Left and Right.
    if (v == rootRef) {
      const cg::Rect& r = rootBounds;
      switch (a) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Leading: return Expression(r.minX());
        case LayoutAttribute::Right:
        case LayoutAttribute::Trailing: return Expression(r.maxX());
        case LayoutAttribute::Top: return Expression(r.minY());
        case LayoutAttribute::Bottom:
        case LayoutAttribute::FirstBaseline:
        case LayoutAttribute::LastBaseline: return Expression(r.maxY());
        case LayoutAttribute::Width: return Expression(r.size.width);
        case LayoutAttribute::Height: return Expression(r.size.height);
        case LayoutAttribute::CenterX: return Expression(r.midX());
        case LayoutAttribute::CenterY: return Expression(r.midY());
        default: return std::nullopt;
      }
    }
    auto it = boxes.find(v.get());
    if (it == boxes.end()) return std::nullopt;
    const Box& b = it->second;
    switch (a) {
      case LayoutAttribute::Left:
      case LayoutAttribute::Leading: return Expression(b.x);
      case LayoutAttribute::Right:
      case LayoutAttribute::Trailing: return Expression(b.x).add(b.w, 1);
      case LayoutAttribute::Top: return Expression(b.y);
      case LayoutAttribute::Bottom:
      case LayoutAttribute::FirstBaseline:
      // Both baselines are treated as the bottom edge.
      case LayoutAttribute::LastBaseline: return Expression(b.y).add(b.h, 1);
      case LayoutAttribute::Width: return Expression(b.w);
      case LayoutAttribute::Height: return Expression(b.h);
      case LayoutAttribute::CenterX: return Expression(b.x).add(b.w, 0.5);
      case LayoutAttribute::CenterY: return Expression(b.y).add(b.h, 0.5);
      default: return std::nullopt;
    }
  };

  bool allHeld = true;
  for (auto& c : constraints) {
    auto lhs = attribute(c->firstItem(), c->firstAttribute());
    // An unsupported attribute, or an item without a box, skips the constraint silently, and
    // allHeld stays true.
    if (!lhs) continue;
    Expression e = *lhs;
    if (c->secondItem() && c->secondAttribute() != LayoutAttribute::NotAnAttribute) {
      auto rhs = attribute(c->secondItem(), c->secondAttribute());
      if (!rhs) continue;
      // The constraint becomes first − multiplier·second − constant related to 0. For example,
      // a.Width = 0.5·b.Width + 10 gives a.w − 0.5·b.w − 10 = 0.
      e.add(*rhs, -c->multiplier());
    }
    e.constant -= c->constant();
    // Every relation other than Equal and LessThanOrEqual is treated as GreaterOrEqual.
    Relation r = c->relation() == ui::LayoutRelation::Equal            ? Relation::Equal
                 : c->relation() == ui::LayoutRelation::LessThanOrEqual ? Relation::LessOrEqual
                                                                         : Relation::GreaterOrEqual;
    if (!solver.addConstraint(e, r, c->priority())) {
      allHeld = false;
      ns::Log("Unable to simultaneously satisfy constraints. Will attempt to recover by breaking constraint %@",
              c->description());
    }
  }

  // Sorting by depth puts outer views first; the stable sort keeps discovery order among views at
  // the same depth.
  std::stable_sort(views.begin(), views.end(),
                   [&](const ui::ViewRef& a, const ui::ViewRef& b) { return boxes[a.get()].depth < boxes[b.get()].depth; });
  double scale = ui::mainScreenScale() > 0 ? ui::mainScreenScale() : 1;
  // Rounds to device pixels. At scale 2, 10.3 becomes round(20.6)/2 = 10.5.
  auto px = [scale](double d) { return std::round(d * scale) / scale; };
  for (auto& v : views) {
    const Box& b = boxes[v.get()];
    if (b.fixed) continue;
    cg::Rect solved(solver.value(b.x), solver.value(b.y), std::max(0.0, solver.value(b.w)),
                    std::max(0.0, solver.value(b.h)));
    // Outer views are placed first, so the offset already follows their new places.
    cg::Point offset = superviewOffset(v, rootRef);
    // The solved frame is in root space; subtracting the superview's offset brings it into the
    // superview's bounds space.
    cg::Rect local(px(solved.origin.x - offset.x), px(solved.origin.y - offset.y), px(solved.size.width),
                   px(solved.size.height));
    cg::Rect bounds = v->bounds();
    cg::Point anchor = v->layer()->anchorPoint();
    // The bounds origin and the transform are kept. The centre comes from the anchor point, the
    // inverse of layoutFrame: with anchor (0.5, 0.5), local (10, 10, 100, 40) gives centre (60,
    // 30).
    v->setBounds(cg::Rect(bounds.origin, local.size));
    v->setCenter(cg::Point(local.origin.x + local.size.width * anchor.x, local.origin.y + local.size.height * anchor.y));
  }
  return allHeld;
}
