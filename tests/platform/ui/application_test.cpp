/*
 * Tests Application::shared() over a simulated backend. It checks the order of delegate calls and
 * posted notifications on launch and on state changes, the requests that pass through to the
 * backend (opening URLs, idle timer, background tasks, vibration, status bar), and keyboard
 * notifications. Delegate calls and notification names go into one shared log, so a single
 * comparison checks how they interleave.
 */
#include "platform/ui/application.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_backend.h"

using namespace flumora;
using namespace flumora::ui;

namespace {

using Log = std::vector<std::string>;

// Declares only launching and entering the background. applicationWillEnterForeground is
// overridden but not declared, and the expected log shows it is never called.
struct AppDelegate : ApplicationDelegate {
  explicit AppDelegate(Log& l)
      : ApplicationDelegate(
            {ApplicationCallback::DidFinishLaunching, ApplicationCallback::DidEnterBackground}),
        log(l) {}
  bool didFinishLaunchingWithOptions(const Dictionary&) override {
    log.push_back("delegate.launch");
    return true;
  }
  void applicationDidEnterBackground() override { log.push_back("delegate.background"); }
  void applicationWillEnterForeground() override { log.push_back("never: not declared"); }
  Log& log;
};

TEST(Application, StateChangesPostEachStepInOrder) {
  sim::Environment env;
  Log log;
  auto& nc = NotificationCenter::defaultCenter();
  // An empty name observes every notification from the shared application. The observer is removed
  // at the end, before log goes out of scope.
  nc.addObserver(&log, "", &Application::shared(),
                 [&](const Notification& n) { log.push_back(n.name); });
  auto& app = Application::shared();
  app.launch(std::make_shared<AppDelegate>(log));
  // The delegate's launch method runs before the did-finish notification, and did-become-active
  // follows.
  EXPECT_EQ(log, (Log{"delegate.launch", "UIApplicationDidFinishLaunchingNotification",
                      "UIApplicationDidBecomeActiveNotification"}));
  log.clear();
  app.setApplicationState(ApplicationState::Background);
  // Setting Background a second time adds nothing to the expected log. Going back to Active posts
  // will-enter-foreground and then did-become-active.
  app.setApplicationState(ApplicationState::Background);
  app.setApplicationState(ApplicationState::Active);
  EXPECT_EQ(log, (Log{"UIApplicationWillResignActiveNotification", "delegate.background",
                      "UIApplicationDidEnterBackgroundNotification",
                      "UIApplicationWillEnterForegroundNotification",
                      "UIApplicationDidBecomeActiveNotification"}));
  EXPECT_EQ(app.applicationState(), ApplicationState::Active);
  nc.removeObserver(&log);
}

TEST(Application, DesktopRequestsGoToTheBackend) {
  sim::Environment env;
  auto& app = Application::shared();
  EXPECT_TRUE(app.openURL("store-apps://store.test/app"));
  // The empty URL fails and is not recorded in openedURLs. The refused http URL, in contrast, is
  // recorded, while canOpenURL records nothing.
  EXPECT_FALSE(app.openURL(""));
  env.backend().urlsOpen = false;
  EXPECT_FALSE(app.openURL("http://x.test/"));
  EXPECT_FALSE(app.canOpenURL("http://x.test/"));
  EXPECT_EQ(env.backend().openedURLs,
            (std::vector<std::string>{"store-apps://store.test/app", "http://x.test/"}));

  app.setIdleTimerDisabled(true);
  EXPECT_TRUE(env.backend().idleTimerDisabled);
  app.setIdleTimerDisabled(false);
  EXPECT_FALSE(env.backend().idleTimerDisabled);

  // Background tasks hold the process while any is running.
  auto a = app.beginBackgroundTask(), b = app.beginBackgroundTask();
  // Two tasks get distinct, valid ids. The process stays held while either runs, and ending b a
  // second time changes nothing.
  EXPECT_NE(a, b);
  EXPECT_NE(a, kInvalidBackgroundTask);
  EXPECT_TRUE(env.backend().processHeld);
  app.endBackgroundTask(a);
  EXPECT_TRUE(env.backend().processHeld);
  app.endBackgroundTask(b);
  app.endBackgroundTask(b);
  EXPECT_FALSE(env.backend().processHeld);

  // The system's time runs out: each pending handler runs once, and may end its task.
  int expired = 0;
  BackgroundTaskId c = kInvalidBackgroundTask;
  // c is captured by reference and assigned once beginBackgroundTask returns, so the handler ends
  // the right task when it runs. The second expireBackgroundTasks finds nothing pending.
  c = app.beginBackgroundTask([&] {
    ++expired;
    app.endBackgroundTask(c);
  });
  app.expireBackgroundTasks();
  app.expireBackgroundTasks();
  EXPECT_EQ(expired, 1);
  EXPECT_FALSE(env.backend().processHeld);
  // Without background work there is no task to begin.
  app.setMultitaskingSupported(false);
  EXPECT_EQ(app.beginBackgroundTask(), kInvalidBackgroundTask);
  EXPECT_FALSE(env.backend().processHeld);
  // Multitasking is turned back on because this is the same shared instance that other tests use.
  app.setMultitaskingSupported(true);

  app.setStatusBarHidden(true);
  EXPECT_TRUE(Device::shared().statusBarHidden());
  app.setStatusBarHidden(false);
  app.playVibration();
  EXPECT_EQ(env.backend().vibrations, 1);
}

TEST(Application, KeyboardNotificationsCarryTheFrame) {
  sim::Environment env;
  std::vector<std::pair<std::string, double>> seen;
  auto& nc = NotificationCenter::defaultCenter();
  // Keyboard notifications carry the end frame as a dictionary in userInfo. Its "h" entry is the
  // keyboard height: 216 for both show and hide.
  nc.addObserver(&seen, "", nullptr, [&](const Notification& n) {
    if (n.name.find("Keyboard") == std::string::npos) return;
    seen.emplace_back(n.name,
                      n.userInfo.get(UIKeyboardFrameEndUserInfoKey).dict().get("h").doubleValue());
  });
  Application::shared().keyboardWillShow(Rect(0, 264, 320, 216));
  Application::shared().keyboardWillHide(Rect(0, 480, 320, 216));
  nc.removeObserver(&seen);
  EXPECT_EQ(seen,
            (std::vector<std::pair<std::string, double>>{{"UIKeyboardWillShowNotification", 216},
                                                         {"UIKeyboardWillHideNotification", 216}}));
}

}  // namespace
