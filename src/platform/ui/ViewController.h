// ui::ViewController manages one screen: its view, made on first access (from a layout file when
// it has a nib or storyboard, else by loadView), the appearance callbacks as the view comes and
// goes, modal presentation and dismissal with completions, child controllers, its navigation item,
// and its answers about the status bar and rotation.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ns {
class Bundle;
}

namespace ui {

class ViewController;
class NavigationController;
class NavigationItem;
class Storyboard;
using ViewControllerRef = std::shared_ptr<ViewController>;

enum class ModalPresentationStyle {
  FullScreen = 0, PageSheet = 1, FormSheet = 2, CurrentContext = 3, Custom = 4, OverFullScreen = 5,
  OverCurrentContext = 6, Popover = 7, None = -1, Automatic = -2,
};
enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2, PartialCurl = 3 };

enum class InterfaceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };
using InterfaceOrientationMask = unsigned long;
inline constexpr InterfaceOrientationMask InterfaceOrientationMaskPortrait = 1 << 1;
inline constexpr InterfaceOrientationMask InterfaceOrientationMaskPortraitUpsideDown = 1 << 2;
inline constexpr InterfaceOrientationMask InterfaceOrientationMaskLandscapeRight = 1 << 3;
inline constexpr InterfaceOrientationMask InterfaceOrientationMaskLandscapeLeft = 1 << 4;
inline constexpr InterfaceOrientationMask InterfaceOrientationMaskLandscape =
    InterfaceOrientationMaskLandscapeLeft | InterfaceOrientationMaskLandscapeRight;
inline constexpr InterfaceOrientationMask InterfaceOrientationMaskAll =
    InterfaceOrientationMaskPortrait | InterfaceOrientationMaskPortraitUpsideDown | InterfaceOrientationMaskLandscape;
inline constexpr InterfaceOrientationMask InterfaceOrientationMaskAllButUpsideDown =
    InterfaceOrientationMaskPortrait | InterfaceOrientationMaskLandscape;

enum class StatusBarStyle { Default = 0, LightContent = 1, DarkContent = 3 };

inline constexpr unsigned RectEdgeNone = 0;
inline constexpr unsigned RectEdgeTop = 1 << 0;
inline constexpr unsigned RectEdgeLeft = 1 << 1;
inline constexpr unsigned RectEdgeBottom = 1 << 2;
inline constexpr unsigned RectEdgeRight = 1 << 3;
inline constexpr unsigned RectEdgeAll = 0xF;

// How far a controller's view is in appearing.
enum class AppearanceState { Disappeared = 0, Appearing, Appeared, Disappearing };

class ViewController : public Responder {
 public:
  OBJC_CLASS(ViewController)
  ViewController();
  // A controller whose view comes from the nib of that name in the bundle (main when null).
  ViewController(std::string nibName, std::shared_ptr<ns::Bundle> bundle);
  ~ViewController() override;

