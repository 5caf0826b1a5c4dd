// Sub-pages of the user center (web pages, the message list) slide in from the right over the
// container's panel and slide out again. A sub-page is given the block that takes it away; the
// opener uses openSubPage, and dismissSubPage is the usual remover.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/ViewController.h"

class ZQSubPage {
 public:
  using RemoveBlock = std::function<void(const ui::ViewControllerRef& page)>;
  // The panel of the container that sub-pages cover.
  static constexpr long kPanelTag = 1000;
  static constexpr double kSlide = 300;
  static constexpr double kDuration = 0.8;
  static constexpr double kDamping = 1.0;

  virtual ~ZQSubPage() = default;
  virtual void setRemoveBlock(RemoveBlock block) = 0;
  virtual const RemoveBlock& removeBlock() const = 0;

  // Puts the page over the panel of the opener's container, 300 pt to the right (it slides in
  // when it appears), with dismissSubPage as its remover. False when there is no panel.
  static bool openSubPage(const ui::ViewControllerRef& opener, const ui::ViewControllerRef& page);
  // Slides the page out and then removes its view and the controller.
  static void dismissSubPage(const ui::ViewControllerRef& page);
  // Slides the page's view to its place.
  static void slideIn(const ui::ViewControllerRef& page);
};
