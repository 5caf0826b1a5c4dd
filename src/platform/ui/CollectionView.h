// ui::CollectionView shows items in sections placed by a layout object; the flow layout puts
// them in lines (rows when scrolling vertically) with spacings and section insets, sizes taken
// from the layout or its delegate. Cells are made for visible items only and reused, and a tap
// on an item selects it through the delegate.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"

namespace ui {

// Forward declarations let the shared-pointer aliases and the data source and delegate signatures
// below name these classes before they are defined.
class CollectionView;
class CollectionViewCell;
class CollectionViewLayout;
using CollectionViewRef = std::shared_ptr<CollectionView>;
using CollectionViewCellRef = std::shared_ptr<CollectionViewCell>;
using CollectionViewLayoutRef = std::shared_ptr<CollectionViewLayout>;

// The values are fixed at 0 and 1, so code that stores or receives the direction as a number maps
// the same way.
enum class CollectionViewScrollDirection { Vertical = 0, Horizontal = 1 };

// A frame paired with the index path it belongs to; layouts describe each item's placement with
// one of these.
struct CollectionViewLayoutAttributes {
  IndexPath indexPath;
  cg::Rect frame;
};

// Each cell has a content view and an optional background view, carries the reuse identifier it
// was made for, and holds its own selected and highlighted flags.
class CollectionViewCell : public View {
 public:
  OBJC_CLASS(CollectionViewCell)
  CollectionViewCell() : CollectionViewCell(cg::Rect()) {}
  explicit CollectionViewCell(const cg::Rect& frame);
  std::shared_ptr<View> contentView() const { return contentView_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // The string is taken by value and moved in, so passing a temporary costs no extra copy.
  void setReuseIdentifierInternal(std::string id) { reuseIdentifier_ = std::move(id); }
  bool isSelected() const { return selected_; }
  // isSelected reads only selected_, so an override that restyles the cell must still call this
  // base setter or the flag goes stale.
  virtual void setSelected(bool s) { selected_ = s; }
  bool isHighlighted() const { return highlighted_; }
  // As with setSelected, an override must call this base version to keep isHighlighted true to
  // what it set.
  virtual void setHighlighted(bool h) { highlighted_ = h; }
  ViewRef backgroundView() const { return backgroundView_; }
  void setBackgroundView(const ViewRef& v);
  // Empty by default, so subclasses only override it when a recycled cell has state to clear.
  virtual void prepareForReuse() {}
  void layoutSubviews() override;

 private:
  std::shared_ptr<View> contentView_;
  std::string reuseIdentifier_;
  ViewRef backgroundView_;
  bool selected_ = false, highlighted_ = false;
};

// Only the item count and the cell maker are pure virtual; the section count falls back to a
// single section.
class CollectionViewDataSource {
 public:
  virtual ~CollectionViewDataSource() = default;
  virtual long collectionViewNumberOfItemsInSection(const CollectionViewRef& view, long section) = 0;
  virtual CollectionViewCellRef collectionViewCellForItemAtIndexPath(const CollectionViewRef& view, const IndexPath& indexPath) = 0;
  virtual long numberOfSectionsInCollectionView(const CollectionViewRef& view) { return 1; }
};

// Every method has a default, so a delegate overrides only the questions it cares about.
class CollectionViewDelegate : public ScrollViewDelegate {
 public:
  // Returns true by default, so every item may be selected unless a delegate says otherwise.
  virtual bool collectionViewShouldSelectItemAtIndexPath(const CollectionViewRef& view, const IndexPath& indexPath) { return true; }
  virtual void collectionViewDidSelectItemAtIndexPath(const CollectionViewRef& view, const IndexPath& indexPath) {}
  virtual void collectionViewDidDeselectItemAtIndexPath(const CollectionViewRef& view, const IndexPath& indexPath) {}
  virtual void collectionViewWillDisplayCell(const CollectionViewRef& view, const CollectionViewCellRef& cell,
                                             const IndexPath& indexPath) {}
  // The flow layout's questions (unimplemented: the layout's own values).
  virtual std::optional<cg::Size> collectionViewLayoutSizeForItemAtIndexPath(const CollectionViewRef& view,
                                                                            const IndexPath& indexPath) {
    return std::nullopt;
  }
  virtual std::optional<EdgeInsets> collectionViewLayoutInsetForSectionAtIndex(const CollectionViewRef& view, long section) {
    return std::nullopt;
  }
  virtual std::optional<double> collectionViewLayoutMinimumLineSpacingForSectionAtIndex(const CollectionViewRef& view,
                                                                                       long section) {
    return std::nullopt;
  }
  virtual std::optional<double> collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(const CollectionViewRef& view,
                                                                                            long section) {
    return std::nullopt;
  }
};

// Base layout: prepareLayout and the content size do nothing useful here, and attributes_ holds
// computed placements for subclasses to fill.
class CollectionViewLayout : public objc::Object {
 public:
  OBJC_CLASS(CollectionViewLayout)
  virtual void prepareLayout() {}
  virtual cg::Size collectionViewContentSize() const { return {}; }
  virtual std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const cg::Rect& rect) const;
  virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const IndexPath& indexPath) const;
  void invalidateLayout();
  // Returns null before a view is set or after the view has been destroyed, so callers must check
  // the result.
  CollectionViewRef collectionView() const { return view_.lock(); }
  void setCollectionViewInternal(const CollectionViewRef& v) { view_ = v; }

