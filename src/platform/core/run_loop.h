#pragma once

// The main run loop: one loop on GLib's default main context, which the
// network and UI code attach their own sources to, so that every callback of
// the application arrives on the main thread. On top of GLib it offers calls
// deferred to a later pass, delayed calls that can be cancelled by target,
// timers, and objects kept alive until the end of the current pass. Its
// deadlines come from the process clock (clock.h), so tests drive them with
// virtual time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct _GMainContext GMainContext;

namespace flumora {

class RunLoop;

// A one-shot or repeating timer. The run loop keeps a valid timer alive; an
// invalidated timer never fires again and drops its callback.
class Timer {
 public:
  void invalidate();
  bool isValid() const { return valid_; }
  double interval() const { return interval_; }
  bool repeats() const { return repeats_; }
  // The monotonic time of the next firing.
  double fireTime() const { return fireTime_; }

 private:
  friend class RunLoop;
  Timer() = default;
  std::function<void(Timer&)> fn_;
  double interval_ = 0;
  double fireTime_ = 0;
  bool repeats_ = false;
  bool valid_ = true;
  uint64_t callId_ = 0;
};
using TimerPtr = std::shared_ptr<Timer>;

class RunLoop {
 public:
  using CallId = uint64_t;

  // The process's main run loop (on g_main_context_default()).
  static RunLoop& main();
  GMainContext* context() const { return context_; }
  // True on the process's main thread.
  static bool isMainThread();

  // Runs `fn` on a later pass, `delay` seconds from now; 0 means the next
  // pass. `target` and `name` identify the call for cancellation; `target` is
  // only compared, never dereferenced. Main thread only.
  CallId performAfterDelay(double delay, std::function<void()> fn, const void* target = nullptr,
                           std::string name = {});
  CallId performDeferred(std::function<void()> fn, const void* target = nullptr,
                         std::string name = {}) {
    return performAfterDelay(0, std::move(fn), target, std::move(name));
  }
  // Cancels one call; false when it already ran or was cancelled.
  bool cancelCall(CallId id);
  // Cancels every pending call aimed at `target`, or only those with `name`.
  void cancelPreviousPerformRequests(const void* target);
  void cancelPreviousPerformRequests(const void* target, std::string_view name);

  // A timer that first fires `interval` seconds from now (and then every
  // `interval` seconds when it repeats, counted from each due time).
  TimerPtr scheduleTimer(double interval, bool repeats, std::function<void(Timer&)> fn);

  // Keeps `object` alive until the end of the current pass of the loop.
  void keepUntilEndOfPass(std::shared_ptr<void> object);

  // Runs `fn` on the main thread and returns once it has run. On the main
  // thread it runs at once; from another thread it waits for the main loop.
  void performOnMainThreadAndWait(std::function<void()> fn);

  // One pass: dispatches whatever is ready (waiting for something to become
  // ready when `mayBlock`). Returns whether anything was dispatched.
  bool runOnce(bool mayBlock = false);
  // Runs passes until `done` returns true or `timeoutSeconds` of real time
  // have passed (even under a virtual clock); returns `done()`. `done` is
  // checked after each pass, so it should turn true through the loop's own
  // callbacks (a condition set elsewhere is seen at the next wake-up).
  bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
  // Runs until quit() (the application's main loop).
  void run();
  void quit();

  // The earliest deadline of the pending calls and timers, on the monotonic clock.
  std::optional<double> nextDeadline() const;
  // One pass over the calls and timers due now, without looking at other
  // sources of the context (how a virtual clock advances).
  void runDuePass();
  // Number of pending calls and valid timers.
  size_t pendingCount() const;

  // Shifts every pending deadline from one clock's time to another's, keeping
  // the remaining delays (used when a clock is installed).
  void rebase(double oldNow, double newNow);

  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

 private:
  struct Impl;
  friend struct RunLoopSourceAccess;
  RunLoop();
  ~RunLoop();
  CallId enqueue(double deadline, std::function<void()> fn, const void* target, std::string name,
                 TimerPtr timer);
  void fireTimer(const TimerPtr& timer);
  bool dispatchDue();
  void drainPoolTo(size_t mark);

  GMainContext* context_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace flumora
