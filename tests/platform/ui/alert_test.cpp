/*
 * Checks the alert and action sheet overlays against a simulated window. It covers how buttons are
 * numbered from the cancel, destructive and other titles, how a tap travels through the delegate
 * and closes the overlay, and how tall content is laid out so it stays inside a window that is
 * resized or turned. Each test that shows an overlay first builds a sim::Environment, whose window
 * the overlay is expected to attach to. Recorder logs each delegate call as a string, so one
 * vector comparison checks both which callbacks ran and their order. buttonTitled finds buttons by
 * their visible title.
 */
#include "platform/ui/alert.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_backend.h"
#include "platform/ui/window.h"

using namespace flumora::ui;

namespace {

using Log = std::vector<std::string>;

// Implements both delegate interfaces. The constructor's lists declare which callbacks the
// overlays may call. Recorder(false) overrides all three alert callbacks but declares none of
// them, and the tests expect none to run. The sheet's ClickedButton is declared in both modes.
struct Recorder : AlertViewDelegate, ActionSheetDelegate {
  explicit Recorder(bool all)
      : AlertViewDelegate(
            all ? std::initializer_list<AlertViewCallback>{AlertViewCallback::ClickedButton,
                                                           AlertViewCallback::WillDismiss,
                                                           AlertViewCallback::DidDismiss}
                : std::initializer_list<AlertViewCallback>{}),
        ActionSheetDelegate({ActionSheetCallback::ClickedButton}) {}
  void clickedButtonAtIndex(AlertView& a, long i) override {
    log.push_back("clicked " + std::to_string(i) + " visible=" + std::to_string(a.isVisible()));
  }
  void willDismissWithButtonIndex(AlertView&, long i) override {
    log.push_back("will " + std::to_string(i));
  }
  void didDismissWithButtonIndex(AlertView& a, long i) override {
    log.push_back("did " + std::to_string(i) +
                  " inWindow=" + std::to_string(a.window() != nullptr));
  }
  void clickedButtonAtIndex(ActionSheet&, long i) override {
    log.push_back("sheet " + std::to_string(i));
  }
  using ActionSheetDelegate::didDismissWithButtonIndex;
  // One entry per call, each naming the callback and the button index. clicked also records
  // isVisible() and did records whether the alert still has a window, so the log shows the alert
  // is visible during clicked and already out of the window by did.
  Log log;
};

// The button the overlay shows for an index, found as a user would: by its title.
Button* buttonTitled(View& root, const std::string& title) {
  // Depth-first search that tests each child before descending into it, so the first match in that
  // order wins. Returns nullptr when no button carries the title.
  for (auto& s : root.subviews()) {
    if (auto* b = dynamic_cast<Button*>(s.get()); b && b->currentTitle() == title) return b;
    if (auto* b = buttonTitled(*s, title)) return b;
  }
  return nullptr;
}

// Alerts number the cancel button 0 and the others after it. An empty cancel title means there is
// no cancel button (-1), and the others then start at 0. With no others, firstOtherButtonIndex is
// -1.
TEST(AlertView, ButtonsAreNumberedCancelFirstThenOthers) {
  struct Case {
    std::string cancel;
    std::vector<std::string> others;
    long cancelIndex, firstOther;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"Dismiss", {"Keep Practicing"}, 0, 1, {"Dismiss", "Keep Practicing"}},
      {"OK", {}, 0, -1, {"OK"}},
      {"", {"A", "B"}, -1, 0, {"A", "B"}},
  };
  for (const auto& c : cases) {
    AlertView a("t", "m", nullptr, c.cancel, c.others);
    EXPECT_EQ(a.cancelButtonIndex(), c.cancelIndex);
    EXPECT_EQ(a.firstOtherButtonIndex(), c.firstOther);
    // ASSERT here because the loop below indexes the expected titles up to this count.
    ASSERT_EQ(a.numberOfButtons(), long(c.titles.size()));
    for (size_t i = 0; i < c.titles.size(); ++i)
      EXPECT_EQ(a.buttonTitleAtIndex(long(i)), c.titles[i]);
  }
}