 protected:
  // Protected so that subclasses can store the attributes they compute.
  std::vector<CollectionViewLayoutAttributes> attributes_;

 private:
  // Weak because the collection view holds its layout through a shared pointer; a strong pointer
  // back would form a cycle that is never freed.
  std::weak_ptr<CollectionView> view_;
};

// The public fields are the defaults for every item and section; a delegate answer, when present,
// replaces them.
class CollectionViewFlowLayout : public CollectionViewLayout {
 public:
  OBJC_CLASS(CollectionViewFlowLayout)
  cg::Size itemSize{50, 50};
  double minimumLineSpacing = 10;
  double minimumInteritemSpacing = 10;
  EdgeInsets sectionInset;
  CollectionViewScrollDirection scrollDirection = CollectionViewScrollDirection::Vertical;

  void prepareLayout() override;
  // contentSize_ is private, so prepareLayout is the only member that can write it; until it runs,
  // the size is zero.
  cg::Size collectionViewContentSize() const override { return contentSize_; }

 private:
  cg::Size contentSize_;
};

class CollectionView : public ScrollView {
 public:
  OBJC_CLASS(CollectionView)
  CollectionView() : CollectionView(cg::Rect(), std::make_shared<CollectionViewFlowLayout>()) {}
  CollectionView(const cg::Rect& frame, CollectionViewLayoutRef layout);

  CollectionViewLayoutRef collectionViewLayout() const { return layout_; }
  void setCollectionViewLayout(CollectionViewLayoutRef layout);
  // The data source is held weakly, so its owner must keep it alive; otherwise this returns null.
  std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::shared_ptr<CollectionViewDataSource>& d);
  // Also weak, and typed as a CollectionViewDelegate, which is also a ScrollViewDelegate.
  std::shared_ptr<CollectionViewDelegate> collectionDelegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<CollectionViewDelegate>& d);
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool a) { allowsSelection_ = a; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool a) { allowsMultipleSelection_ = a; }

  void registerClass(const std::string& className, const std::string& reuseIdentifier);
  void registerFactory(std::function<CollectionViewCellRef(const std::string&)> factory, const std::string& reuseIdentifier);
  CollectionViewCellRef dequeueReusableCellWithReuseIdentifier(const std::string& reuseIdentifier, const IndexPath& indexPath);

  void reloadData();
  long numberOfSections();
  long numberOfItemsInSection(long section);
  CollectionViewCellRef cellForItemAtIndexPath(const IndexPath& indexPath);
  std::vector<CollectionViewCellRef> visibleCells();
  std::vector<IndexPath> indexPathsForVisibleItems();
  std::optional<IndexPath> indexPathForItemAtPoint(cg::Point point);
  std::optional<IndexPath> indexPathForCell(const CollectionViewCellRef& cell);
  void selectItemAtIndexPath(const IndexPath& indexPath, bool animated);
  void deselectItemAtIndexPath(const IndexPath& indexPath, bool animated);
  // Returns a copy of selected_, in the order the entries are stored there.
  std::vector<IndexPath> indexPathsForSelectedItems() const { return selected_; }

  void layoutSubviews() override;
  void touchesBegan(const TouchSet& touches, const EventRef& event) override;
  void touchesEnded(const TouchSet& touches, const EventRef& event) override;
  void touchesCancelled(const TouchSet& touches, const EventRef& event) override;

 private:
  void ensureLayout();
  void enqueue(const CollectionViewCellRef& cell);
  CollectionViewLayoutRef layout_;
  std::weak_ptr<CollectionViewDataSource> dataSource_;
  std::weak_ptr<CollectionViewDelegate> delegate_;
  bool allowsSelection_ = true, allowsMultipleSelection_ = false;
  bool layoutValid_ = false;
  // Maps each reuse identifier to the function that makes a cell for it.
  std::map<std::string, std::function<CollectionViewCellRef(const std::string&)>> registrations_;
  // Spare cells waiting to be reused, one list for each reuse identifier.
  std::map<std::string, std::vector<CollectionViewCellRef>> pool_;
  // Cells currently on screen, ordered by IndexPath because std::map sorts its keys.
  std::map<IndexPath, CollectionViewCellRef> visible_;
  std::vector<IndexPath> selected_;
  // The item under the current touch, if there is one.
  std::optional<IndexPath> touched_;
};

}  // namespace ui
