/*
 * Exercises view animations on the simulated clock. A change made inside an animation block sets
 * the model value at once, while presentation() moves toward it as env.advance() steps virtual
 * time. The tests check the ease-in-out curve at and past its midpoint, a delay with the default
 * duration in begin/commit style, interruption by a change made outside any block, and completion
 * handlers, including handlers that start the next animation.
 */
#include <gtest/gtest.h>

#include "platform/sim/sim_backend.h"

using namespace flumora::ui;

namespace {

TEST(Animation, AlphaMovesOnVirtualTimeAndCompletesOnce) {
  flumora::sim::Environment env;
  auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
  v->setAlpha(0);
  int done = 0;
  bool finishedFlag = false;
  View::animate(
      1.0, [&] { v->setAlpha(1); },
      [&](bool finished) {
        ++done;
        finishedFlag = finished;
      });
  EXPECT_EQ(v->alpha(), 1);  // the model takes the new value at once
  // The presentation value stays at the start until virtual time moves.
  EXPECT_EQ(v->presentation().alpha, 0);
  env.advance(0.5);
  EXPECT_NEAR(v->presentation().alpha, 0.5, 1e-9);  // ease in-out is symmetric
  env.advance(0.25);
  double late = v->presentation().alpha;
  EXPECT_GT(late, 0.75);  // easing out: past the linear value
  EXPECT_LT(late, 1);
  EXPECT_EQ(done, 0);
  env.advance(0.25);
  // The completion runs exactly at the full second, with finished true. The extra 5 seconds below
  // must not call it again.
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(finishedFlag);
  EXPECT_FALSE(v->isAnimating());
  EXPECT_EQ(v->presentation().alpha, 1);
  env.advance(5);
  EXPECT_EQ(done, 1);
}

TEST(Animation, BlockWithDelayAndDefaultDurationHoldsThenMoves) {
  flumora::sim::Environment env;
  auto v = std::make_shared<View>();
  v->setAlpha(0);
  bool stopped = false;
  // Changes between begin and commit form one animation. No duration is set, so
  // kDefaultAnimationDuration runs after the 0.5 s delay.
  View::beginAnimations("");
  View::setAnimationDelay(0.5);
  View::setAnimationDidStop([&](bool) { stopped = true; });
  v->setAlpha(1);
  View::commitAnimations();
  env.advance(0.49);
  EXPECT_EQ(v->presentation().alpha, 0);
  // 0.49 + 0.01 reaches the end of the delay, and half the duration more lands on the curve's
  // midpoint, where alpha is 0.5.
  env.advance(0.01 + View::kDefaultAnimationDuration / 2);
  EXPECT_NEAR(v->presentation().alpha, 0.5, 1e-6);
  EXPECT_FALSE(stopped);
  env.advance(View::kDefaultAnimationDuration / 2);
  EXPECT_TRUE(stopped);
}

TEST(Animation, TransformAndFrameAnimateAndANewChangeInterrupts) {
  flumora::sim::Environment env;
  auto v = std::make_shared<View>(Rect(0, 0, 100, 100));
  // The transform starts at scale 0.001. Halfway through 0.2 s, a should be the average of start
  // and end: (0.001 + 1.1) / 2 = 0.5505.
  v->setTransform(AffineTransform::scale(0.001, 0.001));
  std::vector<bool> results;
  View::animate(
      0.2, [&] { v->setTransform(AffineTransform::scale(1.1, 1.1)); },
      [&](bool f) { results.push_back(f); });
  env.advance(0.1);
  EXPECT_NEAR(v->presentation().transform.a, (0.001 + 1.1) / 2, 1e-9);
  // A change outside any block jumps and interrupts the running animation.
  v->setTransform(AffineTransform::identity());
  EXPECT_EQ(v->presentation().transform, AffineTransform::identity());
  env.advance(0.1);
  // The interrupted animation's completion ran once, with finished false.
  EXPECT_EQ(results, std::vector<bool>{false});

  View::animate(0.3, [&] { v->setFrame(Rect(100, 0, 100, 100)); });
  env.advance(0.15);
  // At half of 0.3 s, x is midway between 0 and 100.
  EXPECT_NEAR(v->presentation().frame().x(), 50, 1e-9);
  env.advance(0.15);
  EXPECT_EQ(v->presentation().frame(), Rect(100, 0, 100, 100));
}

TEST(Animation, ChainedCompletionsRunInOrder) {
  flumora::sim::Environment env;
  auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
  std::vector<std::string> steps;
  // Each completion starts the next animation, so they run back to back: 0.2 s, then 0.15 s and
  // 0.15 s.
  View::animate(
      0.2, [&] { v->setTransform(AffineTransform::scale(1.1, 1.1)); },
      [&](bool) {
        steps.push_back("bounce1");
        View::animate(
            0.15, [&] { v->setTransform(AffineTransform::scale(0.9, 0.9)); },
            [&](bool) {
              steps.push_back("bounce2");
              View::animate(
                  0.15, [&] { v->setTransform(AffineTransform::identity()); },
                  [&](bool) { steps.push_back("done"); });
            });
      });
  env.advance(0.2);
  EXPECT_EQ(steps, std::vector<std::string>{"bounce1"});
  // 0.3 s more covers both nested animations, and both of their completions run within this one
  // advance.
  env.advance(0.3);
  EXPECT_EQ(steps, (std::vector<std::string>{"bounce1", "bounce2", "done"}));
  EXPECT_EQ(v->presentation().transform, AffineTransform::identity());
}

}  // namespace
