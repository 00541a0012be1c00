/*
 * Builds the application delegate with a screen-sized window and the main menu controller, then on
 * launch holds the launch picture for kLaunchPauseSeconds before putting that controller in the
 * window. loadMainInterface must run first so that didFinishLaunchingWithOptions has a window and
 * controller to show.
 */
#include "app/vantreo_app_delegate.h"

#include <chrono>
#include <thread>

#include "ads/screens/ad_view_controller_factory.h"
#include "app/layouts.h"
#include "platform/core/device.h"

namespace flumora::app {

namespace {

// One Pause for the whole process, shared by every delegate; while it is empty, the launch falls
// back to sleeping the thread.
VantreoAppDelegate::Pause& pauseSlot() {
  static VantreoAppDelegate::Pause pause;
  return pause;
}

}  // namespace

VantreoAppDelegate::VantreoAppDelegate()
    : ui::ApplicationDelegate({ui::ApplicationCallback::DidFinishLaunching,
                               ui::ApplicationCallback::DidEnterBackground}) {}

void VantreoAppDelegate::setLaunchPause(Pause pause) { pauseSlot() = std::move(pause); }

bool VantreoAppDelegate::didFinishLaunchingWithOptions(const Dictionary&) {
  // The launch picture stays up a moment before the menu shows.
  if (pauseSlot()) {
    pauseSlot()(kLaunchPauseSeconds);
  } else {
    std::this_thread::sleep_for(std::chrono::duration<double>(kLaunchPauseSeconds));
  }
  // A delegate without a window still reports a successful launch, but shows nothing.
  if (!window_) return true;
  window_->setBackgroundColor(ui::Color::black());
  window_->setRootViewController(viewController_);
  window_->makeKeyAndVisible();
  return true;
}

std::shared_ptr<VantreoAppDelegate> loadMainInterface() {
  registerAppLayouts();
  // Ads open their landing pages and web apps in these screens.
  AdViewControllerFactory::install();
  auto delegate = std::make_shared<VantreoAppDelegate>();
  ScreenSize s = Device::shared().screenSize();
  delegate->setWindow(std::make_shared<ui::Window>(ui::Rect(0, 0, s.width, s.height)));
  delegate->setViewController(std::make_shared<VantreoViewController>());
  return delegate;
}

}  // namespace flumora::app
