#include "ads/banner/ad_response_headers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../../support/comma_locale.h"
#include "ads/banner/ad_build_page.h"
#include "ads/banner/ad_reload_schedule.h"
#include "ads/foundation/ad_settings.h"

using namespace flumora;

namespace {

std::vector<std::string> texts(const std::vector<Url>& urls) {
  std::vector<std::string> out;
  for (const Url& u : urls) out.push_back(u.absoluteString());
  return out;
}

TEST(AdResponseHeaders, UrlListsKeepEveryUrlOfEveryField) {
  struct Case {
    const char* field;
    std::vector<std::string> urls;
  };
  const Case cases[] = {
      {"http://a/1 http://b/2", {"http://a/1", "http://b/2"}},
      // Two blanks: the empty piece between them is dropped.
      {"http://a/1  http://b/2", {"http://a/1", "http://b/2"}},
      // Pieces that form no URL are dropped.
      {"http://a/1 <bad> http://b/2", {"http://a/1", "http://b/2"}},
      {"", {}},
      {"   ", {}},
      // A field sent twice arrives joined with ", ": both fields are read whole.
      {"http://a/1 http://a/2, http://b/3", {"http://a/1", "http://a/2", "http://b/3"}},
      // A comma inside a URL stays.
      {"http://a/x,y http://b/2", {"http://a/x,y", "http://b/2"}},
      {"\thttp://a/1\t", {"http://a/1"}},
      // Only web URLs with a host: nothing else can be pinged.
      {"javascript:alert(1) HTTPS://a/1 data:text/html,x /relative http:// mailto:x@y",
       {"HTTPS://a/1"}},
      {"\xff\xfe ::: %%%%", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(AdResponseHeaders::urlsFromField(c.field)), c.urls) << c.field;
  }
}

TEST(AdResponseHeaders, SecondsAreStrictDecimalNumbers) {
  struct Case {
    const char* field;
    std::optional<double> seconds;
  };
  const Case cases[] = {
      {"30", 30.0},          {" 12.5 ", 12.5},         {"0", 0.0},
      {"-5", -5.0},          {"1e2", 100.0},           {"", std::nullopt},
      {"abc", std::nullopt}, {"30s", std::nullopt},    {"inf", std::nullopt},
      {"nan", std::nullopt}, {"0x10", std::nullopt},   {"1e999", std::nullopt},
      {".", std::nullopt},   {"30, 60", std::nullopt},
  };
  // The same under a desktop language that writes a decimal comma.
  for (bool comma : {false, true}) {
    std::optional<flumora::testing::CommaLocale> language;
    if (comma) {
      language.emplace();
      ASSERT_TRUE(language->active()) << flumora::testing::kCommaLocale << " is not installed";
    }
    for (const Case& c : cases) {
      EXPECT_EQ(AdResponseHeaders::secondsFromField(c.field), c.seconds)
          << c.field << (comma ? " comma" : "");
    }
  }
}

TEST(AdReloadSchedule, RefreshFieldIsFlooredAndZeroStops) {
  const double floor = 10;
  struct Case {
    std::optional<std::string_view> field;
    std::optional<double> interval;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"45", 45.0},
      {"0", 0.0},
      {"0.0", 0.0},
      {"0.001", floor},
      {"3", floor},
      {"-1", std::nullopt},
      {"nan", std::nullopt},
      {"1e400", std::nullopt},
      {"soon", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AdReloadSchedule::intervalFromField(c.field, floor), c.interval)
        << c.field.value_or("(absent)");
  }
}

TEST(AdReloadSchedule, ServerIntervalIsKeptAndZeroStopsUntilResumed) {
  AdSettings settings;
  AdReloadSchedule s;
  EXPECT_EQ(s.afterSuccess(std::nullopt, settings), 0);  // nothing named yet: no timer
  EXPECT_EQ(s.afterSuccess("30", settings), 30);
  EXPECT_EQ(s.afterSuccess(std::nullopt, settings), 30);  // the previous interval again
  EXPECT_EQ(s.afterSuccess("0", settings), 0);            // stops...
  EXPECT_EQ(s.reloadSeconds(), 30);                       // ...keeping the interval
  EXPECT_EQ(s.resumeInterval(), 30);                      // for a later foreground
  EXPECT_EQ(s.afterSuccess("soon", settings), 30);        // unreadable: as if absent
}

TEST(AdReloadSchedule, AnUnreadableFieldWithNoIntervalKnownArmsTheFallback) {
  AdSettings settings;
  AdReloadSchedule s;
  EXPECT_EQ(s.afterSuccess("soon\x01", settings), settings.fallbackReloadInterval);
  EXPECT_EQ(s.reloadSeconds(), 0);  // the fallback is no interval of the server's
  EXPECT_EQ(s.resumeInterval(), settings.fallbackReloadInterval);
}

TEST(AdReloadSchedule, FailuresBackOffFromTheFallbackUpToTheCapAndSuccessResets) {
  AdSettings settings;  // fallback 60, cap 900
  AdReloadSchedule s;
  std::vector<double> delays;
  for (int i = 0; i < 6; ++i) delays.push_back(s.afterFailure(std::nullopt, settings));
  EXPECT_EQ(delays, (std::vector<double>{60, 120, 240, 480, 900, 900}));
  EXPECT_EQ(s.resumeInterval(), 900);
  EXPECT_EQ(s.reloadSeconds(), 0);  // retries name no server interval

  EXPECT_EQ(s.afterSuccess("20", settings), 20);
  EXPECT_EQ(s.consecutiveFailures(), 0);
  // With a server interval known, retries start from it; a server interval
  // above the cap is never shortened by it.
  EXPECT_EQ(s.afterFailure(std::nullopt, settings), 20);
  EXPECT_EQ(s.afterFailure(std::nullopt, settings), 40);
  EXPECT_EQ(s.afterFailure("1800", settings), 1800);
  EXPECT_EQ(s.afterFailure("0", settings), 0);  // the server's stop holds on failure too
}

TEST(AdBuildPage, ParametersCannotEndTheScriptElement) {
  std::string page =
      AdBuildPage::html("function f(){}", R"({"kw":["</script><script>alert(1)</script>"]})");
  EXPECT_EQ(page,
            "<html><head><script>function f(){}</script><script>ADSDK_buildAdURL("
            R"({"kw":["\u003c/script>\u003cscript>alert(1)\u003c/script>"]})"
            ");</script></head><body></body></html>");
  EXPECT_EQ(page.find("</script><script>alert"), std::string::npos);
}

}  // namespace
