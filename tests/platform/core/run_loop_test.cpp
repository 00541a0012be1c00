/*
 * Drives RunLoop::main() through deferred and delayed calls, timers, objects kept for a pass and
 * calls from other threads. Most tests run under a ScopedVirtualClock, whose advance runs every
 * call that falls due, with the clock reading each call's own deadline while it runs. Calls can be
 * cancelled by returned id or by target and name. Timers repeat or fire once, and invalidate ends
 * them and releases their callbacks. runUntil waits on a condition with a real-time limit even
 * when time is virtual.
 */
#include "platform/core/run_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/clock.h"

using namespace flumora;

namespace {

class RunLoopTest : public ::testing::Test {
 protected:
  // Every test takes the loop from RunLoop::main() rather than making its own, so a call left
  // queued could run during a later test. TearDown fails the test that leaves one.
  void TearDown() override { EXPECT_EQ(loop.pendingCount(), 0u) << "a test left calls queued"; }
  RunLoop& loop = RunLoop::main();
  // Monotonic time starts at 1000 s and wall-clock time at 1700000000 s since 1970. The expected
  // times below are offsets from these.
  ScopedVirtualClock clock{1000.0, 1700000000.0};
};

TEST_F(RunLoopTest, DelayedCallsRunInDeadlineOrderWithTheClockAtEachDeadline) {
  std::vector<std::pair<std::string, double>> ran;
  auto record = [&](std::string what) {
    return [&ran, what] { ran.emplace_back(what, currentClock().monotonicSeconds()); };
  };
  // Deadlines are 87400 for this call, 1002 for the next, 1000.3 for the retry and 1002 again for
  // the last.
  loop.performAfterDelay(86400, record("day"));
  loop.performAfterDelay(2.0, record("two"));
  loop.performAfterDelay(0.3, record("retry"));
  loop.performAfterDelay(2.0, record("two again"));  // same deadline: posting order

  // Moving to 1001 runs only the call due at 1000.3. Afterwards the clock reads 1001 again, not
  // that deadline.
  clock.advance(1.0);
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(currentClock().monotonicSeconds(), 1001.0);
  // The remaining 86399 s reach 87400. Both calls due at 1002 run there, in the order they were
  // posted, and the day call runs last.
  clock.advance(86399.0);
  std::vector<std::pair<std::string, double>> expected = {
      {"retry", 1000.3}, {"two", 1002.0}, {"two again", 1002.0}, {"day", 87400.0}};
  EXPECT_EQ(ran, expected);
  // Wall-clock time moves with the monotonic clock, in both epochs.
  EXPECT_EQ(currentClock().secondsSince1970(), 1700000000.0 + 86400.0);
  // 978307200 s separate the two epochs, so the 2001-based reading is the 1970-based one minus
  // that.
  EXPECT_EQ(currentClock().secondsSince2001(), 1700000000.0 + 86400.0 - 978307200.0);
}

TEST_F(RunLoopTest, ZeroDelayMeansTheNextPassNotThisOne) {
  std::vector<std::string> ran;
  loop.performDeferred([&] {
    ran.push_back("a");
    // A call deferred from inside a pass waits for the next pass, so c comes one runDuePass after
    // a and b.
    loop.performDeferred([&] { ran.push_back("c"); });
  });
  loop.performDeferred([&] { ran.push_back("b"); });
  EXPECT_TRUE(ran.empty());  // posting never runs anything
  loop.runDuePass();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
  loop.runDuePass();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  // advance(0) runs everything due now, chains of deferred calls included.
  loop.performDeferred([&] { loop.performDeferred([&] { ran.push_back("d"); }); });
  clock.advance(0);
  EXPECT_EQ(ran.back(), "d");
}

TEST_F(RunLoopTest, CancellationByIdTargetAndName) {
  int a = 0, b = 0;
  std::vector<std::string> ran;
  auto post = [&](const void* target, std::string name) {
    std::string label = (target == &a ? "a:" : "b:") + name;
    return loop.performAfterDelay(
        1.0, [&ran, label] { ran.push_back(label); }, target, name);
  };
  post(&a, "cleanup");
  post(&a, "reload");
  post(&a, "reload");
  post(&b, "reload");
  RunLoop::CallId id = post(&b, "cleanup");

  // Both of a's reload calls go; a's cleanup and b's reload are untouched.
  loop.cancelPreviousPerformRequests(&a, "reload");
  EXPECT_TRUE(loop.cancelCall(id));
  // The id no longer names a pending call, so a second cancel reports false.
  EXPECT_FALSE(loop.cancelCall(id));
  clock.advance(1.0);
  EXPECT_EQ(ran, (std::vector<std::string>{"a:cleanup", "b:reload"}));

  post(&a, "x");
  post(&a, "y");
  post(&b, "z");
  // With no name, every pending call of target a is cancelled, so only b:z runs and ran grows from
  // 2 to 3 entries.
  loop.cancelPreviousPerformRequests(&a);
  loop.cancelPreviousPerformRequests(nullptr);  // no target: cancels nothing
  clock.advance(1.0);
  EXPECT_EQ(ran.back(), "b:z");
  EXPECT_EQ(ran.size(), 3u);
}

TEST_F(RunLoopTest, TimersFireOnScheduleAndStopWhenInvalidated) {
  std::vector<double> ticks;
  TimerPtr repeating = loop.scheduleTimer(2.5, true, [&](Timer& t) {
    ticks.push_back(currentClock().monotonicSeconds());
    // Invalidating from inside its own callback stops the repeating timer after the fourth tick.
    if (ticks.size() == 4) t.invalidate();
  });
  int oneShot = 0;
  TimerPtr once = loop.scheduleTimer(3.0, false, [&](Timer&) { ++oneShot; });
  EXPECT_EQ(once->fireTime(), 1003.0);
  clock.advance(100.0);
  // A 2.5 s interval from 1000 gives ticks at 1002.5, 1005, 1007.5 and 1010; without the
  // invalidate the 100 s advance would give forty.
  EXPECT_EQ(ticks, (std::vector<double>{1002.5, 1005.0, 1007.5, 1010.0}));
  EXPECT_FALSE(repeating->isValid());
  EXPECT_EQ(oneShot, 1);
  // A one-shot timer turns invalid once it has fired.
  EXPECT_FALSE(once->isValid());

  // Invalidating from outside stops it and releases what the callback held.
  auto owner = std::make_shared<int>(7);
  std::weak_ptr<int> watch = owner;
  TimerPtr t = loop.scheduleTimer(1.0, true, [owner](Timer&) {});
  owner.reset();
  clock.advance(5.0);
  // The timer still holds its callback, and with it the copied owner, through five ticks.
  // invalidate drops the callback and so the last reference.
  EXPECT_FALSE(watch.expired());
  t->invalidate();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(RunLoopTest, KeptObjectsLiveUntilTheEndOfThePass) {
  std::weak_ptr<int> watch;
  bool aliveLaterInPass = false;
  loop.performDeferred([&] {
    auto obj = std::make_shared<int>(1);
    watch = obj;
    // obj would die at the end of this lambda. Kept here, it lasts until the pass ends, so the
    // next deferred call in the same pass still sees it.
    loop.keepUntilEndOfPass(obj);
  });
  loop.performDeferred([&] { aliveLaterInPass = !watch.expired(); });
  loop.runDuePass();
  EXPECT_TRUE(aliveLaterInPass);
  // Once runDuePass has returned, the kept reference is gone.
  EXPECT_TRUE(watch.expired());

  // The same through GLib sources of the shared context (as network callbacks
  // arrive): two ready idle sources are dispatched in one pass.
  struct Probe {
    std::weak_ptr<int> watch;
    bool seenAlive = false, done = false;
  } probe;
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto obj = std::make_shared<int>(2);
        static_cast<Probe*>(p)->watch = obj;
        RunLoop::main().keepUntilEndOfPass(obj);
        return G_SOURCE_REMOVE;
      },
      &probe);
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* probe = static_cast<Probe*>(p);
        probe->seenAlive = !probe->watch.expired();
        probe->done = true;
        return G_SOURCE_REMOVE;
      },
      &probe);
  // The limit is 2 s of real time. seenAlive shows that the object kept by the first idle source
  // survived into the second source of the same pass.
  EXPECT_TRUE(loop.runUntil([&] { return probe.done; }, 2.0));
  EXPECT_TRUE(probe.seenAlive);
  EXPECT_TRUE(probe.watch.expired());
}

