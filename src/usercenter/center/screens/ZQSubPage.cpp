/*
 * Places a controller over the panel view (tag kPanelTag) of its opener's parent and animates it
 * in and out horizontally. openSubPage parks the view kSlide points to the right. slideIn, called
 * once the page appears, animates it back to identity. dismissSubPage animates it out again and
 * only then detaches the view and the controller.
 */
#include "usercenter/center/screens/ZQSubPage.h"

#include "platform/graphics/Geometry.h"
#include "platform/ui/View.h"

bool ZQSubPage::openSubPage(const ui::ViewControllerRef& opener, const ui::ViewControllerRef& page) {
  auto container = opener ? opener->parentViewController() : nullptr;
  auto host = container ? container->view()->viewWithTag(kPanelTag) : nullptr;
  if (!host || !page) return false;
  // A page that is not a ZQSubPage is shown all the same, without a remove block.
  if (auto sub = std::dynamic_pointer_cast<ZQSubPage>(page)) sub->setRemoveBlock(&ZQSubPage::dismissSubPage);
  page->view()->setFrame(host->bounds());
  page->view()->setTransform(cg::AffineTransform::makeTranslation(kSlide, 0));
  // A child first, so the page appears (and slides in) as its view joins the shown panel.
  container->addChildViewController(page);
  host->addSubview(page->view());
  return true;
}

void ZQSubPage::slideIn(const ui::ViewControllerRef& page) {
  std::weak_ptr<ui::ViewController> weakPage = page;
  // The page is captured weakly, so the animation does not keep a page that is already gone alive.
  ui::View::animateWithDuration(kDuration, 0, kDamping, 0, 0, [weakPage] {
    if (auto shown = weakPage.lock()) shown->view()->setTransform(cg::AffineTransform::identity());
  }, nullptr);
}

void ZQSubPage::dismissSubPage(const ui::ViewControllerRef& page) {
  if (!page) return;
  // The animation's completion keeps the page until it is removed.
  ui::View::animateWithDuration(kDuration, 0, kDamping, 0, 0, [page] {
    page->view()->setTransform(cg::AffineTransform::makeTranslation(kSlide, 0));
  }, [page](bool) {
    page->view()->removeFromSuperview();
    page->removeFromParentViewController();
  });
}
