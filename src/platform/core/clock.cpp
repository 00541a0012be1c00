#include "platform/core/clock.h"

#include <glib.h>

#include <algorithm>
#include <atomic>

#include "platform/core/assert.h"
#include "platform/core/log.h"
#include "platform/core/run_loop.h"

namespace flumora {

double RealClock::monotonicSeconds() const {
  // GLib's monotonic clock can start near zero at boot; keep it clear of the
  // "0 means not set" convention the callers use.
  return double(g_get_monotonic_time()) / 1e6 + 1.0;
}

double RealClock::secondsSince1970() const { return double(g_get_real_time()) / 1e6; }

namespace {
std::shared_ptr<Clock>& installed() {
  static std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
  return clock;
}
// Read without a lock from any thread; installClock() happens on the main thread in tests only.
std::atomic<const Clock*>& current() {
  static std::atomic<const Clock*> c{installed().get()};
  return c;
}
}  // namespace

const Clock& currentClock() { return *current().load(std::memory_order_acquire); }

std::shared_ptr<Clock> installClock(std::shared_ptr<Clock> clock) {
  if (!clock) clock = std::make_shared<RealClock>();
  double oldNow = currentClock().monotonicSeconds();
  std::shared_ptr<Clock> previous = installed();
  installed() = clock;
  current().store(clock.get(), std::memory_order_release);
  RunLoop::main().rebase(oldNow, clock->monotonicSeconds());
  return previous;
}

void VirtualClock::moveTo(double monotonic) { monotonic_ = monotonic; }

void VirtualClock::advance(double seconds) {
  FL_CHECK(&currentClock() == this, "VirtualClock::advance on a clock that is not installed");
  double target = monotonic_ + std::max(0.0, seconds);
  RunLoop& loop = RunLoop::main();
  // A call that keeps re-posting itself at the same instant would never let
  // time move on; give up on it rather than hang.
  int passesAtThisInstant = 0;
  for (;;) {
    std::optional<double> next = loop.nextDeadline();
    if (!next || *next > target) break;
    if (*next > monotonic_) {
      moveTo(*next);
      passesAtThisInstant = 0;
    }
    loop.runDuePass();
    if (++passesAtThisInstant > 100000) {
      logLine("VirtualClock: calls keep falling due at the same instant; stopped advancing");
      return;
    }
  }
  moveTo(target);
}

ScopedVirtualClock::ScopedVirtualClock(double monotonic, double since1970)
    : clock_(std::make_shared<VirtualClock>(monotonic, since1970)),
      previous_(installClock(clock_)) {}

ScopedVirtualClock::~ScopedVirtualClock() { installClock(previous_); }

}  // namespace flumora
