// ui::TableView shows rows in sections, asking its data source for counts and cells and its
// delegate for heights and selection. Only the rows inside the visible bounds have cells; cells
// scrolled out go to a reuse pool under their reuse identifier. A tap on a row selects it (the
// delegate hears will-select, did-deselect of the old row and did-select), as a finger would.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace ui {

// Forward declarations let the shared-pointer aliases below be used before the classes are
// defined. Nib is only ever held through a shared_ptr, so its full definition is not needed here.
class TableView;
class TableViewCell;
class Nib;
using TableViewRef = std::shared_ptr<TableView>;
using TableViewCellRef = std::shared_ptr<TableViewCell>;

// A position in a sectioned list (rows of tables, items of collections).
struct IndexPath {
  // Both fields start at 0, so a default IndexPath is the first row of the first section.
  long section = 0;
  long row = 0;
  // Item and row are the same stored value, so table code and collection code can share one index
  // type.
  long item() const { return row; }
  // The arguments are passed as (row, section), but braced initialisation follows field order,
  // {section, row}. forRow(3, 1) gives section 1, row 3.
  static IndexPath forRow(long row, long section) { return {section, row}; }
  static IndexPath forItem(long item, long section) { return {section, item}; }
  bool operator==(const IndexPath&) const = default;
  // Orders by section first and then by row, so {0, 5} sorts before {1, 0}, and `visible_`
  // iterates rows in display order.
  bool operator<(const IndexPath& o) const { return section != o.section ? section < o.section : row < o.row; }
};

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewCellStyle { Default = 0, Value1, Value2, Subtitle };
enum class TableViewCellSelectionStyle { None = 0, Blue, Gray, Default };
enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine, SingleLineEtched };
enum class TableViewScrollPosition { None = 0, Top, Middle, Bottom };
// Automatic is 100 rather than following on from Middle, so code that converts integers to this
// enum cannot assume contiguous values.
enum class TableViewRowAnimation { Fade = 0, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };

class TableViewCell : public View {
 public:
  OBJC_CLASS(TableViewCell)
  TableViewCell() : TableViewCell(TableViewCellStyle::Default, "") {}
  TableViewCell(TableViewCellStyle style, std::string reuseIdentifier);

  TableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // Replaces the identifier that was given at construction.
  void setReuseIdentifierInternal(std::string id) { reuseIdentifier_ = std::move(id); }
  std::shared_ptr<View> contentView() const { return contentView_; }
  LabelRef textLabel();
  // Only the styles with a second line or value have a detail label.
  LabelRef detailTextLabel();
  ImageViewRef imageView();
  TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  // Changing the accessory type also schedules a layout pass, unlike changing the selection style
  // or the separator inset, which only store the new value.
  void setAccessoryType(TableViewCellAccessoryType t) { accessoryType_ = t; setNeedsLayout(); }
  ViewRef accessoryView() const { return accessoryView_; }
  void setAccessoryView(const ViewRef& v);
  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
  bool isSelected() const { return selected_; }
  // Virtual so subclasses can override it. The animated flag defaults to false.
  virtual void setSelected(bool selected, bool animated = false);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted, bool animated = false);
  ViewRef backgroundView() const { return backgroundView_; }
  void setBackgroundView(const ViewRef& v);
  ViewRef selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(const ViewRef& v);
  EdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(const EdgeInsets& e) { separatorInset_ = e; }

  // Called before the cell is handed out again.
  virtual void prepareForReuse() {}
  void layoutSubviews() override;

 private:
  void refreshBackground();
  TableViewCellStyle style_;
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  LabelRef textLabel_, detailTextLabel_;
  ImageViewRef imageView_;
  TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
  ViewRef accessoryView_, backgroundView_, selectedBackgroundView_;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
  bool selected_ = false, highlighted_ = false;
  EdgeInsets separatorInset_{0, 15, 0, 0};
};

// Implementations must answer the row count and the cell for each row. The section count defaults
// to 1 and both titles default to nullopt.
class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual long tableViewNumberOfRowsInSection(const TableViewRef& tableView, long section) = 0;
  virtual TableViewCellRef tableViewCellForRowAtIndexPath(const TableViewRef& tableView, const IndexPath& indexPath) = 0;
  virtual long numberOfSectionsInTableView(const TableViewRef& tableView) { return 1; }
  virtual std::optional<std::string> tableViewTitleForHeaderInSection(const TableViewRef& tableView, long section) {
    return std::nullopt;
  }
  virtual std::optional<std::string> tableViewTitleForFooterInSection(const TableViewRef& tableView, long section) {
    return std::nullopt;
  }
};

