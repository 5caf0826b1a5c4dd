/*
 * Table cells and a table view that lays out rows from a data source and delegate. A cell creates
 * its content view at once but adds it, along with its labels and image view, only when first
 * asked, and it positions them in layoutSubviews according to its style. The table view caches
 * per-section heights, recomputed lazily after reloadData clears the cache, and derives every row,
 * header and footer rect from them. Each layoutSubviews pools cells of rows that left the bounds,
 * then gets cells for newly visible rows from the data source, which usually dequeues from that
 * pool or a registered factory. Selection is a list of index paths, changed by the API or by a tap
 * on a row.
 */
#include "platform/ui/TableView.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/runtime/Class.h"
#include "platform/ui/Event.h"
#include "platform/ui/Nib.h"
#include "platform/ui/RuntimeSupport.h"

namespace ui {

// ---- cells ----

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(cg::Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
  // The content view only joins the cell when a label or image view is first requested, or in
  // layoutSubviews.
  contentView_ = std::make_shared<View>(bounds());
  setBackgroundColor(Color::whiteColor());
}

LabelRef TableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = std::make_shared<Label>(cg::Rect());
    textLabel_->setFont(Font::systemFontOfSize(17));
    // The first accessor to run attaches the content view, so a cell with no labels or image keeps
    // it out until layout.
    if (!contentView_->superview()) addSubview(contentView_);
    contentView_->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

LabelRef TableViewCell::detailTextLabel() {
  // The Default style never gets a detail label; every call returns nullptr.
  if (style_ == TableViewCellStyle::Default) return nullptr;
  if (!detailTextLabel_) {
    detailTextLabel_ = std::make_shared<Label>(cg::Rect());
    // Subtitle uses 12-point detail text, the other styles 17-point, always in mid gray.
    detailTextLabel_->setFont(Font::systemFontOfSize(style_ == TableViewCellStyle::Subtitle ? 12 : 17));
    detailTextLabel_->setTextColor(Color::colorWithWhite(0.5, 1));
    if (!contentView_->superview()) addSubview(contentView_);
    contentView_->addSubview(detailTextLabel_);
    setNeedsLayout();
  }
  return detailTextLabel_;
}

ImageViewRef TableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>(cg::Rect());
    if (!contentView_->superview()) addSubview(contentView_);
    contentView_->addSubview(imageView_);
    setNeedsLayout();
  }
  return imageView_;
}

void TableViewCell::setAccessoryView(const ViewRef& v) {
  // The old view is removed only if it is still a subview here, so a view moved elsewhere keeps
  // its new parent.
  if (accessoryView_ && accessoryView_->superview().get() == this) accessoryView_->removeFromSuperview();
  accessoryView_ = v;
  if (v) addSubview(v);
  setNeedsLayout();
}

void TableViewCell::setBackgroundView(const ViewRef& v) {
  if (backgroundView_ && backgroundView_->superview().get() == this) backgroundView_->removeFromSuperview();
  backgroundView_ = v;
  refreshBackground();
}

void TableViewCell::setSelectedBackgroundView(const ViewRef& v) {
  if (selectedBackgroundView_ && selectedBackgroundView_->superview().get() == this) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = v;
  refreshBackground();
}

void TableViewCell::setSelected(bool selected, bool) {
  selected_ = selected;
  refreshBackground();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
  highlighted_ = highlighted;
  if (textLabel_) textLabel_->setHighlighted(highlighted);
  refreshBackground();
}

void TableViewCell::refreshBackground() {
  // The background view is kept at the bottom, index 0.
  if (backgroundView_ && backgroundView_->superview().get() != this) insertSubviewAtIndex(backgroundView_, 0);
  // Highlight shows the selected background just as selection does, unless the selection style is
  // None.
  bool showSelected = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
  if (selectedBackgroundView_) {
    if (showSelected && selectedBackgroundView_->superview().get() != this)
      insertSubviewAtIndex(selectedBackgroundView_, backgroundView_ ? 1 : 0);
    if (!showSelected && selectedBackgroundView_->superview().get() == this) selectedBackgroundView_->removeFromSuperview();
  }
  setNeedsLayout();
}

