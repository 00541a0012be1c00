/*
 * Schedules the application's deferred calls, delayed calls and timers on GLib's default context
 * through a single custom GSource. Every call and timer lives in one queue ordered by deadline and
 * then by call id; `ids` maps each call id back to its queue key so one call can be cancelled
 * directly. GLib calls `prepare` and `check` to learn the wait until the earliest deadline, and
 * `dispatch` to run one pass. A pass runs every entry that was due and already queued when it
 * began. Objects handed to `keepUntilEndOfPass` are released when the innermost pass that received
 * them ends.
 */
#include "platform/core/run_loop.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/clock.h"

namespace flumora {

namespace {
using Key = std::pair<double, uint64_t>;  // deadline, sequence (the call id)

// One queued call. It holds either `fn` or `timer`; `target` and `name` are only used to match
// cancellations, and timers are never matched by them.
struct Entry {
  std::function<void()> fn;
  const void* target = nullptr;
  std::string name;
  TimerPtr timer;
};

// Shortest interval of a repeating timer, so that one cannot spin the loop.
constexpr double kMinRepeatInterval = 1e-4;
}  // namespace

// Queue state shared by the enqueue, cancel and dispatch paths, which may run on different threads
// under `mu`.
struct RunLoop::Impl {
  mutable std::mutex mu;  // guards queue, ids and nextSeq
  // Ordered by deadline, then by call id, so equal deadlines run in the order they were posted.
  std::map<Key, Entry> queue;
  std::unordered_map<uint64_t, Key> ids;
  uint64_t nextSeq = 1;

  // Each pass records the pool size on entry and releases only what was added after that mark, so
  // nested passes do not free their caller's objects.
  std::vector<std::shared_ptr<void>> pool;  // kept until the end of the pass
  int depth = 0;                            // passes in progress (nested)
  // A stack with one flag per active run(); quit() clears only the innermost one.
  std::vector<bool*> running;               // flags of nested run() calls
  GSource* source = nullptr;

  // Removes matching entries; returns them so they are destroyed unlocked.
  template <class Pred>
  std::vector<Entry> removeIf(Pred pred) {
    // The entries are moved out while `mu` is held and destroyed by the caller after the lock is
    // released. A captured object's destructor can then post or cancel calls without locking the
    // non-recursive mutex a second time.
    std::vector<Entry> removed;
    std::lock_guard lock(mu);
    for (auto it = queue.begin(); it != queue.end();) {
      if (pred(it->second)) {
        ids.erase(it->first.second);
        removed.push_back(std::move(it->second));
        it = queue.erase(it);
      } else {
        ++it;
      }
    }
    return removed;
  }
};

// The GSource through which the GLib loop runs our calls and timers.
struct RunLoopSourceAccess {
  struct Source {
    GSource base;
    RunLoop* loop;
  };

