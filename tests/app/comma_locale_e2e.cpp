// The application on a desktop set to German, which writes 0,5 for 0.5, in
// the real web engine against the stand-ins: the numbers it sends to the ad
// network and puts into the Like button's page still use a point.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "../support/comma_locale.h"
#include "ads_world.h"
#include "likebutton/socialnet_like_view.h"
#include "platform/ui/alert.h"

using namespace flumora;
using namespace flumora::app;
using flumora::testing::evaluate;
using flumora::testing::waitFor;

namespace {

flumora::testing::AdsWorld& world() {
  static flumora::testing::AdsWorld* w = [] {
    // The toolkit takes the language from the environment as it starts.
    setenv("LC_ALL", flumora::testing::kCommaLocale, 1);
    return new flumora::testing::AdsWorld({}, [](AppConfig&) {});
  }();
  return *w;
}

// The value of `key` in a query text, or "" when it is not there.
std::string queryValue(const std::string& query, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(query, m, std::regex("(?:^|&)" + key + "=([^&]*)"))) return "";
  return m[1];
}

TEST(CommaLocaleE2E, NumbersReachTheAdNetworkAndTheLikeButtonWithAPoint) {
  auto& w = world();
  ASSERT_TRUE(w.started()) << "a stand-in or the application did not start";
  char text[8];
  std::snprintf(text, sizeof text, "%.1f", 0.5);
  ASSERT_STREQ(text, "0,5") << "the process does not write a decimal comma: is "
                            << flumora::testing::kCommaLocale << " installed?";
  VantreoViewController& menu = w.menu();
  if (waitFor([] { return !ui::AlertView::visibleAlerts().empty(); }, 5))
    ui::AlertView::visibleAlerts()[0]->tapButtonAtIndex(0);

  // The device facts of the ad request, as the ad server received them.
  ASSERT_TRUE(waitFor([&] { return w.logged("/ads/ad") >= 1; })) << "no ad request arrived";
  const std::regex number("[0-9]+(\\.[0-9]+)?");
  for (const Dictionary& request : w.requestLog()) {
    if (request.get("path").str() != "/ads/ad") continue;
    std::string query(request.get("query").str());
    for (const char* key : {"u_w", "u_h", "u_sd"}) {
      std::string value = queryValue(query, key);
      EXPECT_TRUE(std::regex_match(value, number)) << key << "=" << value << " in " << query;
    }
  }

  // The size the Like button's page was given.
  auto like =
      std::dynamic_pointer_cast<likebutton::SocialnetLikeView>(menu.socialnetLikeView()->view());
  ASSERT_TRUE(like);
  const char* widthScript =
      "(function () { var e = document.querySelector('.sn-like');"
      " return e ? e.getAttribute('data-width') + ' ' + e.getAttribute('data-height') : ''; })()";
  std::string size;
  ASSERT_TRUE(waitFor([&] { return !(size = evaluate(like->webView(), widthScript)).empty(); }))
      << "the Like button's page did not load";
  EXPECT_TRUE(std::regex_match(size, std::regex("[0-9]+\\.[0-9]{6} [0-9]+\\.[0-9]{6}"))) << size;
}

}  // namespace