void TableViewCell::layoutSubviews() {
  View::layoutSubviews();
  cg::Rect b = bounds();
  double accessoryWidth = 0;
  if (accessoryView_) {
    cg::Size s = accessoryView_->frame().size;
    // The accessory keeps its own size, sits 15 points from the right edge and is centered
    // vertically; a 24-wide accessory in a 320-wide cell lands at x 281 and takes 39 points from
    // the content view.
    accessoryView_->setFrame(cg::Rect(b.size.width - 15 - s.width, (b.size.height - s.height) / 2, s.width, s.height));
    accessoryWidth = s.width + 15;
  } else if (accessoryType_ != TableViewCellAccessoryType::None) {
    // A built-in accessory type with no view only reserves 33 points; nothing is drawn for it
    // here.
    accessoryWidth = 33;
  }
  // The content view is inserted above the background view, under any accessory added later.
  if (contentView_->superview().get() != this) insertSubviewAtIndex(contentView_, backgroundView_ ? 1 : 0);
  contentView_->setFrame(cg::Rect(0, 0, std::max(0.0, b.size.width - accessoryWidth), b.size.height));
  if (backgroundView_) backgroundView_->setFrame(b);
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
  // The built-in styles' label placement.
  cg::Rect c = contentView_->bounds();
  double x = 15;
  // The image view gets its image's size at x 15, and text starts 15 points after it: a 40-wide
  // image moves the labels to x 70.
  if (imageView_ && imageView_->image()) {
    cg::Size s = imageView_->image()->size();
    imageView_->setFrame(cg::Rect(x, (c.size.height - s.height) / 2, s.width, s.height));
    x += s.width + 15;
  }
  // Label width is what remains after the left inset and a 15-point right margin, never negative.
  double width = std::max(0.0, c.size.width - x - 15);
  if (style_ == TableViewCellStyle::Subtitle && textLabel_ && detailTextLabel_) {
    cg::Size t = textLabel_->sizeThatFits({width, 0}), d = detailTextLabel_->sizeThatFits({width, 0});
    // Subtitle stacks both labels and centers the pair: in a 44-high cell with 20 and 15 high
    // labels, top is 4.5.
    double top = (c.size.height - t.height - d.height) / 2;
    textLabel_->setFrame(cg::Rect(x, top, std::min(width, t.width), t.height));
    detailTextLabel_->setFrame(cg::Rect(x, top + t.height, std::min(width, d.width), d.height));
  } else if (style_ == TableViewCellStyle::Value1 && textLabel_ && detailTextLabel_) {
    cg::Size t = textLabel_->sizeThatFits({width, 0}), d = detailTextLabel_->sizeThatFits({width, 0});
    textLabel_->setFrame(cg::Rect(x, (c.size.height - t.height) / 2, std::min(width, t.width), t.height));
    // Value1 puts the detail label 15 points from the content view's right edge at its full fitted
    // width, which is not clamped to width.
    detailTextLabel_->setFrame(cg::Rect(c.size.width - 15 - d.width, (c.size.height - d.height) / 2, d.width, d.height));
  } else if (textLabel_) {
    // Otherwise the text label spans the full content height at the computed width.
    textLabel_->setFrame(cg::Rect(x, 0, width, c.size.height));
  }
}

// ---- the table ----

TableView::TableView(const cg::Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
  // The grouped style gets a light gray-blue background, plain a white one.
  if (style == TableViewStyle::Grouped) setBackgroundColor(Color::colorWithRed(0.937, 0.937, 0.957, 1));
  else setBackgroundColor(Color::whiteColor());
  setAlwaysBounceVertical(true);
}

void TableView::setDataSource(const std::shared_ptr<TableViewDataSource>& d) {
  dataSource_ = d;
  // Swapping the data source clears the visible cells and the selection through reloadData.
  reloadData();
}

void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& d) {
  tableDelegate_ = d;
  // The delegate is also handed to the scroll view so scroll callbacks reach it.
  ScrollView::setDelegate(d);
  reloadData();
}

void TableView::setRowHeight(double h) {
  rowHeight_ = h;
  reloadData();
}

void TableView::setTableHeaderView(const ViewRef& v) {
  if (headerView_ && headerView_->superview().get() == this) headerView_->removeFromSuperview();
  headerView_ = v;
  if (v) addSubview(v);
  reloadData();
}

void TableView::setTableFooterView(const ViewRef& v) {
  if (footerView_ && footerView_->superview().get() == this) footerView_->removeFromSuperview();
  footerView_ = v;
  if (v) addSubview(v);
  reloadData();
}