  // Reports whether the earliest entry is due and, when `timeout` is given, how long GLib may
  // block. It sets -1 (wait indefinitely) when the queue is empty, 0 when an entry is due, and
  // otherwise the wait in whole milliseconds rounded up. For example, 1.5 ms left gives 2. The cap
  // of 1e9 keeps the value within gint.
  static bool due(RunLoop* loop, gint* timeout) {
    const Clock& clock = currentClock();
    std::optional<double> next = loop->nextDeadline();
    if (timeout) *timeout = -1;
    if (!next) return false;
    double wait = *next - clock.monotonicSeconds();
    if (wait <= 0) {
      if (timeout) *timeout = 0;
      return true;
    }
    // Under a virtual clock only the test moves time; nothing to wait for.
    if (timeout && !clock.isVirtual()) *timeout = gint(std::min(std::ceil(wait * 1000), 1e9));
    return false;
  }
  static gboolean prepare(GSource* s, gint* timeout) {
    RunLoop* loop = reinterpret_cast<Source*>(s)->loop;
    // A loop driven by someone else (a toolkit's own main loop) ends its passes here.
    if (loop->impl_->depth == 0) loop->drainPoolTo(0);
    return due(loop, timeout);
  }
  static gboolean check(GSource* s) { return due(reinterpret_cast<Source*>(s)->loop, nullptr); }
  static gboolean dispatch(GSource* s, GSourceFunc, gpointer) {
    reinterpret_cast<Source*>(s)->loop->dispatchDue();
    return G_SOURCE_CONTINUE;
  }
  static GSourceFuncs funcs;
};
// Only prepare, check and dispatch are set. The source has no finalize step, because the loop it
// points to is never freed through it.
GSourceFuncs RunLoopSourceAccess::funcs = {RunLoopSourceAccess::prepare,
                                           RunLoopSourceAccess::check,
                                           RunLoopSourceAccess::dispatch,
                                           nullptr,
                                           nullptr,
                                           nullptr};

// Cancels the pending call by its id. For a repeating timer, fireTimer re-queues the timer under a
// fresh id before the callback runs, so an invalidate() made from inside the callback still
// removes the next firing.
void Timer::invalidate() {
  if (!valid_) return;
  valid_ = false;
  RunLoop::main().cancelCall(callId_);
  // Drops whatever the callback captured (often the timer's owner).
  std::function<void(Timer&)> dropped = std::move(fn_);
  fn_ = nullptr;
}

RunLoop& RunLoop::main() {
  // Never destroyed: sources and timers may outlive static destruction order.
  static RunLoop* loop = new RunLoop();
  return *loop;
}

// On Linux the main thread's thread id equals the process id.
bool RunLoop::isMainThread() { return gettid() == getpid(); }

RunLoop::RunLoop() : context_(g_main_context_default()), impl_(std::make_unique<Impl>()) {
  GSource* s = g_source_new(&RunLoopSourceAccess::funcs, sizeof(RunLoopSourceAccess::Source));
  reinterpret_cast<RunLoopSourceAccess::Source*>(s)->loop = this;
  g_source_set_priority(s, G_PRIORITY_DEFAULT);
  g_source_set_name(s, "flumora run loop");
  g_source_attach(s, context_);
  impl_->source = s;
}

RunLoop::~RunLoop() {
  g_source_destroy(impl_->source);
  g_source_unref(impl_->source);
}

RunLoop::CallId RunLoop::enqueue(double deadline, std::function<void()> fn, const void* target,
                                 std::string name, TimerPtr timer) {
  CallId id;
  {
    std::lock_guard lock(impl_->mu);
    id = impl_->nextSeq++;
    Key key{deadline, id};
    impl_->queue.emplace(key, Entry{std::move(fn), target, std::move(name), std::move(timer)});
    impl_->ids.emplace(id, key);
  }
  // Only another thread's post needs a wakeup. A post made on the main thread happens during a
  // pass, and GLib runs prepare again before it next blocks, which picks up the new deadline.
  if (!isMainThread()) g_main_context_wakeup(context_);
  return id;
}

RunLoop::CallId RunLoop::performAfterDelay(double delay, std::function<void()> fn,
                                           const void* target, std::string name) {
  // A negative delay is clamped to 0, so the call runs on the next pass.
  double deadline = currentClock().monotonicSeconds() + std::max(0.0, delay);
  return enqueue(deadline, std::move(fn), target, std::move(name), nullptr);
}

bool RunLoop::cancelCall(CallId id) {
  // Declared outside the locked block so that the call's captured state is destroyed after the
  // mutex is released.
  Entry removed;
  {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->ids.find(id);
    if (it == impl_->ids.end()) return false;
    auto q = impl_->queue.find(it->second);
    removed = std::move(q->second);
    impl_->queue.erase(q);
    impl_->ids.erase(it);
  }
  return true;
}

void RunLoop::cancelPreviousPerformRequests(const void* target) {
  if (!target) return;
  // Timers are excluded: they have no target, and they are cancelled only through
  // Timer::invalidate.
  impl_->removeIf([&](const Entry& e) { return !e.timer && e.target == target; });
}

void RunLoop::cancelPreviousPerformRequests(const void* target, std::string_view name) {
  if (!target) return;
  impl_->removeIf([&](const Entry& e) { return !e.timer && e.target == target && e.name == name; });
}

TimerPtr RunLoop::scheduleTimer(double interval, bool repeats, std::function<void(Timer&)> fn) {
  TimerPtr timer(new Timer());
  interval = std::max(0.0, interval);
  // A repeating interval below 1e-4 s is raised to it. A zero interval would otherwise re-queue
  // the timer as due on every pass.
  if (repeats) interval = std::max(interval, kMinRepeatInterval);
  timer->fn_ = std::move(fn);
  timer->interval_ = interval;
  timer->repeats_ = repeats;
  timer->fireTime_ = currentClock().monotonicSeconds() + interval;
  // The queue entry holds the TimerPtr, which keeps the timer alive until it fires or is
  // cancelled.
  timer->callId_ = enqueue(timer->fireTime_, {}, nullptr, {}, timer);
  return timer;
}

void RunLoop::fireTimer(const TimerPtr& timer) {
  if (!timer->valid_) return;
  // The copy keeps the callback alive during the call, even if the callback invalidates the timer
  // and clears `fn_`.
  std::function<void(Timer&)> fn = timer->fn_;  // the callback may invalidate the timer
  if (timer->repeats_) {
    double now = currentClock().monotonicSeconds();
    double next = timer->fireTime_ + timer->interval_;
    // For example, with interval 1, a due time of 10 and now at 12.5, the candidate 11 has already
    // passed, so the next firing is 13.5 and the missed firings at 11 and 12 are dropped.
    if (next <= now) next = now + timer->interval_;  // a late real loop skips missed firings
    timer->fireTime_ = next;
    timer->callId_ = enqueue(next, {}, nullptr, {}, timer);
  } else {
    timer->valid_ = false;
    timer->fn_ = nullptr;
  }
  if (fn) fn(*timer);
}

bool RunLoop::dispatchDue() {
  Impl& d = *impl_;
  ++d.depth;
  size_t mark = d.pool.size();
  double now = currentClock().monotonicSeconds();
  uint64_t limit;
  {
    std::lock_guard lock(d.mu);
    // Every id above `limit` was handed out after this point. Such calls stop the pass and wait
    // for the next one, so a callback that re-posts itself cannot keep a single pass running.
    limit = d.nextSeq - 1;  // calls posted while this pass runs wait for the next one
  }
  bool ran = false;
  for (;;) {
    Entry e;
    {
      std::lock_guard lock(d.mu);
      if (d.queue.empty()) break;
      auto it = d.queue.begin();
      // The queue is sorted, so the first entry that is not yet due, or that was posted during
      // this pass, ends the pass.
      if (it->first.first > now || it->first.second > limit) break;
      e = std::move(it->second);
      d.ids.erase(it->first.second);
      d.queue.erase(it);
    }
    ran = true;
    if (e.timer) {
      fireTimer(e.timer);
    } else if (e.fn) {
      e.fn();
    }
  }
  drainPoolTo(mark);
  --d.depth;
  return ran;
}

void RunLoop::drainPoolTo(size_t mark) {
  auto& pool = impl_->pool;
  while (pool.size() > mark) {
    std::vector<std::shared_ptr<void>> tail(std::make_move_iterator(pool.begin() + long(mark)),
                                            std::make_move_iterator(pool.end()));
    pool.resize(mark);
    // Releasing an object can run destructors that push new objects into the pool. The loop
    // repeats until nothing remains above `mark`.
    tail.clear();  // destructors may keep more objects; the loop releases those too
  }
}

void RunLoop::keepUntilEndOfPass(std::shared_ptr<void> object) {
  if (object) impl_->pool.push_back(std::move(object));
}

void RunLoop::performOnMainThreadAndWait(std::function<void()> fn) {
  if (isMainThread()) {
    fn();
    return;
  }
  // The job lives on the waiting thread's stack. That is valid because this function does not
  // return until the main thread has finished with it.
  struct Job {
    std::function<void()> fn;
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  } job;
  job.fn = std::move(fn);
  GSource* s = g_idle_source_new();
  g_source_set_priority(s, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      s,
      [](gpointer p) -> gboolean {
        Job* j = static_cast<Job*>(p);
        j->fn();
        // `done` is set under the job's mutex after fn has returned, so the waiter cannot miss the
        // notification.
        std::lock_guard lock(j->mu);
        j->done = true;
        j->cv.notify_all();
        return G_SOURCE_REMOVE;
      },
      &job, nullptr);
  g_source_attach(s, context_);
  // The context now holds the only reference; the idle source is removed after its single run.
  g_source_unref(s);
  std::unique_lock lock(job.mu);
  job.cv.wait(lock, [&] { return job.done; });
}

bool RunLoop::runOnce(bool mayBlock) {
  // The depth keeps prepare from draining the pool during this iteration. The pool is released
  // down to `mark` afterwards.
  ++impl_->depth;
  size_t mark = impl_->pool.size();
  bool dispatched = g_main_context_iteration(context_, mayBlock);
  drainPoolTo(mark);
  --impl_->depth;
  return dispatched;
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
  bool timedOut = false;
  // This is a GLib timeout on real time, so it ends the wait even when the process clock is
  // virtual. A negative timeout becomes 0 ms.
  GSource* t = g_timeout_source_new(guint(std::max(0.0, timeoutSeconds) * 1000));
  g_source_set_callback(
      t,
      [](gpointer p) -> gboolean {
        *static_cast<bool*>(p) = true;
        return G_SOURCE_REMOVE;
      },
      &timedOut, nullptr);
  g_source_attach(t, context_);
  while (!done() && !timedOut) runOnce(true);
  // The source is destroyed even when it never fired, so a later callback cannot write through the
  // address of `timedOut` once this frame is gone.
  g_source_destroy(t);
  g_source_unref(t);
  return done();
}

void RunLoop::run() {
  bool running = true;
  // The address of the local flag is pushed so that quit() can stop this particular call; nested
  // run() calls stack in the same way.
  impl_->running.push_back(&running);
  while (running) runOnce(true);
  impl_->running.pop_back();
}

void RunLoop::quit() {
  if (!impl_->running.empty()) *impl_->running.back() = false;
  // The wakeup makes a blocked g_main_context_iteration return, so the cleared flag is seen at
  // once.
  g_main_context_wakeup(context_);
}

std::optional<double> RunLoop::nextDeadline() const {
  std::lock_guard lock(impl_->mu);
  if (impl_->queue.empty()) return std::nullopt;
  return impl_->queue.begin()->first.first;
}

void RunLoop::runDuePass() { dispatchDue(); }

size_t RunLoop::pendingCount() const {
  std::lock_guard lock(impl_->mu);
  return impl_->queue.size();
}

// Keys contain the deadline, so the map is rebuilt with shifted keys; ids and timer fire times are
// updated to match. For example, with oldNow 100 and newNow 0, a deadline of 105 becomes 5. Call
// ids and their relative order do not change.
void RunLoop::rebase(double oldNow, double newNow) {
  double shift = newNow - oldNow;
  std::lock_guard lock(impl_->mu);
  std::map<Key, Entry> moved;
  for (auto& [key, entry] : impl_->queue) {
    Key k{key.first + shift, key.second};
    if (entry.timer) entry.timer->fireTime_ = k.first;
    impl_->ids[key.second] = k;
    moved.emplace(k, std::move(entry));
  }
  impl_->queue = std::move(moved);
}

}  // namespace flumora
