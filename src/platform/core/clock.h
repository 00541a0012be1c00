#pragma once

// The process clock. Everything that asks "what time is it" or "how long has
// it been" reads it: the run loop's delayed calls and timers, timings, expiry
// dates. The application runs on real time; tests install a virtual clock and
// move it forward themselves, so long delays are exact and instant.

#include <memory>

namespace flumora {

// Seconds from 1970-01-01 to 2001-01-01 (UTC).
inline constexpr double kSeconds1970To2001 = 978307200.0;

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a clock that never jumps (arbitrary origin, positive).
  virtual double monotonicSeconds() const = 0;
  // Wall-clock time.
  virtual double secondsSince1970() const = 0;
  double secondsSince2001() const { return secondsSince1970() - kSeconds1970To2001; }
  virtual bool isVirtual() const { return false; }
};

class RealClock final : public Clock {
 public:
  double monotonicSeconds() const override;
  double secondsSince1970() const override;
};

// Time that moves only when told to. The wall clock moves with the monotonic one.
class VirtualClock final : public Clock {
 public:
  // Starts at a positive monotonic time, since 0 often means "not set".
  explicit VirtualClock(double monotonic = 1000.0, double since1970 = 1700000000.0)
      : monotonic_(monotonic), wallOffset_(since1970 - monotonic) {}

  double monotonicSeconds() const override { return monotonic_; }
  // Derived from the monotonic time, never accumulated step by step, so that
  // whole-second advances give whole-second wall times whatever deadlines the
  // clock stopped at on the way.
  double secondsSince1970() const override { return monotonic_ + wallOffset_; }
  bool isVirtual() const override { return true; }

  // Moves time forward by `seconds`, running every run-loop call and timer
  // that falls due on the way, in deadline order, with the clock set to each
  // deadline as it runs. advance(0) runs what is due now.
  void advance(double seconds);
  // Sets the clocks without running anything (for example to model a reboot,
  // after which the monotonic clock starts again lower).
  void setMonotonicSeconds(double s) {
    wallOffset_ += monotonic_ - s;
    monotonic_ = s;
  }
  void setSecondsSince1970(double s) { wallOffset_ = s - monotonic_; }

 private:
  void moveTo(double monotonic);
  double monotonic_;
  double wallOffset_;  // seconds since 1970 minus the monotonic time
};

// The clock of the process.
const Clock& currentClock();
// Installs `clock` (nullptr: a real clock) and returns the previous one. Calls
// and timers already queued on the run loop keep their remaining delays.
// Main thread only.
std::shared_ptr<Clock> installClock(std::shared_ptr<Clock> clock);

// Installs a virtual clock for the life of the object, then puts back the
// clock that was there before.
class ScopedVirtualClock {
 public:
  explicit ScopedVirtualClock(double monotonic = 1000.0, double since1970 = 1700000000.0);
  ~ScopedVirtualClock();
  ScopedVirtualClock(const ScopedVirtualClock&) = delete;
  ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;

  VirtualClock& operator*() { return *clock_; }
  VirtualClock* operator->() { return clock_.get(); }
  void advance(double seconds) { clock_->advance(seconds); }

 private:
  std::shared_ptr<VirtualClock> clock_;
  std::shared_ptr<Clock> previous_;
};

}  // namespace flumora
