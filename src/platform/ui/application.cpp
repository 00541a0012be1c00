/*
 * Keeps the one application object: its delegate, its windows and key window, its lifecycle state
 * and its background tasks. launch() runs the delegate's launch callback, posts the launch
 * notification, then drives the state to Active through setApplicationState().
 * setApplicationState() moves one step at a time through step(), which calls the delegate and
 * posts a notification for each adjacent transition. Windows register through the private hooks
 * that the Window friend uses. Rotation and memory warnings walk each window's chain of presented
 * view controllers, and most platform services go to Backend::current() or Device::shared().
 */
#include "platform/ui/application.h"

#include <algorithm>

#include "platform/ui/backend.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace flumora::ui {

Application& Application::shared() {
  static Application* app = new Application();  // lives as long as the process
  return *app;
}

void Application::launch(std::shared_ptr<ApplicationDelegate> delegate, const Dictionary& options) {
  delegate_ = std::move(delegate);
  if (delegate_ && delegate_->implements(ApplicationCallback::DidFinishLaunching)) {
    delegate_->didFinishLaunchingWithOptions(options);
  }
  NotificationCenter::defaultCenter().postNotificationName(
      UIApplicationDidFinishLaunchingNotification, this);
  // state_ starts as Inactive, so this is a single Inactive to Active step, and the delegate hears
  // DidBecomeActive only after the launch notification.
  setApplicationState(ApplicationState::Active);
}

void Application::terminate() {
  if (delegate_ && delegate_->implements(ApplicationCallback::WillTerminate))
    delegate_->applicationWillTerminate();
  NotificationCenter::defaultCenter().postNotificationName(UIApplicationWillTerminateNotification,
                                                           this);
}

void Application::addWindow(Window* w) { windows_.push_back(w); }

void Application::removeWindow(Window* w) {
  std::erase(windows_, w);
  // Once the key window is removed, windowArea() falls back to the device's screen size until
  // another window is made key.
  if (keyWindow_ == w) keyWindow_ = nullptr;
}

Rect Application::windowArea() const {
  if (keyWindow_) return keyWindow_->bounds();
  ScreenSize s = Device::shared().screenSize();
  return Rect(0, 0, s.width, s.height);
}

Rect Application::applicationFrame() const {
  Rect a = windowArea();
  // Landscape swaps the sides so the result stays in portrait coordinates: a 1024×768 area gives
  // Rect(0, 0, 768, 1024).
  if (isLandscape(statusBarOrientation())) return Rect(0, 0, a.height(), a.width());
  return Rect(0, 0, a.width(), a.height());
}

bool Application::openURL(std::string_view url) {
  // An empty URL is refused here without asking the backend.
  if (url.empty()) return false;
  return Backend::current().openURL(url);
}

bool Application::canOpenURL(std::string_view url) const {
  return Backend::current().canOpenURL(url);
}

// One step of the state machine, with its notification and delegate call.
void Application::step(ApplicationState to) {
  auto& nc = NotificationCenter::defaultCenter();
  ApplicationState from = state_;
  // state_ changes before the delegate and observers run, so they already read the new state from
  // applicationState().
  state_ = to;
  auto* d = delegate_.get();
  // Only these four adjacent transitions do anything; any other pair, such as Active to
  // Background, would post nothing, and setApplicationState() never asks for one.
  if (from == ApplicationState::Active && to == ApplicationState::Inactive) {
    if (d && d->implements(ApplicationCallback::WillResignActive)) d->applicationWillResignActive();
    nc.postNotificationName(UIApplicationWillResignActiveNotification, this);
  } else if (from == ApplicationState::Inactive && to == ApplicationState::Background) {
    if (d && d->implements(ApplicationCallback::DidEnterBackground))
      d->applicationDidEnterBackground();
    nc.postNotificationName(UIApplicationDidEnterBackgroundNotification, this);
  } else if (from == ApplicationState::Background && to == ApplicationState::Inactive) {
    if (d && d->implements(ApplicationCallback::WillEnterForeground))
      d->applicationWillEnterForeground();
    nc.postNotificationName(UIApplicationWillEnterForegroundNotification, this);
  } else if (from == ApplicationState::Inactive && to == ApplicationState::Active) {
    if (d && d->implements(ApplicationCallback::DidBecomeActive)) d->applicationDidBecomeActive();
    nc.postNotificationName(UIApplicationDidBecomeActiveNotification, this);
  }
}

void Application::setApplicationState(ApplicationState target) {
  // From Active or Background the first step always goes to Inactive, and from Inactive one step
  // reaches the target. So Active to Background runs WillResignActive and then DidEnterBackground,
  // and Background to Active runs WillEnterForeground and then DidBecomeActive.
  while (state_ != target) {
    if (state_ == ApplicationState::Active) {
      step(ApplicationState::Inactive);
    } else if (state_ == ApplicationState::Background) {
      step(ApplicationState::Inactive);
    } else {
      step(target);
    }
  }
}

