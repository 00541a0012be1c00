// What the user can see of a view, and the watch that hears of changes.

#include "platform/ui/visibility.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/sim/sim_backend.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

using namespace flumora;
using namespace flumora::ui;

namespace {

// Each test starts with a simulated 320 by 480 window whose root is the menu, with the panel and
// banner placed inside the menu's view.
class VisibilityTest : public ::testing::Test {
 protected:
  // The menu must be the root before place() adds to its view, so the panel and banner are in the
  // window from the start.
  VisibilityTest() {
    env.window().setRootViewController(menu);
    place();
  }
  // A panel along the bottom of the menu with the banner in its lower half.
  void place() {
    // Removing the old panel first keeps one panel in the menu, and the fresh panel and banner
    // undo any frame, alpha, clip or hidden change that a case made.
    if (panel) panel->removeFromSuperview();
    // In window coordinates the panel covers 380 to 480 and the banner 430 to 480, which is the
    // bottom 50 points of the window.
    panel = std::make_shared<View>(Rect(0, 380, 320, 100));
    banner = std::make_shared<View>(Rect(0, 50, 320, 50));
    menu->view()->addSubview(panel);
    panel->addSubview(banner);
  }

  sim::Environment env;  // 320 by 480
  std::shared_ptr<ViewController> menu = std::make_shared<ViewController>();
  std::shared_ptr<View> panel;
  std::shared_ptr<View> banner;
};

TEST_F(VisibilityTest, EachWayOutOfSight) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool visible;
  };
  // Each case starts from the placed layout. At y 76 the banner spans 456 to 506, so only 24 of
  // its 50 points fall inside the window. At x -161 it spans -161 to 159, which is 159 of its 320
  // points, just under half.
  std::vector<Case> cases = {
      {"as placed", [] {}, true},
      {"hidden", [&] { banner->setHidden(true); }, false},
      {"an ancestor hidden", [&] { menu->view()->setHidden(true); }, false},
      {"fully transparent", [&] { panel->setAlpha(0); }, false},
      {"half transparent", [&] { panel->setAlpha(0.5); }, true},
      {"in no window", [&] { panel->removeFromSuperview(); }, false},
      {"window minimised", [&] { env.backend().setWindowMinimized(env.window(), true); }, false},
      // 25 of 50 points inside the window's 480.
      {"half inside", [&] { banner->setFrame(Rect(0, 75, 320, 50)); }, true},
      {"less than half inside", [&] { banner->setFrame(Rect(0, 76, 320, 50)); }, false},
      {"more than half left of the window", [&] { banner->setFrame(Rect(-161, 50, 320, 50)); },
       false},
      {"clipped by its parent",
       [&] {
         panel->setClipsToBounds(true);
         // In the panel's coordinates the banner spans 80 to 130, so only 20 of its 50 points lie
         // within the clipping panel's height of 100.
         banner->setFrame(Rect(0, 80, 320, 50));
       },
       false},
      {"outside an unclipped parent, inside the window",
       [&] {
         // A 10-point panel leaves the banner wholly outside its parent's bounds.
         panel->setFrame(Rect(0, 380, 320, 10));
         // The banner spans 420 to 470 in the window, fully inside it, and since nothing clips it,
         // it counts as visible.
         banner->setFrame(Rect(0, 40, 320, 50));
       },
       true},
      {"zero size", [&] { banner->setFrame(Rect(0, 50, 0, 0)); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    place();
    // place() rebuilds only the panel and banner, so the hidden menu view and the minimised window
    // outlive it and are undone here before each change.
    menu->view()->setHidden(false);
    env.backend().setWindowMinimized(env.window(), false);
    c.change();
    EXPECT_EQ(isVisibleOnScreen(*banner), c.visible);
  }
}

TEST_F(VisibilityTest, AScreenPresentedOverTheViewCoversItFromTheStartOfItsTransition) {
  auto screen = std::make_shared<ViewController>();
  auto own = std::make_shared<View>(Rect(0, 430, 320, 50));
  screen->view()->addSubview(own);
  // The presentation is animated, yet the test expects the banner to be covered from its start,
  // while the new screen's own view at 430 to 480 already counts as visible.
  menu->presentModalViewController(screen, true);
  ASSERT_EQ(banner->window(), &env.window()) << "still in the window while the screen slides in";
  EXPECT_FALSE(isVisibleOnScreen(*banner));
  EXPECT_TRUE(isVisibleOnScreen(*own));
  // One step of simulated time later the screen still covers the banner.
  env.advance(1);
  EXPECT_FALSE(isVisibleOnScreen(*banner));
  // An animated dismissal keeps the banner covered until the transition ends; after the next step
  // the banner is back and the dismissed screen's view no longer counts.
  menu->dismissModalViewControllerAnimated(true);
  EXPECT_FALSE(isVisibleOnScreen(*banner)) << "uncovered once the screen has gone";
  env.advance(1);
  EXPECT_TRUE(isVisibleOnScreen(*banner));
  EXPECT_FALSE(isVisibleOnScreen(*own));
}

TEST_F(VisibilityTest, TheWatchHearsEachChangeOnceAfterTheChangesOfAPass) {
  std::vector<bool> heard;
  // The watch reads the state when it is made and calls back only when the value differs from the
  // one it last reported.
  VisibilityWatch watch(*banner, [&](bool visible) { heard.push_back(visible); });
  EXPECT_TRUE(watch.isVisible());
  banner->setHidden(true);
  EXPECT_TRUE(heard.empty()) << "heard on the next pass, not inside the change";
  // The pass run here is where the watch compares and reports.
  env.runPending();
  EXPECT_EQ(heard, std::vector<bool>{false});
  // Out and back within a pass, and changes that keep it out: nothing new.
  panel->removeFromSuperview();
  menu->view()->addSubview(panel);
  // The banner is still hidden, so moving it to 420 to 470 in the window reports nothing.
  banner->setFrame(Rect(0, 40, 320, 50));
  env.runPending();
  EXPECT_EQ(heard, std::vector<bool>{false});
  env.backend().setWindowMinimized(env.window(), true);
  // Unhiding while the window is minimised leaves the banner out of sight, so nothing is reported.
  banner->setHidden(false);
  env.runPending();
  EXPECT_EQ(heard, std::vector<bool>{false});
  // The watch reports true only when the last cause is gone.
  env.backend().setWindowMinimized(env.window(), false);
  env.runPending();
  EXPECT_EQ(heard, (std::vector<bool>{false, true}));
  EXPECT_TRUE(watch.isVisible());
}

TEST_F(VisibilityTest, AWatchEndedByAnotherWatchersAnswerIsNotCalled) {
  int secondCalls = 0;
  std::unique_ptr<VisibilityWatch> second;
  // A zero count needs the first watch's answer, which destroys the second, to run before the
  // second's turn; the second watch is then not called at all.
  VisibilityWatch first(*banner, [&](bool) { second.reset(); });
  second = std::make_unique<VisibilityWatch>(*banner, [&](bool) { ++secondCalls; });
  banner->setHidden(true);
  env.runPending();
  EXPECT_FALSE(second);
  EXPECT_EQ(secondCalls, 0);
}

}  // namespace
