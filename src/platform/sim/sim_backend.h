#pragma once

// The deterministic backend of the tests: nothing is drawn, web engines are
// driven by the test, URLs handed to the desktop are recorded.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/sim/sim_web_engine.h"
#include "platform/ui/backend.h"
#include "platform/ui/window.h"

namespace flumora::sim {

class SimBackend final : public ui::Backend {
 public:
  std::unique_ptr<ui::WebEngine> createWebEngine(ui::WebEngineClient& client,
                                                 const ui::WebEngine* related,
                                                 ui::WebContentSource source) override;
  bool openURL(std::string_view url) override;
  bool canOpenURL(std::string_view url) override;
  void setIdleTimerDisabled(bool disabled) override { idleTimerDisabled = disabled; }
  void playVibration() override { ++vibrations; }
  void holdProcess(bool hold) override { processHeld = hold; }
  bool isWindowOnScreen(const ui::Window& window) const override;

  // The desktop minimises or restores a window (the application's state is
  // the test's to set).
  void setWindowMinimized(const ui::Window& window, bool minimized);

  // What the application asked of the desktop.
  std::vector<std::string> openedURLs;
  // The answer to openURL and canOpenURL.
  bool urlsOpen = true;
  bool idleTimerDisabled = false;
  int vibrations = 0;
  bool processHeld = false;
  // New web engines finish their loads by themselves.
  bool autoFinishLoads = false;
  // New web engines report a load's start this many seconds late, as an
  // engine whose page process is slow to come up.
  double loadStartDelay = 0;

 private:
  std::set<const ui::Window*> minimized_;
};

// A test's world: the simulated backend, a virtual clock and a phone-sized
// key window, all put back as they were afterwards.
class Environment {
 public:
  explicit Environment(ui::Size windowSize = {320, 480});
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  SimBackend& backend() { return *backend_; }
  ui::Window& window() { return *window_; }
  // Moves virtual time on, running what falls due.
  void advance(double seconds) { clock_.advance(seconds); }
  // Runs what is due now (deferred calls included).
  void runPending() { clock_.advance(0); }

 private:
  std::shared_ptr<SimBackend> backend_;
  std::shared_ptr<ui::Backend> previous_;
  ScopedVirtualClock clock_;
  std::shared_ptr<ui::Window> window_;
};

}  // namespace flumora::sim