bool Application::isStatusBarHidden() const { return Device::shared().statusBarHidden(); }

void Application::setStatusBarHidden(bool hidden, bool) {
  // The animated flag is ignored: the device flag changes at once.
  Device::shared().setStatusBarHidden(hidden);
}

InterfaceOrientation Application::statusBarOrientation() const {
  return Device::shared().statusBarOrientation();
}

void Application::setIdleTimerDisabled(bool disabled) {
  // Setting the same value again does not reach the backend.
  if (disabled == idleTimerDisabled_) return;
  idleTimerDisabled_ = disabled;
  Backend::current().setIdleTimerDisabled(disabled);
}

BackgroundTaskId Application::beginBackgroundTask(std::function<void()> expirationHandler) {
  // Ids start at 1, so the 0 returned here never names a real task.
  if (!multitasking_) return kInvalidBackgroundTask;
  BackgroundTaskId id = nextTask_++;
  // Only the first outstanding task holds the process; endBackgroundTask() releases it when the
  // last one goes. An unknown id erases nothing and changes nothing.
  if (tasks_.empty()) Backend::current().holdProcess(true);
  tasks_[id] = std::move(expirationHandler);
  return id;
}

void Application::endBackgroundTask(BackgroundTaskId id) {
  if (tasks_.erase(id) && tasks_.empty()) Backend::current().holdProcess(false);
}

void Application::expireBackgroundTasks() {
  // A handler usually ends its own task (or begins another): work on a copy.
  std::vector<std::pair<BackgroundTaskId, std::function<void()>>> pending(tasks_.begin(),
                                                                          tasks_.end());
  for (auto& [id, handler] : pending) {
    // Handlers run in id order. The count check skips tasks that an earlier handler already ended,
    // and tasks begun during the loop are not in the copy, so they do not run. A task whose
    // handler does not end it stays pending.
    if (handler && tasks_.count(id)) handler();
  }
}

void Application::deviceOrientationChanged(InterfaceOrientation o) {
  // A repeated orientation returns before the notification is posted.
  if (o == deviceOrientation_) return;
  deviceOrientation_ = o;
  // Read before the device orientation changes, so didRotate receives the orientation being left.
  InterfaceOrientation old = statusBarOrientation();
  ViewController* top = keyWindow_ ? keyWindow_->topViewController() : nullptr;
  // Rotation needs a top controller that accepts the new orientation and differs from the status
  // bar's. The notification below is posted either way.
  if (top && o != old && top->shouldAutorotateToInterfaceOrientation(o)) {
    // The chain is collected first and walked in three passes. Every controller hears willRotate
    // before any orientation changes, and didRotate only after all have changed.
    std::vector<ViewController*> chain;
    for (ViewController* c = keyWindow_->rootViewController().get(); c;
         c = c->presentedViewController()) {
      chain.push_back(c);
    }
    for (auto* c : chain)
      c->willRotateToInterfaceOrientation(o, statusBarOrientationAnimationDuration());
    Device::shared().setStatusBarOrientation(o);
    for (auto* c : chain) c->setOrientation(o);
    for (auto* c : chain) c->didRotateFromInterfaceOrientation(old);
  }
  NotificationCenter::defaultCenter().postNotificationName(UIDeviceOrientationDidChangeNotification,
                                                           nullptr);
}

static Dictionary keyboardInfo(Rect f) {
  // This is the {"x","y","w","h"} layout that observers read under UIKeyboardFrameEndUserInfoKey.
  Dictionary frame{{"x", f.x()}, {"y", f.y()}, {"w", f.width()}, {"h", f.height()}};
  Dictionary info;
  info.set(UIKeyboardFrameEndUserInfoKey, Value(std::move(frame)));
  return info;
}

void Application::keyboardWillShow(Rect frame) {
  NotificationCenter::defaultCenter().postNotificationName(UIKeyboardWillShowNotification, nullptr,
                                                           keyboardInfo(frame));
}

void Application::keyboardWillHide(Rect frame) {
  NotificationCenter::defaultCenter().postNotificationName(UIKeyboardWillHideNotification, nullptr,
                                                           keyboardInfo(frame));
}

void Application::receiveMemoryWarning() {
  std::vector<std::shared_ptr<ViewController>> all;
  for (Window* w : windows_) {
    // The shared_ptrs collected here keep every controller alive until all of them have been told.
    for (auto c = w->rootViewController(); c;) {
      all.push_back(c);
      ViewController* p = c->presentedViewController();
      // The chain stops when the presented controller can no longer be locked.
      c = p ? std::shared_ptr<ViewController>(p->weak_from_this().lock()) : nullptr;
    }
  }
  for (auto& c : all) c->didReceiveMemoryWarning();
}

void Application::playVibration() { Backend::current().playVibration(); }

}  // namespace flumora::ui
