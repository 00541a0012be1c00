#pragma once

// The application as the screens see it: its windows, its state and the
// notifications about it, opening URLs in other applications, the status bar,
// the idle timer, background tasks, rotation and the keyboard.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/delegate.h"
#include "platform/core/device.h"
#include "platform/core/notification_center.h"
#include "platform/ui/geometry.h"

namespace flumora::ui {

class Window;

inline constexpr std::string_view UIDeviceOrientationDidChangeNotification =
    "UIDeviceOrientationDidChangeNotification";
inline constexpr std::string_view UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr std::string_view UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
// Keyboard notifications carry the keyboard's final frame as {"x","y","w","h"}.
inline constexpr std::string_view UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";

// The platform's application state numbers.
enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

using BackgroundTaskId = unsigned long;
inline constexpr BackgroundTaskId kInvalidBackgroundTask = 0;

enum class ApplicationCallback {
  DidFinishLaunching,
  WillResignActive,
  DidEnterBackground,
  WillEnterForeground,
  DidBecomeActive,
  WillTerminate,
};

class ApplicationDelegate : public OptionalCallbacks<ApplicationCallback> {
 public:
  using OptionalCallbacks::OptionalCallbacks;
  virtual bool didFinishLaunchingWithOptions(const Dictionary& options) {
    (void)options;
    return true;
  }
  virtual void applicationWillResignActive() {}
  virtual void applicationDidEnterBackground() {}
  virtual void applicationWillEnterForeground() {}
  virtual void applicationDidBecomeActive() {}
  virtual void applicationWillTerminate() {}
};

class Application {
 public:
  static Application& shared();

  // Runs the delegate's launch, posts the launch notification and makes the
  // application active. The delegate is kept for the process's life.
  void launch(std::shared_ptr<ApplicationDelegate> delegate, const Dictionary& options = {});
  ApplicationDelegate* delegate() const { return delegate_.get(); }
  // Tells the delegate and posts the termination notification.
  void terminate();

  // Windows, in creation order; the key window is the one shown last.
  Window* keyWindow() const { return keyWindow_; }
  const std::vector<Window*>& windows() const { return windows_; }
  // The area the screens fill: the key window's bounds, or the device's screen size.
  Rect windowArea() const;
  // The screen area below the status bar, in portrait coordinates.
  Rect applicationFrame() const;

  // Asks the backend to open the URL in another application; false when none took it.
  bool openURL(std::string_view url);
  bool canOpenURL(std::string_view url) const;
  // True on this platform; tests switch it off to reach the code paths of
  // devices without background work.
  bool isMultitaskingSupported() const { return multitasking_; }
  void setMultitaskingSupported(bool supported) { multitasking_ = supported; }

  ApplicationState applicationState() const { return state_; }
  // The backend reports a new state; the notifications of each step between
  // the old and the new state are posted in order.
  void setApplicationState(ApplicationState state);

  bool isStatusBarHidden() const;
  void setStatusBarHidden(bool hidden, bool animated = false);
  InterfaceOrientation statusBarOrientation() const;
  double statusBarOrientationAnimationDuration() const { return 0.3; }

  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool disabled);

  BackgroundTaskId beginBackgroundTask(std::function<void()> expirationHandler = {});
  void endBackgroundTask(BackgroundTaskId id);
  size_t backgroundTaskCount() const { return tasks_.size(); }
  // The system's time for background work is up: every pending expiration
  // handler runs now (the desktop sets no limit; tests call this).
  void expireBackgroundTasks();

  // The backend reports the shape of the key window; the device orientation
  // follows it (landscape when wider than tall), and the screens on top
  // rotate when they accept it.
  void deviceOrientationChanged(InterfaceOrientation orientation);
  InterfaceOrientation deviceOrientation() const { return deviceOrientation_; }

  // The backend (or a test) reports the on-screen keyboard.
  void keyboardWillShow(Rect frame);
  void keyboardWillHide(Rect frame);

  // Memory pressure: every screen hears it.
  void receiveMemoryWarning();

  void playVibration();

 private:
  friend class Window;
  Application() = default;
  void addWindow(Window* w);
  void removeWindow(Window* w);
  void makeKey(Window* w) { keyWindow_ = w; }
  void step(ApplicationState to);

  std::shared_ptr<ApplicationDelegate> delegate_;
  std::vector<Window*> windows_;
  Window* keyWindow_ = nullptr;
  ApplicationState state_ = ApplicationState::Inactive;
  bool idleTimerDisabled_ = false;
  bool multitasking_ = true;
  InterfaceOrientation deviceOrientation_ = InterfaceOrientation::Portrait;
  BackgroundTaskId nextTask_ = 1;
  std::map<BackgroundTaskId, std::function<void()>> tasks_;
};

}  // namespace flumora::ui