// Unimplemented answers (nullopt, nullptr) mean the table's own settings.
class TableViewDelegate : public ScrollViewDelegate {
 public:
  virtual std::optional<double> tableViewHeightForRowAtIndexPath(const TableViewRef& tableView, const IndexPath& indexPath) {
    return std::nullopt;
  }
  virtual std::optional<double> tableViewHeightForHeaderInSection(const TableViewRef& tableView, long section) {
    return std::nullopt;
  }
  virtual std::optional<double> tableViewHeightForFooterInSection(const TableViewRef& tableView, long section) {
    return std::nullopt;
  }
  // nullptr means no custom header view for the section. The footer method below behaves the same
  // way.
  virtual ViewRef tableViewViewForHeaderInSection(const TableViewRef& tableView, long section) { return nullptr; }
  virtual ViewRef tableViewViewForFooterInSection(const TableViewRef& tableView, long section) { return nullptr; }
  virtual void tableViewWillDisplayCell(const TableViewRef& tableView, const TableViewCellRef& cell, const IndexPath& indexPath) {}
  // By default every row can be highlighted.
  virtual bool tableViewShouldHighlightRowAtIndexPath(const TableViewRef& tableView, const IndexPath& indexPath) { return true; }
  // nullopt from an implementation refuses the selection; the default keeps the row.
  virtual std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(const TableViewRef& tableView, const IndexPath& indexPath) {
    // The result is an optional IndexPath rather than a bool, so an implementation can also return
    // some path other than the one it was given.
    return indexPath;
  }
  virtual void tableViewDidSelectRowAtIndexPath(const TableViewRef& tableView, const IndexPath& indexPath) {}
  virtual void tableViewDidDeselectRowAtIndexPath(const TableViewRef& tableView, const IndexPath& indexPath) {}
};

class TableView : public ScrollView {
 public:
  OBJC_CLASS(TableView)
  TableView() : TableView(cg::Rect(), TableViewStyle::Plain) {}
  explicit TableView(const cg::Rect& frame, TableViewStyle style = TableViewStyle::Plain);