TEST_F(RunLoopTest, RunUntilTimesOutInRealTimeUnderAVirtualClock) {
  loop.performAfterDelay(
      10.0, [] {}, this);
  gint64 start = g_get_monotonic_time();
  // The only pending call is 10 virtual seconds away and the condition never holds, so runUntil
  // gives up after 0.05 s of real time. That time is measured in microseconds with GLib's
  // monotonic clock, and the check accepts 40000 or more.
  EXPECT_FALSE(loop.runUntil([] { return false; }, 0.05));
  EXPECT_GE(g_get_monotonic_time() - start, 40000);
  EXPECT_EQ(loop.pendingCount(), 1u);  // virtual time did not move
  // Removes the call posted with this as target so TearDown finds nothing queued.
  loop.cancelPreviousPerformRequests(this);
}

TEST_F(RunLoopTest, CallsFromAnotherThreadRunOnTheMainThreadAndWait) {
  std::atomic<bool> returned{false};
  bool ranOnMain = false;
  std::thread worker([&] {
    EXPECT_FALSE(RunLoop::isMainThread());
    // The worker blocks here until the main thread, turning in runUntil below, has run the call.
    // returned is set only after that.
    RunLoop::main().performOnMainThreadAndWait([&] { ranOnMain = RunLoop::isMainThread(); });
    returned = true;
  });
  EXPECT_TRUE(loop.runUntil([&] { return ranOnMain; }, 5.0));
  worker.join();
  EXPECT_TRUE(returned);
  // On the main thread it runs at once.
  int n = 0;
  // Called on the main thread, it runs synchronously, so n is 1 without any pass of the loop.
  loop.performOnMainThreadAndWait([&] { ++n; });
  EXPECT_EQ(n, 1);
}

