#pragma once

// The application delegate: after the launch pause it puts the main menu
// into the window and shows it.

#include <functional>
#include <memory>

#include "app/vantreo_view_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace flumora::app {

class VantreoAppDelegate : public ui::ApplicationDelegate {
 public:
  static constexpr double kLaunchPauseSeconds = 2.0;

  VantreoAppDelegate();

  const std::shared_ptr<ui::Window>& window() const { return window_; }
  void setWindow(std::shared_ptr<ui::Window> window) { window_ = std::move(window); }
  const std::shared_ptr<VantreoViewController>& viewController() const { return viewController_; }
  void setViewController(std::shared_ptr<VantreoViewController> c) {
    viewController_ = std::move(c);
  }

  bool didFinishLaunchingWithOptions(const Dictionary& options) override;
  void applicationDidEnterBackground() override {}

  // How the launch pause blocks (default: the thread sleeps); tests count it instead.
  using Pause = std::function<void(double seconds)>;
  static void setLaunchPause(Pause pause);

 private:
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<VantreoViewController> viewController_;
};

// The main interface: the layouts registered, a window the size of the
// screen and the main menu, connected to a new application delegate.
std::shared_ptr<VantreoAppDelegate> loadMainInterface();

}  // namespace flumora::app
