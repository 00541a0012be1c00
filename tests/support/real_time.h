#pragma once
// Waiting in real time for what the real toolkit and web engine do, for the
// end-to-end tests: the main loop runs while the test waits.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/core/run_loop.h"
#include "platform/ui/web_view.h"

namespace flumora::testing {

inline constexpr double kWait = 30;  // seconds of real time before a wait fails

// Runs the main loop until `done` or the time is up; false on the time-out.
inline bool waitFor(const std::function<bool()>& done, double seconds = kWait) {
  return RunLoop::main().runUntil(done, seconds);
}

// Runs the main loop for `seconds`.
inline void settle(double seconds) {
  bool over = false;
  RunLoop::main().performAfterDelay(seconds, [&] { over = true; });
  waitFor([&] { return over; }, seconds + 5);
}

// The page's answer to `script`.
inline std::string evaluate(ui::WebView& web, const std::string& script) {
  std::optional<std::string> out;
  web.evaluateScript(script, [&](std::string r) { out = r; });
  EXPECT_TRUE(waitFor([&] { return out.has_value(); })) << script;
  return out.value_or("<no answer>");
}

}  // namespace flumora::testing
