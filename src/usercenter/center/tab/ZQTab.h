// ZQTab is the segmented title strip of the user center's paging tabs: equal-width title buttons
// in a bordered box with thin dividers between them. The selected segment shows its own colours;
// a tap recolours every segment and tells the delegate which one was chosen.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

class ZQTab;

class ZQTabDelegate {
 public:
  virtual ~ZQTabDelegate() = default;
  virtual void tabDidSelectedItemNumber(ZQTab& tab, long index) = 0;
};

class ZQTab : public ui::View {
 public:
  OBJC_CLASS(ZQTab)
  // Segment buttons carry tags from this one up; dividers keep tag 0.
  static constexpr long kFirstSegmentTag = 1000;

  // initWithFrame:lineWidth:lineColor: — the only way to make one.
  static std::shared_ptr<ZQTab> create(const cg::Rect& frame, double lineWidth, const ui::ColorRef& lineColor);
  explicit ZQTab(const cg::Rect& frame) : ui::View(frame) {}

  // Builds one segment per title and the dividers between them. An empty list builds nothing.
  void setItemsWithTitle(const std::vector<std::string>& titles, const ui::ColorRef& normalItemColor,
                         const ui::ColorRef& selectItemColor, const ui::ColorRef& normalTitleColor,
                         const ui::ColorRef& selectTitleColor, double titleTextSize, long selectItemNumber);
  // A segment's tap: selects it and tells the delegate (also when it was selected already).
  void clickedButton(const std::shared_ptr<ui::Button>& sender);
  // Selects a segment without telling the delegate; an index without a segment selects none.
  void setTabStateIndex(unsigned long index);

  // Held weakly: a delegate that is gone is never called.
  void setDelegate(const std::shared_ptr<ZQTabDelegate>& delegate) { delegate_ = delegate; }
  std::shared_ptr<ZQTabDelegate> delegate() const { return delegate_.lock(); }

  double lineWidth() const { return lineWidth_; }
  ui::ColorRef lineColor() const { return lineColor_; }
  ui::ColorRef normalItemColor() const { return normalItemColor_; }
  ui::ColorRef selectItemColor() const { return selectItemColor_; }
  ui::ColorRef normalTitleColor() const { return normalTitleColor_; }
  ui::ColorRef selectTitleColor() const { return selectTitleColor_; }

 private:
  void selectSegmentWithTag(long tag);
  double lineWidth_ = 0;
  ui::ColorRef lineColor_, normalItemColor_, selectItemColor_, normalTitleColor_, selectTitleColor_;
  std::weak_ptr<ZQTabDelegate> delegate_;
};