TEST_F(RunLoopTest, InstallingAClockKeepsRemainingDelaysAndRunQuits) {
  int ran = 0;
  {
    // Posted while a clock at 50 s is installed, the call is due at 55 there. When the fixture's
    // clock returns, the remaining 5 s are carried over, so it is due at 1005 and not at an
    // already passed 55.
    ScopedVirtualClock other(50.0);
    loop.performAfterDelay(5.0, [&] { ++ran; });
  }  // back on the fixture's clock at 1000: the call is still 5 s away
  // 4.9 s leaves the call 0.1 s short of its deadline.
  clock.advance(4.9);
  EXPECT_EQ(ran, 0);
  clock.advance(0.1);
  EXPECT_EQ(ran, 1);

  // run blocks until quit, so quit is queued as a deferred call, which makes run return from its
  // first pass.
  loop.performDeferred([&] { loop.quit(); });
  loop.run();  // returns because of the deferred quit
}

TEST(RunLoopRealTime, DelayedCallsAndTimersRunOnTheGLibLoop) {
  RunLoop& loop = RunLoop::main();
  // With no ScopedVirtualClock the real clock is current, so the loop waits on actual time through
  // GLib.
  ASSERT_FALSE(currentClock().isVirtual());
  double start = currentClock().monotonicSeconds();
  double ranAt = 0;
  int ticks = 0;
  loop.performAfterDelay(0.05, [&] { ranAt = currentClock().monotonicSeconds(); });
  TimerPtr t = loop.scheduleTimer(0.01, true, [&](Timer&) { ++ticks; });
  // The condition needs the 0.05 s call to have run and at least three 0.01 s ticks; 5 s is only
  // the real-time limit.
  EXPECT_TRUE(loop.runUntil([&] { return ranAt > 0 && ticks >= 3; }, 5.0));
  t->invalidate();
  // t is invalidated first so nothing remains queued for the pendingCount check.
  EXPECT_GE(ranAt - start, 0.05);
  EXPECT_EQ(loop.pendingCount(), 0u);
}

}  // namespace
