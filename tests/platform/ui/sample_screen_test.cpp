/*
 * Drives the sample web screen in a simulated environment. Installing it as the window's root
 * builds its views and hands a page to the simulated web engine, which the tests then finish, fail
 * or navigate by hand. The environment's pending-work queue and clock decide when the spinner
 * starts and when the fade-in ends, so each check follows the matching runPending or advance call.
 */
#include "platform/sample/sample_screen.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_backend.h"
#include "platform/ui/window.h"

using namespace flumora;
using namespace flumora::ui;
using flumora::sim::SimWebEngine;

namespace {

TEST(SampleScreen, LoadsItsPageFadesInAndKeepsLinksOutside) {
  sim::Environment env;
  auto screen = std::make_shared<sample::SampleViewController>();
  // Installing the screen as root loads its view; the outlets asserted next are expected to be set
  // by then.
  env.window().setRootViewController(screen);
  ASSERT_TRUE(screen->webView && screen->label && screen->activity && screen->infoButton);
  auto* engine = SimWebEngine::of(*screen->webView);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->lastBaseURL(), "https://sample.invalid/");
  EXPECT_EQ(engine->lastHTML(), sample::SampleViewController::kBuiltInPage);
  // The web view stays fully transparent until its first load finishes.
  EXPECT_EQ(screen->webView->alpha(), 0);
  env.runPending();
  EXPECT_TRUE(screen->activity->isAnimating());
  engine->finishLoad();
  EXPECT_FALSE(screen->activity->isAnimating());
  // Right after the load the presentation alpha is still 0. It reaches 1 only once the clock moves
  // by the default animation duration, so the fade is animated.
  EXPECT_EQ(screen->webView->presentation().alpha, 0);
  env.advance(View::kDefaultAnimationDuration);
  EXPECT_EQ(screen->webView->presentation().alpha, 1);

  // A clicked link is refused by the web view (navigate returns false) and handed to the backend
  // to open outside. A navigation of another type stays in the view.
  EXPECT_FALSE(engine->navigate("https://www.gnome.org/", NavigationType::LinkClicked));
  EXPECT_EQ(env.backend().openedURLs, std::vector<std::string>{"https://www.gnome.org/"});
  EXPECT_TRUE(engine->navigate("https://sample.invalid/next", NavigationType::Other));

  // A second load does not fade again.
  screen->webView->setAlpha(0.5);
  engine->finishLoad();
  EXPECT_EQ(screen->webView->alpha(), 0.5);
}

TEST(SampleScreen, TheButtonShowsANoticeWhoseSecondButtonReloads) {
  sim::Environment env;
  auto screen = std::make_shared<sample::SampleViewController>("http://content.test/page.html");
  env.window().setRootViewController(screen);
  auto* engine = SimWebEngine::of(*screen->webView);
  ASSERT_EQ(engine->startedRequests().size(), 1u);
  EXPECT_EQ(int(engine->startedRequests()[0].cachePolicy()), 1);
  engine->finishLoad();
  screen->infoButton->tap();
  auto alerts = AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->buttonTitleAtIndex(1), "Reload");
  // Tapping index 1 starts a fresh request and also dismisses the notice.
  alerts[0]->tapButtonAtIndex(1);
  EXPECT_EQ(engine->startedRequests().size(), 2u);
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
  // A failed load shows a notice; a cancelled one does not.
  engine->failLoad(Error::make(std::string(kWebLoadCancelledDomain), -1004, "Could not connect"));
  EXPECT_EQ(AlertView::visibleAlerts().size(), 1u);
  engine->failLoad(
      Error::make(std::string(kWebLoadCancelledDomain), kWebLoadCancelledCode, "cancelled"));
  EXPECT_EQ(AlertView::visibleAlerts().size(), 1u);
}

}  // namespace