  // ---- the view ----
  ViewRef view();
  void setView(const ViewRef& view);
  bool isViewLoaded() const { return view_ != nullptr; }
  ViewRef viewIfLoaded() const { return view_; }
  void loadViewIfNeeded() { view(); }
  // Makes the view: from the nib when there is one, else a plain view of the screen's size.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) {}
  virtual void viewDidAppear(bool animated) {}
  virtual void viewWillDisappear(bool animated) {}
  virtual void viewDidDisappear(bool animated) {}
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}
  virtual void didReceiveMemoryWarning() {}
  virtual void awakeFromNib() {}

  const std::string& nibName() const { return nibName_; }
  std::shared_ptr<ns::Bundle> nibBundle() const { return nibBundle_; }
  std::shared_ptr<Storyboard> storyboard() const { return storyboard_; }
  const std::string& storyboardIdentifier() const { return storyboardIdentifier_; }
  // Internal: a controller made from a storyboard scene builds its view from the scene.
  void setStoryboardInternal(const std::shared_ptr<Storyboard>& s, std::string identifier) {
    storyboard_ = s;
    storyboardIdentifier_ = std::move(identifier);
  }

  // ---- title and navigation ----
  const std::string& title() const { return title_; }
  virtual void setTitle(const std::string& title);
  std::shared_ptr<NavigationItem> navigationItem();
  // The nearest navigation controller up the parent chain.
  std::shared_ptr<NavigationController> navigationController() const;

  // ---- children ----
  ViewControllerRef parentViewController() const { return parent_.lock(); }
  const std::vector<ViewControllerRef>& childViewControllers() const { return children_; }
  void addChildViewController(const ViewControllerRef& child);
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(const ViewControllerRef& parent) {}
  virtual void didMoveToParentViewController(const ViewControllerRef& parent) {}
  bool isMovingToParentViewController() const { return movingToParent_; }
  bool isMovingFromParentViewController() const { return movingFromParent_; }

  // ---- presentation ----
  using Completion = std::function<void()>;
  void presentViewController(const ViewControllerRef& controller, bool animated, Completion completion = nullptr);
  void dismissViewControllerAnimated(bool animated, Completion completion = nullptr);
  ViewControllerRef presentedViewController() const { return presented_; }
  ViewControllerRef presentingViewController() const;
  ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle s) { presentationStyle_ = s; }
  ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
  void setModalTransitionStyle(ModalTransitionStyle s) { transitionStyle_ = s; }
  bool definesPresentationContext() const { return definesContext_; }
  void setDefinesPresentationContext(bool d) { definesContext_ = d; }
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }

  // ---- appearance ----
  void beginAppearanceTransition(bool isAppearing, bool animated);
  void endAppearanceTransition();
  AppearanceState appearanceState() const { return appearance_; }
  virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
  // Containers that send their children's appearance callbacks themselves answer true.
  virtual bool managesChildAppearance() const { return false; }

  // ---- status bar and rotation ----
  virtual bool prefersStatusBarHidden() const { return false; }
  virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
  virtual ViewControllerRef childViewControllerForStatusBarHidden() const { return nullptr; }
  virtual ViewControllerRef childViewControllerForStatusBarStyle() const { return nullptr; }
  void setNeedsStatusBarAppearanceUpdate();
  virtual bool shouldAutorotate() const { return true; }
  virtual InterfaceOrientationMask supportedInterfaceOrientations() const { return InterfaceOrientationMaskAllButUpsideDown; }
  virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() const { return InterfaceOrientation::Portrait; }

  // ---- layout settings ----
  unsigned edgesForExtendedLayout() const { return edgesForExtendedLayout_; }
  void setEdgesForExtendedLayout(unsigned e) { edgesForExtendedLayout_ = e; }
  bool automaticallyAdjustsScrollViewInsets() const { return adjustsInsets_; }
  void setAutomaticallyAdjustsScrollViewInsets(bool a) { adjustsInsets_ = a; }
  bool extendedLayoutIncludesOpaqueBars() const { return includesOpaqueBars_; }
  void setExtendedLayoutIncludesOpaqueBars(bool i) { includesOpaqueBars_ = i; }
  cg::Size preferredContentSize() const { return preferredContentSize_; }
  void setPreferredContentSize(cg::Size s) { preferredContentSize_ = s; }
  bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
  void setHidesBottomBarWhenPushed(bool h) { hidesBottomBar_ = h; }
  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing, bool animated) { editing_ = editing; }

  ResponderRef nextResponder() const override;
  std::string description() const override;

  // Internal: the view moved into or out of a window (child appearance follows it).
  void viewDidMoveToWindowInternal(bool inWindow);
  // Internal: links set by containers.
  void setParentInternal(const ViewControllerRef& parent) { parent_ = parent; }
  void setMovingInternal(bool toParent, bool fromParent) {
    movingToParent_ = toParent;
    movingFromParent_ = fromParent;
  }

 protected:
  // Hands a presented controller's view its frame in the window (full screen by default).
  virtual cg::Rect frameForPresentedView(const ViewControllerRef& presented, const cg::Rect& windowBounds) const {
    return windowBounds;
  }

 private:
  void finishPresentation(const ViewControllerRef& presented, bool animated, Completion completion,
                          const ViewRef& presenterView, bool removesPresenter);
  void dismissPresented(bool animated, Completion completion);
  void restorePresenterView(const ViewRef& container, const ViewRef& presentedView);
  std::vector<ViewControllerRef> appearanceChildren() const;

  ViewRef view_;
  std::string nibName_;
  std::shared_ptr<ns::Bundle> nibBundle_;
  std::shared_ptr<Storyboard> storyboard_;
  std::string storyboardIdentifier_;
  std::string title_;
  std::shared_ptr<NavigationItem> navigationItem_;
  std::weak_ptr<ViewController> parent_;
  std::vector<ViewControllerRef> children_;
  ViewControllerRef presented_;
  std::weak_ptr<ViewController> presenting_;
  ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
  ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
  bool definesContext_ = false;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  bool movingToParent_ = false;
  bool movingFromParent_ = false;
  AppearanceState appearance_ = AppearanceState::Disappeared;
  bool appearanceAnimated_ = false;
  unsigned edgesForExtendedLayout_ = RectEdgeAll;
  bool adjustsInsets_ = true;
  bool includesOpaqueBars_ = false;
  cg::Size preferredContentSize_;
  bool hidesBottomBar_ = false;
  bool editing_ = false;
  bool presenterViewRemoved_ = false;
  // The end of this controller's presentation, run by its animation or first by a dismissal.
  std::vector<Completion> afterPresentation_;
  // Completions of dismissals asked while this controller was already leaving, run once it has.
  std::vector<Completion> afterDismissal_;
  // Where a full-screen presentation took this controller's view from: its superview and the
  // siblings next to it then, so it goes back to the same place among the views there now.
  std::weak_ptr<View> removedPresenterSuperview_;
  std::weak_ptr<View> removedPresenterBelow_;
  std::weak_ptr<View> removedPresenterAbove_;
  bool removedPresenterAtBottom_ = false;
};

}  // namespace ui
