// The message URL grammar, as the ad web-view delegates read it.

#include <gtest/gtest.h>

#include "ads/foundation/ad_notification.h"

using namespace flumora;

namespace {

std::string describe(const std::shared_ptr<AdNotification>& m) {
  if (!m) return "none";
  std::string out = m->name();
  if (!m->parameters()) return out + " -";
  for (const auto& e : *m->parameters())
    out += " " + std::string(e.key.str()) + "=" + e.value.description();
  return out;
}

std::shared_ptr<AdNotification> parse(std::string_view text) {
  auto url = Url::fromString(text);
  EXPECT_TRUE(url) << text;
  return url ? AdNotification::notificationFromURL(*url) : nullptr;
}

TEST(AdMessageURL, HostQueryItemsAndKeys) {
  struct Case {
    std::string_view url, expected;
  } cases[] = {
      // The host plays no part; the action is the path without its "/".
      {"admsg://anything/click?u=http%3A%2F%2Fexample%2Fc", "click u=http://example/c"},
      {"admsg://other.host/click?u=http%3A%2F%2Fexample%2Fc", "click u=http://example/c"},
      // Items at runs of "&" and ";"; malformed items dropped; keys lowercased,
      // values kept ("+" stays "+"); a later key wins.
      {"admsg://x/a?a=1;b=2&&c=3", "a a=1 b=2 c=3"},
      {"admsg://x/a?d=1=2&e&F=x", "a f=x"},
      {"admsg://x/a?U=1&u=2&s=a+b%20c", "a u=2 s=a+b c"},
      {"admsg://x/a?k=%FF&v=ok", "a v=ok"},  // a value that is no UTF-8 drops its item
      // A path too short to name an action is no message.
      {"admsg://x", "none"},
      {"admsg://x/", "none"},
      {"adcmd://launch?URL=http%3A%2F%2Fy&other=1", "open a=browser u=http://y"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(parse(c.url)), c.expected) << c.url;
}

}  // namespace
