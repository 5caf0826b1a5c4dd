/*
 * Implements a grid of reusable cells. Each cell layers an optional background view under its
 * content view. A layout object computes a frame per index path, and the flow layout packs items
 * into lines from data-source counts and optional delegate sizes. The collection view computes its
 * layout once per reload, then on every layout pass matches the frames meeting its bounds against
 * a map of visible cells. It returns departed cells to pools keyed by reuse identifier and asks
 * the data source for cells for new items, which it may dequeue from those pools or build from
 * registered classes or factories. Touches highlight an item and select it when lifted over the
 * same item, with delegate callbacks.
 */
#include "platform/ui/CollectionView.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/runtime/Class.h"
#include "platform/ui/Event.h"
#include "platform/ui/RuntimeSupport.h"

namespace ui {

// ---- cells ----

CollectionViewCell::CollectionViewCell(const cg::Rect& frame) : View(frame) {
  // The content view is created here but only added as a subview in layoutSubviews.
  contentView_ = std::make_shared<View>(bounds());
}

void CollectionViewCell::setBackgroundView(const ViewRef& v) {
  // The old background view is removed only while it is still this cell's subview. The new one
  // goes to index 0, behind everything else.
  if (backgroundView_ && backgroundView_->superview().get() == this) backgroundView_->removeFromSuperview();
  backgroundView_ = v;
  if (v) insertSubviewAtIndex(v, 0);
  setNeedsLayout();
}

void CollectionViewCell::layoutSubviews() {
  View::layoutSubviews();
  // Placed just above the background view when there is one, otherwise at the bottom.
  if (contentView_->superview().get() != this) insertSubviewAtIndex(contentView_, backgroundView_ ? 1 : 0);
  contentView_->setFrame(bounds());
  if (backgroundView_) backgroundView_->setFrame(bounds());
}

// ---- layouts ----

std::vector<CollectionViewLayoutAttributes> CollectionViewLayout::layoutAttributesForElementsInRect(const cg::Rect& rect) const {
  std::vector<CollectionViewLayoutAttributes> out;
  for (auto& a : attributes_)
    if (a.frame.maxX() > rect.minX() && a.frame.minX() < rect.maxX() && a.frame.maxY() > rect.minY() && a.frame.minY() < rect.maxY())
      out.push_back(a);
  return out;
}

std::optional<CollectionViewLayoutAttributes> CollectionViewLayout::layoutAttributesForItemAtIndexPath(const IndexPath& ip) const {
  // A linear scan that returns the first stored entry for the index path.
  for (auto& a : attributes_)
    if (a.indexPath == ip) return a;
  return std::nullopt;
}

void CollectionViewLayout::invalidateLayout() {
  // Requests a layout pass from the view, if the view is still alive.
  if (auto v = collectionView()) v->setNeedsLayout();
}

// Rebuilds every item's frame from scratch and leaves the attributes empty when the view is gone.
// Sections stack along the scroll direction. Within a section, items run across the view and wrap
// into new lines.
void CollectionViewFlowLayout::prepareLayout() {
  attributes_.clear();
  contentSize_ = {};
  auto view = collectionView();
  if (!view) return;
  auto d = view->collectionDelegate();
  bool vertical = scrollDirection == CollectionViewScrollDirection::Vertical;
  cg::Size bounds = view->bounds().size;
  // Along the scrolling direction sections follow each other; across it items fill lines.
  double along = 0;
  double acrossExtent = vertical ? bounds.width : bounds.height;
  long sections = view->numberOfSections();
  for (long s = 0; s < sections; ++s) {
    EdgeInsets inset = sectionInset;
    double lineSpacing = minimumLineSpacing, itemSpacing = minimumInteritemSpacing;
    // Each delegate hook may return nothing, which keeps the layout's own value for that section.
    if (d) {
      if (auto i = d->collectionViewLayoutInsetForSectionAtIndex(view, s)) inset = *i;
      if (auto l = d->collectionViewLayoutMinimumLineSpacingForSectionAtIndex(view, s)) lineSpacing = *l;
      if (auto i2 = d->collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(view, s)) itemSpacing = *i2;
    }
    double leadIn = vertical ? inset.left : inset.top;
    double leadOut = vertical ? inset.right : inset.bottom;
    along += vertical ? inset.top : inset.left;
    double available = acrossExtent - leadIn - leadOut;
    double cursor = 0, lineThickness = 0;
    bool lineHasItems = false;
    long items = view->numberOfItemsInSection(s);
    for (long i = 0; i < items; ++i) {
      IndexPath ip = IndexPath::forItem(i, s);
      cg::Size size = itemSize;
      if (d)
        if (auto z = d->collectionViewLayoutSizeForItemAtIndexPath(view, ip)) size = *z;
      double across = vertical ? size.width : size.height;
      double thick = vertical ? size.height : size.width;
      // A line wraps only if it already holds an item, so an oversized item still gets a line to
      // itself. With 300 available, 100-wide items and spacing 10, items sit at 0 and 110; the
      // third would end at 320, so it starts a new line. The 1e-9 tolerance stops rounding from
      // wrapping an exact fit.
      if (lineHasItems && cursor + itemSpacing + across > available + 1e-9) {
        along += lineThickness + lineSpacing;
        cursor = 0;
        lineThickness = 0;
        lineHasItems = false;
      }
      // The first item on a line starts flush at the section's leading inset, and later items
      // start one spacing past the previous end.
      double offset = lineHasItems ? cursor + itemSpacing : 0;
      cg::Rect frame = vertical ? cg::Rect(leadIn + offset, along, size.width, size.height)
                                : cg::Rect(along, leadIn + offset, size.width, size.height);
      attributes_.push_back({ip, frame});
      cursor = offset + across;
      lineThickness = std::max(lineThickness, thick);
      lineHasItems = true;
    }
    // A section's last line is added without trailing line spacing, and an empty section adds only
    // its insets.
    if (lineHasItems) along += lineThickness;
    along += vertical ? inset.bottom : inset.right;
  }
  // Across the scroll direction the content matches the view's bounds; along it, it is the total
  // accumulated length.
  contentSize_ = vertical ? cg::Size{bounds.width, along} : cg::Size{along, bounds.height};
}

// ---- the view ----

CollectionView::CollectionView(const cg::Rect& frame, CollectionViewLayoutRef layout) : ScrollView(frame), layout_(std::move(layout)) {
  // A null layout is replaced by a default flow layout, so layout_ is never null afterwards.
  if (!layout_) layout_ = std::make_shared<CollectionViewFlowLayout>();
  setBackgroundColor(Color::blackColor());
}

void CollectionView::setCollectionViewLayout(CollectionViewLayoutRef layout) {
  layout_ = layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>();
  reloadData();
}

void CollectionView::setDataSource(const std::shared_ptr<CollectionViewDataSource>& d) {
  dataSource_ = d;
  reloadData();
}

void CollectionView::setDelegate(const std::shared_ptr<CollectionViewDelegate>& d) {
  delegate_ = d;
  // The delegate also serves as the scroll view's delegate. It is held weakly here and locked when
  // needed.
  ScrollView::setDelegate(d);
  reloadData();
}

void CollectionView::registerClass(const std::string& className, const std::string& reuseIdentifier) {
  // Each registration is a closure that builds a cell for the identifier. A class that is missing
  // or not a cell class is logged and replaced by a plain cell, so the closure always returns a
  // cell.
  registrations_[reuseIdentifier] = [className](const std::string& id) -> CollectionViewCellRef {
    auto cls = objc::getClass(className);
    auto cell = cls ? std::dynamic_pointer_cast<CollectionViewCell>(cls->createInstance()) : nullptr;
    if (!cell) {
      ns::Log("Cannot make a collection cell of class %@ for reuse identifier %@", className, id);
      cell = std::make_shared<CollectionViewCell>(cg::Rect());
    }
    cell->setReuseIdentifierInternal(id);
    return cell;
  };
}

void CollectionView::registerFactory(std::function<CollectionViewCellRef(const std::string&)> factory,
                                     const std::string& reuseIdentifier) {
  // A null factory, or one that returns null, is replaced by a plain cell. The identifier is set
  // either way so the cell can be pooled later.
  registrations_[reuseIdentifier] = [factory](const std::string& id) {
    CollectionViewCellRef cell = factory ? factory(id) : nullptr;
    if (!cell) cell = std::make_shared<CollectionViewCell>(cg::Rect());
    cell->setReuseIdentifierInternal(id);
    return cell;
  };
}

// Pooled cells are reused first, last in first out, and each is reset with prepareForReuse.
// Otherwise the identifier's registration builds a new cell. With neither, the call logs and
// returns null. The index path is not used.
CollectionViewCellRef CollectionView::dequeueReusableCellWithReuseIdentifier(const std::string& reuseIdentifier,
                                                                            const IndexPath&) {
  auto it = pool_.find(reuseIdentifier);
  if (it != pool_.end() && !it->second.empty()) {
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
  }
  auto reg = registrations_.find(reuseIdentifier);
  if (reg == registrations_.end()) {
    ns::Log("could not dequeue a view of kind: UICollectionElementKindCell with identifier %@ - must register a nib or a "
            "class for the identifier",
            reuseIdentifier);
    return nullptr;
  }
  return reg->second(reuseIdentifier);
}

void CollectionView::enqueue(const CollectionViewCellRef& cell) {
  // Highlight and selection are cleared before pooling. A cell with an empty reuse identifier is
  // detached and not kept.
  cell->setSelected(false);
  cell->setHighlighted(false);
  if (cell->superview().get() == this) cell->removeFromSuperview();
  if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

void CollectionView::reloadData() {
  // Every visible cell goes back to its pool, the selection is forgotten, and the layout is marked
  // for a full recompute on the next pass.
  for (auto& [ip, cell] : visible_) enqueue(cell);
  visible_.clear();
  selected_.clear();
  layoutValid_ = false;
  setNeedsLayout();
}

long CollectionView::numberOfSections() {
  auto ds = dataSource_.lock();
  // Without a data source the count is 0, and negative answers are clamped to 0.
  return ds ? std::max(0L, ds->numberOfSectionsInCollectionView(sharedFromThis<CollectionView>())) : 0;
}

long CollectionView::numberOfItemsInSection(long section) {
  auto ds = dataSource_.lock();
  return ds ? std::max(0L, ds->collectionViewNumberOfItemsInSection(sharedFromThis<CollectionView>(), section)) : 0;
}

void CollectionView::ensureLayout() {
  // The layout is prepared at most once until reloadData or a change of layout clears the flag.
  if (layoutValid_) return;
  layoutValid_ = true;
  // The layout reads counts, sizes and the bounds back through this pointer, so it must be set
  // before prepareLayout.
  layout_->setCollectionViewInternal(sharedFromThis<CollectionView>());
  layout_->prepareLayout();
  setContentSize(layout_->collectionViewContentSize());
}

void CollectionView::layoutSubviews() {
  ScrollView::layoutSubviews();
  // A layout whose view pointer is not this one has not been prepared for this view, so its
  // attributes are recomputed.
  if (layout_->collectionView().get() != this) layoutValid_ = false;
  ensureLayout();
  auto self = sharedFromThis<CollectionView>();
  auto ds = dataSource_.lock();
  auto d = delegate_.lock();
  auto wanted = layout_->layoutAttributesForElementsInRect(bounds());
  // Items that left give their cells back first, so the items that came can reuse them.
  for (auto it = visible_.begin(); it != visible_.end();) {
    // Cells whose items no longer meet the bounds are enqueued before new cells are requested, so
    // dequeue calls below can get them back.
    bool keep = std::any_of(wanted.begin(), wanted.end(), [&](auto& a) { return a.indexPath == it->first; });
    if (keep) {
      ++it;
    } else {
      enqueue(it->second);
      it = visible_.erase(it);
    }
  }
  for (auto& a : wanted) {
    CollectionViewCellRef cell;
    auto it = visible_.find(a.indexPath);
    if (it != visible_.end()) {
      cell = it->second;
    } else {
      // A new item gets its cell from the data source. A null result is logged and replaced by a
      // plain cell, so the item still gets a slot.
      cell = ds ? ds->collectionViewCellForItemAtIndexPath(self, a.indexPath) : nullptr;
      if (!cell) {
        ns::Log("UICollectionView dataSource returned no cell for section %ld item %ld", a.indexPath.section, a.indexPath.row);
        cell = std::make_shared<CollectionViewCell>(cg::Rect());
      }
      // Selection is restored from selected_, because enqueue cleared it when the cell last left
      // the screen.
      cell->setSelected(std::find(selected_.begin(), selected_.end(), a.indexPath) != selected_.end());
      if (d) d->collectionViewWillDisplayCell(self, cell, a.indexPath);
      visible_[a.indexPath] = cell;
    }
    cell->setFrame(a.frame);
    // Every wanted cell gets its frame again, including cells that were already visible.
    if (cell->superview().get() != this) addSubview(cell);
  }
}

CollectionViewCellRef CollectionView::cellForItemAtIndexPath(const IndexPath& ip) {
  // Forces any pending layout so the result matches the current bounds. Items off screen have no
  // cell and give null.
  layoutIfNeeded();
  auto it = visible_.find(ip);
  return it == visible_.end() ? nullptr : it->second;
}

std::vector<CollectionViewCellRef> CollectionView::visibleCells() {
  layoutIfNeeded();
  std::vector<CollectionViewCellRef> out;
  for (auto& [ip, c] : visible_) out.push_back(c);
  return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
  layoutIfNeeded();
  std::vector<IndexPath> out;
  for (auto& [ip, c] : visible_) out.push_back(ip);
  return out;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(cg::Point p) {
  // Only the layout's attributes are needed here, not the cells, and the tiny rectangle limits the
  // query to frames around the point.
  ensureLayout();
  for (auto& a : layout_->layoutAttributesForElementsInRect(cg::Rect(p.x, p.y, 0.001, 0.001)))
    if (a.frame.containsPoint(p)) return a.indexPath;
  return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCellRef& cell) {
  // Only visible cells can be found, so a pooled or detached cell gives nullopt.
  for (auto& [ip, c] : visible_)
    if (c == cell) return ip;
  return std::nullopt;
}

void CollectionView::selectItemAtIndexPath(const IndexPath& ip, bool) {
  // In single selection every other item is deselected first. The loop runs over a copy because
  // deselecting edits selected_.
  if (!allowsMultipleSelection_)
    for (auto old : std::vector<IndexPath>(selected_))
      if (!(old == ip)) deselectItemAtIndexPath(old, false);
  // selected_ holds each index path at most once.
  if (std::find(selected_.begin(), selected_.end(), ip) == selected_.end()) selected_.push_back(ip);
  if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(true);
}

void CollectionView::deselectItemAtIndexPath(const IndexPath& ip, bool) {
  selected_.erase(std::remove(selected_.begin(), selected_.end(), ip), selected_.end());
  if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(false);
}

void CollectionView::touchesBegan(const TouchSet& touches, const EventRef&) {
  touched_.reset();
  // Any earlier touch is forgotten first. Only the first touch counts, and nothing is tracked
  // while selection is off.
  if (touches.empty() || !allowsSelection_) return;
  touched_ = indexPathForItemAtPoint(touches.front()->locationInView(sharedFromThis<View>()));
  if (touched_)
    if (auto it = visible_.find(*touched_); it != visible_.end()) it->second->setHighlighted(true);
}

void CollectionView::touchesEnded(const TouchSet& touches, const EventRef&) {
  auto ip = touched_;
  touched_.reset();
  if (!ip || touches.empty()) return;
  if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setHighlighted(false);
  auto now = indexPathForItemAtPoint(touches.front()->locationInView(sharedFromThis<View>()));
  // A selection happens only when the touch ends over the same item where it began.
  if (!now || !(*now == *ip)) return;
  auto self = sharedFromThis<CollectionView>();
  auto d = delegate_.lock();
  bool already = std::find(selected_.begin(), selected_.end(), *ip) != selected_.end();
  // In multiple selection, tapping a selected item deselects it without consulting shouldSelect.
  if (allowsMultipleSelection_ && already) {
    deselectItemAtIndexPath(*ip, false);
    if (d) d->collectionViewDidDeselectItemAtIndexPath(self, *ip);
    return;
  }
  // The delegate can veto the selection; in that case nothing is deselected or selected.
  if (d && !d->collectionViewShouldSelectItemAtIndexPath(self, *ip)) return;
  if (!allowsMultipleSelection_)
    for (auto old : std::vector<IndexPath>(selected_))
      if (!(old == *ip)) {
        // Each item dropped to make room for the new selection gets its own did-deselect callback,
        // sent before did-select.
        deselectItemAtIndexPath(old, false);
        if (d) d->collectionViewDidDeselectItemAtIndexPath(self, old);
      }
  selectItemAtIndexPath(*ip, false);
  if (d) d->collectionViewDidSelectItemAtIndexPath(self, *ip);
}

void CollectionView::touchesCancelled(const TouchSet&, const EventRef&) {
  // Clears the highlight of the tracked item, if its cell is still visible, without selecting
  // anything.
  if (touched_)
    if (auto it = visible_.find(*touched_); it != visible_.end()) it->second->setHighlighted(false);
  touched_.reset();
}

// Registers the cell, layout, flow layout and collection view under their UIKit-style names, each
// with its named parent, exposing the listed properties.
OBJC_REGISTER_NAMED(CollectionViewCell, "UICollectionViewCell", "UIView") {
  detail::accessor(cls, "reuseIdentifier", &CollectionViewCell::reuseIdentifier);
  detail::accessor(cls, "contentView", &CollectionViewCell::contentView);
}
OBJC_REGISTER_NAMED(CollectionViewLayout, "UICollectionViewLayout", "NSObject") {}
OBJC_REGISTER_NAMED(CollectionViewFlowLayout, "UICollectionViewFlowLayout", "UICollectionViewLayout") {
  // itemSize crosses the property bridge as a string. Setting it with a non-string value fails
  // with WrongKind and leaves the size unchanged.
  cls.property("itemSize", "{CGSize=dd}", [](const CollectionViewFlowLayout& l) { return ns::Value(cg::stringFromSize(l.itemSize)); },
               [](CollectionViewFlowLayout& l, const ns::Value& v) {
                 if (!v.isString()) return objc::SetFailure::WrongKind;
                 l.itemSize = cg::sizeFromString(v.str());
                 return objc::SetFailure::None;
               });
  cls.property("minimumLineSpacing", &CollectionViewFlowLayout::minimumLineSpacing);
  cls.property("minimumInteritemSpacing", &CollectionViewFlowLayout::minimumInteritemSpacing);
}
OBJC_REGISTER_NAMED(CollectionView, "UICollectionView", "UIScrollView") {
  detail::accessor(cls, "allowsSelection", &CollectionView::allowsSelection, &CollectionView::setAllowsSelection);
  detail::accessor(cls, "allowsMultipleSelection", &CollectionView::allowsMultipleSelection,
                   &CollectionView::setAllowsMultipleSelection);
}

}  // namespace ui