void TableView::setBackgroundView(const ViewRef& v) {
  if (backgroundView_ && backgroundView_->superview().get() == this) backgroundView_->removeFromSuperview();
  backgroundView_ = v;
  if (v) insertSubviewAtIndex(v, 0);
  setNeedsLayout();
}

void TableView::registerClass(const std::string& className, const std::string& reuseIdentifier) {
  // A later registration under the same identifier replaces the earlier one; the class is looked
  // up at each creation, and failure logs and falls back to a Default cell.
  registrations_[reuseIdentifier] = [className](const std::string& id) -> TableViewCellRef {
    auto cls = objc::getClass(className);
    auto cell = cls ? std::dynamic_pointer_cast<TableViewCell>(cls->createInstance()) : nullptr;
    if (!cell) {
      ns::Log("Cannot make a cell of class %@ for reuse identifier %@", className, id);
      cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    }
    // The identifier is forced to the registered one, so enqueue later pools the cell under the
    // key it was made for.
    cell->setReuseIdentifierInternal(id);
    return cell;
  };
}

void TableView::registerFactory(std::function<TableViewCellRef(const std::string&)> factory, const std::string& reuseIdentifier) {
  registrations_[reuseIdentifier] = [factory](const std::string& id) {
    // A null factory or a null result falls back to a plain Default cell.
    TableViewCellRef cell = factory ? factory(id) : nullptr;
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    cell->setReuseIdentifierInternal(id);
    return cell;
  };
}

void TableView::registerNib(const std::shared_ptr<Nib>& nib, const std::string& reuseIdentifier) {
  registrations_[reuseIdentifier] = [nib](const std::string& id) -> TableViewCellRef {
    TableViewCellRef cell;
    if (nib)
      for (auto& o : nib->instantiateWithOwner(nullptr, {}))
        if ((cell = std::dynamic_pointer_cast<TableViewCell>(o))) break;
    if (!cell) {
      ns::Log("The nib for reuse identifier %@ has no table view cell at its top level", id);
      cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    }
    cell->setReuseIdentifierInternal(id);
    return cell;
  };
}

TableViewCellRef TableView::dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier) {
  auto it = pool_.find(reuseIdentifier);
  // Each identifier has its own pool, used last in, first out.
  if (it == pool_.end() || it->second.empty()) return nullptr;
  TableViewCellRef cell = it->second.back();
  it->second.pop_back();
  cell->prepareForReuse();
  return cell;
}

TableViewCellRef TableView::dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier, const IndexPath&) {
  // The index path is unused: the pool is tried first, then the registration, and an unregistered
  // identifier logs and yields nullptr.
  if (auto cell = dequeueReusableCellWithIdentifier(reuseIdentifier)) return cell;
  auto it = registrations_.find(reuseIdentifier);
  if (it == registrations_.end()) {
    ns::Log("unable to dequeue a cell with identifier %@ - must register a nib or a class for the identifier", reuseIdentifier);
    return nullptr;
  }
  return it->second(reuseIdentifier);
}

