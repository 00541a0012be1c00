/*
 * Checks that OptionalCallbacks reports as implemented only the callbacks a subclass passes to its
 * constructor. The using-declaration lets Delegate hand that list straight through.
 */
#include "platform/core/delegate.h"

#include <gtest/gtest.h>

using namespace flumora;

namespace {
enum class Cb { Loaded, Failed };
struct Delegate : OptionalCallbacks<Cb> {
  using OptionalCallbacks::OptionalCallbacks;
};
struct OnlyLoaded : Delegate {
  OnlyLoaded() : Delegate({Cb::Loaded}) {}
};
}  // namespace

TEST(OptionalCallbacks, AnswersOnlyForDeclaredCallbacks) {
  OnlyLoaded d;
  EXPECT_TRUE(d.implements(Cb::Loaded));
  EXPECT_FALSE(d.implements(Cb::Failed));
}
