/*
 * Checks that AdWebView answers hit tests exactly as a plain ui::WebView would, while recording
 * whether a touch landed on it. The touched flag lives in a companion reached through vars(), one
 * per view. Hit tests inside the bounds set it when they carry a touch event or no event at all,
 * and only setTouched clears it. Only platform touch events also raise the press count in
 * AdSignals.
 */
#include "ads/foundation/ad_web_view.h"

#include <gtest/gtest.h>

#include "ads/foundation/ad_private_utilities.h"
#include "ads/signals/ad_signals.h"
#include "platform/sim/sim_backend.h"

using namespace flumora;
using flumora::ui::Event;
using flumora::ui::Point;
using flumora::ui::Rect;

namespace {

struct AdWebViewTest : ::testing::Test {
  sim::Environment env;
  std::shared_ptr<AdWebView> ad = AdWebView::initWithFrame(Rect(0, 0, 320, 50));
  std::shared_ptr<ui::WebView> plain = std::make_shared<ui::WebView>(Rect(0, 0, 320, 50));
  Event touch{Event::Type::Touches};
  Event motion{Event::Type::Motion};

  // Where the same hit test lands in a plain web view, mapped onto `ad`.
  ui::View* plainAnswerFor(Point p, const Event* e) {
    ui::View* hit = plain->hitTest(p, e);
    if (hit == plain.get()) return ad.get();
    if (hit == &plain->scrollView()) return &ad->scrollView();
    return hit;
  }
};

TEST_F(AdWebViewTest, SetUpForAdContent) {
  EXPECT_FALSE(ad->touched());
  EXPECT_TRUE(ad->clipsToBounds());
  EXPECT_TRUE(ad->scalesPageToFit());
  EXPECT_EQ(ad->autoresizingMask(),
            unsigned(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight));
  EXPECT_FALSE(ad->isOpaque());
  EXPECT_EQ(ad->backgroundColor(), ui::Color::clear());
  EXPECT_EQ(ad->dataDetectorTypes(), 0u);
  EXPECT_TRUE(ad->allowsInlineMediaPlayback());
  EXPECT_FALSE(ad->mediaPlaybackRequiresUserAction());
  EXPECT_TRUE(ad->mediaPlaybackAllowsStreaming());
}

TEST_F(AdWebViewTest, TouchOrNoEventSetsTheFlagAndLeavesTheAnswerAlone) {
  struct Case {
    Point point;
    const Event* event;
    bool touches;
  } cases[] = {
      {{10, 10}, &touch, true},
      {{10, 10}, nullptr, true},
      {{500, 10}, &touch, false},  // a press beside the view is not on it
      {{10, 10}, &motion, false},
  };
  // (500, 10) lies outside the 320-wide frame, and a motion event is no touch, so neither sets the
  // flag.
  for (const Case& c : cases) {
    ad->setTouched(false);
    EXPECT_EQ(ad->hitTest(c.point, c.event), plainAnswerFor(c.point, c.event));
    EXPECT_EQ(ad->touched(), c.touches);
  }
  // A hidden banner cannot be pressed.
  ad->setTouched(false);
  ad->setHidden(true);
  // A hidden view returns nullptr and records no touch.
  EXPECT_EQ(ad->hitTest({10, 10}, &touch), nullptr);
  EXPECT_FALSE(ad->touched());
  ad->setHidden(false);
  // Only the owner clears it.
  ad->hitTest({1, 1}, &touch);
  // A later non-touch hit test does not clear the flag.
  ad->hitTest({1, 1}, &motion);
  EXPECT_TRUE(ad->touched());
}

TEST_F(AdWebViewTest, PressElsewhereInTheScreenLeavesTheBannerUntouched) {
  // The banner on top of a screen's content: a parent asks it first, whatever
  // the point.
  auto screen = std::make_shared<ui::View>(Rect(0, 0, 320, 480));
  auto button = std::make_shared<ui::View>(Rect(0, 100, 320, 100));
  screen->addSubview(button);
  ad->setFrame(Rect(0, 430, 320, 50));
  screen->addSubview(ad);
  // (50, 150) falls in the button; (50, 450) falls in the banner's frame, which runs from y 430 to
  // 480.
  EXPECT_EQ(screen->hitTest({50, 150}, &touch), button.get());
  EXPECT_FALSE(ad->touched());
  EXPECT_NE(screen->hitTest({50, 450}, &touch), nullptr);
  EXPECT_TRUE(ad->touched());
}

TEST_F(AdWebViewTest, OnlyPlatformTouchesCountAsPressesForTheSignals) {
  uint32_t before = AdSignals::shared().pressCount();
  ad->hitTest({1, 1}, &touch);
  ad->hitTest({1, 1}, nullptr);  // a programmatic hit test is no press
  ad->hitTest({1, 1}, &motion);
  // Of the three hit tests, only the touch event is counted.
  EXPECT_EQ(AdSignals::shared().pressCount(), before + 1);
}

TEST_F(AdWebViewTest, CompanionLivesAndDiesWithTheView) {
  size_t before = AdPrivateUtilities::count();
  auto other = AdWebView::initWithFrame(Rect(0, 0, 10, 10));
  // Each AdWebView adds one companion, and destroying the view removes it.
  EXPECT_EQ(AdPrivateUtilities::count(), before + 1);
  ASSERT_TRUE(other->vars());
  other->setTouched(true);
  EXPECT_TRUE(other->vars()->touched());
  EXPECT_FALSE(ad->touched());  // each view has its own
  other.reset();
  EXPECT_EQ(AdPrivateUtilities::count(), before);
}

}  // namespace
