/*
 * Checks the modal presentation machinery of view controllers in a simulated window. Each Screen
 * appends its lifecycle and rotation callbacks to a shared log, so tests compare the exact order
 * of calls. The fixture installs a menu screen as the window's root and clears the log. The tests
 * then present and dismiss screens over it, advance the simulated clock to finish animations, and
 * resize the window to drive layout and rotation. Further checks cover which views sit in the
 * window, lazy loading through registered layouts, and memory warnings.
 */
#include "platform/ui/view_controller.h"

#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/sim/sim_backend.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

using namespace flumora;
using namespace flumora::ui;

namespace {

using Log = std::vector<std::string>;

// Records every lifecycle callback as name.event in the log it shares with the test. It accepts
// portrait always, and every orientation only when rotates is set.
struct Screen : ViewController {
  // The name is also passed to ViewController, and it is the key that registerLayout is looked up
  // by.
  Screen(std::string name, Log& log, bool rotates = false)
      : ViewController(name), name_(std::move(name)), log_(log), rotates_(rotates) {}
  void viewDidLoad() override { log_.push_back(name_ + ".didLoad"); }
  void viewDidUnload() override { log_.push_back(name_ + ".didUnload"); }
  void viewWillAppear(bool) override { log_.push_back(name_ + ".willAppear"); }
  void viewDidAppear(bool) override { log_.push_back(name_ + ".didAppear"); }
  void viewWillDisappear(bool) override { log_.push_back(name_ + ".willDisappear"); }
  void viewDidDisappear(bool) override { log_.push_back(name_ + ".didDisappear"); }
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override {
    return rotates_ || o == InterfaceOrientation::Portrait;
  }
  void didRotateFromInterfaceOrientation(InterfaceOrientation from) override {
    log_.push_back(name_ + ".didRotateFrom" + std::to_string(int(from)));
  }
  std::shared_ptr<View> outlet;  // connected by the layout
  std::string name_;
  Log& log_;
  bool rotates_;
};

struct Fixture : ::testing::Test {
  Log log;  // outlives the environment, whose teardown the screens still log
  sim::Environment env;
  std::shared_ptr<Screen> menu = std::make_shared<Screen>("menu", log);
  void SetUp() override {
    env.window().setRootViewController(menu);
    // Clears the menu's own load and appear entries so each test logs only what it triggers.
    log.clear();
  }
};

using ViewControllerTest = Fixture;

TEST_F(ViewControllerTest, PresentAndDismissCallTheLifecycleInOrder) {
  // Both modes must give the same order; advance(1) lets any animation run to its end before the
  // log is read.
  for (bool animated : {false, true}) {
    SCOPED_TRACE(animated);
    log.clear();
    auto screen = std::make_shared<Screen>("screen", log);
    menu->presentModalViewController(screen, animated);
    env.advance(1);
    // The covered menu gets both of its disappear callbacks between the new screen's willAppear
    // and didAppear.
    EXPECT_EQ(log, (Log{"screen.didLoad", "screen.willAppear", "menu.willDisappear",
                        "menu.didDisappear", "screen.didAppear"}));
    EXPECT_EQ(menu->presentedViewController(), screen.get());
    EXPECT_EQ(screen->presentingViewController(), menu.get());
    // Only the screen on top is in the window.
    EXPECT_EQ(screen->view()->window(), &env.window());
    EXPECT_EQ(menu->view()->window(), nullptr);
    log.clear();
    screen->dismissModalViewControllerAnimated(
        animated);  // a screen dismisses itself through its presenter
    env.advance(1);
    // On dismissal both will-events come first, then both did-events.
    EXPECT_EQ(log, (Log{"screen.willDisappear", "menu.willAppear", "screen.didDisappear",
                        "menu.didAppear"}));
    EXPECT_EQ(menu->presentedViewController(), nullptr);
    EXPECT_EQ(screen->presentingViewController(), nullptr);
    EXPECT_EQ(menu->view()->window(), &env.window());
    EXPECT_EQ(screen->view()->window(), nullptr);
  }
}

// The window changes size in the middle of each transition (a keyboard that
// comes with a screen and goes with it) and while the menu is covered (a
// rotation): every screen ends the size the window has when it shows.
TEST_F(ViewControllerTest, AnimatedTransitionsEndWithTheViewsInPlaceForEveryStyle) {
  for (auto style : {ModalTransitionStyle::CoverVertical, ModalTransitionStyle::FlipHorizontal,
                     ModalTransitionStyle::CrossDissolve, ModalTransitionStyle::PartialCurl}) {
    SCOPED_TRACE(int(style));
    auto screen = std::make_shared<Screen>("s", log);
    screen->setModalTransitionStyle(style);
    menu->presentModalViewController(screen, true);
    // At 0.05 the transition is still running, so the resize below lands mid-animation.
    env.advance(0.05);
    EXPECT_EQ(menu->presentedViewController(), screen.get());
    EXPECT_NE(menu->view()->window(), nullptr);  // still on screen mid-transition
    env.window().resizeByBackend({320, 300});
    env.advance(1);
    EXPECT_EQ(screen->view()->frame(), Rect(0, 0, 320, 300));
    // While the menu is covered the window goes landscape and back. The visible screen must end at
    // the window's bounds with no alpha, hiding or transform left from the style's animation.
    env.window().resizeByBackend({480, 320});
    env.window().resizeByBackend({320, 300});
    const auto& v = *screen->view();
    EXPECT_EQ(v.frame(), env.window().bounds());
    EXPECT_EQ(v.alpha(), 1);
    EXPECT_FALSE(v.isHidden());
    EXPECT_EQ(v.presentation().transform, AffineTransform::identity());
    menu->dismissModalViewControllerAnimated(true);
    env.advance(0.05);
    // The resize during dismissal must reach the menu too. It ends full size, visible,
    // untransformed and as the window's only subview.
    env.window().resizeByBackend({320, 480});
    env.advance(1);
    EXPECT_EQ(menu->view()->frame(), Rect(0, 0, 320, 480));
    EXPECT_FALSE(menu->view()->isHidden());
    EXPECT_EQ(menu->view()->transform(), AffineTransform::identity());
    EXPECT_EQ(env.window().subviews().size(), 1u);
  }
}

TEST_F(ViewControllerTest, DismissDuringATransitionCompletesItFirst) {
  auto screen = std::make_shared<Screen>("screen", log);
  // The dismiss arrives 0.1 into the presentation. The log shows the presentation ran to didAppear
  // before the dismissal began, leaving only the menu in the window.
  menu->presentModalViewController(screen, true);
  env.advance(0.1);
  menu->dismissModalViewControllerAnimated(true);
  env.advance(1);
  EXPECT_EQ(log, (Log{"screen.didLoad", "screen.willAppear", "menu.willDisappear",
                      "menu.didDisappear", "screen.didAppear", "screen.willDisappear",
                      "menu.willAppear", "screen.didDisappear", "menu.didAppear"}));
  EXPECT_EQ(env.window().subviews(), std::vector<ViewPtr>{menu->view()});
}

TEST_F(ViewControllerTest, NestedScreensReturnToTheirOwnPresenter) {
  auto sixteenth = std::make_shared<Screen>("sixteenth", log);
  auto film = std::make_shared<Screen>("film", log);
  menu->presentModalViewController(sixteenth, false);
  sixteenth->presentModalViewController(film, false);
  // A second presentation from a screen that already presents one is ignored.
  auto extra = std::make_shared<Screen>("extra", log);
  std::vector<std::string> lines;
  // setLogSink returns the previous sink, which is restored right after, so only the ignored
  // presentation's message is captured; exactly one line is expected.
  auto old = setLogSink([&](std::string_view l) { lines.emplace_back(l); });
  sixteenth->presentModalViewController(extra, false);
  setLogSink(old);
  EXPECT_EQ(extra->presentingViewController(), nullptr);
  EXPECT_EQ(lines.size(), 1u);
  // A top screen dismissing itself goes back only one level, to the screen that presented it.
  film->dismissModalViewControllerAnimated(false);
  EXPECT_EQ(menu->presentedViewController(), sixteenth.get());
  EXPECT_EQ(sixteenth->view()->window(), &env.window());
  // Dismissing from the menu takes every screen above it away.
  sixteenth->presentModalViewController(film, false);
  log.clear();
  menu->dismissModalViewControllerAnimated(false);
  EXPECT_EQ(menu->presentedViewController(), nullptr);
  EXPECT_EQ(sixteenth->presentedViewController(), nullptr);
  EXPECT_EQ(env.window().subviews(), std::vector<ViewPtr>{menu->view()});
  // The dismissal starts with the topmost screen and ends with the menu reappearing.
  EXPECT_EQ(log.front(), "film.willDisappear");
  EXPECT_EQ(log.back(), "menu.didAppear");
  // The root dismissing with nothing presented does nothing.
  log.clear();
  menu->dismissModalViewControllerAnimated(true);
  EXPECT_TRUE(log.empty());
}

TEST_F(ViewControllerTest, LayoutsBuildTheViewAndConnectOutlets) {
  // The layout is keyed by controller name and casts to Screen, so it may only be used by Screen
  // instances with this name. It hands the built root back through setView.
  registerLayout("LayoutScreen", [](ViewController& c) {
    auto& s = static_cast<Screen&>(c);
    auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
    s.outlet = std::make_shared<View>(Rect(0, 0, 10, 10));
    root->addSubview(s.outlet);
    s.setView(root);
  });
  auto s = std::make_shared<Screen>("LayoutScreen", log);
  // The view loads lazily: the first view() call runs the layout, then viewDidLoad.
  EXPECT_FALSE(s->isViewLoaded());
  ASSERT_TRUE(s->view());
  ASSERT_TRUE(s->outlet);
  EXPECT_EQ(s->outlet->superview(), s->view().get());
  EXPECT_EQ(log, Log{"LayoutScreen.didLoad"});
  // A screen without a layout gets a plain view the size of the window.
  auto plain = std::make_shared<Screen>("NoSuchLayout", log);
  EXPECT_EQ(plain->view()->frame(), env.window().bounds());
}

TEST_F(ViewControllerTest, MemoryWarningUnloadsOnlyViewsOffScreen) {
  auto screen = std::make_shared<Screen>("screen", log);
  menu->presentModalViewController(screen, false);
  log.clear();
  // Only the menu, covered and out of the window, unloads; the visible screen keeps its view.
  Application::shared().receiveMemoryWarning();
  EXPECT_EQ(log, Log{"menu.didUnload"});
  EXPECT_FALSE(menu->isViewLoaded());
  EXPECT_TRUE(screen->isViewLoaded());
  log.clear();
  screen->dismissModalViewControllerAnimated(false);
  EXPECT_EQ(log.front(), "menu.didLoad");  // loaded again, in full, to come back
  EXPECT_EQ(menu->view()->window(), &env.window());
}

TEST_F(ViewControllerTest, RotationFollowsTheWindowShapeWhenTheTopScreenAccepts) {
  std::vector<std::string> notes;
  auto& nc = NotificationCenter::defaultCenter();
  auto token = nc.addObserver(this, std::string(UIDeviceOrientationDidChangeNotification), nullptr,
                              [&](const Notification& n) { notes.push_back(n.name); });
  // A landscape window posts one orientation notification even though the menu refuses to rotate.
  // The menu's view still takes the window's shape.
  env.window().resizeByBackend({480, 320});
  EXPECT_EQ(notes.size(), 1u);
  EXPECT_EQ(Application::shared().statusBarOrientation(),
            InterfaceOrientation::Portrait);  // menu stays upright
  EXPECT_EQ(menu->view()->frame(), Rect(0, 0, 480, 320));
  env.window().resizeByBackend({320, 480});
  auto rotating = std::make_shared<Screen>("rot", log, true);
  menu->presentModalViewController(rotating, false);
  log.clear();
  // With a top screen that accepts landscape, the status bar turns. Both the covered menu and the
  // top screen hear didRotateFrom with the portrait value they left, which logs as 1.
  env.window().resizeByBackend({480, 320});
  EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::LandscapeRight);
  EXPECT_EQ(rotating->interfaceOrientation(), InterfaceOrientation::LandscapeRight);
  EXPECT_EQ(log, (Log{"menu.didRotateFrom1", "rot.didRotateFrom1"}));
  EXPECT_EQ(Application::shared().applicationFrame(),
            Rect(0, 0, 320, 480));  // portrait coordinates
  // Removed because the observer's lambda refers to this test's locals.
  nc.removeObserver(token);
}

}  // namespace
