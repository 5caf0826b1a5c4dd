/*
 * Attaches a refresh header, a footer and a reload callback to scroll views as associated objects,
 * keyed by the addresses of file-local chars. Setting a control swaps it in as the bottom subview
 * and sends change notifications around the store. The table and collection reload helpers reload
 * first, then pass the item count to the stored block.
 */
#include "ui/refresh/UIScrollViewZQRefresh.h"

#include "platform/runtime/AssociatedObjects.h"
#include "ui/refresh/ZQRefreshFooter.h"
#include "ui/refresh/ZQRefreshHeader.h"

namespace {

// Only the addresses of these matter: each one is a distinct association key.
char kHeaderKey;
char kFooterKey;
char kReloadDataBlockKey;

// The reload block as an object the scroll view can carry.
class ReloadDataBlockBox : public objc::Object {
 public:
  explicit ReloadDataBlockBox(UIScrollViewZQRefresh::ReloadDataBlock b) : block(std::move(b)) {}
  UIScrollViewZQRefresh::ReloadDataBlock block;
};

template <class T>
std::shared_ptr<T> held(const ui::ScrollView& scrollView, const void* key) {
  // Null when nothing is stored or when the stored object is not a T.
  return std::dynamic_pointer_cast<T>(objc::getAssociatedObject(scrollView, key).object());
}

// Changes the association between the will-change and did-change notifications of its key.
void associate(ui::ScrollView& scrollView, const char* key, const void* slot, const ns::Value& value,
               objc::AssociationPolicy policy) {
  // The previous value is read first so that observers get both the old and the new value.
  ns::Value old = objc::getAssociatedObject(scrollView, slot);
  scrollView.willChangeValueForKey(key, old);
  objc::setAssociatedObject(scrollView, slot, value, policy);
  scrollView.didChangeValueForKey(key, old, value);
}

template <class T>
void hold(ui::ScrollView& scrollView, const char* key, const void* slot, const std::shared_ptr<T>& control) {
  auto old = held<T>(scrollView, slot);
  // Setting the same control again does nothing, so it is not removed and added back.
  if (old == control) return;
  if (old) old->removeFromSuperview();
  // Index 0 puts the control behind the scroll view's other subviews.
  if (control) scrollView.insertSubviewAtIndex(control, 0);
  associate(scrollView, key, slot, control ? ns::Value(std::static_pointer_cast<objc::Object>(control)) : ns::Value(),
            objc::AssociationPolicy::Assign);
}

}  // namespace

void UIScrollViewZQRefresh::setZQ_header(ui::ScrollView& scrollView, const std::shared_ptr<ZQRefreshHeader>& header) {
  hold(scrollView, "ZQ_header", &kHeaderKey, header);
}

std::shared_ptr<ZQRefreshHeader> UIScrollViewZQRefresh::ZQ_header(const ui::ScrollView& scrollView) {
  return held<ZQRefreshHeader>(scrollView, &kHeaderKey);
}

void UIScrollViewZQRefresh::setZQ_footer(ui::ScrollView& scrollView, const std::shared_ptr<ZQRefreshFooter>& footer) {
  hold(scrollView, "ZQ_footer", &kFooterKey, footer);
}

std::shared_ptr<ZQRefreshFooter> UIScrollViewZQRefresh::ZQ_footer(const ui::ScrollView& scrollView) {
  return held<ZQRefreshFooter>(scrollView, &kFooterKey);
}

long UIScrollViewZQRefresh::ZQ_totalDataCount(ui::ScrollView& scrollView) {
  long total = 0;
  // Sums rows over every section of a table, or items over every section of a collection; any
  // other scroll view counts 0. Sections of 2, 0 and 5 rows give 7.
  if (auto* table = dynamic_cast<ui::TableView*>(&scrollView)) {
    for (long section = 0; section < table->numberOfSections(); ++section) total += table->numberOfRowsInSection(section);
  } else if (auto* collection = dynamic_cast<ui::CollectionView*>(&scrollView)) {
    for (long section = 0; section < collection->numberOfSections(); ++section)
      total += collection->numberOfItemsInSection(section);
  }
  return total;
}

void UIScrollViewZQRefresh::setZQ_reloadDataBlock(ui::ScrollView& scrollView, ReloadDataBlock block) {
  ns::Value box = block ? ns::Value(std::static_pointer_cast<objc::Object>(std::make_shared<ReloadDataBlockBox>(std::move(block))))
                        : ns::Value();
  // The association retains the box; a null block stores an empty value, which clears the slot.
  associate(scrollView, "ZQ_reloadDataBlock", &kReloadDataBlockKey, box, objc::AssociationPolicy::RetainNonatomic);
}

UIScrollViewZQRefresh::ReloadDataBlock UIScrollViewZQRefresh::ZQ_reloadDataBlock(const ui::ScrollView& scrollView) {
  auto box = std::dynamic_pointer_cast<ReloadDataBlockBox>(objc::getAssociatedObject(scrollView, &kReloadDataBlockKey).object());
  return box ? box->block : ReloadDataBlock();
}

void UIScrollViewZQRefresh::executeReloadDataBlock(ui::ScrollView& scrollView) {
  if (auto block = ZQ_reloadDataBlock(scrollView)) block(ZQ_totalDataCount(scrollView));
}

void UITableViewZQRefresh::ZQ_reloadData(ui::TableView& tableView) {
  // Reloading before the block runs lets the count reflect the new data.
  tableView.reloadData();
  UIScrollViewZQRefresh::executeReloadDataBlock(tableView);
}

void UICollectionViewZQRefresh::ZQ_reloadData(ui::CollectionView& collectionView) {
  collectionView.reloadData();
  UIScrollViewZQRefresh::executeReloadDataBlock(collectionView);
}
