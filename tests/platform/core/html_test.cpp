#include "platform/core/html.h"

#include <gtest/gtest.h>

using namespace flumora;

// A value may end up inside element text or inside an attribute quoted either
// way; none of those can be left by it.
TEST(EscapeHtml, MarkupAndBothQuotesStayText) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  for (const Case& c : {
           Case{"", ""},
           Case{"plain text, é and ü", "plain text, é and ü"},
           Case{"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
           Case{"\" onload=\"x", "&quot; onload=&quot;x"},
           Case{"' onload='x", "&#39; onload=&#39;x"},
           Case{"&amp; already", "&amp;amp; already"},
           Case{std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
       }) {
    EXPECT_EQ(escapeHtml(c.in), c.out) << c.in;
  }
}
