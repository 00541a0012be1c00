/*
 * Implements the simulated backend's hooks and the test Environment. Each new web engine takes the
 * backend's auto-finish and start-delay settings, URL requests are recorded and answered from
 * urlsOpen, and a window is on screen only while it is visible and not marked minimised.
 * Environment installs the backend, sets the device's screen and orientation and makes a key
 * window; its destructor undoes these steps and reinstalls the backend it replaced.
 */
#include "platform/sim/sim_backend.h"

#include "platform/core/device.h"
#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "platform/ui/visibility.h"

namespace flumora::sim {

std::unique_ptr<ui::WebEngine> SimBackend::createWebEngine(ui::WebEngineClient& client,
                                                           const ui::WebEngine*,
                                                           ui::WebContentSource) {
  auto e = std::make_unique<SimWebEngine>(client);
  // The settings are copied when the engine is made, so changing autoFinishLoads or loadStartDelay
  // later affects only engines made afterwards.
  e->setAutoFinish(autoFinishLoads);
  e->setStartDelay(loadStartDelay);
  return e;
}

bool SimBackend::openURL(std::string_view url) {
  // The URL is recorded even when urlsOpen refuses it.
  openedURLs.emplace_back(url);
  return urlsOpen;
}

bool SimBackend::canOpenURL(std::string_view) { return urlsOpen; }

bool SimBackend::isWindowOnScreen(const ui::Window& window) const {
  return window.isVisible() && !minimized_.count(&window);
}

void SimBackend::setWindowMinimized(const ui::Window& window, bool minimized) {
  if (minimized) {
    minimized_.insert(&window);
  } else {
    minimized_.erase(&window);
  }
  // Visibility watchers are told to recheck, since minimising changes isWindowOnScreen without
  // changing the window itself.
  ui::VisibilityWatch::invalidate();
}

Environment::Environment(ui::Size windowSize) : backend_(std::make_shared<SimBackend>()) {
  previous_ = ui::Backend::install(backend_);
  Device::shared().setScreenSize({windowSize.width, windowSize.height});
  Device::shared().setStatusBarOrientation(InterfaceOrientation::Portrait);
  window_ = std::make_shared<ui::Window>(ui::Rect(0, 0, windowSize.width, windowSize.height));
  window_->makeKeyAndVisible();
}

Environment::~Environment() {
  // visibleAlerts and visibleSheets return copies, so dismissing while iterating is allowed; index
  // -1 reports that no button was chosen.
  for (auto& a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(-1, false);
  for (auto& s : ui::ActionSheet::visibleSheets()) s->dismissWithClickedButtonIndex(-1, false);
  window_->setRootViewController(nullptr);
  window_.reset();
  ui::Application::shared().deviceOrientationChanged(InterfaceOrientation::Portrait);
  ui::Application::shared().setMultitaskingSupported(true);
  Device::shared().setStatusBarOrientation(InterfaceOrientation::Portrait);
  // The previous backend goes back last, after the alerts, the window and the device state have
  // been reset.
  ui::Backend::install(previous_);
}

}  // namespace flumora::sim