void TableView::enqueue(const TableViewCellRef& cell) {
  // Selection and highlight are cleared before pooling so a reused cell starts plain.
  cell->setSelected(false);
  cell->setHighlighted(false);
  if (cell->superview().get() == this) cell->removeFromSuperview();
  // Cells with an empty identifier, such as makeCell's fallback, are dropped instead of pooled.
  if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::reloadData() {
  // Every visible cell goes back to the pool and section views leave, but heights are only
  // recomputed on the next query or layout.
  for (auto& [ip, cell] : visible_) enqueue(cell);
  visible_.clear();
  for (auto& s : sections_) {
    if (s.headerView && s.headerView->superview().get() == this) s.headerView->removeFromSuperview();
    if (s.footerView && s.footerView->superview().get() == this) s.footerView->removeFromSuperview();
  }
  sections_.clear();
  selected_.clear();
  metricsValid_ = false;
  setNeedsLayout();
}

void TableView::ensureMetrics() {
  if (!metricsValid_) computeMetrics();
}

void TableView::computeMetrics() {
  // The flag is set first, so a data source that asks for counts during this pass starts no second
  // pass; it sees the sections built so far.
  metricsValid_ = true;
  sections_.clear();
  auto self = sharedFromThis<TableView>();
  auto ds = dataSource_.lock();
  auto d = tableDelegate_.lock();
  // Section content starts below the table header view's current height.
  double y = headerView_ ? headerView_->frame().size.height : 0;
  // No data source means zero sections, and negative counts are clamped to zero.
  long count = ds ? std::max(0L, ds->numberOfSectionsInTableView(self)) : 0;
  for (long s = 0; s < count; ++s) {
    Section section;
    section.top = y;
    section.headerTitle = ds->tableViewTitleForHeaderInSection(self, s);
    if (d) section.headerView = d->tableViewViewForHeaderInSection(self, s);
    // A title without a delegate-supplied view gets a Label, 13-point when grouped and 17-point
    // when plain.
    if (!section.headerView && section.headerTitle) {
      auto label = std::make_shared<Label>(cg::Rect());
      label->setText(*section.headerTitle);
      label->setFont(Font::systemFontOfSize(style_ == TableViewStyle::Grouped ? 13 : 17));
      section.headerView = label;
    }
    bool grouped = style_ == TableViewStyle::Grouped;
    // Header height is sectionHeaderHeight_ when there is a header view or the style is grouped,
    // else 0; a delegate value overrides it and negatives become 0.
    double header = (section.headerView || grouped) ? sectionHeaderHeight_ : 0;
    if (d)
      if (auto h = d->tableViewHeightForHeaderInSection(self, s)) header = *h;
    section.headerHeight = std::max(0.0, header);
    y += section.headerHeight;
    long rows = std::max(0L, ds->tableViewNumberOfRowsInSection(self, s));
    for (long r = 0; r < rows; ++r) {
      // Each row starts at rowHeight_ unless the delegate returns a height for it.
      double h = rowHeight_;
      if (d)
        if (auto rh = d->tableViewHeightForRowAtIndexPath(self, IndexPath::forRow(r, s))) h = *rh;
      section.rowHeights.push_back(std::max(0.0, h));
      y += section.rowHeights.back();
    }
    if (d) section.footerView = d->tableViewViewForFooterInSection(self, s);
    double footer = (section.footerView || grouped) ? sectionFooterHeight_ : 0;
    if (d)
      if (auto h = d->tableViewHeightForFooterInSection(self, s)) footer = *h;
    section.footerHeight = std::max(0.0, footer);
    y += section.footerHeight;
    sections_.push_back(std::move(section));
  }
  if (footerView_) y += footerView_->frame().size.height;
  // Content height is the running total: a 50-point header, a 28-point section header and three
  // 44-point rows give 210.
  setContentSize({bounds().size.width, y});
}

long TableView::numberOfSections() {
  ensureMetrics();
  return static_cast<long>(sections_.size());
}

long TableView::numberOfRowsInSection(long section) {
  ensureMetrics();
  // Out-of-range sections report zero rows rather than failing.
  if (section < 0 || section >= static_cast<long>(sections_.size())) return 0;
  return static_cast<long>(sections_[static_cast<std::size_t>(section)].rowHeights.size());
}

cg::Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) {
  ensureMetrics();
  // Any out-of-range section or row gives an empty rect.
  if (ip.section < 0 || ip.section >= static_cast<long>(sections_.size())) return cg::Rect();
  const Section& s = sections_[static_cast<std::size_t>(ip.section)];
  if (ip.row < 0 || ip.row >= static_cast<long>(s.rowHeights.size())) return cg::Rect();
  // A row's top is the section top plus its header plus every earlier row in the section, so the
  // cost grows with the row index.
  double y = s.top + s.headerHeight;
  for (long r = 0; r < ip.row; ++r) y += s.rowHeights[static_cast<std::size_t>(r)];
  return cg::Rect(0, y, bounds().size.width, s.rowHeights[static_cast<std::size_t>(ip.row)]);
}

cg::Rect TableView::rectForSection(long section) {
  ensureMetrics();
  if (section < 0 || section >= static_cast<long>(sections_.size())) return cg::Rect();
  const Section& s = sections_[static_cast<std::size_t>(section)];
  // The section rect spans header, all rows and footer.
  double h = s.headerHeight + s.footerHeight;
  for (double r : s.rowHeights) h += r;
  return cg::Rect(0, s.top, bounds().size.width, h);
}