  TableViewStyle style() const { return style_; }
  // Both the data source and the delegate are held as weak_ptr, so the table does not keep them
  // alive. Once their owner releases them, these getters return null.
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::shared_ptr<TableViewDataSource>& d);
  std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }
  void setDelegate(const std::shared_ptr<TableViewDelegate>& d);

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double h);
  double estimatedRowHeight() const { return estimatedRowHeight_; }
  // Only stores the value. It neither reloads nor affects `rowHeight_`.
  void setEstimatedRowHeight(double h) { estimatedRowHeight_ = h; }
  double sectionHeaderHeight() const { return sectionHeaderHeight_; }
  // Changing the default header or footer height reloads the whole table through reloadData.
  void setSectionHeaderHeight(double h) { sectionHeaderHeight_ = h; reloadData(); }
  double sectionFooterHeight() const { return sectionFooterHeight_; }
  void setSectionFooterHeight(double h) { sectionFooterHeight_ = h; reloadData(); }
  TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  // Separator settings only store the value and do not trigger a reload or redraw.
  void setSeparatorStyle(TableViewCellSeparatorStyle s) { separatorStyle_ = s; }
  ColorRef separatorColor() const { return separatorColor_; }
  void setSeparatorColor(const ColorRef& c) { separatorColor_ = c; }
  ViewRef tableHeaderView() const { return headerView_; }
  void setTableHeaderView(const ViewRef& v);
  ViewRef tableFooterView() const { return footerView_; }
  void setTableFooterView(const ViewRef& v);
  ViewRef backgroundView() const { return backgroundView_; }
  void setBackgroundView(const ViewRef& v);
  bool allowsSelection() const { return allowsSelection_; }
  // Toggling these flags does not change rows that are already in `selected_`.
  void setAllowsSelection(bool a) { allowsSelection_ = a; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool a) { allowsMultipleSelection_ = a; }

  // Cells for a reuse identifier: made by a runtime class name, a factory, or a nib.
  void registerClass(const std::string& className, const std::string& reuseIdentifier);
  // The factory receives the reuse identifier it is asked to build a cell for.
  void registerFactory(std::function<TableViewCellRef(const std::string& reuseIdentifier)> factory,
                       const std::string& reuseIdentifier);
  void registerNib(const std::shared_ptr<Nib>& nib, const std::string& reuseIdentifier);
  // A free cell of the identifier, or nullptr.
  TableViewCellRef dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier);
  // A free or new cell of a registered identifier; nullptr (logged) when none is registered.
  TableViewCellRef dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier, const IndexPath& indexPath);

  void reloadData();
  // These edit calls ignore both the index paths and the animation, and each reloads the whole
  // table. beginUpdates does nothing, so a batch reloads after every call and once more at
  // endUpdates.
  void reloadRowsAtIndexPaths(const std::vector<IndexPath>&, TableViewRowAnimation) { reloadData(); }
  void insertRowsAtIndexPaths(const std::vector<IndexPath>&, TableViewRowAnimation) { reloadData(); }
  void deleteRowsAtIndexPaths(const std::vector<IndexPath>&, TableViewRowAnimation) { reloadData(); }
  void reloadSections(const std::vector<long>&, TableViewRowAnimation) { reloadData(); }
  void beginUpdates() {}
  void endUpdates() { reloadData(); }

  long numberOfSections();
  long numberOfRowsInSection(long section);
  // The cell shown for a row, or nullptr when the row is not visible.
  TableViewCellRef cellForRowAtIndexPath(const IndexPath& indexPath);
  std::vector<TableViewCellRef> visibleCells();
  std::vector<IndexPath> indexPathsForVisibleRows();
  std::optional<IndexPath> indexPathForCell(const TableViewCellRef& cell);
  std::optional<IndexPath> indexPathForRowAtPoint(cg::Point point);
  cg::Rect rectForRowAtIndexPath(const IndexPath& indexPath);
  cg::Rect rectForSection(long section);
  cg::Rect rectForHeaderInSection(long section);

  // Takes an optional, so nullopt is a valid argument.
  void selectRowAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated, TableViewScrollPosition position);
  void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);
  std::optional<IndexPath> indexPathForSelectedRow() const;
  std::vector<IndexPath> indexPathsForSelectedRows() const;
  void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

  void layoutSubviews() override;
  void touchesBegan(const TouchSet& touches, const EventRef& event) override;
  void touchesEnded(const TouchSet& touches, const EventRef& event) override;
  void touchesCancelled(const TouchSet& touches, const EventRef& event) override;

 private:
  // Per-section cached geometry, with one entry in `rowHeights` for each row of the section.
  struct Section {
    double headerHeight = 0, footerHeight = 0;
    std::vector<double> rowHeights;
    double top = 0;  // y of the header
    ViewRef headerView, footerView;
    std::optional<std::string> headerTitle;
  };
  void computeMetrics();
  void ensureMetrics();
  TableViewCellRef makeCell(const IndexPath& indexPath);
  void enqueue(const TableViewCellRef& cell);
  void selectFromTouch(const IndexPath& indexPath);
  void layoutSectionViews();

  TableViewStyle style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> tableDelegate_;
  // Default heights: 44 for rows, 28 for section headers and footers. An estimated row height of 0
  // is the unset value.
  double rowHeight_ = 44;
  double estimatedRowHeight_ = 0;
  double sectionHeaderHeight_ = 28;
  double sectionFooterHeight_ = 28;
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
  ColorRef separatorColor_;
  ViewRef headerView_, footerView_, backgroundView_;
  bool allowsSelection_ = true, allowsMultipleSelection_ = false;
  // Keyed by reuse identifier, so each identifier holds at most one cell maker, whether it came
  // from a class, a factory or a nib.
  std::map<std::string, std::function<TableViewCellRef(const std::string&)>> registrations_;
  // Free cells waiting for reuse, grouped under their reuse identifier.
  std::map<std::string, std::vector<TableViewCellRef>> pool_;
  // The cells currently on screen, keyed by row. IndexPath's ordering keeps them sorted by section
  // and then by row.
  std::map<IndexPath, TableViewCellRef> visible_;
  std::vector<Section> sections_;
  // Tracks whether `sections_` holds current metrics. It starts out false.
  bool metricsValid_ = false;
  // A plain vector of selected paths, which is what indexPathsForSelectedRows returns from.
  std::vector<IndexPath> selected_;
  std::optional<IndexPath> touched_;
};

}  // namespace ui