TEST(AlertView, TappingAButtonReachesTheDelegateThenDismisses) {
  flumora::sim::Environment env;
  Recorder d(true);
  auto alert = std::make_shared<AlertView>("Flumora\n\n\n\n", "Now, perform the same slide", &d,
                                           "Dismiss", std::vector<std::string>{"Keep Practicing"});
  auto picture = std::make_shared<ImageView>();
  picture->setFrame(Rect(90, 40, 100, 80));
  alert->addSubview(picture);
  // show is expected to attach the alert to the environment's window and list it in visibleAlerts.
  alert->show();
  ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
  EXPECT_EQ(alert->window(), &env.window());
  EXPECT_EQ(picture->frame(), Rect(90, 40, 100, 80));  // extra subviews keep their place
  EXPECT_EQ(picture->superview(), alert.get());
  Button* keep = buttonTitled(env.window(), "Keep Practicing");
  ASSERT_NE(keep, nullptr);
  // Pressing index 1 should produce clicked, will and did in that order, each carrying index 1.
  keep->tap();
  EXPECT_EQ(d.log, (Log{"clicked 1 visible=1", "will 1", "did 1 inWindow=0"}));
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
  EXPECT_EQ(env.window().subviews().size(), 0u);  // the dimming backdrop went too
  keep->tap();                                    // a dismissed alert's buttons do nothing
  EXPECT_EQ(d.log.size(), 3u);
}

