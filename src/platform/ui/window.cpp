/*
 * Implements Window. A window registers with the application when built and leaves it when
 * destroyed. It installs the root controller's view, sending appearance callbacks only while it is
 * visible, and shows itself through the backend. makeKeyAndVisible makes the window key, shows it,
 * then shows alerts and sheets that were waiting for a window. Backend resizes update the frame,
 * the device's screen size and the interface orientation.
 */
#include "platform/ui/window.h"

#include <algorithm>

#include "platform/core/device.h"
#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/visibility.h"

namespace flumora::ui {

Window::Window(Rect frame) : View(frame) { Application::shared().addWindow(this); }

Window::~Window() {
  // Transitions are forgotten before the window leaves the application's list.
  ViewController::forgetTransitionsOf(this);
  Application::shared().removeWindow(this);
  // The subviews must not keep pointing here once the window is gone.
  for (auto& s : subviews()) s->setWindowRecursive(nullptr);
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  // Setting the same controller again does nothing, so its view is not removed and reinserted.
  if (controller == root_) return;
  // The old view is removed only if it still sits directly in this window. Disappear callbacks
  // bracket the removal only while the window is visible.
  if (root_ && root_->view_ && root_->view_->superview() == this) {
    if (visible_) root_->viewWillDisappear(false);
    root_->view_->removeFromSuperview();
    if (visible_) root_->viewDidDisappear(false);
  }
  root_ = std::move(controller);
  if (!root_) return;
  const ViewPtr& v = root_->view();
  // The new view fills the bounds and stretches with the window. It is inserted at index 0,
  // beneath any other subviews.
  v->setFrame(bounds());
  v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  root_->setOrientation(Application::shared().statusBarOrientation());
  if (visible_) root_->viewWillAppear(false);
  insertSubview(v, 0);
  if (visible_) root_->viewDidAppear(false);
}

void Window::makeKeyAndVisible() {
  Application::shared().makeKey(this);
  makeVisible();
  // What was shown while no window was key (the menu's first notice, loaded
  // before its window) appears now, over the screens.
  AlertView::showWaitingIn(*this);
  ActionSheet::showWaitingIn(*this);
}

void Window::makeVisible() {
  // The guard keeps a second call from sending appearance callbacks again. The order is:
  // will-appear, window pointers set down the tree, the backend shows the window, did-appear, then
  // visibility watchers are invalidated.
  if (!visible_) {
    visible_ = true;
    if (root_) root_->viewWillAppear(false);
    setWindowRecursive(this);
    Backend::current().showWindow(*this);
    if (root_) root_->viewDidAppear(false);
    VisibilityWatch::invalidate();
  }
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow() == this; }

// Follows the chain of presented controllers to its end. If the root presents A and A presents B,
// the result is B; with no root it is null.
ViewController* Window::topViewController() const {
  ViewController* top = root_.get();
  while (top && top->presentedViewController()) top = top->presentedViewController();
  return top;
}

void Window::resizeByBackend(Size size) {
  // The frame is set only on a real change of size. For example, 800x600 gives LandscapeRight,
  // while 600x800 or a square gives Portrait.
  if (size != bounds().size) setFrame(Rect(frame().origin, size));
  Device::shared().setScreenSize({size.width, size.height});
  Application::shared().deviceOrientationChanged(size.width > size.height
                                                     ? InterfaceOrientation::LandscapeRight
                                                     : InterfaceOrientation::Portrait);
}

}  // namespace flumora::ui
