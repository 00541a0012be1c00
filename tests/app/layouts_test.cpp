// The screens' layouts at any window size: the frames drawn for 320 x 480 at
// that size, finger-sized targets where there is room, nothing over anything
// else, and the same layout whatever sizes the window went through.

#include "app/layouts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/banner_attachment.h"
#include "app_fixture.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace flumora::app {
namespace {

using ui::Rect;
using ui::Size;

// Equal but for the last bits that the centre-and-size form of a view's
// geometry may change.
bool same(const Rect& a, const Rect& b) {
  return std::fabs(a.x() - b.x()) < 1e-9 && std::fabs(a.y() - b.y()) < 1e-9 &&
         std::fabs(a.width() - b.width()) < 1e-9 && std::fabs(a.height() - b.height()) < 1e-9;
}

bool apart(const Rect& a, const Rect& b) {
  return a.maxX() <= b.minX() || b.maxX() <= a.minX() || a.maxY() <= b.minY() ||
         b.maxY() <= a.minY();
}

TEST(Layouts, At320x480TheFramesAreTheOnesDrawnForIt) {
  struct Case {
    const char* layout;
    const char* button;
    Rect frame;
  };
  const Case cases[] = {
      {"VantreoViewController", "Movies", Rect(4, 262, 101, 29)},
      {"VantreoViewController", "More Apps", Rect(214, 394, 101, 29)},
      {"VantreoViewController", "About", Rect(122, 200, 95, 26)},
      {"VantreoViewController", "Streaming", Rect(221, 200, 95, 26)},
      {"VantreoViewController", "Feedback", Rect(122, 230, 194, 26)},
      {"TwelfthViewController", "Menu", Rect(4, 6, 62, 32)},
      {"TwelfthViewController", "Home", Rect(2, 394, 316, 32)},
      // Without a banner the row sits on the bottom edge, the page takes the strip.
      {"MicroblogViewController", "Reload", Rect(258, 444, 60, 32)},
      {"SixthViewController", "Flumora News", Rect(40, 270, 240, 44)},
      {"TenthViewController", "Show me", Rect(60, 200, 200, 44)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layoutNamed(c.layout)->buttonFrame(c.button, {320, 480}), c.frame)
        << c.layout << " " << c.button;
  }
  EXPECT_EQ(bannerFrameIn({320, 480}), Rect(0, 430, 320, 50));
  EXPECT_EQ(bannerFrameIn({360, 720}), Rect(20, 670, 320, 50));
}

// Phones in portrait and landscape, a window with a title bar, a keyboard up.
TEST(Layouts, EveryScreenKeepsItsButtonsApartOnScreenAndFingerSizedWhereThereIsRoom) {
  struct Case {
    Size size;
    double least;  // the smallest side a button may have
  };
  const Case cases[] = {{{320, 480}, 26}, {{320, 443}, 26}, {{360, 720}, 44}, {{412, 915}, 44},
                        {{720, 360}, 44}, {{915, 412}, 44}, {{360, 470}, 26}};
  for (const LayoutSpec& layout : allLayouts()) {
    for (const Case& c : cases) {
      std::vector<Rect> seen;
      for (const LayoutItem& item : layout.items) {
        Rect f = item.place(c.size);
        std::string what = layout.name + " " + item.text + " at " +
                           std::to_string(int(c.size.width)) + "x" +
                           std::to_string(int(c.size.height));
        EXPECT_TRUE(f.minX() >= 0 && f.minY() >= 0 && f.maxX() <= c.size.width &&
                    f.maxY() <= c.size.height)
            << what << " leaves the window";
        if (item.kind != LayoutItem::Kind::Button) continue;
        EXPECT_GE(f.width(), c.least) << what;
        EXPECT_GE(f.height(), c.least) << what;
        for (const Rect& o : seen) EXPECT_TRUE(apart(f, o)) << what << " lies over another";
        // Nothing of the screen under the banner strip, where there is a banner.
        if (layout.banner) {
          EXPECT_TRUE(apart(f, bannerFrameIn(c.size))) << what << " under the banner";
        }
        seen.push_back(f);
      }
    }
  }
}

class LayoutResize : public testing::AppTest {};

// The window of a phone: maximised, turned, shortened by the keyboard, in
// every order; the menu and its banner end where the final size puts them.
TEST_F(LayoutResize, AnyRunOfSizesEndsInTheLayoutOfTheLastSize) {
  defaults->setBool(true, "didShowOneTimeAlert");
  VantreoViewController& menu = launch();
  const LayoutSpec& layout = *layoutNamed("VantreoViewController");
  const std::vector<std::vector<Size>> runs = {
      {{360, 720}},
      {{360, 720}, {720, 360}, {360, 720}},
      {{360, 720}, {360, 300}, {360, 40}, {360, 720}},
      {{100, 100}, {0, 0}, {320, 480}},
  };
  for (const auto& run : runs) {
    for (Size s : run) env.window().setFrame(Rect(0, 0, s.width, s.height));
    Size last = run.back();
    const ui::ViewPtr& root = menu.view();
    ASSERT_EQ(root->bounds().size, last);
    size_t button = 0;
    for (const auto& v : root->subviews()) {
      auto* b = dynamic_cast<ui::Button*>(v.get());
      if (!b) continue;
      EXPECT_TRUE(same(v->frame(), *layout.buttonFrame(b->currentTitle(), last)))
          << b->currentTitle() << " after " << run.size() << " sizes";
      ++button;
    }
    EXPECT_EQ(button, layout.buttonActions().size());
    EXPECT_TRUE(same(menu.bannerView()->frame(), bannerFrameIn(last)));
  }
}

}  // namespace
}  // namespace flumora::app
