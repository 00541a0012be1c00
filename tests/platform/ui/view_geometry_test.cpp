/*
 * Exercises view geometry without a window. It covers how frame, centre, bounds and transform
 * derive from one another, how autoresizing masks split a parent's size change among a child's
 * flexible margins and size, and when layoutSubviews runs. It also covers hit testing and point
 * conversion through transforms, subview ordering and reparenting, and content-based sizing of
 * controls. CountingView counts layout passes, so tests can check that layout runs once per size
 * change and not for a pure move.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/sim/sim_backend.h"
#include "platform/ui/controls.h"

using namespace flumora::ui;

namespace {

struct CountingView : View {
  using View::View;
  int layouts = 0;
  void layoutSubviews() override { ++layouts; }
};

TEST(ViewGeometry, FrameCentreAndBoundsStayConsistent) {
  View v(Rect(10, 20, 100, 50));
  // The centre is the frame's midpoint: (10 + 100/2, 20 + 50/2) = (60, 45).
  EXPECT_EQ(v.center(), (Point{60, 45}));
  EXPECT_EQ(v.bounds(), Rect(0, 0, 100, 50));
  v.setCenter({0, 0});
  EXPECT_EQ(v.frame(), Rect(-50, -25, 100, 50));
  // Changing bounds keeps the centre fixed and resizes about it: 20x10 around (0,0) gives origin
  // (-10,-5). The bounds origin does not move the frame.
  v.setBounds(Rect(5, 5, 20, 10));
  EXPECT_EQ(v.frame(), Rect(-10, -5, 20, 10));
  // A quarter turn swaps the frame's sides about the unchanged centre.
  v.setTransform(AffineTransform::rotation(M_PI / 2));
  Rect f = v.frame();
  EXPECT_NEAR(f.width(), 10, 1e-9);
  EXPECT_NEAR(f.height(), 20, 1e-9);
  EXPECT_NEAR(f.midX(), 0, 1e-9);
  EXPECT_EQ(v.bounds().size, (Size{20, 10}));
}

TEST(ViewGeometry, AutoresizingSharesTheChangeAmongFlexibleParts) {
  struct Case {
    unsigned mask;
    Rect before;
    Rect after;  // parent grows from 100x100 to 200x150
  };
  const Case cases[] = {
      {AutoresizingNone, Rect(10, 10, 30, 30), Rect(10, 10, 30, 30)},
      {AutoresizingFlexibleWidth | AutoresizingFlexibleHeight, Rect(10, 10, 80, 80),
       Rect(10, 10, 180, 130)},
      {AutoresizingFlexibleLeftMargin | AutoresizingFlexibleTopMargin, Rect(10, 10, 30, 30),
       Rect(110, 60, 30, 30)},
      // Both margins flexible: the change is shared by their sizes (20 and 60).
      {AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin, Rect(20, 0, 20, 10),
       Rect(45, 0, 20, 10)},
      // Width and right margin (80 and 10 of 90): 100 * 80/90 to the width.
      {AutoresizingFlexibleWidth | AutoresizingFlexibleRightMargin, Rect(10, 0, 80, 10),
       Rect(10, 0, 80 + 100.0 * 80 / 90, 10)},
      // Flexible parts of size 0 share evenly.
      {AutoresizingFlexibleLeftMargin | AutoresizingFlexibleWidth, Rect(0, 0, 0, 10),
       Rect(50, 0, 50, 10)},
  };
  // The parent grows by 100 across and 50 down. With flexible left and top margins the child moves
  // from (10,10) to (110,60). With margins 20 and 60 the left one gets 100 * 20/80 = 25, so x =
  // 45. Two 0-sized parts split 100 into 50 and 50.
  for (const auto& c : cases) {
    CountingView parent(Rect(0, 0, 100, 100));
    auto child = std::make_shared<View>(c.before);
    child->setAutoresizingMask(c.mask);
    parent.addSubview(child);
    parent.setFrame(Rect(0, 0, 200, 150));
    Rect got = child->frame();
    EXPECT_NEAR(got.x(), c.after.x(), 1e-9) << c.mask;
    EXPECT_NEAR(got.y(), c.after.y(), 1e-9) << c.mask;
    EXPECT_NEAR(got.width(), c.after.width(), 1e-9) << c.mask;
    EXPECT_NEAR(got.height(), c.after.height(), 1e-9) << c.mask;
    // One setFrame with a new size runs exactly one layout pass on the parent.
    EXPECT_EQ(parent.layouts, 1);
  }
}

// A phone's window goes through sizes too small for some views (the keyboard,
// a rotation): whatever the path, the views end where one resize to the
// final size puts them, and a frame set on the way starts a new base.
TEST(ViewGeometry, AutoresizingEndsWhereOneResizeToTheLastSizeWould) {
  const unsigned bottomRow = AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin;
  const unsigned page = AutoresizingFlexibleWidth | AutoresizingFlexibleHeight;
  const unsigned centred = AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin;
  // Every path ends at the starting 320x480, so each child must return exactly to its first frame,
  // even after passing through 0x0, where proportional shares would collapse.
  const std::vector<Size> paths[] = {
      {{320, 200}, {320, 480}},              // the keyboard over a short window
      {{720, 360}, {360, 720}, {320, 480}},  // landscape and back
      {{100, 50}, {10, 10}, {0, 0}, {320, 480}},
  };
  for (const auto& path : paths) {
    auto parent = std::make_shared<View>(Rect(0, 0, 320, 480));
    auto row = std::make_shared<View>(Rect(0, 390, 320, 40));
    auto web = std::make_shared<View>(Rect(0, 44, 320, 346));
    auto box = std::make_shared<View>(Rect(60, 200, 200, 44));
    row->setAutoresizingMask(bottomRow);
    web->setAutoresizingMask(page);
    box->setAutoresizingMask(centred);
    for (auto& v : {row, web, box}) parent->addSubview(v);
    for (Size s : path) parent->setFrame(Rect(Point{}, s));
    EXPECT_EQ(row->frame(), Rect(0, 390, 320, 40)) << path.size();
    EXPECT_EQ(web->frame(), Rect(0, 44, 320, 346)) << path.size();
    EXPECT_EQ(box->frame(), Rect(60, 200, 200, 44)) << path.size();
  }
  // Moved by hand at 200 wide: the next resize starts from there.
  auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto child = std::make_shared<View>(Rect(0, 0, 50, 10));
  child->setAutoresizingMask(AutoresizingFlexibleWidth);
  parent->addSubview(child);
  parent->setFrame(Rect(0, 0, 200, 100));
  child->setFrame(Rect(10, 0, 20, 10));
  // The flexible width takes the whole change of 100 on top of the 20 set by hand: 120.
  parent->setFrame(Rect(0, 0, 300, 100));
  EXPECT_EQ(child->frame(), Rect(10, 0, 120, 10));
}

TEST(ViewGeometry, LayoutRunsOnlyWhenTheSizeChangesAndNotWhenSubviewsAreFrozen) {
  CountingView parent(Rect(0, 0, 100, 100));
  auto child = std::make_shared<View>(Rect(0, 0, 100, 100));
  child->setAutoresizingMask(AutoresizingFlexibleWidth);
  parent.addSubview(child);
  // A move keeps the size, so no layout pass runs.
  parent.setCenter({10, 10});
  EXPECT_EQ(parent.layouts, 0);
  // With autoresizing off, a size change still runs layoutSubviews once but leaves the child's
  // width at 100.
  parent.setAutoresizesSubviews(false);
  parent.setBounds(Rect(0, 0, 50, 100));
  EXPECT_EQ(parent.layouts, 1);
  EXPECT_EQ(child->frame().width(), 100);
}

TEST(ViewGeometry, HitTestFindsTheTopmostInteractiveViewThroughTransforms) {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
  auto under = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto over = std::make_shared<View>(Rect(50, 50, 100, 100));
  root->addSubview(under);
  root->addSubview(over);
  // Both views contain (60,60); over was added later, so it is on top and wins.
  EXPECT_EQ(root->hitTest({60, 60}, nullptr), over.get());
  EXPECT_EQ(root->hitTest({20, 20}, nullptr), under.get());
  over->setUserInteractionEnabled(false);
  EXPECT_EQ(root->hitTest({60, 60}, nullptr), under.get());
  over->setUserInteractionEnabled(true);
  over->setHidden(true);
  EXPECT_EQ(root->hitTest({60, 60}, nullptr), under.get());
  over->setHidden(false);
  // Interaction off, hidden, and alpha 0 each hide over from hit testing, so the point falls
  // through to under.
  over->setAlpha(0);
  EXPECT_EQ(root->hitTest({60, 60}, nullptr), under.get());
  // Scaled to half about its centre (100,100), `over` spans 75..125.
  over->setAlpha(1);
  over->setTransform(AffineTransform::scale(0.5, 0.5));
  EXPECT_EQ(root->hitTest({60, 60}, nullptr), under.get());
  EXPECT_EQ(root->hitTest({80, 80}, nullptr), over.get());
  EXPECT_EQ(root->hitTest({400, 400}, nullptr), nullptr);
  // In over's bounds: (80 - 100) / 0.5 + 50 = 10, and converting back returns 80.
  Point inOver = over->convertPointFromView({80, 80}, root.get());
  EXPECT_NEAR(inOver.x, 10, 1e-9);
  EXPECT_NEAR(over->convertPointToView(inOver, root.get()).y, 80, 1e-9);
}

TEST(ViewGeometry, SubviewOrderAndMembership) {
  auto root = std::make_shared<View>();
  auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
  root->addSubview(a);
  root->addSubview(b);
  // c goes below a, giving c, a, b; the front and back moves then give b, a, c.
  root->insertSubviewBelow(c, a.get());
  ASSERT_EQ(root->subviews(), (std::vector<ViewPtr>{c, a, b}));
  root->bringSubviewToFront(c.get());
  root->sendSubviewToBack(b.get());
  EXPECT_EQ(root->subviews(), (std::vector<ViewPtr>{b, a, c}));
  // Adding to another parent moves the view; a view cannot hold its ancestor.
  auto other = std::make_shared<View>();
  // Adding a to other also removes it from root.
  other->addSubview(a);
  EXPECT_EQ(root->subviews().size(), 2u);
  EXPECT_EQ(a->superview(), other.get());
  // other is a's parent, so this add is refused and other keeps no superview.
  a->addSubview(other);
  EXPECT_EQ(other->superview(), nullptr);
  b->setTag(7);
  EXPECT_EQ(root->viewWithTag(7), b.get());
}

TEST(ViewGeometry, SizeToFitUsesTheKindsContent) {
  flumora::sim::Environment env;
  ActivityIndicator large(ActivityIndicatorStyle::WhiteLarge);
  large.sizeToFit();
  // The large style fits to a fixed 37x37.
  EXPECT_EQ(large.frame().size, (Size{37, 37}));
  Label label;
  label.setFont(Font::boldSystem(14));
  label.setText("Connect");
  label.sizeToFit();
  Size one = label.frame().size;
  label.setText("Connect to Socialnet");
  // Longer text widens the label but keeps a single line's height.
  label.sizeToFit();
  EXPECT_GT(label.frame().width(), one.width);
  EXPECT_EQ(label.frame().height(), one.height);
  // An indicator hides while stopped and shows while it spins.
  EXPECT_TRUE(large.isHidden());
  large.startAnimating();
  EXPECT_FALSE(large.isHidden());
  large.stopAnimating();
  EXPECT_TRUE(large.isHidden());
}

}  // namespace