cg::Rect TableView::rectForHeaderInSection(long section) {
  ensureMetrics();
  if (section < 0 || section >= static_cast<long>(sections_.size())) return cg::Rect();
  const Section& s = sections_[static_cast<std::size_t>(section)];
  return cg::Rect(0, s.top, bounds().size.width, s.headerHeight);
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(cg::Point p) {
  ensureMetrics();
  for (std::size_t si = 0; si < sections_.size(); ++si) {
    const Section& s = sections_[si];
    double y = s.top + s.headerHeight;
    for (std::size_t r = 0; r < s.rowHeights.size(); ++r) {
      // Rows are half-open ranges in y, and x must lie within the width; points on headers,
      // footers or outside the content match no row.
      if (p.y >= y && p.y < y + s.rowHeights[r] && p.x >= 0 && p.x < bounds().size.width)
        return IndexPath::forRow(static_cast<long>(r), static_cast<long>(si));
      y += s.rowHeights[r];
    }
  }
  return std::nullopt;
}

TableViewCellRef TableView::makeCell(const IndexPath& ip) {
  auto ds = dataSource_.lock();
  // With no data source or a null cell, a blank Default cell is used; its empty identifier keeps
  // it out of the pool.
  TableViewCellRef cell = ds ? ds->tableViewCellForRowAtIndexPath(sharedFromThis<TableView>(), ip) : nullptr;
  if (!cell) {
    ns::Log("UITableView dataSource returned no cell for section %ld row %ld", ip.section, ip.row);
    cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
  }
  return cell;
}

void TableView::layoutSectionViews() {
  for (std::size_t si = 0; si < sections_.size(); ++si) {
    Section& s = sections_[si];
    if (s.headerView) {
      // Headers sit at x 0 only in the plain style without a title, else at 15; the width shrinks
      // by 30 only when there is a title.
      s.headerView->setFrame(cg::Rect(style_ == TableViewStyle::Plain && !s.headerTitle ? 0 : 15, s.top,
                                      bounds().size.width - (s.headerTitle ? 30 : 0), s.headerHeight));
      if (s.headerView->superview().get() != this) addSubview(s.headerView);
    }
    if (s.footerView) {
      // The footer fills the last footerHeight points of the section rect.
      double y = rectForSection(static_cast<long>(si)).maxY() - s.footerHeight;
      s.footerView->setFrame(cg::Rect(0, y, bounds().size.width, s.footerHeight));
      if (s.footerView->superview().get() != this) addSubview(s.footerView);
    }
  }
}

void TableView::layoutSubviews() {
  ScrollView::layoutSubviews();
  // Metrics are brought up to date before any frame below is derived from them.
  ensureMetrics();
  cg::Rect b = bounds();
  if (backgroundView_) backgroundView_->setFrame(b);
  if (headerView_) headerView_->setFrame(cg::Rect(0, 0, b.size.width, headerView_->frame().size.height));
  if (footerView_) {
    // The table footer is pinned to the bottom of the content size, which computeMetrics already
    // grew by its height.
    double y = contentSize().height - footerView_->frame().size.height;
    footerView_->setFrame(cg::Rect(0, y, b.size.width, footerView_->frame().size.height));
  }
  layoutSectionViews();
  // Cells for the rows inside the visible bounds: the rows that left give their cells back to
  // the pool first, so the rows that came can reuse them.
  std::vector<std::pair<IndexPath, cg::Rect>> wanted;
  for (std::size_t si = 0; si < sections_.size(); ++si) {
    const Section& s = sections_[si];
    double y = s.top + s.headerHeight;
    for (std::size_t r = 0; r < s.rowHeights.size(); ++r) {
      double h = s.rowHeights[r];
      // A row counts as visible when it overlaps the bounds with strict edges: with bounds from
      // 100 to 500, a row spanning 88 to 132 is in, one starting at 500 is out.
      if (y + h > b.minY() && y < b.maxY())
        wanted.emplace_back(IndexPath::forRow(static_cast<long>(r), static_cast<long>(si)), cg::Rect(0, y, b.size.width, h));
      y += h;
    }
  }
  // Rows that left are pooled before any new cell is requested, so the data source's dequeue calls
  // in this pass can reuse them.
  for (auto it = visible_.begin(); it != visible_.end();) {
    bool keep = std::any_of(wanted.begin(), wanted.end(), [&](auto& w) { return w.first == it->first; });
    if (keep) {
      ++it;
    } else {
      enqueue(it->second);
      it = visible_.erase(it);
    }
  }
  auto self = sharedFromThis<TableView>();
  auto d = tableDelegate_.lock();
  for (auto& [ip, frame] : wanted) {
    TableViewCellRef cell;
    auto it = visible_.find(ip);
    // A row that stays visible keeps its cell and gets no second willDisplay call.
    if (it != visible_.end()) {
      cell = it->second;
    } else {
      cell = makeCell(ip);
      // New cells take their selected state from selected_, so rows selected while off screen show
      // it on arrival.
      cell->setSelected(std::find(selected_.begin(), selected_.end(), ip) != selected_.end());
      if (d) d->tableViewWillDisplayCell(self, cell, ip);
      visible_[ip] = cell;
    }
    // Frames are reapplied on every pass, so width or height changes reach cells that stayed
    // visible.
    cell->setFrame(frame);
    if (cell->superview().get() != this) addSubview(cell);
  }
}

TableViewCellRef TableView::cellForRowAtIndexPath(const IndexPath& ip) {
  // Laying out first makes visible_ match the current bounds; rows outside them return nullptr.
  layoutIfNeeded();
  auto it = visible_.find(ip);
  return it == visible_.end() ? nullptr : it->second;
}

std::vector<TableViewCellRef> TableView::visibleCells() {
  layoutIfNeeded();
  std::vector<TableViewCellRef> out;
  for (auto& [ip, cell] : visible_) out.push_back(cell);
  return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
  layoutIfNeeded();
  std::vector<IndexPath> out;
  for (auto& [ip, cell] : visible_) out.push_back(ip);
  return out;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCellRef& cell) {
  // No layout is run here; only cells already in visible_ can be found.
  for (auto& [ip, c] : visible_)
    if (c == cell) return ip;
  return std::nullopt;
}

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated, TableViewScrollPosition position) {
  // With no index path every row is deselected; the loops iterate copies because deselecting
  // erases from selected_.
  if (!ip) {
    for (auto old : std::vector<IndexPath>(selected_)) deselectRowAtIndexPath(old, animated);
    return;
  }
  // Without multiple selection, the other rows are deselected without any delegate calls.
  if (!allowsMultipleSelection_)
    for (auto old : std::vector<IndexPath>(selected_))
      if (!(old == *ip)) deselectRowAtIndexPath(old, animated);
  // An index path is stored once even if selected repeatedly.
  if (std::find(selected_.begin(), selected_.end(), *ip) == selected_.end()) selected_.push_back(*ip);
  // Only a visible cell is updated now; an off-screen row shows its selection when layoutSubviews
  // makes its cell.
  if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setSelected(true, animated);
  if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*ip, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
  selected_.erase(std::remove(selected_.begin(), selected_.end(), ip), selected_.end());
  if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(false, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  // The smallest selected index path is returned, not the most recently selected.
  return *std::min_element(selected_.begin(), selected_.end());
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const {
  std::vector<IndexPath> out = selected_;
  std::sort(out.begin(), out.end());
  return out;
}

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated) {
  cg::Rect row = rectForRowAtIndexPath(ip);
  cg::Rect b = bounds();
  double y = contentOffset().y;
  switch (position) {
    case TableViewScrollPosition::Top: y = row.minY(); break;
    // For example, a row from 440 to 484 in 400-high bounds gives y = 462 - 200 = 262 for Middle.
    case TableViewScrollPosition::Middle: y = row.midY() - b.size.height / 2; break;
    case TableViewScrollPosition::Bottom: y = row.maxY() - b.size.height; break;
    case TableViewScrollPosition::None:
      // None scrolls only as far as needed to show the row and leaves the offset alone when it is
      // already fully within the bounds.
      if (row.minY() < b.minY()) y = row.minY();
      else if (row.maxY() > b.maxY()) y = row.maxY() - b.size.height;
      break;
  }
  cg::Point lo = minimumContentOffset(), hi = maximumContentOffset();
  // The target is clamped to the scroll limits, so rows near either end cannot scroll past them.
  setContentOffset({contentOffset().x, std::clamp(y, lo.y, hi.y)}, animated);
}

void TableView::selectFromTouch(const IndexPath& ip) {
  auto self = sharedFromThis<TableView>();
  auto d = tableDelegate_.lock();
  bool already = std::find(selected_.begin(), selected_.end(), ip) != selected_.end();
  // With multiple selection, tapping a selected row deselects it and tells the delegate, without
  // asking willSelect.
  if (allowsMultipleSelection_ && already) {
    deselectRowAtIndexPath(ip, false);
    if (d) d->tableViewDidDeselectRowAtIndexPath(self, ip);
    return;
  }
  std::optional<IndexPath> target = ip;
  // The delegate may redirect the selection to another row or cancel it by returning nullopt.
  if (d) target = d->tableViewWillSelectRowAtIndexPath(self, ip);
  if (!target) return;
  // Unlike selectRowAtIndexPath, a tap tells the delegate about every row it deselects; the call
  // below then finds nothing else to deselect.
  if (!allowsMultipleSelection_)
    for (auto old : std::vector<IndexPath>(selected_))
      if (!(old == *target)) {
        deselectRowAtIndexPath(old, false);
        if (d) d->tableViewDidDeselectRowAtIndexPath(self, old);
      }
  selectRowAtIndexPath(*target, false, TableViewScrollPosition::None);
  if (d) d->tableViewDidSelectRowAtIndexPath(self, *target);
}

void TableView::touchesBegan(const TouchSet& touches, const EventRef& event) {
  // Only the first touch counts, and any earlier tracked row is forgotten.
  touched_.reset();
  if (touches.empty() || !allowsSelection_) return;
  auto ip = indexPathForRowAtPoint(touches.front()->locationInView(sharedFromThis<View>()));
  if (!ip) return;
  auto d = tableDelegate_.lock();
  // When the delegate refuses highlighting nothing is tracked, so lifting the finger later selects
  // nothing either.
  if (d && !d->tableViewShouldHighlightRowAtIndexPath(sharedFromThis<TableView>(), *ip)) return;
  touched_ = ip;
  // Only a cell currently on screen is highlighted.
  if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setHighlighted(true);
}

void TableView::touchesEnded(const TouchSet& touches, const EventRef& event) {
  auto ip = touched_;
  // The tracked row is cleared before any early return, so a stale row never carries into the next
  // touch.
  touched_.reset();
  if (!ip || touches.empty()) return;
  // The highlight comes off whether or not the tap ends in a selection.
  if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setHighlighted(false);
  // The finger must still be on the row it went down on.
  auto now = indexPathForRowAtPoint(touches.front()->locationInView(sharedFromThis<View>()));
  if (now && *now == *ip) selectFromTouch(*ip);
}

void TableView::touchesCancelled(const TouchSet&, const EventRef&) {
  // A cancelled touch removes the highlight and never selects.
  if (touched_)
    if (auto it = visible_.find(*touched_); it != visible_.end()) it->second->setHighlighted(false);
  touched_.reset();
}

OBJC_REGISTER_NAMED(TableViewCell, "UITableViewCell", "UIView") {
  // reuseIdentifier and contentView are exposed to the runtime read-only; the other two are
  // read-write.
  detail::accessor(cls, "reuseIdentifier", &TableViewCell::reuseIdentifier);
  detail::accessor(cls, "selectionStyle", &TableViewCell::selectionStyle, &TableViewCell::setSelectionStyle);
  detail::accessor(cls, "accessoryType", &TableViewCell::accessoryType, &TableViewCell::setAccessoryType);
  detail::accessor(cls, "contentView", &TableViewCell::contentView);
}

OBJC_REGISTER_NAMED(TableView, "UITableView", "UIScrollView") {
  // Setting rowHeight through the runtime reloads the table just as the C++ setter does.
  detail::accessor(cls, "rowHeight", &TableView::rowHeight, &TableView::setRowHeight);
  detail::accessor(cls, "estimatedRowHeight", &TableView::estimatedRowHeight, &TableView::setEstimatedRowHeight);
  detail::accessor(cls, "separatorStyle", &TableView::separatorStyle, &TableView::setSeparatorStyle);
  detail::accessor(cls, "allowsSelection", &TableView::allowsSelection, &TableView::setAllowsSelection);
  detail::accessor(cls, "tableHeaderView", &TableView::tableHeaderView, &TableView::setTableHeaderView);
  detail::accessor(cls, "tableFooterView", &TableView::tableFooterView, &TableView::setTableFooterView);
}

}  // namespace ui