// The first alert's delegate declares no alert callbacks, and the second alert has no delegate at
// all. Both shown alerts are listed at once, and closing them newest first empties the list.
TEST(AlertView, DelegateIsAskedOnlyForWhatItImplementsAndAlertsStack) {
  flumora::sim::Environment env;
  Recorder none(false);
  auto first =
      std::make_shared<AlertView>("OOOPS! :(", "one", &none, "Dismiss", std::vector<std::string>{});
  auto second = std::make_shared<AlertView>("OOOPS! :(", "two", nullptr, "Dismiss",
                                            std::vector<std::string>{});
  first->show();
  second->show();
  EXPECT_EQ(AlertView::visibleAlerts().size(), 2u);
  // tapButtonAtIndex presses by index without locating the button's view.
  second->tapButtonAtIndex(0);
  first->tapButtonAtIndex(0);
  EXPECT_TRUE(none.log.empty());
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

// Every part of a shown alert or sheet inside the window, its buttons
// finger-sized and in sight.
void expectInside(View& overlay, Size window, const std::vector<std::string>& buttons) {
  // The overlay's frame must lie within 0..width by 0..height of the window.
  Rect f = overlay.frame();
  EXPECT_TRUE(f.minX() >= 0 && f.minY() >= 0 && f.maxX() <= window.width &&
              f.maxY() <= window.height)
      << "at " << f.x() << "," << f.y() << " " << f.width() << "x" << f.height();
  for (const std::string& title : buttons) {
    Button* b = buttonTitled(overlay, title);
    ASSERT_NE(b, nullptr) << title;
    // Converting to nullptr gives the button's rect in window coordinates, the same space the
    // ancestors' visible rects use below.
    Rect r = b->convertRectToView(b->bounds(), nullptr);
    EXPECT_GE(r.height(), 44) << title;
    // In sight: inside the overlay and the scrolling area it may be in.
    for (View* v = b->superview(); v; v = v->superview()) {
      Rect seen = v->convertRectToView(v->bounds(), nullptr);
      EXPECT_TRUE(r.minY() >= seen.minY() - 0.01 && r.maxY() <= seen.maxY() + 0.01)
          << title << " out of sight";
      if (v == &overlay) break;
    }
  }
}

// A notice longer than the window: in a phone's window, turned, and with a
// keyboard's worth gone, it fits, its buttons show, and its text scrolls.
TEST(AlertView, ATextTallerThanTheWindowScrollsInAFrameThatFits) {
  flumora::sim::Environment env;
  std::string text;
  // 60 repetitions of a 40-character sentence give 2400 characters, expected to overflow every
  // size below.
  for (int i = 0; i < 60; ++i) text += "A long line of the notice that goes on. ";
  auto alert = std::make_shared<AlertView>("Streaming", text, nullptr, "Dismiss",
                                           std::vector<std::string>{"Keep"});
  env.window().resizeByBackend({360, 720});
  alert->show();
  // Upright, turned, turned with a keyboard's worth of height gone, then upright again.
  // env.advance(1) lets the relayout for each size settle before the checks.
  for (Size s : std::vector<Size>{{360, 720}, {720, 360}, {720, 180}, {360, 720}}) {
    SCOPED_TRACE(std::to_string(int(s.width)) + "x" + std::to_string(int(s.height)));
    env.window().resizeByBackend(s);
    env.advance(1);
    expectInside(*alert, s, {"Dismiss", "Keep"});
    ScrollView* text = nullptr;
    // The text's scroll view is found by kind among the alert's direct subviews; if several match,
    // the last one is used.
    for (auto& v : alert->subviews())
      if (v->kind() == ViewKind::ScrollView) text = static_cast<ScrollView*>(v.get());
    ASSERT_NE(text, nullptr);
    EXPECT_GT(text->contentSize().height, text->bounds().height());
    // An offset far past the end should be clamped to contentSize.height minus the visible height.
    text->setContentOffset({0, 1e6});  // to the end, and no further
    EXPECT_EQ(text->contentOffset().y, text->contentSize().height - text->bounds().height());
    // Back to the top, so the next size starts from an unscrolled text.
    text->setContentOffset({0, 0});
  }
  buttonTitled(*alert, "Dismiss")->tap();
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

// At 720x180 the four other buttons cannot all show. The test requires only Dismiss to stay in
// sight and 44 tall, with the sheet's bottom on the window's bottom edge, 180.
TEST(ActionSheet, ASheetTallerThanTheWindowKeepsItsCancelButtonInSight) {
  flumora::sim::Environment env;
  env.window().resizeByBackend({720, 360});
  auto sheet = std::make_shared<ActionSheet>(
      "Menu", nullptr, "Dismiss", "", std::vector<std::string>{"One", "Two", "Three", "Four"});
  sheet->showInView(nullptr);
  env.advance(1);
  expectInside(*sheet, {720, 360}, {"Dismiss"});
  env.window().resizeByBackend({720, 180});
  env.advance(1);
  expectInside(*sheet, {720, 180}, {"Dismiss"});
  EXPECT_EQ(sheet->frame().maxY(), 180);
}

// Sheets order the destructive button first, then the others, then cancel last. For example, with
// Cancel, Delete and Keep: Delete 0, Keep 1, Cancel 2. Any missing title gives -1.
TEST(ActionSheet, ButtonsAreNumberedDestructiveOthersThenCancel) {
  struct Case {
    std::string cancel, destructive;
    std::vector<std::string> others;
    long cancelIndex, destructiveIndex, firstOther;
  };
  const Case cases[] = {
      {"Dismiss", "", {"Request", "Report"}, 2, -1, 0},
      {"Cancel", "Delete", {"Keep"}, 2, 0, 1},
      {"", "Delete", {}, -1, 0, -1},
  };
  for (const auto& c : cases) {
    ActionSheet s("title", nullptr, c.cancel, c.destructive, c.others);
    EXPECT_EQ(s.cancelButtonIndex(), c.cancelIndex);
    EXPECT_EQ(s.destructiveButtonIndex(), c.destructiveIndex);
    EXPECT_EQ(s.firstOtherButtonIndex(), c.firstOther);
  }
  // Title lookup follows the same order: others from 0, cancel last at 2.
  ActionSheet menu("Menu", nullptr, "Dismiss", "", {"Request", "Report"});
  EXPECT_EQ(menu.buttonTitleAtIndex(0), "Request");
  EXPECT_EQ(menu.buttonTitleAtIndex(1), "Report");
  EXPECT_EQ(menu.buttonTitleAtIndex(2), "Dismiss");
}

// Shown in a 320x480 view, the sheet's presentation layer starts at or below y 480. After one
// second the model frame ends exactly at 480.
TEST(ActionSheet, ShownInAViewSlidesUpAndItsButtonsReachTheDelegate) {
  flumora::sim::Environment env;
  Recorder d(false);
  auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
  env.window().addSubview(root);
  auto sheet = std::make_shared<ActionSheet>("Menu", &d, "Dismiss", "",
                                             std::vector<std::string>{"Request", "Report"});
  sheet->showInView(root.get());
  EXPECT_GE(sheet->presentation().frame().y(), 480);  // starts below the window
  env.advance(1);
  EXPECT_EQ(sheet->frame().maxY(), 480);
  // Dismiss is index 2 here, as the log shows. After the tap the sheet is hidden and removed from
  // its superview.
  buttonTitled(*sheet, "Dismiss")->tap();
  EXPECT_EQ(d.log, Log{"sheet 2"});
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(sheet->superview(), nullptr);
}

}  // namespace
