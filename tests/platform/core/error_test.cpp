/*
 * Tests Error: a domain, a code and a message, an optional underlying error, the text of
 * description(), and equality by content when errors are wrapped in Values.
 */
#include "platform/core/error.h"

#include <gtest/gtest.h>

using namespace flumora;

TEST(Error, ChainsAndDescribes) {
  ErrorPtr inner = Error::make("org.example", 3, "inner");
  ErrorPtr outer = Error::make("org.example", 7, "outer", inner);
  EXPECT_EQ(outer->localizedDescription(), "outer");
  ASSERT_TRUE(outer->underlyingError());
  EXPECT_EQ(outer->underlyingError()->code(), 3);
  EXPECT_FALSE(inner->underlyingError());
  EXPECT_EQ(inner->description(), "Error Domain=org.example Code=3 \"inner\"");
  // Errors travel inside values and compare by content.
  Value a{ObjectPtr(inner)}, b{ObjectPtr(Error::make("org.example", 3, "inner"))};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, Value{ObjectPtr(outer)});
}
