// How a scroll view holds its refresh header and footer (inserted as its first subview, held
// without retaining: the subview list keeps them), how many rows or items a table or collection
// view shows, and the reload hook a footer installs, fired by ZQ_reloadData.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/CollectionView.h"
#include "platform/ui/TableView.h"

class ZQRefreshHeader;
class ZQRefreshFooter;

class UIScrollViewZQRefresh {
 public:
  using ReloadDataBlock = std::function<void(long totalDataCount)>;

  // A new header replaces (and removes) the held one; the same header again changes nothing;
  // nullptr removes the held one.
  static void setZQ_header(ui::ScrollView& scrollView, const std::shared_ptr<ZQRefreshHeader>& header);
  static std::shared_ptr<ZQRefreshHeader> ZQ_header(const ui::ScrollView& scrollView);
  static void setZQ_footer(ui::ScrollView& scrollView, const std::shared_ptr<ZQRefreshFooter>& footer);
  static std::shared_ptr<ZQRefreshFooter> ZQ_footer(const ui::ScrollView& scrollView);
  // Older names.
  static void setHeader(ui::ScrollView& s, const std::shared_ptr<ZQRefreshHeader>& h) { setZQ_header(s, h); }
  static std::shared_ptr<ZQRefreshHeader> header(const ui::ScrollView& s) { return ZQ_header(s); }
  static void setFooter(ui::ScrollView& s, const std::shared_ptr<ZQRefreshFooter>& f) { setZQ_footer(s, f); }
  static std::shared_ptr<ZQRefreshFooter> footer(const ui::ScrollView& s) { return ZQ_footer(s); }

  // Rows of every section of a table view, items of every section of a collection view; 0 for
  // any other scroll view.
  static long ZQ_totalDataCount(ui::ScrollView& scrollView);
  static void setZQ_reloadDataBlock(ui::ScrollView& scrollView, ReloadDataBlock block);
  static ReloadDataBlock ZQ_reloadDataBlock(const ui::ScrollView& scrollView);
  // Calls the stored block, if any, with the total count.
  static void executeReloadDataBlock(ui::ScrollView& scrollView);
};

// The views' own reloadData followed by the reload hook. A plain reloadData does not run it.
class UITableViewZQRefresh {
 public:
  static void ZQ_reloadData(ui::TableView& tableView);
};

class UICollectionViewZQRefresh {
 public:
  static void ZQ_reloadData(ui::CollectionView& collectionView);
};
